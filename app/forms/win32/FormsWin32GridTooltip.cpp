// The grid's tooltip: a standard tooltip whose one tool follows the cell
// under the mouse, with the cell's hint text and, drawn into its margin,
// the cell's colour square.
#include "FormsWin32GridTooltip.h"

#include <windowsx.h>

#include "FormsWin32Grid.h"

namespace forms::win32 {

namespace {

// The one tool of a grid's tooltip, in the size that comctl32 5.8 and 6 both
// take.
TTTOOLINFOW ToolInfo(HWND grid) {
  TTTOOLINFOW info{};
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.hwnd = grid;
  // The window and this id together name the tool, so adding it, moving it and changing its text
  // must all start from the same pair.
  info.uId = 0;
  return info;
}

}  // namespace

// The subclass is taken off while the window still exists, since members are destroyed after this
// body. After WindowGone the handle is empty and nothing is done.
GridTooltip::~GridTooltip() {
  if (tooltip_) Win32Peer::Unsubclass(tooltip_.get(), kTooltipSubclass);
}

LRESULT GridTooltip::CustomDraw(const NMTTCUSTOMDRAW& draw) const {
  if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
    // The drawing stage after the text is reported only if asked for here, so a tip without a
    // swatch never reaches the branch below.
    return tip_swatch_ ? CDRF_NOTIFYPOSTPAINT : CDRF_DODEFAULT;
  }
  if (draw.nmcd.dwDrawStage == CDDS_POSTPAINT && tip_swatch_) {
    RECT client;
    GetClientRect(tooltip_.get(), &client);
    // Centres the square: in a client area 20 pixels high, a 12 pixel square starts at (20 - 12) /
    // 2 = 4.
    const int top = (client.bottom - grid_.Px(kSwatchSize)) / 2;
    grid_.PaintSwatch(draw.nmcd.hdc, grid_.Px(kSwatchLeftInTip), top, *tip_swatch_);
  }
  return CDRF_DODEFAULT;
}

void GridTooltip::Create() {
  const HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                   WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, grid_.Hwnd(),
                                   nullptr, grid_.Backend().instance, nullptr);
  if (tip == nullptr) return;
  tooltip_.reset(tip);
  grid_.Subclass(tip, kTooltipSubclass);
  UseFormFont();
  TTTOOLINFOW info = ToolInfo(grid_.Hwnd());
  info.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void GridTooltip::UseFormFont() const {
  if (tooltip_) grid_.UseFormFont(tooltip_.get());
}

// The handle is given up without destroying the window, which is already gone.
void GridTooltip::WindowGone() { static_cast<void>(tooltip_.release()); }

void GridTooltip::PutAway() {
  // Set before Update, which then finds no hint for the cell and pops the tip.
  tip_away_ = true;
  Update();
}

void GridTooltip::Relay(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) const {
  if (!tooltip_) return;
  MSG relayed{hwnd, msg, wp, lp, static_cast<DWORD>(GetMessageTime()), {}};
  const DWORD at = GetMessagePos();
  // The message position is in screen coordinates and can be negative on a monitor left of or
  // above the main one; these macros keep the sign.
  relayed.pt = POINT{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
  SendMessageW(tooltip_.get(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

// The tool is made the cell under the mouse before the move is passed on.
void GridTooltip::MouseMoved(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  mouse_ = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  mouse_seen_ = true;
  Update();
  Relay(hwnd, msg, wp, lp);
}

void GridTooltip::Update() {
  if (!tooltip_ || !mouse_seen_) return;
  const TStringGrid& grid = grid_.Grid();
  int col = -1, row = -1;
  grid_.CellAt(mouse_.x, mouse_.y, col, row);
  const bool moved = col != tip_col_ || row != tip_row_;
  // During a drag the tip stays away even when the mouse enters another cell.
  if (moved && !grid_.Dragging()) tip_away_ = false;
  RECT cell{};
  TStringGrid::TCellHint hint;
  if (grid_.CellRect(col, row, cell) && !grid.Editing() && !tip_away_) {
    hint = grid.CellHint(col, row);
  }
  const std::wstring text = Wide(hint.text);
  // Mouse moves within one cell end here unless its text or swatch has changed.
  if (!moved && text == tip_text_ && hint.swatch == tip_swatch_) return;
  // A new text for the same cell replaces the old one in place, without hiding the tip.
  if (moved || text.empty()) SendMessageW(tooltip_.get(), TTM_POP, 0, 0);
  tip_col_ = col;
  tip_row_ = row;
  tip_text_ = text;
  tip_swatch_ = hint.swatch;
  TTTOOLINFOW info = ToolInfo(grid_.Hwnd());
  info.rect = cell;
  SendMessageW(tooltip_.get(), TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
  // Only the left margin grows, by the square's offset and its indent, each scaled on its own as
  // in CustomDraw.
  RECT margin{tip_swatch_ ? grid_.Px(kSwatchLeftInTip) + grid_.Px(kSwatchIndent) : 0, 0, 0, 0};
  SendMessageW(tooltip_.get(), TTM_SETMARGIN, 0, reinterpret_cast<LPARAM>(&margin));
  info.lpszText = tip_text_.data();
  SendMessageW(tooltip_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

}  // namespace forms::win32
