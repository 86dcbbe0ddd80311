// The grids' context menu and the mapping files through the dialog in
// memory: the items, their access keys and when they are greyed, what each
// does, the right click's current cell, and export and import through a
// backend whose file dialogs, message boxes and clipboard are scripted.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FormTestKit.h"
#include "MappingFile.h"

namespace {

using formkit::DialogFolder;
using forms::TFileRequest;
using forms::TMenuItem;
using testsupport::U8;

// The system's services as a test scripts them.
class DesktopBackend : public formkit::RecordingBackend {
 public:
  std::deque<std::optional<std::u16string>> answers;  // the file dialogs' answers, in order
  // Every request is logged, including those that end as cancelled.
  std::vector<TFileRequest> requests;
  std::vector<std::u16string> messages;
  // Without a value there is no text on the clipboard; an empty string still counts as text.
  std::optional<std::u16string> clipboard;

  // Logs the request, then uses up one scripted answer. A null answer means the user cancelled,
  // and an exhausted queue counts as cancelled too, so an unexpected dialog shows up only in
  // requests.
  std::optional<std::u16string> ChooseFile(const TFileRequest& request) override {
    requests.push_back(request);
    if (answers.empty()) return std::nullopt;
    std::optional<std::u16string> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // Each message must be a warning under the dialog's own title. Checking that here lets the tests
  // look at the text alone.
  void ShowMessage(const std::u16string& caption, const std::u16string& text,
                   forms::TMessageKind kind) override {
    EXPECT_EQ(kind, forms::TMessageKind::Warning);
    EXPECT_EQ(U8(caption), U8(u"q274－SXF→通常・線色線種変更２"));
    messages.push_back(text);
  }
  bool ClipboardHasText() override { return clipboard.has_value(); }
  // Runs the callback before returning, on a view of the stored string, and does not call it when
  // there is no text. The view holds only for the duration of the call.
  void UseClipboardText(const std::function<void(std::u16string_view)>& use) override {
    if (clipboard) use(*clipboard);
  }
  // Putting text on this clipboard cannot fail, so the result is always true.
  bool PutClipboardText(const std::u16string& text) override {
    clipboard = text;
    return true;
  }
};

// GoogleTest builds a new fixture for each test, so the folder, the scripted answers, the cells
// and the undo history start fresh every time.
class FormMapping : public testing::Test {
 protected:
  void SetUp() override {
    form_ = folder_.ShownForm(&desktop_);
  }
  TForm1& Form() { return *form_; }
  std::u16string File(std::u16string_view name) const { return folder_.Dir().File(name); }

  // The cells of both value columns, SG1 first.
  std::vector<std::u16string> Cells() {
    // Flattens both grids into 288 strings: indices 0 to 255 are SG1 rows 1 to 256, and 256 to 287
    // are SG2 rows 1 to 32. SG2 row 7 is therefore at 256 + 6. Comparing two such lists shows
    // whether anything in either value column changed.
    std::vector<std::u16string> cells;
    for (int r = 1; r <= 256; ++r) cells.push_back(Form().SG1.Cell(7, r));
    for (int r = 1; r <= 32; ++r) cells.push_back(Form().SG2.Cell(4, r));
    return cells;
  }
  // Finds an item by its full caption, access key included. A miss records a failure and returns
  // the first item, so the menu must not be empty. The reference points into the caller's vector
  // and lasts only as long as that does.
  const TMenuItem& Item(std::vector<TMenuItem>& menu, std::u16string_view caption) {
    for (const TMenuItem& item : menu) {
      if (item.caption == caption) return item;
    }
    ADD_FAILURE() << "no item " << U8(caption);
    return menu.front();
  }
  // Acts as a click on the item would: a greyed item fails the test and its action is not run. The
  // menu is taken by value, so the item stays alive while its action runs, even if that action
  // changes the grid.
  void Choose(std::vector<TMenuItem> menu, std::u16string_view caption) {
    const TMenuItem& item = Item(menu, caption);
    ASSERT_TRUE(item.enabled) << U8(caption);
    item.action();
  }
  // The answer has to be queued first, because the action asks for the file while it runs. Export
  // goes through SG1's menu and Import through SG2's, though each handles both grids.
  void Export(const std::u16string& path) {
    desktop_.answers.push_back(path);
    Choose(Form().SG1.ContextMenu(), u"マッピングを書き出す(&E)…");
  }
  void Import(const std::u16string& path) {
    desktop_.answers.push_back(path);
    Choose(Form().SG2.ContextMenu(), u"マッピングを読み込む(&I)…");
  }

