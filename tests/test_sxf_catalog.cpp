// The SXF predefined colours and line types, the tooltip texts of the grids'
// number and value cells, and the move to the next or previous row in use
// on a real selection.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DrawingModel.h"
#include "FormTestKit.h"
#include "MyFunc.h"
#include "SxfCatalog.h"

namespace {

using formkit::DialogFolder;
using formkit::U8;
using sxfcatalog::Direction;
using sxfcatalog::Rgb;
using sxfcatalog::RowJump;
using sxfcatalog::Tip;

struct TipCase {
  int row;
  const char16_t* text;
  std::optional<Rgb> swatch;
};

TEST(SxfCatalog, ColourRowTips) {
  const TipCase test_data[] = {
      {1, u"SXF-No 1 (線色番号 101) black RGB(0, 0, 0)", Rgb{0, 0, 0}},
      {2, u"SXF-No 2 (線色番号 102) red RGB(255, 0, 0)", Rgb{255, 0, 0}},
      {7, u"SXF-No 7 (線色番号 107) cyan RGB(0, 255, 255)", Rgb{0, 255, 255}},
      {8, u"SXF-No 8 (線色番号 108) white RGB(255, 255, 255) (白い画面では黒で表示)", Rgb{255, 255, 255}},
      {9, u"SXF-No 9 (線色番号 109) deeppink RGB(192, 0, 128)", Rgb{192, 0, 128}},
      {14, u"SXF-No 14 (線色番号 114) lavender RGB(128, 64, 255)", Rgb{128, 64, 255}},
      {16, u"SXF-No 16 (線色番号 116) darkgray RGB(128, 128, 128)", Rgb{128, 128, 128}},
      {17, u"ユーザ定義線色", std::nullopt},
      {256, u"ユーザ定義線色", std::nullopt},
  };
  for (const TipCase& c : test_data) {
    EXPECT_EQ(sxfcatalog::ColourRowTip(c.row), (Tip{c.text, c.swatch})) << c.row << " " << U8(c.text);
  }
}

TEST(SxfCatalog, LineTypeRowTips) {
  const TipCase test_data[] = {
      {1, u"SXF-No 1 (線種番号 31) continuous", std::nullopt},
      {3, u"SXF-No 3 (線種番号 33) dashed spaced", std::nullopt},
      {4, u"SXF-No 4 (線種番号 34) long dashed dotted", std::nullopt},
      {9, u"SXF-No 9 (線種番号 39) chain double dash", std::nullopt},
      {15, u"SXF-No 15 (線種番号 45) double-dashed triplicate-dotted", std::nullopt},
      {16, u"ユーザ定義線種", std::nullopt},
      {32, u"ユーザ定義線種", std::nullopt},
  };
  for (const TipCase& c : test_data) {
    EXPECT_EQ(sxfcatalog::LineTypeRowTip(c.row), (Tip{c.text, c.swatch})) << c.row << " " << U8(c.text);
  }
}

struct ValueCase {
  const char16_t* cell;
  const char16_t* text;
  std::optional<Rgb> swatch;
};

TEST(SxfCatalog, ColourValueTips) {
  const ValueCase test_data[] = {
      {u"", u"→ 変更無し", std::nullopt},
      {u"0", u"→ 変更無し", std::nullopt},
      {u"1", u"→ 線色 1", Rgb{0, 192, 192}},
      {u"5", u"→ 線色 5", Rgb{192, 0, 192}},
      {u" 8", u"→ 線色 8", Rgb{255, 0, 128}},
      {u"9", u"→ 線色 9 (補助色)", Rgb{255, 128, 255}},
      {u"10", u"範囲外", std::nullopt},
      {u"-1", u"範囲外", std::nullopt},
      {u"101", u"範囲外", std::nullopt},
      {u"abc", u"→ 変更無し", std::nullopt},  // OK reads it as 0
  };
  for (const ValueCase& c : test_data) {
    EXPECT_EQ(sxfcatalog::ColourValueTip(c.cell), (Tip{c.text, c.swatch})) << U8(c.cell);
  }
}

TEST(SxfCatalog, LineTypeValueTips) {
  const ValueCase test_data[] = {
      {u"", u"→ 変更無し", std::nullopt},
      {u"0", u"→ 変更無し", std::nullopt},
      {u"1", u"→ 線種 1", std::nullopt},
      {u"8", u"→ 線種 8", std::nullopt},
      {u"9", u"→ 線種 9 (補助線種)", std::nullopt},
      {u"10", u"範囲外", std::nullopt},
      {u"11", u"→ 線種 11 (ランダム線1)", std::nullopt},
      {u"13", u"→ 線種 13 (ランダム線3)", std::nullopt},
      {u"15", u"→ 線種 15 (ランダム線5)", std::nullopt},
      {u"16", u"→ 線種 16 (倍長線種1)", std::nullopt},
      {u"17", u"→ 線種 17 (倍長線種2)", std::nullopt},
      {u"19", u"→ 線種 19 (倍長線種4)", std::nullopt},
      {u"20", u"範囲外", std::nullopt},
      {u"-3", u"範囲外", std::nullopt},
  };
  for (const ValueCase& c : test_data) {
    EXPECT_EQ(sxfcatalog::LineTypeValueTip(c.cell), (Tip{c.text, c.swatch})) << U8(c.cell);
  }
}

// The value OK stores for a cell's text, or none where it refuses it.
TEST(SxfCatalog, ValuesAsOkStoresThem) {
  const struct {
    const char16_t* cell;
    std::optional<int> colour, line_type;
  } test_data[] = {
      {u"", 0, 0},
      {u"0", 0, 0},
      {u"abc", 0, 0},  // OK reads it as 0
      {u"1", 1, 1},
      {u"5", 5, 5},
      {u"9", 9, 9},
      {u"10", std::nullopt, std::nullopt},
      {u"11", std::nullopt, 11},
      {u"19", std::nullopt, 19},
      {u"20", std::nullopt, std::nullopt},
      {u"-1", std::nullopt, std::nullopt},
  };
  for (const auto& c : test_data) {
    EXPECT_EQ(sxfcatalog::ColourValueOf(c.cell), c.colour) << U8(c.cell);
    EXPECT_EQ(sxfcatalog::LineTypeValueOf(c.cell), c.line_type) << U8(c.cell);
  }
}

// "範囲外" exactly where OK refuses the value: the dialog stays open.
TEST(SxfCatalog, OutOfRangeExactlyWhereOkRefuses) {
  struct Grid {
    forms::TStringGrid TForm1::*grid;
    int value_col;
    Tip (*tip)(std::u16string_view);
  };
  const Grid grids[] = {{&TForm1::SG1, 7, sxfcatalog::ColourValueTip}, {&TForm1::SG2, 4, sxfcatalog::LineTypeValueTip}};
  for (const Grid& g : grids) {
    for (int v = -2; v <= 21; ++v) {
      DialogFolder f;
      auto form = f.ShownForm();
      (form.get()->*g.grid).SetCell(g.value_col, 3, IStr(v));
      form->Button1Click();
      EXPECT_EQ(g.tip(IStr(v)).text == u"範囲外", !form->Closed()) << g.value_col << " " << v;
    }
  }
}

TEST(SxfCatalog, PredefinedRowsOnly) {
  std::set<std::u16string_view> names;
  for (int row = 0; row <= 257; ++row) {
    const bool colour = row >= 1 && row <= 16;
    ASSERT_EQ(sxfcatalog::ColourOfRow(row).has_value(), colour) << row;
    if (colour) names.insert(sxfcatalog::ColourOfRow(row)->name);
  }
  EXPECT_EQ(names.size(), 16u);
}

// Each line type's sample shows its own pattern: continuous is solid, the
// others alternate drawn and gap pieces, short enough for the number column.
TEST(SxfCatalog, LineTypePatterns) {
  std::set<std::vector<int>> patterns;
  for (int row = 0; row <= 33; ++row) {
    const auto type = sxfcatalog::LineTypeOfRow(row);
    ASSERT_EQ(type.has_value(), row >= 1 && row <= 15) << row;
    if (!type) continue;
    const std::vector<int> dashes(type->dashes.begin(), type->dashes.end());
    EXPECT_EQ(dashes.empty(), row == 1) << row;
    EXPECT_EQ(dashes.size() % 2, 0u) << row;
    int period = 0;
    for (int d : dashes) {
      EXPECT_GT(d, 0) << row;
      period += d;
    }
    EXPECT_LE(period, 23) << row;
    patterns.insert(dashes);
  }
  EXPECT_EQ(patterns.size(), 15u);
}

// Ctrl+Down / Ctrl+Up on the dialog showing a real selection.
struct JumpCase {
  const char* selection;  // name of a fixture below
  bool colours;           // SG1, else SG2
  int current;
  Direction direction;
  RowJump expected;
};

std::vector<std::string> Selection(const std::string& name) {
  if (name == "none") return {};
  // One line of SXF colour 5 (SG1 row 5) and line type 40 (SG2 row 10).
  if (name == "one") return {"lc105", "lt40", "0 0 1 0"};
  // SG1 rows 3, 10 and the last one, 256; SG2 rows 1 and the last one, 32.
  return {"lc103", "lt31", "0 0 1 0", "lc110", "ci 0 0 5", "lc356", "lt62", "0 0 2 0"};
}

// The dialog shown on one of the selections above, in its own folder.
struct ShownOn {
  DialogFolder folder;
  std::unique_ptr<TForm1> form;
  explicit ShownOn(const std::string& selection) {
    folder.WriteExchange(Selection(selection));
    form = folder.ShownForm();
  }
};

TEST(SxfCatalog, JumpToRowsInUse) {
  constexpr Direction kDown = Direction::kDown, kUp = Direction::kUp;
  const JumpCase test_data[] = {
      {"none", true, 1, kDown, {1, false, true}},
      {"none", true, 40, kUp, {40, false, true}},
      {"none", false, 32, kDown, {32, false, true}},
      {"one", true, 1, kDown, {5, false, false}},
      {"one", true, 5, kDown, {5, true, false}},
      {"one", true, 5, kUp, {5, true, false}},
      {"one", true, 200, kDown, {5, true, false}},
      {"one", true, 200, kUp, {5, false, false}},
      {"one", true, 3, kUp, {5, true, false}},
      {"one", false, 1, kDown, {10, false, false}},
      {"few", true, 1, kDown, {3, false, false}},
      {"few", true, 3, kDown, {10, false, false}},
      {"few", true, 10, kDown, {256, false, false}},
      {"few", true, 256, kDown, {3, true, false}},
      {"few", true, 256, kUp, {10, false, false}},
      {"few", true, 100, kUp, {10, false, false}},
      {"few", true, 3, kUp, {256, true, false}},
      {"few", true, 1, kUp, {256, true, false}},
      {"few", false, 1, kDown, {32, false, false}},
      {"few", false, 32, kDown, {1, true, false}},
      {"few", false, 1, kUp, {32, true, false}},
      {"few", false, 16, kUp, {1, false, false}},
  };
  for (const JumpCase& c : test_data) {
    ShownOn d(c.selection);
    forms::TStringGrid& grid = c.colours ? d.form->SG1 : d.form->SG2;
    grid.SetRow(c.current);
    ASSERT_EQ(grid.Row(), c.current);
    const RowJump got = sxfcatalog::JumpToRowInUse(grid, c.direction);
    EXPECT_EQ(got, c.expected) << c.selection << (c.colours ? " SG1 " : " SG2 ") << c.current
                               << (c.direction == kDown ? " down: " : " up: ") << got.row << " wrapped "
                               << got.wrapped << " none " << got.none_in_use;
    EXPECT_EQ(got.Beeps(), c.expected.wrapped || c.expected.none_in_use);
  }
}

forms::TColor AsColour(const Rgb& c) {
  return static_cast<forms::TColor>(c.r | c.g << 8 | c.b << 16);
}

// The keys through the grid: Ctrl+Down and Ctrl+Up (JumpRow) move the
// current row, bring it into view and say when they beep.
struct KeyPathCase {
  const char* selection;
  bool colours;
  int start;
  std::vector<bool> downs;   // one key each: true Ctrl+Down, false Ctrl+Up
  std::vector<int> rows;     // the current row after each key
  std::vector<bool> beeps;   // whether each key beeped
};

TEST(SxfCatalog, CtrlArrowKeysThroughTheGrid) {
  const KeyPathCase test_data[] = {
      {"none", true, 7, {true, false}, {7, 7}, {true, true}},
      {"one", true, 1, {true, true, false}, {5, 5, 5}, {false, true, true}},
      {"few", true, 1, {true, true, true, true}, {3, 10, 256, 3}, {false, false, false, true}},
      {"few", true, 1, {false, false, false, false}, {256, 10, 3, 256}, {true, false, false, true}},
      {"few", false, 16, {true, true, false}, {32, 1, 32}, {false, true, true}},
  };
  for (const KeyPathCase& c : test_data) {
    ShownOn d(c.selection);
    forms::TStringGrid& grid = c.colours ? d.form->SG1 : d.form->SG2;
    grid.SetRow(c.start);
    for (std::size_t k = 0; k < c.downs.size(); ++k) {
      SCOPED_TRACE(testing::Message() << c.selection << (c.colours ? " SG1" : " SG2") << " key " << k);
      EXPECT_EQ(grid.JumpRow(c.downs[k]), c.beeps[k]);
      EXPECT_EQ(grid.Row(), c.rows[k]);
      EXPECT_GE(grid.Row(), grid.TopRow());
      EXPECT_LT(grid.Row(), grid.TopRow() + grid.VisibleRowCount());
      EXPECT_FALSE(grid.HasRange());
    }
  }
}

// A jump ends a range selection and an edit in progress; the typed value
// stays in its cell.
TEST(SxfCatalog, CtrlArrowEndsRangeAndEdit) {
  ShownOn d("few");
  forms::TStringGrid& grid = d.form->SG1;
  grid.SetRow(4);
  grid.ExtendTo(6);
  EXPECT_FALSE(grid.JumpRow(true));
  EXPECT_EQ(grid.Row(), 10);
  EXPECT_FALSE(grid.HasRange());
  grid.BeginEditWith(u"5");
  EXPECT_FALSE(grid.JumpRow(true));
  EXPECT_FALSE(grid.Editing());
  EXPECT_EQ(grid.Cell(7, 10), u"5");
  EXPECT_EQ(grid.Row(), 256);
}

// What the grids ask the dialog for: which cells have a tip, and that a
// value cell's tip follows what the cell holds now.
struct HintCase {
  bool colours;
  int col, row;
  const char16_t* value;  // put into the value cell first, when set
  const char16_t* text;
  std::optional<forms::TColor> swatch;
};

TEST(SxfCatalog, GridHintsFromTheDialog) {
  const HintCase test_data[] = {
      {true, 0, 2, nullptr, u"SXF-No 2 (線色番号 102) red RGB(255, 0, 0)", 0x0000FF},
      {true, 0, 17, nullptr, u"ユーザ定義線色", std::nullopt},
      {true, 0, 0, nullptr, u"", std::nullopt},   // header
      {true, 3, 2, nullptr, u"", std::nullopt},   // a count cell
      {true, 7, 2, u"5", u"→ 線色 5", 0xC000C0},
      {true, 7, 256, u"12", u"範囲外", std::nullopt},
      {false, 0, 4, nullptr, u"SXF-No 4 (線種番号 34) long dashed dotted", std::nullopt},
      {false, 0, 16, nullptr, u"ユーザ定義線種", std::nullopt},
      {false, 2, 4, nullptr, u"", std::nullopt},
      {false, 4, 32, u"17", u"→ 線種 17 (倍長線種2)", std::nullopt},
      {false, 4, 1, u"", u"→ 変更無し", std::nullopt},
  };
  DialogFolder f;
  auto form = f.ShownForm();
  for (const HintCase& c : test_data) {
    forms::TStringGrid& grid = c.colours ? form->SG1 : form->SG2;
    if (c.value != nullptr) grid.SetCell(c.col, c.row, c.value);
    const forms::TStringGrid::TCellHint hint = grid.CellHint(c.col, c.row);
    EXPECT_EQ(hint.text, c.text) << c.col << " " << c.row;
    EXPECT_EQ(hint.swatch, c.swatch) << c.col << " " << c.row;
  }
}

// The pictures in the number cells: SG1 rows 1..16 a swatch of the row's
// colour, SG2 rows 1..15 a sample of the row's line type, nothing elsewhere.
TEST(SxfCatalog, GridMarksFromTheDialog) {
  using Kind = forms::TStringGrid::TCellMark::Kind;
  DialogFolder f;
  auto form = f.NewForm();
  for (int row = 0; row <= 256; ++row) {
    for (int col : {0, 1, 7}) {
      const auto mark = form->SG1.CellMark(col, row);
      const bool swatch = col == 0 && row >= 1 && row <= 16;
      ASSERT_EQ(mark.kind, swatch ? Kind::Swatch : Kind::None) << col << " " << row;
      if (swatch) {
        EXPECT_EQ(mark.colour, AsColour(sxfcatalog::ColourOfRow(row)->rgb)) << row;
      }
    }
  }
  for (int row = 0; row <= 32; ++row) {
    for (int col : {0, 1, 4}) {
      const auto mark = form->SG2.CellMark(col, row);
      const bool sample = col == 0 && row >= 1 && row <= 15;
      ASSERT_EQ(mark.kind, sample ? Kind::LineSample : Kind::None) << col << " " << row;
      if (sample) {
        EXPECT_EQ(mark.dashes.data(), sxfcatalog::LineTypeOfRow(row)->dashes.data()) << row;
      }
    }
  }
  EXPECT_EQ(form->SG1.CellMark(0, 2).colour, 0x0000FFu);   // red
  EXPECT_EQ(form->SG1.CellMark(0, 8).colour, 0xFFFFFFu);   // white, drawn white
}

// The pictures in the value cells: SG1 a swatch of the pen colour that OK
// would store, in the colour the drawing gives an SXF colour mapped to it
// (変換後); SG2 a sample with the dashes the drawing draws that line type
// with. Nothing for no change, an empty cell or a value OK refuses.
TEST(SxfCatalog, ValueCellMarksFromTheDialog) {
  using Kind = forms::TStringGrid::TCellMark::Kind;
  const struct {
    bool colours;
    const char16_t* value;
    Kind kind;
  } test_data[] = {
      {true, u"1", Kind::Swatch},     {true, u"5", Kind::Swatch},
      {true, u"9", Kind::Swatch},     {true, u"０８", Kind::Swatch},
      {true, u"0", Kind::None},       {true, u"", Kind::None},
      {true, u"10", Kind::None},      {true, u"-1", Kind::None},
      {true, u"abc", Kind::None},     {false, u"1", Kind::LineSample},
      {false, u"2", Kind::LineSample}, {false, u"9", Kind::LineSample},
      {false, u"13", Kind::LineSample}, {false, u"16", Kind::LineSample},
      {false, u"19", Kind::LineSample}, {false, u"0", Kind::None},
      {false, u"", Kind::None},        {false, u"10", Kind::None},
      {false, u"20", Kind::None},      {false, u"-3", Kind::None},
  };
  DialogFolder f;
  auto form = f.ShownForm();
  constexpr int kRow = 3;  // SXF colour 103, SXF line type 33
  for (const auto& c : test_data) {
    SCOPED_TRACE(testing::Message() << (c.colours ? "SG1 " : "SG2 ") << U8(c.value));
    forms::TStringGrid& grid = c.colours ? form->SG1 : form->SG2;
    const int col = grid.ColCount() - 1;
    grid.SetCell(col, kRow, forms::TStringGrid::NormalizedNumber(c.value));
    const auto mark = grid.CellMark(col, kRow);
    ASSERT_EQ(mark.kind, c.kind);
    drawing::TMapping mapping;
    const int value = StrToIntZ(grid.Cell(col, kRow));
    if (c.colours) {
      mapping.cl[100 + kRow] = value;
      if (c.kind == Kind::None) continue;
      EXPECT_EQ(mark.colour, drawing::PartColour({100 + kRow, 0, 0}, drawing::TStage::kAfter, mapping));
      EXPECT_EQ(mark.colour, AsColour(*sxfcatalog::ColourValueTip(grid.Cell(col, kRow)).swatch));
    } else {
      mapping.tp[30 + kRow] = value;
      if (c.kind == Kind::None) continue;
      const std::span<const int> drawn =
          drawing::Dashes(drawing::LineTypeAt(30 + kRow, drawing::TStage::kAfter, mapping));
      EXPECT_EQ(mark.dashes.data(), drawn.data());
      EXPECT_EQ(mark.dashes.size(), drawn.size());
    }
  }
  // The number cells keep their own pictures.
  form->SG1.SetCell(7, 2, u"5");
  EXPECT_EQ(form->SG1.CellMark(0, 2).colour, 0x0000FFu);  // red
  EXPECT_EQ(form->SG1.CellMark(3, 2).kind, Kind::None);   // a count cell
}

// A value cell has a picture exactly where its tip tells a new pen colour or
// line type: where OK stores a value other than 0.
TEST(SxfCatalog, ValueCellMarksExactlyWhereOkChangesSomething) {
  using Kind = forms::TStringGrid::TCellMark::Kind;
  DialogFolder f;
  auto form = f.ShownForm();
  for (forms::TStringGrid* grid : {&form->SG1, &form->SG2}) {
    const bool colours = grid == &form->SG1;
    const int col = grid->ColCount() - 1;
    for (int v = -2; v <= 21; ++v) {
      grid->SetCell(col, 5, IStr(v));
      const Tip tip = colours ? sxfcatalog::ColourValueTip(IStr(v)) : sxfcatalog::LineTypeValueTip(IStr(v));
      const bool changes = tip.text != u"範囲外" && tip.text != u"→ 変更無し";
      EXPECT_EQ(grid->CellMark(col, 5).kind != Kind::None, changes) << colours << " " << v;
    }
  }
}

}  // namespace
