// The SXF predefined colours and line types, the grids' tooltip texts and
// the move between the rows in use.
#include "SxfCatalog.h"

#include <algorithm>
#include <array>

#include "DialogFacts.h"
#include "JwwGaibu.h"
#include "MyFunc.h"

namespace sxfcatalog {

namespace {

constexpr int kFirstSxfColour = dialogfacts::kColours.first_code;  // SG1 row 1
constexpr int kFirstSxfLtp = dialogfacts::kLineTypes.first_code;   // SG2 row 1
constexpr int kAuxiliary = dialogfacts::kAuxiliary;                // the auxiliary pen colour and line type

constexpr std::u16string_view kColourNames[kPredefinedColours] = {
    u"black",      u"red",       u"green",    u"blue",      u"yellow",    u"magenta",
    u"cyan",       u"white",     u"deeppink", u"brown",     u"orange",    u"lightgreen",
    u"lightblue",  u"lavender",  u"lightgray", u"darkgray"};

// White is the one row drawn otherwise than the host's colour table: the
// host shows white as black on its white screen.
constexpr int kWhiteRow = 8;
constexpr Rgb kWhite{255, 255, 255};

// Dash patterns in pixels: a long dash 10, a dash 5, a short dash (of the
// chains) 3, a dot 1, gaps 2; the spaced dashes have gaps as long as the
// dashes. No period is longer than 23 px, so that a sample in the 40 px
// number column shows the whole pattern.
constexpr int kDashed[] = {5, 2};
constexpr int kDashedSpaced[] = {5, 5};
constexpr int kLongDashedDotted[] = {10, 2, 1, 2};
constexpr int kLongDashedDoubleDotted[] = {10, 2, 1, 2, 1, 2};
constexpr int kLongDashedTriplicateDotted[] = {10, 2, 1, 2, 1, 2, 1, 2};
constexpr int kDotted[] = {1, 2};
constexpr int kChain[] = {10, 2, 3, 2};
constexpr int kChainDoubleDash[] = {10, 2, 3, 2, 3, 2};
constexpr int kDashedDotted[] = {5, 2, 1, 2};
constexpr int kDoubleDashedDotted[] = {5, 2, 5, 2, 1, 2};
constexpr int kDashedDoubleDotted[] = {5, 2, 1, 2, 1, 2};
constexpr int kDoubleDashedDoubleDotted[] = {5, 2, 5, 2, 1, 2, 1, 2};
constexpr int kDashedTriplicateDotted[] = {5, 2, 1, 2, 1, 2, 1, 2};
constexpr int kDoubleDashedTriplicateDotted[] = {5, 2, 5, 2, 1, 2, 1, 2, 1, 2};

const LineType kLineTypes[kPredefinedLineTypes] = {
    {u"continuous", {}},
    {u"dashed", kDashed},
    {u"dashed spaced", kDashedSpaced},
    {u"long dashed dotted", kLongDashedDotted},
    {u"long dashed double-dotted", kLongDashedDoubleDotted},
    {u"long dashed triplicate-dotted", kLongDashedTriplicateDotted},
    {u"dotted", kDotted},
    {u"chain", kChain},
    {u"chain double dash", kChainDoubleDash},
    {u"dashed dotted", kDashedDotted},
    {u"double-dashed dotted", kDoubleDashedDotted},
    {u"dashed double-dotted", kDashedDoubleDotted},
    {u"double-dashed double-dotted", kDoubleDashedDoubleDotted},
    {u"dashed triplicate-dotted", kDashedTriplicateDotted},
    {u"double-dashed triplicate-dotted", kDoubleDashedTriplicateDotted},
};

Rgb FromColorRef(int value) {
  const auto v = static_cast<unsigned>(value);
  return {static_cast<int>(v & 0xFFu), static_cast<int>((v >> 8) & 0xFFu), static_cast<int>((v >> 16) & 0xFFu)};
}

// The host's colour table: colour number col as TJGdata gives it.
Rgb PenColour(int col) {
  static const std::array<Rgb, dialogfacts::kColours.LastCode() + 1> table = [] {
    std::array<Rgb, dialogfacts::kColours.LastCode() + 1> t{};
    for (int c = 1; c <= kAuxiliary; ++c) t[c] = FromColorRef(TJGdata::PenColorRGB(c));
    for (int c = kFirstSxfColour; c < kFirstSxfColour + kPredefinedColours; ++c) {
      t[c] = FromColorRef(TJGdata::PenColorRGB(c));
    }
    return t;
  }();
  return table[col];
}

std::u16string RgbText(const Rgb& c) {
  return u"RGB(" + IStr(c.r) + u", " + IStr(c.g) + u", " + IStr(c.b) + u")";
}

// "SXF-No 9 (線色番号 109) " and the like.
std::u16string RowHead(int row, std::u16string_view number_label, int first_number) {
  return u"SXF-No " + IStr(row) + u" (" + std::u16string(number_label) + u" " + IStr(first_number + row - 1) + u") ";
}

const std::u16string kNoChange = u"→ 変更無し";
const std::u16string kOutOfRange = u"範囲外";

// The note after a line type value: what kind of line type it is.
std::u16string LineTypeKind(int value) {
  if (value == kAuxiliary) return u" (補助線種)";
  using namespace dialogfacts;
  if (value >= kFirstRandomLine && value <= kLastRandomLine) {
    return u" (ランダム線" + IStr(value - kFirstRandomLine + 1) + u")";
  }
  if (value >= kFirstDoubleLength && value <= kLastDoubleLength) {
    return u" (倍長線種" + IStr(value - kFirstDoubleLength + 1) + u")";
  }
  return u"";
}

}  // namespace

std::optional<Colour> ColourOfRow(int row) {
  if (row < 1 || row > kPredefinedColours) return std::nullopt;
  const Rgb rgb = row == kWhiteRow ? kWhite : PenColour(kFirstSxfColour + row - 1);
  return Colour{kColourNames[row - 1], rgb};
}

std::optional<LineType> LineTypeOfRow(int row) {
  if (row < 1 || row > kPredefinedLineTypes) return std::nullopt;
  return kLineTypes[row - 1];
}

Tip ColourRowTip(int row) {
  const std::optional<Colour> colour = ColourOfRow(row);
  if (!colour) return {u"ユーザ定義線色", std::nullopt};
  std::u16string text = RowHead(row, u"線色番号", kFirstSxfColour) + std::u16string(colour->name) + u" " +
                        RgbText(colour->rgb);
  if (row == kWhiteRow) text += u" (白い画面では黒で表示)";
  return {std::move(text), colour->rgb};
}

Tip LineTypeRowTip(int row) {
  const std::optional<LineType> type = LineTypeOfRow(row);
  if (!type) return {u"ユーザ定義線種", std::nullopt};
  return {RowHead(row, u"線種番号", kFirstSxfLtp) + std::u16string(type->name), std::nullopt};
}

std::optional<int> ColourValueOf(std::u16string_view cell) {
  const int value = StrToIntZ(cell);
  if (!ColourValueAccepted(value)) return std::nullopt;
  return value;
}

std::optional<int> LineTypeValueOf(std::u16string_view cell) {
  const int value = StrToIntZ(cell);
  if (!LtpValueAccepted(value)) return std::nullopt;
  return value;
}

Tip ColourValueTip(std::u16string_view cell) {
  const std::optional<int> stored = ColourValueOf(cell);
  if (!stored) return {kOutOfRange, std::nullopt};
  const int value = *stored;
  if (value == 0) return {kNoChange, std::nullopt};
  std::u16string text = u"→ 線色 " + IStr(value);
  if (value == kAuxiliary) text += u" (補助色)";
  return {std::move(text), PenColour(value)};
}

Tip LineTypeValueTip(std::u16string_view cell) {
  const std::optional<int> stored = LineTypeValueOf(cell);
  if (!stored) return {kOutOfRange, std::nullopt};
  const int value = *stored;
  if (value == 0) return {kNoChange, std::nullopt};
  return {u"→ 線種 " + IStr(value) + LineTypeKind(value), std::nullopt};
}

RowJump JumpToRowInUse(const std::vector<bool>& in_use, int current, Direction direction) {
  const int rows = static_cast<int>(in_use.size());
  const int step = direction == Direction::kDown ? 1 : -1;
  // Every row once, starting after the current one and wrapping round.
  for (int k = 1; k <= rows; ++k) {
    const long long raw = (static_cast<long long>(current) + static_cast<long long>(step) * k) % rows;
    const int row = static_cast<int>(raw < 0 ? raw + rows : raw);
    if (!in_use[row]) continue;
    const bool wrapped = direction == Direction::kDown ? row <= current : row >= current;
    return {row, wrapped, false};
  }
  return {current, false, true};
}

std::vector<bool> RowsInUse(const forms::TStringGrid& grid) {
  std::vector<bool> in_use(static_cast<std::size_t>(std::max(grid.RowCount(), 0)), false);
  for (int r = grid.FixedRows(); r < grid.RowCount(); ++r) {
    for (int c = 1; c < grid.ColCount() - 1 && !in_use[r]; ++c) in_use[r] = !grid.Cell(c, r).empty();
  }
  return in_use;
}

RowJump JumpToRowInUse(const forms::TStringGrid& grid, Direction direction) {
  return JumpToRowInUse(RowsInUse(grid), grid.Row(), direction);
}

}  // namespace sxfcatalog
