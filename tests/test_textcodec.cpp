// Decoding by byte-order mark, line cutting, UTF-8 both ways and the bytes
// of written text files.

#include "TextCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Platform.h"
#include "TestSupport.h"

namespace {

using testsupport::Bytes;
using testsupport::Hex;
using testsupport::Units;
using textcodec::Encoding;

// Gates the tests whose expected values spell out code page 932 bytes; elsewhere they skip. Tests
// that use only ASCII for unmarked text, or that compare two results of the codec with each other,
// run under whatever ANSI code page is set.
bool AnsiIs932() { return platform::AnsiCodePage() == 932; }

// ------------------------------------------------------------- DecodeByMark

TEST(DecodeByMark, Marks) {
  // Literals such as "\xEF\xBB\xBF" "abc" are split because a hex escape takes every hex digit
  // that follows, so an unsplit \xBFabc would be one oversized escape. Rows with zero bytes go
  // through Bytes, since a std::string built from a plain literal ends at the first zero.
  const struct {
    std::string bytes;
    std::u16string expected;
    Encoding encoding;
  } test_data[] = {
      {"", u"", Encoding::Ansi},
      {"abc", u"abc", Encoding::Ansi},
      {"\xEF\xBB\xBF", u"", Encoding::Utf8},
      {"\xEF\xBB\xBF" "abc", u"abc", Encoding::Utf8},
      {"\xEF\xBB\xBF" "\xE3\x81\x82\r\n", u"\u3042\r\n", Encoding::Utf8},
      {"\xEF\xBB\xBF\xEF\xBB\xBF", u"\uFEFF", Encoding::Utf8},  // only the first mark is skipped
      {"\xEF\xBB\xBF" "a\xFF" "b", u"a\uFFFDb", Encoding::Utf8},
      {"\xFF\xFE", u"", Encoding::Utf16LE},
      {Bytes({0xFF, 0xFE, 'a', 0, 0x42, 0x30}), u"a\u3042", Encoding::Utf16LE},
      {Bytes({0xFF, 0xFE, 'a', 0, 'b'}), u"a", Encoding::Utf16LE},  // odd last byte ignored
      {Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), u"\U0001F600", Encoding::Utf16LE},
      {Bytes({0xFF, 0xFE, 0x3D, 0xD8, 'a', 0}), Units({0xD83D, 'a'}), Encoding::Utf16LE},  // kept as read
      {Bytes({0xFF, 0xFE, 0, 0}), Units({0}), Encoding::Utf16LE},
      {"\xFE\xFF", u"", Encoding::Utf16BE},
      {Bytes({0xFE, 0xFF, 0, 'a', 0x30, 0x42}), u"a\u3042", Encoding::Utf16BE},
      {Bytes({0xFE, 0xFF, 0, 'a', 0x30}), u"a", Encoding::Utf16BE},
      {Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), u"\U0001F600", Encoding::Utf16BE},
  };
  for (const auto& t : test_data) {
    Encoding found = t.encoding == Encoding::Ansi ? Encoding::Utf8 : Encoding::Ansi;  // must be overwritten
    EXPECT_EQ(Hex(textcodec::DecodeByMark(t.bytes, found)), Hex(t.expected)) << Hex(t.bytes);
    EXPECT_EQ(found, t.encoding) << Hex(t.bytes);
  }
}

// Without a mark the bytes are read in code page pairs. E3 81 82 becomes the pair E3 81, U+7E3A,
// and a lead byte 82 with nothing after it, U+30FB. EF BB is a single pair with no character of
// its own, hence one U+30FB and not two.
TEST(DecodeByMark, NoMarkMeansCodePage932) {
  if (!AnsiIs932()) GTEST_SKIP() << "ANSI code page is " << platform::AnsiCodePage();
  const struct {
    std::string bytes;
    std::u16string expected;
  } test_data[] = {
      {"\x82\xA0\x81\x40\xB1\\~", u"\u3042\u3000\uFF71\\~"},
      {"\xEF\xBB", u"\u30FB"},                 // half a UTF-8 mark is code page text
      {"\xE3\x81\x82", u"\u7E3A\u30FB"},       // UTF-8 without a mark is read as ANSI
      {"\xFF", u"\uF8F3"},
      {"\xFE", u"\uF8F2"},
  };
  for (const auto& t : test_data) {
    // Starts at a value no row expects, so a decoder that leaves the argument untouched fails the
    // check below.
    Encoding found = Encoding::Utf8;
    EXPECT_EQ(Hex(textcodec::DecodeByMark(t.bytes, found)), Hex(t.expected)) << Hex(t.bytes);
    EXPECT_EQ(found, Encoding::Ansi);
  }
}