  DialogFolder folder_;
  DesktopBackend desktop_;
  // Declared last so that it is destroyed first, while the backend it was given and its folder
  // still exist.
  std::unique_ptr<TForm1> form_;
};

TEST_F(FormMapping, BothGridsHaveTheItemsWithAccessKeysAndShortcuts) {
  struct Expected {
    const char16_t* caption;
    const char16_t* shortcut;
  };
  // The order is part of the check, and empty captions are separators. Paste stands at index 4,
  // which other tests use directly.
  const Expected expected[] = {
      {u"元に戻す(&U)", u"Ctrl+Z"}, {u"やり直し(&R)", u"Ctrl+Y"}, {u"", u""},
      {u"コピー(&C)", u"Ctrl+C"},   {u"貼り付け(&P)", u"Ctrl+V"}, {u"削除(&D)", u"Del"},
      {u"", u""},
      {u"マッピングを書き出す(&E)…", u""}, {u"マッピングを読み込む(&I)…", u""},
      {u"", u""},
      {u"図面を表示(&V)", u""},
  };
  for (forms::TStringGrid* grid : {&Form().SG1, &Form().SG2}) {
    SCOPED_TRACE(U8(grid->Name()));
    const std::vector<TMenuItem> menu = grid->ContextMenu();
    // Stops the test on a different count, because the loop uses the same index for both lists.
    ASSERT_EQ(menu.size(), std::size(expected));
    for (std::size_t i = 0; i < menu.size(); ++i) {
      EXPECT_EQ(U8(menu[i].caption), U8(expected[i].caption));
      EXPECT_EQ(U8(menu[i].shortcut), U8(expected[i].shortcut));
      EXPECT_EQ(menu[i].Separator(), menu[i].caption.empty());
      if (!menu[i].Separator()) {
        EXPECT_TRUE(menu[i].action) << U8(menu[i].caption);
      }
    }
  }
}

TEST_F(FormMapping, ItemsThatCannotActAreGreyed) {
  struct Case {
    const char* what;
    bool clipboard;
    std::u16string cell;  // SG1 row 3's text
    bool range;           // rows 3 to 5 selected
    bool paste, clear;
  };
  const Case cases[] = {
      {"empty clipboard, a value", false, u"2", false, false, true},
      {"text on the clipboard", true, u"2", false, true, true},
      {"an empty cell: nothing to delete", true, u"", false, true, false},
      {"a range with one value", false, u"7", true, false, true},
  };
  // A fresh dialog has nothing to undo or redo.
  std::vector<TMenuItem> fresh = Form().SG1.ContextMenu();
  EXPECT_FALSE(Item(fresh, u"元に戻す(&U)").enabled);
  EXPECT_FALSE(Item(fresh, u"やり直し(&R)").enabled);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resets the dialog between cases. Rows 3 to 5 are then blanked, so the text set next is all
    // that 削除 can find in the selection.
    Form().Button4Click();
    for (int r = 3; r <= 5; ++r) Form().SG1.SetCell(7, r, u"");
    // In the range case the value goes to row 5, the last selected row, while row 3 stays empty.
    // One filled cell anywhere in the range must be enough to enable 削除.
    Form().SG1.SetCell(7, c.range ? 5 : 3, c.cell);
    desktop_.clipboard = c.clipboard ? std::optional<std::u16string>(u"1\r\n") : std::nullopt;
    Form().SG1.SetRow(3);
    if (c.range) Form().SG1.ExtendTo(5);
    // The menu is fetched after the state is set, because each item carries the enabled flag it
    // was built with.
    std::vector<TMenuItem> menu = Form().SG1.ContextMenu();
    // 設定クリア above may have made a step to undo.
    EXPECT_EQ(Item(menu, u"元に戻す(&U)").enabled, Form().CanUndo());
    EXPECT_EQ(Item(menu, u"やり直し(&R)").enabled, Form().CanRedo());
    EXPECT_TRUE(Item(menu, u"コピー(&C)").enabled);
    EXPECT_EQ(Item(menu, u"貼り付け(&P)").enabled, c.paste);
    EXPECT_EQ(Item(menu, u"削除(&D)").enabled, c.clear);
    EXPECT_TRUE(Item(menu, u"マッピングを書き出す(&E)…").enabled);
    EXPECT_TRUE(Item(menu, u"マッピングを読み込む(&I)…").enabled);
  }
}

TEST_F(FormMapping, CopyPasteAndDeleteDoTodaysActions) {
  forms::TStringGrid& g = Form().SG1;
  g.SetCell(7, 10, u"3");
  g.SetCell(7, 11, u"4");
  g.SetRow(10);
  g.ExtendTo(11);
  Choose(g.ContextMenu(), u"コピー(&C)");
  // Each copied row ends in CR LF, the last one included.
  EXPECT_EQ(U8(desktop_.clipboard.value_or(u"")), "3\r\n4\r\n");
  // SetRow drops the range and selects one row. The paste still fills two rows, 20 and 21, because
  // the clipboard decides how many are written.
  g.SetRow(20);
  Choose(g.ContextMenu(), u"貼り付け(&P)");
  EXPECT_EQ(U8(g.Cell(7, 20)), "3");
  EXPECT_EQ(U8(g.Cell(7, 21)), "4");
  g.SetRow(20);
  g.ExtendTo(21);
  Choose(g.ContextMenu(), u"削除(&D)");
  EXPECT_EQ(U8(g.Cell(7, 20)), "");
  EXPECT_EQ(U8(g.Cell(7, 21)), "");
  // The cells that were copied are outside the deleted range and keep their values.
  EXPECT_EQ(U8(g.Cell(7, 10)), "3");
}

TEST_F(FormMapping, ARightClickMakesAnUnselectedValueCellCurrentAndKeepsASelectedRange) {
  forms::TStringGrid& g = Form().SG1;
  struct Case {
    const char* what;
    int col, row;
    int current, top, bottom;  // after the click, with rows 10..14 selected
  };
  // ExtendTo(14) makes 14 the current row. A click on row 12, inside the range, leaves that as it
  // is, and so does a click on a fixed column or the header. Only row 40 in the value column
  // starts a new selection.
  const Case cases[] = {
      {"a value cell outside the range", 7, 40, 40, 40, 40},
      {"a selected value cell", 7, 12, 14, 10, 14},
      {"the current cell of the range", 7, 14, 14, 10, 14},
      {"a count cell", 3, 40, 14, 10, 14},
      {"the header", 7, 0, 14, 10, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetRow followed by ExtendTo rebuilds the range 10 to 14, whatever the previous click
    // selected.
    g.SetRow(10);
    g.ExtendTo(14);
    g.PointForMenu(c.col, c.row);
    EXPECT_EQ(g.Row(), c.current);
    EXPECT_EQ(g.Col(), 7);
    EXPECT_EQ(g.SelectionTop(), c.top);
    EXPECT_EQ(g.SelectionBottom(), c.bottom);
  }
}

TEST_F(FormMapping, ARightClickElsewhereEndsAnEditAndKeepsTheTypedValue) {
  forms::TStringGrid& g = Form().SG2;
  g.SetRow(2);
  // The full-width digit is stored as a plain 5.
  g.BeginEditWith(u"５");
  // The edit has to end before the current row moves; otherwise the typed value would be stored in
  // row 9 instead of row 2.
  g.PointForMenu(4, 9);
  EXPECT_FALSE(g.Editing());
  EXPECT_EQ(U8(g.Cell(4, 2)), "5");
  EXPECT_EQ(g.Row(), 9);
}

TEST_F(FormMapping, ExportAsksTheSaveDialogInTheExesFolder) {
  desktop_.answers.push_back(std::nullopt);  // cancelled
  Choose(Form().SG1.ContextMenu(), u"マッピングを書き出す(&E)…");
  ASSERT_EQ(desktop_.requests.size(), 1u);
  const TFileRequest& r = desktop_.requests[0];
  EXPECT_EQ(r.kind, TFileRequest::Kind::Save);
  EXPECT_EQ(r.folder, Form().AppPath);
  EXPECT_EQ(U8(r.file_name), U8(u"マッピング.csv"));
  EXPECT_EQ(U8(r.filter_name), "CSV (*.csv)");
  EXPECT_EQ(U8(r.filter_pattern), "*.csv");
  EXPECT_EQ(U8(r.default_extension), "csv");
  // Cancelling is not a failure, so no message appears.
  EXPECT_TRUE(desktop_.messages.empty());
}

TEST_F(FormMapping, ExportWritesTheCellsAsTheGridShowsThem) {
  Form().Button3Click();
  Form().SG1.SetCell(7, 4, u"");
  Form().SG1.SetCell(7, 5, u"1,2");  // not a valid value, written as it is
  Form().SG2.SetCell(4, 6, u"\"9\"");
  // A value still in the editor counts, normalised as it is stored.
  Form().SG2.SetRow(7);
  // The editor is left open on purpose: the export has to end the edit itself, or row 7 would be
  // written with its old value.
  Form().SG2.BeginEditWith(u"１１");
  const std::u16string path = File(u"マッピング.csv");
  Export(path);
  EXPECT_TRUE(desktop_.messages.empty());
  // Read after the export, so the list holds the value that the export took from the editor.
  const std::vector<std::u16string> cells = Cells();
  const std::vector<std::u16string> colours(cells.begin(), cells.begin() + 256);
  const std::vector<std::u16string> ltps(cells.begin() + 256, cells.end());
  // Index 6 is row 7, where the full-width 11 was typed.
  EXPECT_EQ(U8(ltps[6]), "11");
  // Compares the whole file with what the writer gives for the same cells. The two searches below
  // check literal text, so a mistake in the writer itself would show as well.
  EXPECT_EQ(testsupport::ReadBytes(path), mappingfile::Write(colours, ltps));
  const std::string bytes = testsupport::ReadBytes(path);
  // An empty value leaves nothing after the last comma, and a value that contains a comma is
  // quoted.
  EXPECT_NE(bytes.find(U8(u"線色,4,\r\n線色,5,\"1,2\"\r\n")), std::string::npos);
  // Quotes inside a value are doubled and the value is then quoted: \"9\" with its own quotes
  // becomes three quotes, 9, three quotes.
  EXPECT_NE(bytes.find(U8(u"線種,6,\"\"\"9\"\"\"\r\n")), std::string::npos);
}

TEST_F(FormMapping, AFailedExportKeepsTheOldFileAndSaysWhy) {
  const std::u16string path = File(u"old.csv");
  testsupport::WriteBytes(path, "old bytes");
  // The fault is set through a free function and not through the fixture, so it would outlast this
  // test. It is turned off with -1 as soon as the export returns.
  platform::SetWriteFaultForTesting(100);
  Export(path);
  platform::SetWriteFaultForTesting(-1);
  EXPECT_EQ(testsupport::ReadBytes(path), "old bytes");
  ASSERT_EQ(desktop_.messages.size(), 1u);
  const std::u16string& m = desktop_.messages[0];
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(m.rfind(u"マッピングを書き出せませんでした。\n\n" + path + u"\n\n", 0), 0u) << U8(m);
  // The system's wording varies, so only its presence is checked: the message must be longer than
  // the fixed part.
  EXPECT_GT(m.size(), (u"マッピングを書き出せませんでした。\n\n" + path + u"\n\n").size()) << "the system's why";

  // A folder that does not exist.
  desktop_.messages.clear();
  // The missing folder is reported as a failure that names the path.
  Export(File(u"no such folder/x.csv"));
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_NE(desktop_.messages[0].find(u"no such folder"), std::u16string::npos);
}

// Each step of the export's write failing as the system fails it: an
// existing file of that name stays whole, nothing stray is left, and the
// user is told; a file another process holds for a moment is written once
// it lets go.
TEST_F(FormMapping, EachFailedStepOfAnExportKeepsTheOldFile) {
  using platform::WriteStep;
  // times is how often the step fails, with -1 for every attempt. held makes the failure look like
  // a file in use by another process, and written is whether the new content is expected to
  // arrive.
  const struct {
    const char* what;
    WriteStep step;
    int times;
    bool held;
    bool written;
  } test_data[] = {
      {"temporary file", WriteStep::Create, 1, false, false},
      {"flush", WriteStep::Flush, 1, false, false},
      {"replace, disk full", WriteStep::Replace, 1, false, false},
      {"replace, held past the retries", WriteStep::Replace, -1, true, false},
      {"replace, held for a moment", WriteStep::Replace, 3, true, true},
  };
  // The cases show when a retry is made. A replace that fails once with a full disk is not tried
  // again, since a second attempt would have succeeded and written the file. A held file is tried
  // more than three times, so three failures still end in a written file, while endless ones end
  // in the message.
  for (const auto& t : test_data) {
    SCOPED_TRACE(t.what);
    // A new folder for each case, so the listing below shows only what this export left behind.
    const testsupport::ScopedTempDir dir;
    const std::u16string path = dir.File(u"old.csv");
    testsupport::WriteBytes(path, "old bytes");
    desktop_.messages.clear();
    platform::SetStepFaultForTesting(t.step, t.times, t.held);
    Export(path);
    // Zero clears the fault. It is needed most after the -1 case, which would otherwise go on
    // failing in later exports.
    platform::SetStepFaultForTesting(t.step, 0);
    // old.csv must be the only entry, so the temporary file is gone after a failure as well as
    // after success.
    EXPECT_EQ(testsupport::Listing(dir.path()), std::vector<std::string>{"old.csv"});
    if (t.written) {
      EXPECT_NE(testsupport::ReadBytes(path), "old bytes");
      EXPECT_TRUE(desktop_.messages.empty());
    } else {
      EXPECT_EQ(testsupport::ReadBytes(path), "old bytes");
      ASSERT_EQ(desktop_.messages.size(), 1u);
      EXPECT_EQ(desktop_.messages[0].rfind(u"マッピングを書き出せませんでした。\n\n" + path + u"\n\n", 0), 0u);
      // What stays, and what to try.
      EXPECT_NE(desktop_.messages[0].find(u"元のまま残っています。"), std::u16string::npos);
      EXPECT_NE(desktop_.messages[0].find(u"もう一度書き出してください。"), std::u16string::npos);
    }
  }
}

TEST_F(FormMapping, ExportNeverOverwritesTheExchangeOrTheSettingsFile) {
  folder_.WriteExchange({"hd"});
  const std::string exchange = folder_.ReadExchange();
  folder_.WriteSettings("kept\r\n");
  // AppPath already ends in a separator. The lower-case spelling has to be refused even where the
  // file system treats it as a different file.
  std::u16string upper = Form().AppPath + u"jwc_temp.txt";
  for (const std::u16string& path : {Form().AppPath + u"JWC_TEMP.TXT", upper, Form().DatFile}) {
    SCOPED_TRACE(U8(path));
    desktop_.messages.clear();
    Export(path);
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(U8(desktop_.messages[0]),
              U8(u"マッピングを書き出せませんでした。\n\n" + path + u"\n\nq274 が使うファイルには書き出せません"));
  }
  // Both files are read again after all three attempts, since a message alone would not show that
  // they were left untouched.
  EXPECT_EQ(folder_.ReadExchange(), exchange);
  EXPECT_EQ(folder_.ReadSettings(), "kept\r\n");
}

// Another spelling of the name reaches the same file: the files are
// compared, not their names. The settings file does not exist yet.
TEST_F(FormMapping, ExportNeverReachesTheToolsFilesByAnotherSpelling) {
  folder_.WriteExchange({"hd"});
  const std::string exchange = folder_.ReadExchange();
  // The exe is given real content so that there is a file to compare with, and so that an
  // overwrite would show.
  testsupport::WriteBytes(folder_.ExePath(), "MZ");
  const std::filesystem::path dir = folder_.Dir().path();
  std::filesystem::create_directories(dir / "sub");
  std::error_code no_link;
  // Creating a symbolic link can fail, for example on Windows without the needed right. The
  // error_code form reports that without throwing, and the link cases are then skipped.
  std::filesystem::create_directory_symlink(dir, dir / "link", no_link);
  const std::u16string sep(1, platform::PathSeparator());
  // Goes into sub and back out with .., so the path ends in the same folder under a different
  // spelling. sub has to exist for this to resolve.
  const std::u16string up = testsupport::ToU16(dir / "sub") + sep + u".." + sep;
  const std::u16string link = testsupport::ToU16(dir / "link") + sep;
  struct Case {
    std::u16string path;
    bool needs_link = false;
  };
  std::vector<Case> cases = {
      {up + u"JWC_TEMP.TXT"}, {up + u"q274.dat"}, {up + u"q274.exe"},
      {link + u"JWC_TEMP.TXT", true}, {link + u"q274.dat", true}, {link + u"q274.exe", true},
  };
#ifdef _WIN32
  // Win32 drops trailing dots and spaces from a file name, and a colon suffix names another data
  // stream of the same file, so these spellings all reach the protected files.
  for (const char16_t* name : {u"JWC_TEMP.TXT.", u"JWC_TEMP.TXT ", u"q274.dat.", u"Q274.DAT..", u"q274.exe.",
                               u"JWC_TEMP.TXT:x"}) {
    cases.push_back({Form().AppPath + name});
    cases.push_back({up + name});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.path));
    if (c.needs_link && no_link) continue;
    desktop_.messages.clear();
    Export(c.path);
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(U8(desktop_.messages[0]),
              U8(u"マッピングを書き出せませんでした。\n\n" + c.path + u"\n\nq274 が使うファイルには書き出せません"));
    EXPECT_EQ(folder_.ReadExchange(), exchange);
    // The settings file does not exist, so there is nothing to compare with at that path. The
    // export still has to recognise it and must not create it.
    EXPECT_FALSE(testsupport::Exists(folder_.Settings()));
    EXPECT_EQ(testsupport::ReadBytes(folder_.ExePath()), "MZ");
  }
  std::vector<std::string> listing = {"JWC_TEMP.TXT", "q274.exe", "sub"};
  // The link sorts between JWC_TEMP.TXT and q274.exe, hence position 1.
  if (!no_link) listing.insert(listing.begin() + 1, "link");
  EXPECT_EQ(testsupport::Listing(dir), listing) << "nothing new, no temporary file";
  // A file of another name beside them is written.
  desktop_.messages.clear();
  // Uses the same detour through sub, which shows that the target is what gets refused and not the
  // form of the path.
  Export(up + u"mapping.csv");
  EXPECT_TRUE(desktop_.messages.empty());
  EXPECT_TRUE(testsupport::Exists(File(u"mapping.csv")));
}

