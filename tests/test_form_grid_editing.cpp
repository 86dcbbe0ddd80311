// Editing the value cells in memory: range selection, copy, paste and
// delete, values typed with full-width digits and blanks, and where an edit
// starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "FormTestKit.h"

namespace {

using formkit::U8;

// One step of the user on SG2 (value column 4).
struct Step {
  // The kind decides which fields count: Row and Extend read row as an absolute row, ExtendBy
  // reads it as a signed distance, Paste and Edit read text, and Delete reads neither.
  enum Kind { Row, Extend, ExtendBy, Paste, Delete, Edit } kind;
  int row = 0;
  std::u16string text;
};

Step RowTo(int row) { return {Step::Row, row, {}}; }
Step ExtendTo(int row) { return {Step::Extend, row, {}}; }
Step ExtendBy(int delta) { return {Step::ExtendBy, delta, {}}; }
Step PasteText(std::u16string text) { return {Step::Paste, 0, std::move(text)}; }
Step DeleteKey() { return {Step::Delete, 0, {}}; }
Step Typed(std::u16string text) { return {Step::Edit, 0, std::move(text)}; }

// Plays one step on the grid. Steps build on each other, since the selection, the cells and an
// open edit carry over to the next call.
void Perform(forms::TStringGrid& grid, const Step& step) {
  switch (step.kind) {
    case Step::Row: grid.SetRow(step.row); break;
    case Step::Extend: grid.ExtendTo(step.row); break;
    case Step::ExtendBy: grid.ExtendBy(step.row); break;
    case Step::Paste: grid.Paste(step.text); break;
    case Step::Delete: grid.ClearSelected(); break;
    case Step::Edit:
      // The edit is opened before its text is replaced, and it is left open on purpose: "paste
      // ends an edit first" needs one still running when Paste is called.
      grid.BeginEdit();
      grid.SetEditText(step.text);
      break;
  }
}

struct SelectionCase {
  const char* name;
  std::vector<Step> steps;
  // Top is the smaller row whichever way the range was drawn. Equal values mean a single current
  // cell, from which the test derives what HasRange must return.
  int top, bottom;                                    // the selection afterwards
  // Each selected row gives its text plus CR LF, the last row included, so an emptied cell copies
  // as a bare line end.
  std::u16string copied;                              // what Ctrl+C copies then
  std::vector<std::pair<int, std::u16string>> cells;  // SG2 rows checked afterwards
};

// SG2 starts with the default mapping: rows 1..6 hold 1 4 3 5 7 7, rows 31
// and 32 hold 1.
TEST(GridEditing, SelectCopyPasteDelete) {
  const SelectionCase test_data[] = {
      {"current cell", {RowTo(2)}, 2, 2, u"4\r\n", {{2, u"4"}}},
      {"range downwards", {RowTo(2), ExtendTo(4)}, 2, 4, u"4\r\n3\r\n5\r\n", {}},
      {"range upwards, top row first", {RowTo(4), ExtendTo(2)}, 2, 4, u"4\r\n3\r\n5\r\n", {}},
      {"Shift+Down twice", {RowTo(1), ExtendBy(1), ExtendBy(1)}, 1, 3, u"1\r\n4\r\n3\r\n", {}},
      {"shrinks back", {RowTo(3), ExtendBy(2), ExtendBy(-3)}, 2, 3, u"4\r\n3\r\n", {}},
      {"clamped at the last row", {RowTo(30), ExtendBy(100)}, 30, 32, u"1\r\n1\r\n1\r\n", {}},
      {"clamped at the first row", {RowTo(2), ExtendTo(-5)}, 1, 2, u"1\r\n4\r\n", {}},
      {"a plain move collapses it", {RowTo(2), ExtendTo(5), RowTo(3)}, 3, 3, u"3\r\n", {}},
      {"paste from the current row down",
       {RowTo(2), PasteText(u"9\r\n8\r\n")}, 2, 2, u"9\r\n",
       {{1, u"1"}, {2, u"9"}, {3, u"8"}, {4, u"5"}}},
      {"paste LF lines without a last line end",
       {RowTo(1), PasteText(u"2\n6")}, 1, 1, u"2\r\n", {{1, u"2"}, {2, u"6"}, {3, u"3"}}},
      {"paste keeps an empty line as empty",
       {RowTo(1), PasteText(u"2\r\n\r\n6\r\n")}, 1, 1, u"2\r\n",
       {{1, u"2"}, {2, u""}, {3, u"6"}, {4, u"5"}}},
      {"one value fills the selection",
       {RowTo(2), ExtendTo(4), PasteText(u"6\r\n")}, 2, 4, u"6\r\n6\r\n6\r\n",
       {{1, u"1"}, {5, u"7"}}},
      {"values stay inside the selection",
       {RowTo(2), ExtendTo(3), PasteText(u"9\r\n8\r\n2\r\n")}, 2, 3, u"9\r\n8\r\n",
       {{4, u"5"}}},
      {"fewer values than selected rows",
       {RowTo(2), ExtendTo(5), PasteText(u"9\r\n8")}, 2, 5, u"9\r\n8\r\n5\r\n7\r\n", {}},
      {"lines past the last row are left out",
       {RowTo(31), PasteText(u"5\r\n6\r\n8\r\n")}, 31, 31, u"5\r\n",
       {{30, u"1"}, {31, u"5"}, {32, u"6"}, {1, u"1"}}},
      {"paste normalises each value",
       {RowTo(1), PasteText(u"\u3000\uFF11\uFF12\t\r\n\uFF0D\uFF13\r\n\uFF0B\uFF14 \r\n")}, 1, 1,
       u"12\r\n", {{1, u"12"}, {2, u"-3"}, {3, u"+4"}}},
      {"a block of columns gives its first",
       {RowTo(1), PasteText(u"1\t2\r\n3\t4\t5\r\n")}, 1, 1, u"1\r\n", {{1, u"1"}, {2, u"3"}, {3, u"3"}}},
      {"an empty first column is an empty value", {RowTo(2), PasteText(u"\t9")}, 2, 2, u"\r\n", {{2, u""}}},
      {"a lone CR ends a line", {RowTo(1), PasteText(u"5\r6")}, 1, 1, u"5\r\n",
       {{1, u"5"}, {2, u"6"}, {3, u"3"}}},
      {"CR LF, LF and a lone CR in one text",
       {RowTo(1), PasteText(u"6\r\n7\n8\r\r9\r")}, 1, 1, u"6\r\n",
       {{1, u"6"}, {2, u"7"}, {3, u"8"}, {4, u""}, {5, u"9"}, {6, u"7"}}},
      {"empty clipboard text changes nothing", {RowTo(2), PasteText(u"")}, 2, 2, u"4\r\n", {}},
      {"paste ends an edit first",
       {RowTo(2), Typed(u"8"), PasteText(u"6")}, 2, 2, u"6\r\n", {{2, u"6"}}},
      {"Delete clears the current cell", {RowTo(2), DeleteKey()}, 2, 2, u"\r\n",
       {{1, u"1"}, {2, u""}, {3, u"3"}}},
      {"Delete clears the selection", {RowTo(4), ExtendTo(2), DeleteKey()}, 2, 4,
       u"\r\n\r\n\r\n", {{1, u"1"}, {5, u"7"}}},
  };
  for (const SelectionCase& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    form->Button3Click();
    forms::TStringGrid& g = form->SG2;
    g.SetFocus();
    for (const Step& step : c.steps) Perform(g, step);
    EXPECT_EQ(g.SelectionTop(), c.top);
    EXPECT_EQ(g.SelectionBottom(), c.bottom);
    EXPECT_EQ(g.HasRange(), c.top != c.bottom);
    EXPECT_EQ(U8(g.SelectedText()), U8(c.copied));
    for (const auto& [row, text] : c.cells) EXPECT_EQ(U8(g.Cell(4, row)), U8(text)) << "row " << row;
    // Only the value column is ever written.
    EXPECT_EQ(g.Cell(0, 1), u"1");
    EXPECT_EQ(g.Cell(3, 2), u"");
  }
}

TEST(GridEditing, TypedNumbersAreNormalised) {
  const std::pair<std::u16string, std::u16string> test_data[] = {
      {u"\uFF13", u"3"},
      {u"\uFF11\uFF12", u"12"},
      {u"\u3000\uFF13", u"3"},
      {u"\uFF13\u3000\u3000", u"3"},
      {u" 5\t", u"5"},
      {u"\t \u3000", u""},
      {u"\uFF0D\uFF11", u"-1"},
      {u"\uFF0B\uFF17", u"+7"},
      {u"\uFF10\uFF19", u"09"},
      {u"1 2", u"1 2"},                      // inner blanks stay
      {u"\uFF11\uFF0E\uFF15", u"1\uFF0E5"},  // a full-width point stays
      {u"\uFF41", u"\uFF41"},                // a full-width letter stays
      {u"\u00A03", u"\u00A03"},              // a no-break space is no blank here
      {u"\u2212" u"1", u"\u2212" u"1"},      // nor is the minus sign U+2212 a minus
      {u"", u""},
  };
  for (const auto& [typed, stored] : test_data) {
    SCOPED_TRACE(U8(typed));
    EXPECT_EQ(U8(forms::TStringGrid::NormalizedNumber(typed)), U8(stored));
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    forms::TStringGrid& g = form->SG1;
    g.SetFocus();
    g.BeginEditWith(typed);
    g.EndEdit();
    EXPECT_EQ(U8(g.Cell(7, 1)), U8(stored));
  }
}

// What OK stores from a value typed with the input method on.
TEST(GridEditing, FullWidthValuesAreStoredOnOk) {
  const struct {
    std::u16string typed;
    bool accepted;
    int cl101;
  } test_data[] = {
      {u"\uFF13", true, 3},
      {u"\u3000\uFF19", true, 9},
      {u"\uFF11\uFF10", false, 0},  // 10: rejected as ever
      {u"\uFF0D\uFF11", false, 0},  // -1: rejected as ever
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(U8(c.typed));
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    form->SG1.SetFocus();
    form->SG1.BeginEditWith(c.typed);
    form->PressEnter();
    EXPECT_EQ(form->OKflag, c.accepted);
    EXPECT_EQ(form->cl[101], c.cl101);
  }
}

// An edit starts where the user looks: the current cell is brought into
// view, however the grid was scrolled.
TEST(GridEditing, AnEditBringsTheCurrentCellIntoView) {
  const struct {
    const char* name;
    int row, scrolled_to;
    bool typing;
  } test_data[] = {
      {"typing after scrolling down", 1, 34, true},
      {"F2 after scrolling down", 1, 34, false},
      {"typing after scrolling up", 200, 1, true},
      {"typing into a shown cell scrolls nothing", 5, 1, true},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    forms::TStringGrid& g = form->SG1;
    g.SetFocus();
    g.SetRow(c.row);
    g.SetTopRow(c.scrolled_to);
    if (c.typing) {
      g.BeginEditWith(u"5");
    } else {
      g.BeginEdit();
      g.SetEditText(u"5");
    }
    ASSERT_TRUE(g.Editing());
    EXPECT_EQ(g.Row(), c.row);
    EXPECT_LE(g.TopRow(), c.row);
    EXPECT_LT(c.row, g.TopRow() + g.VisibleRowCount());
    if (c.row < c.scrolled_to + g.VisibleRowCount() && c.row >= c.scrolled_to) {
      EXPECT_EQ(g.TopRow(), c.scrolled_to);
    }
    form->PressEnter();
    EXPECT_EQ(form->cl[100 + c.row], 5);
  }
}

}  // namespace

