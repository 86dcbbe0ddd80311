// What the end-to-end tests need a Windows program for, beside the running
// tool under the same Wine set-up:
//
//   file_helper short PATH        prints PATH's short form (8.3 names)
//   file_helper hold PATH SHARE [MS]
//                                 opens PATH to read and write, as a spreadsheet
//                                 holds the file it shows, sharing SHARE ("none",
//                                 "read", "read-write"); prints "holding" and keeps
//                                 the file open until its input ends, or for MS
//                                 milliseconds (a scanner's moment after a write)
//   file_helper message           prints the texts of the message box that the
//                                 running tool shows, one per line
//
// Texts are printed as UTF-8. Exit 1 when there is nothing to print (no such
// file, no message box), 2 on wrong arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "HandleOwners.h"

namespace {

void PrintLine(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  }
  bytes.push_back('\n');
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

int PrintShortName(const wchar_t* path) {
  std::wstring shorter(32768, L'\0');
  const DWORD n = GetShortPathNameW(path, shorter.data(), static_cast<DWORD>(shorter.size()));
  if (n == 0 || n >= shorter.size()) return 1;
  shorter.resize(n);
  PrintLine(shorter);
  return 0;
}

int Hold(const wchar_t* path, const std::wstring& share_name, const wchar_t* ms) {
  DWORD share = 0;
  if (share_name == L"read") {
    share = FILE_SHARE_READ;
  } else if (share_name == L"read-write") {
    share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  } else if (share_name != L"none") {
    return 2;
  }
  const platform::UniqueFile file(
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 1;
  PrintLine(L"holding");
  if (ms != nullptr) {
    Sleep(static_cast<DWORD>(std::wcstoul(ms, nullptr, 10)));
    return 0;
  }
  // Until the test closes its end of the pipe.
  char buffer[64];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  return 0;
}

struct BoxSearch {
  DWORD process = 0;
  HWND form = nullptr;
  HWND box = nullptr;
};

BOOL CALLBACK FindMessageBox(HWND hwnd, LPARAM lp) {
  auto& search = *reinterpret_cast<BoxSearch*>(lp);
  wchar_t name[64] = {};
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  // A message box is a dialog owned by the tool's form.
  if (owner == search.process && IsWindowVisible(hwnd) && GetClassNameW(hwnd, name, 64) > 0 &&
      std::wstring(name) == L"#32770" && GetWindow(hwnd, GW_OWNER) == search.form) {
    search.box = hwnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK CollectStaticText(HWND hwnd, LPARAM lp) {
  auto& texts = *reinterpret_cast<std::vector<std::wstring>*>(lp);
  wchar_t name[64] = {};
  if (GetClassNameW(hwnd, name, 64) > 0 && _wcsicmp(name, L"Static") == 0) {
    // WM_GETTEXT crosses into the tool's process; GetWindowTextW would not.
    const LRESULT length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(got));
    if (!text.empty()) texts.push_back(text);
  }
  return TRUE;
}

int PrintMessageBox() {
  BoxSearch search;
  search.form = FindWindowW(L"q274.Form", nullptr);
  if (search.form == nullptr) return 1;
  GetWindowThreadProcessId(search.form, &search.process);
  EnumWindows(FindMessageBox, reinterpret_cast<LPARAM>(&search));
  if (search.box == nullptr) return 1;
  std::vector<std::wstring> texts;
  EnumChildWindows(search.box, CollectStaticText, reinterpret_cast<LPARAM>(&texts));
  for (const std::wstring& text : texts) PrintLine(text);
  return texts.empty() ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"short" && argc == 3) return PrintShortName(argv[2]);
  if (command == L"hold" && (argc == 4 || argc == 5)) return Hold(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  if (command == L"message" && argc == 2) return PrintMessageBox();
  std::fputs("usage: file_helper short PATH | hold PATH none|read|read-write [MS] | message\n", stderr);
  return 2;
}
