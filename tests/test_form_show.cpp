// The dialog at show: paths, the filled grids, the usage count per entity
// kind, the progress texts and the stop on Escape.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FormTestKit.h"
#include "MyFunc.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using formkit::DialogFolder;
using formkit::RecordingBackend;
using formkit::ScriptedEscape;
using formkit::U8;

// The full texts add the number of the current entity, a full-width slash and the total.
const std::u16string kCounting = u"カウント中(ESC:中断)：";

// Every count cell (SG1 columns 1..6, SG2 columns 1..3) that is not empty,
// as "SG1 c,r=text".
std::vector<std::string> CountCells(TForm1& form) {
  // The order is SG1 by row and then column, followed by SG2 in the same way. Expected lists must
  // keep to it, since the vectors are compared element by element.
  std::vector<std::string> out;
  for (int r = 1; r <= 256; ++r) {
    // Column 0 holds the row number and column 7 the mapped value; both are filled from the start
    // and are left out.
    for (int c = 1; c <= 6; ++c) {
      if (!form.SG1.Cell(c, r).empty()) {
        out.push_back("SG1 " + std::to_string(c) + "," + std::to_string(r) + "=" +
                      U8(form.SG1.Cell(c, r)));
      }
    }
  }
  for (int r = 1; r <= 32; ++r) {
    for (int c = 1; c <= 3; ++c) {
      if (!form.SG2.Cell(c, r).empty()) {
        out.push_back("SG2 " + std::to_string(c) + "," + std::to_string(r) + "=" +
                      U8(form.SG2.Cell(c, r)));
      }
    }
  }
  return out;
}

// n four-number line segments with colour 101 and line type 31.
std::vector<std::string> Lines(int n) {
  // The two attribute lines are not entities, so Lines(0) still gives a file, but one with nothing
  // to count. Segment i runs from i,0 to i,1.
  std::vector<std::string> lines = {"lc101", "lt31"};
  for (int i = 0; i < n; ++i) lines.push_back(std::to_string(i) + " 0 " + std::to_string(i) + " 1");
  return lines;
}

TEST(FormShow, NoSettingsAndNoExchangeFile) {
  DialogFolder folder;
  auto form = folder.ShownForm();
  EXPECT_EQ(form->Left(), 50);
  EXPECT_EQ(form->Top(), 50);
  EXPECT_EQ(form->Width(), 610);
  EXPECT_EQ(form->Height(), 448);
  EXPECT_EQ(form->Panel3.Width(), 355);
  EXPECT_FALSE(form->OKflag);
  ASSERT_NE(form->JG, nullptr);
  EXPECT_EQ(form->JG->EntN, 0);
  EXPECT_EQ(form->LabelM.Caption(), u"");
  EXPECT_TRUE(CountCells(*form).empty());

  const std::vector<std::u16string> sg1_headers = {u"SXF-No", u"線数", u"円弧", u"文字",
                                                   u"点マ",   u"寸法", u"ｿﾘｯﾄﾞ", u"値"};
  const std::vector<std::u16string> sg2_headers = {u"SXF-No", u"線数", u"円弧", u"寸法", u"値"};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(U8(form->SG1.Cell(c, 0)), U8(sg1_headers[c]));
  for (int c = 0; c < 5; ++c) EXPECT_EQ(U8(form->SG2.Cell(c, 0)), U8(sg2_headers[c]));
  EXPECT_EQ(form->SG1.Cell(6, 0), u"\uFF7F\uFF98\uFF6F\uFF84\uFF9E");  // half-width katakana
  for (int r = 1; r <= 256; ++r) {
    EXPECT_EQ(form->SG1.Cell(0, r), IStr(r));
    EXPECT_EQ(form->SG1.Cell(7, r), u"0");
  }
  for (int r = 1; r <= 32; ++r) {
    EXPECT_EQ(form->SG2.Cell(0, r), r == 16 ? u"---" : IStr(r));
    EXPECT_EQ(form->SG2.Cell(4, r), u"0");
  }
}

TEST(FormShow, PathsFollowTheExecutable) {
  struct Case {
    std::u16string exe;
    std::u16string dat;
  };
  const Case test_data[] = {
      {u"q274.exe", u"q274.dat"},
      {u"other.exe", u"other.dat"},
      {u"tool.v2.exe", u"tool.v2.dat"},
      {u"noext", u"noext.dat"},
  };
  for (const Case& c : test_data) {
    DialogFolder folder(c.exe);
    auto form = folder.ShownForm();
    const std::u16string dir = folder.Dir().File(u"");
    EXPECT_EQ(U8(form->AppPath), U8(dir)) << U8(c.exe);
    ASSERT_FALSE(form->AppPath.empty());
    EXPECT_EQ(form->AppPath.back(), platform::PathSeparator());
    EXPECT_EQ(U8(form->DatFile), U8(folder.Dir().File(c.dat))) << U8(c.exe);
  }
}

