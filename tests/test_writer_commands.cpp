// Output commands: the exact line of every attribute and geometry command,
// the change-only rule, the effects of the commands on each other, the
// degenerate shapes that send nothing, and the command buffer itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "JwwGaibu.h"
#include "MyFunc.h"
#include "RowTests.h"
#include "TestSupport.h"
#include "TextCodec.h"

namespace {

using Lines = std::vector<std::string>;
using testsupport::Sent;
using testsupport::U;

// One row: calls made right after S_Init, and the lines they send.
struct Case {
  // Appears in the failure message and is returned by RowWords, so a distinct wording per row
  // makes a failing case easy to find.
  const char* name;
  // Receives an object on which S_Init has just run. Any CurCol, CurFont, WidF or other input
  // setting a row depends on must therefore be assigned inside the call, before the command that
  // reads it.
  std::function<void(TJGdata&)> run;
  // The complete output in order. An empty list asserts that the calls send nothing at all, not
  // merely that their result is ignored.
  Lines expected;
};

std::string RowWords(const Case& c) { return c.name; }

// Each row gets its own TJGdata, so rows cannot influence each other through remembered colours,
// flags or buffered lines. The whole list is compared, which means an extra, missing or reordered
// line fails the row just as a wrong one does.
void RunCase(const Case& c) {
  TJGdata d;
  // Marks every attribute as due for sending. Without it, a row whose value happens to equal a
  // remembered one could send nothing.
  d.S_Init();
  c.run(d);
  const Lines sent = Sent(d);
  if (sent != c.expected) {
    rowtests::FailRow(std::string(c.name) + ": sent " + testing::PrintToString(sent) +
                      ", expected " + testing::PrintToString(c.expected));
  }
}

// --- attribute commands ------------------------------------------------------

Q274_ROW_TESTS(AttributeCommands, SendTheirExactLines, Case, RunCase) {
  // Mode 1 converts colours and line types, and any other mode writes the number plainly, as the
  // row with mode 2 shows. Components of the rgb form outside 0 to 255 become 0 instead of the
  // nearest limit: 300, -1, 2 gives 2 * 65536 = 131072. In S_Attr, bits 8 and 16 together yield
  // the single line z5, so 31 sends z1, z2, z3, z5 and no z4; 32 has none of the five bits and
  // sends nothing.
  static const std::vector<Case> test_data = {
      {"layer group hex", [](TJGdata& d) { d.S_LGrp(10); }, {"lgA"}},
      {"layer group 0", [](TJGdata& d) { d.S_LGrp(0); }, {"lg0"}},
      {"layer group negative", [](TJGdata& d) { d.S_LGrp(-1); }, {"lgFFFFFFFF"}},
      {"layer hex", [](TJGdata& d) { d.S_Lay(255); }, {"lyFF"}},
      {"layer 15", [](TJGdata& d) { d.S_Lay(15); }, {"lyF"}},
      {"layer min int", [](TJGdata& d) { d.S_Lay(std::numeric_limits<int>::min()); }, {"ly80000000"}},
      {"colour plain", [](TJGdata& d) { d.S_Col(5, 0); }, {"lc5"}},
      {"colour 0 plain", [](TJGdata& d) { d.S_Col(0, 0); }, {"lc0"}},
      {"colour converted 10", [](TJGdata& d) { d.S_Col(10, 1); }, {"lc101"}},
      {"colour converted 265", [](TJGdata& d) { d.S_Col(265, 1); }, {"lc356"}},
      {"colour converted 0 takes CurCol",
       [](TJGdata& d) {
         // A converted number of 0 or below is replaced by the current colour of the input, here
         // 7.
         d.CurCol = 7;
         d.S_Col(0, 1);
       },
       {"lc7"}},
      {"colour other mode is plain", [](TJGdata& d) { d.S_Col(10, 2); }, {"lc10"}},
      {"line type converted 19", [](TJGdata& d) { d.S_Ltp(19, 1); }, {"lt31"}},
      {"line type converted 18", [](TJGdata& d) { d.S_Ltp(18, 1); }, {"lt19"}},
      {"line type converted 10", [](TJGdata& d) { d.S_Ltp(10, 1); }, {"lt11"}},
      {"line type converted 9", [](TJGdata& d) { d.S_Ltp(9, 1); }, {"lt9"}},
      {"line type converted -2 takes CurLtp",
       [](TJGdata& d) {
         // The same replacement for line types: -2 is not a usable number, so CurLtp supplies the
         // 4.
         d.CurLtp = 4;
         d.S_Ltp(-2, 1);
       },
       {"lt4"}},
      {"line type plain", [](TJGdata& d) { d.S_Ltp(62, 0); }, {"lt62"}},
      {"width without widths in the input", [](TJGdata& d) { d.S_Wid(3); }, {}},
      {"width",
       [](TJGdata& d) {
         // WidF gates the command. The row above makes the same call without it and gets no line.
         d.WidF = true;
         d.S_Wid(3);
       },
       {"lw3"}},
      {"width -1 takes CurWid",
       [](TJGdata& d) {
         // Only -1 stands for the current width. The later row with -2 is treated as out of range
         // and becomes 0, although both are negative.
         d.WidF = true;
         d.CurWid = 12;
         d.S_Wid(-1);
       },
       {"lw12"}},
      {"width upper limit",
       [](TJGdata& d) {
         // 30000 is the last width written as given; one more, in the next row, falls to 0 and is
         // not cut back to the limit.
         d.WidF = true;
         d.S_Wid(30000);
       },
       {"lw30000"}},
      {"width above limit",
       [](TJGdata& d) {
         d.WidF = true;
         d.S_Wid(30001);
       },
       {"lw0"}},
      {"width below 0",
       [](TJGdata& d) {
         d.WidF = true;
         d.S_Wid(-2);
       },
       {"lw0"}},
      {"text type", [](TJGdata& d) { d.S_Mjs(3, 9, 9, 9, 9, 0); }, {"cn3"}},
      {"text type 10", [](TJGdata& d) { d.S_Mjs(10, 0, 0, 0, 0, 0); }, {"cn10"}},
      {"free text type", [](TJGdata& d) { d.S_Mjs(0, 2.5, 2.5, 0, 1, 0); }, {"cn0 2.5 2.5 0 1"}},
      {"free text type converted colour", [](TJGdata& d) { d.S_Mjs(0, 1, 2, 0.5, 12, 1); },
       {"cn0 1 2 0.5 103"}},
      {"free text type negative colour", [](TJGdata& d) { d.S_Mjs(0, 1, 2, 3, -5, 0); },
       {"cn0 1 2 3 -5"}},
      {"text type out of range takes CurMjs",
       [](TJGdata& d) {
         // Types outside 0 to 10 are replaced by CurMjs. Since 3 is a numbered type, the sizes
         // passed in the call do not reach the line.
         d.CurMjs = 3;
         d.S_Mjs(12, 1, 1, 1, 1, 0);
       },
       {"cn3"}},
      {"text type out of range takes the free CurMjs",
       [](TJGdata& d) {
         // When the replacement is itself the free type 0, sizes and colour come from the CurMjs
         // fields as well. The four 1s in the call are discarded, which the distinct values 4, 5,
         // 0.25 and 6 make visible.
         d.CurMjs = 0;
         d.CurMjsW = 4;
         d.CurMjsH = 5;
         d.CurMjsD = 0.25;
         d.CurMjsC = 6;
         d.S_Mjs(-1, 1, 1, 1, 1, 0);
       },
       {"cn0 4 5 0.25 6"}},
      {"cc", [](TJGdata& d) { d.S_Mbs(8); }, {"cc8"}},
      {"cc out of range", [](TJGdata& d) { d.S_Mbs(9); }, {"cc0"}},
      {"cc negative", [](TJGdata& d) { d.S_Mbs(-1); }, {"cc0"}},
      {"font", [](TJGdata& d) { d.S_Font(U("<ＭＳ 明朝>")); }, {"cn\"$<ＭＳ 明朝>"}},
      {"font empty takes CurFont",
       [](TJGdata& d) {
         // An empty name and the bare pair of brackets in the next row both mean that no font was
         // given, so CurFont is used. If that is empty too, the prefix still goes out alone.
         d.CurFont = u"Arial";
         d.S_Font(u"");
       },
       {"cn\"$Arial"}},
      {"font <> takes CurFont",
       [](TJGdata& d) {
         d.CurFont = u"Arial";
         d.S_Font(u"<>");
       },
       {"cn\"$Arial"}},
      {"font without CurFont", [](TJGdata& d) { d.S_Font(u"<>"); }, {"cn\"$"}},
      {"point colour", [](TJGdata& d) { d.S_PCol(7, 0); }, {"pn7"}},
      {"point colour converted", [](TJGdata& d) { d.S_PCol(11, 1); }, {"pn102"}},
      {"solid colour", [](TJGdata& d) { d.S_SCol(255); }, {"lc10 255"}},
      {"solid colour negative", [](TJGdata& d) { d.S_SCol(-5); }, {"lc10 0"}},
      {"solid colour too large", [](TJGdata& d) { d.S_SCol(16777216); }, {"lc10 0"}},
      {"solid colour largest", [](TJGdata& d) { d.S_SCol(16777215); }, {"lc10 16777215"}},
      {"solid colour rgb red", [](TJGdata& d) { d.S_SColRGB(255, 0, 0); }, {"lc10 255"}},
      {"solid colour rgb blue", [](TJGdata& d) { d.S_SColRGB(0, 0, 1); }, {"lc10 65536"}},
      {"solid colour rgb clamped", [](TJGdata& d) { d.S_SColRGB(300, -1, 2); }, {"lc10 131072"}},
      {"attribute 8", [](TJGdata& d) { d.S_Attr(8); }, {"z4"}},
      {"attribute 24", [](TJGdata& d) { d.S_Attr(24); }, {"z5"}},
      {"attribute 31", [](TJGdata& d) { d.S_Attr(31); }, {"z1", "z2", "z3", "z5"}},
      {"attribute 0", [](TJGdata& d) { d.S_Attr(0); }, {}},
      {"attribute 32", [](TJGdata& d) { d.S_Attr(32); }, {}},
      {"attribute twice", [](TJGdata& d) { d.S_Attr(1), d.S_Attr(1); }, {"z1", "z1"}},
      {"attribute flags", [](TJGdata& d) { d.S_Attr(true, false, true, true, false); },
       {"z1", "z3", "z4"}},
      {"attribute flags 4 and 5", [](TJGdata& d) { d.S_Attr(false, false, false, true, true); },
       {"z5"}},
      {"attribute numbers", [](TJGdata& d) { d.S_Attr(0, 7, 0, -1, 0); }, {"z2", "z4"}},
      {"attribute numbers 4 and 5", [](TJGdata& d) { d.S_Attr(1, 0, 0, 1, 2); }, {"z1", "z5"}},
  };
  return test_data;
}

// S_Init makes the first command of a kind go out even if its value equals the default, as the
// first row shows with colour 1. After that the final value is compared, not the argument:
// S_Col(10, 1) remembers 101, so a plain 101 sends nothing.
Q274_ROW_TESTS(AttributeCommands, SendOnlyWhenTheValueChanges, Case, RunCase) {
  static const std::vector<Case> test_data = {
      {"first colour goes out although it is the default", [](TJGdata& d) { d.S_Col(1, 0), d.S_Col(1, 0); },
       {"lc1"}},
      {"colour changes", [](TJGdata& d) { d.S_Col(1, 0), d.S_Col(2, 0), d.S_Col(2, 0), d.S_Col(1, 0); },
       {"lc1", "lc2", "lc1"}},
      {"compared after conversion", [](TJGdata& d) { d.S_Col(10, 1), d.S_Col(101, 0); }, {"lc101"}},
      {"line type", [](TJGdata& d) { d.S_Ltp(2, 0), d.S_Ltp(2, 0), d.S_Ltp(19, 1), d.S_Ltp(31, 0); },
       {"lt2", "lt31"}},
      {"layer group", [](TJGdata& d) { d.S_LGrp(3), d.S_LGrp(3); }, {"lg3"}},
      {"layer", [](TJGdata& d) { d.S_Lay(0), d.S_Lay(0), d.S_Lay(1); }, {"ly0", "ly1"}},
      {"width",
       [](TJGdata& d) {
         d.WidF = true;
         // The comparison uses the corrected width. 30001, 0 and -2 all end as 0, so just the
         // first sends a line, and 5 is the next real change.
         d.S_Wid(30001), d.S_Wid(0), d.S_Wid(-2), d.S_Wid(5);
       },
       {"lw0", "lw5"}},
      {"text type ignores sizes", [](TJGdata& d) { d.S_Mjs(3, 1, 1, 1, 1, 0), d.S_Mjs(3, 2, 2, 2, 2, 0); },
       {"cn3"}},
      {"free text type compares sizes and colour",
       [](TJGdata& d) {
         // Each call after the repeated one changes a single value, in the order spacing, colour,
         // width, height. A comparison that forgot one of the four would lose exactly one expected
         // line.
         d.S_Mjs(0, 2.5, 2.5, 0, 1, 0);
         d.S_Mjs(0, 2.5, 2.5, 0, 1, 0);
         d.S_Mjs(0, 2.5, 2.5, 0.5, 1, 0);
         d.S_Mjs(0, 2.5, 2.5, 0.5, 2, 0);
         d.S_Mjs(0, 3, 2.5, 0.5, 2, 0);
         d.S_Mjs(0, 3, 4, 0.5, 2, 0);
       },
       {"cn0 2.5 2.5 0 1", "cn0 2.5 2.5 0.5 1", "cn0 2.5 2.5 0.5 2", "cn0 3 2.5 0.5 2", "cn0 3 4 0.5 2"}},
      {"text type to free and back",
       [](TJGdata& d) { d.S_Mjs(3, 0, 0, 0, 0, 0), d.S_Mjs(0, 2, 2, 0, 1, 0), d.S_Mjs(3, 0, 0, 0, 0, 0); },
       {"cn3", "cn0 2 2 0 1", "cn3"}},
      {"free text type after S_Init compares with the defaults",
       [](TJGdata& d) { d.S_Mjs(1, 0, 0, 0, 0, 0), d.S_Mjs(0, 2, 2, 0, 1, 0); }, {"cn1", "cn0 2 2 0 1"}},
      {"cc", [](TJGdata& d) { d.S_Mbs(9), d.S_Mbs(0), d.S_Mbs(3); }, {"cc0", "cc3"}},
      {"font compares exactly",
       [](TJGdata& d) { d.S_Font(u"Arial"), d.S_Font(u"Arial"), d.S_Font(u"arial"); },
       {"cn\"$Arial", "cn\"$arial"}},
      {"font empty compares CurFont",
       [](TJGdata& d) {
         // The empty name is resolved to Arial before the comparison, so the second call finds
         // nothing new.
         d.CurFont = u"Arial";
         d.S_Font(u"Arial"), d.S_Font(u"");
       },
       {"cn\"$Arial"}},
      {"point colour", [](TJGdata& d) { d.S_PCol(1, 0), d.S_PCol(1, 0), d.S_PCol(2, 1); },
       {"pn1", "pn2"}},
      {"solid colour", [](TJGdata& d) { d.S_SCol(7), d.S_SCol(7), d.S_SCol(-1), d.S_SCol(0); },
       {"lc10 7", "lc10 0"}},
      {"solid colour rgb", [](TJGdata& d) { d.S_SColRGB(1, 0, 0), d.S_SColRGB(1, 0, 0), d.S_SColRGB(1, 256, 0); },
       {"lc10 1"}},
  };
  return test_data;
}

// Layer group and layer are linked: a group line makes the next layer line due even if the layer
// number is the same. The integer solid form is linked to the line colour too, because it is sent
// as line colour 10 and checks that 10 is still current. The rgb form neither checks nor changes
// the line colour, but shares the remembered solid value with the integer form, so S_SCol(7)
// silences S_SColRGB(7, 0, 0).
Q274_ROW_TESTS(AttributeCommands, AffectEachOther, Case, RunCase) {
  static const std::vector<Case> test_data = {
      {"a layer group line forces the next layer line",
       [](TJGdata& d) { d.S_LGrp(2), d.S_Lay(3), d.S_LGrp(4), d.S_Lay(3); }, {"lg2", "ly3", "lg4", "ly3"}},
      {"an unchanged layer group forces nothing",
       [](TJGdata& d) { d.S_LGrp(2), d.S_Lay(3), d.S_LGrp(2), d.S_Lay(3); }, {"lg2", "ly3"}},
      {"the solid colour line is line colour 10",
       [](TJGdata& d) { d.S_Col(5, 0), d.S_SCol(7), d.S_Col(10, 0), d.S_Col(5, 0); },
       {"lc5", "lc10 7", "lc5"}},
      {"a line colour line makes the next solid colour go out",
       [](TJGdata& d) { d.S_SCol(7), d.S_Col(5, 0), d.S_SCol(7); }, {"lc10 7", "lc5", "lc10 7"}},
      {"a solid colour after line colour 10 with the same value",
       [](TJGdata& d) { d.S_SCol(7), d.S_Col(10, 0), d.S_SCol(7); }, {"lc10 7"}},
      {"the rgb form ignores the line colour",
       [](TJGdata& d) { d.S_Col(5, 0), d.S_SColRGB(0, 0, 0); }, {"lc5"}},
      {"the integer form tests the line colour", [](TJGdata& d) { d.S_Col(5, 0), d.S_SCol(0); },
       {"lc5", "lc10 0"}},
      {"the rgb form leaves the line colour",
       [](TJGdata& d) { d.S_Col(5, 0), d.S_SColRGB(1, 0, 0), d.S_Col(5, 0); }, {"lc5", "lc10 1"}},
      {"the rgb form after the integer form", [](TJGdata& d) { d.S_SCol(7), d.S_SColRGB(7, 0, 0); },
       {"lc10 7"}},
  };
  return test_data;
}

TEST(AttributeCommands, StateAfterSending) {
  TJGdata d;
  // The probe reads the working state directly, so the test can tell a stored value from a line
  // that merely looks right.
  TJGdataProbe p(d);
  d.S_Init();
  d.S_Col(5, 0);
  // A line colour line clears the pending flag of the solid colour as well. This is why an rgb
  // solid of 0 straight after S_Col(5, 0) sends nothing: no flag is set and the remembered value
  // is already 0.
  EXPECT_FALSE(p.w_FlgSCol());
  EXPECT_FALSE(p.w_FlgCol());
  d.S_SCol(9);
  // The integer solid form overwrites the line colour 5 with 10. Going back to 5 therefore needs a
  // new line.
  EXPECT_EQ(p.w_Col(), 10);
  EXPECT_EQ(p.w_SlCol(), 9);
  EXPECT_FALSE(p.w_FlgCol());
  d.S_LGrp(1);
  // The flag stays set until a layer command is sent, which forces that line whatever its number.
  EXPECT_TRUE(p.w_FlgLay());
  d.S_Mjs(0, 1.5, 2.5, 3.5, 4, 0);
  EXPECT_EQ(p.w_Mjs(), 0);
  EXPECT_EQ(p.w_MjsW(), 1.5);
  EXPECT_EQ(p.w_MjsH(), 2.5);
  EXPECT_EQ(p.w_MjsD(), 3.5);
  EXPECT_EQ(p.w_MjsC(), 4);
  // A numbered text type neither sends nor stores sizes.
  d.S_Mjs(3, 9, 9, 9, 9, 0);
  EXPECT_EQ(p.w_Mjs(), 3);
  // Still the width from the free type call above, not the 9 just passed. The next free type call
  // is compared with these old sizes.
  EXPECT_EQ(p.w_MjsW(), 1.5);
  EXPECT_EQ(p.w_MjsC(), 4);
}

TEST(Conversions, ColourLineTypeAndPenColour) {
  TJGdata d;
  // Stand in for input numbers of 0 or less, as the -3 and 0 rows check. Two different values show
  // that colour and line type do not read each other's setting.
  d.CurCol = 6;
  d.CurLtp = 5;
  TJGdataProbe p(d);
  // Numbers 1 to 9 pass unchanged. From 10 a colour gains 91, so 10 becomes 101. Line types move
  // in two steps: 10 to 18 gain 1 and larger ones gain 12, so 18 becomes 19 but 19 becomes 31. In
  // the last row 2147483647 + 91 exceeds 32 bits and comes out as -2147483558.
  const struct {
    int in, col, ltp;
  } conv_data[] = {
      {-3, 6, 5},  {0, 6, 5},    {1, 1, 1},    {9, 9, 9},    {10, 101, 11},
      {18, 109, 19}, {19, 110, 31}, {50, 141, 62}, {265, 356, 277},
      // The largest numbers wrap around as 32-bit arithmetic does.
      {2147483647, -2147483558, -2147483637},
  };
  for (const auto& c : conv_data) {
    EXPECT_EQ(p.ConvCol(c.in), c.col) << c.in;
    EXPECT_EQ(p.ConvLtp(c.in), c.ltp) << c.in;
  }
  // Pen numbers 1 to 9 and 101 to 116 have entries, and the numbers tried outside these ranges
  // give 0. Since 2, 101 and 108 also give 0, the result alone cannot tell an unknown pen from a
  // known one.
  const struct {
    int col, rgb;
  } pen_data[] = {
      {1, 12632064},  {2, 0},         {3, 49152},     {4, 49344},     {5, 12583104}, {6, 16711680},
      {7, 8421376},   {8, 8388863},   {9, 16744703},  {101, 0},       {102, 255},    {103, 65280},
      {104, 16711680}, {105, 65535},  {106, 16711935}, {107, 16776960}, {108, 0},    {109, 8388800},
      {110, 4227264}, {111, 33023},   {112, 8437888}, {113, 16744448}, {114, 16728192},
      {115, 12632256}, {116, 8421504}, {0, 0},        {10, 0},        {100, 0},      {117, 0},
      {356, 0},       {-1, 0},
  };
  for (const auto& c : pen_data) EXPECT_EQ(p.PenColorRGB(c.col), c.rgb) << c.col;
}

// --- geometry commands -------------------------------------------------------

Q274_ROW_TESTS(GeometryCommands, SendTheirExactLines, Case, RunCase) {
  // Geometry is not subject to the change-only rule. Coordinates carry up to 15 significant
  // digits, while a dimension's own distance is rounded to 10 decimals: a length of 2/3 is written
  // 0.666666666666667 in the line and 0.6666666667 in the text. That distance replaces an empty or
  // blank text; 3 across and 4 up gives 5. A line exactly 1e-10 long is still sent, but a mark
  // size of that magnitude already becomes 1.
  static const std::vector<Case> test_data = {
      {"line", [](TJGdata& d) { d.S_Line(1.5, 2, 3, 4); }, {"1.5 2 3 4"}},
      {"line negative and small", [](TJGdata& d) { d.S_Line(-0.25, 1e-5, 1e15, 0); },
       {"-0.25 1E-5 1E15 0"}},
      {"line just long enough", [](TJGdata& d) { d.S_Line(0, 0, 0, 1e-9); }, {"0 0 0 1E-9"}},
      {"line of exactly the tolerance", [](TJGdata& d) { d.S_Line(0, 0, 1e-10, 0); }, {"0 0 1E-10 0"}},
      {"polyline brackets", [](TJGdata& d) { d.S_PLineStart(), d.S_PLineEnd(); }, {"pl", "#"}},
      {"point", [](TJGdata& d) { d.S_Ten(10, 20); }, {"pt 10 20"}},
      {"mark", [](TJGdata& d) { d.S_Mark(1, 2, 2, 0, -7); }, {"pt 1 2 2 0 -7"}},
      {"mark zero size and bad code", [](TJGdata& d) { d.S_Mark(1, 2, 0, 45, 12); }, {"pt 1 2 1 45 -3"}},
      {"mark tiny size", [](TJGdata& d) { d.S_Mark(1, 2, -1e-10, 45, -8); }, {"pt 1 2 1 45 -3"}},
      {"mark negative size and code 11", [](TJGdata& d) { d.S_Mark(1, 2, -2, 45, 11); }, {"pt 1 2 -2 45 11"}},
      {"circle", [](TJGdata& d) { d.S_Circle(10, 20, 5); }, {"ci 10 20 5"}},
      {"arc", [](TJGdata& d) { d.S_Arc(0, 0, 5, 0, 90, 1, 0); }, {"ci 0 0 5 0 90 1 0"}},
      {"arc negative height", [](TJGdata& d) { d.S_Arc(0, 0, 5, 0, 90, -1, 0); }, {"ci 0 0 5 0 90 -1 0"}},
      {"text", [](TJGdata& d) { d.S_Text(0, 0, 0, 1, 0, u"ABC"); }, {"ch 0 0 1 0 \"ABC"}},
      {"text keywords",
       [](TJGdata& d) {
         // Runs one step past both ends of the valid range, giving twelve lines. Both -1 and 10
         // fall back to the keyword of 0, so ch appears three times, and equal lines are not
         // merged.
         for (int no = -1; no <= 10; ++no) d.S_Text(no, 0, 0, 1, 0, u"x");
       },
       {"ch 0 0 1 0 \"x", "ch 0 0 1 0 \"x", "cv 0 0 1 0 \"x", "cs 0 0 1 0 \"x", "cr 0 0 1 0 \"x",
        "co 0 0 1 0 \"x", "cp 0 0 1 0 \"x", "ct 0 0 1 0 \"x", "ck 0 0 1 0 \"x", "cz 0 0 1 0 \"x",
        "c2 0 0 1 0 \"x", "ch 0 0 1 0 \"x"}},
      {"text keeps its blanks", [](TJGdata& d) { d.S_Text(0, 1, 2, 0, 1, U(" 図 面 ")); },
       {"ch 1 2 0 1 \" 図 面 "}},
      {"text ending in a quote", [](TJGdata& d) { d.S_Text(2, 1, 2, 0, -1, u"say \"hi\""); },
       {"cs 1 2 0 -1 \"say \"hi\""}},
      {"text with a surrogate pair", [](TJGdata& d) { d.S_Text(0, 0, 0, 1, 0, U("𠀋")); },
       {"ch 0 0 1 0 \"𠀋"}},
      {"dimension with its distance", [](TJGdata& d) { d.S_Dim(0, 0, 3, 4, 1, 1, 1, 0, u""); },
       {"msg", "0 0 3 4", "cs 1 1 1 0 \"5"}},
      {"dimension with a text", [](TJGdata& d) { d.S_Dim(0, 0, 3, 4, 1, 1, 0, 1, U("寸法")); },
       {"msg", "0 0 3 4", "cs 1 1 0 1 \"寸法"}},
      {"dimension with a blank text",
       [](TJGdata& d) { d.S_Dim(0, 0, 1, 1, 1, 1, 1, 0, U(" 　\t")); },
       {"msg", "0 0 1 1", "cs 1 1 1 0 \"1.4142135624"}},
      {"dimension distance rounded half up", [](TJGdata& d) { d.S_Dim(0, 0, 2.0 / 3.0, 0, 0, 0, 1, 0, u""); },
       {"msg", "0 0 0.666666666666667 0", "cs 0 0 1 0 \"0.6666666667"}},
      {"dimension of a very long line", [](TJGdata& d) { d.S_Dim(0, 0, 3e12, 4e12, 0, 0, 1, 0, u""); },
       {"msg", "0 0 3000000000000 4000000000000", "cs 0 0 1 0 \"5000000000000"}},
      {"two-point solid", [](TJGdata& d) { d.S_Solid2(0, 0, 1, 1); }, {"sl 0 0 1 1"}},
      {"three-point solid", [](TJGdata& d) { d.S_Solid3(0, 0, 1, 0, 0, 1); }, {"sl 0 0 1 0 0 1"}},
      {"four-point solid", [](TJGdata& d) { d.S_Solid4(0, 0, 1, 0, 1, 1, 0, 1); },
       {"sl 0 0 1 0 1 1 0 1"}},
      {"solid C codes",
       [](TJGdata& d) {
         // These four codes are the accepted ones; a code such as 1 drops the shape, as a row of
         // the next table checks.
         for (int cod : {-1, 0, 5, 100}) d.S_SolidC(1, 2, 3, 4, 5, 6, 7, cod);
       },
       {"sc 1 2 3 4 5 6 7 -1", "sc 1 2 3 4 5 6 7 0", "sc 1 2 3 4 5 6 7 5", "sc 1 2 3 4 5 6 7 100"}},
      {"solid E codes",
       [](TJGdata& d) {
         // The se form takes only 0 and 100 of the codes above. The height of -4 shows that a
         // negative height is valid here and keeps its sign.
         for (int cod : {0, 100}) d.S_SolidD(1, 2, 3, -4, 5, 6, 7, cod);
       },
       {"se 1 2 3 -4 5 6 7 0", "se 1 2 3 -4 5 6 7 100"}},
      {"solid O", [](TJGdata& d) { d.S_SolidO(0, 0, 5, 1, 0, 0, 360, 4); }, {"so 0 0 5 1 0 0 360 4"}},
      {"solid G", [](TJGdata& d) { d.S_SolidG(0, 0, 5, 1, 0, 0, 360, 4.5); }, {"sg 0 0 5 1 0 0 360 4.5"}},
      {"comment", [](TJGdata& d) { d.S_Comment(U(" メモ")); }, {"h# メモ"}},
      {"empty comment", [](TJGdata& d) { d.S_Comment(u""); }, {"h#"}},
      {"area zero", [](TJGdata& d) { d.S_Area(); }, {"hn 0 0 0 0"}},
      {"area",
       [](TJGdata& d) {
         // S_Area has no parameters and writes these four fields as they stand. The row above
         // leaves them untouched and gets zeros.
         d.AreaX1 = -1.5, d.AreaY1 = 2, d.AreaX2 = 1189, d.AreaY2 = 841.25;
         d.S_Area();
       },
       {"hn -1.5 2 1189 841.25"}},
  };
  return test_data;
}

Q274_ROW_TESTS(GeometryCommands, DegenerateShapesSendNothing, Case, RunCase) {
  // The line test looks at each axis separately: 9e-11 by -9e-11 is about 1.27e-10 long, yet it is
  // dropped because neither difference reaches 1e-10. Radii and heights are dropped at exactly
  // 1e-10, where a line would still go out. A ring also needs a hole above 0 and smaller than the
  // circle by more than the tolerance, so 5 - 0.5e-10 in a circle of 5 fails. A four-point solid
  // is dropped when opposite corners coincide.
  static const std::vector<Case> test_data = {
      {"line of one point", [](TJGdata& d) { d.S_Line(0, 0, 0, 0); }, {}},
      {"line shorter than the tolerance", [](TJGdata& d) { d.S_Line(5, 5, 5 + 1e-11, 5); }, {}},
      {"line inside the tolerance box", [](TJGdata& d) { d.S_Line(0, 0, 9e-11, -9e-11); }, {}},
      {"circle radius 0", [](TJGdata& d) { d.S_Circle(1, 1, 0); }, {}},
      {"circle radius negative", [](TJGdata& d) { d.S_Circle(1, 1, -1); }, {}},
      {"circle radius at the tolerance", [](TJGdata& d) { d.S_Circle(1, 1, 1e-10); }, {}},
      {"arc radius 0", [](TJGdata& d) { d.S_Arc(0, 0, 0, 0, 90, 1, 0); }, {}},
      {"arc height 0", [](TJGdata& d) { d.S_Arc(0, 0, 5, 0, 90, 0, 0); }, {}},
      {"arc height tiny", [](TJGdata& d) { d.S_Arc(0, 0, 5, 0, 90, -1e-10, 0); }, {}},
      {"text without direction", [](TJGdata& d) { d.S_Text(0, 5, 5, 0, 0, u"A"); }, {}},
      {"text with a tiny direction", [](TJGdata& d) { d.S_Text(0, 5, 5, 1e-10, -1e-10, u"A"); }, {}},
      {"text empty", [](TJGdata& d) { d.S_Text(0, 0, 0, 1, 0, u""); }, {}},
      {"text of blanks", [](TJGdata& d) { d.S_Text(0, 0, 0, 1, 0, U("  　\t\x01")); }, {}},
      {"dimension without text direction", [](TJGdata& d) { d.S_Dim(0, 0, 3, 4, 1, 1, 0, 0, u"5"); }, {}},
      {"dimension of one point", [](TJGdata& d) { d.S_Dim(1, 1, 1, 1, 1, 1, 1, 0, u"5"); }, {}},
      {"two-point solid of one point", [](TJGdata& d) { d.S_Solid2(1, 1, 1, 1 + 1e-11); }, {}},
      {"three-point solid P1 P2", [](TJGdata& d) { d.S_Solid3(0, 0, 0, 0, 1, 1); }, {}},
      {"three-point solid P2 P3", [](TJGdata& d) { d.S_Solid3(0, 0, 1, 1, 1, 1); }, {}},
      {"three-point solid P3 P1", [](TJGdata& d) { d.S_Solid3(0, 0, 1, 1, 0, 0); }, {}},
      {"four-point solid P3 = P1", [](TJGdata& d) { d.S_Solid4(0, 0, 1, 0, 0, 0, 0, 1); }, {}},
      {"four-point solid P4 = P2", [](TJGdata& d) { d.S_Solid4(0, 0, 1, 0, 1, 1, 1, 0); }, {}},
      {"four-point solid P2 = P1 = P3", [](TJGdata& d) { d.S_Solid4(0, 0, 0, 0, 0, 0, 1, 1); }, {}},
      {"solid C bad code", [](TJGdata& d) { d.S_SolidC(0, 0, 1, 1, 0, 0, 360, 1); }, {}},
      {"solid C radius 0", [](TJGdata& d) { d.S_SolidC(0, 0, 0, 1, 0, 0, 360, 0); }, {}},
      {"solid C height 0", [](TJGdata& d) { d.S_SolidC(0, 0, 1, 0, 0, 0, 360, 0); }, {}},
      {"solid E code 5", [](TJGdata& d) { d.S_SolidD(0, 0, 1, 1, 0, 0, 360, 5); }, {}},
      {"solid E code -1", [](TJGdata& d) { d.S_SolidD(0, 0, 1, 1, 0, 0, 360, -1); }, {}},
      {"solid E height 0", [](TJGdata& d) { d.S_SolidD(0, 0, 1, 0, 0, 0, 360, 0); }, {}},
      {"solid O hole as large as the circle", [](TJGdata& d) { d.S_SolidO(0, 0, 5, 1, 0, 0, 360, 5); }, {}},
      {"solid O hole within the tolerance",
       [](TJGdata& d) { d.S_SolidO(0, 0, 5, 1, 0, 0, 360, 5 - 0.5e-10); }, {}},
      {"solid O hole 0", [](TJGdata& d) { d.S_SolidO(0, 0, 5, 1, 0, 0, 360, 0); }, {}},
      {"solid O radius 0", [](TJGdata& d) { d.S_SolidO(0, 0, 0, 1, 0, 0, 360, -1); }, {}},
      {"solid O height 0", [](TJGdata& d) { d.S_SolidO(0, 0, 5, 0, 0, 0, 360, 4); }, {}},
      {"solid G hole larger", [](TJGdata& d) { d.S_SolidG(0, 0, 5, 1, 0, 0, 360, 6); }, {}},
  };
  return test_data;
}

// Two equal neighbouring corners leave a triangle, so the solid is sent with three points, the
// remaining corners keeping their order. In the last row three corners coincide, which leaves only
// two distinct points and nothing to draw.
Q274_ROW_TESTS(GeometryCommands, FourPointSolidsFold, Case, RunCase) {
  static const std::vector<Case> test_data = {
      {"P2 = P1 folds to P1 P3 P4", [](TJGdata& d) { d.S_Solid4(0, 0, 0, 0, 1, 0, 1, 1); },
       {"sl 0 0 1 0 1 1"}},
      {"P4 = P1 folds to P1 P2 P3", [](TJGdata& d) { d.S_Solid4(0, 0, 1, 0, 1, 1, 0, 0); },
       {"sl 0 0 1 0 1 1"}},
      {"P3 = P2 folds to P1 P2 P4", [](TJGdata& d) { d.S_Solid4(0, 0, 1, 0, 1, 0, 0, 1); },
       {"sl 0 0 1 0 0 1"}},
      {"P4 = P3 folds to P1 P2 P3", [](TJGdata& d) { d.S_Solid4(0, 0, 1, 0, 1, 1, 1, 1); },
       {"sl 0 0 1 0 1 1"}},
      {"P4 = P3 = P2 folds and drops", [](TJGdata& d) { d.S_Solid4(0, 0, 1, 0, 1, 0, 1, 0); }, {}},
  };
  return test_data;
}

Q274_ROW_TESTS(GeometryCommands, PolylineBuffer, Case, RunCase) {
  static const std::vector<Case> test_data = {
      {"empty buffer", [](TJGdata& d) { d.S_PLine(); }, {}},
      {"one segment has no brackets",
       [](TJGdata& d) {
         // S_PLineSet only stores the segment; no line exists until S_PLine runs. A single segment
         // goes out as an ordinary line without the pl and # pair.
         d.S_PLineSet(0, 0, 1, 0);
         d.S_PLine();
       },
       {"0 0 1 0"}},
      {"three segments, one degenerate",
       [](TJGdata& d) {
         d.S_PLineSet(0, 0, 1, 0);
         // A segment without length is stored like the others and dropped only when S_PLine sends
         // it.
         d.S_PLineSet(1, 0, 1, 0);
         d.S_PLineSet(1, 0, 1, 1);
         d.S_PLine();
       },
       {"pl", "0 0 1 0", "1 0 1 1", "#"}},
      {"all segments degenerate keep the brackets",
       [](TJGdata& d) {
         // The brackets depend on how many segments are stored, not on how many survive. Two
         // stored and none drawable still gives an empty pair.
         d.S_PLineSet(0, 0, 0, 0);
         d.S_PLineSet(1, 1, 1, 1);
         d.S_PLine();
       },
       {"pl", "#"}},
      {"called twice sends twice",
       [](TJGdata& d) {
         d.S_PLineSet(0, 0, 1, 0);
         d.S_PLineSet(1, 0, 1, 1);
         d.S_PLine();
         // Sending does not empty the buffer, so the second call repeats everything. A caller
         // starting a new polyline has to call S_PLineReset first.
         d.S_PLine();
       },
       {"pl", "0 0 1 0", "1 0 1 1", "#", "pl", "0 0 1 0", "1 0 1 1", "#"}},
      {"reset empties the buffer",
       [](TJGdata& d) {
         // After the reset the stored segment is gone and S_PLine behaves as on a new object.
         d.S_PLineSet(0, 0, 1, 0);
         d.S_PLineReset();
         d.S_PLine();
       },
       {}},
  };
  return test_data;
}

TEST(GeometryCommands, PolylineBufferGrowsAndResets) {
  TJGdata d;
  for (int k = 1; k <= 3; ++k) {
    d.S_PLineSet(k, 0, k, 1);
    // The counter and the vector length must agree after every call. Unlike the command buffer,
    // which grows in blocks, this one grows by a single element.
    EXPECT_EQ(d.t_PLineN, k);
    EXPECT_EQ(d.t_PLine.size(), static_cast<std::size_t>(k));
  }
  // The third segment was added with k = 3 and sits at index 2, so earlier entries have kept their
  // places while the vector grew.
  EXPECT_EQ(d.t_PLine[2].x1, 3.0);
  // Stopping leaves the polyline alone; its segments survive until S_PLineReset.
  d.StopJwwGaibu();  // the command buffer only
  EXPECT_EQ(d.t_PLineN, 3);
  d.S_PLineReset();
  EXPECT_EQ(d.t_PLineN, 0);
  EXPECT_TRUE(d.t_PLine.empty());
}

TEST(GeometryCommands, NumbersAreWrittenAsFStrWritesThem) {
  // Chosen around the places where the written form may change: signed zero, the switch to
  // exponents at small and large sizes, rounding at the fifteenth digit, the extremes of double,
  // and infinity and NaN.
  std::vector<double> values = {
      0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 0.3, 0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0, 1e-4, 0.0001, 0.000123,
      9.99999999999e-5, 1e-5, 1.5e-7, 999999.999999999, 999999.9999999995, 1e6, 1e6 + 0.5,
      1234567.125, 123456789012345.0, 999999999999999.0, 1e15, 999999999999999.9, 1234567890123456.0,
      1e21, 9007199254740993.0, 4503599627370497.5, 1189.0, 841.0, -2.25, 12345.678901234,
      0.000999999999999, 5e-324, 1.7976931348623157e308, std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  // Short decimals of every length and size, as host files carry them.
  std::uint64_t state = 12345;
  // A generator with a fixed seed, so every run tries the same numbers and a mismatch can be
  // repeated. The unsigned multiplication wraps by definition, and the shift by 11 leaves 53 bits,
  // as many as a double holds exactly.
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 11;
  };
  for (int k = 0; k < 20000; ++k) {
    // Gives 0 to 12 decimals, combined below with at most 1 to 16 digits.
    const int decimals = static_cast<int>(next() % 13);
    const int digits = 1 + static_cast<int>(next() % 16);
    std::string text = std::to_string(next() % 10000000000000000ull).substr(0, static_cast<std::size_t>(digits));
    // Pads with zeros until at least one digit stands before the point. With the digit 7 and three
    // decimals the text grows to 0007 and becomes 0.007; without the padding the insertion
    // position could lie before the start of the string.
    if (decimals > 0) {
      while (static_cast<int>(text.size()) <= decimals) text.insert(text.begin(), '0');
      text.insert(text.end() - decimals, '.');
    }
    if (next() % 2) text.insert(text.begin(), '-');
    values.push_back(std::stod(text));
  }
  // Arbitrary doubles of every magnitude.
  for (int k = 0; k < 20000; ++k) {
    // Dividing 53 bits by 2 to the power 53 gives a value from 0 up to but not including 1. The
    // scaling below then multiplies it by a power of two from -60 to 59.
    const double mantissa = static_cast<double>(next()) / 9007199254740992.0;
    values.push_back(std::ldexp(mantissa, static_cast<int>(next() % 120) - 60));
  }
  int mismatches = 0;
  for (const double v : values) {
    // A new object per value puts the point at index 0 and the line, when one is sent, at index 1.
    TJGdata d;
    // Passing -v as well checks the negative form of each value in the same line.
    d.S_Ten(v, -v);
    // The y values differ by 1, so a finite v can never make this line degenerate.
    d.S_Line(v, 0, 1, 1);
    const std::u16string point = u"pt " + FStr(v) + u" " + FStr(-v);
    const std::u16string line = FStr(v) + u" 0 1 1";
    // The second line is compared only if it was sent, so its index is never read beyond the lines
    // in use.
    if (d.t_Mem[0] != point || (d.t_MemN > 1 && d.t_Mem[1] != line)) {
      // Reports the first ten mismatches and just counts the rest, so a general error does not
      // flood the output. The hexadecimal form shows the exact double, which a rounded decimal
      // could hide.
      if (++mismatches <= 10) ADD_FAILURE() << "value " << std::hexfloat << v << ": " << Sent(d)[0];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(GeometryCommands, LongTextsStayWhole) {
  std::u16string text;
  // The repeating alphabet makes a cut or shifted text differ from the expected one, which 3000
  // equal letters would not show for a shift.
  for (int k = 0; k < 3000; ++k) text += static_cast<char16_t>(u'A' + k % 26);
  const std::u16string expected_text = u"ch 1 2 3 4 \"" + text;
  TJGdata d;
  d.S_Text(0, 1, 2, 3, 4, text);
  d.S_Dim(0, 0, 1, 0, 0, 0, 1, 0, text);
  d.S_Font(text);
  d.S_Comment(text);
  // One line for the text, three for the dimension, one each for font and comment. The assertion
  // ends the test before the fixed indices below are used on a shorter buffer.
  ASSERT_EQ(d.t_MemN, 6);
  EXPECT_EQ(d.t_Mem[0], expected_text);
  // Index 3 is the dimension's text line, after its msg line and its measured line.
  EXPECT_EQ(d.t_Mem[3], u"cs 0 0 1 0 \"" + text);
  EXPECT_EQ(d.t_Mem[4], u"cn\"$" + text);
  EXPECT_EQ(d.t_Mem[5], u"h#" + text);
}

// Each dropped shape looks back for "z" flags to take back; a long line
// before them is not read back each time. The bound is on the units copied
// out of the buffer, not on time.
TEST(GeometryCommands, DroppedShapesAfterALongLineReadNothingBack) {
  const struct {
    const char* name;
    std::u16string last;
  } test_data[] = {
      {"long text", u"A"},
      {"long text of other units", u"\u4E9C"},
  };
  for (const auto& c : test_data) {
    TJGdata d;
    d.S_Init();
    d.S_LGrp(0), d.S_Lay(0), d.S_Col(1, 0), d.S_Ltp(1, 0);
    d.S_Line(5, 6, 7, 8);
    std::u16string text;
    // Builds a line of 900000 units as the last one in the buffer, the place where a dropped shape
    // looks for flags.
    for (int k = 0; k < 900000; ++k) text += c.last;
    d.S_Text(0, 1, 2, 3, 4, text);
    const int sent = d.t_MemN;
    // The counter is taken after the long text is stored, so the cost of storing it does not count
    // against the drops.
    const std::size_t before = d.t_Mem.UnitsCopied();
    for (int k = 0; k < 40000; ++k) d.S_Line(1, 1, 1, 1);
    EXPECT_EQ(d.t_MemN, sent) << c.name;
    // Allows 2 units per dropped shape, 80000 in all. Copying the long line back even once would
    // cost over 900000 and break the bound.
    EXPECT_LE(d.t_Mem.UnitsCopied() - before, 40000u * 2) << c.name;
    // A flag before a dropped shape is still taken back.
    d.S_Attr(1);
    // S_Attr(1) has just added z1. Dropping this line removes it again and the count returns to
    // its earlier value; otherwise the flag would be left standing before whatever shape comes
    // next.
    d.S_Line(1, 1, 1, 1);
    EXPECT_EQ(d.t_MemN, sent) << c.name;
  }
}

// --- command buffer ----------------------------------------------------------

TEST(CommandBuffer, GrowsInBlocksOfAThousand) {
  const struct {
    int sent;
    std::size_t length;
  } test_data[] = {{1, 1000}, {1000, 1000}, {1001, 2000}, {2000, 2000}, {2001, 3000}};
  for (const auto& c : test_data) {
    TJGdata d;
    for (int k = 0; k < c.sent; ++k) d.SendMem(u"x");
    // t_MemN is the count of lines in use; code that walks the buffer must stop there and not at
    // size().
    EXPECT_EQ(d.t_MemN, c.sent);
    EXPECT_EQ(d.t_Mem.size(), c.length) << c.sent;
  }
}

TEST(CommandBuffer, KeepsLinesAsSent) {
  TJGdata d;
  // The closing quote and the empty line after it must both survive, since the buffer stores lines
  // without trimming or skipping them. The third line is passed as a temporary to cover that way
  // of calling too.
  const std::u16string kept = u"ends in a quote\"";
  d.SendMem(kept);
  d.SendMem(u"");
  d.SendMem(std::u16string(u"moved"));
  EXPECT_EQ(Sent(d), (Lines{"ends in a quote\"", "", "moved"}));
}

TEST(CommandBuffer, StopThrowsEverythingAway) {
  TJGdata d;
  TJGdataProbe p(d);
  d.S_Init();
  d.S_Col(5, 0);
  // Stored so the test can show below that stopping does not touch the polyline.
  d.S_PLineSet(0, 0, 1, 1);
  d.StopJwwGaibu();
  EXPECT_EQ(d.t_MemN, 0);
  EXPECT_TRUE(d.t_Mem.empty());
  EXPECT_EQ(d.t_PLineN, 1);
  // The working state is left as it was.
  EXPECT_EQ(p.w_Col(), 5);
  EXPECT_FALSE(p.w_FlgCol());
  // The colour line was thrown away with the buffer, yet colour 5 is still remembered as sent, so
  // repeating it gives nothing. Output started again after a stop needs S_Init before its
  // attributes are complete.
  d.S_Col(5, 0);
  EXPECT_EQ(d.t_MemN, 0);
}

TEST(CommandBuffer, InitResetsTheWorkingStateOnly) {
  TJGdata d;
  TJGdataProbe p(d);
  d.SendMem(u"kept");
  // Every flag and value starts as something S_Init does not set, so a field it forgets would keep
  // its old content and fail below. The probe's accessors return references, which is what makes
  // these assignments reach the object.
  p.w_FlgLGrp() = p.w_FlgLay() = p.w_FlgCol() = p.w_FlgLtp() = p.w_FlgWid() = false;
  p.w_FlgMjs() = p.w_FlgMbs() = p.w_FlgFont() = p.w_FlgPCol() = p.w_FlgSCol() = false;
  p.w_LGrp() = 3, p.w_Lay() = 4, p.w_Col() = 5, p.w_Ltp() = 6, p.w_Wid() = 7, p.w_Mjs() = 8;
  p.w_MjsW() = 9, p.w_MjsH() = 10, p.w_MjsD() = 11, p.w_MjsC() = 12, p.w_Mbs() = 3;
  p.w_Font() = u"x", p.w_PtCol() = 13, p.w_SlCol() = 14;
  // These four are outside the reset and must keep their values. Code that needs them cleared has
  // to do so itself.
  p.w_IPNo() = 5, p.w_Attr() = 3, p.w_CrvNo() = 9, p.w_CrvFl() = true;
  d.S_Init();
  for (bool flag : {p.w_FlgLGrp(), p.w_FlgLay(), p.w_FlgCol(), p.w_FlgLtp(), p.w_FlgWid(),
                    p.w_FlgMjs(), p.w_FlgMbs(), p.w_FlgFont(), p.w_FlgPCol(), p.w_FlgSCol()}) {
    EXPECT_TRUE(flag);
  }
  // The remembered values go back to their defaults while the flags above stay set, so the
  // defaults serve later comparisons but never suppress the first line of an attribute.
  EXPECT_EQ(p.w_LGrp(), 0);
  EXPECT_EQ(p.w_Lay(), 0);
  EXPECT_EQ(p.w_Col(), 1);
  EXPECT_EQ(p.w_Ltp(), 1);
  EXPECT_EQ(p.w_Wid(), 0);
  EXPECT_EQ(p.w_Mjs(), 1);
  EXPECT_EQ(p.w_MjsW(), 2.0);
  EXPECT_EQ(p.w_MjsH(), 2.0);
  EXPECT_EQ(p.w_MjsD(), 0.0);
  EXPECT_EQ(p.w_MjsC(), 1);
  EXPECT_EQ(p.w_Mbs(), 0);
  EXPECT_EQ(textcodec::Utf16ToUtf8(p.w_Font()), "<ＭＳ ゴシック>");
  EXPECT_EQ(p.w_PtCol(), 1);
  EXPECT_EQ(p.w_SlCol(), 0);
  // Untouched by S_Init.
  EXPECT_EQ(p.w_IPNo(), 5);
  EXPECT_EQ(p.w_Attr(), 3);
  EXPECT_EQ(p.w_CrvNo(), 9);
  EXPECT_TRUE(p.w_CrvFl());
  // S_Init neither clears the buffer nor sends anything, so lines from before the reset stay in
  // front of those that follow.
  EXPECT_EQ(Sent(d), Lines{"kept"});
}

}  // namespace
