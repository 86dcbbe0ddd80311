// The grid's in-place editor: the system's EDIT control, placed over the
// current cell while the grid edits it, with the input method off for
// numbers.
#include "FormsWin32GridEditor.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "FormsWin32Grid.h"

namespace forms::win32 {

namespace {

std::u16string Utf16(const std::wstring& text) {
  return std::u16string(text.begin(), text.end());
}

std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

// A control character typed into the editor, which a value never holds:
// Ctrl+Backspace's U+007F, for one, that the system's editor would insert.
// Backspace and the editor's Ctrl+A, C, V, X and Z keys still reach it.
bool DroppedFromEditor(WPARAM ch) {
  switch (ch) {
    case VK_BACK: case 0x01: case 0x03: case 0x16: case 0x18: case 0x1A: return false;
    default: return ch < 0x20 || ch == 0x7F;
  }
}

}  // namespace

GridEditor::~GridEditor() {
  if (editor_) Win32Peer::Unsubclass(editor_.get(), kEditorSubclass);
}

void GridEditor::WindowGone() {
  static_cast<void>(editor_.release());
  shown_ = false;
}

void GridEditor::UseFormFont() const {
  if (editor_) grid_.UseFormFont(editor_.get());
}

void GridEditor::Create() {
  const HWND hwnd = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_LEFT | ES_AUTOHSCROLL, 0, 0,
                                    0, 0, grid_.Hwnd(), nullptr, grid_.Backend().instance,
                                    nullptr);
  if (hwnd == nullptr) return;
  editor_.reset(hwnd);
  UseFormFont();
  // The editor stops where a cell does.
  if (grid_.Grid().MaxLength >= 0) {
    SendMessageW(hwnd, EM_SETLIMITTEXT, static_cast<WPARAM>(grid_.Grid().MaxLength), 0);
  }
  SendMessageW(hwnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  grid_.Subclass(hwnd, kEditorSubclass);
}

void GridEditor::Sync() {
  const TStringGrid& grid = grid_.Grid();
  if (!grid.Editing()) {
    if (!shown_) return;
    shown_ = false;
    RestoreInputMethod();
    if (GetFocus() == editor_.get()) SetFocus(grid_.Hwnd());
    ShowWindow(editor_.get(), SW_HIDE);
    return;
  }
  if (!editor_) Create();
  if (!editor_) return;
  const bool starting = !shown_;
  const std::wstring text = Wide(grid.EditText());
  if (WindowText(editor_.get()) != text) {
    FlagScope setting(setting_text_);
    SetWindowTextW(editor_.get(), text.c_str());
    if (!starting) {
      const auto end = static_cast<WPARAM>(text.size());
      SendMessageW(editor_.get(), EM_SETSEL, end, static_cast<LPARAM>(end));
    }
  }
  const RECT place = grid_.EditorRect();
  SetWindowPos(editor_.get(), HWND_TOP, place.left, place.top, place.right - place.left,
               place.bottom - place.top, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  if (starting) {
    shown_ = true;
    // Typing over a cell goes on after the typed character; otherwise the
    // whole text is selected, so that typing replaces it.
    if (typing_over_) {
      const auto end = static_cast<WPARAM>(text.size());
      SendMessageW(editor_.get(), EM_SETSEL, end, static_cast<LPARAM>(end));
    } else {
      SendMessageW(editor_.get(), EM_SETSEL, 0, -1);
    }
    if (grid.NumericCells) SwitchInputMethodOff();
    if (GetFocus() == grid_.Hwnd()) SetFocus(editor_.get());
  }
}

void GridEditor::TypeOver(char16_t character) {
  FlagScope typing(typing_over_);
  grid_.Grid().BeginEditWith(std::u16string(1, character));
}

void GridEditor::TextChanged() {
  if (!setting_text_) grid_.Grid().SetEditText(Utf16(WindowText(editor_.get())));
}

LRESULT GridEditor::Colours(HDC dc) const {
  SetBkColor(dc, RGB(255, 255, 255));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  return reinterpret_cast<LRESULT>(grid_.Backend().Brush(clWhite));
}

LRESULT GridEditor::Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETFOCUS:
      return grid_.SubclassedFocusGained(hwnd, msg, wp, lp);
    case WM_KILLFOCUS: {
      const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
      // Another control of the form takes the focus: the typed value
      // stays in the cell. Leaving the program keeps the edit open.
      const HWND next = reinterpret_cast<HWND>(wp);
      const HWND top = grid_.Backend().FormWindow();
      if (grid_.Grid().Editing() && top != nullptr && IsSelfOrChild(top, next)) {
        grid_.Grid().EndEdit();
      }
      return result;
    }
    case WM_KEYDOWN:
      if (wp == VK_UP || wp == VK_DOWN || wp == VK_PRIOR || wp == VK_NEXT) {
        grid_.Navigate(static_cast<UINT>(wp), KeyDown(VK_SHIFT));
        return 0;
      }
      return DefSubclassProc(hwnd, msg, wp, lp);
    case WM_MOUSEWHEEL:
      return SendMessageW(grid_.Hwnd(), msg, wp, lp);
    case WM_PASTE:
      Paste();
      return 0;
    case WM_CHAR:
      if (UndoKey(static_cast<UINT>(wp)) || DroppedFromEditor(wp)) return 0;
      return DefSubclassProc(hwnd, msg, wp, lp);
    // The edit control's own undo holds one step, and none after the text
    // is set: the editor's menu and EM_UNDO use the grid's steps too.
    case WM_UNDO:
    case EM_UNDO:
      return grid_.Grid().UndoEditText() ? TRUE : FALSE;
    case EM_CANUNDO:
      return grid_.Grid().CanUndoEditText() ? TRUE : FALSE;
    default:
      return DefSubclassProc(hwnd, msg, wp, lp);
  }
}

