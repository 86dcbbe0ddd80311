// The drawing-data container: defaults, block growth of the lists and the
// entity index, the shared creation steps and the release.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "JwwGaibu.h"
#include "MyFunc.h"
#include "ReaderTestKit.h"
#include "TestSupport.h"

namespace {

using readerkit::Expect;
using readerkit::Number;

TEST(ContainerDefaults, EveryNumberFieldStartsAtItsDefault) {
  // clang-format off
  const Expect test_data[] = {
      {"w_FlgLGrp", 1},   {"w_FlgLay", 1},      {"w_FlgCol", 1},     {"w_FlgLtp", 1},
      {"w_FlgWid", 1},    {"w_FlgMjs", 1},      {"w_FlgMbs", 1},     {"w_FlgFont", 1},
      {"w_FlgPCol", 1},   {"w_FlgSCol", 1},     {"w_IPNo", 0},       {"w_LGrp", 0},
      {"w_Lay", 0},       {"w_Col", 1},         {"w_Ltp", 1},        {"w_Wid", 0},
      {"w_Mjs", 1},       {"w_MjsW", 2.0},      {"w_MjsH", 2.0},     {"w_MjsD", 0.0},
      {"w_MjsC", 1},      {"w_Mbs", 0},         {"w_Attr", 0},       {"w_CrvNo", 0},
      {"w_CrvFl", 0},     {"w_DimFl", 0},       {"w_PtCol", 1},      {"w_SlCol", 0},
      {"MojiCode", 0},    {"Jikukaku", 0.0},    {"ZumenXsize", 1189.0}, {"ZumenYsize", 841.0},
      {"Zusun", 0},       {"AreaX1", 0},        {"AreaY1", 0},       {"AreaX2", 0},
      {"AreaY2", 0},      {"CurLGrp", 0},       {"CurLay", 0},       {"CurCol", 1},
      {"CurLtp", 1},      {"CurWid", 0},        {"CurMjs", 1},       {"CurMjsW", 2.0},
      {"CurMjsH", 2.0},   {"CurMjsD", 0.0},     {"CurMjsC", 1},      {"IPointN", 0},
      {"WidF", 0},        {"EntN", 0},          {"EntLineN", 0},     {"EntCircN", 0},
      {"EntArcN", 0},     {"EntTextN", 0},      {"EntPntN", 0},      {"EntMarkN", 0},
      {"EntDimN", 0},     {"EntBlkN", 0},       {"EntSld2N", 0},     {"EntSld3N", 0},
      {"EntSld4N", 0},    {"EntSldCN", 0},      {"EntSldEN", 0},     {"EntSldON", 0},
      {"EntSldGN", 0},    {"t_MemN", 0},        {"t_PLineN", 0},     {"aCol", 0},
      {"aSCol", 0},
      {"EntSunLine.att.IPNo", 0}, {"EntSunLine.att.LGrp", 0}, {"EntSunLine.att.Lay", 0},
      {"EntSunLine.att.Col", 1},  {"EntSunLine.att.Ltp", 1},  {"EntSunLine.att.Wid", 0},
      {"EntSunLine.att.Attr", 0}, {"EntSunLine.CrvNo", 0},    {"EntSunLine.x1", 0.0},
      {"EntSunLine.y1", 0.0},     {"EntSunLine.x2", 1.0},     {"EntSunLine.y2", 0.0},
  };
  // clang-format on
  TJGdata d;
  // The field is looked up by its name as text, dotted paths such as EntSunLine.att.Col included,
  // so one table covers plain and nested fields. Streaming the name makes a failure say which row
  // is off.
  for (const Expect& e : test_data) EXPECT_EQ(Number(d, e.field), e.value) << e.field;
}

TEST(ContainerDefaults, TablesHaveTheirSizesAndDefaults) {
  TJGdata d;
  for (int g = 0; g < 16; ++g) EXPECT_EQ(d.LGrpScale[g], 1.0) << g;
  // Rows count from 1 here, and so do the colours of RGB below; slot 0 of both tables is left out
  // of the check.
  for (int row = 1; row <= 10; ++row) {
    EXPECT_EQ(d.Mojisyu[row].mw, 3.0) << row;
    EXPECT_EQ(d.Mojisyu[row].mh, 3.0) << row;
    EXPECT_EQ(d.Mojisyu[row].md, 0.0) << row;
    EXPECT_EQ(d.Mojisyu[row].mc, 2) << row;
  }
  for (int k = 1; k <= 356; ++k) EXPECT_EQ(d.RGB[k], 0) << k;

  // The sizes stand beside the names of their tables so that a failure can name the table. IPoints
  // and the layer tables have their full length from the start, while the lists below them begin
  // at 0 and get storage with their first record.
  const struct {
    const char* table;
    std::size_t size;
    std::size_t expected;
  } sizes[] = {
      {"IPoints", d.IPoints.size(), 100},  {"LGrpStat", d.LGrpStat.size(), 16},
      {"LGrpName", d.LGrpName.size(), 16}, {"LayStat", d.LayStat.size(), 256},
      {"LayName", d.LayName.size(), 256},  {"EntNo", d.EntNo.size(), 0},
      {"EntLine", d.EntLine.size(), 0},    {"EntText", d.EntText.size(), 0},
      {"EntSldG", d.EntSldG.size(), 0},    {"t_Mem", d.t_Mem.size(), 0},
      {"t_PLine", d.t_PLine.size(), 0},
  };
  for (const auto& s : sizes) EXPECT_EQ(s.size, s.expected) << s.table;
  for (const TJwwIndPoint& p : d.IPoints) {
    EXPECT_FALSE(p.flg);
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.sta, 0);
  }
  for (const int v : d.LayStat) EXPECT_EQ(v, 0);
  for (const std::u16string& name : d.LayName) EXPECT_TRUE(name.empty());
}