// The exchange file is read from the executable's folder and the stored
// mapping is shown in the value cells.
TEST(FormShow, ReadsTheSelectionBesideTheExecutable) {
  DialogFolder folder;
  folder.WriteExchange(Lines(3));
  std::vector<int> values = {50, 50, 610, 448, 355, 40, 40};
  std::array<int, 357> cl{};
  std::array<int, 63> tp{};
  cl[101] = 2;
  cl[356] = 9;
  tp[46] = 1;
  tp[62] = 19;
  folder.WriteSettings(formkit::SettingsBytes(formkit::SettingsValues(values, cl, tp)));
  auto form = folder.ShownForm();
  EXPECT_EQ(form->JG->EntN, 3);
  EXPECT_EQ(form->SG1.Cell(7, 1), u"2");
  EXPECT_EQ(form->SG1.Cell(7, 256), u"9");
  EXPECT_EQ(form->SG2.Cell(4, 16), u"1");
  EXPECT_EQ(form->SG2.Cell(0, 16), u"---");
  EXPECT_EQ(form->SG2.Cell(4, 32), u"19");
  EXPECT_EQ(form->SG1.Cell(1, 1), u"3");
  EXPECT_EQ(form->SG2.Cell(1, 1), u"3");
}

// Which cells each kind of entity counts in.
TEST(FormShow, CountsPerKind) {
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> cells;
  };
  const Case test_data[] = {
      {"line", {"lc101", "lt31", "0 0 1 1"}, {"SG1 1,1=1", "SG2 1,1=1"}},
      {"circle", {"lc102", "lt32", "ci 0 0 5"}, {"SG1 2,2=1", "SG2 2,2=1"}},
      {"arc", {"lc102", "lt32", "ci 0 0 5 0 90 1 0"}, {"SG1 2,2=1", "SG2 2,2=1"}},
      {"circle and arc share a column",
       {"lc110", "lt40", "ci 0 0 5", "ci 0 0 5 0 90 1 0"},
       {"SG1 2,10=2", "SG2 2,10=2"}},
      {"text takes its colour from its text type",
       {"lc105", "lt35", "cn0 2 2 0 103", "ch 0 0 1 0 \"abc"},
       {"SG1 3,3=1"}},
      {"point", {"lt35", "pn104", "pt 1 2"}, {"SG1 4,4=1"}},
      {"mark", {"lt35", "pn104", "pt 1 2 1 0 3"}, {"SG1 4,4=1"}},
      {"dimension line and text", 
       {"lc105", "lt35", "cn0 2 2 0 105", "msg", "0 0 10 0", "cs 0 0 1 0 \"10"},
       {"SG1 5,5=2", "SG2 3,5=1"}},
      {"dimension text colour apart",
       {"lc105", "lt35", "cn0 2 2 0 106", "msg", "0 0 10 0", "cs 0 0 1 0 \"10"},
       {"SG1 5,5=1", "SG1 5,6=1", "SG2 3,5=1"}},
      {"block", {"lc105", "lt35", "BL 0 0 name"}, {}},
      {"two-point solid", {"lc106", "lt35", "sl 0 0 1 0"}, {"SG1 6,6=1"}},
      {"three-point solid", {"lc106", "sl 0 0 1 0 1 1"}, {"SG1 6,6=1"}},
      {"four-point solid", {"lc106", "sl 0 0 1 0 1 1 0 1"}, {"SG1 6,6=1"}},
      {"solids c e o g",
       {"lc106", "sc 0 0 5 1 0 0 360 0", "se 0 0 5 1 0 0 360 0", "so 0 0 5 1 0 0 360 4",
        "sg 0 0 5 1 0 0 360 4"},
       {"SG1 6,6=4"}},
      {"solid with an RGB colour", {"lc10 255", "sl 0 0 1 0"}, {}},
      {"normal colour and line type", {"lc3", "lt2", "0 0 1 1"}, {}},
      {"colour 356 and line type 62", {"lc356", "lt62", "0 0 1 1"}, {"SG1 1,256=1", "SG2 1,32=1"}},
      {"just outside the ranges", {"lc100", "lt30", "0 0 1 1", "lc357", "lt63", "0 0 1 1"}, {}},
      {"line type 46 on the row shown as ---", {"lc3", "lt46", "0 0 1 1"}, {"SG2 1,16=1"}},
  };
  for (const Case& c : test_data) {
    DialogFolder folder;
    folder.WriteExchange(c.input);
    auto form = folder.ShownForm();
    EXPECT_EQ(CountCells(*form), c.cells) << c.name;
  }
}

