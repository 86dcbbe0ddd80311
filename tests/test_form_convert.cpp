// The buttons and the conversion at close: validation, the default and
// clear buttons, and the exact exchange file written after OK for each kind
// of entity, the polyline brackets, Escape and cancel.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "FormTestKit.h"
#include "MyFunc.h"
#include "ReaderTestKit.h"
#include "../tools/SelectionWriter.h"

namespace {

using formkit::DialogFolder;
using formkit::Joined;
using formkit::RecordingBackend;
using formkit::ScriptedEscape;
using formkit::U8;

// ---------------------------------------------------------------- buttons

TEST(FormButtons, Validation) {
  // A rejected case lists 0 as stored because the arrays keep their initial zeros when OK refuses.
  // Text that does not parse is accepted and stored as 0.
  struct Case {
    int grid;  // 1 SG1, 2 SG2
    int row;
    std::u16string text;
    bool accepted;
    int stored;
  };
  // SG1 takes 0 to 9, so 10 and -1 are refused at its edge. In SG2 the limits depend on the row:
  // row 3 refuses 10 and 20 but takes 11, row 32 takes 19, and row 16 stops at 9. Parsing forgives
  // a leading blank (" 4" gives 4) but not a trailing one ("3 " gives 0), and a number too large
  // for the type also ends as 0, not as an error.
  const Case test_data[] = {
      {1, 200, u"10", false, 0},  {1, 200, u"9", true, 9},      {1, 1, u"0", true, 0},
      {1, 256, u"-1", false, 0},  {1, 5, u"abc", true, 0},      {1, 5, u"1.5", true, 0},
      {1, 5, u"3 ", true, 0},     {1, 5, u"", true, 0},         {1, 5, u" 4", true, 4},
      {1, 5, u"$A", false, 0},    {1, 5, u"99999999999", true, 0},
      {2, 3, u"10", false, 0},    {2, 3, u"20", false, 0},      {2, 3, u"-1", false, 0},
      {2, 3, u"11", true, 11},    {2, 32, u"19", true, 19},     {2, 16, u"9", true, 9},
      {2, 16, u"10", false, 0},   {2, 1, u"0", true, 0},
  };
  for (const Case& c : test_data) {
    // A fresh folder and form per case keep a stored value or a saved settings file from leaking
    // into the next case.
    DialogFolder folder;
    auto form = folder.ShownForm();
    forms::TStringGrid& grid = c.grid == 1 ? form->SG1 : form->SG2;
    // The editable value sits in column 7 of SG1 and column 4 of SG2.
    const int value_col = c.grid == 1 ? 7 : 4;
    grid.SetCell(value_col, c.row, c.text);
    // Focus starts on another control, so that the later Focused() check on the grid proves that
    // validation moved it there.
    form->Button2.SetFocus();
    form->Button1Click();
    const std::string what = "SG" + std::to_string(c.grid) + " row " + std::to_string(c.row) +
                             " '" + U8(c.text) + "'";
    EXPECT_EQ(form->Closed(), c.accepted) << what;
    EXPECT_EQ(form->OKflag, c.accepted) << what;
    // Row r of SG1 is stored at cl[r + 100] and row r of SG2 at tp[r + 30]: SG1 row 200 goes to
    // cl[300], SG2 row 32 to tp[62].
    const int stored = c.grid == 1 ? form->cl[c.row + 100] : form->tp[c.row + 30];
    EXPECT_EQ(stored, c.stored) << what;
    // A refusal has to leave the dialog usable: the offending row is selected, its grid has the
    // focus, and the data in JG is still held for the next try at OK.
    if (!c.accepted) {
      EXPECT_EQ(grid.Row(), c.row) << what;
      EXPECT_TRUE(grid.Focused()) << what;
      EXPECT_NE(form->JG, nullptr) << what;
    }
  }
}

// The first invalid cell is the one shown: SG1 before SG2.
TEST(FormButtons, FirstInvalidCellWins) {
  DialogFolder folder;
  auto form = folder.ShownForm();
  // The defaults fill the grids with valid values, which leaves the three cells set below as the
  // only reasons for a refusal.
  form->Button3Click();
  form->SG1.SetCell(7, 200, u"10");
  form->SG1.SetCell(7, 220, u"11");
  form->SG2.SetCell(4, 3, u"20");
  form->Button1Click();
  EXPECT_FALSE(form->Closed());
  EXPECT_EQ(form->SG1.Row(), 200);
  EXPECT_TRUE(form->SG1.Focused());
  // Row 1 holds the default 2 and is valid, so a 0 here shows that storing waits until both grids
  // have passed, and does not run row by row alongside the checks.
  EXPECT_EQ(form->cl[101], 0);  // nothing stored
  // With both SG1 cells repaired, the next click gets past SG1 and stops at the 20 in SG2 row 3.
  form->SG1.SetCell(7, 200, u"1");
  form->SG1.SetCell(7, 220, u"1");
  form->Button1Click();
  EXPECT_FALSE(form->Closed());
  EXPECT_EQ(form->SG2.Row(), 3);
  EXPECT_TRUE(form->SG2.Focused());
  form->SG2.SetCell(4, 3, u"3");
  form->Button1Click();
  EXPECT_TRUE(form->Closed());
}

TEST(FormButtons, DefaultsAndClear) {
  DialogFolder folder;
  auto form = folder.ShownForm();
  form->Button3Click();
  // Defaults of SG1 rows 1 to 16; the remaining rows up to 256 are expected to hold "2".
  const char* sg1_first[] = {"2", "8", "3", "6", "4", "5", "1", "2",
                             "5", "4", "4", "3", "6", "5", "2", "2"};
  for (int r = 1; r <= 256; ++r) {
    EXPECT_EQ(U8(form->SG1.Cell(7, r)), r <= 16 ? sg1_first[r - 1] : "2") << r;
  }
  // Defaults of SG2 rows 1 to 11; rows 12 to 15 are expected to hold "8" and rows 16 to 32 "1".
  const char* sg2_first[] = {"1", "4", "3", "5", "7", "7", "2", "6", "8", "6", "6"};
  for (int r = 1; r <= 32; ++r) {
    EXPECT_EQ(U8(form->SG2.Cell(4, r)), r <= 11 ? sg2_first[r - 1] : r <= 15 ? "8" : "1") << r;
  }
  // Only the cells change until OK.
  EXPECT_EQ(form->cl[101], 0);
  // tp[46] belongs to SG2 row 16 (16 + 30). It is read again after OK, when it must hold that
  // row's default 1.
  EXPECT_EQ(form->tp[46], 0);
  form->Button4Click();
  for (int r = 1; r <= 256; ++r) EXPECT_EQ(form->SG1.Cell(7, r), u"0");
  for (int r = 1; r <= 32; ++r) EXPECT_EQ(form->SG2.Cell(4, r), u"0");
  // The defaults are loaded a second time because Button4Click has just set every cell to 0, and
  // zeros would be stored by OK.
  form->Button3Click();
  form->Button1Click();
  EXPECT_TRUE(form->Closed());
  // These indexes cover the ends of both tables: cl[101] and cl[356] are SG1 rows 1 and 256,
  // tp[31] and tp[62] are SG2 rows 1 and 32.
  EXPECT_EQ(form->cl[101], 2);
  EXPECT_EQ(form->cl[102], 8);
  EXPECT_EQ(form->cl[356], 2);
  EXPECT_EQ(form->tp[31], 1);
  EXPECT_EQ(form->tp[45], 8);
  EXPECT_EQ(form->tp[46], 1);  // the row shown as "---"
  EXPECT_EQ(form->tp[62], 1);
}

// A cell still being edited when a button is clicked counts as typed.
TEST(FormButtons, OpenEditCountsForEveryButton) {
  DialogFolder folder;
  auto form = folder.ShownForm();
  form->SG1.SetFocus();
  // The row is chosen before BeginEdit because the edit opens on the current row; the text set
  // next stays in the open editor and is not written to the cell by the test.
  form->SG1.SetRow(4);
  form->SG1.BeginEdit();
  form->SG1.SetEditText(u"10");
  form->Button1Click();  // the edited 10 is invalid
  EXPECT_FALSE(form->Closed());
  EXPECT_EQ(form->SG1.Row(), 4);
  // The refused OK left row 4 selected, so this edit reopens the same cell.
  form->SG1.BeginEdit();
  form->SG1.SetEditText(u"7");
  form->Button3Click();  // defaults overwrite the edited cell
  // The default of row 4 is 6. A 7 here would mean that the open edit was committed after the
  // defaults were filled in, and not before.
  EXPECT_EQ(form->SG1.Cell(7, 4), u"6");
  form->SG1.BeginEdit();
  form->SG1.SetEditText(u"9");
  // Enter has to commit the open edit and then act as OK, which the 9 in cl[104] (row 4) confirms.
  form->PressEnter();
  EXPECT_TRUE(form->Closed());
  EXPECT_EQ(form->cl[104], 9);
}

// ------------------------------------------------------------- conversion

enum class Mapping { Defaults, Clear };

// One conversion: the lines the host writes and the exact lines expected back. The cases are
// filled by position, so a case that needs patch must also spell out mapping, and new fields
// belong at the end.
struct ConvertCase {
  const char* name;
  std::vector<std::string> input;
  std::vector<std::string> output;
  Mapping mapping = Mapping::Defaults;
  std::function<void(TJGdata&)> patch = nullptr;  // applied to the data after show
  bool utf8 = false;                              // input and output with the UTF-8 mark
};

// Runs one whole dialog session: write the host's file, show the form, press a mapping button,
// press OK, and return the raw bytes of the file. A dialog that did not close is reported under
// the case's name, and the file is still read.
std::string RunOk(const ConvertCase& c) {
  DialogFolder folder;
  folder.WriteExchange(c.input, c.utf8);
  auto form = folder.ShownForm();
  // The patch has to run between showing the form, which fills JG, and OK, which converts it. It
  // lets a case set up data that no input file would produce.
  if (c.patch) c.patch(*form->JG);
  if (c.mapping == Mapping::Defaults) {
    form->Button3Click();
  } else {
    // Button4Click sets every value to 0, which the conversion takes as "leave this colour or line
    // type as it is".
    form->Button4Click();
  }
  form->Button1Click();
  EXPECT_TRUE(form->Closed()) << c.name;
  return folder.ReadExchange();
}

void ExpectOutputs(const std::vector<ConvertCase>& cases) {
  for (const ConvertCase& c : cases) {
    // The whole file is compared as one string, so an extra, missing or reordered line fails the
    // case.
    EXPECT_EQ(RunOk(c), Joined(c.output, c.utf8)) << c.name;
  }
}

// With the defaults, lc105 looks up cl[105], which SG1 row 5 filled with 4, giving lc4; lt46 looks
// up tp[46] from SG2 row 16, giving lt1. Values that are neither normal nor inside a table, such
// as lc50 or lt70, send no line at all. An attribute is written when it differs from the last one
// sent: lc105 then lc106 gives lc4 and lc5, and the repeated lc106 adds nothing. A dropped line
// still leaves its attributes in the output.
TEST(FormConvert, LinesAndTheirAttributes) {
  ExpectOutputs({
      {"header only", {"hk 0"}, {"hd"}},
      {"line mapped through both tables",
       {"lc105", "lt46", "10 20 30 40"},
       {"hd", "lg0", "ly0", "lc4", "lt1", "10 20 30 40"}},
      {"line kept with every value 0",
       {"lc105", "lt46", "10 20 30 40"},
       {"hd", "lg0", "ly0", "lc105", "lt46", "10 20 30 40"},
       Mapping::Clear},
      {"colour and line type outside the ranges send nothing",
       {"lc50", "lt25", "1 2 3 4", "lc400", "lt70", "5 6 7 8"},
       {"hd", "lg0", "ly0", "1 2 3 4", "5 6 7 8"}},
      {"normal colour and line type kept",
       {"lc3", "lt15", "1 2 3 4"},
       {"hd", "lg0", "ly0", "lc3", "lt15", "1 2 3 4"}},
      {"colour 0 and negative line type",
       {"lc0", "lt-2", "1 2 3 4"},
       {"hd", "lg0", "ly0", "lc0", "lt-2", "1 2 3 4"}},
      {"width", {"lw3", "lc105", "lt35", "1 2 3 4"}, {"hd", "lg0", "ly0", "lc4", "lt7", "lw3", "1 2 3 4"}},
      {"layer group and layer",
       {"lgA", "ly3", "lc105", "1 2 3 4"},
       {"hd", "lgA", "ly3", "lc4", "lt1", "1 2 3 4"}},
      {"attribute flags",
       {"z1", "z4", "1 2 3 4", "5 6 7 8"},
       {"hd", "lg0", "ly0", "lc1", "lt1", "z1", "z4", "1 2 3 4", "5 6 7 8"}},
      {"changes only",
       {"lc105", "1 2 3 4", "lc106", "5 6 7 8", "lc106", "lt35", "9 9 8 8"},
       {"hd", "lg0", "ly0", "lc4", "lt1", "1 2 3 4", "lc5", "5 6 7 8", "lt7", "9 9 8 8"}},
      {"degenerate line dropped", {"lc105", "1 1 1 1"}, {"hd", "lg0", "ly0", "lc4", "lt1"}},
  });
}

// Points take their colour from pn but go through the same colour table as lines, so pn105 becomes
// pn4. A plain point sends neither line type nor width; a point with the extra mark values sends
// its width too.
TEST(FormConvert, CirclesArcsPointsMarks) {
  ExpectOutputs({
      {"circle", {"lc105", "lt35", "ci 1 2 3"}, {"hd", "lg0", "ly0", "lc4", "lt7", "ci 1 2 3"}},
      {"arc",
       {"lw2", "lc106", "lt36", "ci 0 0 5 0 90 1 0"},
       {"hd", "lg0", "ly0", "lc5", "lt7", "lw2", "ci 0 0 5 0 90 1 0"}},
      {"point gets no width", {"lw3", "pn105", "pt 1 2"}, {"hd", "lg0", "ly0", "pn4", "pt 1 2"}},
      {"point unmapped", {"pn105", "pt 1 2"}, {"hd", "lg0", "ly0", "pn105", "pt 1 2"}, Mapping::Clear},
      {"point normal colour", {"pn7", "pt 1 2"}, {"hd", "lg0", "ly0", "pn7", "pt 1 2"}},
      {"point colour outside the ranges", {"pn50", "pt 1 2"}, {"hd", "lg0", "ly0", "pt 1 2"}},
      {"mark",
       {"lw3", "pn105", "pt 1 2 1 45 3"},
       {"hd", "lg0", "ly0", "pn4", "lw3", "pt 1 2 1 45 3"}},
  });
}

// For text type 0 the colour is the last number of the cn0 line, so that number is mapped: 105
// becomes 4. A numbered type whose colour is an SXF one cannot keep its number, since the colour
// belongs to the type; it is sent as cn0 with its sizes written out. A dimension sends the
// attributes of its line first and those of its text after them, each colour mapped separately:
// lc105 gives 4 and the text's 106 gives 5.
TEST(FormConvert, TextsAndDimensions) {
  ExpectOutputs({
      {"text colour mapped: sent as text type 0",
       {"cn0 2.5 2.5 0 105", "cn\"$Arial", "ch 1 2 3 0 \"ABC"},
       {"hd", "lg0", "ly0", "cn0 2.5 2.5 0 4", "cc0", "cn\"$Arial", "ch 1 2 3 0 \"ABC"}},
      {"text colour unmapped",
       {"cn0 2.5 2.5 0 105", "cn\"$Arial", "ch 1 2 3 0 \"ABC"},
       {"hd", "lg0", "ly0", "cn0 2.5 2.5 0 105", "cc0", "cn\"$Arial", "ch 1 2 3 0 \"ABC"},
       Mapping::Clear},
      {"text type with a normal colour",
       {"cn3", "cc5", "cn\"$Arial", "cs 1 2 3 0 \"A B"},
       {"hd", "lg0", "ly0", "cn3", "cc5", "cn\"$Arial", "cs 1 2 3 0 \"A B"}},
      {"text type with an SXF colour",
       {"hcc 105 2 2 2 2 2 2 2 2 2", "cn1", "cn\"$Arial", "ch 1 2 3 0 \"ABC"},
       {"hd", "lg0", "ly0", "cn0 3 3 0 4", "cc0", "cn\"$Arial", "ch 1 2 3 0 \"ABC"}},
      {"text colour outside the ranges",
       {"cn0 2 2 0 50", "cn\"$Arial", "ch 1 2 3 0 \"ABC"},
       {"hd", "lg0", "ly0", "cc0", "cn\"$Arial", "ch 1 2 3 0 \"ABC"}},
      {"dimension",
       {"lw3", "lc105", "lt35", "cn0 2.5 2.5 0 106", "cn\"$Arial", "msg", "0 0 3 4",
        "cs 1 1 1 0 \"5"},
       {"hd", "lg0", "ly0", "lc4", "lt7", "lw3", "cn0 2.5 2.5 0 5", "cc0", "cn\"$Arial", "msg",
        "0 0 3 4", "cs 1 1 1 0 \"5"}},
      {"UTF-8 in, UTF-8 out",
       {"lc105", "ch 1 2 3 0 \"日本語 テキスト"},
       {"hd", "lg0", "ly0", "cn1", "cc0", "cn\"$<ＭＳ ゴシック>", "ch 1 2 3 0 \"日本語 テキスト"},
       Mapping::Defaults,
       nullptr,
       true},
  });
}

// Without a mark the output is in the ANSI code page, Japanese included.
TEST(FormConvert, AnsiInAnsiOut) {
  DialogFolder folder;
  const std::u16string text = u"ch 1 2 3 0 \"日本語　全角";
  // The bytes are written directly, without a mark, so that the form has to pick the ANSI code
  // page by itself.
  testsupport::WriteBytes(folder.Exchange(), "lc105\r\n" + platform::Utf16ToAnsi(text) + "\r\n");
  auto form = folder.ShownForm();
  form->Button3Click();
  form->Button1Click();
  // The input's lc105 does not come back because a text sends its own type and colour and no line
  // colour. The input names no font either, so the default font name is expected.
  const std::u16string expected =
      u"hd\r\nlg0\r\nly0\r\ncn1\r\ncc0\r\ncn\"$<ＭＳ ゴシック>\r\n" + text + u"\r\n";
  EXPECT_EQ(folder.ReadExchange(), platform::Utf16ToAnsi(expected));
}

// Solids send a colour but no line type. Width goes out for the two-point solid and for se, and
// the other shapes drop it even though lw3 is set. An RGB colour (lc10 255) bypasses the tables
// under both mappings. lc120 maps through SG1 row 20, whose default is 2.
TEST(FormConvert, SolidsAndBlocks) {
  ExpectOutputs({
      {"two-point solid gets a width",
       {"lw3", "lc106", "sl 0 0 1 0"},
       {"hd", "lg0", "ly0", "lc5", "lw3", "sl 0 0 1 0"}},
      {"three-point solid", {"lw3", "lc106", "sl 0 0 1 0 1 1"}, {"hd", "lg0", "ly0", "lc5", "sl 0 0 1 0 1 1"}},
      {"four-point solid",
       {"lw3", "lc106", "sl 0 0 1 0 1 1 0 1"},
       {"hd", "lg0", "ly0", "lc5", "sl 0 0 1 0 1 1 0 1"}},
      {"solid c", {"lw3", "lc106", "sc 0 0 5 1 0 0 360 0"}, {"hd", "lg0", "ly0", "lc5", "sc 0 0 5 1 0 0 360 0"}},
      {"solid e gets a width",
       {"lw3", "lc106", "se 0 0 5 1 0 0 360 0"},
       {"hd", "lg0", "ly0", "lc5", "lw3", "se 0 0 5 1 0 0 360 0"}},
      {"solid o", {"lw3", "lc106", "so 0 0 5 1 0 0 360 4"}, {"hd", "lg0", "ly0", "lc5", "so 0 0 5 1 0 0 360 4"}},
      {"solid g", {"lw3", "lc106", "sg 0 0 5 1 0 0 360 4"}, {"hd", "lg0", "ly0", "lc5", "sg 0 0 5 1 0 0 360 4"}},
      {"solid with an RGB colour", {"lc10 255", "sl 0 0 1 0"}, {"hd", "lg0", "ly0", "lc10 255", "sl 0 0 1 0"}},
      {"solid with an RGB colour, mapping cleared",
       {"lc10 255", "sl 0 0 1 0"},
       {"hd", "lg0", "ly0", "lc10 255", "sl 0 0 1 0"},
       Mapping::Clear},
      {"solid colour 120", {"lc120", "sl 0 0 1 0"}, {"hd", "lg0", "ly0", "lc2", "sl 0 0 1 0"}},
      {"blocks are left out, the order kept",
       {"lc105", "ci 0 0 1", "BL 0 0 name", "1 2 3 4", "BL 1 1 other", "pt 5 5"},
       {"hd", "lg0", "ly0", "lc4", "lt1", "ci 0 0 1", "1 2 3 4", "pn1", "pt 5 5"}},
  });
}

TEST(FormConvert, PolylineBrackets) {
  // Makes a patch that overwrites the curve number of one line; crv(2, 1) gives the third line
  // number 1.
  const auto crv = [](int line, int crv_no) {
    return [line, crv_no](TJGdata& d) { d.EntLine[line].CrvNo = crv_no; };
  };
  // Brackets follow neighbours in output order, not curve numbers alone: a circle between two runs
  // ends the first bracket even when the numbers match. Attributes that are due before the first
  // segment come ahead of "pl", later ones stand inside. A dropped first segment still opens the
  // bracket, and the end of the selection closes it.
  ExpectOutputs({
      {"run, circle, run",
       {"lc105", "pl", "0 0 1 0", "1 0 1 1", "#", "ci 0 0 5", "pl", "2 2 3 3", "#"},
       {"hd", "lg0", "ly0", "lc4", "lt1", "pl", "0 0 1 0", "1 0 1 1", "#", "ci 0 0 5", "pl",
        "2 2 3 3", "#"}},
      {"the same curve number again after another entity",
       {"lc105", "pl", "0 0 1 0", "1 0 1 1", "#", "ci 0 0 5", "pl", "2 2 3 3", "#"},
       {"hd", "lg0", "ly0", "lc4", "lt1", "pl", "0 0 1 0", "1 0 1 1", "#", "ci 0 0 5", "pl",
        "2 2 3 3", "#"},
       Mapping::Defaults,
       crv(2, 1)},
      {"neighbours with different curve numbers",
       {"pl", "0 0 1 0", "#", "pl", "1 1 2 2", "#"},
       {"hd", "lg0", "ly0", "lc1", "lt1", "pl", "0 0 1 0", "#", "pl", "1 1 2 2", "#"}},
      {"attribute commands of later lines inside the bracket",
       {"pl", "0 0 1 0", "z1", "1 0 1 1", "#"},
       {"hd", "lg0", "ly0", "lc1", "lt1", "pl", "0 0 1 0", "z1", "1 0 1 1", "#"}},
      {"the last entity closes its bracket",
       {"pl", "0 0 1 0", "1 0 1 1"},
       {"hd", "lg0", "ly0", "lc1", "lt1", "pl", "0 0 1 0", "1 0 1 1", "#"}},
      {"a lone line of a polyline is bracketed alone",
       {"pl", "0 0 1 0", "#", "5 5 6 6"},
       {"hd", "lg0", "ly0", "lc1", "lt1", "pl", "0 0 1 0", "#", "5 5 6 6"}},
      {"negative curve number is never bracketed",
       {"pl", "0 0 1 0", "1 0 1 1", "#"},
       {"hd", "lg0", "ly0", "lc1", "lt1", "0 0 1 0", "1 0 1 1"},
       Mapping::Defaults,
       [](TJGdata& d) { d.EntLine[0].CrvNo = -1; d.EntLine[1].CrvNo = -1; }},
      {"degenerate segment inside a bracket",
       {"pl", "0 0 0 0", "1 0 1 1", "#"},
       {"hd", "lg0", "ly0", "lc1", "lt1", "pl", "1 0 1 1", "#"}},
  });
}

// EntNo is an index into the lists per kind: yn names the kind and no the position. Each patch
// breaks one of these or the count EntN, and the conversion must skip the bad entry without
// reading outside a list. A skipped entry sends no attributes; in the first case lc1 and lt1 come
// from the circle. When the bad entry would have continued a polyline, the bracket is closed after
// the last good segment.
TEST(FormConvert, EntriesThatNameNoRecordArePassedOver) {
  ExpectOutputs({
      {"position past its list",
       {"1 2 3 4", "ci 0 0 5"},
       {"hd", "lg0", "ly0", "lc1", "lt1", "ci 0 0 5"},
       Mapping::Defaults,
       [](TJGdata& d) { d.EntNo[0].no = 7; }},
      {"negative position",
       {"ci 0 0 5", "1 2 3 4"},
       {"hd", "lg0", "ly0", "lc1", "lt1", "1 2 3 4"},
       Mapping::Defaults,
       [](TJGdata& d) { d.EntNo[0].no = -1; }},
      {"unknown kind",
       {"1 2 3 4", "ci 0 0 5"},
       {"hd", "lg0", "ly0", "lc1", "lt1", "ci 0 0 5"},
       Mapping::Defaults,
       [](TJGdata& d) { d.EntNo[0].yn = 99; }},
      {"count beyond the stored index",
       {"ci 0 0 5"},
       {"hd", "lg0", "ly0", "lc1", "lt1", "ci 0 0 5"},
       Mapping::Defaults,
       [](TJGdata& d) { d.EntN = 1500; }},
      {"next segment past its list closes the bracket",
       {"pl", "0 0 1 0", "1 0 1 1", "#"},
       {"hd", "lg0", "ly0", "lc1", "lt1", "pl", "0 0 1 0", "#"},
       Mapping::Defaults,
       [](TJGdata& d) { d.EntNo[1].no = 9; }},
  });
}

// Without an input file there are no entities, so not even the layer lines lg0 and ly0 follow the
// header.
TEST(FormConvert, NoExchangeFileGivesHd) {
  DialogFolder folder;
  auto form = folder.ShownForm();
  form->Button1Click();
  EXPECT_EQ(folder.ReadExchange(), "hd\r\n");
}

TEST(FormConvert, ProgressTexts) {
  DialogFolder folder;
  std::vector<std::string> lines;
  // The radius starts at 1, so that no circle is degenerate and all 250 are written.
  for (int i = 0; i < 250; ++i) lines.push_back("ci 0 0 " + std::to_string(i + 1));
  folder.WriteExchange(lines);
  RecordingBackend backend;
  auto form = folder.ShownForm(&backend);
  // Repaints recorded while the form was being shown are dropped, which leaves those of the
  // conversion.
  backend.events.clear();
  form->Button1Click();
  std::vector<std::string> got;
  for (const auto& t : backend.Repaints(u"LabelM")) got.push_back(U8(t));
  // The text is repainted at the first entity and every 100 after it: 250 entities give 1, 101 and
  // 201, and then the text for writing the file.
  const std::vector<std::string> want = {"処理中(ESC:中断)：1／250", "処理中(ESC:中断)：101／250",
                                         "処理中(ESC:中断)：201／250", "ファイル生成中です"};
  EXPECT_EQ(got, want);
}

// Escape at a progress point throws the whole output away: only "hq".
TEST(FormConvert, EscapeWritesOnlyHq) {
  // down_from_check is the number of the first check, counted from 0, that finds Escape down.
  struct Case {
    int down_from_check;
    bool hq;
  };
  // 250 entities give checks 0, 1 and 2, at entities 1, 101 and 201. Escape from check 3 on comes
  // too late to be seen, so the output is complete.
  const Case test_data[] = {{0, true}, {1, true}, {2, true}, {3, false}};
  for (const Case& c : test_data) {
    DialogFolder folder;
    std::vector<std::string> lines;
    for (int i = 0; i < 250; ++i) lines.push_back("ci 0 0 " + std::to_string(i + 1));
    folder.WriteExchange(lines);
    auto form = folder.ShownForm();
    // The script starts after the form is shown, so that its count begins with the checks made by
    // OK.
    ScriptedEscape escape(c.down_from_check);
    form->Button1Click();
    const std::string out = folder.ReadExchange();
    if (c.hq) {
      EXPECT_EQ(out, "hq\r\n") << c.down_from_check;
    } else {
      EXPECT_EQ(out.substr(0, 4), "hd\r\n") << c.down_from_check;
      // The last circle must be there too, since a header alone would also match a conversion that
      // stopped early.
      EXPECT_NE(out.find("ci 0 0 250\r\n"), std::string::npos) << c.down_from_check;
    }
    // The settings file is still saved.
    EXPECT_TRUE(testsupport::Exists(folder.Settings())) << c.down_from_check;
  }
}

// Every way of closing without OK leaves the host's file as it was.
TEST(FormConvert, CancelLeavesTheFileAlone) {
  struct Case {
    const char* name;
    std::function<void(TForm1&)> close;
  };
  const Case test_data[] = {
      {"cancel button", [](TForm1& f) { f.Button2Click(); }},
      {"Escape", [](TForm1& f) { f.PressEscape(); }},
      {"Escape while editing", [](TForm1& f) { f.SG1.SetFocus(); f.SG1.BeginEdit(); f.PressEscape(); }},
      {"close box", [](TForm1& f) { f.Close(); }},
      {"defaults then cancel", [](TForm1& f) { f.Button3Click(); f.Button2Click(); }},
  };
  for (const Case& c : test_data) {
    DialogFolder folder;
    // The UTF-8 mark, the mixed line ends and the missing final line end would be unlikely to
    // survive a read and rewrite, so equal bytes show that the file was not written again.
    const std::string host = "\xEF\xBB\xBFlc105\r\nlt46\n1 2 3 4\rci 0 0 1";  // mixed line ends
    testsupport::WriteBytes(folder.Exchange(), host);
    auto form = folder.ShownForm();
    c.close(*form);
    EXPECT_TRUE(form->Closed()) << c.name;
    EXPECT_FALSE(form->OKflag) << c.name;
    EXPECT_EQ(folder.ReadExchange(), host) << c.name;
    // Cancelling still saves the settings file; the exchange file is what must stay as it was.
    EXPECT_TRUE(testsupport::Exists(folder.Settings())) << c.name;
  }
}

}  // namespace

