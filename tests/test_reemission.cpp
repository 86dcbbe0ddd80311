// Whole-drawing re-emission: S_EntAll and S_EntAllp on hand-made drawings,
// with and without overrides, the Escape stop, the polyline grouping against
// the plain quadratic form of the grouping, and round trips over generated
// selections in all three input encodings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../tools/SelectionWriter.h"
#include "JwwGaibu.h"
#include "MyFunc.h"
#include "Platform.h"
#include "TestSupport.h"
#include "TextCodec.h"

namespace {

using Lines = std::vector<std::string>;
using testsupport::ScopedTempDir;
using testsupport::ScriptedEscape;
using testsupport::Sent;
using testsupport::U;

// Reads exchange-file lines into d, as the file loader does.
void Load(TJGdata& d, const Lines& lines) {
  // Hands each line straight to the parser, so no file and no file encoding take part. The order
  // of the lines matters: attribute lines change the working state that the entity lines after
  // them pick up.
  TJGdataProbe probe(d);
  for (const std::string& line : lines) probe.ParseTempLine(U(line));
}

// One of every kind, with attributes that change on the way.
const Lines kEveryKind = {
    "lw2", "lg1", "ly2", "lc5", "lt3", "z1", "0 0 10 0", "ci 1 2 3", "lc6", "ci 1 2 3 0 90 1 0",
    "cn3", "cc2", "cn\"$Arial", "ch 0 0 1 0 \"文字", "pn4", "pt 5 6", "pt 5 6 2 45 3", "msg", "lc7",
    "0 0 3 4", "cs 1 1 1 0 \"", "BL 0 0 \"blk", "lc10 255", "sl 0 0 1 1", "lc8", "sl 0 0 1 0 0 1",
    "sl 0 0 1 0 1 1 0 1", "sc 0 0 5 1 0 0 360 5", "se 0 0 5 1 0 0 360 0", "so 0 0 5 1 0 0 360 4",
    "sg 0 0 5 1 0 0 360 4"};

// Loads one entity of each kind, emits without overrides and compares the whole buffer. An
// attribute command is expected where the value differs from the last one sent: the arc sends
// "lc6" but repeats neither "lt3" nor "lw2". The emission has its own command order, so "lw2",
// first in the input, comes after "lt3".
TEST(EntAll, SendsEveryKindWithItsOwnAttributes) {
  TJGdata d;
  Load(d, kEveryKind);
  // The block is one of the fifteen: it is stored and counted here, yet the expected lines hold
  // nothing for it.
  ASSERT_EQ(d.EntN, 15);
  d.S_Init();
  d.S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
  // The dimension was read with an empty text and goes out with its measured length: from 0 0 to 3
  // 4 that is 5. No layer commands close the list, because the drawing is still on its first
  // layer, "lg1" and "ly2".
  const Lines expected = {
      "lg1", "ly2", "lc5", "lt3", "lw2", "z1", "0 0 10 0",  // line
      "ci 1 2 3",                                           // circle
      "lc6", "ci 1 2 3 0 90 1 0",                           // arc
      "cn3", "cc2", "cn\"$Arial", "ch 0 0 1 0 \"文字",      // text
      "pn4", "pt 5 6",                                      // point
      "pt 5 6 2 45 3",                                      // mark
      "lc7", "msg", "0 0 3 4", "cs 1 1 1 0 \"5",            // dimension
      "lc10 255", "sl 0 0 1 1",                             // solid coloured by value
      "lc8", "sl 0 0 1 0 0 1",                              // three points
      "sl 0 0 1 0 1 1 0 1",                                 // four points
      "sc 0 0 5 1 0 0 360 5", "se 0 0 5 1 0 0 360 0", "so 0 0 5 1 0 0 360 4",
      "sg 0 0 5 1 0 0 360 4"};
  EXPECT_EQ(Sent(d), expected);
}

// Without entities the closing layer commands are still sent, since after S_Init even layer 0
// counts as not sent yet. The flag Zusun puts "bz" ahead of them. Both emission methods must agree
// on this.
TEST(EntAll, EmptyDrawing) {
  const struct {
    bool zusun;
    bool polylines;
    Lines expected;
  } test_data[] = {
      {false, false, {"lg0", "ly0"}},
      {true, false, {"bz", "lg0", "ly0"}},
      {false, true, {"lg0", "ly0"}},
      {true, true, {"bz", "lg0", "ly0"}},
  };
  for (const auto& c : test_data) {
    TJGdata d;
    d.Zusun = c.zusun;
    d.S_Init();
    c.polylines ? d.S_EntAllp(-1, -1, -1, -1, -1, -1, -1, -1) : d.S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
    EXPECT_EQ(Sent(d), c.expected);
    // It neither resets the attributes nor clears the buffer: a second call
    // adds only "bz".
    c.polylines ? d.S_EntAllp(-1, -1, -1, -1, -1, -1, -1, -1) : d.S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
    // With "bz" the first call leaves 3 lines and the second makes it 4. Without it the count
    // stays at 2, because layer 0 is by then the last one sent.
    EXPECT_EQ(d.t_MemN, static_cast<int>(c.expected.size()) + (c.zusun ? 1 : 0));
  }
}

// The eight arguments in the order S_EntAll takes them: layer group, layer, colour, line type,
// width, text colour, "cc" value and the colour value for solids. With -1 an entity keeps its own
// value.
struct Overrides {
  int a1, a2, a3, a4, a5, a6, a7, a8;
};

struct OverrideCase {
  const char* name;
  Lines input;
  Overrides o;
  Lines expected;
};

// Each row loads a fresh drawing, emits it with one set of overrides and compares everything sent,
// so a row also proves which commands stay away.
TEST(EntAll, Overrides) {
  // Two layers, so that the closing commands show: the emission goes back to "lg1" and "ly2", the
  // first layer read, even when the overrides sent all lines to another layer.
  const Lines two_layers = {"lg1", "ly2", "0 0 1 0", "lg3", "ly4", "0 0 2 0"};
  // One solid coloured by value and one by number. The last override counts only together with
  // colour 10: with 10 and 255 both solids share a single "lc10 255", with colour 4 the 255 is
  // ignored, and with colour -1 both keep their own.
  const Lines solids = {"lc10 77", "sl 0 0 1 1", "lc3", "sl 0 0 1 0 0 1"};
  // Text ignores the overrides for colour, line type and width. A text colour turns type 3 into
  // type 0, which spells out its sizes: "cn0 3 3 0 5" keeps 3 3 0 and takes 5 as the colour.
  const Lines text = {"lw1", "cn3", "ch 0 0 1 0 \"T"};
  // Rows whose input has no "lw" line expect no "lw" back, so the rows that override the width
  // begin with one. Keep that in mind when adding a row.
  const OverrideCase test_data[] = {
      {"own layers", two_layers, {-1, -1, -1, -1, -1, -1, -1, -1},
       {"lg1", "ly2", "lc1", "lt1", "0 0 1 0", "lg3", "ly4", "0 0 2 0", "lg1", "ly2"}},
      {"layer group 16 keeps its own", two_layers, {16, -2, -1, -1, -1, -1, -1, -1},
       {"lg1", "ly2", "lc1", "lt1", "0 0 1 0", "lg3", "ly4", "0 0 2 0", "lg1", "ly2"}},
      {"layer group 0 for all", two_layers, {0, -1, -1, -1, -1, -1, -1, -1},
       {"lg0", "ly2", "lc1", "lt1", "0 0 1 0", "ly4", "0 0 2 0", "lg1", "ly2"}},
      {"layer 15 for all", two_layers, {-1, 15, -1, -1, -1, -1, -1, -1},
       {"lg1", "lyF", "lc1", "lt1", "0 0 1 0", "lg3", "lyF", "0 0 2 0", "lg1", "ly2"}},
      {"colour, line type and width", {"lw1", "lc5", "lt2", "0 0 1 0"}, {-1, -1, 9, 7, 3, -1, -1, -1},
       {"lg0", "ly0", "lc9", "lt7", "lw3", "0 0 1 0"}},
      {"a colour out of range is passed on", {"0 0 1 0"}, {-1, -1, -5, 0, -1, -1, -1, -1},
       {"lg0", "ly0", "lc-5", "lt0", "0 0 1 0"}},
      {"a width out of range meets the width limits", {"lw1", "0 0 1 0"}, {-1, -1, -1, -1, 40000, -1, -1, -1},
       {"lg0", "ly0", "lc1", "lt1", "lw0", "0 0 1 0"}},
      {"colour 10 is a line colour for lines", {"0 0 1 0"}, {-1, -1, 10, -1, -1, -1, -1, 255},
       {"lg0", "ly0", "lc10", "lt1", "0 0 1 0"}},
      {"solids keep their own colours", solids, {-1, -1, -1, -1, -1, -1, -1, 255},
       {"lg0", "ly0", "lc10 77", "sl 0 0 1 1", "lc3", "sl 0 0 1 0 0 1"}},
      {"solid colour for all solids", solids, {-1, -1, 10, -1, -1, -1, -1, 255},
       {"lg0", "ly0", "lc10 255", "sl 0 0 1 1", "sl 0 0 1 0 0 1"}},
      {"line colour for all solids", solids, {-1, -1, 4, -1, -1, -1, -1, 255},
       {"lg0", "ly0", "lc4", "sl 0 0 1 1", "sl 0 0 1 0 0 1"}},
      {"points take the colour as point colour", {"pn2", "pt 1 1", "pt 1 1 1 0 1"},
       {-1, -1, 6, 5, -1, -1, -1, -1}, {"lg0", "ly0", "pn6", "pt 1 1", "pt 1 1 1 0 1"}},
      {"text keeps its own type and colour", text, {-1, -1, 9, 9, 9, -1, -1, -1},
       {"lg0", "ly0", "cn3", "cc0", "cn\"$<ＭＳ ゴシック>", "ch 0 0 1 0 \"T"}},
      {"text colour makes a free text type", text, {-1, -1, -1, -1, -1, 5, 4, -1},
       {"lg0", "ly0", "cn0 3 3 0 5", "cc4", "cn\"$<ＭＳ ゴシック>", "ch 0 0 1 0 \"T"}},
      {"dimension text colour and cc", {"cn3", "msg", "0 0 3 4", "cs 1 1 1 0 \"D"},
       {-1, -1, 2, 6, -1, 7, 8, -1},
       {"lg0", "ly0", "lc2", "cn0 3 3 0 7", "lt6", "cc8", "cn\"$<ＭＳ ゴシック>", "msg", "0 0 3 4",
        "cs 1 1 1 0 \"D"}},
      {"blocks send nothing", {"BL 0 0 \"b", "0 0 1 0", "BL 1 1 \"c"}, {-1, -1, -1, -1, -1, -1, -1, -1},
       {"lg0", "ly0", "lc1", "lt1", "0 0 1 0"}},
  };
  for (const OverrideCase& c : test_data) {
    TJGdata d;
    Load(d, c.input);
    // Comes after the load and before the emission. The rows count on it: the first entity then
    // sends its layer, colour and line type even when they are still the start values 0, 0, 1 and
    // 1.
    d.S_Init();
    const Overrides& o = c.o;
    d.S_EntAll(o.a1, o.a2, o.a3, o.a4, o.a5, o.a6, o.a7, o.a8);
    EXPECT_EQ(Sent(d), c.expected) << c.name;
  }
}

// A dimension mixes three sources of attributes. The test gives its parts different values, so
// that a command taken from the wrong part changes the expected list.
TEST(EntAll, DimensionSendsLayerFromItselfPenFromItsLineAndTextFromItsText) {
  // Every attribute differs from its start value, so every command shows.
  TJGdata d;
  // Attributes read between "msg" and the line belong to the line; those between the line and "cs"
  // belong to the text.
  Load(d, {"lw1", "msg", "lg2", "ly3", "lc4", "lt5", "lw6", "0 0 3 4", "cn0 1.5 2.5 0.5 7", "cc3",
           "cn\"$Font A", "z2", "cs 1 1 1 0 \" 12 "});
  ASSERT_EQ(d.EntDimN, 1);
  // After reading, the dimension and its line share layer group 2. Setting 9 and 1 tells them
  // apart: "lg9" must appear and "lg1" must not.
  d.EntDim[0].att.SetLGrp(9);  // the dimension's own layer differs from its line's
  d.EntDim[0].lin.att.SetLGrp(1);
  d.S_Init();
  d.S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
  // The closing "ly3" is sent although layer 3 was the last one sent, because a new layer group
  // makes the layer go out again.
  const Lines expected = {"lg9", "ly3", "lc4", "cn0 1.5 2.5 0.5 7", "lt5", "lw6", "cc3",
                          "cn\"$Font A", "z2", "msg", "0 0 3 4", "cs 1 1 1 0 \" 12 ",
                          "lg2", "ly3"};  // back to the first layer read
  EXPECT_EQ(Sent(d), expected);
}

// S_EntAll pays no heed to curve numbers: the two lines read between "pl" and "#" come out without
// brackets. Keeping the polyline takes S_EntAllp.
TEST(EntAll, LinesWithACurveNumberGoOutPlain) {
  TJGdata d;
  Load(d, {"pl", "0 0 1 0", "1 0 1 1", "#", "ci 0 0 1"});
  d.S_Init();
  d.S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
  EXPECT_EQ(Sent(d), (Lines{"lg0", "ly0", "lc1", "lt1", "0 0 1 0", "1 0 1 1", "ci 0 0 1"}));
}

// A container of lines (and circles) whose curve numbers are set by hand.
struct Piece {
  char kind;  // 'l' line, 'c' circle
  // Used for lines only; Build leaves it aside for circles.
  int crv;
  int col;
};

// Piece number k, counted from 1, stands at x = k, so the coordinates in the expected lines name
// the piece: "3 0 3 1" is the third one.
void Build(TJGdata& d, const std::vector<Piece>& pieces) {
  int k = 0;
  for (const Piece& p : pieces) {
    ++k;
    d.A_Col(p.col, 0);
    if (p.kind == 'c') {
      d.A_Circle(k, 0, 1);
    } else {
      d.A_Line(k, 0, k, 1);
      // Relies on A_Line having stored the line just before. That holds here, since each line has
      // length 1; a refused line would leave this index on an older one.
      d.EntLine[d.EntLineN - 1].CrvNo = p.crv;
    }
  }
}

struct PolylineCase {
  const char* name;
  std::vector<Piece> pieces;
  Lines expected;
};

// S_EntAllp works in two passes. Circles and lines with a curve number of 0 or less go out first,
// in index order. Then the curve numbers follow in ascending order, each with its lines between
// "pl" and "#", whatever lay between them in the drawing.
TEST(EntAllp, GroupsLinesByCurveNumber) {
  const PolylineCase test_data[] = {
      {"two segments of curve 3 around a circle",
       {{'l', 3, 1}, {'c', 0, 1}, {'l', 3, 1}},
       {"lg0", "ly0", "lc1", "lt1", "ci 2 0 1", "pl", "1 0 1 1", "3 0 3 1", "#"}},
      {"curves 2 and 5 only", {{'l', 5, 1}, {'l', 2, 1}, {'l', 5, 1}},
       {"lg0", "ly0", "lc1", "lt1", "pl", "2 0 2 1", "#", "pl", "1 0 1 1", "3 0 3 1", "#"}},
      {"a single segment of curve 1", {{'l', 1, 1}}, {"lg0", "ly0", "lc1", "lt1", "pl", "1 0 1 1", "#"}},
      {"lone lines keep their place", {{'l', 1, 1}, {'l', 0, 1}, {'l', -4, 1}, {'c', 0, 1}},
       {"lg0", "ly0", "lc1", "lt1", "2 0 2 1", "3 0 3 1", "ci 4 0 1", "pl", "1 0 1 1", "#"}},
      {"changed attributes come before the bracket and inside it",
       {{'l', 1, 5}, {'l', 1, 6}},
       {"lg0", "ly0", "lc5", "lt1", "pl", "1 0 1 1", "lc6", "2 0 2 1", "#"}},
  };
  for (const PolylineCase& c : test_data) {
    TJGdata d;
    Build(d, c.pieces);
    d.S_Init();
    d.S_EntAllp(-1, -1, -1, -1, -1, -1, -1, -1);
    EXPECT_EQ(Sent(d), c.expected) << c.name;
  }
}

TEST(EntAllp, AttributeFlagsFollowTheBracketStart) {
  TJGdata d;
  // 3 is 1 + 2, the bits that "z1" and "z2" set. Unlike layer, colour and line type, these
  // commands must stand after "pl", inside the bracket.
  d.A_Attr(3);
  d.A_Line(0, 0, 1, 0);
  d.EntLine[0].CrvNo = 1;
  d.S_Init();
  d.S_EntAllp(-1, -1, -1, -1, -1, -1, -1, -1);
  EXPECT_EQ(Sent(d), (Lines{"lg0", "ly0", "lc1", "lt1", "pl", "z1", "z2", "0 0 1 0", "#"}));
}

// The grouping exactly as first described: for every curve number from 1 to
// the largest, a scan of the whole index, and for every member a search for
// the next member. Lines and circles only.
void ReferenceLineP(TJGdata& d, int no, int pos, int& cur) {
  // cur is the curve number of the open polyline, or 0 when none is open. pos is not always the
  // line's own position: the line just after pos decides whether the polyline stays open.
  const TJwwEntLine& e = d.EntLine[no];
  d.S_LGrp(e.att.LGrp());
  d.S_Lay(e.att.Lay());
  d.S_Col(e.att.Col, 0);
  d.S_Ltp(e.att.Ltp, 0);
  d.S_Wid(e.att.Wid);
  // Layer and pen have gone out by now, so they stand before "pl". The flags follow below, inside
  // the bracket. A line without a curve number skips this and goes out plain.
  if (e.CrvNo > 0 && e.CrvNo != cur) {
    d.S_PLineStart();
    cur = e.CrvNo;
  }
  d.S_Attr(e.att.Attr());
  d.S_Line(e.x1, e.y1, e.x2, e.y2);
  // The polyline stays open if the entry at pos + 1 is a line with the same curve number. The
  // bounds check comes first, because pos + 1 may lie beyond the index.
  const bool open = pos + 1 <= d.EntN - 1 && d.EntNo[pos + 1].yn == 1 && cur > 0 &&
                    d.EntLine[d.EntNo[pos + 1].no].CrvNo == cur;
  if (!open) {
    // For a line without a curve number cur is 0, so no stray "#" is sent.
    if (cur > 0) d.S_PLineEnd();
    cur = 0;
  }
}

void ReferenceEntAllp(TJGdata& d) {
  if (d.Zusun) d.SendMem(u"bz");
  int cur = 0;
  int largest = 0;
  for (int i = 0; i < d.EntN; ++i) {
    const TJwwEntNo e = d.EntNo[i];
    // Anything that is not a line is taken for a circle below, so a drawing given to this function
    // may hold no other kind.
    if (e.yn == 1) {
      const int crv = d.EntLine[e.no].CrvNo;
      if (crv > 0) {
        largest = std::max(largest, crv);
      } else {
        ReferenceLineP(d, e.no, i, cur);
      }
    } else {
      const TJwwEntCircle& c = d.EntCirc[e.no];
      d.S_LGrp(c.att.LGrp());
      d.S_Lay(c.att.Lay());
      d.S_Col(c.att.Col, 0);
      d.S_Ltp(c.att.Ltp, 0);
      d.S_Wid(c.att.Wid);
      d.S_Attr(c.att.Attr());
      d.S_Circle(c.cx, c.cy, c.cr);
    }
  }
  // Walks through all numbers up to the largest, used or not. An unused number finds no member and
  // sends nothing.
  for (int j = 1; j <= largest; ++j) {
    cur = 0;
    for (int i = 0; i < d.EntN; ++i) {
      if (d.EntNo[i].yn != 1 || d.EntLine[d.EntNo[i].no].CrvNo != j) continue;
      int k = i + 1;
      while (k < d.EntN && !(d.EntNo[k].yn == 1 && d.EntLine[d.EntNo[k].no].CrvNo == j)) ++k;
      // Passes the place just before the next member, so that ReferenceLineP finds that member at
      // pos + 1. With members at 0 and 2 of three entries, the first call gets 1 and stays open;
      // the second finds none, gets 4, and 5 is past the end, so the bracket closes.
      ReferenceLineP(d, d.EntNo[i].no, k < d.EntN ? k - 1 : d.EntN + 1, cur);
    }
  }
  d.S_LGrp(d.CurLGrp);
  d.S_Lay(d.CurLay);
}

// Builds the same random drawing twice, emits one with S_EntAllp and the other with the plain
// reference above, and requires equal output. The seed in the message is enough to build a failing
// drawing again.
TEST(EntAllp, MatchesTheScanPerCurveNumberOnRandomDrawings) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    TJGdata fast, slow;
    for (TJGdata* d : {&fast, &slow}) {
      // A new generator with the same seed for each drawing: both take the same draws in the same
      // order and come out alike. Sharing one generator would make them differ.
      selection::Random same(seed);
      // Reading an "lw" line sets this flag. Nothing is read here, so it is set by hand to have
      // widths in the output.
      d->WidF = true;
      d->Zusun = seed % 2 == 0;
      // Varies the group that the closing commands return to, so that it often differs from the
      // group of the last entity.
      d->CurLGrp = static_cast<int>(seed % 3);
      const int count = 1 + same.Below(400);
      int run_crv = 0;
      for (int k = 0; k < count; ++k) {
        d->A_LGrp(same.Below(3));
        d->A_Lay(same.Below(3));
        d->A_Col(1 + same.Below(3), 0);
        d->A_Ltp(1 + same.Below(2), 0);
        d->A_Wid(same.Below(2));
        d->A_Attr(same.Chance(10) ? 1 + same.Below(31) : 0);
        if (same.Chance(15)) {
          d->A_Circle(k, 0, same.Chance(5) ? 0 : 1);  // some are refused
          continue;
        }
        d->A_Line(k, 0, same.Chance(5) ? k : k + 1, 0);  // some are refused
        // The number is kept until the next draw, which gives runs of lines with one curve number.
        // Numbers can come back later, so curves also interleave with each other and with circles;
        // -1 stands for no curve.
        if (same.Chance(30)) run_crv = same.Chance(10) ? -1 : same.Below(60);
        // The check on the last index entry keeps a refused line from renumbering a line that lies
        // before a circle. If the last entry is an earlier line, that one takes the number
        // instead, in both drawings alike.
        if (d->EntLineN > 0 && d->EntNo[d->EntN - 1].yn == 1) d->EntLine[d->EntLineN - 1].CrvNo = run_crv;
      }
      d->S_Init();
    }
    // The polls depend on the largest number, not on how many numbers are in use. Starting at 0
    // leaves negative numbers out.
    int largest = 0;
    for (int k = 0; k < fast.EntLineN; ++k) largest = std::max(largest, fast.EntLine[k].CrvNo);
    {
      // With -1 the scripted key is never down, so the emission runs to its end while its polls
      // are counted. For 250 entries and a largest number of 59 that makes 3 + 59 = 62.
      ScriptedEscape never(-1);
      fast.S_EntAllp(-1, -1, -1, -1, -1, -1, -1, -1);
      // One poll per 100 entries, then one per curve number.
      EXPECT_EQ(ScriptedEscape::Checks(), (fast.EntN + 99) / 100 + largest) << seed;
    }
    ReferenceEntAllp(slow);
    EXPECT_EQ(Sent(fast), Sent(slow)) << "seed " << seed;
  }
}

