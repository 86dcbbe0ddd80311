// The dialog's facts in one table: both grids' rows and the SXF numbers they
// stand for, their columns, the longest text a value cell holds, the values
// ＯＫ accepts and the texts that tell the user about them. The dialog, the
// settings file, the mapping files and the tooltips read them here.
// Portable.
#pragma once

namespace dialogfacts {

// One grid: SG1 the SXF line colours, SG2 the SXF line types.
struct GridFacts {
  int rows;        // data rows 1..rows under the header row
  int first_code;  // the SXF number of row 1: row r stands for first_code + r - 1
  int columns;     // the SXF-No column, the count columns, the value column
  int value_col;   // the value column, the last one
  const char16_t* accepted;  // the values ＯＫ accepts, as a mapping file's error names them
  const char16_t* help;      // the help line under the grids (Label1, Label2)

  constexpr int LastCode() const { return first_code + rows - 1; }
  constexpr int CodeOfRow(int row) const { return first_code + row - 1; }
  constexpr int RowOfCode(int code) const { return code - first_code + 1; }
  constexpr bool HasCode(int code) const { return code >= first_code && code <= LastCode(); }
  constexpr int CountCols() const { return value_col - 1; }  // the count columns 1..CountCols()
};

inline constexpr GridFacts kColours{
    256, 101, 8, 7, u"0～9",
    u"線色値は、1～8、9(補助色)にて入力　(未入力、0入力は変更無し)"};
inline constexpr GridFacts kLineTypes{
    32, 31, 5, 4, u"0～9、11～19",
    u"線種値は、1～8、9(補助)、11(ランダム線1)～15(…5)、16(倍長線種1)～19(…4)にて入力　(未入力、0入力は変更無し)"};

// The value column is the last; the SXF numbers of the two grids do not meet.
static_assert(kColours.value_col == kColours.columns - 1 && kLineTypes.value_col == kLineTypes.columns - 1);
static_assert(kLineTypes.LastCode() < kColours.first_code);

// Characters (UTF-16 units) a value cell holds at most.
inline constexpr int kValueMaxLength = 32;

// The values of the value cells: 0 is no change, 1..8 the normal pen
// colours and line types, 9 the auxiliary one; for line types also 11..15,
// the random lines 1..5, and 16..19, the double-length line types 1..4.
inline constexpr int kAuxiliary = 9;
inline constexpr int kFirstRandomLine = 11, kLastRandomLine = 15;
inline constexpr int kFirstDoubleLength = 16, kLastDoubleLength = 19;

}  // namespace dialogfacts

// The values ＯＫ accepts in SG1's and SG2's value cells, as StrToIntZ reads
// them (0 = no change); dialogfacts' accepted texts say the same.
constexpr bool ColourValueAccepted(int value) { return value >= 0 && value <= dialogfacts::kAuxiliary; }
constexpr bool LtpValueAccepted(int value) {
  return (value >= 0 && value <= dialogfacts::kAuxiliary) ||
         (value >= dialogfacts::kFirstRandomLine && value <= dialogfacts::kLastDoubleLength);
}
