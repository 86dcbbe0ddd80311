// The dialog's components: alignment results, captions, colours, tab order
// and keyboard roles, and the form layer's grid, splitter and focus model.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FormTestKit.h"

namespace {

using forms::TAlign;
using forms::TControl;

// Searches the form's flat control list by component name. A miss records a non-fatal failure and
// returns null, so a caller has to test the pointer before using it.
TControl* Find(TForm1& form, std::u16string_view name) {
  for (TControl* c : form.AllControls()) {
    if (c->Name() == name) return c;
  }
  ADD_FAILURE() << "no control " << formkit::U8(name);
  return nullptr;
}

struct Box {
  const char16_t* name;
  int left, top, width, height;
};

// Compares each control's bounds with the table. Positions are relative to the parent, which is
// why Panel1, Panel3 and Panel5 can all sit near 0 or 1. The ASSERT leaves only this helper when a
// name is not found; the calling test goes on.
void ExpectBoxes(TForm1& form, const std::vector<Box>& boxes) {
  for (const Box& b : boxes) {
    TControl* c = Find(form, b.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Left(), b.left) << formkit::U8(b.name);
    EXPECT_EQ(c->Top(), b.top) << formkit::U8(b.name);
    EXPECT_EQ(c->Width(), b.width) << formkit::U8(b.name);
    EXPECT_EQ(c->Height(), b.height) << formkit::U8(b.name);
  }
}

// Pins the exact set of component names. Both sides are in sorted order, so the order in which
// AllControls lists them is not part of the check. The form itself is not in the list, and its
// name is checked separately.
TEST(FormLayout, SixteenComponentsOwnedByTheForm) {
  TForm1 form(u"/nowhere/q274.exe");
  std::vector<std::u16string> names;
  for (TControl* c : form.AllControls()) names.push_back(c->Name());
  std::sort(names.begin(), names.end());
  const std::vector<std::u16string> expected = {
      u"Button1", u"Button2", u"Button3", u"Button4", u"Label1", u"Label2",
      u"LabelM",  u"Panel1",  u"Panel2",  u"Panel3", u"Panel4", u"Panel5",
      u"Panel6",  u"SG1",     u"SG2",     u"Splitter1"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(form.Name(), u"Form1");
}

// At the design client size 593 x 449 every component sits where the form
// was designed.
TEST(FormLayout, DesignClientArea) {
  TForm1 form(u"/nowhere/q274.exe");
  EXPECT_EQ(form.ClientRect().Width(), 593);
  EXPECT_EQ(form.ClientRect().Height(), 449);
  // The numbers follow from the alignments. Panel2 takes 41 at the bottom, leaving Panel1 449 - 41
  // = 408. Inside its 1-pixel edge three 16-pixel labels stack upwards at 391, 375 and 359, which
  // leaves 359 - 1 = 358 for the panels. Across, 353 + 3 + 235 = 591, which is 593 less the two
  // edges.
  ExpectBoxes(form, {
                        {u"Panel2", 0, 408, 593, 41},
                        {u"Panel1", 0, 0, 593, 408},
                        {u"Button1", 4, 4, 85, 35},
                        {u"Button2", 100, 4, 130, 35},
                        {u"Button3", 240, 4, 130, 35},
                        {u"Button4", 380, 4, 130, 35},
                        {u"Label1", 1, 359, 591, 16},
                        {u"Label2", 1, 375, 591, 16},
                        {u"LabelM", 1, 391, 591, 16},
                        {u"Panel3", 1, 1, 353, 358},
                        {u"Splitter1", 354, 1, 3, 358},
                        {u"Panel4", 357, 1, 235, 358},
                        {u"Panel5", 1, 1, 351, 24},
                        {u"SG1", 1, 25, 351, 332},
                        {u"Panel6", 0, 0, 235, 25},
                        {u"SG2", 0, 25, 235, 333},
                    });
}

// Shown without a settings file: outer 610 x 448 at 50, 50, Panel3 355 wide.
TEST(FormLayout, DefaultGeometryAfterShow) {
  formkit::DialogFolder folder;
  auto form = folder.ShownForm();
  EXPECT_EQ(form->Left(), 50);
  EXPECT_EQ(form->Top(), 50);
  EXPECT_EQ(form->Width(), 610);
  EXPECT_EQ(form->Height(), 448);
  // The client area is the outer size less a frame on the left and right, and less the caption
  // above and one frame below. The expected boxes use cw and ch so that they hold whatever the
  // frame constants are.
  const int cw = 610 - 2 * form->FrameWidth;
  const int ch = 448 - form->CaptionHeight - form->FrameWidth;
  // Panel1 is ch - 41 high. Its inner height loses two 1-pixel edges and three labels of 16, hence
  // ch - 41 - 2 - 48. Panel4 starts at 1 + 355 + 3 = 359 and ends one pixel before the right edge.
  ExpectBoxes(*form, {
                         {u"Panel2", 0, ch - 41, cw, 41},
                         {u"Panel1", 0, 0, cw, ch - 41},
                         {u"LabelM", 1, ch - 41 - 1 - 16, cw - 2, 16},
                         {u"Label2", 1, ch - 41 - 1 - 32, cw - 2, 16},
                         {u"Label1", 1, ch - 41 - 1 - 48, cw - 2, 16},
                         {u"Panel3", 1, 1, 355, ch - 41 - 2 - 48},
                         {u"Splitter1", 356, 1, 3, ch - 41 - 2 - 48},
                         {u"Panel4", 359, 1, cw - 1 - 359, ch - 41 - 2 - 48},
                         {u"Button1", 4, 4, 85, 35},
                     });
  // Columns 7 and 4 are the value columns of SG1 and SG2, the last column of each grid.
  EXPECT_EQ(form->SG1.ColWidth(7), 40);
  EXPECT_EQ(form->SG2.ColWidth(4), 40);
}

// Checks the properties that the aligned boxes depend on. Panel3 and Splitter1 are both alLeft and
// Panel4 is alClient, so Panel4 receives whatever width the other two leave.
TEST(FormLayout, AlignmentsBevelsAndColours) {
  TForm1 form(u"/nowhere/q274.exe");
  struct Row {
    const char16_t* name;
    TAlign align;
    forms::TColor colour;
  };
  const Row test_data[] = {
      {u"Panel1", TAlign::alClient, forms::clMoneyGreen},
      {u"Panel2", TAlign::alBottom, forms::clMoneyGreen},
      {u"Panel3", TAlign::alLeft, forms::clWhite},
      {u"Panel4", TAlign::alClient, forms::clWhite},
      {u"Panel5", TAlign::alTop, forms::clMoneyGreen},
      {u"Panel6", TAlign::alTop, forms::clMoneyGreen},
      {u"Splitter1", TAlign::alLeft, forms::clMoneyGreen},
      {u"SG1", TAlign::alClient, forms::clMoneyGreen},
      {u"SG2", TAlign::alClient, forms::clMoneyGreen},
      {u"Label1", TAlign::alBottom, forms::clMoneyGreen},
      {u"Label2", TAlign::alBottom, forms::clMoneyGreen},
      {u"LabelM", TAlign::alBottom, forms::clMoneyGreen},
      {u"Button1", TAlign::alNone, forms::clBtnFace},
  };
  for (const Row& r : test_data) {
    TControl* c = Find(form, r.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Align, r.align) << formkit::U8(r.name);
    EXPECT_EQ(c->Color, r.colour) << formkit::U8(r.name);
  }
  EXPECT_EQ(form.Color, forms::clMoneyGreen);
  EXPECT_EQ(forms::clMoneyGreen, 0x00C0DCC0u);  // red 192, green 220, blue 192
  EXPECT_EQ(form.Panel3.BevelOuter, forms::TBevelCut::bvLowered);
  EXPECT_EQ(form.Panel4.BevelOuter, forms::TBevelCut::bvNone);
  EXPECT_EQ(form.FontName, u"Tahoma");
  EXPECT_EQ(form.FontHeight, 13);
  // Compared by address: the splitter has to resize this form's own Panel3.
  EXPECT_EQ(form.Splitter1.Target, &form.Panel3);
  EXPECT_TRUE(form.LabelM.Centered);
  EXPECT_FALSE(form.Label1.Centered);
}

TEST(FormLayout, Captions) {
  TForm1 form(u"/nowhere/q274.exe");
  struct Row {
    const char16_t* name;
    std::u16string caption;
  };
  const Row test_data[] = {
      {u"Button1", u"ＯＫ (&Y)"},
      {u"Button2", u"キャンセル (&N)"},
      {u"Button3", u"デフォルト設定 (&D)"},
      {u"Button4", u"設定クリア (&Z)"},
      {u"Panel5", u"SXF線色変更設定"},
      {u"Panel6", u"SXF線種変更設定"},
      {u"LabelM", u"LabelM"},
      {u"Label1", u"線色値は、1\uFF5E8、9(補助色)にて入力\u3000(未入力、0入力は変更無し)"},
      {u"Label2",
       u"線種値は、1\uFF5E8、9(補助)、11(ランダム線1)\uFF5E15(\u20265)、16(倍長線種1)\uFF5E19(\u20264)"
       u"にて入力\u3000(未入力、0入力は変更無し)"},
      {u"Panel1", u""},
      {u"Panel2", u""},
  };
  for (const Row& r : test_data) {
    TControl* c = Find(form, r.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(formkit::U8(c->Caption()), formkit::U8(r.caption)) << formkit::U8(r.name);
  }
  // The escaped bytes are the UTF-8 forms of U+FF0D and U+2192. The rest of this narrow literal is
  // written directly, so the comparison needs the compiler to encode narrow strings as UTF-8.
  EXPECT_EQ(formkit::U8(form.Caption()), "q274\xEF\xBC\x8DSXF\xE2\x86\x92通常・線色線種変更２");
}

// Row 0 is the header and all columns but the last are fixed. That makes fixed_cols both the
// number of fixed columns and the index of the one editable column: 7 of 8 in SG1, 4 of 5 in SG2.
// The row counts are the header plus 256 and 32 value rows.
TEST(FormLayout, Grids) {
  TForm1 form(u"/nowhere/q274.exe");
  struct Row {
    forms::TStringGrid* grid;
    int cols, rows, fixed_cols;
  };
  const Row test_data[] = {{&form.SG1, 8, 257, 7}, {&form.SG2, 5, 33, 4}};
  for (const Row& r : test_data) {
    EXPECT_EQ(r.grid->ColCount(), r.cols);
    EXPECT_EQ(r.grid->RowCount(), r.rows);
    EXPECT_EQ(r.grid->FixedCols(), r.fixed_cols);
    EXPECT_EQ(r.grid->FixedRows(), 1);
    EXPECT_EQ(r.grid->DefaultColWidth, 40);
    EXPECT_EQ(r.grid->DefaultRowHeight, 24);
    EXPECT_EQ(r.grid->FixedColor, forms::clMoneyGreen);
    // Only the value column can be current or edited.
    EXPECT_EQ(r.grid->Col(), r.fixed_cols);
    EXPECT_TRUE(r.grid->CellEditable(r.fixed_cols, 1));
    EXPECT_FALSE(r.grid->CellEditable(r.fixed_cols - 1, 1));
    EXPECT_FALSE(r.grid->CellEditable(r.fixed_cols, 0));
    // Asking for a fixed column does not make it current; Col stays on the value column.
    r.grid->SetCol(0);
    EXPECT_EQ(r.grid->Col(), r.fixed_cols);
  }
}

// Button3 and Button4 are not in the cycle, so Tab wraps from Button2 to SG1 and Shift+Tab wraps
// from SG1 to Button2.
TEST(FormLayout, TabOrderCyclesThroughGridsAndTwoButtons) {
  TForm1 form(u"/nowhere/q274.exe");
  const std::vector<TControl*> expected = {&form.SG1, &form.SG2, &form.Button1, &form.Button2};
  EXPECT_EQ(form.TabStops(), expected);
  form.SG1.SetFocus();
  // Five steps from SG1 go once round the four stops and one further. The last step leaves SG2
  // active, which is where the backward list starts.
  const TControl* forwards[] = {&form.SG2, &form.Button1, &form.Button2, &form.SG1, &form.SG2};
  for (const TControl* next : forwards) {
    form.PressTab(false);
    EXPECT_EQ(form.ActiveControl(), next);
  }
  // Continues from SG2: back to SG1, round to Button2, then Button1. The two Focused checks below
  // rely on ending there.
  const TControl* backwards[] = {&form.SG1, &form.Button2, &form.Button1};
  for (const TControl* next : backwards) {
    form.PressTab(true);
    EXPECT_EQ(form.ActiveControl(), next);
  }
  EXPECT_TRUE(form.Button1.Focused());
  EXPECT_FALSE(form.SG1.Focused());
}

// Enter clicks the focused button or else Button1; Escape always Button2.
TEST(FormLayout, KeyboardRoles) {
  struct Case {
    const char* name;
    int focus;  // 0 SG1, 1 SG2, 2 Button1, 3 Button2, 4 none
    bool escape;
    const char* clicked;
  };
  const Case test_data[] = {
      {"Enter in SG1", 0, false, "Button1"},   {"Enter in SG2", 1, false, "Button1"},
      {"Enter on Button1", 2, false, "Button1"}, {"Enter on Button2", 3, false, "Button2"},
      {"Enter, no focus", 4, false, "Button1"},  {"Escape in SG1", 0, true, "Button2"},
      {"Escape on Button1", 2, true, "Button2"}, {"Escape, no focus", 4, true, "Button2"},
  };
  for (const Case& c : test_data) {
    // A new form for each case keeps focus and any state left by an earlier key press out of the
    // next one.
    TForm1 form(u"/nowhere/q274.exe");
    // The handlers append instead of assigning, so a key that clicked two buttons, or one button
    // twice, would give a longer string than the expected name.
    std::string clicked;
    form.Button1.OnClick = [&] { clicked += "Button1"; };
    form.Button2.OnClick = [&] { clicked += "Button2"; };
    form.Button3.OnClick = [&] { clicked += "Button3"; };
    form.Button4.OnClick = [&] { clicked += "Button4"; };
    // Indexed by Case::focus; entry 4 is null and stands for no active control.
    TControl* focus[] = {&form.SG1, &form.SG2, &form.Button1, &form.Button2, nullptr};
    form.SetActiveControl(focus[c.focus]);
    if (c.escape) {
      form.PressEscape();
    } else {
      form.PressEnter();
    }
    EXPECT_EQ(clicked, c.clicked) << c.name;
  }
  TForm1 form(u"/nowhere/q274.exe");
  EXPECT_EQ(form.DefaultButton(), &form.Button1);
  EXPECT_EQ(form.CancelButton(), &form.Button2);
  // Button3 and Button4 carry the Cancel flag too, yet Escape goes to Button2, so the flag alone
  // does not tell which button Escape clicks.
  EXPECT_TRUE(form.Button3.Cancel);
  EXPECT_TRUE(form.Button4.Cancel);
  EXPECT_FALSE(form.Button3.TabStop);
  EXPECT_FALSE(form.Button4.TabStop);
}

// Enter while a cell is edited ends the edit first; the edited value counts.
TEST(FormLayout, EnterEndsTheEditBeforeClicking) {
  TForm1 form(u"/nowhere/q274.exe");
  std::u16string seen;
  // The handler reads the cell at the moment of the click. If the click ran before the edit was
  // stored, seen would be empty even though the cell held 5 afterwards.
  form.Button1.OnClick = [&] { seen = form.SG1.Cell(7, 3); };
  form.SG1.SetFocus();
  form.SG1.SetRow(3);
  form.SG1.BeginEdit();
  form.SG1.SetEditText(u"5");
  // SetEditText changes only the editor; the cell keeps its old text until the edit ends.
  EXPECT_EQ(form.SG1.Cell(7, 3), u"");
  form.PressEnter();
  EXPECT_FALSE(form.SG1.Editing());
  EXPECT_EQ(seen, u"5");
}

TEST(FormLayout, SplitterSetsPanel3WidthWithinLimits) {
  TForm1 form(u"/nowhere/q274.exe");
  // Panel1's aligning width is 591; Splitter1 takes 3; MinSize is 30.
  struct Case {
    int asked, width;
  };
  // The upper limit leaves Panel4 its own minimum: 591 - 3 - 30 = 558. So 1000 becomes 558, while
  // 10 and -5 become 30. The argument is the wanted width and not a distance, so a case does not
  // depend on the one before it.
  const Case test_data[] = {{200, 200}, {10, 30}, {-5, 30}, {558, 558}, {1000, 558}};
  for (const Case& c : test_data) {
    form.Splitter1.MoveTo(c.asked);
    EXPECT_EQ(form.Panel3.Width(), c.width) << c.asked;
    EXPECT_EQ(form.Splitter1.Left(), 1 + c.width) << c.asked;
    EXPECT_EQ(form.Panel4.Left(), 1 + c.width + 3) << c.asked;
    // 592 is the 593-pixel width less the right edge. At the limit of 558, Panel4 starts at 562
    // and is 592 - 562 = 30 wide.
    EXPECT_EQ(form.Panel4.Width(), 592 - (1 + c.width + 3)) << c.asked;
    EXPECT_EQ(form.SG1.Width(), c.width - 2) << c.asked;
  }
}

// Only the parts aligned to the remaining space change size with the form. Panel3 keeps its 353
// pixels, Panel4 takes the new width, and Panel2 and the labels stay attached to the bottom.
TEST(FormLayout, ResizingTheFormRealignsEverything) {
  TForm1 form(u"/nowhere/q274.exe");
  form.SetBounds(10, 20, 800, 600);
  const int cw = 800 - 2 * form.FrameWidth;
  const int ch = 600 - form.CaptionHeight - form.FrameWidth;
  EXPECT_EQ(form.Panel2.Top(), ch - 41);
  EXPECT_EQ(form.Panel2.Width(), cw);
  EXPECT_EQ(form.LabelM.Top(), ch - 41 - 1 - 16);
  EXPECT_EQ(form.Panel4.Width(), cw - 1 - (1 + 353 + 3));
  // SG2 fills Panel4 below the 25-pixel Panel6. Panel4 has no bevel, so no edge is taken off here;
  // at the design size the same sum gives 358 - 25 = 333.
  EXPECT_EQ(form.SG2.Height(), ch - 41 - 2 - 48 - 25);
  EXPECT_EQ(form.Panel3.Width(), 353);
}

TEST(GridModel, CurrentRowScrollsIntoView) {
  TForm1 form(u"/nowhere/q274.exe");
  forms::TStringGrid& g = form.SG1;
  const int visible = g.VisibleRowCount();
  // The header row takes one 25 and each visible row another. Integer division leaves out a partly
  // shown row: with the design height of 332, (332 - 4 - 25) / 25 gives 12.
  EXPECT_EQ(visible, (g.Height() - 4 - 25) / 25);
  struct Case {
    int set, row, top;
  };
  // The order matters, because each case scrolls from the top row the last one left. With 12
  // visible rows, row 13 scrolls just far enough to make 2 the top, and 256 or 400 gives 257 - 12
  // = 245. Going back to 5 from there makes 5 the top row. Rows outside 1 to 256 are clamped.
  const Case test_data[] = {
      {1, 1, 1},
      {visible, visible, 1},
      {visible + 1, visible + 1, 2},
      {256, 256, 257 - visible},
      {400, 256, 257 - visible},
      {5, 5, 5},
      {0, 1, 1},
      {-3, 1, 1},
  };
  for (const Case& c : test_data) {
    g.SetRow(c.set);
    EXPECT_EQ(g.Row(), c.row) << c.set;
    EXPECT_EQ(g.TopRow(), c.top) << c.set;
  }
  g.SetTopRow(1000);
  EXPECT_EQ(g.TopRow(), g.MaxTopRow());
  EXPECT_EQ(g.MaxTopRow(), 257 - visible);
  g.SetTopRow(-1);
  EXPECT_EQ(g.TopRow(), 1);
  // MoveRow is relative. The current row is still 1 here, because SetTopRow scrolls without moving
  // it, so 1 + 3 gives 4.
  g.MoveRow(3);
  EXPECT_EQ(g.Row(), 4);
  g.MoveRow(-100);
  EXPECT_EQ(g.Row(), 1);
  // Row 1 plus the largest int does not fit in an int, so the sum has to be limited without
  // overflowing; the result is the last row.
  g.MoveRow(2147483647);
  EXPECT_EQ(g.Row(), 256);
}

// Moving to another row and moving the focus both store the edited text; CancelEdit alone drops
// it.
TEST(GridModel, EditingStoresOnEndAndOnLeaving) {
  TForm1 form(u"/nowhere/q274.exe");
  forms::TStringGrid& g = form.SG2;
  g.SetFocus();
  g.SetRow(2);
  g.SetCell(4, 2, u"7");
  g.BeginEdit();
  EXPECT_TRUE(g.Editing());
  EXPECT_EQ(g.EditText(), u"7");
  g.SetEditText(u"12");
  g.SetRow(3);  // moving on stores the edit
  EXPECT_FALSE(g.Editing());
  EXPECT_EQ(g.Cell(4, 2), u"12");
  g.BeginEdit();
  g.SetEditText(u"9");
  // The typed 9 is discarded, so row 3 is still empty for the next edit.
  g.CancelEdit();
  EXPECT_EQ(g.Cell(4, 3), u"");
  g.BeginEdit();
  g.SetEditText(u"3");
  form.Button1.SetFocus();  // leaving the grid stores the edit
  EXPECT_FALSE(g.Editing());
  EXPECT_EQ(g.Cell(4, 3), u"3");
  // Cells outside the grid read empty and ignore writes.
  g.SetCell(9, 40, u"x");
  // The write to column 9, row 40 left nothing behind, and a negative column is accepted when
  // reading as well.
  EXPECT_EQ(g.Cell(9, 40), u"");
  EXPECT_EQ(g.Cell(-1, 0), u"");
}

// After AttachBackend the form and every control have a peer. Each change must then be reported
// under the name of the control it affects.
TEST(FormModel, BackendGetsAPeerForEveryControlAndHearsChanges) {
  TForm1 form(u"/nowhere/q274.exe");
  formkit::RecordingBackend backend;
  form.AttachBackend(backend);
  EXPECT_EQ(form.Backend(), &backend);
  EXPECT_NE(form.Peer(), nullptr);
  for (TControl* c : form.AllControls()) EXPECT_NE(c->Peer(), nullptr) << formkit::U8(c->Name());

  struct Case {
    const char* name;
    std::function<void()> change;
    const char16_t* control;
    const char* what;
  };
  const Case test_data[] = {
      {"caption", [&] { form.LabelM.SetCaption(u"x"); }, u"LabelM", "CaptionChanged"},
      {"repaint", [&] { form.LabelM.Repaint(); }, u"LabelM", "RepaintNow"},
      {"cell", [&] { form.SG1.SetCell(7, 1, u"3"); }, u"SG1", "ContentChanged"},
      {"row", [&] { form.SG1.SetRow(9); }, u"SG1", "ContentChanged"},
      {"width", [&] { form.SG2.SetColWidth(4, 60); }, u"SG2", "ContentChanged"},
      {"focus", [&] { form.SG2.SetFocus(); }, u"SG2", "FocusGained"},
      {"splitter", [&] { form.Splitter1.MoveTo(100); }, u"Panel4", "BoundsChanged"},
      {"reveal", [&] { form.RevealNow(); }, u"Form1", "Reveal"},
  };
  // Events are cleared before each change, so the match has to come from that change. Other events
  // may come with it, as when the splitter also moves its neighbour Panel4. The changes all act on
  // one form, in table order.
  for (const Case& c : test_data) {
    backend.events.clear();
    c.change();
    EXPECT_GE(backend.IndexOf(c.control, c.what), 0) << c.name;
  }
}

// A second Show or Close must not run its handler again, and Closed stays false until Close is
// called.
TEST(FormModel, ShowAndCloseRunOnce) {
  TForm1 form(u"/nowhere/q274.exe");
  int shows = 0, closes = 0;
  form.OnShow = [&] { ++shows; };
  form.OnClose = [&] { ++closes; };
  form.Show();
  form.Show();
  EXPECT_FALSE(form.Closed());
  form.Close();
  form.Close();
  EXPECT_TRUE(form.Closed());
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(closes, 1);
}

}  // namespace
