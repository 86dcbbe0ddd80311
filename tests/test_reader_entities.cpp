// Entity lines: every kind, the resets after an entity, polylines,
// dimensions, the reduction of "sl" solids and the framing state. Every row
// runs through the line parser and through real files in every encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JwwGaibu.h"
#include "ReaderTestKit.h"

namespace {

using readerkit::Case;
using readerkit::RunCase;

// The number of values after "ci" picks the record: exactly three make a circle (kind 2), seven or
// more make an arc (kind 3), with values past the seventh dropped. Two, four, five or six values
// make nothing, so EntN stays 0 and the kind list is empty. A word that is not a number reads as 0
// instead of rejecting the line, so "ci x y z" is still a circle, with centre and radius 0.
Q274_ROW_TESTS(ReaderEntities, CirclesAndArcs, Case, RunCase) {
  // Each row holds the input lines, the expected numeric fields, the expected string fields, and
  // the kinds of the entities made, in order and separated by blanks. An empty kind list means
  // that the lines make no entity.
  static const Case test_data[] = {
      {{u"ci 1 2 3"}, {{"EntCirc[0].cx", 1}, {"EntCirc[0].cy", 2}, {"EntCirc[0].cr", 3}}, {}, "2"},
      {{u"ci -1.5 2e3 0"},
       {{"EntCirc[0].cx", -1.5}, {"EntCirc[0].cy", 2000}, {"EntCirc[0].cr", 0}},
       {},
       "2"},
      {{u"ci 1 2 3 4 5 6 7"},
       {{"EntArc[0].cx", 1},
        {"EntArc[0].cy", 2},
        {"EntArc[0].cr", 3},
        {"EntArc[0].sa", 4},
        {"EntArc[0].ea", 5},
        {"EntArc[0].he", 6},
        {"EntArc[0].ka", 7}},
       {},
       "3"},
      {{u"ci 1 2 3 4 5 6 7 8 9"}, {{"EntArc[0].ka", 7}}, {}, "3"},
      {{u"ci 1 2 3 4"}, {{"EntN", 0}}, {}, ""},
      {{u"ci 1 2 3 4 5"}, {{"EntN", 0}}, {}, ""},
      {{u"ci 1 2 3 4 5 6"}, {{"EntN", 0}}, {}, ""},
      {{u"ci 1 2"}, {{"EntN", 0}}, {}, ""},
      {{u"ci x y z"}, {{"EntCirc[0].cx", 0}, {"EntCirc[0].cr", 0}}, {}, "2"},
  };
  return test_data;
}

// Pairs a text keyword with the number that the reader must store in the text's "no" field. The
// rest of the line is the same for every row, so a failure points at the keyword alone.
struct TextKeywordRow {
  const char16_t* keyword;
  int variant;
};

std::string RowWords(const TextKeywordRow& row) { return textcodec::Utf16ToUtf8(row.keyword); }

// Builds one full text line around the keyword. The opening quote has no partner: the text runs
// from it to the end of the line, which is why the blank in "two words" must survive.
void RunTextKeywordRow(const TextKeywordRow& row) {
  // The cast is required because variant is not a constant, and brace initialisation refuses an
  // implicit int to floating-point conversion there.
  RunCase({{std::u16string(row.keyword) + u" 10 20 1 0 \"two words"},
           {{"EntText[0].no", static_cast<double>(row.variant)},
            {"EntText[0].x1", 10},
            {"EntText[0].y1", 20},
            {"EntText[0].x2", 1},
            {"EntText[0].y2", 0}},
           {{"EntText[0].st", u"two words"}},
           "4"});
}

Q274_ROW_TESTS(ReaderEntities, TextKeywordsGiveTheirVariant, TextKeywordRow, RunTextKeywordRow) {
  static const TextKeywordRow test_data[] = {
      {u"ch", 0}, {u"cv", 1}, {u"cs", 2}, {u"cr", 3}, {u"co", 4},
      {u"cp", 5}, {u"ct", 6}, {u"ck", 7}, {u"cz", 8}, {u"c2", 9},
  };
  return test_data;
}

// With a quote, the text is everything after the first quote, so later quotes, tabs and blanks at
// either end are kept. A lone quote still makes a text, an empty one, while the same line without
// the quote has too few tokens and makes nothing. Three values make four tokens, which is the
// shape of a plain segment: "ch 1 2 3" becomes a line from (0, 1) to (2, 3), the keyword itself
// reading as 0.
Q274_ROW_TESTS(ReaderEntities, Texts, Case, RunCase) {
  // The default name carries its angle brackets as part of the value. A name set by a line
  // beginning with cn"$ is stored as written, without brackets.
  const std::u16string default_font = u"<ＭＳ ゴシック>";
  // Sizes and colour are looked up through the current text type: "cn3" with the "hcc" list 1 to
  // 10 gives colour 3, the third entry. In the "cn10" row the "hcc" line comes after the type was
  // chosen and the text still gets 77, so a table change must also reach a type that is already
  // selected. "cn11" lies outside the ten table entries and falls back to the free sizes, here
  // still at their defaults of 2, 2, 0 and colour 1.
  static const Case test_data[] = {
      // Defaults: text type 1 of the table, default font.
      {{u"ch 10 20 1 0 \"図面 テキスト"},
       {{"EntText[0].cc", 0},
        {"EntText[0].cn", 1},
        {"EntText[0].mw", 3},
        {"EntText[0].mh", 3},
        {"EntText[0].md", 0},
        {"EntText[0].att.Col", 2}},
       {{"EntText[0].st", u"図面 テキスト"}, {"EntText[0].fo", default_font}},
       "4"},
      // Without a quote the text is token 5 alone.
      {{u"ch 1 2 3 4 word more"}, {}, {{"EntText[0].st", u"word"}}, "4"},
      {{u"ch 1 2 3 4 \""}, {}, {{"EntText[0].st", u""}}, "4"},
      {{u"ch 1 2 3 4 \"say \"hi\" = \"x\"\t!"},
       {},
       {{"EntText[0].st", u"say \"hi\" = \"x\"\t!"}},
       "4"},
      {{u"ch 1 2 3 4 \"  leading and trailing  "},
       {},
       {{"EntText[0].st", u"  leading and trailing  "}},
       "4"},
      {{u"ch 1 2 3 4 ｶﾀｶﾅ"}, {}, {{"EntText[0].st", u"ｶﾀｶﾅ"}}, "4"},
      {{u"ch 1 2 3 4 \"😀 𠮷"}, {}, {{"EntText[0].st", u"😀 𠮷"}}, "4"},
      // Too few values: ignored, or a segment with four tokens.
      {{u"ch 1 2 3 4"}, {{"EntN", 0}}, {}, ""},
      {{u"ch 1 2 3"}, {{"EntLine[0].x1", 0}, {"EntLine[0].y2", 3}}, {}, "1"},
      // The colour comes from the text type, never from the line colour.
      {{u"lc5", u"cn3", u"ch 1 2 3 4 \"a"},
       {{"EntText[0].att.Col", 2}, {"EntText[0].cn", 3}},
       {},
       "4"},
      {{u"hcc 1 2 3 4 5 6 7 8 9 10", u"hcw 1 2 3 4 5 6 7 8 9 10", u"lc5", u"cn3",
        u"ch 1 2 3 4 \"a"},
       {{"EntText[0].att.Col", 3}, {"EntText[0].mw", 3}, {"EntText[0].mh", 3}},
       {},
       "4"},
      {{u"cn10", u"hcc 1 2 3 4 5 6 7 8 9 77", u"ch 1 2 3 4 \"a"},
       {{"EntText[0].att.Col", 77}},
       {},
       "4"},
      // Free sizes for any other text type number.
      {{u"cn0 4 5 0.5 7", u"ch 1 2 3 4 \"a"},
       {{"EntText[0].cn", 0},
        {"EntText[0].mw", 4},
        {"EntText[0].mh", 5},
        {"EntText[0].md", 0.5},
        {"EntText[0].att.Col", 7}},
       {},
       "4"},
      {{u"cn11", u"ch 1 2 3 4 \"a"},
       {{"EntText[0].cn", 11},
        {"EntText[0].mw", 2},
        {"EntText[0].mh", 2},
        {"EntText[0].md", 0},
        {"EntText[0].att.Col", 1}},
       {},
       "4"},
      {{u"cn\"$ＭＳ 明朝", u"cc4", u"ch 1 2 3 4 \"a"},
       {{"EntText[0].cc", 4}},
       {{"EntText[0].fo", u"ＭＳ 明朝"}},
       "4"},
      // The other working attributes are stamped as they stand.
      {{u"lg2", u"ly3", u"lt31", u"lw2", u"lc101", u"ch 1 2 3 4 \"a"},
       {{"EntText[0].att.LGrp", 2},
        {"EntText[0].att.Lay", 3},
        {"EntText[0].att.Ltp", 31},
        {"EntText[0].att.Wid", 2},
        {"EntText[0].att.Col", 2}},
       {},
       "4"},
  };
  return test_data;
}

// Two values after "pt" make a point (kind 5) and five or more make a mark (kind 6). Three values
// make four tokens and so a segment, and one or four values make nothing. Both points and marks
// take their colour from "pn", so "lc5" followed by "pn7" gives 7. A block needs a name as its
// fourth token: unquoted it ends at the next blank, quoted it runs to the end of the line with
// double blanks kept.
Q274_ROW_TESTS(ReaderEntities, PointsMarksAndBlocks, Case, RunCase) {
  static const Case test_data[] = {
      {{u"pt 1 2"}, {{"EntPnt[0].px", 1}, {"EntPnt[0].py", 2}, {"EntPnt[0].att.Col", 1}}, {}, "5"},
      {{u"lc5", u"pn7", u"pt 1 2"}, {{"EntPnt[0].att.Col", 7}}, {}, "5"},
      {{u"pn3", u"pt 1 2 0.5 45 12"},
       {{"EntMark[0].px", 1},
        {"EntMark[0].py", 2},
        {"EntMark[0].bai", 0.5},
        {"EntMark[0].ang", 45},
        {"EntMark[0].cod", 12},
        {"EntMark[0].att.Col", 3}},
       {},
       "6"},
      {{u"pt 1 2 3 4 5 6"}, {{"EntMark[0].cod", 5}}, {}, "6"},
      {{u"pt 1 2 3"},
       {{"EntLine[0].x1", 0}, {"EntLine[0].y1", 1}, {"EntLine[0].x2", 2}, {"EntLine[0].y2", 3}},
       {},
       "1"},
      {{u"pt 1 2 3 4"}, {{"EntN", 0}}, {}, ""},
      {{u"pt 1"}, {{"EntN", 0}}, {}, ""},
      {{u"BL 1 2 ブロック名"},
       {{"EntBlk[0].px", 1}, {"EntBlk[0].py", 2}},
       {{"EntBlk[0].nam", u"ブロック名"}},
       "8"},
      {{u"BL 1 2 \"name with  blanks"}, {}, {{"EntBlk[0].nam", u"name with  blanks"}}, "8"},
      {{u"BL 1 2 a b c"}, {}, {{"EntBlk[0].nam", u"a"}}, "8"},
      {{u"BL 1 2"}, {{"EntN", 0}}, {}, ""},
  };
  return test_data;
}

// "lc10" with a value sets two things: the colour number 10 and a separate solid colour value. A
// later "lc5" replaces only the first, so the last row expects Col 5 with Color still 255. The
// eighth value is read differently per keyword: for "sc" it is a whole number and 1.5 gives 0, not
// 1, while for "so" and "sg" it keeps its fraction, as in 8.5.
Q274_ROW_TESTS(ReaderEntities, CurvedAndRgbSolids, Case, RunCase) {
  static const Case test_data[] = {
      {{u"lc10 255", u"sc 1 2 3 4 5 6 7 8"},
       {{"EntSldC[0].att.Col", 10},
        {"EntSldC[0].Color", 255},
        {"EntSldC[0].cx", 1},
        {"EntSldC[0].cy", 2},
        {"EntSldC[0].cr", 3},
        {"EntSldC[0].he", 4},
        {"EntSldC[0].ka", 5},
        {"EntSldC[0].sa", 6},
        {"EntSldC[0].da", 7},
        {"EntSldC[0].fl", 8}},
       {},
       "12"},
      {{u"sc 1 2 3 4 5 6 7 1.5"}, {{"EntSldC[0].fl", 0}}, {}, "12"},
      {{u"se 1 2 3 4 5 6 7 8"},
       {{"EntSldE[0].cx", 1}, {"EntSldE[0].fl", 8}, {"EntSldCN", 0}},
       {},
       "13"},
      {{u"so 1 2 3 4 5 6 7 8.5"},
       {{"EntSldO[0].cx", 1}, {"EntSldO[0].da", 7}, {"EntSldO[0].ri", 8.5}},
       {},
       "14"},
      {{u"sg 1 2 3 4 5 6 7 8.5 9"}, {{"EntSldG[0].ri", 8.5}, {"EntSldON", 0}}, {}, "15"},
      {{u"sc 1 2 3 4 5 6 7"}, {{"EntN", 0}}, {}, ""},
      {{u"sg 1 2 3"}, {{"EntLineN", 1}}, {}, "1"},
      {{u"lc10 255", u"sl 0 0 1 1 2 0"},
       {{"EntSld3[0].att.Col", 10}, {"EntSld3[0].Color", 255}},
       {},
       "10"},
      {{u"lc10 255", u"lc5", u"sl 0 0 1 1"},
       {{"EntSld2[0].att.Col", 5}, {"EntSld2[0].Color", 255}},
       {},
       "9"},
  };
  return test_data;
}

// Solids from "sl" lines: points that coincide within 1e-12 are merged.
struct SolidRow {
  const char16_t* line;
  // Kind "9" is a solid left with two points, "10" one with three and "11" one with four. "1"
  // means the line was taken as a plain segment, and an empty string means it was ignored.
  const char* kinds;
  // Empty for rows that make no solid, which matches the untouched result vector in RunSolidRow.
  std::vector<double> points;  // coordinates of the record made, in order
};

std::string RowWords(const SolidRow& row) { return textcodec::Utf16ToUtf8(row.line); }

// Checks a row twice: RunCase compares the kinds, then a second parse into a local object reads
// back the coordinates. The second step is needed because the record type, and so the set of
// fields, differs from row to row.
void RunSolidRow(const SolidRow& row) {
  // The leading "lc10 42" gives the solid colour a recognisable value, which the checks at the end
  // look for in whichever record was made.
  const Case c{{u"lc10 42", row.line}, {}, {}, row.kinds};
  RunCase(c);
  TJGdata d;
  readerkit::ParseLines(d, c.lines);
  const std::string where = readerkit::Describe(c);
  std::vector<double> got;
  // Index 0 is read only when the count is exactly 1. With no solid, "got" stays empty and must
  // equal an empty list in the row.
  if (d.EntSld2N == 1) got = {d.EntSld2[0].x1, d.EntSld2[0].y1, d.EntSld2[0].x2, d.EntSld2[0].y2};
  if (d.EntSld3N == 1) {
    const TJwwEntSld3& s = d.EntSld3[0];
    got = {s.x1, s.y1, s.x2, s.y2, s.x3, s.y3};
  }
  if (d.EntSld4N == 1) {
    const TJwwEntSld4& s = d.EntSld4[0];
    got = {s.x1, s.y1, s.x2, s.y2, s.x3, s.y3, s.x4, s.y4};
  }
  // The comparison is exact, with no tolerance. It therefore also proves that a merged pair keeps
  // the coordinates of its earlier point and not those of the later one or an average.
  EXPECT_EQ(got, row.points) << where;
  // Guards the blocks above: if one line made solids of two types, the later block would overwrite
  // "got" and hide the earlier record.
  EXPECT_LE(d.EntSld2N + d.EntSld3N + d.EntSld4N, 1) << where;
  // Every solid takes the solid colour value.
  if (d.EntSld2N == 1) {
    EXPECT_EQ(d.EntSld2[0].Color, 42) << where;
  }
  if (d.EntSld3N == 1) {
    EXPECT_EQ(d.EntSld3[0].Color, 42) << where;
  }
  if (d.EntSld4N == 1) {
    EXPECT_EQ(d.EntSld4[0].Color, 42) << where;
  }
}

// Coincidence is judged per axis and includes the limit itself: (0, 0) and (1e-12, -1e-12) merge
// although their distance is about 1.4e-12, while an offset of 2e-12 on one axis keeps both
// points. Sharing a single coordinate is not enough, as "sl 0 0 0 5 5 5" shows. With three points
// only neighbours merge; equal first and last points stay a three-point solid.
Q274_ROW_TESTS(ReaderSolids, ReducedByCoincidingPoints, SolidRow, RunSolidRow) {
  // The order of the pair tests shows where several pairs coincide. In "sl 0 0 1 0 0 0 1 0" points
  // 1 and 3 are equal and so are 2 and 4; the result 0 0 1 0 0 0 means that point 4 was dropped,
  // so the pair 2-4 wins over 1-3. The three points left are not reduced again, although their
  // first and last are equal. Changing the order of the tests would change such results.
  static const SolidRow test_data[] = {
      {u"sl 1 2 3 4", "9", {1, 2, 3, 4}},
      // Three points.
      {u"sl 1 1 1 1 5 5", "9", {1, 1, 5, 5}},
      {u"sl 1 1 5 5 5 5", "9", {1, 1, 5, 5}},
      {u"sl 1 1 5 5 1 1", "10", {1, 1, 5, 5, 1, 1}},
      {u"sl 0 0 1 0 1 1", "10", {0, 0, 1, 0, 1, 1}},
      {u"sl 0 0 1e-12 -1e-12 5 5", "9", {0, 0, 5, 5}},
      {u"sl 0 0 2e-12 0 5 5", "10", {0, 0, 2e-12, 0, 5, 5}},
      {u"sl 0 0 0 5 5 5", "10", {0, 0, 0, 5, 5, 5}},
      // Four points, in the order the rows are tried.
      {u"sl 1 1 1 1 1 1 4 4", "9", {1, 1, 4, 4}},
      {u"sl 0 0 2 2 2 2 2 2", "9", {0, 0, 2, 2}},
      {u"sl 0 0 0 0 3 3 3 3", "9", {0, 0, 3, 3}},
      {u"sl 0 0 1 0 1 1 0 0", "10", {0, 0, 1, 0, 1, 1}},
      {u"sl 0 0 1 0 1 1 1 0", "10", {0, 0, 1, 0, 1, 1}},
      {u"sl 0 0 1 0 1 1 1 1", "10", {0, 0, 1, 0, 1, 1}},
      {u"sl 0 0 1 0 0 0 1 0", "10", {0, 0, 1, 0, 0, 0}},
      {u"sl 0 0 1 0 0 0 5 5", "10", {0, 0, 1, 0, 5, 5}},
      {u"sl 0 0 1 0 1 0 5 5", "10", {0, 0, 1, 0, 5, 5}},
      {u"sl 0 0 0 0 1 1 2 0", "10", {0, 0, 1, 1, 2, 0}},
      {u"sl 0 0 1e-12 0 1 1 2 0", "10", {0, 0, 1, 1, 2, 0}},
      {u"sl 0 0 1 0 1 1 0 1", "11", {0, 0, 1, 0, 1, 1, 0, 1}},
      {u"sl 0 0 1 0 1 1 0 1 9", "11", {0, 0, 1, 0, 1, 1, 0, 1}},
      {u"sl 0 0 0 7 7 7 7 0", "11", {0, 0, 0, 7, 7, 7, 7, 0}},
      // Counts that fit no row: a segment with four tokens, else ignored.
      {u"sl 1 2 3", "1", {}},
      {u"sl 1 2 3 4 5", "", {}},
      {u"sl 1 2 3 4 5 6 7", "", {}},
      {u"sl", "", {}},
  };
  return test_data;
}

// "z" lines add up as bits: "z1" gives 1 and "z4" gives 8, so both together give 9. These bits and
// the "hhp" reference go to the next entity of whatever kind and are then cleared, while layer,
// colour, line type and width carry on. Lines that make no entity, such as "hk 3" or "lc4", must
// not clear them, as the last row checks.
Q274_ROW_TESTS(ReaderEntities, AttributeBitsAndPointReferenceApplyToOneEntity, Case, RunCase) {
  static const Case test_data[] = {
      {{u"z1", u"hhp5", u"ci 0 0 1", u"ci 0 0 2"},
       {{"EntCirc[0].att.Attr", 1},
        {"EntCirc[0].att.IPNo", 5},
        {"EntCirc[1].att.Attr", 0},
        {"EntCirc[1].att.IPNo", 0}},
       {},
       "2 2"},
      {{u"z1", u"z4", u"0 0 1 1", u"0 0 2 2"},
       {{"EntLine[0].att.Attr", 9}, {"EntLine[1].att.Attr", 0}},
       {},
       "1 1"},
      {{u"hhp7", u"sl 0 0 1 1", u"pt 0 0"},
       {{"EntSld2[0].att.IPNo", 7}, {"EntPnt[0].att.IPNo", 0}},
       {},
       "9 5"},
      // Other working attributes stay for the following entities.
      {{u"lg1", u"ly2", u"lc5", u"lt33", u"lw4", u"ci 0 0 1", u"BL 0 0 b", u"0 0 1 1"},
       {{"EntCirc[0].att.Col", 5},
        {"EntBlk[0].att.Ltp", 33},
        {"EntLine[0].att.LGrp", 1},
        {"EntLine[0].att.Lay", 2},
        {"EntLine[0].att.Wid", 4},
        {"EntLine[0].att.Col", 5}},
       {},
       "2 8 1"},
      {{u"z1", u"hk 3", u"lc4", u"0 0 1 1"}, {{"EntLine[0].att.Attr", 1}}, {}, "1"},
  };
  return test_data;
}

// "pl" raises the curve number at once, even when no segment follows, so two "pl" lines in a row
// give the first segment number 2. Closing clears only the flag and not the counter: w_CrvNo stays
// at 2 after the second "#", while the segment that follows gets CrvNo 0. Clearing the attribute
// bits after each segment must leave the polyline open.
Q274_ROW_TESTS(ReaderPolylines, SegmentsJoinTheOpenPolyline, Case, RunCase) {
  static const Case test_data[] = {
      {{u"pl", u"0 0 1 0", u"1 0 1 1", u"1 1 0 1", u"#", u"pl", u"5 5 6 6", u"#", u"9 9 8 8"},
       {{"EntLine[0].CrvNo", 1},
        {"EntLine[1].CrvNo", 1},
        {"EntLine[2].CrvNo", 1},
        {"EntLine[3].CrvNo", 2},
        {"EntLine[4].CrvNo", 0},
        {"w_CrvNo", 2}},
       {},
       "1 1 1 1 1"},
      {{u"pl", u"pl", u"0 0 1 1"}, {{"EntLine[0].CrvNo", 2}}, {}, "1"},
      {{u"0 0 1 1", u"pl"}, {{"EntLine[0].CrvNo", 0}, {"w_CrvFl", 1}}, {}, "1"},
      {{u"pl", u"0 0 1 1", u"z1", u"0 0 2 2", u"0 0 3 3"},
       {{"EntLine[0].CrvNo", 1},
        {"EntLine[1].CrvNo", 1},
        {"EntLine[2].CrvNo", 1},
        {"EntLine[1].att.Attr", 1},
        {"EntLine[2].att.Attr", 0}},
       {},
       "1 1 1"},
      // Header, name, indexed-point and "z" lines leave it open.
      {{u"pl", u"0 0 1 1", u"hk 1", u"hs 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", u"file=a b", u"lgn x",
        u"lyn y", u"hp1 0 0", u"hhp1", u"z2", u"bz", u"hn 0 0 1 1", u"hrgb 1 2 3 4 5 6 7 8",
        u"0 0 2 2"},
       {{"EntLine[1].CrvNo", 1}},
       {},
       "1 1"},
      // Every other entity closes it.
      {{u"pl", u"0 0 1 1", u"ci 0 0 1", u"0 0 2 2"},
       {{"EntLine[0].CrvNo", 1}, {"EntLine[1].CrvNo", 0}},
       {},
       "1 2 1"},
      {{u"pl", u"0 0 1 1", u"sl 0 0 1 1", u"0 0 2 2"}, {{"EntLine[1].CrvNo", 0}}, {}, "1 9 1"},
      // The state is not reset at the end of the file.
      {{u"pl", u"0 0 1 1"}, {{"w_CrvFl", 1}, {"w_CrvNo", 1}}, {}, "1"},
  };
  return test_data;
}

// Holds an attribute line that must end an open polyline without making an entity itself.
struct ClosingLineRow {
  const char16_t* line;
};

std::string RowWords(const ClosingLineRow& row) { return textcodec::Utf16ToUtf8(row.line); }

// Puts the line between two segments. The first must carry curve number 1 and the second 0, and
// the kind list "1 1" shows that the line in between made nothing.
void RunClosingLineRow(const ClosingLineRow& row) {
  RunCase({{u"pl", u"0 0 1 1", row.line, u"0 0 2 2"},
           {{"EntLine[0].CrvNo", 1}, {"EntLine[1].CrvNo", 0}, {"w_CrvFl", 0}},
           {},
           "1 1"});
}

Q274_ROW_TESTS(ReaderPolylines, AttributeLinesCloseIt, ClosingLineRow, RunClosingLineRow) {
  // Setting forms with extra values, such as "lc10 5" and "cn0 1 2 3 4", close the polyline just
  // like the short forms. "lgA 1" closes it too, whereas the naming lines "lgn" and "lyn" leave it
  // open in the test above.
  static const ClosingLineRow test_data[] = {
      {u"lg1"}, {u"ly1"}, {u"lc3"}, {u"lt2"},   {u"lw1"},    {u"cn$f"},
      {u"cn2"}, {u"cc1"}, {u"pn2"}, {u"lgA 1"}, {u"lc10 5"}, {u"cn0 1 2 3 4"},
  };
  return test_data;
}

// After "msg" a segment is not added to the line list but held in EntSunLine, and a complete "cs"
// text then joins it with the text into one record of kind 7 and clears w_DimFl. The held line is
// stamped when it is read and uses up the pending bits and point reference, so with "hhp3" before
// it the line has IPNo 3 and the dimension 0. EntSunLine is not cleared afterwards: a second "msg"
// with no segment reuses the line ending at (5, 5).
Q274_ROW_TESTS(ReaderDimensions, AssembledFromLineAndText, Case, RunCase) {
  // The row with attribute lines in between shows three separate stamps. The line keeps colour 5
  // and bit value 1 from before it, the dimension takes colour 7 and bit value 2 from the lines
  // after it, and the text shares that bit value but takes colour 8 from the "cn0" line.
  static const Case test_data[] = {
      {{u"msg", u"0 0 10 0", u"cs 5 1 1 0 \"10"},
       {{"EntDimN", 1},
        {"EntLineN", 0},
        {"EntN", 1},
        {"EntDim[0].lin.x1", 0},
        {"EntDim[0].lin.y1", 0},
        {"EntDim[0].lin.x2", 10},
        {"EntDim[0].lin.y2", 0},
        {"EntDim[0].lin.CrvNo", 0},
        {"EntDim[0].txt.no", 2},
        {"EntDim[0].txt.x1", 5},
        {"EntDim[0].txt.y1", 1},
        {"EntDim[0].txt.x2", 1},
        {"EntDim[0].txt.y2", 0},
        {"EntDim[0].txt.cn", 1},
        {"EntDim[0].txt.mw", 3},
        {"EntDim[0].txt.att.Col", 2},
        {"w_DimFl", 0},
        {"EntNo[0].no", 0}},
       {{"EntDim[0].txt.st", u"10"}, {"EntDim[0].txt.fo", u"<ＭＳ ゴシック>"}},
       "7"},
      // Attribute lines between the parts: the line keeps its own.
      {{u"msg", u"lc5", u"lt2", u"z1", u"0 0 10 0", u"lc7", u"z2", u"cn0 4 5 6 8",
        u"cs 5 1 1 0 \"10"},
       {{"EntDim[0].lin.att.Col", 5},
        {"EntDim[0].lin.att.Ltp", 2},
        {"EntDim[0].lin.att.Attr", 1},
        {"EntDim[0].att.Col", 7},
        {"EntDim[0].att.Attr", 2},
        {"EntDim[0].txt.att.Attr", 2},
        {"EntDim[0].txt.att.Col", 8},
        {"EntDim[0].txt.mw", 4},
        {"EntDim[0].txt.cn", 0},
        {"w_Attr", 0}},
       {},
       "7"},
      {{u"msg", u"hhp3", u"0 0 1 1", u"cs 1 2 3 4 \"t"},
       {{"EntDim[0].lin.att.IPNo", 3}, {"EntDim[0].att.IPNo", 0}, {"EntSunLine.att.IPNo", 3}},
       {},
       "7"},
      // A later dimension line replaces the earlier one.
      {{u"msg", u"0 0 1 1", u"0 0 2 2", u"cs 1 2 3 4 \"t"},
       {{"EntDim[0].lin.x2", 2}, {"EntLineN", 0}},
       {},
       "7"},
      // Without a dimension line the current one is used.
      {{u"msg", u"cs 1 2 3 4 \"t"},
       {{"EntDim[0].lin.x1", 0},
        {"EntDim[0].lin.y1", 0},
        {"EntDim[0].lin.x2", 1},
        {"EntDim[0].lin.y2", 0},
        {"EntDim[0].lin.att.Col", 1},
        {"EntDim[0].lin.att.Ltp", 1}},
       {},
       "7"},
      {{u"msg", u"0 0 5 5", u"cs 1 2 3 4 \"a", u"msg", u"cs 1 2 3 4 \"b"},
       {{"EntDim[1].lin.x2", 5}, {"EntDim[1].lin.y2", 5}},
       {{"EntDim[1].txt.st", u"b"}},
       "7 7"},
      // Any other text closes the dimension as an ordinary text.
      {{u"msg", u"ch 1 2 3 4 \"t", u"0 0 1 1"},
       {{"EntText[0].no", 0}, {"EntDimN", 0}, {"EntLineN", 1}},
       {},
       "4 1"},
      {{u"cs 1 2 3 4 \"t"}, {{"EntText[0].no", 2}, {"EntDimN", 0}}, {}, "4"},
      {{u"msg", u"#", u"0 0 1 1", u"cs 1 2 3 4 \"t"},
       {{"EntLineN", 1}, {"EntTextN", 1}},
       {},
       "1 4"},
      {{u"msg", u"ci 0 0 1", u"0 0 1 1"}, {{"EntLineN", 1}}, {}, "2 1"},
      {{u"msg", u"pl", u"0 0 1 1"}, {{"EntLine[0].CrvNo", 1}, {"w_DimFl", 0}}, {}, "1"},
      {{u"pl", u"msg", u"0 0 1 1", u"cs 1 2 3 4 \"t"},
       {{"EntLineN", 0}, {"EntDimN", 1}, {"EntDim[0].lin.x2", 1}},
       {},
       "7"},
      // Attribute lines keep it open.
      {{u"msg", u"lc5", u"0 0 1 1"},
       {{"EntN", 0}, {"EntSunLine.att.Col", 5}, {"w_DimFl", 1}},
       {},
       ""},
      // A "cs" line that is too short is ignored; with four tokens it is the
      // dimension line.
      {{u"msg", u"cs 1 2 3 4"}, {{"EntN", 0}, {"w_DimFl", 1}}, {}, ""},
      {{u"msg", u"cs 1 2 3"},
       {{"EntN", 0}, {"EntSunLine.x1", 0}, {"EntSunLine.y1", 1}, {"EntSunLine.y2", 3}},
       {},
       ""},
  };
  return test_data;
}

// The framing state: N normal, P polyline open, D dimension open.
char State(TJGdata& d) {
  TJGdataProbe p(d);
  // The flags must exclude each other. The return below tests w_DimFl first, so without this check
  // a polyline flag left set beside it would go unnoticed as plain 'D'.
  EXPECT_FALSE(p.w_CrvFl() && p.w_DimFl());
  return p.w_DimFl() ? 'D' : p.w_CrvFl() ? 'P' : 'N';
}

struct FramingRow {
  const char16_t* line;
  // Must hold three characters, since RunFramingRow indexes it with the number of the start state.
  const char* next;  // next state from N, P and D
};

std::string RowWords(const FramingRow& row) { return textcodec::Utf16ToUtf8(row.line); }

// Applies the line once from each of the three start states and compares the state reached with
// the matching letter of the row.
void RunFramingRow(const FramingRow& row) {
  // The order has to match the string "NPD" and the letters in each row. The null entry stands for
  // the normal state, which needs no line to reach it.
  const char16_t* prefixes[] = {nullptr, u"pl", u"msg"};
  for (int from = 0; from < 3; ++from) {
    // A new object for each start state keeps flags and counters of one pass out of the next.
    TJGdata d;
    TJGdataProbe probe(d);
    if (prefixes[from] != nullptr) probe.ParseTempLine(prefixes[from]);
    // Confirms that the prefix really led to the intended start state. On a mismatch the assertion
    // returns from the function, so the remaining start states of that row are not tried.
    ASSERT_EQ(State(d), "NPD"[from]);
    probe.ParseTempLine(row.line);
    EXPECT_EQ(State(d), row.next[from]) << textcodec::Utf16ToUtf8(row.line) << " from state "
                                        << "NPD"[from];
  }
}

// Apart from "pl", "msg" and "#", which force one state, the rows fall into three patterns. "NNN"
// is for entities that end any framing, "NND" for attribute lines that close a polyline but keep a
// dimension waiting, and "NPD" for lines that change nothing. A plain segment belongs to the last
// group, because it extends a polyline and only supplies the line of a dimension. "cs" with a text
// gives N from every state, though only from D does it complete a dimension.
Q274_ROW_TESTS(ReaderFraming, StateTable, FramingRow, RunFramingRow) {
  static const FramingRow test_data[] = {
      {u"pl", "PPP"},
      {u"msg", "DDD"},
      {u"#", "NNN"},
      {u"ci 0 0 1", "NNN"},
      {u"ci 0 0 1 0 1 0 1", "NNN"},
      {u"ch 0 0 1 0 \"t", "NNN"},
      {u"cs 0 0 1 0 \"t", "NNN"},
      {u"pt 0 0", "NNN"},
      {u"pt 0 0 1 0 1", "NNN"},
      {u"BL 0 0 b", "NNN"},
      {u"sl 0 0 1 1", "NNN"},
      {u"sl 0 0 1 0 1 1", "NNN"},
      {u"sl 0 0 1 0 1 1 0 1", "NNN"},
      {u"sc 0 0 1 0 1 0 1 0", "NNN"},
      {u"se 0 0 1 0 1 0 1 0", "NNN"},
      {u"so 0 0 1 0 1 0 1 0", "NNN"},
      {u"sg 0 0 1 0 1 0 1 0", "NNN"},
      {u"0 0 1 1", "NPD"},
      {u"lg1", "NND"},
      {u"ly1", "NND"},
      {u"lc1", "NND"},
      {u"lt1", "NND"},
      {u"lw1", "NND"},
      {u"cn$f", "NND"},
      {u"cn1", "NND"},
      {u"cc1", "NND"},
      {u"pn1", "NND"},
      {u"z1", "NPD"},
      {u"z5", "NPD"},
      {u"hk 1", "NPD"},
      {u"hzs 1 2", "NPD"},
      {u"bz", "NPD"},
      {u"file=x", "NPD"},
      {u"lgn n", "NPD"},
      {u"lyn n", "NPD"},
      {u"hp1 0 0", "NPD"},
      {u"hhp1", "NPD"},
      {u"ignored line of five words", "NPD"},
  };
  return test_data;
}

}  // namespace
