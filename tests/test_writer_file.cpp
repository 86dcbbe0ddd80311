// The output file: the bytes SaveTempFile puts on disk, and what is left on
// disk when writing fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "JwwGaibu.h"
#include "Platform.h"
#include "TestSupport.h"
#include "TextCodec.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Hex;
using testsupport::Listing;
using testsupport::ReadBytes;
using testsupport::ScopedTempDir;
using testsupport::U;

struct FileCase {
  const char* name;
  std::vector<const char*> lines;  // UTF-8, sent in this order
  bool utf8;                       // MojiCode
  std::string bytes;               // the whole file
};

TEST(OutputFile, HoldsEveryLineWithCrLfInItsEncoding) {
  const std::string bom = "\xEF\xBB\xBF";
  const FileCase test_data[] = {
      {"empty run, code page", {}, false, "hq\r\n"},
      {"empty run, UTF-8", {}, true, bom + "hq\r\n"},
      {"lines, code page", {"hd", "lc5", "0 0 1 1"}, false, "hd\r\nlc5\r\n0 0 1 1\r\n"},
      {"lines, UTF-8", {"hd", "lc5"}, true, bom + "hd\r\nlc5\r\n"},
      {"empty line and a quote at the end", {"ch 0 0 1 0 \"a\"", "", "#"}, false,
       "ch 0 0 1 0 \"a\"\r\n\r\n#\r\n"},
      {"Japanese in code page 932", {"cn\"$<ＭＳ ゴシック>", "ch 0 0 1 0 \"図面ｱ"}, false,
       "cn\"$<\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E>\r\nch 0 0 1 0 \"\x90\x7D\x96\xCA\xB1\r\n"},
      {"Japanese in UTF-8", {"ch 0 0 1 0 \"図面ｱ"}, true,
       bom + "ch 0 0 1 0 \"\xE5\x9B\xB3\xE9\x9D\xA2\xEF\xBD\xB1\r\n"},
      {"characters the code page lacks", {"ch 0 0 1 0 \"é𠀋x"}, false, "ch 0 0 1 0 \"??x\r\n"},
      {"the same characters in UTF-8", {"ch 0 0 1 0 \"é𠀋"}, true,
       bom + "ch 0 0 1 0 \"\xC3\xA9\xF0\xA0\x80\x8B\r\n"},
  };
  ScopedTempDir dir;
  const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
  for (const FileCase& c : test_data) {
    TJGdata d;
    d.MojiCode = c.utf8;
    for (const char* line : c.lines) d.SendMem(U(line));
    const TSaveResult saved = d.SaveTempFile(fn);
    EXPECT_TRUE(saved) << c.name;
    EXPECT_TRUE(saved.reason.empty()) << c.name;
    EXPECT_EQ(Hex(ReadBytes(fn)), Hex(c.bytes)) << c.name;
    EXPECT_EQ(d.t_MemN, static_cast<int>(c.lines.size())) << c.name;  // the buffer stays
  }
}

TEST(OutputFile, ReplacesAnOlderLongerFileWhole) {
  ScopedTempDir dir;
  const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
  testsupport::WriteBytes(fn, std::string(100000, 'x'));
  TJGdata d;
  d.SendMem(u"hd");
  d.SaveTempFile(fn);
  EXPECT_EQ(ReadBytes(fn), "hd\r\n");
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"});
}

TEST(OutputFile, ManyLinesAndTwoSavesGiveTheSameBytes) {
  ScopedTempDir dir;
  const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
  TJGdata d;
  std::string expected;
  for (int k = 0; k < 2500; ++k) {
    const std::string line = "ch 0 0 1 0 \"行 " + std::to_string(k);
    d.SendMem(U(line.c_str()));
    expected += platform::Utf16ToAnsi(U(line.c_str())) + "\r\n";
  }
  d.SaveTempFile(fn);
  const std::string first = ReadBytes(fn);
  EXPECT_EQ(first, expected);
  d.SaveTempFile(fn);
  EXPECT_EQ(ReadBytes(fn), first);
}