// The 250 entries are polled at the first, the 101st and the 201st, the curve numbers 1 and 2 once
// each. That gives polls 1 to 3 and then 4 and 5, and the rows stop at different ones.
TEST(Escape, StopsAndEmptiesTheBuffer) {
  const struct {
    const char* name;
    bool polylines;
    int down_from;  // poll number (from 1) at which the key is found down
    int polls;      // polls made in all
  } test_data[] = {
      {"at the first entry", false, 1, 1},
      {"at entry 100", false, 2, 2},
      {"at the first entry, grouping", true, 1, 1},
      {"at entry 200, grouping", true, 3, 3},
      {"in the curve pass", true, 4, 4},
      {"at the last curve number", true, 5, 5},
  };
  for (const auto& c : test_data) {
    TJGdata d;
    d.Zusun = true;
    // The entities lie on group 2 while the drawing's own group stays 0. Any "lg2" left in the
    // buffer would therefore come from an entity and fail the check below.
    d.A_LGrp(2);
    for (int k = 0; k < 250; ++k) {
      d.A_Line(k, 0, k, 1);
      if (k < 2) d.EntLine[k].CrvNo = k + 1;  // curve numbers 1 and 2
    }
    d.S_Init();
    // A line that was in the buffer before the emission. The stop must remove it too, along with
    // "bz".
    d.SendMem(u"hd");
    {
      // The argument is the number of polls that still find the key up: 0 makes the very first
      // poll see it down.
      ScriptedEscape key(c.down_from - 1);
      c.polylines ? d.S_EntAllp(-1, -1, -1, -1, -1, -1, -1, -1) : d.S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
      EXPECT_EQ(ScriptedEscape::Checks(), c.polls) << c.name;
    }
    // Only the closing layer commands may follow the stop.
    const Lines sent = Sent(d);
    EXPECT_LE(sent.size(), 2u) << c.name;
    for (const std::string& line : sent) EXPECT_TRUE(line == "lg0" || line == "ly0") << c.name << ": " << line;
  }
}