// The text is spelled out in code units because the full-width letters look like ASCII M and S but
// compare unequal. The working font starts with this text while CurFont starts empty, so the two
// do not share a default.
TEST(ContainerDefaults, FontIsTheExactDefaultText) {
  TJGdata d;
  // '<', full-width M and S, a half-width blank, "ゴシック", '>'.
  const std::u16string expected = {u'<',      u'\uFF2D', u'\uFF33', u' ', u'\u30B4',
                                   u'\u30B7', u'\u30C3', u'\u30AF', u'>'};
  EXPECT_EQ(TJGdataProbe(d).w_Font(), expected);
  EXPECT_TRUE(d.CurFont.empty());
  EXPECT_TRUE(d.ZumenFile.empty());
}

// Storage length after count records: count rounded up to a multiple of 1000.
struct Growth {
  int count;
  std::size_t length;
};
// Both sides of a block's edge are here: 1000 records still fit one block, the 1001st brings the
// second. 5432 records need six blocks, so 6000 slots. The counts rise because the tests below
// keep adding to one container instead of starting afresh for each row.
constexpr Growth kGrowth[] = {{1, 1000},    {999, 1000},  {1000, 1000}, {1001, 2000},
                              {2000, 2000}, {2001, 3000}, {5432, 6000}};

// The index is filled directly, with no text record behind the entries. Each entry gets its own
// running number as its position, so after any growth entry i must still hold i, which the last
// loop checks.
TEST(ContainerGrowth, EntityIndexGrowsInBlocksOfAThousand) {
  TJGdata d;
  TJGdataProbe probe(d);
  int added = 0;
  for (const Growth& g : kGrowth) {
    while (added < g.count) probe.AddEntNo(kKindText, added++);
    EXPECT_EQ(d.EntN, g.count);
    EXPECT_EQ(d.EntNo.size(), g.length) << "after " << g.count;
    EXPECT_EQ(d.EntNo[g.count - 1].yn, kKindText);
    EXPECT_EQ(d.EntNo[g.count - 1].no, g.count - 1);
    // Slots past the count are zeroed.
    if (g.length > static_cast<std::size_t>(g.count)) {
      // At 1000 and 2000 records the count equals the length and there is no slot past it; without
      // the condition this would read beyond the end of the vector.
      EXPECT_EQ(d.EntNo[g.count].yn, 0);
      EXPECT_EQ(d.EntNo[g.count].no, 0);
    }
  }
  // Earlier entries keep their values across every growth.
  for (int i = 0; i < added; ++i) ASSERT_EQ(d.EntNo[i].no, i);
}

