// Loading the exchange file: encodings by byte-order mark, line ends,
// missing files, and hostile input that must neither crash nor hang.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tools/SelectionWriter.h"
#include "JwwGaibu.h"
#include "MyFunc.h"
#include "Platform.h"
#include "ReaderTestKit.h"
#include "TestSupport.h"
#include "TextCodec.h"

namespace {

using namespace std::string_literals;
using readerkit::Encoding;
using testsupport::ScopedTempDir;
using testsupport::WriteBytes;

// Entity index and lists agree: every record is named by one entry, in
// increasing order per kind.
void ExpectConsistent(const TJGdata& d) {
  // The position in this array is the kind number that EntNo stores in yn, so line segments are
  // kind 1, circles kind 2, texts kind 4 and blocks kind 8. Slot 0 only fills the gap, because
  // kinds start at 1.
  const int counts[16] = {0,          d.EntLineN, d.EntCircN, d.EntArcN,  d.EntTextN, d.EntPntN,
                          d.EntMarkN, d.EntDimN,  d.EntBlkN,  d.EntSld2N, d.EntSld3N, d.EntSld4N,
                          d.EntSldCN, d.EntSldEN, d.EntSldON, d.EntSldGN};
  int sum = 0;
  for (int k = 1; k <= 15; ++k) sum += counts[k];
  ASSERT_EQ(d.EntN, sum);
  int next[16] = {};
  for (int i = 0; i < d.EntN; ++i) {
    const TJwwEntNo& e = d.EntNo[i];
    ASSERT_GE(e.yn, 1);
    ASSERT_LE(e.yn, 15);
    // For a file holding text, segment, text, the entries must be (4,0), (1,0), (4,1): each kind
    // counts its own records from 0. The two range checks come first because yn is used here as an
    // index into next. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(e.no, next[e.yn]++) << "entry " << i;
  }
  for (int k = 1; k <= 15; ++k) ASSERT_EQ(next[k], counts[k]) << "kind " << k;
}

// Pieces of lines the host writes: keywords, numbers, quotes, separators,
// kanji, half-width katakana and surrogates, for lines made at random.
const std::u16string kKeywordPieces[] = {
    u"ci",    u"ch",    u"cs",     u"c2",     u"pt",     u"BL",     u"sl",  u"sc",  u"se",
    u"so",    u"sg",    u"pl",     u"msg",    u"#",      u"lg",     u"lgF", u"ly7", u"lgn",
    u"lyn",   u"lc10",  u"lc101",  u"lt31",   u"lw2",    u"cn$",    u"cn0", u"cn3", u"cc9",
    u"z1",    u"z5",    u"pn7",    u"hp3ln",  u"hp100",  u"hhp5ci", u"hk",  u"hs",  u"hzs",
    u"hcw",   u"hcc",   u"hn",     u"hrgb",   u"bz",     u"file=",  u"0",   u"1",   u"-2.5",
    u"1e300", u"1e-13", u"$FF",    u"x",      u"\"",     u"=",      u"\t",  u"  ",  u"ｱ",
    u"図",    u"😀",     u"\xD83D", u"\xDE00", u"\u3000", u"\u0001"};

// Reads bytes as the exchange file and returns how long it took.
std::chrono::milliseconds LoadBytes(TJGdata& d, const ScopedTempDir& dir,
                                    const std::string& bytes) {
  const std::u16string path = dir.File(u"JWC_TEMP.TXT");
  WriteBytes(path, bytes);
  // The clock starts after the file is written, so the result covers reading alone. The return
  // value of OpenTempFile is dropped because it is false after a successful read too.
  const auto start = std::chrono::steady_clock::now();
  d.OpenTempFile(path);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// utf8 is the value expected in MojiCode. It is true for marked UTF-8 only; both UTF-16 forms
// leave it false, just as an unmarked ANSI file does.
struct EncodingRow {
  Encoding encoding;
  bool utf8;
};

std::string RowWords(const EncodingRow& row) { return readerkit::Name(row.encoding); }

void RunEncodingRow(const EncodingRow& row) {
  // The order matters: lc5 comes first so that the later segment takes colour 5. The quote in the
  // cn line keeps the blank inside the font name; without it the name would end at ＭＳ.
  const std::vector<std::u16string> lines = {u"lc5", u"ch 0 0 1 0 \"図面 ｶﾅ　全角", u"0 0 1 1",
                                             u"cn\"$ＭＳ 明朝", u"BL 0 0 部品"};
  for (const std::u16string_view eol : readerkit::kLineEnds) {
    // Directory and reader are made anew for each line end, so a value left by the previous round
    // cannot satisfy the checks below.
    const ScopedTempDir dir;
    TJGdata d;
    readerkit::LoadFile(d, dir, lines, row.encoding, eol);
    const std::string where =
        std::string(readerkit::Name(row.encoding)) + ", " + readerkit::Name(eol);
    EXPECT_EQ(d.MojiCode, row.utf8) << where;
    // Kinds appear in file order: the text is 4, the segment 1 and the block 8. The lc and cn
    // lines change state but add no entity.
    EXPECT_EQ(readerkit::Kinds(d), "4 1 8") << where;
    EXPECT_EQ(d.EntText[0].st, u"図面 ｶﾅ　全角") << where;
    EXPECT_EQ(d.EntBlk[0].nam, u"部品") << where;
    EXPECT_EQ(d.CurFont, u"ＭＳ 明朝") << where;
    EXPECT_EQ(d.EntLine[0].att.Col, 5) << where;
  }
}

Q274_ROW_TESTS(ReaderFiles, EncodingFollowsTheMark, EncodingRow, RunEncodingRow) {
  static const EncodingRow test_data[] = {{Encoding::Utf8Mark, true},
                   {Encoding::Utf16LE, false},
                   {Encoding::Utf16BE, false},
                   {Encoding::AnsiNoMark, false}};
  return test_data;
}

TEST(ReaderFiles, Utf8WithoutMarkIsReadInTheAnsiCodePage) {
  const ScopedTempDir dir;
  const std::string text = "ch 0 0 1 0 \"" + textcodec::Utf16ToUtf8(u"図面");
  TJGdata d;
  LoadBytes(d, dir, text);
  EXPECT_FALSE(d.MojiCode);
  ASSERT_EQ(d.EntTextN, 1);
  // Garbled text is the right result here. The two characters are six bytes in UTF-8, and without
  // a mark those bytes go through the ANSI code page, so the expectation is computed by the same
  // conversion instead of being spelled out.
  EXPECT_EQ(d.EntText[0].st, platform::AnsiToUtf16(textcodec::Utf16ToUtf8(u"図面")));
}

// The rows fill bytes from plain literals, which end at the first zero byte. A row that needs a
// zero byte, such as complete UTF-16 text, must be built with an explicit length.
struct MarkOnlyRow {
  std::string bytes;
  bool utf8;
};

std::string RowWords(const MarkOnlyRow& row) {
  // The size comes first because the bytes may be empty or unprintable.
  return std::to_string(row.bytes.size()) + " bytes " + row.bytes;
}

void RunMarkOnlyRow(const MarkOnlyRow& row) {
  const ScopedTempDir dir;
  TJGdata d;
  LoadBytes(d, dir, row.bytes);
  EXPECT_EQ(d.MojiCode, row.utf8) << row.bytes.size() << " bytes";
  EXPECT_EQ(d.EntN, 0);
}

Q274_ROW_TESTS(ReaderFiles, MarkOnlyAndEmptyFiles, MarkOnlyRow, RunMarkOnlyRow) {
  static const MarkOnlyRow test_data[] = {
      {"\xEF\xBB\xBF", true},         {"\xFF\xFE", false},     {"\xFE\xFF", false}, {"", false},
      {"\xEF\xBB\xBF\r\n\r\n", true}, {"\xFF\xFE\x0D", false},  // odd last byte
  };
  return test_data;
}

// last_curve is -1 for rows without a segment, which skips the curve check. 0 stands for a segment
// outside a polyline, and 1 for one drawn after the first pl line.
struct LineEndsRow {
  const char* bytes;
  const char* kinds;
  int last_curve;  // CrvNo of the last segment
};

std::string RowWords(const LineEndsRow& row) { return std::string(row.bytes); }

void RunLineEndsRow(const LineEndsRow& row) {
  const ScopedTempDir dir;
  TJGdata d;
  LoadBytes(d, dir, row.bytes);
  EXPECT_EQ(readerkit::Kinds(d), row.kinds) << row.bytes;
  if (row.last_curve >= 0) {
    ASSERT_GT(d.EntLineN, 0);
    // The last segment is the telling one. In the first row three segments follow pl across CRLF,
    // LF and CR, and the third still has curve number 1, so no line end was taken for something
    // that closes the polyline.
    EXPECT_EQ(d.EntLine[d.EntLineN - 1].CrvNo, row.last_curve) << row.bytes;
  }
}

// A file of a megabyte or more gets room in its lists from the shape of
// its start; whatever the rest holds, every record is kept as it was read.
TEST(ReaderFiles, LargeFilesOfEveryShapeKeepEveryRecord) {
  constexpr int kLines = 100000;  // 1.3 to 1.7 MB
  const struct {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; they can still use
    // kLines since it is a compile-time constant.
    char (*kind)(int line);  // 'c' circle, 't' text, 's' segment
  } test_data[] = {
      {"the same mix throughout", [](int i) { return "cts"[i % 3]; }},
      {"circles at the start, then texts", [](int i) { return i < kLines / 10 ? 'c' : 't'; }},
      {"segments at the start, then circles and texts", [](int i) { return i < kLines / 8 ? 's' : "ct"[i % 2]; }},
      {"texts at the end only", [](int i) { return i < kLines - 500 ? 's' : 't'; }},
  };
  for (const auto& t : test_data) {
    std::string bytes;
    int circles = 0, texts = 0, segments = 0;
    int last_circle = -1, last_text = -1, last_segment = -1;
    for (int i = 0; i < kLines; ++i) {
      const std::string n = std::to_string(i);
      switch (t.kind(i)) {
        case 'c': bytes += "ci " + n + " 2 3\r\n", ++circles, last_circle = i; break;
        case 't': bytes += "ch 0 0 1 0 \"t" + n + "\r\n", ++texts, last_text = i; break;
        default: bytes += n + " 0 1 1\r\n", ++segments, last_segment = i; break;
      }
    }
    // Below 1,048,576 bytes the input would not count as a large file and the test would prove
    // nothing about one, so shorter lines or a smaller kLines must fail here.
    ASSERT_GE(bytes.size(), std::size_t{1} << 20) << t.name;
    const ScopedTempDir dir;
    TJGdata d;
    LoadBytes(d, dir, bytes);
    ExpectConsistent(d);
    ASSERT_EQ(d.EntCircN, circles) << t.name;
    ASSERT_EQ(d.EntTextN, texts) << t.name;
    ASSERT_EQ(d.EntLineN, segments) << t.name;
    // Some shapes have no circles or no segments, and index -1 must not be read for them. The
    // ASSERTs above guarantee that the lists are long enough for the indexes used below.
    if (circles > 0) {
      EXPECT_EQ(d.EntCirc[circles - 1].cx, last_circle) << t.name;
    }
    if (texts > 0) {
      EXPECT_TRUE(d.EntText[texts - 1].st == u"t" + textcodec::Utf8ToUtf16(std::to_string(last_text))) << t.name;
    }
    if (segments > 0) {
      EXPECT_EQ(d.EntLine[segments - 1].x1, last_segment) << t.name;
    }
  }
}

// The lists' room while a file is read: never more than the rest of the
// file can fill, never projected from the records of an earlier read, and
// projected from the bytes of the file parsed (not those decoded ahead).
// Only reserved room is at stake here; the records are the same whatever
// the room.
TEST(ReaderFiles, ListRoomFollowsWhatTheFileCanHold) {
  const ScopedTempDir dir;
  // A host that writes entities grouped by kind: the first sixteenth texts,
  // the rest segments. Room for texts as if the whole file were like its
  // start would be eighteen times what they need.
  {
    std::string bytes;
    const std::size_t size = std::size_t{4} << 20;
    int texts = 0;
    while (bytes.size() < size / 16) bytes += "ch 0 0 1 0 \"t\r\n", ++texts;
    while (bytes.size() < size) bytes += "1 2 3 4\r\n";
    TJGdata d;
    LoadBytes(d, dir, bytes);
    ASSERT_EQ(d.EntTextN, texts);
    EXPECT_LE(d.EntText.capacity(), 2u * static_cast<std::size_t>(texts) + 1000);
    EXPECT_LE(d.EntLine.capacity(), bytes.size() / 7 + 1000);
    EXPECT_LE(d.EntNo.capacity(), bytes.size() / 6 + 1000);
  }
  // A second read into the same container adds no text and gets no room
  // for texts from the first read's.
  {
    std::string first, second;
    while (first.size() < (std::size_t{2} << 20)) first += "ch 0 0 1 0 \"t\r\n1 2 3 4\r\n";
    while (second.size() < (std::size_t{2} << 20)) second += "1 2 3 4\r\n";
    TJGdata d;
    LoadBytes(d, dir, first);
    const int texts = d.EntTextN;
    const std::size_t text_room = d.EntText.capacity();
    LoadBytes(d, dir, second);
    EXPECT_EQ(d.EntTextN, texts);
    EXPECT_EQ(d.EntText.capacity(), text_room);
  }
  // A file of exactly 1 MiB of the same lines: the room comes from the
  // projection, within an eighth and a block of what is used, not from
  // doubling (64,000 would grow to 128,000).
  {
    std::string bytes;
    const std::string line = "10 20 30 40.5\r\n";  // 15 bytes
    while (bytes.size() + line.size() <= (std::size_t{1} << 20)) bytes += line;
    bytes.append((std::size_t{1} << 20) - bytes.size(), ' ');
    ASSERT_EQ(bytes.size(), std::size_t{1} << 20);
    TJGdata d;
    LoadBytes(d, dir, bytes);
    ASSERT_GT(d.EntLineN, 64000);
    EXPECT_LE(d.EntLine.capacity(), static_cast<std::size_t>(d.EntLineN) * 1.2 + 1000);
  }
}

Q274_ROW_TESTS(ReaderFiles, LineEndsOfEveryKindMixed, LineEndsRow, RunLineEndsRow) {
  static const LineEndsRow test_data[] = {
      {"pl\r\n0 0 1 1\n0 0 2 2\r0 0 3 3", "1 1 1", 1},
      {"pl\n\r0 0 1 1\n\n\r\r\n0 0 2 2\r\n", "1 1", 1},  // empty lines between are ignored
      {"0 0 1 1\r\r\r", "1", 0},
      {"\r\n\r\nci 0 0 1", "2", -1},
      {"ci 0 0 1\r\n\r", "2", -1},
  };
  return test_data;
}

TEST(ReaderFiles, MissingOrUnreadableFileLeavesTheDefaults) {
  const ScopedTempDir dir;
  std::filesystem::create_directories(dir.path() / "folder");
  const std::u16string test_data[] = {
      u"",
      dir.File(u"JWC_TEMP.TXT"),  // not written
      dir.File(u"folder"),
      dir.File(u"no such folder/JWC_TEMP.TXT"),
  };
  for (const std::u16string& path : test_data) {
    TJGdata d;
    // A file read before must not leave its encoding behind.
    const std::u16string utf8 = dir.File(u"utf8.txt");
    WriteBytes(utf8,
               "\xEF\xBB\xBF"
               "ci 0 0 1\r\n");
    EXPECT_FALSE(d.OpenTempFile(utf8));
    // False is returned on success as well, so MojiCode is what shows that the first file was
    // really read. Without this check the later EXPECT_FALSE could pass on a flag that was never
    // set.
    ASSERT_TRUE(d.MojiCode);
    EXPECT_FALSE(d.OpenTempFile(path));
    EXPECT_FALSE(d.MojiCode) << textcodec::Utf16ToUtf8(path);
    // The one entity is the circle from utf8.txt: a failed open neither removes what was loaded
    // before nor adds to it, while the encoding flag is reset.
    EXPECT_EQ(d.EntN, 1);
    EXPECT_EQ(d.ZumenXsize, 1189.0);
  }
}

TEST(ReaderFiles, OpenTempFileAlwaysAnswersFalse) {
  const ScopedTempDir dir;
  TJGdata d;
  const std::u16string path = dir.File(u"JWC_TEMP.TXT");
  WriteBytes(path, "ci 0 0 1\r\n");
  EXPECT_FALSE(d.OpenTempFile(path));
  // The circle proves that the file was read although the answer was false. Callers have to look
  // at the data, not at the return value.
  EXPECT_EQ(d.EntCircN, 1);
}

#ifndef _WIN32
// The host's file replaced by a pipe or a device is an empty selection.
TEST(ReaderFiles, PipesAndDevicesAreEmptySelections) {
  const ScopedTempDir dir;
  const std::u16string fifo = dir.File(u"fifo.txt");
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait forever.
  ASSERT_EQ(mkfifo(textcodec::Utf16ToUtf8(fifo).c_str(), 0600), 0);
  const std::u16string zero = dir.File(u"JWC_TEMP.TXT");
  // /dev/zero never reaches an end, so reading until end of file would not finish. The link gives
  // it the usual file name, which means the name alone cannot reveal the device.
  std::filesystem::create_symlink("/dev/zero", std::filesystem::path(zero));
  const std::u16string test_data[] = {fifo, zero, u"/dev/null"};
  for (const std::u16string& path : test_data) {
    TJGdata d;
    EXPECT_FALSE(d.OpenTempFile(path));
    EXPECT_EQ(d.EntN, 0) << textcodec::Utf16ToUtf8(path);
    EXPECT_FALSE(d.MojiCode);
  }
}
#endif

TEST(ReaderFiles, JapaneseFolderName) {
  const ScopedTempDir dir;
  const std::filesystem::path folder = dir.path() / std::filesystem::path(u"図面ツール");
  std::filesystem::create_directories(folder);
  const std::u16string path = testsupport::ToU16(folder / "JWC_TEMP.TXT");
  WriteBytes(path, "ci 0 0 1\r\n");
  TJGdata d;
  d.OpenTempFile(path);
  // The count is the only evidence that the path was opened, since a missing file would give the
  // same return value.
  EXPECT_EQ(d.EntCircN, 1);
}

TEST(ReaderHostileInput, NulEndsTheText) {
  // The s suffix keeps the zero character and what follows it; without it the string would stop at
  // the first NUL and the test would pass for the wrong reason.
  const std::u16string text = u"ci 0 0 1\r\n0 0 1 1\0ci 0 0 2\r\nci 0 0 3\r\n"s;
  for (const Encoding e : readerkit::kEncodings) {
    const ScopedTempDir dir;
    TJGdata d;
    LoadBytes(d, dir, readerkit::Encode(text, e));
    // The segment cut short by the NUL still counts, while the two circles after it do not. In
    // UTF-16 each ASCII character has a zero byte of its own, so the end must be found in whole
    // units, not in single bytes.
    EXPECT_EQ(readerkit::Kinds(d), "2 1") << readerkit::Name(e);
  }
}

struct LoneLeadByteRow {
  std::string bytes;
  int texts;
  std::u16string text_begins;  // the lead byte adds at most one unit
};

std::string RowWords(const LoneLeadByteRow& row) { return row.bytes; }

void RunLoneLeadByteRow(const LoneLeadByteRow& row) {
  const ScopedTempDir dir;
  TJGdata d;
  LoadBytes(d, dir, row.bytes);
  EXPECT_FALSE(d.MojiCode);
  ASSERT_EQ(d.EntTextN, row.texts);
  if (row.texts == 1) {
    const std::u16string& st = d.EntText[0].st;
    EXPECT_TRUE(st.starts_with(row.text_begins)) << row.bytes;
    // The conversion may drop the unpaired byte or put one replacement in its place, so "abc" may
    // come back with three or four units but no more.
    EXPECT_LE(st.size(), row.text_begins.size() + 1) << row.bytes;
  }
  ExpectConsistent(d);
}

Q274_ROW_TESTS(ReaderHostileInput, LoneLeadByteAtTheEndOfAnAnsiFile, LoneLeadByteRow,
               RunLoneLeadByteRow) {
  // The first four rows take both ends of the two lead byte ranges of code page 932, 81 to 9F and
  // E0 to FC. The last two leave the byte without any text before it, once inside a literal and
  // once as the whole file.
  static const LoneLeadByteRow test_data[] = {
      {"ch 0 0 1 0 \"abc\x81", 1, u"abc"},       {"ch 0 0 1 0 \"abc\x9F", 1, u"abc"},
      {"ch 0 0 1 0 \"abc\xE0", 1, u"abc"},       {"ch 0 0 1 0 \"abc\xFC", 1, u"abc"},
      {"ci 0 0 1\r\nch 0 0 1 0 \"\x81", 1, u""}, {"\x81", 0, u""},
  };
  return test_data;
}

TEST(ReaderHostileInput, RandomBytesBehindEveryMark) {
  const std::string marks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
  // The fixed seed gives the same bytes on each run, so a failure can be repeated. One generator
  // serves all marks and rounds, so inserting one changes the input of those after it.
  std::mt19937 random(274);
  for (const std::string& mark : marks) {
    for (int round = 0; round < 4; ++round) {
      std::string bytes = mark;
      const int size = 1 << (14 + 2 * round);  // 16 KB to 1 MB
      for (int i = 0; i < size; ++i) bytes += static_cast<char>(random() & 0xFF);
      const ScopedTempDir dir;
      TJGdata d;
      LoadBytes(d, dir, bytes);
      // Nobody can say which records random bytes will form, so only the agreement of index and
      // lists is asked for.
      ExpectConsistent(d);
    }
  }
}

TEST(ReaderHostileInput, RandomLinesOfRealKeywords) {
  // Lines assembled from the pieces the host uses, so that every rule and
  // every count is hit in random order.
  const auto& pieces = kKeywordPieces;
  std::mt19937 random(1274);
  std::u16string text;
  for (int line = 0; line < 30000; ++line) {
    const int tokens = static_cast<int>(random() % 12);
    for (int k = 0; k < tokens; ++k) {
      if (k > 0 && random() % 4 != 0) text += u' ';
      text += pieces[random() % std::size(pieces)];
    }
    text += u"\r\n";
  }
  {
    TJGdata d;
    textcodec::ForEachLine(text,
                           [&d](std::u16string_view line) { TJGdataProbe(d).ParseTempLine(line); });
    ExpectConsistent(d);
    EXPECT_GT(d.EntN, 100);
  }
  for (const Encoding e : readerkit::kEncodings) {
    const ScopedTempDir dir;
    TJGdata d;
    LoadBytes(d, dir, readerkit::Encode(text, e));
    ExpectConsistent(d);
  }
}

TEST(ReaderHostileInput, HugeLinesWithoutABreak) {
  constexpr std::size_t k50MB = 50u << 20;
  const auto repeat = [](std::string_view head, std::string_view unit, std::size_t total) {
    std::string s(head);
    // Whole units are added until total is reached, and the head counts towards it. "hrgb" with "
    // 7" and a total of 2,000,000 therefore yields 999,998 values. Reserving one unit extra avoids
    // growing the string on the way.
    s.reserve(total + unit.size());
    while (s.size() < total) s += unit;
    return s;
  };
  // Blanks after the last token leave one empty token more, so "ci 0 0 5" followed by blanks has
  // five tokens and is no circle, whereas leading blanks cost nothing. All rows exist at once,
  // which takes about 300 MB.
  const struct {
    const char* what;
    std::string bytes;
    const char* kinds;
  } test_data[] = {
      {"one token of 50 MB", repeat("", "x", k50MB), ""},
      {"25 million tokens", repeat("", "0 ", k50MB), ""},
      {"a circle and 50 MB of blanks", repeat("ci 0 0 5", " ", k50MB), ""},
      {"50 MB of blanks then a circle", repeat("", " ", k50MB) + "\r\nci 0 0 5", "2"},
      {"a million blanks before a circle", repeat("", " ", 1000000) + "ci 0 0 5", "2"},
      {"a segment with a million more tokens", repeat("0 0 1 1", " 1", 2000000), ""},
      {"a literal text of 50 MB", repeat("ch 0 0 1 0 \"", "\x90\x7D", k50MB), "4"},
      {"a layer name of 50 MB", repeat("lgn", " a", k50MB), ""},
      {"an RGB line of a million values", repeat("hrgb", " 7", 2000000), ""},
      {"a million line breaks", repeat("", "\r\n", 2000000) + "ci 0 0 5", "2"},
  };
  for (const auto& row : test_data) {
    const ScopedTempDir dir;
    TJGdata d;
    const auto took = LoadBytes(d, dir, row.bytes);
    EXPECT_EQ(readerkit::Kinds(d), row.kinds) << row.what;
    ExpectConsistent(d);
    // Generous: one linear pass takes well under a second natively.
    EXPECT_LT(took.count(), 60000) << row.what;
  }
}

TEST(ReaderFiles, GeneratedSelectionInEveryEncoding) {
  // The generator writes what a host writes; every encoding reads back to
  // the same entities, all of them.
  constexpr long long kCount = 20000;
  const selection::FileEncoding encodings[] = {selection::FileEncoding::Cp932,
                                               selection::FileEncoding::Utf8,
                                               selection::FileEncoding::Utf16LE};
  // One directory serves all three rounds, so each load must replace the file of the round before.
  const ScopedTempDir dir;
  std::string first_kinds;
  std::u16string first_texts;
  for (const selection::FileEncoding e : encodings) {
    TJGdata d;
    // Count and last argument stay the same in each round, leaving the encoding as the only
    // difference between the inputs.
    LoadBytes(d, dir, selection::Generate(kCount, e, 99));
    ExpectConsistent(d);
    EXPECT_EQ(d.EntN, kCount);
    EXPECT_EQ(d.MojiCode, e == selection::FileEncoding::Utf8);
    EXPECT_GT(d.EntTextN, 0);
    EXPECT_GT(d.EntDimN, 0);
    EXPECT_GT(d.EntSld4N, 0);
    EXPECT_GT(d.EntSldGN, 0);
    EXPECT_EQ(d.ZumenFile, u"C:\\CAD\\図面 フォルダ\\平面図 01.drw");
    std::u16string texts;
    // The bar keeps the borders between texts visible: "ab", "c" gives "ab|c|" but "a", "bc" gives
    // "a|bc|", which plain joining would not tell apart.
    for (int i = 0; i < d.EntTextN; ++i) texts += d.EntText[i].st + u"|";
    // The first round sets the reference and later rounds are compared with it.
    if (first_kinds.empty()) {
      first_kinds = readerkit::Kinds(d);
      first_texts = texts;
    } else {
      EXPECT_EQ(readerkit::Kinds(d), first_kinds);
      EXPECT_EQ(texts, first_texts);
    }
  }
}

}  // namespace

// ------------------------------------------ threads

namespace threads {

// Units of a text as hexadecimal numbers, so that every unit shows.
std::string Units(std::u16string_view s) {
  std::ostringstream out;
  out << '[' << std::hex;
  for (const char16_t c : s) out << static_cast<unsigned>(c) << ' ';
  out << ']';
  return out.str();
}

// Every field a record of any kind has, numbers bit for bit.
template <typename R>
void DescribeRecord(std::ostream& out, const R& r) {
  out << std::hexfloat;
  if constexpr (requires { r.att; }) {
    const TJwwEntAttr a = r.att;
    out << "att=" << a.IPNo << ',' << a.LGrp << ',' << a.Lay << ',' << a.Col << ',' << a.Ltp << ','
        << a.Wid << ',' << a.Attr << ' ';
  }
#define Q274_FIELD(name) \
  if constexpr (requires { r.name; }) out << #name "=" << r.name << ' ';
  Q274_FIELD(CrvNo)
  Q274_FIELD(no)
  Q274_FIELD(cc)
  Q274_FIELD(cn)
  Q274_FIELD(Color)
  Q274_FIELD(mw)
  Q274_FIELD(mh)
  Q274_FIELD(md)
  Q274_FIELD(x1)
  Q274_FIELD(y1)
  Q274_FIELD(x2)
  Q274_FIELD(y2)
  Q274_FIELD(x3)
  Q274_FIELD(y3)
  Q274_FIELD(x4)
  Q274_FIELD(y4)
  Q274_FIELD(cx)
  Q274_FIELD(cy)
  Q274_FIELD(cr)
  Q274_FIELD(sa)
  Q274_FIELD(ea)
  Q274_FIELD(he)
  Q274_FIELD(ka)
  Q274_FIELD(da)
  Q274_FIELD(fl)
  Q274_FIELD(ri)
  Q274_FIELD(px)
  Q274_FIELD(py)
  Q274_FIELD(bai)
  Q274_FIELD(ang)
  Q274_FIELD(cod)
#undef Q274_FIELD
  if constexpr (requires { r.fo; }) out << "fo=" << Units(r.fo) << " st=" << Units(r.st) << ' ';
  if constexpr (requires { r.nam; }) out << "nam=" << Units(r.nam) << ' ';
  if constexpr (requires { r.lin; }) {
    out << "lin{";
    DescribeRecord(out, r.lin);
    out << "} txt{";
    DescribeRecord(out, r.txt);
    out << '}';
  }
}

// All that a read leaves in the container: the header, the tables, the
// working state, the index, every record and the room of every list.
std::string Describe(TJGdata& d) {
  std::ostringstream out;
  out << std::hexfloat;
  out << "moji=" << d.MojiCode << " jiku=" << d.Jikukaku << " file=" << Units(d.ZumenFile)
      << " size=" << d.ZumenXsize << ',' << d.ZumenYsize << " zusun=" << d.Zusun << " area=" << d.AreaX1 << ','
      << d.AreaY1 << ',' << d.AreaX2 << ',' << d.AreaY2 << " widf=" << d.WidF << '\n';
  for (const double s : d.LGrpScale) out << s << ' ';
  for (const TJwwMojisyu& m : d.Mojisyu) out << m.mw << ',' << m.mh << ',' << m.md << ',' << m.mc << ' ';
  for (const int v : d.RGB) out << v << ' ';
  out << "\ncur=" << d.CurLGrp << ',' << d.CurLay << ',' << d.CurCol << ',' << d.CurLtp << ',' << d.CurWid << ','
      << d.CurMjs << ',' << d.CurMjsW << ',' << d.CurMjsH << ',' << d.CurMjsD << ',' << d.CurMjsC << ','
      << Units(d.CurFont) << '\n';
  for (const TJwwIndPoint& p : d.IPoints) out << p.flg << ',' << p.x << ',' << p.y << ',' << p.sta << ' ';
  out << "ipn=" << d.IPointN << '\n';
  for (const int v : d.LGrpStat) out << v << ' ';
  for (const int v : d.LayStat) out << v << ' ';
  for (const std::u16string& n : d.LGrpName) out << Units(n);
  for (const std::u16string& n : d.LayName) out << Units(n);
  TJGdataProbe w(d);
  out << "\nw=" << w.w_FlgLGrp() << w.w_FlgLay() << w.w_FlgCol() << w.w_FlgLtp() << w.w_FlgWid() << w.w_FlgMjs()
      << w.w_FlgMbs() << w.w_FlgFont() << w.w_FlgPCol() << w.w_FlgSCol() << ' ' << w.w_IPNo() << ',' << w.w_LGrp()
      << ',' << w.w_Lay() << ',' << w.w_Col() << ',' << w.w_Ltp() << ',' << w.w_Wid() << ',' << w.w_Mjs() << ','
      << w.w_MjsW() << ',' << w.w_MjsH() << ',' << w.w_MjsD() << ',' << w.w_MjsC() << ',' << w.w_Mbs() << ','
      << Units(w.w_Font()) << ',' << w.w_Attr() << ',' << w.w_CrvNo() << ',' << w.w_CrvFl() << ',' << w.w_DimFl()
      << ',' << w.w_PtCol() << ',' << w.w_SlCol() << "\nsun ";
  DescribeRecord(out, d.EntSunLine);
  out << "\nroom " << d.EntNo.capacity() << ' ' << d.EntLine.capacity() << ' ' << d.EntCirc.capacity() << ' '
      << d.EntArc.capacity() << ' ' << d.EntText.capacity() << ' ' << d.EntPnt.capacity() << ' '
      << d.EntMark.capacity() << ' ' << d.EntDim.capacity() << ' ' << d.EntBlk.capacity() << ' '
      << d.EntSld2.capacity() << ' ' << d.EntSld3.capacity() << ' ' << d.EntSld4.capacity() << ' '
      << d.EntSldC.capacity() << ' ' << d.EntSldE.capacity() << ' ' << d.EntSldO.capacity() << ' '
      << d.EntSldG.capacity() << " output " << d.t_Mem.Capacity() << " failure " << Units(d.ReadFailure())
      << "\nentities " << d.EntN << '\n';
  for (int i = 0; i < d.EntN; ++i) {
    out << d.EntNo[static_cast<std::size_t>(i)].yn << ':' << d.EntNo[static_cast<std::size_t>(i)].no << ' ';
    d.VisitEntry(i, [&out](auto, const auto& record) { DescribeRecord(out, record); });
    out << '\n';
  }
  return out.str();
}

// Lines of every kind with what they carry to the lines after them, glued
// quotes, equals signs, tabs, kanji, half-width katakana, surrogates and a
// few lines longer than a batch of lines read ahead, in random order.
std::u16string RandomLines(std::uint32_t seed, int count) {
  // The host's pieces and a few more that a quote or a number can cut.
  std::vector<std::u16string> pieces(std::begin(kKeywordPieces), std::end(kKeywordPieces));
  pieces.insert(pieces.end(), {u"a\"b", u"12\"3", u"0.125", u"99999999999999999999", u"-0", u"+7", u"1.", u"."});
  std::mt19937 random(seed);
  std::u16string text;
  for (int line = 0; line < count; ++line) {
    const std::uint32_t shape = random() % 1024;
    if (shape == 0) {
      // A segment, a text or a name line longer than a batch.
      const std::size_t length = 20000 + random() % 50000;
      const std::u16string heads[] = {u"0 0 1 ", u"ch 0 0 1 0 \"", u"lgn a", u"ci 0 0 5 "};
      const std::size_t start = text.size();
      text += heads[random() % std::size(heads)];
      while (text.size() - start < length) text += random() % 3 == 0 ? u'図' : u' ';
    } else if (shape < 400) {
      // The commonest line: a segment of four numbers.
      for (int k = 0; k < 4; ++k) text += (k ? u" " : u"") + std::u16string(IStr(static_cast<int>(random() % 2000) - 1000)) + u".5";
    } else {
      const int tokens = static_cast<int>(random() % 12);
      for (int k = 0; k < tokens; ++k) {
        if (k > 0 && random() % 4 != 0) text += u' ';
        text += pieces[random() % std::size(pieces)];
      }
    }
    const char16_t* const ends[] = {u"\r\n", u"\n", u"\r", u"\r\n"};
    text += ends[random() % std::size(ends)];
  }
  return text;
}

// Empty when a and b are the same; otherwise the first line where they
// differ, in both (the descriptions run to megabytes).
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  std::istringstream sa(a), sb(b);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(sa, la));
    const bool more_b = static_cast<bool>(std::getline(sb, lb));
    if (!more_a || !more_b || la != lb) {
      return "line " + std::to_string(line) + ":\n  " + (more_a ? la.substr(0, 400) : "(none)") + "\n  " +
             (more_b ? lb.substr(0, 400) : "(none)");
    }
  }
}