// --- round trips over generated selections ------------------------------------

// The fields the commands carry, as text; what the exchange file cannot carry
// back (indexed points, curve numbers without brackets, line types of texts
// and points, the sizes of numbered text types) is left out.
std::string Att(const TJwwEntAttr& a, bool with_pen) {
  std::string s = "g" + std::to_string(a.LGrp) + " y" + std::to_string(a.Lay) + " a" + std::to_string(a.Attr);
  // Callers that pass false add the pen values that count for their kind themselves, such as
  // colour and width for points.
  if (with_pen) s += " c" + std::to_string(a.Col) + " t" + std::to_string(a.Ltp) + " w" + std::to_string(a.Wid);
  return s;
}

std::string Num(double v) {
  std::string s(1, ' ');
  // Values are compared as the text FStr makes of them, so two numbers that are written alike
  // count as equal.
  s += textcodec::Utf16ToUtf8(FStr(v));
  return s;
}

std::string TextPart(const TJwwEntText& t) {
  std::string s = " cn" + std::to_string(t.cn) + " cc" + std::to_string(t.cc);
  // Only a type outside 1 to 10 carries its own sizes and colour in the "cn" command. For the
  // numbered types they are left out of the comparison.
  if (t.cn < 1 || t.cn > 10) s += Num(t.mw) + Num(t.mh) + Num(t.md) + " col" + std::to_string(t.att.Col);
  s += " fo=" + textcodec::Utf16ToUtf8(t.fo) + Num(t.x1) + Num(t.y1) + Num(t.x2) + Num(t.y2);
  return s + " st=" + textcodec::Utf16ToUtf8(t.st);
}