TEST(ContainerGrowth, EntityListGrowsInBlocksOfAThousand) {
  TJGdata d;
  TJGdataProbe probe(d);
  int added = 0;
  for (const Growth& g : kGrowth) {
    // The centre's x is the circle's running number, so a record that was lost, doubled or moved
    // during a growth shows in cx. Each line adds to the circle list and to the index alike, which
    // is why both are held to the same length.
    while (added < g.count) {
      probe.ParseTempLine(u"ci " + std::u16string(IStr(added)) + u" 0 5");
      ++added;
    }
    EXPECT_EQ(d.EntCircN, g.count);
    EXPECT_EQ(d.EntCirc.size(), g.length) << "after " << g.count;
    EXPECT_EQ(d.EntNo.size(), g.length) << "after " << g.count;
    EXPECT_EQ(d.EntCirc[g.count - 1].cx, g.count - 1);
    EXPECT_EQ(d.EntLine.size(), 0u);  // other lists stay untouched
  }
  for (int i = 0; i < added; ++i) {
    ASSERT_EQ(d.EntCirc[i].cx, i);
    ASSERT_EQ(d.EntNo[i].yn, kKindCircle);
    ASSERT_EQ(d.EntNo[i].no, i);
  }
}

TEST(ContainerGrowth, CapacityGrowsGeometrically) {
  // A long file must not copy its lists once per block.
  std::vector<int> list;
  // A changed data pointer counts as a reallocation, the first allocation included. The 200000
  // records fill 200 blocks, so growing the storage once per block would count 200. Doubling from
  // 1000 goes 1000, 2000, 4000 and so on to 256000, which is 9 and stays within the limit of 10;
  // growing by half each time would already exceed it.
  int reallocations = 0;
  const int* storage = nullptr;
  for (int count = 1; count <= 200000; ++count) {
    GrowInBlocks(list, count);
    if (list.data() != storage) {
      ++reallocations;
      storage = list.data();
    }
  }
  EXPECT_EQ(list.size(), 200000u);
  EXPECT_LE(reallocations, 10);
}

TEST(ContainerSteps, AddEntNoOnAnEmptyContainer) {
  TJGdata d;
  TJGdataProbe(d).AddEntNo(4, 0);
  EXPECT_EQ(d.EntN, 1);
  EXPECT_EQ(d.EntNo[0].yn, 4);
  EXPECT_EQ(d.EntNo[0].no, 0);
}

// The probe hands out references to the working values, so they can be set here without parsing
// any lines. The rows include a negative number and values well above the defaults, which must
// arrive unchanged.
TEST(ContainerSteps, GetWorkAttrCopiesTheSevenWorkingValues) {
  const struct {
    int ipno, lgrp, lay, col, ltp, wid, attr;
  } test_data[] = {
      {0, 0, 0, 1, 1, 0, 0},
      {5, 15, 15, 356, 62, 7, 31},
      {-1, 3, 9, 10, 31, 0, 16},
  };
  for (const auto& w : test_data) {
    TJGdata d;
    TJGdataProbe p(d);
    p.w_IPNo() = w.ipno;
    p.w_LGrp() = w.lgrp;
    p.w_Lay() = w.lay;
    p.w_Col() = w.col;
    p.w_Ltp() = w.ltp;
    p.w_Wid() = w.wid;
    p.w_Attr() = w.attr;
    // The target is filled with 99, a value no row uses, so a field that GetWorkAttr leaves
    // unwritten shows up.
    TJwwEntAttr a{99, 99, 99, 99, 99, 99, 99};
    p.GetWorkAttr(a);
    EXPECT_EQ(a.IPNo, w.ipno);
    EXPECT_EQ(a.LGrp, w.lgrp);
    EXPECT_EQ(a.Lay, w.lay);
    EXPECT_EQ(a.Col, w.col);
    EXPECT_EQ(a.Ltp, w.ltp);
    EXPECT_EQ(a.Wid, w.wid);
    EXPECT_EQ(a.Attr, w.attr);
  }
}

TEST(ContainerSteps, CopyEntAttrCopiesAllSevenFields) {
  TJGdata d;
  // Seven different values make a swap of any two fields visible. The destination is the first
  // argument and the source the second.
  const TJwwEntAttr from{1, 2, 3, 4, 5, 6, 7};
  TJwwEntAttr to{};
  d.CopyEntAttr(to, from);
  EXPECT_EQ(to.IPNo, 1);
  EXPECT_EQ(to.LGrp, 2);
  EXPECT_EQ(to.Lay, 3);
  EXPECT_EQ(to.Col, 4);
  EXPECT_EQ(to.Ltp, 5);
  EXPECT_EQ(to.Wid, 6);
  EXPECT_EQ(to.Attr, 7);
}