// ------------------------------------------------------ conversion threads

namespace threads {

using readerkit::Encoding;

// A selection that puts every kind of entity, attribute changes, "z" flags
// before shapes that are dropped, and polylines of up to 9,000 segments
// across the ranges the writers take (2,048 entities each).
std::u16string MixedSelection(std::uint32_t seed, int entities, int change_every) {
  // A fixed seed makes a run repeatable, so a difference between thread counts can be reproduced.
  std::mt19937 random(seed);
  std::u16string text;
  const auto line = [&text](std::u16string_view s) {
    text += s;
    text += u"\r\n";
  };
  const auto num = [&random](int range) { return std::u16string(IStr(static_cast<int>(random() % range))); };
  // The texts include characters outside the ANSI code page, a surrogate pair and a lone
  // surrogate, to reach the replacement paths of the encoders. The lone surrogate is joined to its
  // "a" at run time because in one literal the hex escape would swallow the letter.
  const std::u16string texts[] = {u"ABC", u"日本語 テキスト", u"ｱｲｳ", u"😀x", std::u16string(1, u'\xD800') + u"a",
                                  u"\u00E9\u4E02", u"\u2460"};
  const auto attributes = [&] {
    // The mapped choices span the full tables: colours 101 to 356 and line types 31 to 62. The
    // others give normal values, RGB colours, widths, layers, text types and fonts.
    switch (random() % 12) {
      case 0: line(u"lc" + num(10)); break;
      case 1: line(u"lc" + std::u16string(IStr(101 + static_cast<int>(random() % 256)))); break;
      case 2: line(u"lt" + std::u16string(IStr(31 + static_cast<int>(random() % 32)))); break;
      case 3: line(u"lt" + num(10)); break;
      case 4: line(u"lw" + num(4)); break;
      case 5: line(u"lg" + num(10)); break;
      case 6: line(u"ly" + num(10)); break;
      case 7: line(u"pn" + std::u16string(IStr(random() % 2 ? 105 : 3))); break;
      case 8: line(random() % 2 ? u"cn0 2.5 2.5 0 " + std::u16string(IStr(101 + static_cast<int>(random() % 20))) : u"cn" + num(10)); break;
      case 9: line(u"cc" + num(10)); break;
      case 10: line(random() % 2 ? u"cn\"$Arial" : u"cn\"$ＭＳ 明朝"); break;
      default: line(u"lc10 " + num(0xFFFFFF)); break;
    }
  };
  // Each flag is drawn on its own, so a shape can have several or none. They are written before it
  // is decided whether the shape is degenerate, which puts flags in front of shapes that get
  // dropped.
  const auto flags = [&] {
    for (const char16_t* z : {u"z1", u"z2", u"z3", u"z4", u"z5"}) {
      if (random() % 6 == 0) line(z);
    }
  };
  int count = 0;
  while (count < entities) {
    // change_every 1 makes the remainder 0 on every pass, so attributes change before every
    // entity; 40 makes it about one in 40.
    if (random() % change_every == 0) attributes();
    flags();
    const bool degenerate = random() % 5 == 0;
    switch (random() % 16) {
      case 0: {
        // A polyline, now and then long enough to pass several ranges.
        const int segments = random() % 8 == 0 ? 1000 + static_cast<int>(random() % 8000) : 1 + static_cast<int>(random() % 20);
        line(u"pl");
        for (int k = 0; k < segments; ++k) {
          if (random() % 50 == 0) attributes();
          flags();
          line(random() % 10 == 0 ? u"3 3 3 3" : num(100) + u" " + num(100) + u" " + num(100) + u" 7");
        }
        line(u"#");
        // Every segment counts as an entity, and continue skips the single increment below. The
        // total can therefore exceed entities by the length of the last polyline.
        count += segments;
        continue;
      }
      case 1: line(degenerate ? u"ci 1 1 0" : u"ci 1 2 " + num(50) + u".25"); break;
      case 2: line(degenerate ? u"ci 0 0 5 0 90 0 0" : u"ci 0 0 5 0 " + num(360) + u" 1 0"); break;
      case 3: line(u"ch 1 2 " + (degenerate ? std::u16string(u"0 0") : num(9) + u" 1") + u" \"" + texts[random() % std::size(texts)]); break;
      case 4: line(u"pt " + num(1000) + u" " + num(1000)); break;
      case 5: line(u"pt 1 2 1 45 " + num(5)); break;
      // A dimension takes three lines, msg, its line and its text, but counts as one entity.
      case 6:
        line(u"msg");
        line(degenerate ? u"4 4 4 4" : u"0 0 3 " + num(9));
        line(u"cs 1 1 1 0 \"" + texts[random() % std::size(texts)]);
        break;
      case 7: line(degenerate ? u"sl 0 0 0 0" : u"sl 0 0 1 " + num(9)); break;
      case 8: line(degenerate ? u"sl 0 0 1 1 2 2" : u"sl 0 0 1 0 1 " + num(9)); break;
      case 9: line(degenerate ? u"sl 0 0 0 0 0 0 0 0" : u"sl 0 0 1 0 1 1 0 " + num(9)); break;
      case 10: line(degenerate ? u"sc 0 0 0 1 0 0 360 0" : u"sc 0 0 5 1 0 0 360 0"); break;
      case 11: line(degenerate ? u"se 0 0 0 1 0 0 360 0" : u"se 0 0 5 1 0 0 360 0"); break;
      case 12: line(degenerate ? u"so 0 0 0 1 0 0 360 4" : u"so 0 0 5 1 0 0 360 4"); break;
      case 13: line(degenerate ? u"sg 0 0 0 1 0 0 360 4" : u"sg 0 0 5 1 0 0 360 4"); break;
      // Draws 14 and 15 both land here, which makes plain lines twice as likely as any other
      // shape.
      default: line(degenerate ? u"5 5 5 5" : num(100) + u" " + num(100) + u" 1.5 " + num(100)); break;
    }
    ++count;
  }
  return text;
}

struct Input {
  std::string what;
  std::string bytes;
};

std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  for (const selection::FileEncoding e :
       {selection::FileEncoding::Cp932, selection::FileEncoding::Utf8, selection::FileEncoding::Utf16LE}) {
    inputs.push_back({"generated selection", selection::Generate(30000, e, 11)});
  }
  // The seeds are the same for each encoding, so the three files carry the same selection and
  // differ in how it is encoded.
  for (const Encoding e : {Encoding::AnsiNoMark, Encoding::Utf8Mark, Encoding::Utf16LE}) {
    const std::string name = readerkit::Name(e);
    inputs.push_back({"mixed, few changes, " + name, readerkit::Encode(MixedSelection(274, 40000, 40), e)});
    inputs.push_back({"mixed, a change at every entity, " + name, readerkit::Encode(MixedSelection(275, 30000, 1), e)});
  }
  return inputs;
}