// Tells which reading a drawing comes from. It makes a difference for the flags of a dimension and
// for nothing else.
enum class Side { Original, Reread };

// One entity as the writer carries it; empty when the writer drops it.
std::string Carried(const TJGdata& d, const TJwwEntNo& e, Side side) {
  // Differences below this count as none: a line from 5 5 to 5.00000000001 5 is 1e-11 long and is
  // expected to be dropped.
  constexpr double eps = 1e-10;
  auto same = [](double xa, double ya, double xb, double yb) {
    return std::fabs(xb - xa) < eps && std::fabs(yb - ya) < eps;
  };
  auto zero = [](double v) { return std::fabs(v) <= eps; };
  auto blank = [](const std::u16string& s) {
    // An empty string is blank as well, since all_of holds for an empty range. The ideographic
    // space and control characters count as blank too.
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c == u' ' || c == u'\u3000' || c < 0x20; });
  };
  const auto no = static_cast<std::size_t>(e.no);
  switch (e.yn) {
    case 1: {
      const TJwwEntLine& r = d.EntLine[no];
      if (same(r.x1, r.y1, r.x2, r.y2)) return "";
      return "line " + Att(r.att, true) + Num(r.x1) + Num(r.y1) + Num(r.x2) + Num(r.y2);
    }
    case 2: {
      const TJwwEntCircle& r = d.EntCirc[no];
      // Written as a negation so that zero, negative and not-a-number radii are all dropped.
      if (!(r.cr > eps)) return "";
      return "circle " + Att(r.att, true) + Num(r.cx) + Num(r.cy) + Num(r.cr);
    }
    case 3: {
      const TJwwEntArc& r = d.EntArc[no];
      if (!(r.cr > eps) || zero(r.he)) return "";
      return "arc " + Att(r.att, true) + Num(r.cx) + Num(r.cy) + Num(r.cr) + Num(r.sa) + Num(r.ea) + Num(r.he) +
             Num(r.ka);
    }
    case 4: {
      const TJwwEntText& r = d.EntText[no];
      // A text needs a direction and something visible; lacking either, it is not sent.
      if ((zero(r.x2) && zero(r.y2)) || blank(r.st)) return "";
      return "text " + std::to_string(r.no) + " " + Att(r.att, false) + TextPart(r);
    }
    case 5: {
      const TJwwEntPnt& r = d.EntPnt[no];
      return "point " + Att(r.att, false) + " c" + std::to_string(r.att.Col) + " w" + std::to_string(r.att.Wid) +
             Num(r.px) + Num(r.py);
    }
    case 6: {
      const TJwwEntMark& r = d.EntMark[no];
      // Marks are mended rather than dropped. A factor of 0 becomes 1 and a code outside -7 to 11
      // becomes -3, so "pt 1 2 0 45 12" is compared as factor 1 and code -3.
      const double bai = zero(r.bai) ? 1.0 : r.bai;
      const int cod = (r.cod < -7 || r.cod > 11) ? -3 : r.cod;
      return "mark " + Att(r.att, false) + " c" + std::to_string(r.att.Col) + " w" + std::to_string(r.att.Wid) +
             Num(r.px) + Num(r.py) + Num(bai) + Num(r.ang) + " " + std::to_string(cod);
    }
    case 7: {
      const TJwwEntDim& r = d.EntDim[no];
      const TJwwEntLine& l = r.lin;
      if (same(l.x1, l.y1, l.x2, l.y2) || (zero(r.txt.x2) && zero(r.txt.y2))) return "";
      TJwwEntText t = r.txt;
      // A blank dimension text is replaced by the length of the line, rounded to ten decimals,
      // because that is what the written file holds. Without this the original and the reread text
      // would differ.
      if (blank(t.st)) {
        const double len = std::hypot(l.x2 - l.x1, l.y2 - l.y1);
        t.st = FStr(std::floor(len * 1e10 + 0.5) / 1e10);
      }
      // The flags go out ahead of "msg", where reading gives them to the line.
      const int flags = side == Side::Original ? r.att.Attr() : l.att.Attr();
      // Layer from the dimension, pen and end points from its line, the rest from its text, just
      // as they are sent.
      return "dim g" + std::to_string(r.att.LGrp()) + " y" + std::to_string(r.att.Lay()) + " a" +
             std::to_string(flags) + " c" + std::to_string(l.att.Col) + " t" + std::to_string(l.att.Ltp) + " w" +
             std::to_string(l.att.Wid) + Num(l.x1) + Num(l.y1) + Num(l.x2) + Num(l.y2) + TextPart(t);
    }
    case 8:
      return "";  // blocks are not sent
    default:
      break;
  }
  // Solids: the colour value counts only for colour number 10.
  auto colour = [](const auto& r) {
    return " c" + std::to_string(r.att.Col) + (r.att.Col == 10 ? " v" + std::to_string(r.Color) : "");
  };
  switch (e.yn) {
    case 9: {
      const TJwwEntSld2& r = d.EntSld2[no];
      if (same(r.x1, r.y1, r.x2, r.y2)) return "";
      return "sld2 " + Att(r.att, false) + colour(r) + " w" + std::to_string(r.att.Wid) + Num(r.x1) + Num(r.y1) +
             Num(r.x2) + Num(r.y2);
    }
    case 10: {
      const TJwwEntSld3& r = d.EntSld3[no];
      // Two equal corners leave no area, so one matching pair is enough to drop the solid. The
      // four-point solid below has no such check.
      if (same(r.x1, r.y1, r.x2, r.y2) || same(r.x2, r.y2, r.x3, r.y3) || same(r.x3, r.y3, r.x1, r.y1)) return "";
      return "sld3 " + Att(r.att, false) + colour(r) + Num(r.x1) + Num(r.y1) + Num(r.x2) + Num(r.y2) + Num(r.x3) +
             Num(r.y3);
    }
    case 11: {
      const TJwwEntSld4& r = d.EntSld4[no];
      return "sld4 " + Att(r.att, false) + colour(r) + Num(r.x1) + Num(r.y1) + Num(r.x2) + Num(r.y2) + Num(r.x3) +
             Num(r.y3) + Num(r.x4) + Num(r.y4);
    }
    case 12:
    case 13: {
      const TJwwEntSldC& r = e.yn == 12 ? d.EntSldC[no] : d.EntSldE[no];
      // The permitted codes differ between the two kinds: 5 passes for kind 12 but not for kind
      // 13, and 1 passes for neither.
      const bool code_ok = e.yn == 12 ? (r.fl == -1 || r.fl == 0 || r.fl == 5 || r.fl == 100)
                                      : (r.fl == 0 || r.fl == 100);
      if (!(r.cr > eps) || zero(r.he) || !code_ok) return "";
      return (e.yn == 12 ? "sldC " : "sldE ") + Att(r.att, false) + colour(r) +
             (e.yn == 13 ? " w" + std::to_string(r.att.Wid) : "") + Num(r.cx) + Num(r.cy) + Num(r.cr) + Num(r.he) +
             Num(r.ka) + Num(r.sa) + Num(r.da) + " " + std::to_string(r.fl);
    }
    case 14:
    case 15: {
      const TJwwEntSldD& r = e.yn == 14 ? d.EntSldO[no] : d.EntSldG[no];
      // The inner radius must be above zero and smaller than the outer one by more than eps. With
      // both at 5 the ring is dropped.
      if (!(r.cr > eps) || !(r.ri > eps) || r.ri >= r.cr - eps || zero(r.he)) return "";
      return (e.yn == 14 ? "sldO " : "sldG ") + Att(r.att, false) + colour(r) + Num(r.cx) + Num(r.cy) + Num(r.cr) +
             Num(r.he) + Num(r.ka) + Num(r.sa) + Num(r.da) + Num(r.ri);
    }
    default:
      return "";
  }
}

