// In-memory appends: the attribute setters, what each append refuses, the
// fields it fills, the explicit-attribute overloads and the list growth.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "JwwGaibu.h"
#include "TestSupport.h"

namespace {

using testsupport::Kinds;
using testsupport::Sent;
using testsupport::U;

// --- setters -------------------------------------------------------------------

struct SetterCase {
  const char* name;
  // Puts the setter, and any current value it falls back on, into one step that starts from a
  // fresh TJGdata.
  std::function<void(TJGdata&)> run;
  // Takes both the probe and the data because results sit in two places: the w_ working values are
  // read through the probe, while aCol and aSCol are read from TJGdata itself.
  std::function<int(TJGdataProbe&, TJGdata&)> read;
  int expected;
};

// Each row runs one setter and reads back one stored value, so a setter with two effects has two
// rows: A_Col(5, 1) must leave 5 in w_Col and 12583104 in aCol.
TEST(AppendSetters, StoreTheirValues) {
  // RGB values hold red in the lowest byte: 1, 2, 3 gives 1 + 2 * 256 + 3 * 65536 = 197121. Values
  // out of range become 0 rather than the nearest limit: width 40000, cc 9, solid colour 16777216
  // (2 to the 24th) and a red of 300. Attributes lose bit 32, and bit 8 gives way to bit 16: 63 =
  // 32 + 16 + 8 + 7 is stored as 16 + 7 = 23, while 47 = 32 + 8 + 7 keeps its 8 and gives 15.
  const SetterCase test_data[] = {
      {"layer group unchecked", [](TJGdata& d) { d.A_LGrp(40); }, [](TJGdataProbe& p, TJGdata&) { return p.w_LGrp(); }, 40},
      {"layer unchecked", [](TJGdata& d) { d.A_Lay(-3); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Lay(); }, -3},
      {"colour", [](TJGdata& d) { d.A_Col(5, 1); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Col(); }, 5},
      {"colour rgb", [](TJGdata& d) { d.A_Col(5, 1); }, [](TJGdataProbe&, TJGdata& d) { return d.aCol; }, 12583104},
      {"colour converted", [](TJGdata& d) { d.A_Col(12, 1); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Col(); }, 103},
      {"colour converted rgb", [](TJGdata& d) { d.A_Col(12, 1); }, [](TJGdataProbe&, TJGdata& d) { return d.aCol; }, 65280},
      {"colour plain", [](TJGdata& d) { d.A_Col(12, 0); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Col(); }, 12},
      {"colour without rgb", [](TJGdata& d) { d.A_Col(12, 0); }, [](TJGdataProbe&, TJGdata& d) { return d.aCol; }, 0},
      {"colour 0 converted takes CurCol",
       [](TJGdata& d) {
         // The current colour must be set before the call, since A_Col(0, 1) copies it at that
         // moment.
         d.CurCol = 3;
         d.A_Col(0, 1);
       },
       [](TJGdataProbe& p, TJGdata&) { return p.w_Col(); }, 3},
      {"line type converted", [](TJGdata& d) { d.A_Ltp(19, 1); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Ltp(); }, 31},
      {"line type plain", [](TJGdata& d) { d.A_Ltp(19, 0); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Ltp(); }, 19},
      {"width -1 takes CurWid",
       [](TJGdata& d) {
         d.CurWid = 4;
         d.A_Wid(-1);
       },
       [](TJGdataProbe& p, TJGdata&) { return p.w_Wid(); }, 4},
      {"width too large", [](TJGdata& d) { d.A_Wid(40000); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Wid(); }, 0},
      {"width largest", [](TJGdata& d) { d.A_Wid(30000); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Wid(); }, 30000},
      {"cc too large", [](TJGdata& d) { d.A_Mbs(9); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Mbs(); }, 0},
      {"cc", [](TJGdata& d) { d.A_Mbs(8); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Mbs(); }, 8},
      {"point colour converted", [](TJGdata& d) { d.A_PCol(11, 1); }, [](TJGdataProbe& p, TJGdata&) { return p.w_PtCol(); }, 102},
      {"point colour rgb", [](TJGdata& d) { d.A_PCol(11, 1); }, [](TJGdataProbe&, TJGdata& d) { return d.aCol; }, 255},
      {"solid colour", [](TJGdata& d) { d.A_SCol(197121); }, [](TJGdataProbe& p, TJGdata&) { return p.w_SlCol(); }, 197121},
      {"solid colour kept", [](TJGdata& d) { d.A_SCol(197121); }, [](TJGdataProbe&, TJGdata& d) { return d.aSCol; }, 197121},
      {"solid colour too large", [](TJGdata& d) { d.A_SCol(16777216); }, [](TJGdataProbe&, TJGdata& d) { return d.aSCol; }, 0},
      {"solid colour leaves the colour", [](TJGdata& d) { d.A_SCol(5); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Col(); }, 1},
      {"solid rgb", [](TJGdata& d) { d.A_SColRGB(1, 2, 3); }, [](TJGdataProbe& p, TJGdata&) { return p.w_SlCol(); }, 197121},
      {"solid rgb kept", [](TJGdata& d) { d.A_SColRGB(1, 2, 3); }, [](TJGdataProbe&, TJGdata& d) { return d.aSCol; }, 197121},
      {"solid rgb clamped", [](TJGdata& d) { d.A_SColRGB(300, 0, 0); }, [](TJGdataProbe& p, TJGdata&) { return p.w_SlCol(); }, 0},
      {"attribute 24", [](TJGdata& d) { d.A_Attr(24); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Attr(); }, 16},
      {"attribute 8", [](TJGdata& d) { d.A_Attr(8); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Attr(); }, 8},
      {"attribute 32", [](TJGdata& d) { d.A_Attr(32); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Attr(); }, 0},
      {"attribute 47", [](TJGdata& d) { d.A_Attr(47); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Attr(); }, 15},
      {"attribute 63", [](TJGdata& d) { d.A_Attr(63); }, [](TJGdataProbe& p, TJGdata&) { return p.w_Attr(); }, 23},
  };
  for (const SetterCase& c : test_data) {
    TJGdata d;
    // A fresh object for each row keeps the working values of one setter from reaching the next.
    // The probe is bound before the setter runs and read afterwards, so it has to see the live
    // values.
    TJGdataProbe p(d);
    c.run(d);
    EXPECT_EQ(c.read(p, d), c.expected) << c.name;
  }
}

// A_Mjs has two fallbacks. An out-of-range type takes CurMjs, and only if that is 0, the free
// type, do the size and colour come from the CurMjs fields as well. With CurMjs 4, type 11 becomes
// 4 but keeps the width 2.5 passed in; with CurMjs 0, type -1 becomes 0 with width 9.5 and colour
// 8.
TEST(AppendSetters, TextTypeAndFont) {
  const struct {
    const char* name;
    int cur_mjs;
    int mjs;
    int mode;
    int col;
    int expect_mjs;
    double expect_w;
    int expect_col;
    int expect_rgb;
  } test_data[] = {
      {"numbered", 1, 3, 0, 5, 3, 2.5, 5, 12583104},
      {"free", 1, 0, 0, 7, 0, 2.5, 7, 8421376},
      {"converted colour", 1, 0, 1, 11, 0, 2.5, 102, 255},
      {"out of range takes CurMjs", 4, 11, 0, 6, 4, 2.5, 6, 16711680},
      {"out of range takes the free CurMjs", 0, -1, 1, 11, 0, 9.5, 8, 8388863},
  };
  for (const auto& c : test_data) {
    TJGdata d;
    TJGdataProbe p(d);
    d.CurMjs = c.cur_mjs;
    // The current sizes differ from the arguments passed below, so the width read back tells which
    // source was used.
    d.CurMjsW = 9.5;
    d.CurMjsH = 8.5;
    d.CurMjsD = 0.5;
    d.CurMjsC = 8;  // not converted
    d.A_Mjs(c.mjs, 2.5, 3.5, 0.25, c.col, c.mode);
    // The colour is converted only when it comes from the argument: mode 1 turns 11 into 102, but
    // the fallback row also passes 11 with mode 1 and must end with CurMjsC as it is, 8. aCol has
    // to follow whichever colour was chosen.
    EXPECT_EQ(p.w_Mjs(), c.expect_mjs) << c.name;
    EXPECT_EQ(p.w_MjsW(), c.expect_w) << c.name;
    EXPECT_EQ(p.w_MjsC(), c.expect_col) << c.name;
    EXPECT_EQ(d.aCol, c.expect_rgb) << c.name;
  }

  TJGdata d;
  TJGdataProbe p(d);
  d.CurFont = u"Cur";
  // Both the empty name and the empty brackets mean the current font. The real name in between
  // changes the working font first, so the last check cannot pass on a value left from the first.
  d.A_Font(u"<>");
  EXPECT_EQ(p.w_Font(), u"Cur");
  d.A_Font(u"Arial");
  EXPECT_EQ(p.w_Font(), u"Arial");
  d.A_Font(u"");
  EXPECT_EQ(p.w_Font(), u"Cur");
}

// The A_ setters and the S_ commands share one set of working values, and an S_ command is skipped
// when its value equals the working one. A setter can therefore suppress a later command or make
// one necessary, though it adds no output line itself.
TEST(AppendSetters, SendNothingAndShareTheRememberedValues) {
  TJGdata d;
  TJGdataProbe p(d);
  d.S_Init();
  d.S_Col(5, 0);
  d.A_Col(7, 0);
  d.A_Attr(3);
  // Only S_Col(5, 0) has added a line; the two setters after it leave the count at 1.
  EXPECT_EQ(d.t_MemN, 1);
  EXPECT_FALSE(p.w_FlgCol());
  d.S_Col(7, 0);  // equals the working value the setter left
  EXPECT_EQ(d.t_MemN, 1);
  // 5 was the last colour sent, yet it is sent again, because the comparison is with the working
  // value 7 and not with the last line in the output.
  d.S_Col(5, 0);
  EXPECT_EQ(d.t_MemN, 2);
}

// --- appends -------------------------------------------------------------------

struct AppendCase {
  const char* name;
  // Normally one append on an empty TJGdata; the rows with several codes loop, to show that each
  // code is accepted.
  std::function<void(TJGdata&)> run;
  std::string kinds;  // the entity index afterwards
};

// A refused append must leave the entity index empty, which shows as an empty kinds string; an
// accepted one adds its kind number.
TEST(Appends, RefuseDegenerateShapes) {
  // Coordinates closer than the tolerance count as equal: a line with offsets of 5e-11 is refused
  // and one of length 2e-10 is kept. A four-point solid drops one of two equal neighbouring
  // corners and becomes kind 10, three points, while equal opposite corners (p1 = p3 or p2 = p4)
  // leave nothing. A_SolidO needs a hole above 0 and smaller than the radius: with radius 5, a
  // hole of 5 is refused and 5 - 1e-9 is kept.
  const AppendCase test_data[] = {
      {"line within the tolerance", [](TJGdata& d) { d.A_Line(0, 0, 5e-11, 5e-11); }, ""},
      {"line", [](TJGdata& d) { d.A_Line(0, 0, 2e-10, 0); }, "1"},
      {"circle radius 0", [](TJGdata& d) { d.A_Circle(0, 0, 0); }, ""},
      {"circle radius negative", [](TJGdata& d) { d.A_Circle(0, 0, -5); }, ""},
      {"circle", [](TJGdata& d) { d.A_Circle(0, 0, 5); }, "2"},
      {"arc radius 0", [](TJGdata& d) { d.A_Arc(0, 0, 1e-10, 0, 90, 1, 0); }, ""},
      {"arc height 0 is kept", [](TJGdata& d) { d.A_Arc(0, 0, 5, 0, 90, 0, 0); }, "3"},
      {"text blank", [](TJGdata& d) { d.A_Text(0, 0, 0, 1, 0, U(" 　 ")); }, ""},
      {"text empty", [](TJGdata& d) { d.A_Text(0, 0, 0, 1, 0, u""); }, ""},
      {"text without direction", [](TJGdata& d) { d.A_Text(0, 0, 0, 1e-10, 0, u"a"); }, ""},
      {"text", [](TJGdata& d) { d.A_Text(0, 0, 0, 0, 1, u"a"); }, "4"},
      {"point", [](TJGdata& d) { d.A_Ten(0, 0); }, "5"},
      {"mark", [](TJGdata& d) { d.A_Mark(0, 0, 0, 0, 99); }, "6"},
      {"dimension of one point", [](TJGdata& d) { d.A_Dim(1, 1, 1, 1, 0, 0, 1, 0, u"x"); }, ""},
      {"dimension without text direction", [](TJGdata& d) { d.A_Dim(0, 0, 1, 1, 0, 0, 0, 0, u"x"); }, ""},
      {"dimension", [](TJGdata& d) { d.A_Dim(0, 0, 1, 1, 0, 0, 0, 1, u""); }, "7"},
      {"two-point solid of one point", [](TJGdata& d) { d.A_Solid2(1, 1, 1, 1); }, ""},
      {"two-point solid", [](TJGdata& d) { d.A_Solid2(1, 1, 2, 2); }, "9"},
      {"three-point solid 1 2", [](TJGdata& d) { d.A_Solid3(0, 0, 0, 0, 1, 1); }, ""},
      {"three-point solid 2 3", [](TJGdata& d) { d.A_Solid3(0, 0, 1, 1, 1, 1); }, ""},
      {"three-point solid 3 1", [](TJGdata& d) { d.A_Solid3(0, 0, 1, 1, 0, 0); }, ""},
      {"three-point solid", [](TJGdata& d) { d.A_Solid3(0, 0, 1, 0, 0, 1); }, "10"},
      {"four-point solid", [](TJGdata& d) { d.A_Solid4(0, 0, 1, 0, 1, 1, 0, 1); }, "11"},
      {"four-point solid p1 = p2", [](TJGdata& d) { d.A_Solid4(0, 0, 0, 0, 1, 0, 1, 1); }, "10"},
      {"four-point solid p1 = p3", [](TJGdata& d) { d.A_Solid4(0, 0, 1, 0, 0, 0, 1, 1); }, ""},
      {"four-point solid p1 = p4", [](TJGdata& d) { d.A_Solid4(0, 0, 1, 0, 1, 1, 0, 0); }, "10"},
      {"four-point solid p2 = p3", [](TJGdata& d) { d.A_Solid4(0, 0, 1, 0, 1, 0, 0, 1); }, "10"},
      {"four-point solid p2 = p4", [](TJGdata& d) { d.A_Solid4(0, 0, 1, 0, 1, 1, 1, 0); }, ""},
      {"four-point solid p3 = p4", [](TJGdata& d) { d.A_Solid4(0, 0, 1, 0, 1, 1, 1, 1); }, "10"},
      {"four-point solid folding to nothing", [](TJGdata& d) { d.A_Solid4(0, 0, 0, 0, 0, 0, 1, 1); }, ""},
      {"solid C height 0", [](TJGdata& d) { d.A_SolidC(0, 0, 1, 0, 0, 0, 360, 0); }, ""},
      {"solid C code 1", [](TJGdata& d) { d.A_SolidC(0, 0, 1, 1, 0, 0, 360, 1); }, ""},
      {"solid C codes", [](TJGdata& d) { for (int c : {100, 5, 0, -1}) d.A_SolidC(0, 0, 1, 1, 0, 0, 360, c); },
       "12 12 12 12"},
      {"solid E code 5", [](TJGdata& d) { d.A_SolidD(0, 0, 1, 1, 0, 0, 360, 5); }, ""},
      {"solid E codes", [](TJGdata& d) { for (int c : {100, 0}) d.A_SolidD(0, 0, 1, -1, 0, 0, 360, c); }, "13 13"},
      {"solid O hole as large", [](TJGdata& d) { d.A_SolidO(0, 0, 5, 1, 0, 0, 360, 5); }, ""},
      {"solid O hole just smaller", [](TJGdata& d) { d.A_SolidO(0, 0, 5, 1, 0, 0, 360, 5 - 1e-9); }, "14"},
      {"solid O hole 0", [](TJGdata& d) { d.A_SolidO(0, 0, 5, 1, 0, 0, 360, 0); }, ""},
      {"solid O height 0", [](TJGdata& d) { d.A_SolidO(0, 0, 5, 0, 0, 0, 360, 4); }, ""},
      {"solid G radius 0", [](TJGdata& d) { d.A_SolidG(0, 0, 0, 1, 0, 0, 360, -1); }, ""},
      {"solid G", [](TJGdata& d) { d.A_SolidG(0, 0, 5, 1, 0, 0, 360, 4); }, "15"},
  };
  for (const AppendCase& c : test_data) {
    TJGdata d;
    c.run(d);
    EXPECT_EQ(Kinds(d), c.kinds) << c.name;
    EXPECT_EQ(d.t_MemN, 0) << c.name;  // appends send nothing
  }
}

// The working attributes all get different numbers, so a value stored in the wrong field shows up.
// The later appends check the values that are replaced on the way into the record.
TEST(Appends, FillTheirRecords) {
  TJGdata d;
  TJGdataProbe p(d);
  // The probe hands out a reference, so this writes the working value directly.
  p.w_IPNo() = 4;
  d.A_LGrp(2);
  d.A_Lay(3);
  d.A_Col(5, 0);
  d.A_Ltp(6, 0);
  d.A_Wid(7);
  d.A_Attr(1);
  d.A_PCol(8, 0);
  d.A_SCol(99);

  d.A_Line(1, 2, 3, 4);
  // This reference is read before anything else is appended, because a list that grows may move
  // its records.
  const TJwwEntLine& line = d.EntLine[0];
  EXPECT_EQ(line.att.IPNo, 4);
  EXPECT_EQ(line.att.LGrp(), 2);
  EXPECT_EQ(line.att.Lay(), 3);
  EXPECT_EQ(line.att.Col, 5);
  EXPECT_EQ(line.att.Ltp, 6);
  EXPECT_EQ(line.att.Wid, 7);
  EXPECT_EQ(line.att.Attr(), 1);
  EXPECT_EQ(line.CrvNo, 0);
  EXPECT_EQ(line.x2, 3.0);
  EXPECT_EQ(line.y2, 4.0);

  // The seven arguments end with the height ratio and the tilt. A ratio within the tolerance of 0
  // is stored as 1, so the arc is kept where A_SolidC would refuse the shape.
  d.A_Arc(1, 2, 3, 10, 20, 1e-10, 40);
  EXPECT_EQ(d.EntArc[0].he, 1.0);
  EXPECT_EQ(d.EntArc[0].ka, 40.0);
  d.A_Ten(1, 2);
  EXPECT_EQ(d.EntPnt[0].att.Col, 8);  // the point colour, not the colour
  // A scale of 0 is stored as 1 and code 12 as -3. The second mark shows that a negative scale,
  // -2, and the code -7 are kept as given.
  d.A_Mark(1, 2, 0, 30, 12);
  EXPECT_EQ(d.EntMark[0].bai, 1.0);
  EXPECT_EQ(d.EntMark[0].cod, -3);
  EXPECT_EQ(d.EntMark[0].att.Col, 8);
  d.A_Mark(1, 2, -2, 30, -7);
  EXPECT_EQ(d.EntMark[1].bai, -2.0);
  EXPECT_EQ(d.EntMark[1].cod, -7);

  d.A_Solid4(0, 0, 1, 0, 1, 1, 0, 1);
  EXPECT_EQ(d.EntSld4[0].Color, 99);
  EXPECT_EQ(d.EntSld4[0].y4, 1.0);
  d.A_Solid4(0, 0, 1, 0, 1, 0, 0, 1);  // p2 = p3
  // With p2 = p3 the three corners left are p1, p2 and p4, so the third corner of the record must
  // be the old fourth, (0, 1).
  const TJwwEntSld3& folded = d.EntSld3[0];
  EXPECT_EQ(folded.x3, 0.0);
  EXPECT_EQ(folded.y3, 1.0);
  d.A_SolidC(1, 2, 3, 4, 5, 6, 7, 100);
  const TJwwEntSldC& c = d.EntSldC[0];
  EXPECT_EQ(c.cr, 3.0);
  EXPECT_EQ(c.he, 4.0);
  EXPECT_EQ(c.ka, 5.0);
  EXPECT_EQ(c.sa, 6.0);
  EXPECT_EQ(c.da, 7.0);
  EXPECT_EQ(c.fl, 100);
  EXPECT_EQ(c.Color, 99);
  d.A_SolidG(1, 2, 3, 4, 5, 6, 7, 2.5);
  EXPECT_EQ(d.EntSldG[0].ri, 2.5);
  // The index keeps the order of the calls across all lists, and the folded solid stands in it as
  // 10, right after the real four-point solid, 11.
  EXPECT_EQ(Kinds(d), "1 3 5 6 6 11 10 12 15");
}

// A numbered text type takes size, spacing and colour from Mojisyu when the text is appended; the
// free type 0 takes them from the A_Mjs arguments.
TEST(Appends, TextsTakeTheirTextType) {
  TJGdata d;
  d.Mojisyu[3] = TJwwMojisyu{4.5, 5.5, 0.5, 6};
  d.A_Mbs(4);
  d.A_Font(u"Font");
  // The sizes and colour of 1 passed here differ from Mojisyu[3], so the checks below prove that
  // the table wins for type 3.
  d.A_Mjs(3, 1, 1, 1, 1, 0);
  d.A_Text(10, 1, 2, 3, 4, U("  両端に空白  "));
  const TJwwEntText& numbered = d.EntText[0];
  // The 10 passed as the first argument is stored as 0, while the 9 of the next text is kept.
  EXPECT_EQ(numbered.no, 0);
  EXPECT_EQ(numbered.cn, 3);
  EXPECT_EQ(numbered.cc, 4);
  EXPECT_EQ(numbered.mw, 4.5);
  EXPECT_EQ(numbered.mh, 5.5);
  EXPECT_EQ(numbered.md, 0.5);
  EXPECT_EQ(numbered.att.Col, 6);
  EXPECT_EQ(numbered.fo, u"Font");
  // Blanks around the text are stored untouched, though a text of blanks alone is refused.
  EXPECT_EQ(numbered.st, U("  両端に空白  "));

  d.A_Mjs(0, 2, 3, 0.5, 7, 0);
  d.A_Text(9, 1, 2, 3, 4, u"x");
  const TJwwEntText& free = d.EntText[1];
  EXPECT_EQ(free.no, 9);
  EXPECT_EQ(free.cn, 0);
  EXPECT_EQ(free.mw, 2.0);
  EXPECT_EQ(free.mh, 3.0);
  EXPECT_EQ(free.md, 0.5);
  EXPECT_EQ(free.att.Col, 7);

  // A blank or empty dimension text is replaced by the measured length: (0, 0) to (3, 4) gives 5,
  // written without decimals, and (0, 0) to (1, 1) gives the root of 2 to ten decimals. Other text
  // is kept with its blanks.
  d.A_Dim(0, 0, 3, 4, 1, 1, 1, 0, U("　"));
  EXPECT_EQ(d.EntDim[0].txt.st, u"5");
  EXPECT_EQ(d.EntDim[0].txt.no, 2);
  EXPECT_EQ(d.EntDim[0].txt.att.Col, 7);
  d.A_Dim(0, 0, 1, 1, 1, 1, 1, 0, u"");
  EXPECT_EQ(d.EntDim[1].txt.st, u"1.4142135624");
  d.A_Dim(0, 0, 3, 4, 1, 1, 1, 0, u" given ");
  EXPECT_EQ(d.EntDim[2].txt.st, u" given ");
  EXPECT_EQ(d.EntDim[2].lin.CrvNo, 0);
  EXPECT_EQ(d.EntDim[2].lin.x2, 3.0);
}

// Each append has an overload that takes the attributes first; the record must then carry those
// and not the working ones, even where its colour normally comes from somewhere else.
TEST(Appends, ExplicitAttributesReplaceTheWorkingOnes) {
  const TJwwEntAttr at{9, 1, 2, 3, 4, 5, 16};
  auto same = [&](const TJwwEntAttr& a) {
    return a.IPNo == at.IPNo && a.LGrp == at.LGrp && a.Lay == at.Lay && a.Col == at.Col && a.Ltp == at.Ltp &&
           a.Wid == at.Wid && a.Attr == at.Attr;
  };
  TJGdata d;
  // The point colour 8 and the text type's colour 6 both differ from the colour 3 in the given
  // attributes, so a record that kept its usual colour would be noticed.
  d.A_PCol(8, 0);
  d.Mojisyu[3].mc = 6;
  d.A_Mjs(3, 0, 0, 0, 0, 0);
  d.A_Line(at, 0, 0, 1, 1);
  d.A_Ten(at, 0, 0);
  d.A_Mark(at, 0, 0, 1, 0, 1);
  d.A_Circle(at, 0, 0, 1);
  d.A_Arc(at, 0, 0, 1, 0, 90, 1, 0);
  d.A_Text(at, 0, 0, 0, 1, 0, u"t");
  d.A_Dim(at, 0, 0, 1, 0, 0, 0, 1, 0, u"d");
  d.A_Solid2(at, 0, 0, 1, 1);
  d.A_Solid3(at, 0, 0, 1, 0, 0, 1);
  d.A_Solid4(at, 0, 0, 1, 0, 1, 1, 0, 1);
  d.A_SolidC(at, 0, 0, 1, 1, 0, 0, 360, 0);
  d.A_SolidD(at, 0, 0, 1, 1, 0, 0, 360, 0);
  d.A_SolidO(at, 0, 0, 2, 1, 0, 0, 360, 1);
  d.A_SolidG(at, 0, 0, 2, 1, 0, 0, 360, 1);
  EXPECT_EQ(Kinds(d), "1 5 6 2 3 4 7 9 10 11 12 13 14 15");
  EXPECT_TRUE(same(d.EntLine[0].att));
  EXPECT_TRUE(same(d.EntPnt[0].att));  // the point colour is overwritten too
  EXPECT_TRUE(same(d.EntMark[0].att));
  EXPECT_TRUE(same(d.EntCirc[0].att));
  EXPECT_TRUE(same(d.EntArc[0].att));
  EXPECT_TRUE(same(d.EntText[0].att));  // whatever the text type's colour
  EXPECT_TRUE(same(d.EntDim[0].att));
  EXPECT_TRUE(same(d.EntDim[0].lin.att));
  EXPECT_EQ(d.EntDim[0].txt.att.Col, 6);  // the text type's colour stays
  EXPECT_EQ(d.EntDim[0].txt.att.Lay(), 2);
  EXPECT_TRUE(same(d.EntSld2[0].att));
  EXPECT_TRUE(same(d.EntSld3[0].att));
  EXPECT_TRUE(same(d.EntSld4[0].att));
  EXPECT_TRUE(same(d.EntSldC[0].att));
  EXPECT_TRUE(same(d.EntSldE[0].att));
  EXPECT_TRUE(same(d.EntSldO[0].att));
  EXPECT_TRUE(same(d.EntSldG[0].att));

  // A refused append leaves the earlier record as it was.
  d.A_Line(TJwwEntAttr{}, 5, 5, 5, 5);
  // The overload may write the attributes only after its append has succeeded. Writing them to the
  // last record regardless would overwrite this line with the empty attributes of the refused one.
  EXPECT_EQ(d.EntLineN, 1);
  EXPECT_TRUE(same(d.EntLine[0].att));

  // A four-point solid that folds into three points takes the attributes too.
  d.A_Solid4(at, 0, 0, 0, 0, 1, 0, 1, 1);
  // The first of the two came from A_Solid3 above, so the folded solid is at index 1. Its
  // attributes must go to the three-point list, and the four-point list stays at one record.
  EXPECT_EQ(d.EntSld3N, 2);
  EXPECT_TRUE(same(d.EntSld3[1].att));
  EXPECT_EQ(d.EntSld4N, 1);
}

// The lists are longer than the number of entities in them, so the count is EntCircN and never
// size(). Space comes in blocks of 1000: the 1000th circle still fits, the 1001st makes it 2000.
TEST(Appends, ListsAndIndexGrowInBlocks) {
  const struct {
    int count;
    std::size_t length;
  } test_data[] = {{1, 1000}, {1000, 1000}, {1001, 2000}};
  for (const auto& c : test_data) {
    TJGdata d;
    // Radius 1 keeps every circle from being refused, so the loop count equals the record count.
    for (int k = 0; k < c.count; ++k) d.A_Circle(k, 0, 1);
    EXPECT_EQ(d.EntCircN, c.count);
    EXPECT_EQ(d.EntCirc.size(), c.length);
    EXPECT_EQ(d.EntNo.size(), c.length);
    // Each index entry holds the record's position in its own list. With circles alone, that
    // equals its position in the index.
    EXPECT_EQ(d.EntNo[c.count - 1].no, c.count - 1);
  }
}

// S_EntAll turns appended entities into output lines, with the attribute commands each one needs
// placed before it.
TEST(Appends, AreSentLikeReadEntities) {
  TJGdata d;
  d.S_Init();
  d.A_LGrp(1);
  d.A_Col(10, 0);
  // Blue 255 gives 255 * 65536 = 16711680, the number expected after lc10: the solid's own colour
  // value goes out beside the working colour 10.
  d.A_SColRGB(0, 0, 255);
  d.A_Solid2(0, 0, 1, 1);
  d.A_Col(3, 0);
  d.A_Text(1, 0, 0, 1, 0, u"T");
  d.S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
  const std::vector<std::string> sent = Sent(d);
  // The output ends by going back from layer group 1 to group 0 and layer 0. The text's colour 3
  // has no lc line, since its text type, cn1, is sent instead.
  const std::vector<std::string> expected = {"lg1",  "ly0", "lc10 16711680", "sl 0 0 1 1", "cn1", "cc0",
                                             "cn\"$<ＭＳ ゴシック>", "cv 0 0 1 0 \"T", "lg0", "ly0"};
  EXPECT_EQ(sent, expected);
}

// The solid lines a list of output lines holds.
std::vector<std::string> SolidLines(const std::vector<std::string>& lines) {
  std::vector<std::string> solids;
  for (const std::string& line : lines) {
    // Searching from position 0 alone makes this a test for the prefix, and the blank after sl
    // keeps longer command words out.
    if (line.rfind("sl ", 0) == 0) solids.push_back(line);
  }
  return solids;
}

// A four-point solid can be appended and then sent, or sent at once with S_Solid4. Both ways fold
// repeated corners, and they must give the same solid lines.
TEST(Appends, FoldFourPointSolidsAsTheCommandDoes) {
  // Corners (x1, y1) ... (x4, y4); every pair that can coincide, and chains;
  // then how many solids remain.
  const struct {
    const char* name;
    double c[8];
    // Chains show that the fold is checked again: with p1 = p2 = p3, dropping one corner leaves
    // (0, 0), (0, 0), (1, 1), which is refused as a three-point solid.
    std::size_t solids;
  } test_data[] = {
      {"no corner repeats", {0, 0, 1, 0, 1, 1, 0, 1}, 1},
      {"p2 = p1", {0, 0, 0, 0, 1, 0, 1, 1}, 1},
      {"p3 = p1", {0, 0, 1, 0, 0, 0, 1, 1}, 0},
      {"p4 = p1", {0, 0, 1, 0, 1, 1, 0, 0}, 1},
      {"p3 = p2", {0, 0, 1, 0, 1, 0, 0, 1}, 1},
      {"p4 = p2", {0, 0, 1, 0, 1, 1, 1, 0}, 0},
      {"p4 = p3", {0, 0, 1, 0, 1, 1, 1, 1}, 1},
      {"p1 = p2 = p3", {0, 0, 0, 0, 0, 0, 1, 1}, 0},
      {"p2 = p3 = p4", {0, 0, 1, 0, 1, 0, 1, 0}, 0},
      {"within the tolerance", {0, 0, 5e-11, 0, 1, 0, 1, 1}, 1},
  };
  for (const auto& row : test_data) {
    const double* c = row.c;
    TJGdata appended;
    appended.S_Init();
    appended.A_Solid4(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    appended.S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
    // The second object gets its own S_Init, so neither way inherits working values or output from
    // the other.
    TJGdata sent;
    sent.S_Init();
    sent.S_Solid4(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    const std::vector<std::string> from_appends = SolidLines(Sent(appended));
    // Only the solid lines are compared, because S_EntAll also writes attribute commands that the
    // direct call need not write.
    EXPECT_EQ(from_appends, SolidLines(Sent(sent))) << row.name;
    // The count is checked as well, since two empty results would also be equal.
    EXPECT_EQ(from_appends.size(), row.solids) << row.name;
  }
}

}  // namespace