// ASCII lines go out as the buffer holds them, the others through the
// encoder: in every mix, and across the pieces, the bytes are those of
// encoding each line on its own.
TEST(OutputFile, MixedLinesGiveTheBytesOfTheEncoder) {
  const std::u16string long_ascii(70000, u'a');
  const std::u16string long_japanese(40000, u'\u56F3');
  const struct {
    const char* name;
    std::vector<std::u16string> lines;
  } test_data[] = {
      {"ASCII, Japanese, ASCII", {u"hd", u"ch 0 0 1 0 \"\u56F3", u"lc5"}},
      {"empty lines and a NUL", {u"", u"a", std::u16string(1, u'\0'), u"", u"\uFF71"}},
      {"a lone surrogate and a pair", {u"x\xD800", u"\xDC00", u"\xD840\xDC0B", u"z1"}},
      {"lines longer than a piece", {long_ascii, u"lc1", long_japanese, long_ascii, u"#"}},
      {"Japanese only", {u"\u3042", u"\u3044", u"\u3046"}},
  };
  ScopedTempDir dir;
  const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
  for (const auto& c : test_data) {
    for (const bool utf8 : {false, true}) {
      TJGdata d;
      d.MojiCode = utf8;
      for (const std::u16string& line : c.lines) d.SendMem(line);
      for (std::size_t k = 0; k < c.lines.size(); ++k) EXPECT_TRUE(d.t_Mem[k] == c.lines[k]) << c.name << " line " << k;
      d.SaveTempFile(fn);
      EXPECT_TRUE(ReadBytes(fn) == textcodec::EncodeLines(c.lines, c.lines.size(), utf8)) << c.name << ", utf8 " << utf8;
    }
  }
}

// The storage of the file just read is reused for the output: whatever the
// file held, shorter or longer than the output, in any encoding, the file
// written holds exactly the lines sent.
TEST(OutputFile, AfterReadingHoldsOnlyTheLinesSent) {
  const std::string many_lines = [] {
    std::string text;
    for (int k = 0; k < 3000; ++k) text += "ci 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\r\n";
    return text;
  }();
  const std::vector<std::u16string> short_output = {u"hd", u"lc5", u"0 0 1 1"};
  std::vector<std::u16string> long_output;
  for (int k = 0; k < 20000; ++k) long_output.push_back(u"ch 0 0 1 0 \"\u56F3 " + U(std::to_string(k).c_str()));
  const struct {
    const char* name;
    std::string file;
    const std::vector<std::u16string>* lines;
  } test_data[] = {
      {"long file, short output", many_lines, &short_output},
      {"UTF-8 file, short output", "\xEF\xBB\xBF" + many_lines, &short_output},
      {"UTF-16 LE file, short output", std::string("\xFF\xFE" "l\0c\0" "5\0\r\0\n\0", 12), &short_output},
      {"short file, long output", "hd\r\n", &long_output},
      {"long file, longer output", many_lines, &long_output},
  };
  ScopedTempDir dir;
  const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
  for (const auto& c : test_data) {
    testsupport::WriteBytes(fn, c.file);
    TJGdata d;
    d.OpenTempFile(fn);
    d.MojiCode = false;
    for (const std::u16string& line : *c.lines) d.SendMem(line);
    d.SaveTempFile(fn);
    EXPECT_TRUE(ReadBytes(fn) == textcodec::EncodeLines(*c.lines, c.lines->size(), false)) << c.name;
  }
}

TEST(OutputFile, StopLeavesTheEmptyRun) {
  ScopedTempDir dir;
  const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
  TJGdata d;
  d.SendMem(u"hd");
  d.StopJwwGaibu();
  d.SaveTempFile(fn);
  EXPECT_EQ(ReadBytes(fn), "hq\r\n");
}

TEST(OutputFile, WorksInAFolderWithAJapaneseName) {
  ScopedTempDir dir;
  const fs::path folder = dir.path() / fs::path(u"図面 ツール");
  fs::create_directories(folder);
  const std::u16string fn = testsupport::ToU16(folder / "JWC_TEMP.TXT");
  TJGdata d;
  d.MojiCode = true;
  d.SendMem(U("ch 0 0 1 0 \"平面図"));
  d.SaveTempFile(fn);
  EXPECT_EQ(ReadBytes(fn), "\xEF\xBB\xBF" "ch 0 0 1 0 \"\xE5\xB9\xB3\xE9\x9D\xA2\xE5\x9B\xB3\r\n");
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"JWC_TEMP.TXT"});
}