// The exchange file after OK with the default mapping on threads writers.
std::string ConvertedOn(const std::string& bytes, int threads) {
  DialogFolder folder;
  testsupport::WriteBytes(folder.Exchange(), bytes);
  auto form = folder.ShownForm();
  // The thread count has to be set before OK, because the conversion runs inside Button1Click.
  form->SetConvertThreads(threads);
  form->Button3Click();
  form->Button1Click();
  EXPECT_TRUE(form->Closed());
  return folder.ReadExchange();
}

}  // namespace threads

// The ranges formatted side by side give exactly the bytes of one thread,
// whatever falls at their boundaries: open brackets, attribute changes,
// dropped shapes with their flags, texts in every encoding.
TEST(ConvertThreads, EveryThreadCountWritesWhatOneThreadWrites) {
  for (const threads::Input& input : threads::Inputs()) {
    const std::string one = threads::ConvertedOn(input.bytes, 1);
    // A short result such as a bare "hd" or "hq" would be equal at every thread count and prove
    // nothing, so the size is checked first.
    ASSERT_GT(one.size(), 100000U) << input.what;
    for (const int count : {2, 3, 8, 0}) {
      const std::string got = threads::ConvertedOn(input.bytes, count);
      // The strings are compared inside EXPECT_TRUE so that a failure prints their sizes and not
      // the files themselves.
      EXPECT_TRUE(got == one) << input.what << ", " << count << " threads: " << got.size() << " bytes beside "
                              << one.size();
    }
  }
}