TEST_F(FormMapping, ImportSetsTheCellsAndOnlyOkStoresThem) {
  const std::u16string path = File(u"office.csv");
  // Begins with a heading row and gives one value as a full-width digit, which arrives in the cell
  // as a plain 5.
  testsupport::WriteBytes(path, U8(u"種別,SXF-No,値\r\n線色,1,５\r\n線種,16,19\r\n"));
  Form().SG1.SetCell(7, 2, u"8");
  Import(path);
  // The streamed text is evaluated only when the assertion fails, that is when there is a first
  // message to read.
  ASSERT_TRUE(desktop_.messages.empty()) << U8(desktop_.messages[0]);
  ASSERT_EQ(desktop_.requests.size(), 1u);
  EXPECT_EQ(desktop_.requests[0].kind, TFileRequest::Kind::Open);
  EXPECT_EQ(desktop_.requests[0].folder, Form().AppPath);
  EXPECT_EQ(U8(desktop_.requests[0].filter_name), "CSV (*.csv)");
  EXPECT_EQ(U8(Form().SG1.Cell(7, 1)), "5");
  EXPECT_EQ(U8(Form().SG2.Cell(4, 16)), "19");
  EXPECT_EQ(U8(Form().SG1.Cell(7, 2)), "8") << "rows the file does not name keep their values";
  // SG1 row r is stored in cl[100 + r] and SG2 row r in tp[30 + r], so row 1 is cl[101] and row 16
  // is tp[46].
  EXPECT_EQ(Form().cl[101], 0) << "nothing stored before OK";
  EXPECT_EQ(Form().tp[46], 0);
  Form().Button1Click();
  EXPECT_EQ(Form().cl[101], 5);
  // OK stores all the cells, so the value set before the import is stored along with the imported
  // ones.
  EXPECT_EQ(Form().cl[102], 8);
  EXPECT_EQ(Form().tp[46], 19);
}