TEST(DecodeByMark, LargeUtf16File) {
  std::string bytes = "\xFF\xFE";
  std::u16string expected;
  for (int k = 0; k < 100000; ++k) {
    // The units run from 0x20 to 0xD01F, which stays below the surrogates at 0xD800, so every unit
    // is a whole character. With 100000 units the sequence wraps once after 0xD000 of them.
    const char16_t c = static_cast<char16_t>(0x20 + k % 0xD000);
    expected.push_back(c);
    // Low byte first, to match the FF FE mark at the start.
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  Encoding found = Encoding::Ansi;
  EXPECT_EQ(textcodec::DecodeByMark(bytes, found), expected);
  EXPECT_EQ(found, Encoding::Utf16LE);
}

// --------------------------------------------------------------- SplitLines

TEST(SplitLines, LineEnds) {
  // CR LF is one break, a lone CR or LF is one too, and a break at the very end opens no further
  // line: "a\r\r\nb" gives a, an empty line and b, while "a\n" gives just a. U+0000 ends the text,
  // and with nothing between it and the last break it adds no line. Texts holding U+0000 carry an
  // explicit length, or the literal would be cut there.
  const struct {
    std::u16string text;
    std::vector<std::u16string> expected;
  } test_data[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\n", {u"a"}},
      {u"a\n", {u"a"}},
      {u"a\r", {u"a"}},
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\rb\nc\r\nd", {u"a", u"b", u"c", u"d"}},
      {u"\n", {u""}},
      {u"\r\n\r\n", {u"", u""}},
      {u"a\n\n", {u"a", u""}},
      {u"a\r\r\nb", {u"a", u"", u"b"}},
      {u"a\n\rb", {u"a", u"", u"b"}},
      {u"\r\n\na", {u"", u"", u"a"}},
      {std::u16string(u"a\0b\nc", 5), {u"a"}},
      {std::u16string(u"ab\r\n\0cd\r\n", 9), {u"ab"}},
      {std::u16string(u"\0abc", 4), {}},
      {u" \t x \t", {u" \t x \t"}},
      {u"\u3042\U0001F600\r\n\uFF71", {u"\u3042\U0001F600", u"\uFF71"}},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(textcodec::SplitLines(t.text), t.expected) << Hex(t.text);
    std::vector<std::u16string> seen;
    // The callback form has to yield the same lines as SplitLines. Each view is copied into a
    // string at once, so the check doesn't depend on how long the view stays valid.
    textcodec::ForEachLine(t.text, [&](std::u16string_view line) { seen.emplace_back(line); });
    EXPECT_EQ(seen, t.expected) << Hex(t.text);
  }
}

// --------------------------------------------------------------- LineReader

std::vector<std::u16string> LinesOfReader(std::string_view bytes, Encoding& found) {
  textcodec::LineReader reader(bytes);
  // Asked before the first Next, so the encoding must already be settled when the constructor
  // returns.
  found = reader.encoding();
  std::vector<std::u16string> lines;
  std::u16string_view line;
  while (reader.Next(line)) lines.emplace_back(line);
  return lines;
}

// A line and where the reader stood after it.
struct ReadLine {
  std::u16string text;
  std::size_t consumed = 0;
  std::size_t left = 0;
  // Compares the text and both positions, so two readers that cut the same lines but stand at
  // different bytes count as different.
  bool operator==(const ReadLine&) const = default;
};

// Runs the reader to its end. The view is copied and the positions are taken before Next is called
// again, so each entry describes the reader right after its own line.
std::vector<ReadLine> ReadLines(textcodec::LineReader& reader) {
  std::vector<ReadLine> lines;
  std::u16string_view line;
  while (reader.Next(line)) lines.push_back({std::u16string(line), reader.BytesConsumed(), reader.BytesLeft()});
  return lines;
}

// A reader of bytes handed over by a source in pieces of the given sizes
// (in turn), as a file is read; it stops after stop_after bytes, as a read
// that fails does.
std::vector<ReadLine> LinesFromSource(std::string_view bytes, const std::vector<std::size_t>& sizes,
                                      std::size_t stop_after, Encoding& found) {
  // Bytes handed over so far. It never passes the smaller of the file size and stop_after, so the
  // unsigned subtraction in the callback can't wrap.
  std::size_t at = 0;
  std::size_t turn = 0;
  // The reader is told the full size even when stop_after is smaller; it learns of the early end
  // only from the counts the source returns. The callback refers to locals of this function, which
  // is sound because the reader lives no longer than they do.
  textcodec::LineReader reader(bytes.size(), [&](char* to, std::size_t n) -> std::size_t {
    // A request for nothing would be answered with 0, which couldn't be told from the end of the
    // source.
    EXPECT_GT(n, 0u);
    EXPECT_LE(at + n, bytes.size()) << "asked past the file";
    // Grants the least of what was asked, the next size in turn and what remains before the stop.
    // With sizes 1, 2, 3 the first three calls give at most 1, 2 and 3 bytes, then the sizes
    // repeat. A short count therefore only means "ask again"; once the stop is reached every call
    // returns 0.
    n = std::min({n, sizes[turn++ % sizes.size()], std::min(bytes.size(), stop_after) - at});
    std::memcpy(to, bytes.data() + at, n);
    at += n;
    return n;
  });
  found = reader.encoding();
  return ReadLines(reader);
}

// The reader must cut and decode exactly as decoding the whole file and
// then cutting it, from memory and from a source in pieces of any size, and
// stand at the same place after every line.
void ExpectSameAsWhole(std::string_view bytes, const std::string& what) {
  Encoding whole_found = Encoding::Ansi;
  // The reference result: decode everything, then cut. It needs no expected values written by
  // hand, so callers can pass generated bytes under any ANSI code page.
  const std::vector<std::u16string> expected = textcodec::SplitLines(textcodec::DecodeByMark(bytes, whole_found));
  Encoding found = Encoding::Ansi;
  const std::vector<std::u16string> lines = LinesOfReader(bytes, found);
  EXPECT_EQ(found, whole_found) << what;
  // Must stop here on a mismatch, because the loop below indexes both vectors by the same k.
  // ASSERT_EQ and FAIL return from this helper only; the calling test goes on with its next input.
  ASSERT_EQ(lines.size(), expected.size()) << what;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Leaves at the first differing line, so one lost break doesn't report every line after it.
    if (lines[k] != expected[k]) FAIL() << what << ", line " << k << ": " << Hex(lines[k]) << "\nexpected " << Hex(expected[k]);
  }
  // Decoding the whole file yields no byte positions, so a second reader over memory supplies the
  // consumed and left values that the source readers must reproduce.
  textcodec::LineReader in_memory(bytes);
  const std::vector<ReadLine> from_memory = ReadLines(in_memory);
  // The first size grants each request here in full. The odd sizes can end a piece inside a UTF-16
  // unit, and single bytes split every longer sequence. Single bytes are kept to files under 5000
  // bytes, with 977 for larger ones, to limit the number of calls.
  const std::vector<std::vector<std::size_t>> piece_sizes = {
      {std::size_t{1} << 30}, {4096}, {65537}, {1, 2, 3, 70000, 5}, {bytes.size() < 5000 ? 1 : std::size_t{977}}};
  for (const auto& sizes : piece_sizes) {
    Encoding source_found = Encoding::Ansi;
    const std::vector<ReadLine> from_source = LinesFromSource(bytes, sizes, bytes.size(), source_found);
    EXPECT_EQ(source_found, whole_found) << what << ", pieces of " << sizes[0];
    ASSERT_EQ(from_source.size(), from_memory.size()) << what << ", pieces of " << sizes[0];
    for (std::size_t k = 0; k < from_source.size(); ++k) {
      if (!(from_source[k] == from_memory[k])) {
        FAIL() << what << ", pieces of " << sizes[0] << ", line " << k << ": " << Hex(from_source[k].text) << " at "
               << from_source[k].consumed << " / " << from_source[k].left << "\nexpected " << Hex(from_memory[k].text)
               << " at " << from_memory[k].consumed << " / " << from_memory[k].left;
      }
    }
  }
}