// Dropped entities leave no gap in the list, so the original and the reread drawing can be
// compared place by place.
std::vector<std::string> CarriedAll(const TJGdata& d, Side side) {
  std::vector<std::string> out;
  for (int i = 0; i < d.EntN; ++i) {
    std::string s = Carried(d, d.EntNo[i], side);
    if (!s.empty()) out.push_back(std::move(s));
  }
  return out;
}

// Degenerate and edge entities added to every generated selection: the
// writer drops or mends these.
const char16_t kEdgeLines[] =
    u"bz\r\n"
    u"0 0 0 0\r\n"
    u"5 5 5.00000000001 5\r\n"
    u"ci 5 5 0\r\n"
    u"ci 5 5 -1 0 90 1 0\r\n"
    u"ci 5 5 3 0 90 0 0\r\n"
    u"ch 1 1 0 0 \"no direction\r\n"
    u"ch 1 1 1 0 \"\r\n"
    u"ch 1 1 1 0 \"\u3000 \u3000\r\n"
    u"msg\r\n3 3 3 3\r\ncs 1 1 1 0 \"x\r\n"
    u"msg\r\n0 0 3 4\r\ncs 1 1 1 0 \"\r\n"
    u"sl 1 1 1 1\r\n"
    u"sl 0 0 1 0 1.00000000005 0\r\n"
    u"sc 0 0 5 1 0 0 360 1\r\n"
    u"se 0 0 5 1 0 0 360 5\r\n"
    u"so 0 0 5 1 0 0 360 5\r\n"
    u"sg 0 0 5 0 0 0 360 4\r\n"
    u"pt 1 2 0 45 12\r\n"
    u"ch 1 1 1 0 \"after the edges\r\n";