struct Input {
  const char* what;
  std::string bytes;
};

std::vector<Input> Inputs() {
  std::vector<Input> inputs = {
      {"no lines", ""},
      {"one line", "ci 0 0 5"},
      {"one line and its break", "ci 0 0 5\r\n"},
      {"two lines", "lc101\r\n0 0 1 1"},
      {"two lines in UTF-16", readerkit::Encode(u"lt31\r\nci 0 0 5\r\n", Encoding::Utf16LE)},
      {"a mark alone", "\xEF\xBB\xBF"},
  };
  for (const selection::FileEncoding e : {selection::FileEncoding::Cp932, selection::FileEncoding::Utf8,
                                          selection::FileEncoding::Utf16LE}) {
    inputs.push_back({"generated selection", selection::Generate(30000, e, 7)});
  }
  for (const Encoding e : readerkit::kEncodings) {
    inputs.push_back({"random lines", readerkit::Encode(RandomLines(274, 40000), e)});
  }
  const std::filesystem::path hostile = std::filesystem::path(__FILE__).parent_path() / "data" / "hostile";
  for (const auto& entry : std::filesystem::directory_iterator(hostile)) {
    if (entry.path().extension() != ".txt") continue;
    std::string bytes;
    platform::ReadWholeFile(entry.path().u16string(), bytes);
    inputs.push_back({"a hostile fixture", bytes});
  }
  return inputs;
}

}  // namespace threads