// Puts the mark in front and then each unit in the chosen order: U+3042 becomes 42 30 in little
// endian and 30 42 in big endian. Bytes are added one by one, so U+0000 in the text is kept.
std::string Utf16Bytes(std::u16string_view text, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t c : text) {
    const char hi = static_cast<char>(c >> 8);
    const char lo = static_cast<char>(c & 0xFF);
    bytes += big_endian ? hi : lo;
    bytes += big_endian ? lo : hi;
  }
  return bytes;
}

TEST(LineReader, SmallFiles) {
  // Rows without a mark hold only ASCII, so they don't depend on the code page. In "ab\r\0cd\n"
  // the CR closes ab and the zero byte then ends the text without adding a line. A UTF-8 sequence
  // cut off by the end of the file still yields one U+FFFD.
  const struct {
    std::string bytes;
    std::vector<std::u16string> expected;
  } test_data[] = {
      {"", {}},
      {"\xEF\xBB\xBF", {}},
      {"\xFF\xFE", {}},
      {"\xFF\xFE" "a", {}},  // odd last byte ignored
      {"a", {u"a"}},
      {"a\r\nb\rc\nd", {u"a", u"b", u"c", u"d"}},
      {"a\n\rb", {u"a", u"", u"b"}},
      {"a\r\r\n", {u"a", u""}},
      {"\r\n", {u""}},
      {"\r", {u""}},
      {std::string("ab\r\0cd\n", 7), {u"ab"}},
      {std::string("\0abc", 4), {}},
      {"\xEF\xBB\xBF" "\xE3\x81\x82\r\n\xE3\x81", {u"\u3042", u"\uFFFD"}},
      {Utf16Bytes(u"a\r\nb\r", false), {u"a", u"b"}},
      {Utf16Bytes(u"a\r\nb\r", true), {u"a", u"b"}},
      {Utf16Bytes(std::u16string(u"x\0y", 3), false), {u"x"}},
  };
  for (const auto& t : test_data) {
    Encoding found = Encoding::Ansi;
    EXPECT_EQ(LinesOfReader(t.bytes, found), t.expected) << Hex(t.bytes);
    // The same bytes go through the source in pieces as well, which the check against the written
    // lines doesn't cover.
    ExpectSameAsWhole(t.bytes, Hex(t.bytes));
  }
}