// An import is one step: the menu's 元に戻す takes all of it back, with the
// current cell, and やり直し does it again; a failed import makes no step.
TEST_F(FormMapping, TheMenuUndoesAndRedoesAWholeImport) {
  const std::u16string path = File(u"office.csv");
  testsupport::WriteBytes(path, U8(u"線色,1,5\r\n線色,200,9\r\n線種,3,12\r\n"));
  // Gives the undo a current row other than the first to bring back.
  Form().SG1.SetRow(7);
  const std::vector<std::u16string> before = Cells();
  Import(path);
  const std::vector<std::u16string> imported = Cells();
  // If the import changed nothing, the undo checks below would pass without proving anything.
  ASSERT_NE(imported, before);
  Choose(Form().SG1.ContextMenu(), u"元に戻す(&U)");
  EXPECT_EQ(Cells(), before);
  EXPECT_EQ(Form().SG1.Row(), 7);
  // The import was the only step; choosing row 7 before it made none.
  EXPECT_FALSE(Form().CanUndo());
  // The undo came from SG1's menu and the redo comes from SG2's, so both grids share one history.
  Choose(Form().SG2.ContextMenu(), u"やり直し(&R)");
  EXPECT_EQ(Cells(), imported);

  // The first line is valid and the second names row 300, outside SG1's 256. The file is refused
  // as a whole, so row 1 must not become 4.
  testsupport::WriteBytes(path, U8(u"線色,1,4\r\n線色,300,1\r\n"));
  Import(path);
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(Cells(), imported);
  Choose(Form().SG1.ContextMenu(), u"元に戻す(&U)");
  EXPECT_EQ(Cells(), before) << "the failed import made no step of its own";
}