TEST(OutputFile, FailureLeavesNeitherAPartialNorATemporaryFile) {
  // The target is a folder: it cannot be replaced, and it is no file to
  // delete, so it stays as it is and nothing else appears.
  {
    ScopedTempDir dir;
    const fs::path target = dir.path() / "JWC_TEMP.TXT";
    fs::create_directories(target);
    TJGdata d;
    d.SendMem(u"hd");
    EXPECT_FALSE(d.SaveTempFile(testsupport::ToU16(target)));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"});
    EXPECT_TRUE(Listing(target).empty());
  }
  // The folder is missing: nothing is created anywhere.
  {
    ScopedTempDir dir;
    const fs::path target = dir.path() / "missing" / "JWC_TEMP.TXT";
    TJGdata d;
    d.SendMem(u"hd");
    EXPECT_FALSE(d.SaveTempFile(testsupport::ToU16(target)));
    EXPECT_FALSE(fs::exists(target.parent_path()));
    EXPECT_TRUE(Listing(dir.path()).empty());
  }
  // The write breaks off part-way: the half-written temporary file is gone
  // and the host's file stays as it wrote it.
  const long long fail_points[] = {0, 1, 5000};
  for (const long long fail_after : fail_points) {
    ScopedTempDir dir;
    const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
    testsupport::WriteBytes(fn, "the host's input\r\n");
    TJGdata d;
    for (int k = 0; k < 1000; ++k) d.SendMem(u"0 0 1 1");
    platform::SetWriteFaultForTesting(fail_after);
    const TSaveResult saved = d.SaveTempFile(fn);
    platform::SetWriteFaultForTesting(-1);
    EXPECT_FALSE(saved) << fail_after;
    EXPECT_FALSE(saved.reason.empty()) << fail_after;
    EXPECT_EQ(ReadBytes(fn), "the host's input\r\n") << fail_after;
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"}) << fail_after;
    // Writing works again once the fault is gone.
    EXPECT_TRUE(d.SaveTempFile(fn));
    EXPECT_EQ(ReadBytes(fn).size(), 9000u);
  }
}

// The lines of OutputFile.FailureAtEachPointKeepsTheHostsFile: some MB, so
// that a streamed save writes several pieces.
std::vector<std::u16string> SeveralPiecesOfLines() {
  std::vector<std::u16string> lines = {u"hd"};
  for (int k = 0; lines.size() < 200000; ++k) {
    const std::u16string n = U(std::to_string(k).c_str());
    lines.push_back(u"0 " + n + u" 1 1.5");
    if (k % 5 == 0) lines.push_back(u"ch 0 0 1 0 \"\u56F3\u9762 " + n);
  }
  return lines;
}

// A save that fails at any point, buffered or streamed: creating the
// temporary file, at the first, a middle and the last byte of every piece,
// the flush, the replace. Each time the host's file stays byte for byte as
// it was, no temporary file is left, and the result says why.
TEST(OutputFile, FailureAtEachPointKeepsTheHostsFile) {
  using platform::WriteStep;
  const std::vector<std::u16string> lines = SeveralPiecesOfLines();
  const std::string whole = textcodec::EncodeLines(lines, lines.size(), false);
  const std::string host_input("the host's input \x90\x7D\r\n\0", 22);
  struct Point {
    WriteStep step;
    long long fail_after;  // the byte fault instead, when not negative
  };
  std::vector<Point> points = {{WriteStep::Create, -1}, {WriteStep::Flush, -1}, {WriteStep::Replace, -1}};
  // The buffered save writes pieces of 64 KiB, the streamed one pieces of
  // 1 MiB made of those.
  for (long long at = 0; at < static_cast<long long>(whole.size()); at += 65536) {
    for (const long long off : {0LL, 1LL, 32768LL, 65535LL}) {
      if (at + off < static_cast<long long>(whole.size())) points.push_back({WriteStep::Create, at + off});
    }
  }
  points.push_back({WriteStep::Create, static_cast<long long>(whole.size()) - 1});
  ASSERT_GT(whole.size(), std::size_t{3} << 20);
  for (const bool streamed : {false, true}) {
    for (const Point& p : points) {
      ScopedTempDir dir;
      const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
      testsupport::WriteBytes(fn, host_input);
      if (p.fail_after >= 0) {
        platform::SetWriteFaultForTesting(p.fail_after);
      } else {
        platform::SetStepFaultForTesting(p.step, 1);
      }
      TSaveResult saved;
      {
        TJGdata d;
        if (streamed) d.StreamTempFile(fn);
        for (const std::u16string& line : lines) d.SendMem(line);
        saved = d.SaveTempFile(fn);
      }
      platform::SetWriteFaultForTesting(-1);
      platform::SetStepFaultForTesting(p.step, 0);
      const std::string where = std::string(streamed ? "streamed" : "buffered") + ", step " +
                                std::to_string(static_cast<int>(p.step)) + ", after " + std::to_string(p.fail_after);
      EXPECT_FALSE(saved) << where;
      EXPECT_FALSE(saved.reason.empty()) << where;
      EXPECT_TRUE(ReadBytes(fn) == host_input) << where;
      EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"}) << where;
    }
  }
  // The fault one byte past the end: both ways give the whole file.
  for (const bool streamed : {false, true}) {
    ScopedTempDir dir;
    const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
    testsupport::WriteBytes(fn, host_input);
    platform::SetWriteFaultForTesting(static_cast<long long>(whole.size()));
    TJGdata d;
    if (streamed) d.StreamTempFile(fn);
    for (const std::u16string& line : lines) d.SendMem(line);
    EXPECT_TRUE(d.SaveTempFile(fn)) << streamed;
    platform::SetWriteFaultForTesting(-1);
    EXPECT_TRUE(ReadBytes(fn) == whole) << streamed;
  }
}