// Ctrl+Z (Ctrl+Shift+Z) and Ctrl+Y reach the editor as these characters:
// the typing since the edit began goes back one text at a time and comes
// again, and the edit control never sees them.
bool GridEditor::UndoKey(UINT character) {
  constexpr UINT kCtrlY = 0x19, kCtrlZ = 0x1A;
  if (character == kCtrlZ && !KeyDown(VK_SHIFT)) {
    grid_.Grid().UndoEditText();
  } else if (character == kCtrlZ || character == kCtrlY) {
    grid_.Grid().RedoEditText();
  } else {
    return false;
  }
  return true;
}

// The grid's paste with the editor open: a column goes to the cells, one
// line's value here where the caret is, unless the editor would then hold
// more than a cell does.
void GridEditor::Paste() {
  grid_.Grid().PasteClipboard([this](std::u16string_view value) {
    DWORD start = 0, end = 0;
    SendMessageW(editor_.get(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    const long long kept =
        GetWindowTextLengthW(editor_.get()) - (static_cast<long long>(end) - start);
    const int limit = grid_.Grid().MaxLength;
    if (limit >= 0 && kept + static_cast<long long>(value.size()) > limit) return false;
    const std::wstring inserted(value.begin(), value.end());
    SendMessageW(editor_.get(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(inserted.c_str()));
    return true;
  });
}

void GridEditor::SwitchInputMethodOff() {
  ImeContextScope ime(editor_.get());
  if (ime.Context() == nullptr) return;
  input_method_was_open_ = ImmGetOpenStatus(ime.Context()) != FALSE;
  if (input_method_was_open_) ImmSetOpenStatus(ime.Context(), FALSE);
}

void GridEditor::RestoreInputMethod() {
  if (!input_method_was_open_) return;
  input_method_was_open_ = false;
  ImeContextScope ime(editor_.get());
  if (ime.Context() != nullptr) ImmSetOpenStatus(ime.Context(), TRUE);
}

}  // namespace forms::win32