TEST_F(FormMapping, ImportThenCancelStoresNothing) {
  const std::u16string path = File(u"office.csv");
  testsupport::WriteBytes(path, U8(u"線色,1,5\r\n"));
  Import(path);
  Form().Button2Click();
  // The imported 5 was only in the cell; closing with Button2 leaves the stored value at 0.
  EXPECT_EQ(Form().cl[101], 0);
}

TEST_F(FormMapping, AFailedImportShowsItsMessageAndChangesNoCell) {
  struct Case {
    const char* what;
    std::u16string name;
    std::optional<std::string> bytes;  // none: no such file
    std::u16string why;
  };
  const Case cases[] = {
      {"a row out of range",
       u"a.csv",
       U8(u"種別,SXF-No,値\r\n線色,1,2\r\n線色,2,3\r\n\r\n線色,300,1\r\n"),
       u"5 行目: 線色 の SXF-No 300 は範囲外です"},
      {"a value OK refuses", u"b.csv", U8(u"線色,1,2\r\n線種,10,10\r\n"),
       u"2 行目: 線種 の SXF-No 10 の値 「10」 は使えません（0～9、11～19）"},
      {"too large", u"c.csv", std::string(mappingfile::kMaxFileBytes + 1, ' '),
       u"ファイルが大きすぎます（マッピングファイルは 4 MB まで）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop_.messages.clear();
    Form().Button3Click();
    const std::vector<std::u16string> before = Cells();
    const std::u16string path = File(c.name);
    if (c.bytes) testsupport::WriteBytes(path, *c.bytes);
    Import(path);
    // Both rejected tables begin with valid rows. Those must not reach the grid either, so the
    // content has to be checked in full before a cell is set.
    EXPECT_EQ(Cells(), before);
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(U8(desktop_.messages[0]), U8(u"マッピングを読み込めませんでした。\n\n" + path + u"\n\n" + c.why));
  }
  // A file that is not there: the system's why.
  desktop_.messages.clear();
  const std::vector<std::u16string> before = Cells();
  Import(File(u"missing.csv"));
  EXPECT_EQ(Cells(), before);
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].rfind(u"マッピングを読み込めませんでした。\n\n", 0), 0u);
  // As with a failed export, the system's text is not fixed, so the check is only that something
  // follows the path.
  EXPECT_GT(desktop_.messages[0].size(), (u"マッピングを読み込めませんでした。\n\n" + File(u"missing.csv") + u"\n\n").size());
}