// ------------------------------------------------------- the streamed output

// Lines of every kind, some MB of them: ASCII, Japanese, long ones, and
// "z" flags that a dropped geometry takes back.
std::vector<std::u16string> ManyMixedLines() {
  std::vector<std::u16string> lines = {u"hd"};
  for (int k = 0; lines.size() < 300000; ++k) {
    const std::u16string n = U(std::to_string(k).c_str());
    lines.push_back(u"lc" + n);
    lines.push_back(u"0 " + n + u" 1 1.5");
    if (k % 7 == 0) lines.push_back(u"ch 0 0 1 0 \"\u56F3\u9762 " + n);
    if (k % 1000 == 0) lines.push_back(std::u16string(70000, u'a'));
  }
  return lines;
}

// Streamed, the file holds the same bytes as buffered, in both encodings,
// and is replaced only by the save: until then the host's file is as it was
// and the lines go to a temporary file beside it, held a piece at a time.
TEST(StreamedOutput, SameBytesAsBufferedAndReplacedOnlyAtTheSave) {
  const std::vector<std::u16string> lines = ManyMixedLines();
  for (const bool utf8 : {false, true}) {
    ScopedTempDir dir;
    const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
    testsupport::WriteBytes(fn, "the host's input\r\n");
    TJGdata d;
    d.MojiCode = utf8;
    d.StreamTempFile(fn);
    std::size_t most_held = 0;
    for (const std::u16string& line : lines) {
      d.SendMem(line);
      most_held = std::max(most_held, d.t_Mem.HeldBytes());
    }
    EXPECT_EQ(d.t_MemN, static_cast<int>(lines.size()));
    EXPECT_LT(most_held, std::size_t{3} << 20) << utf8;
    EXPECT_EQ(ReadBytes(fn), "the host's input\r\n");
    EXPECT_EQ(Listing(dir.path()).size(), 2u);  // and the temporary file
    // The last line is held and reads back; the first is written out.
    EXPECT_TRUE(d.t_Mem[lines.size() - 1] == lines.back());
    EXPECT_TRUE(d.t_Mem[0].empty());
    d.SaveTempFile(fn);
    EXPECT_TRUE(ReadBytes(fn) == textcodec::EncodeLines(lines, lines.size(), utf8)) << utf8;
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"});
  }
}

// A degenerate geometry takes back the "z" flags sent for it, also when the
// lines before them make a full piece.
TEST(StreamedOutput, FlagsAtTheEndOfAPieceCanBeTakenBack) {
  ScopedTempDir dir;
  const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
  for (const bool streamed : {false, true}) {
    TJGdata d;
    if (streamed) d.StreamTempFile(fn);
    d.SendMem(u"hd");
    const std::u16string filler(1000, u'0');
    for (int k = 0; k < 1100; ++k) {  // past a piece
      d.SendMem(filler);
      d.S_Attr(3);                  // "z1", "z2"
      d.S_Line(0, 0, 0, 0);         // degenerate: the flags go again
    }
    d.S_Attr(1);
    d.S_Line(0, 0, 1, 1);
    d.SaveTempFile(fn);
    const std::string bytes = ReadBytes(fn);
    EXPECT_EQ(bytes.size(), 4u + 1100u * 1002u + 4u + 9u) << streamed;
    EXPECT_EQ(bytes.substr(bytes.size() - 15), "\r\nz1\r\n0 0 1 1\r\n") << streamed;
  }
}