TEST(LineReader, CodePage932LeadBytesAndBreaks) {
  if (!AnsiIs932()) GTEST_SKIP() << "ANSI code page is " << platform::AnsiCodePage();
  // Breaks can't be found by searching the raw bytes for CR and LF, since a lead byte may own the
  // one after it. In 81 0D 0A the CR belongs to 81 and the LF still ends the line. A zero byte is
  // not taken: "a\x81\0b" ends after U+30FB and b is never read.
  const struct {
    std::string bytes;
    std::vector<std::u16string> expected;
  } test_data[] = {
      {"\x82\xA0\r\n\xB1", {u"\u3042", u"\uFF71"}},
      // A lead byte takes the line feed after it: the two lines become one.
      {"a\x81\nb\r\nc", {u"a\u30FBb", u"c"}},
      {"a\x81\r\nb", {u"a\u30FB", u"b"}},  // the carriage return is taken
      {std::string("a\x81\0b", 4), {u"a\u30FB"}},
  };
  for (const auto& t : test_data) {
    Encoding found = Encoding::Utf8;
    EXPECT_EQ(LinesOfReader(t.bytes, found), t.expected) << Hex(t.bytes);
    EXPECT_EQ(found, Encoding::Ansi);
  }
}

// Breaks, lead bytes, marks of long sequences and U+0000 at and around the
// places where the reader cuts the file into pieces, in every encoding.
TEST(LineReader, BreaksAroundPieceBoundaries) {
  // Breaks, unfinished lead bytes and multi-byte sequences of at most six bytes, to be laid across
  // a boundary. Some are valid in one encoding and broken in the other, which is fine because the
  // expected lines come from decoding the whole.
  const std::string byte_tails[] = {"\r\n", "\r", "\n", "\n\r", "\x81\n", "\x81\r\n", "\xE3\x81\x82\n",
                                    "\xE3\n", "\xF0\x9F\x98\x80\r\n", std::string("\0", 1), "\r\r\n\n"};
  const std::u16string unit_tails[] = {u"\r\n", u"\r", u"\n", u"\n\r", u"\U0001F600\r\n", std::u16string(1, u'\0'),
                                       u"\r\r\n\n"};
  for (const std::size_t piece : {std::size_t{1} << 16, std::size_t{1} << 17}) {
    // Moves the tail byte by byte over the boundary. Six bytes before it the longest tail just
    // fits in front; four bytes after it the tail lies wholly behind.
    for (std::size_t at = piece - 6; at <= piece + 4; ++at) {
      for (const std::string& tail : byte_tails) {
        // An empty mark sends the bytes through the ANSI code page, the other through UTF-8. The
        // three mark bytes also shift the tail against the boundary.
        for (const std::string_view mark : {"", "\xEF\xBB\xBF"}) {
          std::string bytes(mark);
          bytes.append(at, 'a');
          // Overwrites a letter and inserts nothing, so the tail keeps its offset while the line
          // before it starts in the middle of the piece.
          bytes[mark.size() + at / 2] = '\n';
          bytes += tail;
          // Text behind the tail shows whether the reader carries on at the right byte after the
          // boundary.
          bytes.append(300, 'b');
          bytes += "\r\nend";
          ExpectSameAsWhole(bytes, "byte tail " + Hex(tail) + " at " + std::to_string(at));
        }
      }
      for (const std::u16string& tail : unit_tails) {
        for (const bool big_endian : {false, true}) {
          // Halved because each unit takes two bytes: at 65530 there are 32765 units, and after
          // the two mark bytes the tail starts at byte 65532. An odd value of at rounds down and
          // repeats the position before it.
          std::u16string text(at / 2, u'a');
          text[at / 4] = u'\n';
          text += tail;
          text += u"bbb\r\nend";
          std::string bytes = Utf16Bytes(text, big_endian);
          ExpectSameAsWhole(bytes, "unit tail " + Hex(tail) + " at " + std::to_string(at));
          bytes += 'z';  // an odd last byte
          ExpectSameAsWhole(bytes, "unit tail " + Hex(tail) + " at " + std::to_string(at) + " and an odd byte");
        }
      }
    }
  }
}