// A record keeps every attribute value exactly, inside the packed ranges of
// layer group, layer and flags, at their edges and far outside them.
TEST(ContainerSteps, RecordsKeepEveryAttributeValueExactly) {
  constexpr int kMin = std::numeric_limits<int>::min();
  constexpr int kMax = std::numeric_limits<int>::max();
  // The rows with 255 and 256, and with 0x7FFF and 0x8000, stand on either side of an edge, moving
  // one field across it at a time so that a failure points at that field. Negative values and the
  // limits of int follow, because a record must not cut or wrap them.
  const std::vector<TJwwEntAttr> test_data = {
      {0, 0, 0, 0, 0, 0, 0},
      {7, 15, 15, 356, 62, 3, 31},
      {1, 255, 255, 1, 1, 1, 0x7FFF},
      {1, 256, 0, 1, 1, 1, 0},
      {1, 0, 256, 1, 1, 1, 0},
      {1, 0, 0, 1, 1, 1, 0x8000},
      {-1, -1, -3, -5, -7, -9, -1},
      {kMin, kMin, kMin, kMin, kMin, kMin, kMin},
      {kMax, kMax, kMax, kMax, kMax, kMax, kMax},
      {2, 40, 1000000, 7, 8, 9, 1 << 20},
      {2, 40, 1000000, 7, 8, 9, 1 << 20},  // the same wide values again
  };
  // Both sides are taken as TJwwEntAttr, so a stored record is unpacked by its conversion before
  // the comparison. The separate accessors LGrp, Lay and Attr are checked on their own further
  // down, since they are another way to read the same record.
  auto same = [](const TJwwEntAttr& a, const TJwwEntAttr& b) {
    return a.IPNo == b.IPNo && a.LGrp == b.LGrp && a.Lay == b.Lay && a.Col == b.Col &&
           a.Ltp == b.Ltp && a.Wid == b.Wid && a.Attr == b.Attr;
  };
  for (const TJwwEntAttr& at : test_data) {
    const std::string what = std::to_string(at.LGrp) + " " + std::to_string(at.Lay) + " " +
                             std::to_string(at.Attr);
    TJGdata d;
    d.A_Line(at, 0, 0, 1, 1);  // given attributes
    TJGdataProbe p(d);
    // The same values now go in through the working attributes, so each row is stored twice in one
    // container, once by each way a record can get its attributes.
    p.w_IPNo() = at.IPNo, p.w_LGrp() = at.LGrp, p.w_Lay() = at.Lay, p.w_Col() = at.Col;
    p.w_Ltp() = at.Ltp, p.w_Wid() = at.Wid, p.w_Attr() = at.Attr;
    d.A_Circle(0, 0, 1);  // the working attributes
    ASSERT_EQ(d.EntLineN, 1) << what;
    ASSERT_EQ(d.EntCircN, 1) << what;
    EXPECT_TRUE(same(d.EntLine[0].att, at)) << what;
    EXPECT_TRUE(same(d.EntCirc[0].att, at)) << what;
    EXPECT_EQ(d.EntLine[0].att.LGrp(), at.LGrp) << what;
    EXPECT_EQ(d.EntLine[0].att.Lay(), at.Lay) << what;
    EXPECT_EQ(d.EntLine[0].att.Attr(), at.Attr) << what;

    // One value set on a stored record leaves the others as they were.
    TJwwPackedAttr copy = d.EntLine[0].att;
    // The largest int lies far outside the packed range, so this takes even a record with small
    // values over to the wide form. The other six values must survive that change.
    copy.SetLay(kMax);
    EXPECT_TRUE(same(copy, TJwwEntAttr{at.IPNo, at.LGrp, kMax, at.Col, at.Ltp, at.Wid, at.Attr}))
        << what;
    // Now the way back: all three values become small, also for rows that began wide. Nothing of
    // the former wide values may show through afterwards.
    copy.SetLGrp(3), copy.SetLay(4), copy.SetAttr(5);
    EXPECT_TRUE(same(copy, TJwwEntAttr{at.IPNo, 3, 4, at.Col, at.Ltp, at.Wid, 5})) << what;
    // The setters worked on a copy, and the stored record must not have followed, whichever form
    // its values are kept in.
    EXPECT_TRUE(same(d.EntLine[0].att, at)) << what;
  }
}

