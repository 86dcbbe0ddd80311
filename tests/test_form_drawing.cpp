// The dialog's side of the drawing window: the context menu's item, the
// window closing before the drawing data goes, and the grids telling every
// change the window follows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FormTestKit.h"

namespace {

using formkit::DialogFolder;

// Finds the first item whose caption matches exactly, the "(&V)" accelerator included. The pointer
// refers into the caller's vector, so that vector must outlive it; nullptr means no such caption.
const forms::TMenuItem* Item(const std::vector<forms::TMenuItem>& menu, const std::u16string& caption) {
  for (const forms::TMenuItem& item : menu) {
    if (item.caption == caption) return &item;
  }
  return nullptr;
}

TEST(FormDrawing, TheMenuItemOpensTheWindowFromEitherGrid) {
  DialogFolder folder;
  auto form = folder.ShownForm();
  int opened = 0;
  // One handler on the form serves both grids, so picking the item once from SG1 and once from SG2
  // brings the count to 2.
  form->OnShowDrawing = [&] { ++opened; };
  for (forms::TStringGrid* grid : {&form->SG1, &form->SG2}) {
    const std::vector<forms::TMenuItem> menu = grid->ContextMenu();
    // Stops the test here because size() is unsigned: with fewer than two items, size() - 2 below
    // would wrap to a huge index.
    ASSERT_GE(menu.size(), 2u);
    EXPECT_TRUE(menu[menu.size() - 2].Separator());
    const forms::TMenuItem* item = Item(menu, u"図面を表示(&V)");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->enabled);
    item->action();
  }
  EXPECT_EQ(opened, 2);
}

TEST(FormDrawing, WithoutAWindowTheItemDoesNothing) {
  DialogFolder folder;
  auto form = folder.ShownForm();
  // OnShowDrawing stays unset here, so the action runs with no handler and must leave the dialog
  // open.
  const std::vector<forms::TMenuItem> menu = form->SG1.ContextMenu();
  Item(menu, u"図面を表示(&V)")->action();
  EXPECT_FALSE(form->Closed());
}

TEST(FormDrawing, TheWindowClosesWhileTheDrawingDataIsStillThere) {
  struct Case {
    const char* name;
    void (TForm1::*press)();
  };
  const Case test_data[] = {{"OK", &TForm1::Button1Click}, {"cancel", &TForm1::Button2Click}};
  for (const Case& c : test_data) {
    DialogFolder folder;
    auto form = folder.ShownForm();
    bool had_data = false;
    int closed = 0;
    form->OnCloseDrawing = [&] {
      ++closed;
      // Sampled inside the callback, since only the state at the moment of closing shows the
      // order; a check after the press would come too late.
      had_data = form->JG != nullptr;
    };
    ((*form).*c.press)();
    EXPECT_EQ(closed, 1) << c.name;
    EXPECT_TRUE(had_data) << c.name;
  }
}

TEST(FormDrawing, TheGridsTellEachChangeTheWindowFollows) {
  struct Case {
    const char* name;
    std::function<void(TForm1&)> change;
    // Optional setup, doing nothing unless a case supplies it: "clear" fills in the defaults
    // first, so that there are values to remove.
    std::function<void(TForm1&)> before = [](TForm1&) {};
  };
  const Case test_data[] = {
      {"current row", [](TForm1& f) { f.SG1.SetRow(5); }},
      {"range", [](TForm1& f) { f.SG1.ExtendTo(9); }},
      {"typing", [](TForm1& f) { f.SG1.BeginEditWith(u"7"); }},
      {"cell", [](TForm1& f) { f.SG1.SetCell(7, 3, u"4"); }},
      {"defaults", [](TForm1& f) { f.Button3Click(); }},
      {"clear", [](TForm1& f) { f.Button4Click(); }, [](TForm1& f) { f.Button3Click(); }},
      {"undo", [](TForm1& f) { f.Button3Click(), f.Undo(); }},
      {"focus", [](TForm1& f) { f.SG2.SetFocus(); }},
  };
  for (const Case& c : test_data) {
    DialogFolder folder;
    auto form = folder.ShownForm();
    c.before(*form);
    int told = 0;
    // Hooked up after the setup, so that its own notifications are not counted. Both grids share
    // the counter, as either may report the change.
    form->SG1.OnStateChange = [&] { ++told; };
    form->SG2.OnStateChange = [&] { ++told; };
    c.change(*form);
    // A change may be told more than once; only silence fails.
    EXPECT_GT(told, 0) << c.name;
  }
}

}  // namespace
