// The grid's geometry and input: keys, clicks, drags, the wheel and the
// scroll bar turned into calls on the grid.
#include "FormsWin32Grid.h"

#include <windowsx.h>

#include <algorithm>
#include <vector>

namespace forms::win32 {

GridPeer::~GridPeer() {
  impl_.messages_stopped = true;
  impl_.grids.erase(std::remove(impl_.grids.begin(), impl_.grids.end(), this),
                    impl_.grids.end());
  Detach();
}

std::unique_ptr<Win32Peer> NewGridPeer(TWin32Backend::Impl& impl, TControl& control,
                                       HWND parent) {
  auto peer = NewPeer<GridPeer>(impl, control, parent);
  impl.grids.push_back(peer.get());
  return peer;
}

void GridPeer::Create(HWND parent) {
  DWORD style =
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  if (control_.TabStop) style |= WS_TABSTOP;
  UseScrollBarThickness();
  CreateDrawn(kGridClass, style, WS_EX_CLIENTEDGE, parent);
  UpdateScrollBar();
  tip_.Create();
}

void GridPeer::WindowGone(UINT_PTR subclass) {
  if (subclass == kEditorSubclass) {
    editor_.WindowGone();
  } else if (subclass == kTooltipSubclass) {
    tip_.WindowGone();
  }
}

void GridPeer::ContentChanged() {
  if (!Hwnd()) return;
  UpdateScrollBar();
  editor_.Sync();
  tip_.Update();
  InvalidateWhole();
}

// Filling a grid changes its cells thousands of times, and under Wine each
// invalidation is a round trip to the window system: while the whole grid
// waits for its paint anyway, a further change asks for nothing more.
void GridPeer::InvalidateWhole() {
  if (whole_invalid_) return;
  InvalidateRect(Hwnd(), nullptr, FALSE);
  whole_invalid_ = IsWindowVisible(Hwnd()) != FALSE;
}

void GridPeer::BoundsChanged() {
  Win32Peer::BoundsChanged();
  ContentChanged();
}

// The grid decides where its bars are from the bars' thickness, in units.
void GridPeer::UseScrollBarThickness() {
  Grid().ScrollBarSize = impl_.scale.Units(ScrollBarThickness(impl_.scale.Dpi()));
}

void GridPeer::DpiChanged() {
  if (!Hwnd()) return;
  UseScrollBarThickness();
  editor_.UseFormFont();
  tip_.UseFormFont();
  whole_invalid_ = false;
  BoundsChanged();
}

int GridPeer::VisibleRows() const {
  RECT client;
  if (!Hwnd() || !GetClientRect(Hwnd(), &client) || Pitch() <= 0) return 0;
  return std::max(1, (static_cast<int>(client.bottom) - FixedHeight()) / Pitch());
}

// At 96 dpi pixels are units. At another scale the columns as drawn can
// reach past their width in units by what the rounding of each adds, and a
// difference of two scaled positions by one pixel more: the width is
// counted that much smaller, rounded down.
int GridPeer::VisibleWidth() const {
  RECT client;
  if (!Hwnd() || !GetClientRect(Hwnd(), &client) || client.right <= 0) return 0;
  const TDpiScale& scale = impl_.scale;
  if (scale.IsDesign()) return client.right;
  long long drawn = 0;
  for (int c = 0; c < Grid().ColCount(); ++c) drawn += DrawnWidth(c) + LinePx();
  // Each column adds less than a pixel for its width and one for its line;
  // widths beyond the int range saturate and tell nothing.
  const long long excess =
      std::clamp(drawn - Px(Grid().ContentWidth()), 0LL, 2LL * Grid().ColCount());
  const long long room = static_cast<long long>(client.right) - 1 - excess;
  return static_cast<int>(std::max(1LL, room * TDpiScale::kDesignDpi / scale.Dpi()));
}

LRESULT GridPeer::Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // A button hides the tip; a move is passed on once the tool is the cell
  // under the mouse.
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && msg != WM_MOUSEMOVE) {
    tip_.Relay(hwnd, msg, wp, lp);
  }
  switch (msg) {
    case WM_GETDLGCODE:
      // Arrows and characters are the grid's; Tab, Enter and Escape stay
      // with dialog navigation.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      impl_.FocusFromWindow(control_);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN:
      tip_.PutAway();
      if (MenuMessage(hwnd, msg, wp, lp) || GridKey(static_cast<UINT>(wp))) return 0;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_RBUTTONDOWN:
    case WM_CONTEXTMENU:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
      if (MenuMessage(hwnd, msg, wp, lp)) return 0;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_CHAR:
      // During an edit the editor types; otherwise a character typed into
      // a value cell starts an edit with just that character.
      if (editor_.Shown()) return SendMessageW(editor_.Hwnd(), msg, wp, lp);
      if (wp >= 0x20 && wp != 0x7F && wp <= 0xFFFF) editor_.TypeOver(static_cast<char16_t>(wp));
      return 0;
    case WM_LBUTTONDOWN:
      tip_.PutAway();
      Click(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), false, (wp & MK_SHIFT) != 0);
      return 0;
    case WM_LBUTTONDBLCLK:
      tip_.PutAway();
      Click(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), true, false);
      return 0;
    case WM_MOUSEMOVE:
      if (dragging_) DragTo(GET_Y_LPARAM(lp));
      tip_.MouseMoved(hwnd, msg, wp, lp);
      return 0;
    case WM_NOTIFY:
      return impl_.TooltipNotify(lp);
    case WM_LBUTTONUP:
      if (dragging_) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      dragging_ = false;
      StopDragTimer();
      return 0;
    case WM_TIMER:
      if (wp == kDragTimer) DragTick();
      return 0;
    case WM_MOUSEWHEEL: {
      wheel_delta_ += GET_WHEEL_DELTA_WPARAM(wp);
      const int notches = wheel_delta_ / WHEEL_DELTA;
      wheel_delta_ -= notches * WHEEL_DELTA;
      if (notches != 0) Grid().MoveRow(-notches);
      return 0;
    }
    case WM_VSCROLL:
      Scroll(LOWORD(wp));
      return 0;
    case WM_HSCROLL:
      ScrollAcross(LOWORD(wp));
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lp) == editor_.Hwnd() && HIWORD(wp) == EN_CHANGE) {
        editor_.TextChanged();
      }
      return 0;
    case WM_CTLCOLOREDIT:
      return editor_.Colours(reinterpret_cast<HDC>(wp));
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT GridPeer::HandleSubclassed(UINT_PTR id, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (id == kEditorSubclass) return editor_.Handle(hwnd, msg, wp, lp);
  return DefSubclassProc(hwnd, msg, wp, lp);
}