// A zeroed slot past the count reads as all zero.
TEST(ContainerSteps, ZeroedRecordsReadAsZero) {
  TJGdata d;
  d.A_Line(TJwwEntAttr{1, 2, 3, 4, 5, 6, 7}, 0, 0, 1, 1);
  // One line makes the list a whole block long, so slot 1 exists although the count is 1. The
  // assertion guards the read that follows.
  ASSERT_GE(d.EntLine.size(), 2u);
  // The zero slot differs from a default record, whose colour and line type are 1. Slot 0 holds
  // nonzero values in every field, so a slot filled from its neighbour would be noticed too.
  const TJwwEntAttr slot = d.EntLine[1].att;
  EXPECT_EQ(slot.IPNo, 0);
  EXPECT_EQ(slot.LGrp, 0);
  EXPECT_EQ(slot.Lay, 0);
  EXPECT_EQ(slot.Col, 0);
  EXPECT_EQ(slot.Ltp, 0);
  EXPECT_EQ(slot.Wid, 0);
  EXPECT_EQ(slot.Attr, 0);
}

// Line, circle, text and solid make four index entries; the name and the point go to other tables.
// The counts outlive the storage, so after DataFree a count alone no longer proves that a record
// can be read.
TEST(ContainerRelease, DataFreeReleasesStorageAndKeepsCounts) {
  TJGdata d;
  readerkit::ParseLines(
      d, {u"0 0 1 1", u"ci 0 0 5", u"ch 0 0 1 0 \"a", u"sl 0 0 1 1", u"lgn name", u"hp1 2 3"});
  d.DataFree();
  const Expect counts[] = {{"EntN", 4},     {"EntLineN", 1}, {"EntCircN", 1},
                           {"EntTextN", 1}, {"EntSld2N", 1}, {"IPointN", 1}};
  for (const Expect& e : counts) EXPECT_EQ(Number(d, e.field), e.value) << e.field;
  // Capacity is compared instead of size because a vector that is merely cleared has size 0 but
  // keeps its memory.
  const struct {
    const char* list;
    std::size_t capacity;
  } released[] = {
      {"EntNo", d.EntNo.capacity()},       {"EntLine", d.EntLine.capacity()},
      {"EntCirc", d.EntCirc.capacity()},   {"EntText", d.EntText.capacity()},
      {"EntSld2", d.EntSld2.capacity()},   {"IPoints", d.IPoints.capacity()},
      {"LGrpName", d.LGrpName.capacity()}, {"LayName", d.LayName.capacity()},
      {"LGrpStat", d.LGrpStat.capacity()}, {"LayStat", d.LayStat.capacity()},
  };
  for (const auto& r : released) EXPECT_EQ(r.capacity, 0u) << r.list;
  // Header values stay.
  EXPECT_EQ(d.ZumenXsize, 1189.0);
}

TEST(ContainerRelease, LinesAfterAReleaseNeverWritePastATable) {
  // Only destruction releases the storage, but the container must stay safe
  // if lines arrive afterwards anyway.
  TJGdata d;
  readerkit::ParseLines(d, {u"0 0 1 1", u"ci 0 0 5"});
  d.DataFree();
  // The counts go on from where they stood: the second line becomes number 1 of its list and the
  // second circle entry 3 of the index, although slots 0 had been released. The name, state and
  // point lines aim at tables that are empty by now, so they have to cope with a missing slot.
  readerkit::ParseLines(
      d, {u"0 0 2 2", u"ci 1 1 5", u"lgn x", u"lyn y", u"lg1 5", u"ly2 3", u"hp5 1 1"});
  EXPECT_EQ(d.EntN, 4);
  EXPECT_EQ(d.EntLineN, 2);
  EXPECT_EQ(d.EntLine[1].x2, 2.0);
  EXPECT_EQ(d.EntCirc[1].cx, 1.0);
  EXPECT_EQ(d.EntNo[3].yn, kKindCircle);
  EXPECT_EQ(d.EntNo[3].no, 1);
}

TEST(ContainerRelease, CommandsAfterAReleaseLookOnlyAtStoredLines) {
  // A degenerate shape takes back the flags sent for it; after DataFree the
  // count outlives the lines and there is nothing to take back.
  const struct {
    const char* name;
    void (*degenerate)(TJGdata&);
  } test_data[] = {
      {"line", [](TJGdata& d) { d.S_Line(0, 0, 0, 0); }},
      {"circle", [](TJGdata& d) { d.S_Circle(0, 0, 0); }},
      {"solid", [](TJGdata& d) { d.S_Solid2(1, 1, 1, 1); }},
  };
  testsupport::ScopedTempDir dir;
  const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
  for (const auto& c : test_data) {
    TJGdata d;
    // Two lines are sent, so t_MemN is 2 when the storage goes. Taking a line back would lower the
    // count, and looking at the last line by that count would read outside the emptied list; the
    // count must therefore still be 2 after the degenerate shape.
    d.SendMem(u"hd");
    d.S_Attr(1);
    d.DataFree();
    c.degenerate(d);
    EXPECT_EQ(d.t_MemN, 2) << c.name;
    // No line is stored: the file holds the empty run.
    d.SaveTempFile(fn);
    EXPECT_EQ(testsupport::ReadBytes(fn), "hq\r\n") << c.name;
  }
}

