// The settings file beside the executable (its name with ".dat"): where the
// window was, its size, the splitter's place, the value columns' widths and
// both mapping tables. Pure functions on bytes; portable.
//
// The file: UTF-8 with the mark EF BB BF, one decimal number per line, every
// line ended by CR LF:
//   lines 1..4      the window's left, top, width and height
//   line 5          Panel3's width (the splitter's place)
//   lines 6, 7      the widths of SG1's and SG2's value columns
//   lines 8..263    the mapping of SXF colours 101..356 (SG1 rows 1..256)
//   lines 264..295  the mapping of SXF line types 31..62 (SG2 rows 1..32)
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "DialogFacts.h"

namespace settingsfile {

inline constexpr int kGeometryLines = 7;
inline constexpr int kFirstColourLine = kGeometryLines + 1;
inline constexpr int kFirstLineTypeLine = kFirstColourLine + dialogfacts::kColours.rows;
inline constexpr int kLines = kFirstLineTypeLine + dialogfacts::kLineTypes.rows - 1;

// The widths the form is designed with, which a stored width of 0 or less
// reads as: such a width would hide the left grid or a value column for good.
inline constexpr int kDesignPanel3Width = 353;
inline constexpr int kDesignValueColWidth = 40;

// What the file holds; the defaults are what a missing file gives.
struct Settings {
  int left = 50, top = 50, width = 610, height = 448;
  int panel3_width = 355;
  int colour_value_width = 40, line_type_value_width = 40;
  // The values of SG1's and SG2's value cells, row 1 first; 0 = no change.
  std::array<int, dialogfacts::kColours.rows> colours{};
  std::array<int, dialogfacts::kLineTypes.rows> line_types{};
  bool operator==(const Settings&) const = default;
};

// Reads the file's bytes in any encoding that DecodeByMark takes, with any
// line end: every line as StrToIntZ reads it (malformed: 0) into its slot,
// missing lines as the defaults, lines after the last ignored. A width or
// height below 0 reads as 0; a Panel3 or value column width of 0 or less as
// the design width. given, when set, gets how many of the kLines lines the
// file gave.
Settings Read(std::string_view bytes, int* given = nullptr);

// The file's bytes for settings, every value as it is.
std::string Write(const Settings& settings);

}  // namespace settingsfile