struct Trip {
  std::string bytes;  // the file written
  // What the given file held and what the written file holds, both as Carried describes them.
  std::vector<std::string> before, after;
};

// Reads bytes as the exchange file, writes it back with S_EntAll and reads
// the result again.
Trip RoundTrip(const ScopedTempDir& dir, const std::string& bytes) {
  // The written file replaces the one just read, under the same name. The bytes are read back
  // before anything else writes there.
  const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
  testsupport::WriteBytes(fn, bytes);
  Trip trip;
  {
    TJGdata d;
    d.OpenTempFile(fn);
    trip.before = CarriedAll(d, Side::Original);
    d.S_Init();
    d.S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
    d.SaveTempFile(fn);
  }
  trip.bytes = testsupport::ReadBytes(fn);
  TJGdata again;
  again.OpenTempFile(fn);
  trip.after = CarriedAll(again, Side::Reread);
  return trip;
}

// Reports the first entity that differs, rather than both whole lists.
void ExpectSameEntities(const std::vector<std::string>& read, const std::vector<std::string>& reread,
                        const std::string& where) {
  // Not an assertion that stops: when the lengths differ, the loop still looks for the first
  // differing entity in the shared part.
  EXPECT_EQ(read.size(), reread.size()) << where;
  for (std::size_t k = 0; k < std::min(read.size(), reread.size()); ++k) {
    if (read[k] != reread[k]) {
      ADD_FAILURE() << where << ", entity " << k << "\n  read:   " << read[k] << "\n  reread: " << reread[k];
      return;
    }
  }
}

