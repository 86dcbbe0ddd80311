// What the dialog can tell about a row beyond its number: the SXF predefined
// line colours and line types with their names, colours and dash patterns,
// the tooltip texts of the grids' number and value cells, and the move to
// the next or previous row in use. Portable: the Win32 grid draws and shows
// what these functions give.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Forms.h"

namespace sxfcatalog {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// An SXF predefined line colour: its name and the colour its swatch shows.
struct Colour {
  std::u16string_view name;
  Rgb rgb;
};

// An SXF predefined line type: its name and a dash pattern for a 1 px
// sample, in pixels: drawn, gap, drawn, gap, ... repeated. An empty
// pattern is a continuous line.
struct LineType {
  std::u16string_view name;
  std::span<const int> dashes;
};

// SG1 rows 1..16 and SG2 rows 1..15 are the predefined ones; the rows after
// them are user-defined and have none.
constexpr int kPredefinedColours = 16;
constexpr int kPredefinedLineTypes = 15;
std::optional<Colour> ColourOfRow(int row);
std::optional<LineType> LineTypeOfRow(int row);

// A tooltip: its text, and the colour of the swatch shown with it, if any.
struct Tip {
  std::u16string text;
  std::optional<Rgb> swatch;
  friend bool operator==(const Tip&, const Tip&) = default;
};

// Over the number cell (column 0) of SG1's or SG2's row.
Tip ColourRowTip(int row);
Tip LineTypeRowTip(int row);
// The value OK stores for a value cell holding cell (0: no change), or none
// where OK refuses it.
std::optional<int> ColourValueOf(std::u16string_view cell);
std::optional<int> LineTypeValueOf(std::u16string_view cell);

// Over a value cell holding cell: what OK makes of it.
Tip ColourValueTip(std::u16string_view cell);
Tip LineTypeValueTip(std::u16string_view cell);

enum class Direction { kUp, kDown };

// Where a move to the next or previous row in use ends.
struct RowJump {
  int row = 0;              // the new current row
  bool wrapped = false;     // went past the last (first) row in use to the other end
  bool none_in_use = false;  // no row is in use: the current row stays
  bool Beeps() const { return wrapped || none_in_use; }
  friend bool operator==(const RowJump&, const RowJump&) = default;
};

// in_use[r] says whether row r is in use (rows outside it are not).
RowJump JumpToRowInUse(const std::vector<bool>& in_use, int current, Direction direction);

// The data rows of grid that show a count: any non-empty cell between
// column 0 and the last column (the value column).
std::vector<bool> RowsInUse(const forms::TStringGrid& grid);

// The move from grid's current row.
RowJump JumpToRowInUse(const forms::TStringGrid& grid, Direction direction);

}  // namespace sxfcatalog