TEST_F(FormMapping, ACancelledOpenDialogChangesNothing) {
  const std::vector<std::u16string> before = Cells();
  desktop_.answers.push_back(std::nullopt);
  Choose(Form().SG1.ContextMenu(), u"マッピングを読み込む(&I)…");
  EXPECT_EQ(Cells(), before);
  EXPECT_TRUE(desktop_.messages.empty());
}

TEST_F(FormMapping, ExportThenImportGivesTheSameCells) {
  Form().Button3Click();
  // Covers an empty value, signed numbers and the last row of SG2. +3 and -0 have to come back as
  // typed, not rewritten as 3 and 0.
  Form().SG1.SetCell(7, 100, u"");
  Form().SG1.SetCell(7, 101, u"+3");
  Form().SG1.SetCell(7, 102, u"-0");
  Form().SG2.SetCell(4, 32, u"19");
  const std::vector<std::u16string> exported = Cells();
  const std::u16string path = File(u"round.csv");
  Export(path);
  Form().Button4Click();
  // Confirms that Button4Click really changed the cells, so that equality at the end can only come
  // from the import.
  ASSERT_NE(Cells(), exported);
  Import(path);
  ASSERT_TRUE(desktop_.messages.empty()) << U8(desktop_.messages[0]);
  EXPECT_EQ(Cells(), exported);
}