// The lines of a file, cut at CR LF.
Lines FileLines(const std::string& bytes) {
  // Text after the last CR LF is left out, so a file without any line end gives an empty list.
  Lines out;
  std::size_t start = 0;
  for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2)
    out.push_back(bytes.substr(start, at - start));
  return out;
}

// Sends one generated selection through three rounds of reading and writing per encoding. The
// first shows that no entity is lost, the second that a written file keeps its content, and the
// third that the bytes no longer change.
TEST(RoundTrip, GeneratedSelectionsInEveryEncoding) {
  const struct {
    selection::FileEncoding encoding;
    const char* name;
    bool utf8_out;
  } test_data[] = {
      {selection::FileEncoding::Cp932, "cp932", false},
      {selection::FileEncoding::Utf8, "utf8", true},
      {selection::FileEncoding::Utf16LE, "utf16le", false},
  };
  for (const auto& c : test_data) {
    std::u16string text = selection::Writer(7).Generate(3000);
    // The edge lines come last and end with an ordinary text, which shows that reading goes on
    // properly after them.
    text += kEdgeLines;
    ScopedTempDir dir;
    const Trip first = RoundTrip(dir, selection::Encode(text, c.encoding));
    // Keeps the comparison from passing on two lists that are almost empty.
    ASSERT_GT(first.before.size(), 2500u) << c.name;
    ExpectSameEntities(first.before, first.after, c.name);
    EXPECT_EQ(first.bytes.rfind("\xEF\xBB\xBF", 0) == 0, c.utf8_out) << c.name;
    // The byte order mark is part of the first line, as the file is cut as raw bytes. "bz" stands
    // first although the input has it near the end, because it is kept as a flag and sent ahead of
    // all entities.
    EXPECT_EQ(FileLines(first.bytes).front(), c.utf8_out ? "\xEF\xBB\xBF" "bz" : "bz") << c.name;

    // Written again, the file keeps its entities and its bytes, except for
    // the closing layer commands: they restore the drawing's first layer,
    // which in a written file is the layer of the first entity.
    const Trip second = RoundTrip(dir, first.bytes);
    // Both lists come from the same bytes, once described as Reread and once as Original. They
    // agree only if a dimension and its line carry the same flags.
    ExpectSameEntities(first.after, second.before, c.name);
    ExpectSameEntities(second.before, second.after, c.name);
    Lines a = FileLines(first.bytes), b = FileLines(second.bytes);
    // Takes off all trailing layer commands, and only those at the end; layer changes between
    // entities still have to match.
    auto strip_closing = [](Lines& lines) {
      while (!lines.empty() && (lines.back().rfind("lg", 0) == 0 || lines.back().rfind("ly", 0) == 0)) lines.pop_back();
    };
    strip_closing(a);
    strip_closing(b);
    EXPECT_TRUE(a == b) << c.name << ": the written files differ before their closing layer commands";
    // The first layer of a written file is that of its first entity, so from the second file on
    // the closing commands are settled and the bytes must match in full.
    const Trip third = RoundTrip(dir, second.bytes);
    EXPECT_TRUE(third.bytes == second.bytes) << c.name << ": the second and third written files differ";
  }
}

