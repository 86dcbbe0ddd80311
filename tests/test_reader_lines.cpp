// Cutting lines into tokens, the dispatch order, and the lines that carry no
// entity: header, layer, attribute and indexed-point lines. Every row runs
// through the line parser and through real files in every encoding.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "JwwGaibu.h"
#include "MyFunc.h"
#include "ReaderTestKit.h"
#include "TextCodec.h"

namespace {

using readerkit::Case;
using readerkit::RunCase;

// Name lines rebuild their name from every token after token 0 joined by
// single blanks, which makes the tokens of any line visible.
Q274_ROW_TESTS(ReaderTokenizer, TokensSeenThroughANameLine, Case, RunCase) {
  static const Case test_data[] = {
      {{u"lgn a b"}, {}, {{"LGrpName[0]", u" a b"}}},
      {{u"lgn\ta\tb"}, {}, {{"LGrpName[0]", u" a b"}}},
      {{u"lgn \t a \t\t  b"}, {}, {{"LGrpName[0]", u" a b"}}},
      {{u"   \tlgn x"}, {}, {{"LGrpName[0]", u" x"}}},
      {{u"lgnName"}, {}, {{"LGrpName[0]", u"Name"}}},
      {{u"lgn old", u"lgn"}, {}, {{"LGrpName[0]", u""}}},
      // Separators after the last token leave one final empty token.
      {{u"lgn a b "}, {}, {{"LGrpName[0]", u" a b "}}},
      {{u"lgn a b\t \t"}, {}, {{"LGrpName[0]", u" a b "}}},
      // The first quote character is dropped and takes the rest literally,
      // tabs, quotes and equals signs included.
      {{u"lgn a \"b  c\td \"e\"=f"}, {}, {{"LGrpName[0]", u" a b  c\td \"e\"=f"}}},
      {{u"lgn a \""}, {}, {{"LGrpName[0]", u" a "}}},
      // A quote inside a token joins the rest of the line to that token.
      {{u"lgn\"x  y"}, {}, {{"LGrpName[0]", u"x  y"}}},
      {{u"lgn a\"b c"}, {}, {{"LGrpName[0]", u" ab c"}}},
      // The first equals sign stays and takes the rest literally.
      {{u"lgn a=b  c \"d"}, {}, {{"LGrpName[0]", u" a=b  c \"d"}}},
      {{u"lgn =x\ty"}, {}, {{"LGrpName[0]", u" =x\ty"}}},
      // Full-width text, the ideographic space, surrogate pairs, half-width
      // katakana and control units are ordinary characters of their token.
      {{u"lgn 図面　名 😀x 𠮷野家"}, {}, {{"LGrpName[0]", u" 図面　名 😀x 𠮷野家"}}},
      {{u"lgn ｱｲｳ ﾃﾞｰﾀ｡"}, {}, {{"LGrpName[0]", u" ｱｲｳ ﾃﾞｰﾀ｡"}}},
      {{u"lgn a\u0001b\u007Fc\u000Bd"}, {}, {{"LGrpName[0]", u" a\u0001b\u007Fc\u000Bd"}}},
      // Lone surrogates stay as they are (no file encoding carries them).
      {{u"lgn \xD83D b \xDE00"}, {}, {{"LGrpName[0]", u" \xD83D b \xDE00"}}, nullptr, true},
      {{u"lgn \xDE00\xD83D"}, {}, {{"LGrpName[0]", u" \xDE00\xD83D"}}, nullptr, true},
  };
  return test_data;
}

Q274_ROW_TESTS(ReaderTokenizer, TokenCountDecidesTheRule, Case, RunCase) {
  static const Case test_data[] = {
      {{u"ci 0 0 5"}, {{"EntCircN", 1}, {"EntCirc[0].cr", 5}}, {}, "2"},
      {{u"ci\t0\t0\t5"}, {{"EntCircN", 1}}, {}, "2"},
      {{u"  ci   0  0 \t 5"}, {{"EntCircN", 1}}, {}, "2"},
      // A trailing separator makes N = 5: neither circle nor arc.
      {{u"ci 0 0 5 "}, {{"EntN", 0}}, {}, ""},
      {{u"ci 0 0 5\t"}, {{"EntN", 0}}, {}, ""},
      // Empty lines: blanks only, tabs only, a lone quote, blanks and a quote.
      {{u"pl", u"", u"   ", u"\t \t", u"\"", u"  \"", u"0 0 1 1"},
       {{"EntLine[0].CrvNo", 1}},
       {},
       "1"},
      // Two quotes: token 0 is the second quote; nothing takes it.
      {{u"\"\""}, {{"EntN", 0}}, {}, ""},
      // A line that starts with a quote is one literal token.
      {{u"\"ci 0 0 5"}, {{"EntN", 0}}, {}, ""},
  };
  return test_data;
}

Q274_ROW_TESTS(ReaderDispatch, FirstMatchingRuleTakesTheLine, Case, RunCase) {
  static const Case test_data[] = {
      // "file=" anywhere in token 0 comes before every other rule.
      {{u"lc5file=x"}, {{"w_Col", 1}, {"w_FlgCol", 1}}, {{"ZumenFile", u"le=x"}}},
      // Name lines come before the layer lines they begin like.
      {{u"lgnA"}, {{"w_LGrp", 0}, {"w_FlgLGrp", 1}}, {{"LGrpName[0]", u"A"}}},
      {{u"lynB"}, {{"w_Lay", 0}, {"w_FlgLay", 1}}, {{"LayName[0]", u"B"}}},
      // The font line comes before the text-type line.
      {{u"cn$5"}, {{"w_Mjs", 1}, {"w_FlgMjs", 1}}, {{"w_Font", u"5"}}},
      // Keywords are case-sensitive.
      {{u"HK 1.5", u"LC5", u"Z1"}, {{"Jikukaku", 0}, {"w_Col", 1}, {"w_Attr", 0}}, {}, ""},
      // "bl" is not a block: four tokens make a line segment from token 0 on.
      {{u"bl 1 2 name"},
       {{"EntLine[0].x1", 0}, {"EntLine[0].y1", 1}, {"EntLine[0].x2", 2}, {"EntLine[0].y2", 0}},
       {},
       "1"},
      // A header keyword whose count does not fit falls through to rule 46.
      {{u"hs 1 2 3"},
       {{"EntLine[0].x1", 0},
        {"EntLine[0].y1", 1},
        {"EntLine[0].x2", 2},
        {"EntLine[0].y2", 3},
        {"LGrpScale[0]", 1}},
       {},
       "1"},
      {{u"hn 1 2 3"}, {{"EntLineN", 1}, {"AreaX1", 0}}, {}, "1"},
      {{u"hp5 1 2 3"}, {{"IPointN", 1}, {"EntN", 0}}, {}, ""},
      {{u"hp5 1"}, {{"IPointN", 0}, {"EntN", 0}}, {}, ""},
      // "bz" takes any count, so four tokens are no segment.
      {{u"bz 1 2 3"}, {{"Zusun", 1}, {"EntN", 0}}, {}, ""},
      {{u"lg1 2 3 4"}, {{"w_LGrp", 1}, {"EntN", 0}}, {}, ""},
      {{u"unknown 1 2"}, {{"EntN", 0}}, {}, ""},
  };
  return test_data;
}

Q274_ROW_TESTS(ReaderHeaderLines, HeaderValues, Case, RunCase) {
  static const Case test_data[] = {
      {{u"file=C:\\My Drawings\\plan \"1\"=a.drw"},
       {},
       {{"ZumenFile", u"C:\\My Drawings\\plan \"1\"=a.drw"}}},
      {{u"\"file=D:\\図面 1.drw"}, {}, {{"ZumenFile", u"D:\\図面 1.drw"}}},
      {{u"file="}, {}, {{"ZumenFile", u""}}},
      {{u"hk 1.5"}, {{"Jikukaku", 1.5}}},
      {{u"hk -30 x"}, {{"Jikukaku", -30}}},
      {{u"hk"}, {{"Jikukaku", 0}}},
      {{u"hk abc"}, {{"Jikukaku", 0}}},
      // Numbers read where the tokenizer finds their end, and the tokens it
      // leaves to the full reading: glued to a quoted rest, up to an equals
      // sign, too long, with an exponent.
      {{u"hk 1.5\"2"}, {{"Jikukaku", 1.52}}},
      {{u"hk 1.5=2"}, {{"Jikukaku", 0}}},
      {{u"hk 12345678901234567890"}, {{"Jikukaku", 12345678901234567890.0}}},
      {{u"hk -1.5e3"}, {{"Jikukaku", -1500}}},
      {{u"hk\t+.25\t"}, {{"Jikukaku", 0.25}}},
      {{u"hn -0 +2.5 3. .5"}, {{"AreaX1", 0}, {"AreaY1", 2.5}, {"AreaX2", 3}, {"AreaY2", 0.5}}},
      {{u"hcc 1 -2 +3 007 2147483648 -2147483648 1.5 x1F $a 4294967297"},
       {{"Mojisyu[1].mc", 1},
        {"Mojisyu[2].mc", -2},
        {"Mojisyu[3].mc", 3},
        {"Mojisyu[4].mc", 7},
        {"Mojisyu[5].mc", 0},
        {"Mojisyu[6].mc", -2147483648.0},
        {"Mojisyu[7].mc", 0},
        {"Mojisyu[8].mc", 31},
        {"Mojisyu[9].mc", 10},
        {"Mojisyu[10].mc", 0}}},
      {{u"hs 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"},
       {{"LGrpScale[0]", 1}, {"LGrpScale[7]", 8}, {"LGrpScale[15]", 16}}},
      {{u"hs 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"}, {{"LGrpScale[0]", 1}, {"LGrpScale[14]", 1}}},
      {{u"hzs 420 297"}, {{"ZumenXsize", 420}, {"ZumenYsize", 297}}},
      {{u"hzs 420"}, {{"ZumenXsize", 1189}, {"ZumenYsize", 841}}},
      {{u"hcw 1 2 3 4 5 6 7 8 9 10", u"hch 11 12 13 14 15 16 17 18 19 20",
        u"hcd 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1", u"hcc 1 2 3 4 5 6 7 8 9 $A"},
       {{"Mojisyu[1].mw", 1},
        {"Mojisyu[10].mw", 10},
        {"Mojisyu[1].mh", 11},
        {"Mojisyu[10].mh", 20},
        {"Mojisyu[3].md", 0.3},
        {"Mojisyu[10].mc", 10},
        {"Mojisyu[5].mc", 5}}},
      {{u"hcw 1 2 3 4 5 6 7 8 9"}, {{"Mojisyu[1].mw", 3}, {"Mojisyu[9].mw", 3}}},
      {{u"bz"}, {{"Zusun", 1}}},
      {{u"hn -1.5 2 300 400.25"},
       {{"AreaX1", -1.5}, {"AreaY1", 2}, {"AreaX2", 300}, {"AreaY2", 400.25}}},
      {{u"hrgb 1 2 3 4 5 6 7 16777215"}, {{"RGB[1]", 1}, {"RGB[8]", 16777215}, {"RGB[9]", 0}}},
      {{u"hrgb 1 2 3 4 5 6 7"}, {{"RGB[1]", 0}}},
      // None of them touches the working state.
      {{u"pl", u"hk 1", u"hzs 1 2", u"bz", u"file=x", u"0 0 1 1"},
       {{"EntLine[0].CrvNo", 1}, {"w_Col", 1}},
       {},
       "1"},
  };
  return test_data;
}

struct RgbRow {
  int values;
  int last_slot_set;
};

std::string RowWords(const RgbRow& row) { return std::to_string(row.values) + " values"; }

void RunRgbRow(const RgbRow& row) {
  std::u16string line = u"hrgb";
  for (int k = 1; k <= row.values; ++k) line += u" " + IStr(k * 7);
  TJGdata d;
  TJGdataProbe(d).ParseTempLine(line);
  for (int k = 1; k <= 356; ++k) {
    ASSERT_EQ(d.RGB[k], k <= row.last_slot_set ? k * 7 : 0)
        << row.values << " values, slot " << k;
  }
  EXPECT_EQ(d.RGB[0], 0);
}

Q274_ROW_TESTS(ReaderHeaderLines, RgbLineOfAnyLength, RgbRow, RunRgbRow) {
  static const RgbRow test_data[] = {{8, 8}, {356, 356}, {357, 356}, {5000, 356}};
  return test_data;
}

Q274_ROW_TESTS(ReaderLayerLines, LayerGroupsLayersAndNames, Case, RunCase) {
  static const Case test_data[] = {
      {{u"lgA 3"}, {{"w_LGrp", 10}, {"LGrpStat[10]", 3}, {"CurLGrp", 10}, {"w_FlgLGrp", 0}}},
      {{u"lgf"}, {{"w_LGrp", 15}}},
      {{u"lgG 4"}, {{"w_LGrp", 0}, {"LGrpStat[0]", 4}}},
      {{u"lg"}, {{"w_LGrp", 0}, {"w_FlgLGrp", 0}}},
      {{u"lg12"}, {{"w_LGrp", 1}}},
      {{u"lg3", u"lg5"}, {{"CurLGrp", 3}, {"w_LGrp", 5}}},
      {{u"lg2 x"}, {{"LGrpStat[2]", 0}}},
      {{u"lg2 7", u"lg2"}, {{"LGrpStat[2]", 7}}},
      {{u"lg2", u"ly3 7"},
       {{"w_Lay", 3}, {"LayStat[35]", 7}, {"CurLay", 3}, {"w_FlgLay", 0}, {"LayStat[3]", 0}}},
      {{u"lgF", u"lyF 1"}, {{"LayStat[255]", 1}}},
      {{u"lyZ"}, {{"w_Lay", 0}}},
      {{u"lg1 4", u"lgn G1"}, {}, {{"LGrpName[1]", u" G1"}, {"LGrpName[0]", u""}}},
      {{u"lg1", u"ly2", u"lyn My   Layer "}, {}, {{"LayName[18]", u" My Layer "}}},
      {{u"lg1", u"ly2", u"lyn\"外壁 (1F)"}, {}, {{"LayName[18]", u"外壁 (1F)"}}},
      // Names follow the latest layer group and layer.
      {{u"lyn L0", u"lgE", u"lyn L224", u"ly1", u"lyn L225", u"lgn G14"},
       {},
       {{"LayName[0]", u" L0"},
        {"LayName[224]", u" L224"},
        {"LayName[225]", u" L225"},
        {"LGrpName[14]", u" G14"}}},
  };
  return test_data;
}

// Layer numbers set through the appends can be anything; a name or state
// line then stores nothing unless group * 16 + layer is a slot of the tables,
// and working that out never overflows.
struct LayerSlotRow {
  int lgrp;
  int lay;
  std::u16string line;
  int slot;  // the slot that takes the line, or -1
};

std::string RowWords(const LayerSlotRow& row) {
  return std::to_string(row.lgrp) + " " + std::to_string(row.lay) + " " +
         textcodec::Utf16ToUtf8(row.line);
}

void RunLayerSlotRow(const LayerSlotRow& row) {
  TJGdata d;
  d.A_LGrp(row.lgrp);
  d.A_Lay(row.lay);
  TJGdataProbe(d).ParseTempLine(row.line);
  const bool is_name = row.line.starts_with(u"lyn");
  std::vector<int> named, stated;
  for (int k = 0; k < 256; ++k) {
    if (!d.LayName[k].empty()) named.push_back(k);
    if (d.LayStat[k] != 0) stated.push_back(k);
  }
  const std::vector<int> taken = row.slot < 0 ? std::vector<int>{} : std::vector<int>{row.slot};
  EXPECT_EQ(is_name ? named : stated, taken);
  EXPECT_TRUE((is_name ? stated : named).empty());
  if (row.slot < 0) return;
  if (is_name) {
    EXPECT_EQ(d.LayName[row.slot], u"X");
  } else {
    EXPECT_EQ(d.LayStat[row.slot], 5);
  }
}

Q274_ROW_TESTS(ReaderLayerLines, LayerSlotOutsideTheTablesStoresNothing, LayerSlotRow,
               RunLayerSlotRow) {
  static const LayerSlotRow test_data[] = {
      {300000000, 0, u"lynX", -1}, {300000000, 0, u"ly1 5", -1}, {INT_MAX, INT_MAX, u"lynX", -1},
      {INT_MIN, 0, u"lynX", -1},   {INT_MIN, 0, u"ly1 5", -1},   {16, 0, u"lynX", -1},
      {-1, 15, u"lynX", -1},       {1, -1, u"lynX", 15},         {15, 15, u"lynX", 255},
  };
  return test_data;
}

TEST(ReaderLayerLines, NameLineOfAMillionTokens) {
  std::u16string line = u"lgn";
  line.reserve(2000010);
  for (int k = 0; k < 1000000; ++k) line += u" x";
  TJGdata d;
  TJGdataProbe(d).ParseTempLine(line);
  EXPECT_EQ(d.LGrpName[0], line.substr(3));
}

Q274_ROW_TESTS(ReaderAttributeLines, WorkingAttributesAndFirstValues, Case, RunCase) {
  static const Case test_data[] = {
      {{u"lc10 255"}, {{"w_Col", 10}, {"w_SlCol", 255}, {"CurCol", 10}, {"w_FlgCol", 0}}},
      {{u"lc5 255"}, {{"w_Col", 5}, {"w_SlCol", 0}}},
      {{u"lc10"}, {{"w_Col", 10}, {"w_SlCol", 0}}},
      {{u"lc10 255", u"lc10 x"}, {{"w_SlCol", 0}}},
      {{u"lc3", u"lc5"}, {{"CurCol", 3}, {"w_Col", 5}}},
      {{u"lc356"}, {{"w_Col", 356}}},
      {{u"lc$65"}, {{"w_Col", 101}}},
      {{u"lcx"}, {{"w_Col", 0}, {"CurCol", 0}}},
      {{u"lc-7"}, {{"w_Col", -7}}},
      {{u"lt31", u"lt2"}, {{"w_Ltp", 2}, {"CurLtp", 31}, {"w_FlgLtp", 0}}},
      {{u"lw3", u"lw0"}, {{"w_Wid", 0}, {"CurWid", 3}, {"WidF", 1}, {"w_FlgWid", 0}}},
      {{u"lc3"}, {{"WidF", 0}}},
      // Fonts: without a quote the name ends at the first blank.
      {{u"cn$ＭＳ 明朝"}, {}, {{"w_Font", u"ＭＳ"}, {"CurFont", u"ＭＳ"}}},
      {{u"cn\"$ＭＳ 明朝"}, {}, {{"w_Font", u"ＭＳ 明朝"}, {"CurFont", u"ＭＳ 明朝"}}},
      {{u"cn$", u"cn$A", u"cn$B"}, {}, {{"w_Font", u"B"}, {"CurFont", u"A"}}},
      {{u"cn$A", u"cn$"}, {}, {{"w_Font", u""}, {"CurFont", u"A"}}},
      // Text types: the first "cn" line is the drawing's default.
      {{u"cn3", u"cn7"}, {{"w_Mjs", 7}, {"CurMjs", 3}, {"w_FlgMjs", 0}}},
      {{u"cn0 4 5 0.5 7"},
       {{"w_Mjs", 0},
        {"w_MjsW", 4},
        {"w_MjsH", 5},
        {"w_MjsD", 0.5},
        {"w_MjsC", 7},
        {"CurMjs", 0},
        {"CurMjsW", 4},
        {"CurMjsH", 5},
        {"CurMjsD", 0.5},
        {"CurMjsC", 7}}},
      {{u"cn0 4 5 0.5"}, {{"w_Mjs", 0}, {"w_MjsW", 2}, {"CurMjsW", 2}}},
      {{u"cn2", u"cn0 4 5 6 7"}, {{"CurMjs", 2}, {"CurMjsW", 2}, {"w_MjsW", 4}, {"w_MjsC", 7}}},
      {{u"cn3 4 5 6 7"}, {{"w_Mjs", 3}, {"w_MjsW", 2}}},
      // "cc": one decimal digit 0 to 8.
      {{u"cc3"}, {{"w_Mbs", 3}}},
      {{u"cc8"}, {{"w_Mbs", 8}}},
      {{u"cc5", u"cc9"}, {{"w_Mbs", 0}}},
      {{u"cc5", u"cc"}, {{"w_Mbs", 0}}},
      {{u"cc12"}, {{"w_Mbs", 1}}},
      {{u"cc5", u"ccA"}, {{"w_Mbs", 0}}},
      // "z" bits add up and are set once.
      {{u"z1", u"z1"}, {{"w_Attr", 1}}},
      {{u"z1", u"z3", u"z5"}, {{"w_Attr", 21}}},
      {{u"z2 x", u"z4"}, {{"w_Attr", 10}}},
      {{u"z6", u"z0", u"z1x", u"z"}, {{"w_Attr", 0}}},
      {{u"pn7"}, {{"w_PtCol", 7}}},
      {{u"pn"}, {{"w_PtCol", 0}}},
      // Reading leaves the other four change flags alone.
      {{u"cc3", u"cn$x", u"pn3", u"lc10 5"},
       {{"w_FlgMbs", 1}, {"w_FlgFont", 1}, {"w_FlgPCol", 1}, {"w_FlgSCol", 1}}},
  };
  return test_data;
}

Q274_ROW_TESTS(ReaderIndexedPoints, DefinitionsAndReferences, Case, RunCase) {
  static const Case test_data[] = {
      {{u"hp3ln 1.5 2.5"},
       {{"IPoints[3].flg", 1},
        {"IPoints[3].x", 1.5},
        {"IPoints[3].y", 2.5},
        {"IPoints[3].sta", 2},
        {"IPointN", 1}}},
      {{u"hp7 1 2"}, {{"IPoints[7].sta", 0}, {"IPoints[7].x", 1}}},
      {{u"hp7- 1 2"}, {{"IPoints[7].sta", 1}}},
      {{u"hp7ci 1 2"}, {{"IPoints[7].sta", 3}}},
      {{u"hp7ch 1 2"}, {{"IPoints[7].sta", 4}}},
      {{u"hp99ci 3 4"}, {{"IPoints[99].flg", 1}, {"IPoints[99].y", 4}}},
      {{u"hp12 1 2", u"hp12 3 4"}, {{"IPointN", 2}, {"IPoints[12].x", 3}}},
      {{u"hp100 1 1"}, {{"IPointN", 0}}},
      {{u"hp0 1 1"}, {{"IPointN", 0}, {"IPoints[0].flg", 0}}},
      {{u"hp-1 1 1"}, {{"IPointN", 0}}},
      {{u"hp 1 1"}, {{"IPointN", 0}}},
      {{u"hhp12ci"}, {{"w_IPNo", 12}}},
      {{u"hhp12ln"}, {{"w_IPNo", 12}}},
      {{u"hhp7"}, {{"w_IPNo", 7}}},
      {{u"hhp7 1 2 3"}, {{"w_IPNo", 7}, {"EntN", 0}}},
      {{u"hhp5", u"hhpln"}, {{"w_IPNo", 0}}},
      // Indexed-point lines leave a polyline open.
      {{u"pl", u"hp1 0 0", u"hhp1", u"0 0 1 1"},
       {{"EntLine[0].CrvNo", 1}, {"EntLine[0].att.IPNo", 1}},
       {},
       "1"},
  };
  return test_data;
}

}  // namespace
