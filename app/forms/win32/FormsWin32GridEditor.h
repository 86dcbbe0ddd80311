// The grid's in-place editor: the system's EDIT control over the current
// cell while the grid edits it. The grid's state holds the text; the editor
// shows it, hands the typing back, keeps the input method off for numbers
// and pastes a single value where its caret is.
#pragma once

#include <windows.h>

#include "HandleOwners.h"

namespace forms::win32 {

class GridPeer;

class GridEditor {
 public:
  explicit GridEditor(GridPeer& grid) : grid_(grid) {}
  ~GridEditor();
  GridEditor(const GridEditor&) = delete;
  GridEditor& operator=(const GridEditor&) = delete;

  // The editor's window, or none before the first edit.
  HWND Hwnd() const { return editor_.get(); }
  // True while the editor is shown over a cell: it has the keyboard then.
  bool Shown() const { return shown_; }
  // Shows, moves, fills or hides the editor after the grid's state.
  void Sync();
  // A character typed on the grid: an edit starts with just that character,
  // and the typing goes on after it.
  void TypeOver(char16_t character);
  // The text the user changed (EN_CHANGE): the grid's edit text follows.
  void TextChanged();
  // WM_CTLCOLOREDIT: the editor's colours, and its background brush.
  LRESULT Colours(HDC dc) const;
  // The form's font, made anew for a new scale.
  void UseFormFont() const;
  // The editor's subclassed messages.
  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // The window was destroyed with the grid's.
  void WindowGone();

 private:
  void Create();
  // Ctrl+V in the editor (or its own paste).
  void Paste();
  // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y as characters typed into the editor:
  // the edit's own undo and redo. True when character is one of them.
  bool UndoKey(UINT character);
  // Numbers are typed with the input method off; its state from before the
  // edit comes back when the edit ends.
  void SwitchInputMethodOff();
  void RestoreInputMethod();

  GridPeer& grid_;
  platform::UniqueWindow editor_;
  bool shown_ = false;
  bool setting_text_ = false;
  bool typing_over_ = false;
  bool input_method_was_open_ = false;
};

}  // namespace forms::win32
