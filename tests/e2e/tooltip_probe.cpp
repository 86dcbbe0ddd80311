// Prints the text of the tooltip that the running tool shows, as UTF-8 on
// one line; exits 1 when the tool shows none, 2 or 3 when it cannot be read. The end-to-end tests run it
// under the same Wine set-up after hovering a cell with the real mouse.
// The tooltip belongs to the tool's process, so its TTM_GETCURRENTTOOLW and
// TTM_GETTEXTW get their structures in memory allocated there.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "HandleOwners.h"

namespace {

using platform::RemoteMemory;
using platform::UniqueHandle;

struct Search {
  DWORD process = 0;
  HWND shown = nullptr;
};

BOOL CALLBACK FindShownTooltip(HWND hwnd, LPARAM lp) {
  auto& search = *reinterpret_cast<Search*>(lp);
  wchar_t name[64] = {};
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner == search.process && GetClassNameW(hwnd, name, 64) > 0 &&
      std::wstring(name) == TOOLTIPS_CLASSW && IsWindowVisible(hwnd)) {
    search.shown = hwnd;
    return FALSE;
  }
  return TRUE;
}

constexpr int kTextChars = 512;

struct Block {
  TTTOOLINFOW info;
  wchar_t text[kTextChars];
};

}  // namespace

int main() {
  const HWND form = FindWindowW(L"q274.Form", nullptr);
  if (form == nullptr) {
    std::fputs("no q274 window\n", stderr);
    return 2;
  }
  Search search;
  GetWindowThreadProcessId(form, &search.process);
  EnumWindows(FindShownTooltip, reinterpret_cast<LPARAM>(&search));
  if (search.shown == nullptr) {
    std::fprintf(stderr, "no tooltip shown by process %lu\n", static_cast<unsigned long>(search.process));
    return 1;
  }
  const UniqueHandle process(
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, search.process));
  if (!process) return 2;
  RemoteMemory remote(process.get(), sizeof(Block));
  if (remote.Address() == nullptr) return 2;
  auto* remote_block = static_cast<Block*>(remote.Address());

  Block block{};
  block.info.cbSize = TTTOOLINFOW_V2_SIZE;
  block.info.lpszText = remote_block->text;
  SIZE_T done = 0;
  // The tool being shown, then its text.
  if (!WriteProcessMemory(process.get(), remote_block, &block, sizeof block, &done)) return 2;
  // A tracked tip (the drawing window's) has no current tool: its one tool
  // is the one shown.
  if (!SendMessageW(search.shown, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(remote_block)) &&
      !(SendMessageW(search.shown, TTM_GETTOOLCOUNT, 0, 0) == 1 &&
        SendMessageW(search.shown, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(remote_block)))) {
    std::fputs("TTM_GETCURRENTTOOLW: no current tool\n", stderr);
    return 3;
  }
  if (!ReadProcessMemory(process.get(), remote_block, &block, sizeof block, &done)) return 2;
  block.info.cbSize = TTTOOLINFOW_V2_SIZE;
  block.info.lpszText = remote_block->text;
  block.text[0] = L'\0';
  if (!WriteProcessMemory(process.get(), remote_block, &block, sizeof block, &done)) return 2;
  SendMessageW(search.shown, TTM_GETTEXTW, kTextChars, reinterpret_cast<LPARAM>(remote_block));
  if (!ReadProcessMemory(process.get(), remote_block, &block, sizeof block, &done)) return 2;
  block.text[kTextChars - 1] = L'\0';

  const std::wstring text(block.text);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputs("\n", stdout);
  return 0;
}