TEST(LineReader, RandomFiles) {
  // A fixed seed makes a failing file number reproducible. Values are taken with % from the
  // generator itself, whose sequence the C++ standard fixes, unlike that of the library's
  // distributions.
  std::mt19937 rng(274);
  // Joined at random, these form both whole and broken sequences: E3 followed by 81 82 is U+3042
  // in UTF-8, while 81 before a line feed takes it in code page 932. After a UTF-16 mark the same
  // bytes simply pair up into units.
  const std::string pieces[] = {"a",    "12.5 ", "\r",   "\n",   "\r\n",   "\x81", "\x82\xA0", "\xB1",
                                "\xE3", "\x81\x82", "\xF0\x9F\x98\x80", "\xFF", " \t", "\"", std::string("\0", 1)};
  const char* const marks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
  for (int file = 0; file < 60; ++file) {
    std::string bytes = marks[file % 4];
    // About a third of the files are 400000 bytes or more and span several pieces; the others aim
    // below 20000, and a size no larger than the mark leaves the mark alone.
    const std::size_t size = rng() % 3 == 0 ? 400000 + rng() % 200000 : rng() % 20000;
    // U+0000 only now and then, so that most files run to their end.
    const bool with_nul = file % 5 == 0;
    while (bytes.size() < size) {
      const std::string& p = pieces[rng() % std::size(pieces)];
      if (p[0] == '\0' && !with_nul) continue;
      if (rng() % 50 == 0) {
        bytes.append(rng() % 150000, 'L');  // a line longer than a piece
      } else {
        bytes += p;
      }
    }
    ExpectSameAsWhole(bytes, "file " + std::to_string(file));
  }
}

// A source that stops part way (a read that fails) ends the text there: the
// lines are those of the bytes it handed over.
TEST(LineReader, SourceThatStopsPartWay) {
  std::mt19937 rng(932);
  // Mixes breaks, two-byte characters and ASCII, so a stop may fall inside a character or between
  // CR and LF.
  std::string bytes;
  while (bytes.size() < 300000) bytes += rng() % 7 == 0 ? "\r\n" : rng() % 5 == 0 ? "\x82\xA0" : "ab ";
  // Covers a source that gives nothing, one that stops after a single byte, stops on and just past
  // powers of two, and one that lacks only the last byte.
  for (const std::size_t stop : {std::size_t{0}, std::size_t{1}, std::size_t{5000}, std::size_t{65536},
                                 std::size_t{262145}, bytes.size() - 1}) {
    Encoding found = Encoding::Ansi;
    std::vector<std::u16string> lines;
    // Only the text is kept for the comparison, because the two readers are told different sizes:
    // the full file here, the shortened one below.
    for (const ReadLine& line : LinesFromSource(bytes, {4096}, stop, found)) lines.push_back(line.text);
    Encoding prefix_found = Encoding::Ansi;
    EXPECT_EQ(lines, LinesOfReader(std::string_view(bytes).substr(0, stop), prefix_found)) << stop;
  }
}

// -------------------------------------------------------------------- UTF-8

