// The hover tip of the drawing window.
#include "DrawingTooltipWin32.h"

#include <commctrl.h>

namespace drawingwindow {

namespace {

// Shows one tracking tooltip for the drawing window, placed by this code rather than by the
// control. ToolInfo rebuilds the same identity, owner and id 0, so that later messages reach the
// one tool the constructor registered. Without a tip window, ShowAt and Hide do nothing.
TTTOOLINFOW ToolInfo(HWND owner) {
  TTTOOLINFOW info{};
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.hwnd = owner;
  info.uId = 0;
  info.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  return info;
}

}  // namespace

HoverTip::HoverTip(HWND owner) : owner_(owner) {
  tip_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                             GetModuleHandleW(nullptr), nullptr));
  if (!tip_) return;
  TTTOOLINFOW info = ToolInfo(owner_);
  info.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(tip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  // Lines end where the text says.
  SendMessageW(tip_.get(), TTM_SETMAXTIPWIDTH, 0, 600);
}

// A hover request is used up once the hover is reported, so it is made again for the next rest.
void HoverTip::Arm() {
  TRACKMOUSEEVENT track{sizeof(track), TME_HOVER | TME_LEAVE, owner_, HOVER_DEFAULT};
  TrackMouseEvent(&track);
}

void HoverTip::ShowAt(POINT screen, const std::u16string& text) {
  if (!tip_) return;
  if (text.empty()) {
    Hide();
    return;
  }
  text_.assign(text.begin(), text.end());
  TTTOOLINFOW info = ToolInfo(owner_);
  info.lpszText = text_.data();
  SendMessageW(tip_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  // Text and position are set before activation, so that the tip does not first appear at its old
  // place; the offset keeps it clear of the pointer.
  SendMessageW(tip_.get(), TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x + 12, screen.y + 16));
  SendMessageW(tip_.get(), TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
  shown_ = true;
}

void HoverTip::Hide() {
  if (!tip_ || !shown_) return;
  TTTOOLINFOW info = ToolInfo(owner_);
  SendMessageW(tip_.get(), TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&info));
  shown_ = false;
}

}  // namespace drawingwindow