// Progress and Escape on threads as on one: the same progress texts, and
// Escape at any check leaves only "hq".
TEST(ConvertThreads, ProgressAndEscapeAsOnOneThread) {
  const std::string bytes = threads::Inputs().front().bytes;
  std::vector<std::u16string> one;
  // One thread comes first because its texts are the ones the run on three threads is compared
  // with.
  for (const int count : {1, 3}) {
    DialogFolder folder;
    testsupport::WriteBytes(folder.Exchange(), bytes);
    RecordingBackend backend;
    auto form = folder.ShownForm(&backend);
    form->SetConvertThreads(count);
    backend.events.clear();
    form->Button1Click();
    const std::vector<std::u16string> got = backend.Repaints(u"LabelM");
    // Requires a long list of texts, so that two nearly empty lists cannot pass as equal.
    ASSERT_GT(got.size(), 250U);
    if (count == 1) one = got;
    EXPECT_EQ(got, one) << count << " threads";
  }
  // Escape is tried at the first two checks, in the middle and late in the run. With one check per
  // 100 entities, 30,000 entities have checks 0 to 299.
  for (const int down_from : {0, 1, 150, 299}) {
    DialogFolder folder;
    testsupport::WriteBytes(folder.Exchange(), bytes);
    auto form = folder.ShownForm();
    form->SetConvertThreads(3);
    ScriptedEscape escape(down_from);
    form->Button1Click();
    // Ranges that other threads have already formatted must be thrown away as well, so nothing but
    // "hq" may reach the file.
    EXPECT_EQ(folder.ReadExchange(), "hq\r\n") << down_from;
  }
}
