// The drawing window's hover tip: a tracking tooltip shown where the mouse
// rests on an entity, with the entity's kind, colour and line type.
#pragma once

#include <windows.h>

#include <string>

#include "HandleOwners.h"

namespace drawingwindow {

class HoverTip {
 public:
  explicit HoverTip(HWND owner);
  // Asks for the next rest of the mouse (WM_MOUSEHOVER) and its leaving.
  void Arm();
  // Shows text beside the screen point; an empty text hides the tip.
  void ShowAt(POINT screen, const std::u16string& text);
  void Hide();
  bool Shown() const { return shown_; }

 private:
  HWND owner_;
  platform::UniqueWindow tip_;
  std::wstring text_;
  bool shown_ = false;
};

}  // namespace drawingwindow