// The lines read ahead on other threads give exactly what one thread gives:
// the same records, state, tables and room, from a file and from bytes in
// memory, for every count of threads.
TEST(ReaderThreads, EveryThreadCountReadsWhatOneThreadReads) {
  const ScopedTempDir dir;
  for (const threads::Input& input : threads::Inputs()) {
    std::string one;
    {
      TJGdata d;
      d.SetReadThreads(1);
      LoadBytes(d, dir, input.bytes);
      ExpectConsistent(d);
      one = threads::Describe(d);
    }
    for (const int count : {2, 3, 8}) {
      TJGdata d;
      d.SetReadThreads(count);
      LoadBytes(d, dir, input.bytes);
      EXPECT_EQ(threads::FirstDifference(threads::Describe(d), one), "")
          << input.what << ", " << count << " threads, from the file";
    }
    for (const int count : {1, 2, 3, 8}) {
      TJGdata d;
      d.SetReadThreads(count);
      const std::string bytes = input.bytes;
      platform::FileBytes held;
      held.size = bytes.size();
      held.capacity = bytes.size();
      held.data.reset(new char[std::max<std::size_t>(held.capacity, 1)]);
      std::copy(bytes.begin(), bytes.end(), held.data.get());
      d.OpenTempBytes(std::move(held));
      TJGdata f;
      f.SetReadThreads(1);
      LoadBytes(f, dir, input.bytes);
      // The same as from the file, but for the output room that the bytes
      // themselves become.
      std::string from_bytes = threads::Describe(d), from_file = threads::Describe(f);
      const auto output = [](std::string& s) { s.erase(s.find(" output "), s.find(" failure ") - s.find(" output ")); };
      output(from_bytes);
      output(from_file);
      EXPECT_EQ(threads::FirstDifference(from_bytes, from_file), "")
          << input.what << ", " << count << " threads, from bytes";
    }
  }
}

