// Mapping files: the value cells of both grids as a CSV file that
// spreadsheets open as it is, and the reading of such a file back, also as a
// spreadsheet saves it. Pure functions on bytes; portable.
//
// The file: UTF-8 with the mark EF BB BF, every line ended by CR LF,
//   種別,SXF-No,値
//   線色,1,<SG1 row 1's value>   ... 線色,256,<...>
//   線種,1,<SG2 row 1's value>   ... 線種,32,<...>
// with a field quoted as CSV quotes it when it holds a comma, a quote or a
// line break.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DialogFacts.h"

namespace mappingfile {

enum class Table { Colour, LineType };  // SG1's rows, SG2's rows

inline constexpr int kColourRows = dialogfacts::kColours.rows;
inline constexpr int kLineTypeRows = dialogfacts::kLineTypes.rows;
// A larger file is no mapping file; refused before it is read whole.
inline constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;
// The longest value a value cell holds, in UTF-16 units.
inline constexpr std::size_t kMaxValueLength = dialogfacts::kValueMaxLength;

// The file's bytes for the value cells' texts, row 1 first.
std::string Write(std::span<const std::u16string> colours, std::span<const std::u16string> line_types);

// One value cell to set: a row of SG1 (Colour) or SG2 (LineType), 1-based.
struct Change {
  Table table = Table::Colour;
  int row = 0;
  std::u16string value;  // as a typed value is stored
  bool operator==(const Change&) const = default;
};

// A read file: every change it names, or none and why not.
struct ReadResult {
  std::vector<Change> changes;  // in file order; empty when error is set
  int error_line = 0;           // the line the error is on; 0: the whole file
  std::u16string error;         // the message for the user; empty: read
  bool ok() const { return error.empty(); }
};

// Reads a mapping file: with or without the mark, UTF-8 or the ANSI code
// page, CR LF or LF, quoted fields, header lines (種別 first) or none, columns after the
// third ignored, rows in any order, blank lines skipped. Values are
// normalised as typed values are and must then be empty or an integer that
// OK reads as itself (IntegerValue) and accepts. All or nothing: the first
// line that cannot be read gives an error and no changes.
ReadResult Read(std::string_view bytes);

// The message for a file larger than kMaxFileBytes.
std::u16string TooLargeMessage();

}  // namespace mappingfile