// The frozen columns stand still at the left; the others move with the
// scroll position.
long long GridPeer::ColLeft(int col) const {
  const bool frozen = col < Grid().FrozenColsShown();
  long long x = frozen ? 0 : -static_cast<long long>(Px(Grid().LeftOffset()));
  for (int c = 0; c < col; ++c) x += DrawnWidth(c) + LinePx();
  return x;
}

long long GridPeer::FrozenRight() const {
  long long x = 0;
  for (int c = 0; c < Grid().FrozenColsShown(); ++c) x += DrawnWidth(c) + LinePx();
  return x;
}

bool GridPeer::RowTop(int row, int& top) const {
  const TStringGrid& grid = Grid();
  if (row < grid.FixedRows()) {
    top = row * Pitch();
    return true;
  }
  if (row < grid.TopRow() || row >= grid.RowCount()) return false;
  top = FixedHeight() + (row - grid.TopRow()) * Pitch();
  return true;
}

bool GridPeer::CellRect(int col, int row, RECT& rc) const {
  int top = 0;
  if (col < 0 || col >= Grid().ColCount() || !RowTop(row, top)) return false;
  const long long left = ColLeft(col);
  rc = RECT{ToCoord(left), top, ToCoord(left + DrawnWidth(col)), top + RowHeightPx()};
  return true;
}

RECT GridPeer::EditorRect() const {
  RECT cell;
  if (!CellRect(Grid().Col(), Grid().Row(), cell)) cell = RECT{-1000, -1000, -960, -976};
  // A column wider than the grid: the editor ends at the grid's edge.
  RECT client;
  GetClientRect(Hwnd(), &client);
  const LONG right = std::max(std::min(cell.right, client.right), cell.left + Px(4));
  // A cell scrolled partly under the frozen columns: the editor starts
  // beside them.
  const LONG left = std::max<LONG>(cell.left + Px(3), ToCoord(FrozenRight()));
  const int height = std::min<int>(cell.bottom - cell.top, Px(impl_.form->FontHeight + 6));
  const int top = cell.top + (cell.bottom - cell.top - height) / 2;
  return RECT{left, top, left + std::max<LONG>(right - Px(1) - left, 0), top + height};
}