// A read that fails part way through the file: the lines before it are
// read and the failure is told in the system's words, whichever thread
// read; the same as one thread for every count.
TEST(ReaderThreads, AFailedReadIsToldInTheSystemsWordsOnEveryThreadCount) {
  const ScopedTempDir dir;
  const std::string bytes = selection::Generate(40000, selection::FileEncoding::Cp932, 3);
  ASSERT_GT(bytes.size(), std::size_t{1} << 20);
  struct Scope {
    ~Scope() { platform::SetReadFaultForTesting(-1); }
  } scope;
  std::string one;
  std::u16string why;
  for (const int count : {1, 2, 3, 8}) {
    TJGdata d;
    d.SetReadThreads(count);
    platform::SetReadFaultForTesting(600000);
    // On a thread of its own, which has met no failure of its own before.
    std::thread([&] { LoadBytes(d, dir, bytes); }).join();
    platform::SetReadFaultForTesting(-1);
    ExpectConsistent(d);
    EXPECT_GT(d.EntN, 0);
    EXPECT_LT(d.EntN, 40000);
    const std::string described = threads::Describe(d);
    if (count == 1) {
      one = described;
      why = d.ReadFailure();
      EXPECT_FALSE(why.empty());
      EXPECT_NE(why, u"ファイルを読み込めませんでした。") << "the system's words, not ours";
      continue;
    }
    EXPECT_EQ(d.ReadFailure(), why) << count << " threads";
    EXPECT_EQ(threads::FirstDifference(described, one), "") << count << " threads";
  }
}