// --- S_EntAllp against S_EntAll on generated data -------------------------------

bool IsAttributeCommand(const std::string& line) {
  // The "z" commands are not in this list on purpose: they count as content below and are handled
  // separately.
  for (const char* keyword : {"lg", "ly", "lc", "lt", "lw", "cn", "cc", "pn"}) {
    if (line.rfind(keyword, 0) == 0) return true;
  }
  return false;
}

// Emits one drawing with both methods and checks three things: the same entity lines, the brackets
// in the right order and place, and the same entities when both outputs are read back.
TEST(EntAllp, SameLinesAsEntAllWithBracketsInCurveOrder) {
  TJGdata plain, grouped;
  ScopedTempDir dir;
  const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
  testsupport::WriteBytes(fn, selection::Generate(5000, selection::FileEncoding::Utf8, 3));
  for (TJGdata* d : {&plain, &grouped}) {
    d->OpenTempFile(fn);
    d->S_Init();
  }
  plain.S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
  grouped.S_EntAllp(-1, -1, -1, -1, -1, -1, -1, -1);

  // The same entity lines and flags, whatever their order.
  auto content = [](const Lines& lines) {
    Lines kept;
    for (const std::string& l : lines)
      if (!IsAttributeCommand(l) && l != "pl" && l != "#") kept.push_back(l);
    // Sorted because S_EntAllp moves the polylines to the end, so that the two outputs hold their
    // lines in different orders.
    std::sort(kept.begin(), kept.end());
    return kept;
  };
  const Lines plain_lines = Sent(plain), grouped_lines = Sent(grouped);
  EXPECT_TRUE(content(grouped_lines) == content(plain_lines)) << "the entity lines differ";

  // The brackets: one per curve number, ascending, each holding the lines of
  // its members in index order, all after the last other entity.
  std::map<int, Lines> members;
  // Works out the expected brackets from the drawing itself. The map sorts by curve number, and
  // walking the index in order keeps the members of each curve in sequence.
  for (int i = 0; i < grouped.EntN; ++i) {
    if (grouped.EntNo[i].yn != 1) continue;
    const TJwwEntLine& l = grouped.EntLine[grouped.EntNo[i].no];
    if (l.CrvNo <= 0) continue;
    std::string s = textcodec::Utf16ToUtf8(FStr(l.x1) + u" " + FStr(l.y1) + u" " + FStr(l.x2) + u" " + FStr(l.y2));
    members[l.CrvNo].push_back(s);
  }
  // Makes sure that the generated data has enough polylines for the checks below to mean
  // something.
  ASSERT_GT(members.size(), 50u);
  std::vector<Lines> brackets;
  bool inside = false;
  // Starts past the last line, so that the final loop has nothing to check if no bracket turns up.
  std::size_t first_bracket = grouped_lines.size();
  for (std::size_t k = 0; k < grouped_lines.size(); ++k) {
    const std::string& l = grouped_lines[k];
    if (l == "pl") {
      // Brackets may not nest: a "pl" has to wait for the "#" of the one before.
      ASSERT_FALSE(inside);
      inside = true;
      brackets.emplace_back();
      first_bracket = std::min(first_bracket, k);
    } else if (l == "#") {
      ASSERT_TRUE(inside);
      inside = false;
    } else if (inside && !IsAttributeCommand(l) && l[0] != 'z') {
      brackets.back().push_back(l);
    }
  }
  std::vector<Lines> expected;
  for (const auto& [crv, lines] : members) expected.push_back(lines);
  EXPECT_EQ(brackets, expected);
  // Nothing but attribute commands and polylines after the first bracket.
  for (std::size_t k = first_bracket; k < grouped_lines.size(); ++k) {
    const std::string& l = grouped_lines[k];
    // A line segment is told by its form: four numbers with three blanks between them, starting
    // with a digit or a minus sign. The other entities start with a letter and are refused here.
    const bool allowed = l == "pl" || l == "#" || IsAttributeCommand(l) || l[0] == 'z' ||
                         (std::count(l.begin(), l.end(), ' ') == 3 && (std::isdigit(static_cast<unsigned char>(l[0])) || l[0] == '-'));
    EXPECT_TRUE(allowed) << l;
  }

  // Read back, both files hold the same entities with the same attributes.
  auto reread = [&](TJGdata& d) {
    TJGdata copy;
    const std::u16string out = dir.File(u"out.txt");
    d.SaveTempFile(out);
    copy.OpenTempFile(out);
    // Carried leaves curve numbers out, so the brackets in one of the files make no difference to
    // the comparison.
    std::vector<std::string> all = CarriedAll(copy, Side::Reread);
    std::sort(all.begin(), all.end());
    return all;
  };
  ExpectSameEntities(reread(plain), reread(grouped), "read back");
}

}  // namespace