void GridPeer::CellAt(int x, int y, int& col, int& row) const {
  const TStringGrid& grid = Grid();
  col = -1;
  row = -1;
  if (x < 0 || y < 0) return;
  const int r = y < FixedHeight() ? y / Pitch() : grid.TopRow() + (y - FixedHeight()) / Pitch();
  if (r >= grid.RowCount()) return;
  // Over the frozen columns the point is on one of them; further right on
  // a column that scrolls.
  const int frozen = grid.FrozenColsShown();
  const bool on_frozen = x < FrozenRight();
  long long left = on_frozen ? 0 : ColLeft(frozen);
  for (int c = on_frozen ? 0 : frozen; c < grid.ColCount(); ++c) {
    const long long right = left + DrawnWidth(c) + LinePx();
    if (x < right) {
      col = c;
      row = r;
      return;
    }
    left = right;
  }
}

bool GridPeer::GridKey(UINT key) {
  if (Navigate(key, KeyDown(VK_SHIFT))) return true;
  const bool ctrl = KeyDown(VK_CONTROL);
  switch (key) {
    case VK_F2:
      Grid().BeginEdit();
      return true;
    case VK_DELETE:
      Grid().ClearSelected();
      return true;
    case 'C':
      if (ctrl) Grid().CopyToClipboard();
      return ctrl;
    case 'V':
      if (ctrl) Grid().PasteClipboard();
      return ctrl;
    case 'Z': {
      const auto& handler = KeyDown(VK_SHIFT) ? Grid().OnRedo : Grid().OnUndo;
      if (ctrl && handler) handler();
      return ctrl;
    }
    case 'Y':
      if (ctrl && Grid().OnRedo) Grid().OnRedo();
      return ctrl;
    default:
      return false;
  }
}

bool GridPeer::Navigate(UINT key, bool extend) {
  TStringGrid& grid = Grid();
  if ((key == VK_DOWN || key == VK_UP) && !extend && KeyDown(VK_CONTROL)) {
    if (grid.JumpRow(key == VK_DOWN)) MessageBeep(0xFFFF);
    return true;
  }
  const auto by = [&](int delta) { extend ? grid.ExtendBy(delta) : grid.MoveRow(delta); };
  const auto to = [&](int row) { extend ? grid.ExtendTo(row) : grid.SetRow(row); };
  switch (key) {
    case VK_UP:
      by(-1);
      return true;
    case VK_DOWN:
      by(1);
      return true;
    case VK_PRIOR:
      by(-grid.VisibleRowCount());
      return true;
    case VK_NEXT:
      by(grid.VisibleRowCount());
      return true;
    // One value column: Home and End, with or without Ctrl, go to the
    // first and the last row.
    case VK_HOME:
      to(grid.FixedRows());
      return true;
    case VK_END:
      to(grid.RowCount() - 1);
      return true;
    case VK_LEFT:
      grid.SetCol(grid.Col() - 1);
      return true;
    case VK_RIGHT:
      grid.SetCol(grid.Col() + 1);
      return true;
    default:
      return false;
  }
}

void GridPeer::Click(HWND hwnd, int x, int y, bool double_click, bool extend) {
  TStringGrid& grid = Grid();
  int col = -1, row = -1;
  CellAt(x, y, col, row);
  const bool on_current = row == grid.Row() && col == grid.Col();
  if (grid.Editing() && on_current) return;
  const bool had_focus = GetFocus() == hwnd;
  SetFocus(hwnd);
  if (row < grid.FixedRows()) return;
  if (extend) {
    grid.ExtendTo(row);
  } else if ((on_current && had_focus && !grid.HasRange()) ||
             (double_click && row == grid.Row())) {
    grid.BeginEdit();
    return;
  } else {
    grid.SetRow(row);
    if (grid.CellEditable(col, row)) grid.SetCol(col);
  }
  SetCapture(hwnd);
  dragging_ = true;
}

bool GridPeer::OutsideShownRows(int y) const {
  return y < FixedHeight() || y >= FixedHeight() + Grid().VisibleRowCount() * Pitch();
}

