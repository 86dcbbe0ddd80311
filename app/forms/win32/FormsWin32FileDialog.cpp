// The system's Save and Open dialogs (GetSaveFileNameW, GetOpenFileNameW)
// and its message box, over the form's window.
#include "FormsWin32Peer.h"

#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

namespace forms {

namespace {

// Room for the chosen path: as long as a path on Windows can be.
constexpr std::size_t kPathRoom = 32768;

// "CSV (*.csv)\0*.csv\0\0", as the dialogs take their filter.
std::wstring FilterOf(const TFileRequest& request) {
  std::wstring filter = win32::Wide(request.filter_name);
  filter.push_back(L'\0');
  filter += win32::Wide(request.filter_pattern);
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  return filter;
}

}  // namespace

std::optional<std::u16string> TWin32Backend::ChooseFile(const TFileRequest& request) {
  std::vector<wchar_t> path(kPathRoom, L'\0');
  const std::wstring proposed = win32::Wide(request.file_name);
  if (proposed.size() < kPathRoom) std::copy(proposed.begin(), proposed.end(), path.begin());
  const std::wstring filter = FilterOf(request);
  const std::wstring folder = win32::Wide(request.folder);
  const std::wstring extension = win32::Wide(request.default_extension);

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = impl_->FormWindow();
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path.data();
  ofn.nMaxFile = static_cast<DWORD>(path.size());
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  // The process's current folder stays where it was.
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  BOOL chosen = FALSE;
  if (request.kind == TFileRequest::Kind::Save) {
    ofn.Flags |= OFN_OVERWRITEPROMPT;
    chosen = GetSaveFileNameW(&ofn);
  } else {
    ofn.Flags |= OFN_FILEMUSTEXIST;
    chosen = GetOpenFileNameW(&ofn);
  }
  if (!chosen) return std::nullopt;
  const std::wstring answer(path.data());
  return std::u16string(answer.begin(), answer.end());
}

void TWin32Backend::ShowMessage(const std::u16string& caption, const std::u16string& text,
                                TMessageKind kind) {
  const UINT icon = kind == TMessageKind::Error ? MB_ICONERROR : MB_ICONWARNING;
  MessageBoxW(impl_->FormWindow(), win32::Wide(text).c_str(), win32::Wide(caption).c_str(),
              MB_OK | icon);
}

}  // namespace forms