// ------------------------------------------------------------- the index

// What VisitEntry handed over: the kind and the record, or kind 0.
struct Visited {
  // The record is kept as a bare address because its type differs from kind to kind. Comparing
  // addresses also proves that the visitor got the stored record itself and not a copy.
  int kind = 0;
  const void* record = nullptr;
};

Visited Visit(const TJGdata& d, int i) {
  Visited seen;
  d.VisitEntry(i, [&](auto kind, const auto& record) {
    // The kind arrives as a type with a constant inside, so a visitor can choose its code at
    // compile time. That matters where two kinds share one record type and the record alone could
    // not tell them apart.
    seen.kind = decltype(kind)::value;
    seen.record = &record;
  });
  return seen;
}

// Each row parses the same four lines and may then spoil one value. The index, the counts and the
// lists can disagree after such a change, and the visit has to end without a call instead of
// reading a wrong slot.
TEST(ContainerIndex, VisitEntryHandsOverTheTypedRecordOrNothing) {
  // Index: 0 circle, 1 line, 2 block, 3 "se" solid (a record type shared
  // with "sc").
  const struct {
    const char* name;
    int entry;
    void (*patch)(TJGdata&);
    int kind;  // 0: nothing visited
    const void* (*record)(const TJGdata&);
  } test_data[] = {
      {"circle", 0, nullptr, kKindCircle,
       [](const TJGdata& d) -> const void* { return &d.EntCirc[0]; }},
      {"line", 1, nullptr, kKindLine,
       [](const TJGdata& d) -> const void* { return &d.EntLine[0]; }},
      {"shared record type keeps its kind", 3, nullptr, kKindSolidE,
       [](const TJGdata& d) -> const void* { return &d.EntSldE[0]; }},
      {"block passed over", 2, nullptr, 0, nullptr},
      {"before the index", -1, nullptr, 0, nullptr},
      {"at the count", 4, nullptr, 0, nullptr},
      {"position past its list", 0, [](TJGdata& d) { d.EntNo[0].no = 1; }, 0, nullptr},
      {"negative position", 1, [](TJGdata& d) { d.EntNo[1].no = -1; }, 0, nullptr},
      {"unknown kind", 0, [](TJGdata& d) { d.EntNo[0].yn = 99; }, 0, nullptr},
      {"count beyond the stored index", 4000, [](TJGdata& d) { d.EntN = 5000; }, 0, nullptr},
      {"list released, count kept", 0, [](TJGdata& d) { d.EntCirc.clear(); }, 0, nullptr},
  };
  for (const auto& row : test_data) {
    TJGdata d;
    readerkit::ParseLines(d, {u"ci 0 0 5", u"0 0 1 1", u"BL 0 0 name", u"se 0 0 5 1 0 0 360 0"});
    ASSERT_EQ(d.EntN, 4) << row.name;
    // The spoiled position 1 lies inside the circle list's storage of 1000 slots but past its
    // count of 1, so the count has to be checked. The cleared list has a count of 1 but no
    // storage, so the size has to be checked as well. With EntN at 5000 the same holds for the
    // index, which stores 1000 entries.
    if (row.patch) row.patch(d);
    const Visited seen = Visit(d, row.entry);
    EXPECT_EQ(seen.kind, row.kind) << row.name;
    EXPECT_EQ(seen.record, row.record ? row.record(d) : nullptr) << row.name;
  }
}

TEST(ContainerIndex, LineAtNamesOnlyStoredLines) {
  TJGdata d;
  readerkit::ParseLines(d, {u"0 0 1 1", u"ci 0 0 5"});
  // The argument is a position in the index, not in the line list. The addresses in the table stay
  // valid because nothing is added after the parse and the list does not move.
  const struct {
    const char* name;
    int entry;
    const TJwwEntLine* expected;
  } test_data[] = {
      {"line", 0, &d.EntLine[0]},
      {"circle", 1, nullptr},
      {"past the count", 2, nullptr},
      {"before the index", -1, nullptr},
  };
  for (const auto& row : test_data) EXPECT_EQ(d.LineAt(row.entry), row.expected) << row.name;
}

}  // namespace