// Escape during the pass, after pieces were written: the temporary file
// goes, and the save writes the empty run as before; a write that fails
// part-way leaves the host's file as it was, as a failed save always does;
// a container that ends before the save leaves the host's file and nothing
// else.
TEST(StreamedOutput, StopFailureAndEndLeaveWhatTheBufferedModeLeaves) {
  const std::vector<std::u16string> lines = ManyMixedLines();
  {
    ScopedTempDir dir;
    const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
    testsupport::WriteBytes(fn, "the host's input\r\n");
    TJGdata d;
    d.StreamTempFile(fn);
    for (const std::u16string& line : lines) d.SendMem(line);
    d.StopJwwGaibu();
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"});
    EXPECT_EQ(ReadBytes(fn), "the host's input\r\n");
    d.SaveTempFile(fn);
    EXPECT_EQ(ReadBytes(fn), "hq\r\n");
  }
  for (const long long fail_after : {0LL, 5000000LL}) {
    ScopedTempDir dir;
    const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
    testsupport::WriteBytes(fn, "the host's input\r\n");
    TJGdata d;
    platform::SetWriteFaultForTesting(fail_after);
    d.StreamTempFile(fn);
    for (const std::u16string& line : lines) d.SendMem(line);
    EXPECT_FALSE(d.SaveTempFile(fn)) << fail_after;
    platform::SetWriteFaultForTesting(-1);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"}) << fail_after;
    EXPECT_EQ(ReadBytes(fn), "the host's input\r\n") << fail_after;
  }
  {
    ScopedTempDir dir;
    const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
    testsupport::WriteBytes(fn, "the host's input\r\n");
    {
      TJGdata d;
      d.StreamTempFile(fn);
      for (const std::u16string& line : lines) d.SendMem(line);
    }
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"});
    EXPECT_EQ(ReadBytes(fn), "the host's input\r\n");
  }
}

// A save after a streamed one: the lines written out are no longer held,
// so the second save refuses and leaves the file the first one wrote; when
// all lines were still held it writes the same file again. StopJwwGaibu
// empties the buffer, and the next lines are saved as usual. A save to
// another file than the one streamed to refuses and touches neither.
TEST(StreamedOutput, ASaveAfterAStreamedSaveWritesTheWholeOrRefuses) {
  const std::vector<std::u16string> many = ManyMixedLines();
  const std::vector<std::u16string> few = {u"hd", u"lc5", u"0 0 1 1"};
  for (const auto* lines : {&many, &few}) {
    ScopedTempDir dir;
    const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
    testsupport::WriteBytes(fn, "the host's input\r\n");
    TJGdata d;
    d.StreamTempFile(fn);
    for (const std::u16string& line : *lines) d.SendMem(line);
    ASSERT_TRUE(d.SaveTempFile(fn));
    const std::string first = ReadBytes(fn);
    EXPECT_TRUE(first == textcodec::EncodeLines(*lines, lines->size(), false));
    const TSaveResult again = d.SaveTempFile(fn);
    if (lines == &many) {
      EXPECT_FALSE(again);
      EXPECT_FALSE(again.reason.empty());
      std::string in_memory;
      EXPECT_FALSE(d.WriteTempBytes([&in_memory](std::string_view piece) {
        in_memory.append(piece);
        return true;
      }));
      EXPECT_TRUE(in_memory.empty());
    } else {
      EXPECT_TRUE(again);
    }
    EXPECT_TRUE(ReadBytes(fn) == first);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"});
    d.StopJwwGaibu();
    d.SendMem(u"hd");
    EXPECT_TRUE(d.SaveTempFile(fn));
    EXPECT_EQ(ReadBytes(fn), "hd\r\n");
  }
  {
    ScopedTempDir dir;
    const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
    const std::u16string other = dir.File(u"OTHER.TXT");
    testsupport::WriteBytes(fn, "the host's input\r\n");
    testsupport::WriteBytes(other, "other\r\n");
    TJGdata d;
    d.StreamTempFile(fn);
    for (const std::u16string& line : many) d.SendMem(line);
    const TSaveResult saved = d.SaveTempFile(other);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(saved.reason.empty());
    EXPECT_EQ(ReadBytes(fn), "the host's input\r\n");
    EXPECT_EQ(ReadBytes(other), "other\r\n");
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"JWC_TEMP.TXT", "OTHER.TXT"}));
  }
}

}  // namespace
