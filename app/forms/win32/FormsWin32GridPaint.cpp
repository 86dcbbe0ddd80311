// The grid's drawing: rows of cells into a memory bitmap, then onto the
// window at once, so that nothing flickers.
#include "FormsWin32Grid.h"

#include <algorithm>

namespace forms::win32 {

namespace {

// Grid line colours: darker between fixed cells than between value cells.
constexpr COLORREF kFixedLineColour = RGB(112, 128, 112);
constexpr COLORREF kCellLineColour = RGB(150, 168, 150);
// The fixed cells' gradient runs from this colour down to FixedColor.
constexpr COLORREF kGradientTopColour = RGB(255, 255, 255);
// The border of colour squares and the line of line samples.
constexpr COLORREF kMarkLineColour = RGB(48, 48, 48);
// A line sample runs this far above the cell's bottom, below the number.
constexpr int kSampleRise = 4;

}  // namespace

void GridPeer::PaintSwatch(HDC dc, int left, int top, TColor colour) const {
  const int side = Px(kSwatchSize);
  RECT square{left, top, left + side, top + side};
  FillRect(dc, &square, impl_.Brush(colour));
  for (int k = 0; k < impl_.scale.LineWidth(); ++k) {
    FrameRect(dc, &square, impl_.Brush(kMarkLineColour));
    InflateRect(&square, -1, -1);
  }
}

int GridPeer::PaintMark(HDC dc, const RECT& cell, const TStringGrid::TCellMark& mark,
                        COLORREF line_colour) const {
  using Kind = TStringGrid::TCellMark::Kind;
  if (mark.kind == Kind::Swatch) {
    PaintSwatch(dc, cell.left + Px(3), cell.top + (cell.bottom - cell.top - Px(kSwatchSize)) / 2,
                mark.colour);
    return Px(kSwatchIndent);
  }
  if (mark.kind == Kind::LineSample) PaintLineSample(dc, cell, mark.dashes, line_colour);
  return 0;
}

void GridPeer::PaintLineSample(HDC dc, const RECT& cell, std::span<const int> dashes,
                               COLORREF colour) const {
  const HBRUSH brush = impl_.Brush(colour);
  const LONG y = cell.bottom - Px(kSampleRise);
  const LONG thickness = impl_.scale.LineWidth();
  const LONG right = cell.right - Px(3);
  LONG x = cell.left + Px(3);
  if (dashes.empty()) {
    RECT line{x, y, std::max(x, right), y + thickness};
    FillRect(dc, &line, brush);
    return;
  }
  // Each dash and gap scaled on its own, so that the pattern stays even.
  for (std::size_t k = 0; x < right; k = (k + 1) % dashes.size()) {
    const LONG end = std::min<LONG>(right, x + std::max(Px(dashes[k]), 1));
    if (k % 2 == 0) {
      RECT dash{x, y, end, y + thickness};
      FillRect(dc, &dash, brush);
    }
    x = end;
  }
}

void GridPeer::Paint(HDC target) {
  whole_invalid_ = false;
  RECT client;
  GetClientRect(Hwnd(), &client);
  const int width = std::max<int>(client.right, 1);
  const int height = std::max<int>(client.bottom, 1);
  UniqueMemoryDc dc(CreateCompatibleDC(target));
  UniqueBitmap bitmap(CreateCompatibleBitmap(target, width, height));
  if (!dc || !bitmap) return;
  {
    SelectScope select_bitmap(dc.get(), bitmap.get());
    SelectScope select_font(dc.get(), impl_.Font());
    SetBkMode(dc.get(), TRANSPARENT);
    FillRect(dc.get(), &client, impl_.Brush(control_.Color));
    const TStringGrid& grid = Grid();
    const Across across = ColumnsAcross();
    int y = 0;
    for (int row = 0; row < grid.FixedRows() && y < height; ++row, y += Pitch()) {
      PaintRow(dc.get(), row, y, width, across);
    }
    for (int row = grid.TopRow(); row < grid.RowCount() && y < height; ++row, y += Pitch()) {
      PaintRow(dc.get(), row, y, width, across);
    }
    BitBlt(target, 0, 0, width, height, dc.get(), 0, 0, SRCCOPY);
  }
}

GridPeer::Across GridPeer::ColumnsAcross() const {
  Across across;
  across.frozen = Grid().FrozenColsShown();
  across.frozen_right = FrozenRight();
  across.scrolled_left = ColLeft(across.frozen);
  return across;
}

void GridPeer::PaintRow(HDC dc, int row, int top, int client_width, const Across& across) {
  const TStringGrid& grid = Grid();
  const int line = LinePx();
  const bool focused = IsSelfOrChild(Hwnd(), GetFocus());
  // Columns scrolled out on the left, or wholly under the frozen ones, are
  // skipped; one partly under them is covered by them next.
  long long left = across.scrolled_left;
  for (int col = across.frozen; col < grid.ColCount() && left < client_width; ++col) {
    const int cell_width = DrawnWidth(col);
    if (left + cell_width + line > across.frozen_right) {
      PaintCell(dc, col, row, left, top, client_width, focused);
    }
    left += cell_width + line;
  }
  left = 0;
  for (int col = 0; col < across.frozen && left < client_width; ++col) {
    PaintCell(dc, col, row, left, top, client_width, focused);
    left += DrawnWidth(col) + line;
  }
}

void GridPeer::PaintCell(HDC dc, int col, int row, long long left, int top, int client_width,
                         bool focused) {
  const TStringGrid& grid = Grid();
  const int line = LinePx();
  const int cell_width = DrawnWidth(col);
  // A column reaching past the grid is drawn up to the grid's edge.
  RECT cell{ToCoord(left), top, ToCoord(std::min<long long>(left + cell_width, client_width)),
            top + RowHeightPx()};
  const bool fixed = col < grid.FixedCols() || row < grid.FixedRows();
  const bool current = !fixed && row == grid.Row() && col == grid.Col();
  const bool selected = !fixed && grid.Selected(col, row);
  COLORREF text_colour = GetSysColor(COLOR_WINDOWTEXT);
  if (fixed) {
    PaintGradient(dc, cell, grid.FixedColor);
  } else if (current && grid.Editing()) {
    FillRect(dc, &cell, impl_.Brush(clWhite));
  } else if (selected) {
    FillRect(dc, &cell, GetSysColorBrush(COLOR_HIGHLIGHT));
    text_colour = GetSysColor(COLOR_HIGHLIGHTTEXT);
  }
  // The cell being edited shows the editor alone, which covers it: what is
  // typed there is no value yet, and its mark comes when the edit ends.
  const bool edited = current && grid.Editing();
  // A line sample in a selected cell takes the text's colour, which stands
  // out on the highlight as the dark line does on the cells' own colour.
  const COLORREF line_colour = selected ? text_colour : kMarkLineColour;
  const int indent = edited ? 0 : PaintMark(dc, cell, grid.CellMark(col, row), line_colour);
  if (!edited) {
    PaintCellText(dc, cell, Wide(grid.Cell(col, row)), row < grid.FixedRows(), indent,
                  text_colour);
  }
  if (current && focused && !grid.Editing()) {
    const int inset = Px(1);
    RECT focus_rect{cell.left + inset, cell.top + inset, cell.right - inset, cell.bottom - inset};
    DrawFocusRect(dc, &focus_rect);
  }
  PaintCellLines(dc, cell, line, fixed ? kFixedLineColour : kCellLineColour);
}

void GridPeer::PaintCellText(HDC dc, const RECT& cell, const std::wstring& text, bool header,
                             int indent, COLORREF colour) const {
  if (text.empty()) return;
  RECT text_rect{cell.left + Px(3) + indent, cell.top, cell.right - Px(2), cell.bottom};
  // Header texts are centred where they fit; a wider one starts at the left
  // edge, as all other cell texts do, and is cut off.
  UINT align = DT_LEFT;
  SIZE extent{};
  if (header && GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent) &&
      extent.cx <= text_rect.right - text_rect.left) {
    align = DT_CENTER;
  } else if (header) {
    text_rect.left = cell.left + Px(1);
  }
  SetTextColor(dc, colour);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &text_rect,
            align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void GridPeer::PaintCellLines(HDC dc, const RECT& cell, int line, TColor colour) const {
  if (line <= 0) return;
  RECT right{cell.right, cell.top, cell.right + line, cell.bottom + line};
  RECT bottom{cell.left, cell.bottom, cell.right + line, cell.bottom + line};
  FillRect(dc, &right, impl_.Brush(colour));
  FillRect(dc, &bottom, impl_.Brush(colour));
}

void GridPeer::PaintGradient(HDC dc, const RECT& rc, TColor bottom_colour) {
  const auto channel = [](unsigned value) { return static_cast<COLOR16>(value << 8); };
  TRIVERTEX vertices[2]{};
  vertices[0].x = rc.left;
  vertices[0].y = rc.top;
  vertices[0].Red = channel(GetRValue(kGradientTopColour));
  vertices[0].Green = channel(GetGValue(kGradientTopColour));
  vertices[0].Blue = channel(GetBValue(kGradientTopColour));
  vertices[1].x = rc.right;
  vertices[1].y = rc.bottom;
  vertices[1].Red = channel(GetRValue(bottom_colour));
  vertices[1].Green = channel(GetGValue(bottom_colour));
  vertices[1].Blue = channel(GetBValue(bottom_colour));
  GRADIENT_RECT span{0, 1};
  GradientFill(dc, vertices, 2, &span, 1, GRADIENT_FILL_RECT_V);
}

}  // namespace forms::win32
