// The system's clipboard as the form layer's backend answers for it: text
// put and read as CF_UNICODETEXT. The grids' copy and paste, for the keys
// and the context menu alike, are TStringGrid::CopyToClipboard and
// PasteClipboard on top of these.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "FormsWin32Peer.h"

namespace forms {

namespace {

using win32::ClipboardScope;
using win32::GlobalLockScope;
using win32::UniqueGlobalMemory;

// Puts text on the clipboard; false when it is busy.
bool PutText(HWND owner, const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!memory) return false;
  {
    GlobalLockScope lock(memory.get());
    if (lock.Data() == nullptr) return false;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<wchar_t*>(lock.Data()));
  }
  ClipboardScope clipboard(owner);
  if (!clipboard.Opened() || !EmptyClipboard()) return false;
  if (SetClipboardData(CF_UNICODETEXT, memory.get()) == nullptr) return false;
  // The clipboard owns the block now.
  static_cast<void>(memory.release());
  return true;
}

// Calls use with the clipboard's text (up to its first NUL) while the
// clipboard holds it, without a copy: the text may be of any size. Nothing
// is called when there is no text.
void UseText(HWND owner, const std::function<void(std::u16string_view)>& use) {
  ClipboardScope clipboard(owner);
  if (!clipboard.Opened()) return;
  // Owned by the clipboard: only locked here.
  const HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return;
  GlobalLockScope lock(data);
  if (lock.Data() == nullptr) return;
  // UTF-16 units either way: wchar_t is 16 bits wide on Windows.
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  const auto* chars = static_cast<const char16_t*>(lock.Data());
  const std::size_t limit = GlobalSize(data) / sizeof(char16_t);
  const std::u16string_view all(chars, limit);
  use(all.substr(0, all.find(u'\0')));
}

}  // namespace

bool TWin32Backend::ClipboardHasText() { return IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE; }

void TWin32Backend::UseClipboardText(const std::function<void(std::u16string_view)>& use) {
  UseText(impl_->FormWindow(), use);
}

bool TWin32Backend::PutClipboardText(const std::u16string& text) {
  return PutText(impl_->FormWindow(), win32::Wide(text));
}

}  // namespace forms