// Progress every 100 entities; 250 entities give exactly three texts.
TEST(FormShow, ProgressTexts) {
  struct Case {
    int entities;
    std::vector<std::u16string> texts;
  };
  const Case test_data[] = {
      {0, {u""}},
      {1, {kCounting + u"1／1", u""}},
      {100, {kCounting + u"1／100", u""}},
      {101, {kCounting + u"1／101", kCounting + u"101／101", u""}},
      {250, {kCounting + u"1／250", kCounting + u"101／250", kCounting + u"201／250", u""}},
  };
  for (const Case& c : test_data) {
    DialogFolder folder;
    folder.WriteExchange(Lines(c.entities));
    RecordingBackend backend;
    auto form = folder.ShownForm(&backend);
    std::vector<std::string> got, want;
    for (const auto& t : backend.Repaints(u"LabelM")) got.push_back(U8(t));
    for (const auto& t : c.texts) want.push_back(U8(t));
    EXPECT_EQ(got, want) << c.entities;
    EXPECT_EQ(form->LabelM.Caption(), u"");
    // The window is shown before the count starts.
    const int reveal = backend.IndexOf(u"Form1", "Reveal");
    EXPECT_GE(reveal, 0);
    EXPECT_LT(reveal, backend.IndexOf(u"LabelM", "RepaintNow"));
    EXPECT_EQ(backend.discarded_escape_calls, 0);
  }
}

// Escape is looked at with each progress text; a stop keeps the counts of
// the entities before it, and the queued key presses are dropped.
TEST(FormShow, EscapeStopsTheCount) {
  struct Case {
    // Number of the check, from 0, at which Escape is first down; -1 for never.
    int down_from_check;
    int entities;
    const char* line_count;  // SG1 column 1 row 1, empty for none
    int checks;
  };
  // Check k comes before entity 100 * k + 1, so a stop at check 1 leaves 100 counted and one at
  // check 2 leaves 200. The 250 entities bring three checks, 0 to 2, so a key that goes down at
  // check 3 is never seen and the count is complete.
  const Case test_data[] = {
      {0, 250, "", 1},
      {1, 250, "100", 2},
      {2, 250, "200", 3},
      {3, 250, "250", 3},
      {-1, 250, "250", 3},
  };
  for (const Case& c : test_data) {
    DialogFolder folder;
    folder.WriteExchange(Lines(c.entities));
    RecordingBackend backend;
    auto form = folder.NewForm(&backend);
    // Has to exist before Show, because the count and its checks run inside that call.
    ScriptedEscape escape(c.down_from_check);
    form->Show();
    EXPECT_EQ(U8(form->SG1.Cell(1, 1)), c.line_count) << c.down_from_check;
    EXPECT_EQ(U8(form->SG2.Cell(1, 1)), c.line_count) << c.down_from_check;
    EXPECT_EQ(ScriptedEscape::Checks(), c.checks) << c.down_from_check;
    // The count stopped only if the key went down at a check that was really made: 2 < 3 is a
    // stop, 3 < 3 is not.
    const bool stopped = c.down_from_check >= 0 && c.down_from_check < c.checks;
    EXPECT_EQ(backend.discarded_escape_calls, stopped ? 1 : 0) << c.down_from_check;
    EXPECT_EQ(form->LabelM.Caption(), u"");
    // The dialog opens as usual: nothing was closed or stored.
    EXPECT_FALSE(form->Closed());
    EXPECT_FALSE(form->OKflag);
  }
}

// Without a backend a stop on Escape needs nothing else.
TEST(FormShow, EscapeStopWithoutBackend) {
  DialogFolder folder;
  folder.WriteExchange(Lines(5));
  auto form = folder.NewForm();
  ScriptedEscape escape(0);
  form->Show();
  // Check 0 comes before the first entity, so a stop there leaves the count cells of both grids
  // empty.
  EXPECT_TRUE(CountCells(*form).empty());
  // The stop ends the counting, not the reading: all five entities stay loaded.
  EXPECT_EQ(form->JG->EntN, 5);
}

}  // namespace

#ifndef _WIN32
// An exchange file that is there but cannot be read (here a pipe, which the
// reader refuses; on Windows a file another program holds for its own use)
// is told at show and never converted: ＯＫ would write back a drawing
// without what was not read. The settings are stored as ever.
TEST(FormShow, AnExchangeFileThatCannotBeReadIsToldAndNeverConverted) {
  DialogFolder folder;
  const std::filesystem::path exchange(folder.Exchange());
  ASSERT_EQ(mkfifo(exchange.c_str(), 0600), 0);
  formkit::RecordingBackend backend;
  auto form = folder.ShownForm(&backend);
  ASSERT_EQ(backend.failures.size(), 1u);
  EXPECT_EQ(backend.failures[0].rfind(u"図面データを読み込めませんでした。", 0), 0u) << U8(backend.failures[0]);
  EXPECT_NE(backend.failures[0].find(folder.Exchange()), std::u16string::npos);
  form->Button3Click();  // デフォルト設定
  form->Button1Click();  // ＯＫ
  EXPECT_TRUE(form->Closed());
  EXPECT_EQ(backend.failures.size(), 1u) << "no second message";
  EXPECT_TRUE(std::filesystem::is_fifo(exchange));
  EXPECT_EQ(testsupport::Listing(folder.Dir().path()), (std::vector<std::string>{"JWC_TEMP.TXT", "q274.dat"}));
  EXPECT_FALSE(folder.ReadSettings().empty());
}
#endif