TEST(Utf8ToUtf16, ValidAndInvalidSequences) {
  // Bytes that could still begin a valid sequence are replaced together, others one at a time. E3
  // 81 before a gives one U+FFFD, but E0 80 AF gives three, since 80 can't follow E0. In the
  // standard's example F1 80 80, E1 80 and C2 give one each. A mark is not skipped here: EF BB BF
  // becomes U+FEFF.
  const struct {
    std::string bytes;
    std::u16string expected;
  } test_data[] = {
      {"", u""},
      {"abc", u"abc"},
      {std::string("a\0b", 3), Units({'a', 0, 'b'})},
      {"\xC2\x80", u"\u0080"},
      {"\xDF\xBF", u"\u07FF"},
      {"\xE0\xA0\x80", u"\u0800"},
      {"\xE3\x81\x82", u"\u3042"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xEF\xBB\xBF", u"\uFEFF"},
      {"\xF0\x90\x80\x80", u"\U00010000"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      // One U+FFFD per maximal invalid subpart.
      {"\x80", u"\uFFFD"},
      {"\xBF\x80", u"\uFFFD\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"\xC1\xBF", u"\uFFFD\uFFFD"},
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xED\x9F\xBF", u"\uD7FF"},
      {"\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xFE\xFF", u"\uFFFD\uFFFD"},
      {"\xE3\x81", u"\uFFFD"},
      {"\xE3\x81" "a", u"\uFFFDa"},
      {"\xE3" "a", u"\uFFFDa"},
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xF0\x9F\x98" "\xF0\x9F\x98\x80", u"\uFFFD\U0001F600"},
      {"\xC2", u"\uFFFD"},
      {"\xC2\xC2\x80", u"\uFFFD\u0080"},
      {"\xE3\x81\r\n", u"\uFFFD\r\n"},
      // The example of the Unicode standard (U+FFFD substitution).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      // Across the eight-byte ASCII steps.
      {"abcdefg\xE3\x81\x82hijklmnopq\xFF" "rstuvwxyz0123", u"abcdefg\u3042hijklmnopq\uFFFDrstuvwxyz0123"},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(Hex(textcodec::Utf8ToUtf16(t.bytes)), Hex(t.expected)) << Hex(t.bytes);
  }
}

TEST(Utf16ToUtf8, ValidTextAndLoneSurrogates) {
  // A surrogate without its partner becomes U+FFFD, EF BF BD, and the scan resumes at the very
  // next unit. In D800 D800 DC00 the first is alone and the other two still join as U+10000, F0 90
  // 80 80.
  const struct {
    std::u16string text;
    std::string expected;
  } test_data[] = {
      {u"", ""},
      {u"abc", "abc"},
      {Units({0}), std::string("\0", 1)},
      {u"\u007F", "\x7F"},
      {u"\u0080", "\xC2\x80"},
      {u"\u07FF", "\xDF\xBF"},
      {u"\u0800", "\xE0\xA0\x80"},
      {u"\u3042", "\xE3\x81\x82"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      {u"\U00010000", "\xF0\x90\x80\x80"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {Units({0xD83D}), "\xEF\xBF\xBD"},
      {Units({0xDE00}), "\xEF\xBF\xBD"},
      {Units({'a', 0xD83D, 'b'}), "a\xEF\xBF\xBD" "b"},
      {Units({0xDE00, 0xD83D}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {Units({0xD800, 0xD800, 0xDC00}), "\xEF\xBF\xBD\xF0\x90\x80\x80"},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(Hex(textcodec::Utf16ToUtf8(t.text)), Hex(t.expected)) << Hex(t.text);
    // Starts non-empty to prove that the call adds behind existing content and doesn't replace it.
    std::string appended = "x";
    textcodec::AppendUtf8(appended, t.text);
    EXPECT_EQ(appended, "x" + t.expected);
  }
}

// Only well-formed text can come back unchanged, so the generator never emits half a pair; a lone
// surrogate would return as U+FFFD.
TEST(Utf8, RandomTextRoundTrips) {
  std::mt19937 rng(8);
  for (int k = 0; k < 2000; ++k) {
    std::u16string text;
    const int n = static_cast<int>(rng() % 64);
    for (int j = 0; j < n; ++j) {
      const unsigned kind = rng() % 4;
      if (kind == 0) {
        text.push_back(static_cast<char16_t>(rng() % 0x80));
      } else if (kind == 1) {
        char16_t c;
        // Draws again while the value lies in the surrogate range.
        do c = static_cast<char16_t>(rng() % 0x10000); while (c >= 0xD800 && c <= 0xDFFF);
        text.push_back(c);
      } else if (kind == 2) {
        // Spans U+10000 to U+10FFFF, all that a surrogate pair can express.
        const unsigned cp = 0x10000 + rng() % 0x100000;
        // The upper ten bits of the offset go into the first unit and the lower ten into the
        // second. For U+1F600 the offset is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 +
        // 0x200 = 0xDE00.
        text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        text.append(u"\u56F3\u9762 ");
      }
    }
    ASSERT_EQ(textcodec::Utf8ToUtf16(textcodec::Utf16ToUtf8(text)), text) << Hex(text);
  }
}

// ------------------------------------------------------------ ANSI encoding

TEST(Utf16ToAnsi, CodePage932) {
  if (!AnsiIs932()) GTEST_SKIP() << "ANSI code page is " << platform::AnsiCodePage();
  // Replacement counts characters, not units: a full surrogate pair gives one "?", two unpaired
  // halves give two, and D800 D800 DC00 gives two, one for the lone half and one for the pair.
  // U+00A5 must not turn into a backslash, nor U+00E9 into a plain e.
  const struct {
    std::u16string text;
    std::string expected;
  } test_data[] = {
      {u"", ""},
      {u"abc", "abc"},
      {Units({0}), std::string("\0", 1)},
      {u"\\~", "\\~"},
      {u"\u3042", "\x82\xA0"},
      {u"\u3000", "\x81\x40"},
      {u"\uFF71\uFF9F", "\xB1\xDF"},
      {u"\u56F3\u9762\u30C4\u30FC\u30EB", "\x90\x7D\x96\xCA\x83\x63\x81\x5B\x83\x8B"},
      {u"<\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF>", "<\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E>"},
      {u"\u30FB", "\x81\x45"},
      {u"\u2252", "\x81\xE0"},
      {u"\u2460", "\x87\x40"},
      {u"\u0080", "\x80"},
      {u"\uF8F0", "\xA0"},
      // No best fit: every character without its own code becomes one "?".
      {u"\u00A5", "?"},
      {u"\u00E9", "?"},
      {u"\u2014", "?"},
      {u"\uFFFD", "?"},
      {u"\U0001F600", "?"},
      {u"a\U0001F600b", "a?b"},
      {Units({0xD83D}), "?"},
      {Units({0xDE00}), "?"},
      {Units({0xDE00, 0xD83D}), "??"},
      {Units({0xD800, 0xD800, 0xDC00}), "??"},
      {Units({0xD83D, 'x'}), "?x"},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(Hex(textcodec::Utf16ToAnsi(t.text)), Hex(t.expected)) << Hex(t.text);
    std::string appended = "x";
    // The platform function that appends is held to the same table, and must leave the x in front
    // alone.
    platform::AppendAnsi(appended, t.text);
    EXPECT_EQ(appended, "x" + t.expected);
  }
}

// -------------------------------------------------------------- EncodeLines

TEST(EncodeLines, Bytes) {
  // When the ANSI code page is itself UTF-8, even output asked for as ANSI is expected to begin
  // with the mark, so the table takes its prefix from here.
  const bool ansi_is_utf8 = platform::AnsiCodePage() == 65001;
  const std::string ansi_mark = ansi_is_utf8 ? "\xEF\xBB\xBF" : "";
  const struct {
    std::vector<std::u16string> lines;
    // Upper limit on the lines written: 2 of three lines writes two, 5 of two lines writes both.
    // Every written line ends in CR LF, the last included, and with no lines only the mark, if
    // any, remains.
    std::size_t count;
    bool utf8;
    std::string expected;
  } test_data[] = {
      {{}, 0, true, "\xEF\xBB\xBF"},
      {{}, 0, false, ansi_mark},
      {{u"hq"}, 1, false, ansi_mark + "hq\r\n"},
      {{u"hq"}, 1, true, "\xEF\xBB\xBFhq\r\n"},
      {{u"a", u"b", u"c"}, 2, true, "\xEF\xBB\xBF" "a\r\nb\r\n"},
      {{u"a", u"b", u"c"}, 2, false, ansi_mark + "a\r\nb\r\n"},
      {{u"a", u"b"}, 5, false, ansi_mark + "a\r\nb\r\n"},  // count beyond the lines
      {{u"a", u"", u"b"}, 3, true, "\xEF\xBB\xBF" "a\r\n\r\nb\r\n"},
      {{u"ch 1 2 3 4 \"ab\"", u"hd"}, 2, true, "\xEF\xBB\xBF" "ch 1 2 3 4 \"ab\"\r\nhd\r\n"},
      {{u"x\ry"}, 1, true, "\xEF\xBB\xBFx\ry\r\n"},  // written unchanged
      {{u"ch 0 0 1 0 \"\u56F3\u9762"}, 1, true, "\xEF\xBB\xBF" "ch 0 0 1 0 \"\xE5\x9B\xB3\xE9\x9D\xA2\r\n"},
      {{Units({'a', 0xDE00})}, 1, true, "\xEF\xBB\xBF" "a\xEF\xBF\xBD\r\n"},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(Hex(textcodec::EncodeLines(t.lines, t.count, t.utf8)), Hex(t.expected))
        << t.lines.size() << " lines, count " << t.count << ", utf8 " << t.utf8;
  }
}

TEST(EncodeLines, CodePage932Bytes) {
  if (!AnsiIs932()) GTEST_SKIP() << "ANSI code page is " << platform::AnsiCodePage();
  // The last line ends in half a surrogate pair. It must become its own "?" and leave the CR LF
  // after it intact, even when lines are encoded together.
  const std::vector<std::u16string> lines = {u"cn\"<\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF>", u"\U0001F600\u00E9",
                                             Units({'a', 0xD83D})};
  EXPECT_EQ(Hex(textcodec::EncodeLines(lines, lines.size(), false)),
            Hex("cn\"<\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E>\r\n??\r\na?\r\n"));
}

TEST(EncodeLines, ManyAndLongLinesMatchLineByLineEncoding) {
  std::vector<std::u16string> lines;
  for (int k = 0; k < 200000; ++k) {
    // Lines of 8 or 10 units, so the places where batches end don't keep in step with the lines.
    // The emoji puts a surrogate pair right before a line break.
    lines.push_back(u"ch " + std::u16string(1, static_cast<char16_t>(u'0' + k % 10)) + u" \"\u56F3\u9762" +
                    (k % 7 == 0 ? u"\U0001F600" : u""));
  }
  lines.push_back(std::u16string(300000, u'\u3042'));  // longer than one batch
  lines.push_back(u"end");
  for (const bool utf8 : {false, true}) {
    // The condition groups as (utf8 or code page 65001), so the mark is expected in both cases.
    std::string expected = utf8 || platform::AnsiCodePage() == 65001 ? "\xEF\xBB\xBF" : "";
    for (const auto& line : lines) {
      expected += utf8 ? textcodec::Utf16ToUtf8(line) : textcodec::Utf16ToAnsi(line);
      expected += "\r\n";
    }
    EXPECT_EQ(textcodec::EncodeLines(lines, lines.size(), utf8), expected) << "utf8 " << utf8;
  }
}

TEST(EncodeLinesInPieces, PiecesMakeTheWholeBytes) {
  std::vector<std::u16string> lines;
  for (int k = 0; k < 30000; ++k) lines.push_back(u"lc" + std::u16string(k % 40, u'\u56F3') + u" 12.5");
  lines.push_back(std::u16string(200000, u'a'));  // longer than a piece
  lines.push_back(u"\U0001F600");
  for (const bool utf8 : {false, true}) {
    // Nothing but a possible mark, a single line, all lines, and a count beyond the end, which
    // must act like all lines.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, lines.size(), lines.size() + 5}) {
      std::string joined;
      std::size_t pieces = 0;
      std::size_t largest = 0;
      // The piece is copied inside the callback, so the test doesn't rely on the view afterwards.
      // Returning true asks for the next piece.
      EXPECT_TRUE(textcodec::EncodeLinesInPieces(lines, count, utf8, [&](std::string_view piece) {
        joined.append(piece);
        ++pieces;
        largest = std::max(largest, piece.size());
        return true;
      }));
      // Compared inside EXPECT_TRUE so that a failure doesn't print both texts, which run to about
      // 2.2 million bytes in UTF-8.
      EXPECT_TRUE(joined == textcodec::EncodeLines(lines, count, utf8)) << "utf8 " << utf8 << ", " << count << " lines";
      if (count >= lines.size()) {
        // Together with the size limit below, this shows that the output really is split and not
        // collected and passed on in one go.
        EXPECT_GT(pieces, 10u);
        EXPECT_LT(largest, 1000000u);  // only the long line makes a large piece
      }
    }
  }
}

TEST(EncodeLinesInPieces, StopsAtTheFirstRefusal) {
  // Each line makes 17 bytes with its CR LF, 1.7 million in all, enough to need more than two
  // pieces.
  const std::vector<std::u16string> lines(100000, u"0.5 1.5 2.5 3.5");
  int calls = 0;
  EXPECT_FALSE(textcodec::EncodeLinesInPieces(lines, lines.size(), false, [&calls](std::string_view) {
    ++calls;
    // Accepts the first piece and refuses the second. The count must then stay at 2, which shows
    // that nothing is offered after a refusal, and the refusal has to come back as false.
    return calls < 2;
  }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
