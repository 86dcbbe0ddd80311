// The string grid's window: cells drawn from the grid's state, keys, mouse
// and wheel turned into calls on the grid, with its parts: the in-place
// editor (FormsWin32GridEditor.h) and a tooltip over the cells
// (FormsWin32GridTooltip.h). FormsWin32Grid.cpp has the geometry and the
// input, FormsWin32GridPaint.cpp the drawing and FormsWin32Menu.cpp the
// context menu; the clipboard is the form layer's (TStringGrid's
// CopyToClipboard and PasteClipboard, on FormsWin32Clipboard.cpp's system
// clipboard).
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "FormsWin32GridEditor.h"
#include "FormsWin32GridTooltip.h"
#include "FormsWin32Peer.h"

namespace forms::win32 {

// Grid coordinates are summed in 64 bits and brought into this range:
// beyond every screen, and within what GDI and window positions take.
constexpr long long kCoordLimit = 1 << 24;
inline int ToCoord(long long v) {
  return static_cast<int>(std::clamp(v, -kCoordLimit, kCoordLimit));
}

// Colour squares in the cells and tooltips: the square's side, and the room
// a square takes before a text.
constexpr int kSwatchSize = 9;
constexpr int kSwatchIndent = kSwatchSize + 3;

inline bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

class GridPeer final : public Win32Peer {
 public:
  using Win32Peer::Win32Peer;
  ~GridPeer() override;

  TStringGrid& Grid() const { return static_cast<TStringGrid&>(control_); }
  void Create(HWND parent);
  GridTooltip& Tip() { return tip_; }
  HWND FocusTarget() const override { return editor_.Shown() ? editor_.Hwnd() : Hwnd(); }
  void WindowGone(UINT_PTR subclass) override;
  void ContentChanged() override;
  void BoundsChanged() override;
  void DpiChanged() override;
  void UseScrollBarThickness();
  int VisibleRows() const override;
  int VisibleWidth() const override;
  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
  // The editor's messages (the tooltip is only watched for its end).
  LRESULT HandleSubclassed(UINT_PTR id, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;

  // Geometry (FormsWin32Grid.cpp), in pixels: the grid's sizes in units
  // scaled by the form's scale, lines after its line rule.
  int Px(int units) const { return impl_.scale.Px(units); }
  bool CellRect(int col, int row, RECT& rc) const;
  // The cell under a client point, or -1 for what is outside every cell.
  void CellAt(int x, int y, int& col, int& row) const;
  // Where the editor goes over the current cell, inside the grid and
  // beside the frozen columns.
  RECT EditorRect() const;
  // A filled square with a dark border, its top left corner at left, top
  // (FormsWin32GridPaint.cpp).
  void PaintSwatch(HDC dc, int left, int top, TColor colour) const;
  // Moves the current row; with extend (Shift) the selection follows.
  // Ctrl+Down and Ctrl+Up jump to the next or previous row the grid's
  // owner names, with a beep when the jump says so.
  bool Navigate(UINT key, bool extend);
  // A range is being dragged.
  bool Dragging() const { return dragging_; }

 private:
  int LinePx() const { return impl_.scale.Line(Grid().GridLineWidth); }
  int RowHeightPx() const { return Px(Grid().DefaultRowHeight); }
  int Pitch() const { return RowHeightPx() + LinePx(); }
  int FixedHeight() const { return Grid().FixedRows() * Pitch(); }
  // Widths from a settings file can be anything: a column is drawn at
  // least 0 wide, and positions are summed in 64 bits.
  int DrawnWidth(int col) const { return Px(std::max(Grid().ColWidth(col), 0)); }
  long long ColLeft(int col) const;
  // Right end of the frozen columns with their lines (0: none frozen).
  long long FrozenRight() const;
  // Top of a row in client coordinates; false when it is scrolled away.
  bool RowTop(int row, int& top) const;

  // Input (FormsWin32Grid.cpp).
  // Keys of the grid while no edit is open; true when the key is used.
  bool GridKey(UINT key);
  // A click selects the row's value cell and starts a drag that selects
  // rows; Shift+click selects the range up to the row. A second click on
  // the current value cell, or a double click, starts an edit.
  void Click(HWND hwnd, int x, int y, bool double_click, bool extend);
  // Dragging selects up to the row under the mouse; above or below the
  // rows shown, the grid scrolls by one row per move and, while the
  // pointer stays there, per tick of a timer.
  void DragTo(int y);
  void DragTick();
  void StopDragTimer();
  bool OutsideShownRows(int y) const;
  void Scroll(WORD code);
  void ScrollAcross(WORD code);
  // Where the thumb of bar (SB_VERT, SB_HORZ) is being dragged, or none
  // when the system cannot say.
  std::optional<int> ThumbPosition(int bar) const;
  void InvalidateWhole();
  void UpdateScrollBar();

  // The context menu (FormsWin32Menu.cpp): a right click points at a
  // cell first; the menu opens on the release (WM_CONTEXTMENU), on
  // Shift+F10 and on the menu key. True when msg is used up.
  bool MenuMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // Shows the grid's menu at a screen point and runs the chosen item.
  void OpenMenu(POINT screen);
  // From the keyboard: below the current cell, or at the grid's corner
  // when the cell is scrolled away.
  void OpenMenuFromKeyboard();

  // Drawing (FormsWin32GridPaint.cpp).
  void Paint(HDC target) override;
  // Where the columns go across, the same for every row of a paint.
  struct Across {
    int frozen = 0;               // columns that stand still
    long long frozen_right = 0;   // where they end
    long long scrolled_left = 0;  // left edge of the first one that scrolls
  };
  Across ColumnsAcross() const;
  // A row: the scrolling columns first, then the frozen ones over them.
  void PaintRow(HDC dc, int row, int top, int client_width, const Across& across);
  void PaintCell(HDC dc, int col, int row, long long left, int top, int client_width,
                 bool focused);
  // A cell's text in colour, indent pixels further right where a mark comes
  // first; a header's text centred where it fits.
  void PaintCellText(HDC dc, const RECT& cell, const std::wstring& text, bool header, int indent,
                     COLORREF colour) const;
  // The grid lines right of and below a cell, line pixels wide (none at 0).
  void PaintCellLines(HDC dc, const RECT& cell, int line, TColor colour) const;
  static void PaintGradient(HDC dc, const RECT& rc, TColor bottom_colour);
  // A cell's picture: a swatch left of the text, or a line sample in
  // line_colour across the cell below it. Returns how far the text moves
  // right.
  int PaintMark(HDC dc, const RECT& cell, const TStringGrid::TCellMark& mark,
                COLORREF line_colour) const;
  void PaintLineSample(HDC dc, const RECT& cell, std::span<const int> dashes,
                       COLORREF colour) const;

  // The parts, each with its own window; the tooltip goes first.
  GridEditor editor_{*this};
  GridTooltip tip_{*this};
  bool dragging_ = false;
  int drag_y_ = 0;
  bool drag_timer_ = false;
  static constexpr UINT_PTR kDragTimer = 1;
  static constexpr UINT kDragTimerMs = 60;
  // A menu is open: a second request meanwhile opens none (under Wine the
  // menu key asks twice).
  bool menu_open_ = false;
  int wheel_delta_ = 0;
  SCROLLINFO scroll_{};
  SCROLLINFO scroll_across_{};
  bool scroll_known_ = false;
  bool whole_invalid_ = false;  // invalidated whole, its paint not begun yet
};

}  // namespace forms::win32