// A typed value that OK would take for 0 goes into the file as it stands,
// and the import of that file names it instead of taking it for no change.
TEST_F(FormMapping, AnExportedValueThatIsNoIntegerIsRefusedOnImport) {
  Form().Button3Click();
  Form().SG1.BeginEditWith(u"3.0");
  Form().SG1.EndEdit();
  const std::u16string path = File(u"typed.csv");
  Export(path);
  Form().Button4Click();
  // Taken after the clear, so a refused import must leave exactly these cells.
  const std::vector<std::u16string> cleared = Cells();
  Import(path);
  EXPECT_EQ(Cells(), cleared);
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(U8(desktop_.messages[0]), U8(u"マッピングを読み込めませんでした。\n\n" + path +
                                         u"\n\n2 行目: 線色 の SXF-No 1 の値 「3.0」 は整数ではありません"));
}

// The grid's one paste path, through the dialog in memory: Ctrl+V (what the
// Win32 grid calls, TStringGrid::PasteClipboard) and the menu's 貼り付け
// give the same cells and the same answer for each clipboard text; an open
// editor takes a single line's value through the same path, and a column
// still goes to the cells.
TEST(FormClipboard, TheKeysTheEditorAndTheMenuPasteAlike) {
  const std::u16string too_long(33, u'4');
  const struct {
    const char* name;
    std::u16string clipboard;
    bool accepted;
    std::vector<std::u16string> rows;        // SG1 rows 2.. afterwards, when accepted
    std::optional<std::u16string> editor;    // what an open editor is given
  } test_data[] = {
      {"a column", u"3\r\n4\r\n5\r\n", true, {u"3", u"4", u"5"}, std::nullopt},
      {"LF lines, none at the end", u"6\n\uFF17", true, {u"6", u"7"}, std::nullopt},
      {"a lone CR ends a line", u"5\r6", true, {u"5", u"6"}, std::nullopt},
      {"one line", u"7\r\n", true, {u"7"}, u"7"},
      {"cells side by side: the first", u"1\t2", true, {u"1"}, u"1"},
      {"an empty text", u"", true, {}, std::nullopt},
      {"a value too long for a cell", too_long, false, {}, too_long},
      {"a control character", u"1\x01", false, {}, std::nullopt},
      {"a column with a line too long", u"3\r\n" + too_long, false, {}, std::nullopt},
  };
  // Keys calls PasteClipboard directly, Menu runs the item's action, and Editor calls
  // PasteClipboard with a callback while a cell is being edited.
  enum class Way { Keys, Menu, Editor };
  struct Outcome {
    bool accepted = true;
    std::vector<std::u16string> cells;  // SG1's value column
    std::optional<std::u16string> given;
  };
  // Builds a new folder, backend and dialog for each paste, so the three ways start from equal
  // cells. The paste begins at row 2, which leaves row 1 to show that nothing above the current
  // row is written.
  const auto paste = [](Way way, const std::u16string& text) {
    DialogFolder folder;
    DesktopBackend desktop;
    std::unique_ptr<TForm1> form = folder.NewForm(&desktop);
    form->Show();
    desktop.clipboard = text;
    forms::TStringGrid& grid = form->SG1;
    grid.SetFocus();
    grid.SetRow(2);
    Outcome outcome;
    if (way == Way::Keys) {
      outcome.accepted = grid.PasteClipboard();
    } else if (way == Way::Menu) {
      const std::vector<TMenuItem> menu = grid.ContextMenu();
      EXPECT_EQ(U8(menu[4].caption), U8(u"貼り付け(&P)"));
      // The action returns nothing, so accepted keeps its default of true this way; the menu is
      // compared by its cells only.
      menu[4].action();
    } else {
      grid.BeginEdit();
      // The callback stands in for the editor: it notes the value and refuses one longer than
      // MaxLength, and that refusal becomes PasteClipboard's result. When the text goes to the
      // cells the callback is not called and given stays empty.
      outcome.accepted = grid.PasteClipboard([&](std::u16string_view value) {
        outcome.given = std::u16string(value);
        return value.size() <= static_cast<std::size_t>(grid.MaxLength);
      });
      // Drops the open editor so that the cells read next hold only what the paste itself wrote.
      grid.CancelEdit();
    }
    for (int r = 1; r <= 256; ++r) outcome.cells.push_back(grid.Cell(7, r));
    return outcome;
  };
  // Pasting an empty text changes nothing, so this gives the cells of a dialog as it is first
  // shown.
  const std::vector<std::u16string> untouched = paste(Way::Keys, u"").cells;
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    const Outcome keys = paste(Way::Keys, c.clipboard);
    const Outcome menu = paste(Way::Menu, c.clipboard);
    EXPECT_EQ(keys.accepted, c.accepted);
    // The refused texts have no expected rows, so all cells must match the baseline. In the column
    // with one line too long, the valid 3 before it must not be pasted either.
    EXPECT_EQ(keys.cells, menu.cells);
    for (std::size_t k = 0; k < keys.cells.size(); ++k) {
      // k is the row less 1, and the paste starts at row 2, so k = 1 takes rows[0]. Row 1 is given
      // the index rows.size(), which falls through to the untouched value. For three pasted lines
      // k = 1 to 3 use them, and k = 4 is past the end again.
      const std::size_t pasted = k >= 1 ? k - 1 : c.rows.size();
      const std::u16string expected = pasted < c.rows.size() ? c.rows[pasted] : untouched[k];
      EXPECT_EQ(U8(keys.cells[k]), U8(expected)) << "row " << k + 1;
    }
    // An open editor: a column goes to the cells as above, a line's value
    // to the editor, which refuses what it cannot hold.
    const Outcome editor = paste(Way::Editor, c.clipboard);
    EXPECT_EQ(editor.accepted, c.accepted);
    // The dash stands for a callback that was not called, which keeps that apart from a call with
    // an empty value.
    EXPECT_EQ(U8(editor.given.value_or(u"-")), U8(c.editor.value_or(u"-")));
    // The condition is the whole of the part before the question mark. A single line goes to the
    // editor and leaves the cells alone; other text gives the same cells as the keys do.
    EXPECT_EQ(editor.cells, c.editor || c.clipboard.empty() ? untouched : keys.cells);
  }
}