void GridPeer::DragTo(int y) {
  TStringGrid& grid = Grid();
  drag_y_ = y;
  const int row = y < FixedHeight() ? grid.TopRow() - 1
                                    : grid.TopRow() + (y - FixedHeight()) / Pitch();
  grid.DragExtendTo(row);
  if (!OutsideShownRows(y)) {
    StopDragTimer();
  } else if (!drag_timer_) {
    drag_timer_ = SetTimer(Hwnd(), kDragTimer, kDragTimerMs, nullptr) != 0;
  }
}

void GridPeer::DragTick() {
  if (dragging_ && OutsideShownRows(drag_y_)) {
    DragTo(drag_y_);
  } else {
    StopDragTimer();
  }
}

void GridPeer::StopDragTimer() {
  if (!drag_timer_) return;
  KillTimer(Hwnd(), kDragTimer);
  drag_timer_ = false;
}

void GridPeer::Scroll(WORD code) {
  TStringGrid& grid = Grid();
  grid.EndEdit();
  switch (code) {
    case SB_LINEUP:
      grid.SetTopRow(grid.TopRow() - 1);
      break;
    case SB_LINEDOWN:
      grid.SetTopRow(grid.TopRow() + 1);
      break;
    case SB_PAGEUP:
      grid.SetTopRow(grid.TopRow() - grid.VisibleRowCount());
      break;
    case SB_PAGEDOWN:
      grid.SetTopRow(grid.TopRow() + grid.VisibleRowCount());
      break;
    case SB_TOP:
      grid.SetTopRow(grid.FixedRows());
      break;
    case SB_BOTTOM:
      grid.SetTopRow(grid.MaxTopRow());
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      if (const std::optional<int> pos = ThumbPosition(SB_VERT)) grid.SetTopRow(*pos);
      break;
    default:
      break;
  }
}

std::optional<int> GridPeer::ThumbPosition(int bar) const {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_TRACKPOS;
  if (!GetScrollInfo(Hwnd(), bar, &si)) return std::nullopt;
  return si.nTrackPos;
}

void GridPeer::ScrollAcross(WORD code) {
  TStringGrid& grid = Grid();
  grid.EndEdit();
  const int step = grid.DefaultColWidth + grid.GridLineWidth;
  switch (code) {
    case SB_LINELEFT:
      grid.SetLeftOffset(grid.LeftOffset() - step);
      break;
    case SB_LINERIGHT:
      grid.SetLeftOffset(grid.LeftOffset() + step);
      break;
    case SB_PAGELEFT:
      grid.SetLeftOffset(grid.LeftOffset() - grid.ViewWidth());
      break;
    case SB_PAGERIGHT:
      grid.SetLeftOffset(grid.LeftOffset() + grid.ViewWidth());
      break;
    case SB_LEFT:
      grid.SetLeftOffset(0);
      break;
    case SB_RIGHT:
      grid.SetLeftOffset(grid.MaxLeftOffset());
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      if (const std::optional<int> pos = ThumbPosition(SB_HORZ)) grid.SetLeftOffset(*pos);
      break;
    default:
      break;
  }
}

// Each bar's page is smaller than its range exactly when the grid shows it,
// so the system shows and hides the bars as the grid does.
void GridPeer::UpdateScrollBar() {
  const TStringGrid& grid = Grid();
  SCROLLINFO vertical{};
  vertical.cbSize = sizeof vertical;
  vertical.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  vertical.nMin = grid.FixedRows();
  vertical.nMax = std::max(grid.FixedRows(), grid.RowCount() - 1);
  vertical.nPage = static_cast<UINT>(grid.VisibleRowCount());
  vertical.nPos = grid.TopRow();
  SCROLLINFO across = vertical;
  across.nMin = 0;
  across.nMax = std::max(0, grid.ContentWidth() - 1);
  across.nPage = static_cast<UINT>(grid.ViewWidth());
  across.nPos = grid.LeftOffset();
  // The cells change thousands of times while a grid is filled; a bar is
  // set only when it moves.
  const auto same = [](const SCROLLINFO& a, const SCROLLINFO& b) {
    return a.nMin == b.nMin && a.nMax == b.nMax && a.nPage == b.nPage && a.nPos == b.nPos;
  };
  if (!scroll_known_ || !same(vertical, scroll_)) {
    scroll_ = vertical;
    SetScrollInfo(Hwnd(), SB_VERT, &vertical, TRUE);
  }
  if (!scroll_known_ || !same(across, scroll_across_)) {
    scroll_across_ = across;
    SetScrollInfo(Hwnd(), SB_HORZ, &across, TRUE);
  }
  scroll_known_ = true;
}

}  // namespace forms::win32