namespace {

std::u16string Repeated(char16_t c, std::size_t n) { return std::u16string(n, c); }

// SG1's value column (right of seven 40-wide columns with their lines) is
// in view: all of it, or its left part when it is wider than the view.
bool ValueColumnShown(const forms::TStringGrid& g) {
  const long long left = 7 * 41 - static_cast<long long>(g.LeftOffset());
  const long long shown = std::min<long long>(g.ColWidth(7), g.ViewWidth());
  return left >= 0 && left + shown <= g.ViewWidth();
}

// A value cell holds at most 32 characters: a paste with a longer value
// changes no cell, whatever else it holds; shorter ones go in as ever.
TEST(GridEditing, APasteWithALongerValueChangesNothing) {
  const std::u16string ten_megabytes = Repeated(u'1', 10'000'000);
  const struct {
    const char* name;
    int row, range_to;  // range_to 0: no range
    std::u16string text;
    bool accepted;
    std::vector<std::pair<int, std::u16string>> cells;  // SG1 rows afterwards
  } test_data[] = {
      {"32 characters", 2, 0, Repeated(u'7', 32), true, {{2, Repeated(u'7', 32)}}},
      {"32 after the blanks are trimmed", 2, 0, u"\u3000 " + Repeated(u'7', 32) + u"\t", true,
       {{2, Repeated(u'7', 32)}}},
      {"33 characters", 2, 0, Repeated(u'7', 33), false, {{2, u"8"}}},
      {"one line of 300,000 characters", 2, 0, Repeated(u'5', 300'000) + u"\r\n", false,
       {{2, u"8"}}},
      {"a long third line: no line goes in", 2, 0, u"5\r\n6\r\n" + Repeated(u'5', 40) + u"\r\n",
       false, {{2, u"8"}, {3, u"3"}, {4, u"6"}}},
      {"a long line past the grid's end is never read", 255, 0,
       u"5\r\n6\r\n" + Repeated(u'5', 40), true, {{255, u"5"}, {256, u"6"}}},
      {"a 10 MB line into 256 selected rows", 1, 256, ten_megabytes, false,
       {{1, u"2"}, {2, u"8"}, {256, u"2"}}},
      {"a long line past the range is never read", 2, 3, u"5\r\n6\r\n" + ten_megabytes, true,
       {{2, u"5"}, {3, u"6"}, {4, u"6"}}},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    form->Button3Click();
    forms::TStringGrid& g = form->SG1;
    g.SetFocus();
    g.SetRow(c.row);
    if (c.range_to != 0) g.ExtendTo(c.range_to);
    EXPECT_EQ(g.Paste(c.text), c.accepted);
    for (const auto& [row, text] : c.cells) EXPECT_EQ(U8(g.Cell(7, row)), U8(text)) << "row " << row;
  }
}

// No value cell ever holds a control character: a paste whose value holds
// one changes nothing (the caller beeps); what comes after a line's first
// tab is never read.
TEST(GridEditing, APasteWithAControlCharacterChangesNothing) {
  const struct {
    const char* name;
    std::u16string text;
    bool accepted;
    std::vector<std::pair<int, std::u16string>> cells;  // SG1 rows afterwards
  } test_data[] = {
      {"a control character in the value", u"1\x01", false, {{2, u"8"}}},
      {"U+007F", u"\x7F" u"5", false, {{2, u"8"}}},
      {"one in a later line: no line goes in", u"5\r\n6\x1B\r\n", false, {{2, u"8"}, {3, u"3"}}},
      {"a NUL", std::u16string(u"4\0", 2), false, {{2, u"8"}}},
      {"after the first tab: not read", u"1\t\x01\r\n2\t\x7F", true, {{2, u"1"}, {3, u"2"}}},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    form->Button3Click();
    forms::TStringGrid& g = form->SG1;
    g.SetFocus();
    g.SetRow(2);
    EXPECT_EQ(g.Paste(c.text), c.accepted);
    for (const auto& [row, text] : c.cells) EXPECT_EQ(U8(g.Cell(7, row)), U8(text)) << "row " << row;
  }
}

// The editor drops control characters, however they come (typing over a
// cell, the editor's text, F2 on a cell that holds one), so that no edit
// leaves one in a cell.
TEST(GridEditing, TheEditorDropsControlCharacters) {
  const struct {
    const char* name;
    void (*start)(forms::TStringGrid&);
    std::u16string stored;
  } test_data[] = {
      {"typing over", [](forms::TStringGrid& g) { g.BeginEditWith(u"1\t2"); }, u"12"},
      {"the editor's text", [](forms::TStringGrid& g) {
         g.BeginEdit();
         g.SetEditText(u"\x7F" u"3\x1B\r\n");
       }, u"3"},
      {"F2 on a cell that holds one", [](forms::TStringGrid& g) {
         g.SetCell(7, 1, u"4\x01");
         g.BeginEdit();
       }, u"4"},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    forms::TStringGrid& g = form->SG1;
    g.SetFocus();
    c.start(g);
    ASSERT_TRUE(g.Editing());
    EXPECT_EQ(U8(g.EditText()), U8(c.stored));
    g.EndEdit();
    EXPECT_EQ(U8(g.Cell(7, 1)), U8(c.stored));
  }
}

// The editor stops at 32 characters, whatever it is given.
TEST(GridEditing, TheEditorHoldsAtMost32Characters) {
  const struct {
    const char* name;
    void (*start)(forms::TStringGrid&);
  } test_data[] = {
      {"typing over", [](forms::TStringGrid& g) { g.BeginEditWith(Repeated(u'3', 40)); }},
      {"the editor's text", [](forms::TStringGrid& g) {
         g.BeginEdit();
         g.SetEditText(Repeated(u'3', 300'000));
       }},
      {"F2 on a longer cell", [](forms::TStringGrid& g) {
         g.SetCell(7, 1, Repeated(u'3', 300'000));
         g.BeginEdit();
       }},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    forms::TStringGrid& g = form->SG1;
    g.SetFocus();
    c.start(g);
    ASSERT_TRUE(g.Editing());
    EXPECT_EQ(g.EditText(), Repeated(u'3', 32));
    g.EndEdit();
    EXPECT_EQ(g.Cell(7, 1), Repeated(u'3', 32));
  }
}

// Ctrl+V and Delete act where the user can see them: a current row that
// the scroll bar moved away comes back into view first, and so does a
// value column pushed out at the side.
TEST(GridEditing, PasteAndDeleteBringTheCurrentCellIntoView) {
  const struct {
    const char* name;
    bool paste;
    int row, scrolled_to, panel_width;
  } test_data[] = {
      {"Ctrl+V after scrolling down", true, 1, 100, 355},
      {"Ctrl+V after scrolling up", true, 200, 1, 355},
      {"Delete after scrolling down", false, 1, 100, 355},
      {"Delete after scrolling up", false, 200, 1, 355},
      {"Ctrl+V with the value column cut off", true, 5, 1, 120},
      {"Delete with the value column cut off", false, 5, 1, 120},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    forms::TStringGrid& g = form->SG1;
    form->Splitter1.MoveTo(c.panel_width);
    g.SetFocus();
    g.SetRow(c.row);
    g.SetTopRow(c.scrolled_to);
    g.SetLeftOffset(0);
    if (c.paste) {
      EXPECT_TRUE(g.Paste(u"5"));
      EXPECT_EQ(g.Cell(7, c.row), u"5");
    } else {
      g.ClearSelected();
      EXPECT_EQ(g.Cell(7, c.row), u"");
    }
    EXPECT_LE(g.TopRow(), c.row);
    EXPECT_LT(c.row, g.TopRow() + g.VisibleRowCount());
    EXPECT_TRUE(ValueColumnShown(g)) << g.LeftOffset();
  }
}

// While an edit is open the editor stays on its cell: a smaller grid
// scrolls the cell back into view, across too; scrolling it away ends the
// edit with the typed value kept.
TEST(GridEditing, TheEditedCellStaysInViewOrTheEditEnds) {
  const struct {
    const char* name;
    void (*change)(TForm1&);
    bool still_editing;
  } test_data[] = {
      {"a lower window", [](TForm1& f) { f.SetHeight(f.Height() - 150); }, true},
      {"a much lower window", [](TForm1& f) { f.SetHeight(200); }, true},
      {"the splitter dragged left", [](TForm1& f) { f.Splitter1.MoveTo(60); }, true},
      {"scrolled away", [](TForm1& f) { f.SG1.SetTopRow(100); }, false},
      {"scrolled away across", [](TForm1& f) {
         f.Splitter1.MoveTo(120);
         f.SG1.SetLeftOffset(0);
       }, false},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    forms::TStringGrid& g = form->SG1;
    g.SetFocus();
    const int bottom = g.TopRow() + g.VisibleRowCount() - 1;
    g.SetRow(bottom);
    g.BeginEditWith(u"8");
    c.change(*form);
    EXPECT_EQ(g.Editing(), c.still_editing);
    if (c.still_editing) {
      EXPECT_LE(g.TopRow(), bottom);
      EXPECT_LT(bottom, g.TopRow() + g.VisibleRowCount());
      EXPECT_TRUE(ValueColumnShown(g)) << g.LeftOffset();
      g.SetEditText(u"85");
      g.EndEdit();
      EXPECT_EQ(g.Cell(7, bottom), u"85");
    } else {
      EXPECT_EQ(g.Cell(7, bottom), u"8");
    }
  }
}

// The edit's own undo: the texts since the edit began go back one at a
// time, down to the cell's text, and come again until something new is
// typed. An edit typed over a cell starts from the cell's text too.
TEST(GridEditing, EditTextUndoAndRedo) {
  const struct {
    const char* name;
    std::vector<const char16_t*> typed;  // after BeginEditWith(typed[0])
    int undos, redos;
    const char16_t* text;  // EditText afterwards
    bool can_undo;
  } test_data[] = {
      {"typing over the cell, one undo", {u"9"}, 1, 0, u"2", false},
      {"two characters, two undos", {u"1", u"12"}, 2, 0, u"2", false},
      {"two characters, one undo", {u"1", u"12"}, 1, 0, u"1", true},
      {"more undos than steps", {u"1", u"12"}, 5, 0, u"2", false},
      {"two undos, one redo", {u"1", u"12"}, 2, 1, u"1", true},
      {"two undos, more redos than steps", {u"1", u"12"}, 2, 7, u"12", true},
      {"a text typed to the cell's own", {u"5", u"2"}, 1, 0, u"5", true},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    form->Button3Click();
    forms::TStringGrid& g = form->SG1;  // row 1 holds 2
    g.SetFocus();
    g.BeginEditWith(c.typed.front());
    for (std::size_t k = 1; k < c.typed.size(); ++k) g.SetEditText(c.typed[k]);
    for (int k = 0; k < c.undos; ++k) g.UndoEditText();
    for (int k = 0; k < c.redos; ++k) g.RedoEditText();
    EXPECT_EQ(U8(g.EditText()), U8(c.text));
    EXPECT_EQ(g.CanUndoEditText(), c.can_undo);
    form->PressEnter();
    EXPECT_EQ(U8(g.Cell(7, 1)), U8(c.text));
  }

  // A change after an undo drops what was undone; a new edit starts anew;
  // a long edit keeps the cell's text as its first step.
  formkit::DialogFolder folder;
  auto form = folder.ShownForm();
  forms::TStringGrid& g = form->SG1;  // row 1 holds 0
  g.SetFocus();
  g.BeginEdit();
  EXPECT_FALSE(g.CanUndoEditText());
  g.SetEditText(u"3");
  g.SetEditText(u"34");
  EXPECT_TRUE(g.UndoEditText());
  g.SetEditText(u"35");
  EXPECT_FALSE(g.RedoEditText());
  EXPECT_EQ(U8(g.EditText()), "35");
  g.EndEdit();
  EXPECT_FALSE(g.UndoEditText());
  g.BeginEdit();
  EXPECT_FALSE(g.CanUndoEditText());
  for (int k = 0; k < 1000; ++k) g.SetEditText(k % 2 == 0 ? u"7" : u"8");
  int undone = 0;
  while (g.UndoEditText()) ++undone;
  EXPECT_EQ(undone, static_cast<int>(forms::TStringGrid::kEditSteps) - 1);
  EXPECT_EQ(U8(g.EditText()), "35");
  g.CancelEdit();
  EXPECT_FALSE(g.UndoEditText());
  EXPECT_EQ(U8(g.Cell(7, 1)), "35");
}

// A grid narrower than its columns keeps its SXF-No column in view when it
// scrolls sideways, and its value column right of it; a grid too narrow for
// both lets every column scroll, so that the value column can be seen.
TEST(GridScrolling, TheSxfNoColumnStaysInView) {
  const struct {
    const char* name;
    int panel_width;
    int frozen;  // columns that stay in view
  } test_data[] = {
      {"as designed", 355, 1},
      {"the splitter a little left", 300, 1},
      {"room for SXF-No and the value column", 2 + 4 + 17 + 41 + 41, 1},
      {"a pixel less", 2 + 4 + 17 + 41 + 41 - 1, 0},
      {"the splitter far left", 60, 0},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    forms::TStringGrid& g = form->SG1;
    form->Splitter1.MoveTo(c.panel_width);
    EXPECT_EQ(g.FrozenColsShown(), c.frozen);
    EXPECT_EQ(g.FrozenWidth(), 41 * c.frozen);
    // Without an edit the resize has brought the value column into view,
    // right of the frozen column.
    const long long left = 7 * 41 - static_cast<long long>(g.LeftOffset());
    EXPECT_GE(left, g.FrozenWidth());
    EXPECT_LE(left + std::min(40, g.ViewWidth()), g.ViewWidth());
    // Scrolled back and edited, it comes back the same way.
    g.SetLeftOffset(0);
    g.SetFocus();
    g.BeginEditWith(u"4");
    EXPECT_EQ(7 * 41 - static_cast<long long>(g.LeftOffset()), left);
    // Scrolled so that the cell goes under the frozen column, the edit ends.
    if (c.frozen > 0 && g.MaxLeftOffset() > 0) {
      g.SetLeftOffset(g.MaxLeftOffset());
      EXPECT_TRUE(g.Editing());
      g.SetLeftOffset(g.LeftOffset() - (g.ViewWidth() - g.FrozenWidth()));
      EXPECT_FALSE(g.Editing());
      EXPECT_EQ(U8(g.Cell(7, 1)), "4");
    }
  }
}

// A grid made taller scrolls back as far as its last rows let it, so that
// no room stays empty below them (SG2's 32 rows fit a tall window).
TEST(GridScrolling, ATallerGridKeepsItsLastPageFull) {
  formkit::DialogFolder folder;
  auto form = folder.ShownForm();
  forms::TStringGrid& g = form->SG2;
  g.SetTopRow(g.MaxTopRow());
  ASSERT_GT(g.TopRow(), g.FixedRows());
  for (const int height : {form->Height() + 100, 1200}) {
    SCOPED_TRACE(height);
    form->SetHeight(height);
    EXPECT_LE(g.TopRow(), g.MaxTopRow());
    EXPECT_EQ(g.TopRow() + g.VisibleRowCount() >= g.RowCount(), true);
  }
  EXPECT_EQ(g.TopRow(), g.FixedRows()) << "every row fits at 1200 units";
}

// The grids scroll sideways once their columns are wider than the room
// beside the vertical bar; the bar then takes one row's room or less.
TEST(GridScrolling, HorizontalScrollingWhenColumnsAreWiderThanTheGrid) {
  const struct {
    const char* name;
    int panel_width, value_width;
    bool bar;
  } test_data[] = {
      {"as designed", 355, 40, false},
      {"the splitter a little left", 345, 40, true},
      {"the splitter far left", 60, 40, true},
      {"a wider value column", 355, 80, true},
      {"a value column wider than every screen", 355, 2147483647, true},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    forms::TStringGrid& g = form->SG1;
    const int rows_before = g.VisibleRowCount();
    form->Splitter1.MoveTo(c.panel_width);
    g.SetColWidth(7, c.value_width);
    EXPECT_EQ(g.HorizontalBarShown(), c.bar);
    EXPECT_TRUE(g.VerticalBarShown());
    EXPECT_EQ(g.ViewWidth(), g.Width() - 2 * g.BorderWidth - g.ScrollBarSize);
    const long long content = 7LL * 41 + static_cast<long long>(c.value_width) + 1;
    EXPECT_EQ(g.ContentWidth(), std::min<long long>(content, 2147483647));
    EXPECT_EQ(g.MaxLeftOffset(), c.bar ? g.ContentWidth() - g.ViewWidth() : 0);
    if (c.bar) {
      EXPECT_LE(rows_before - g.VisibleRowCount(), 1);
      g.SetLeftOffset(1 << 30);
      EXPECT_EQ(g.LeftOffset(), std::min(1 << 30, g.MaxLeftOffset()));
      g.SetLeftOffset(-5);
      EXPECT_EQ(g.LeftOffset(), 0);
      // An edit brings the value column into view, its left part when it
      // is wider than the view.
      g.SetFocus();
      g.BeginEditWith(u"3");
      const long long right = 7LL * 41 + c.value_width;
      EXPECT_EQ(g.LeftOffset(), std::min<long long>(7 * 41, right - g.ViewWidth()));
      EXPECT_TRUE(ValueColumnShown(g));
    } else {
      EXPECT_EQ(g.VisibleRowCount(), rows_before);
    }
    // A wider grid again: the offset stays within the new range.
    form->Splitter1.MoveTo(355);
    g.SetColWidth(7, 40);
    form->SetWidth(form->Width() + 1);
    EXPECT_EQ(g.LeftOffset(), 0);
  }
}

// A drag past either edge of the rows shown extends the selection by one
// row per move, at the top as at the bottom.
TEST(GridEditing, DraggingPastAnEdgeScrollsOneRowPerMove) {
  const struct {
    const char* name;
    bool down;
    int moves;
  } test_data[] = {{"past the bottom", true, 13}, {"past the top", false, 13}, {"once", true, 1}};
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    forms::TStringGrid& g = form->SG1;
    g.SetRow(c.down ? 2 : 200);
    g.SetTopRow(c.down ? 1 : 200);
    const int shown_first = g.TopRow(), shown_last = g.TopRow() + g.VisibleRowCount() - 1;
    for (int k = 0; k < c.moves; ++k) {
      // The row under a pointer far outside the grid.
      g.DragExtendTo(c.down ? g.TopRow() + 40 : g.TopRow() - 40);
    }
    if (c.down) {
      EXPECT_EQ(g.SelectionTop(), 2);
      EXPECT_EQ(g.SelectionBottom(), shown_last + c.moves);
    } else {
      EXPECT_EQ(g.SelectionTop(), shown_first - c.moves);
      EXPECT_EQ(g.SelectionBottom(), 200);
    }
    EXPECT_LE(g.TopRow(), g.Row());
    EXPECT_LT(g.Row(), g.TopRow() + g.VisibleRowCount());
    // Inside the rows shown the selection goes to the row under the pointer.
    g.DragExtendTo(g.TopRow() + 1);
    EXPECT_EQ(g.Row(), g.TopRow() + 1);
  }
}

}  // namespace