// Spreadsheet cells pasted side by side, or lines ended by a lone CR, give
// each row its first column's value: OK stores it, and the export imports
// again to the same cells.
TEST_F(FormMapping, PastedSpreadsheetRowsExportAndImportToTheSameCells) {
  // The last entry of rows is the row after the pasted ones. It must still show 0, so a second
  // column or a stray line that spilled downwards would be noticed.
  const struct {
    const char* name;
    std::u16string clipboard;
    std::vector<std::u16string> rows;  // SG1 rows 1.. afterwards
    std::vector<int> stored;           // cl[101..]
  } test_data[] = {
      {"two cells side by side", u"1\t2", {u"1", u"0"}, {1, 0}},
      {"a block of two rows", u"1\t2\r\n3\t4\r\n", {u"1", u"3", u"0"}, {1, 3, 0}},
      {"a lone CR", u"5\r6", {u"5", u"6", u"0"}, {5, 6, 0}},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    DialogFolder folder;
    DesktopBackend desktop;
    std::unique_ptr<TForm1> form = folder.ShownForm(&desktop);
    desktop.clipboard = c.clipboard;
    form->SG1.SetFocus();
    const std::vector<TMenuItem> menu = form->SG1.ContextMenu();
    const TMenuItem& paste = menu[4];
    ASSERT_EQ(U8(paste.caption), U8(u"貼り付け(&P)"));
    paste.action();
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
      EXPECT_EQ(U8(form->SG1.Cell(7, static_cast<int>(k) + 1)), U8(c.rows[k])) << "row " << k + 1;
    }
    std::vector<std::u16string> pasted;
    for (int r = 1; r <= 256; ++r) pasted.push_back(form->SG1.Cell(7, r));
    const std::u16string path = folder.Dir().File(u"pasted.csv");
    // Export and import each use up one answer, so the path is queued again before the import.
    desktop.answers.push_back(path);
    form->ExportMapping();
    // Clears the dialog in between, so the pasted values can come back only from the file.
    form->Button4Click();
    desktop.answers.push_back(path);
    form->ImportMapping();
    ASSERT_TRUE(desktop.messages.empty()) << U8(desktop.messages[0]);
    // All 256 rows are compared, which includes those the paste did not reach.
    for (int r = 1; r <= 256; ++r) EXPECT_EQ(form->SG1.Cell(7, r), pasted[static_cast<std::size_t>(r - 1)]);
    form->Button1Click();
    // Checked before cl is read, because the values count as stored only once OK has been
    // accepted.
    ASSERT_TRUE(form->OKflag);
    for (std::size_t k = 0; k < c.stored.size(); ++k) EXPECT_EQ(form->cl[101 + k], c.stored[k]) << "cl " << 101 + k;
  }
}

TEST_F(FormMapping, ImportedSettingsReachTheSettingsFileOnOk) {
  const std::u16string path = File(u"office.csv");
  // Written in the system's ANSI encoding, without a heading row and with the line type first. The
  // importer has to accept all three.
  testsupport::WriteBytes(path, platform::Utf16ToAnsi(u"線種,1,11\r\n線色,256,9\r\n"));
  Import(path);
  Form().Button1Click();  // OK closes and saves
  // The first three bytes are skipped before the rest is decoded as UTF-8. substr throws if the
  // file is shorter than that, so an empty file would end the test here.
  const std::vector<std::u16string> lines =
      textcodec::SplitLines(textcodec::Utf8ToUtf16(folder_.ReadSettings().substr(3)));
  // The count fits the layout: 7 lines come first, then 256 colour values at 7 to 262 and 32 line
  // types at 263 to 294, which makes 295. Row 256 is thus at 7 + 255, and the first line type
  // follows directly after it.
  ASSERT_EQ(lines.size(), 295u);
  EXPECT_EQ(U8(lines[7 + 255]), "9");   // cl[356]
  EXPECT_EQ(U8(lines[263]), "11");      // tp[31]
}

TEST(FormMappingWithoutBackend, TheMenuStillListsItsItems) {
  DialogFolder folder;
  std::unique_ptr<TForm1> form = folder.ShownForm();
  const std::vector<TMenuItem> menu = form->SG1.ContextMenu();
  // Eight items and three separators; without a backend the menu has the same shape.
  ASSERT_EQ(menu.size(), 11u);
  EXPECT_FALSE(menu[4].enabled);  // no clipboard in memory
  form->ExportMapping();          // nobody to ask: nothing happens
  form->ImportMapping();
}

}  // namespace
