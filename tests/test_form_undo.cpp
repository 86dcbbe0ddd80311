// Undo and redo of the value cells in memory: every kind of change is one
// step that takes back the cells, the current cells and the selections
// whole; the step limit; a new change dropping the steps undone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FormTestKit.h"

namespace {

using formkit::U8;

// What undo puts back: every value cell and where each grid's current cell
// and selection are.
struct State {
  std::vector<std::u16string> cells;
  int sg1_top, sg1_bottom, sg1_row, sg2_top, sg2_bottom, sg2_row;
  bool operator==(const State&) const = default;
};

State StateOf(const TForm1& f) {
  State s{};
  for (int r = 1; r <= 256; ++r) s.cells.push_back(f.SG1.Cell(7, r));
  for (int r = 1; r <= 32; ++r) s.cells.push_back(f.SG2.Cell(4, r));
  s.sg1_top = f.SG1.SelectionTop();
  s.sg1_bottom = f.SG1.SelectionBottom();
  s.sg1_row = f.SG1.Row();
  s.sg2_top = f.SG2.SelectionTop();
  s.sg2_bottom = f.SG2.SelectionBottom();
  s.sg2_row = f.SG2.Row();
  return s;
}

// The first cell that differs, for a readable failure.
std::string FirstDifference(const State& a, const State& b) {
  for (std::size_t k = 0; k < a.cells.size() && k < b.cells.size(); ++k) {
    if (a.cells[k] != b.cells[k]) {
      return "cell " + std::to_string(k) + ": " + U8(a.cells[k]) + " / " + U8(b.cells[k]);
    }
  }
  return "selections differ";
}

// Types text into the current cell of g and ends the edit with Enter.
void Type(forms::TStringGrid& g, std::u16string text) {
  g.SetFocus();
  g.BeginEditWith(std::move(text));
  g.EndEdit();
}

struct ChangeCase {
  const char* name;
  std::function<void(TForm1&)> prepare;  // earlier steps, the current cell
  std::function<void(TForm1&)> change;
  bool recorded;
  // The change moves the current cell on after it (redo then puts the
  // current cell back where the change was made).
  bool moves_on = false;
};

TEST(Undo, EveryKindOfChangeIsOneStep) {
  const ChangeCase test_data[] = {
      {"an edit ended by moving on", [](TForm1& f) { f.SG1.SetRow(3); },
       [](TForm1& f) {
         f.SG1.SetFocus();
         f.SG1.BeginEditWith(u"5");
         f.SG1.SetRow(4);
       },
       true, true},
      {"an edit ended by Enter", [](TForm1& f) { f.SG2.SetRow(7); },
       [](TForm1& f) { Type(f.SG2, u"\uFF11\uFF14"); }, true},
      {"an edit ended by the focus leaving", [](TForm1& f) { f.SG1.SetRow(9); },
       [](TForm1& f) {
         f.SG1.SetFocus();
         f.SG1.BeginEditWith(u"4");
         f.SG2.SetFocus();
       },
       true},
      {"an edit that changes nothing", {},
       [](TForm1& f) {
         f.SG1.SetFocus();
         f.SG1.BeginEdit();
         f.SG1.EndEdit();
       },
       false},
      {"a column pasted", [](TForm1& f) { f.SG2.SetRow(30); },
       [](TForm1& f) { f.SG2.Paste(u"3\r\n4\r\n5\r\n"); }, true},
      {"a column pasted into an open edit",
       [](TForm1& f) {
         f.SG2.SetRow(3);
         f.SG2.SetFocus();
         f.SG2.BeginEditWith(u"8");
       },
       [](TForm1& f) { f.SG2.Paste(u"3\r\n4\r\n"); }, true},
      {"one value filling a range",
       [](TForm1& f) {
         f.SG1.SetRow(20);
         f.SG1.ExtendTo(10);
       },
       [](TForm1& f) { f.SG1.Paste(u"7"); }, true},
      {"a paste refused", [](TForm1& f) { f.SG1.SetRow(2); },
       [](TForm1& f) { f.SG1.Paste(std::u16string(40, u'1')); }, false},
      {"Delete on a range",
       [](TForm1& f) {
         f.Button3Click();
         f.SG1.SetRow(5);
         f.SG1.ExtendTo(2);
       },
       [](TForm1& f) { f.SG1.ClearSelected(); }, true},
      {"Delete on empty cells",
       [](TForm1& f) {
         f.SG1.SetRow(5);
         f.SG1.ClearSelected();
       },
       [](TForm1& f) { f.SG1.ClearSelected(); }, false},
      {"デフォルト設定", {}, [](TForm1& f) { f.Button3Click(); }, true},
      {"設定クリア", [](TForm1& f) { f.Button3Click(); }, [](TForm1& f) { f.Button4Click(); }, true},
      {"設定クリア on cleared cells", {}, [](TForm1& f) { f.Button4Click(); }, false},
      {"an import", [](TForm1& f) { f.SG2.SetRow(16); },
       [](TForm1& f) {
         f.ChangeValueCells([&f] {
           f.SG1.SetCell(7, 256, u"9");
           f.SG2.SetCell(4, 16, u"19");
         });
       },
       true},
      {"an import of what the cells hold", {},
       [](TForm1& f) { f.ChangeValueCells([&f] { f.SG1.SetCell(7, 1, u"0"); }); }, false},
  };
  for (const ChangeCase& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    TForm1& f = *form;
    if (c.prepare) c.prepare(f);
    const bool had_steps = f.CanUndo();
    // An open edit counts as it stood before the change.
    const std::u16string open_edit = f.SG2.Editing() ? f.SG2.EditText() : u"";
    const State before = StateOf(f);
    c.change(f);
    f.SG1.EndEdit();
    f.SG2.EndEdit();
    const State after = StateOf(f);
    if (!c.recorded) {
      EXPECT_EQ(after.cells, before.cells);
      EXPECT_EQ(f.CanUndo(), had_steps);
      continue;
    }
    ASSERT_NE(after.cells, before.cells);
    ASSERT_TRUE(f.CanUndo());
    EXPECT_FALSE(f.CanRedo());
    f.Undo();
    State expected = before;
    if (!open_edit.empty()) {
      // The open edit was a step of its own: it is what undo goes back to.
      expected.cells[256 + f.SG2.Row() - 1] = open_edit;
    }
    EXPECT_EQ(StateOf(f), expected) << FirstDifference(StateOf(f), expected);
    EXPECT_TRUE(f.CanRedo());
    EXPECT_EQ(f.CanUndo(), had_steps || !open_edit.empty());
    f.Redo();
    if (c.moves_on) {
      EXPECT_EQ(StateOf(f).cells, after.cells);
      EXPECT_EQ(f.SG1.Row(), before.sg1_row);
    } else {
      EXPECT_EQ(StateOf(f), after) << FirstDifference(StateOf(f), after);
    }
    EXPECT_FALSE(f.CanRedo());
    // And round again.
    f.Undo();
    EXPECT_EQ(StateOf(f).cells, expected.cells);
  }
}

// A change made after moving to its cells.
struct Move {
  std::function<void(TForm1&)> to_cells, change;
};

// Undo of each change puts back the state just before it (its cells and
// where the current cell was), redo the state just after it.
void ExpectStepsInOrder(TForm1& f, const std::vector<Move>& moves, std::size_t kept) {
  std::vector<State> before, after;
  for (const Move& m : moves) {
    m.to_cells(f);
    before.push_back(StateOf(f));
    m.change(f);
    after.push_back(StateOf(f));
  }
  std::size_t undone = 0;
  for (std::size_t k = moves.size(); k > 0 && f.CanUndo(); --k, ++undone) {
    SCOPED_TRACE(k);
    f.Undo();
    EXPECT_EQ(StateOf(f), before[k - 1]) << FirstDifference(StateOf(f), before[k - 1]);
  }
  EXPECT_EQ(undone, kept);
  EXPECT_FALSE(f.CanUndo());
  const State oldest = StateOf(f);
  f.Undo();  // nothing left: changes nothing
  EXPECT_EQ(StateOf(f), oldest);
  for (std::size_t k = moves.size() - kept; k < moves.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(f.CanRedo());
    f.Redo();
    EXPECT_EQ(StateOf(f), after[k]) << FirstDifference(StateOf(f), after[k]);
  }
  EXPECT_FALSE(f.CanRedo());
}

TEST(Undo, StepsGoBackAndForthInOrder) {
  formkit::DialogFolder folder;
  auto form = folder.ShownForm();
  const std::vector<Move> moves = {
      {[](TForm1&) {}, [](TForm1& f) { f.Button3Click(); }},
      {[](TForm1& f) { f.SG1.SetRow(1); }, [](TForm1& f) { Type(f.SG1, u"9"); }},
      {[](TForm1& f) {
         f.SG2.SetRow(2);
         f.SG2.ExtendTo(4);
       },
       [](TForm1& f) { f.SG2.ClearSelected(); }},
      {[](TForm1& f) { f.SG1.SetRow(250); },
       [](TForm1& f) { f.SG1.Paste(u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n"); }},
      {[](TForm1&) {}, [](TForm1& f) { f.Button4Click(); }},
  };
  ExpectStepsInOrder(*form, moves, moves.size());
}

// A new change after undoing drops the steps undone; the others stay.
TEST(Undo, ANewChangeDropsTheStepsUndone) {
  const struct {
    const char* name;
    int undone;  // of three steps
  } test_data[] = {{"one undone", 1}, {"two undone", 2}, {"all undone", 3}};
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    TForm1& f = *form;
    std::vector<State> states{StateOf(f)};
    for (int k = 1; k <= 3; ++k) {
      f.SG1.SetRow(k);
      Type(f.SG1, textcodec::Utf8ToUtf16(std::to_string(k)));
      states.push_back(StateOf(f));
    }
    for (int k = 0; k < c.undone; ++k) f.Undo();
    EXPECT_TRUE(f.CanRedo());
    f.SG2.SetRow(5);
    Type(f.SG2, u"7");
    EXPECT_FALSE(f.CanRedo());
    f.Redo();  // nothing to redo
    EXPECT_EQ(f.SG2.Cell(4, 5), u"7");
    f.Undo();
    EXPECT_EQ(StateOf(f).cells, states[3 - c.undone].cells);
    for (int k = 3 - c.undone; k > 0; --k) f.Undo();
    EXPECT_EQ(StateOf(f).cells, states[0].cells);
    EXPECT_FALSE(f.CanUndo());
  }
}

// At least 100 steps are kept; beyond, the oldest go.
TEST(Undo, TheLast100StepsAreKept) {
  EXPECT_GE(TForm1::kUndoSteps, 100U);
  const struct {
    std::size_t changes, kept;
  } test_data[] = {{99, 99}, {100, 100}, {101, 100}, {250, 100}};
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.changes);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    std::vector<Move> moves;
    for (std::size_t k = 1; k <= c.changes; ++k) {
      // Each change puts a new value into one of the rows.
      const int row = static_cast<int>(1 + k % 256);
      const std::u16string value = textcodec::Utf8ToUtf16(std::to_string(k % 9 + 1));
      moves.push_back({[row](TForm1& f) { f.SG1.SetRow(row); },
                       [value](TForm1& f) { f.SG1.Paste(value); }});
    }
    ExpectStepsInOrder(*form, moves, c.kept);
  }
}

// An edit open when a button or undo acts is a step of its own.
TEST(Undo, AnOpenEditEndsAsAStepOfItsOwn) {
  const struct {
    const char* name;
    void (*act)(TForm1&);
    std::u16string row1_after_one_undo;
  } test_data[] = {
      {"デフォルト設定", [](TForm1& f) { f.Button3Click(); }, u"6"},
      {"設定クリア", [](TForm1& f) { f.Button4Click(); }, u"6"},
      {"undo itself", [](TForm1& f) { f.Undo(); }, u"0"},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    formkit::DialogFolder folder;
    auto form = folder.ShownForm();
    TForm1& f = *form;
    f.SG1.SetFocus();
    f.SG1.BeginEditWith(u"6");
    c.act(f);
    EXPECT_FALSE(f.SG1.Editing());
    f.Undo();
    EXPECT_EQ(U8(f.SG1.Cell(7, 1)), U8(c.row1_after_one_undo));
    f.Undo();
    EXPECT_EQ(f.SG1.Cell(7, 1), u"0");
    EXPECT_FALSE(f.CanUndo());
  }
}

// Undo and redo change the grids only, as typing does: OK stores what the
// cells hold then.
TEST(Undo, OkStoresTheCellsAfterUndo) {
  formkit::DialogFolder folder;
  auto form = folder.ShownForm();
  TForm1& f = *form;
  f.Button3Click();
  f.Button4Click();
  f.Undo();
  f.Button1Click();
  EXPECT_TRUE(f.OKflag);
  EXPECT_EQ(f.cl[102], 8);
  EXPECT_EQ(f.tp[32], 4);
}

}  // namespace
