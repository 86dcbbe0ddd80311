// Mapping files: the bytes written for the value cells, every form a
// spreadsheet may save them in, every error with its message, all or
// nothing, and the files LibreOffice Calc saved from an export.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "MappingFile.h"
#include "Platform.h"
#include "TestSupport.h"
#include "TextCodec.h"

namespace {

using mappingfile::Change;
using mappingfile::Table;
using testsupport::U8;

constexpr Table kColour = Table::Colour;
constexpr Table kLineType = Table::LineType;

// Builds inputs in the platform's ANSI encoding for the code page 932 cases below, so those cases
// rest on this conversion yielding code page 932 bytes.
std::string Ansi(std::u16string_view text) { return platform::Utf16ToAnsi(text); }

// std::to_string yields only ASCII digits and a possible minus sign, so widening each char to one
// UTF-16 unit is exact.
std::u16string IStrOf(int n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// The texts of both grids, one per row. Index r holds SXF-No r + 1, so colours run from 1 to 256
// and line types from 1 to 32. Each cell starts as "0", and a test overwrites just the rows it is
// about.
struct Cells {
  std::vector<std::u16string> colours = std::vector<std::u16string>(256, u"0");
  std::vector<std::u16string> line_types = std::vector<std::u16string>(32, u"0");
};

std::string Written(const Cells& cells) { return mappingfile::Write(cells.colours, cells.line_types); }

// The expected file: the mark, the header and one line per row.
std::string ExpectedFile(const Cells& cells, const std::vector<std::string>& colour_fields,
                         const std::vector<std::string>& ltp_fields) {
  std::string out = "\xEF\xBB\xBF" + U8(u"種別,SXF-No,値") + "\r\n";
  // The fields are put in exactly as the caller spells them, quotes included. The helper does no
  // escaping of its own, so it cannot repeat a mistake of the writer and hide it.
  for (std::size_t r = 0; r < cells.colours.size(); ++r) {
    out += U8(u"線色") + "," + std::to_string(r + 1) + "," + colour_fields[r] + "\r\n";
  }
  // Numbering starts again at 1 for the line types, so a number identifies a row only together
  // with its kind.
  for (std::size_t r = 0; r < cells.line_types.size(); ++r) {
    out += U8(u"線種") + "," + std::to_string(r + 1) + "," + ltp_fields[r] + "\r\n";
  }
  return out;
}

TEST(MappingFileWrite, BytesForATableOfGrids) {
  struct Case {
    const char* what;
    int colour_row;                // 1-based row of SG1 given text, or 0
    std::u16string colour_text;
    int ltp_row;
    std::u16string ltp_text;
    std::string colour_field;      // as the file must hold it
    std::string ltp_field;
  };
  // A field with a comma, a quote or a line break is enclosed in quotes, and quotes inside it are
  // doubled: the three characters "3" become """3""", and a" becomes "a""". Blanks and full-width
  // digits do not cause quoting and are not normalised on writing. Rows 256 and 32 are the last of
  // their tables.
  const Case cases[] = {
      {"all zero", 0, u"", 0, u"", "", ""},
      {"empty cells stay empty", 256, u"", 32, u"", "", ""},
      {"plain numbers", 1, u"2", 16, u"19", "2", "19"},
      {"a comma is quoted", 5, u"1,2", 3, u"a,", "\"1,2\"", "\"a,\""},
      {"a quote is doubled", 7, u"\"3\"", 4, u"x\"y", "\"\"\"3\"\"\"", "\"x\"\"y\""},
      {"a line break is quoted", 9, u"1\r\n2", 5, u"\n", "\"1\r\n2\"", "\"\n\""},
      {"full-width text typed as it is", 2, u"３", 2, u"１１", U8(u"３"), U8(u"１１")},
      {"blanks kept", 3, u" 4 ", 6, u"　5", " 4 ", U8(u"　5")},
      {"a quote inside a plain text", 4, u"a\"", 1, u"ｱｲ", "\"a\"\"\"", U8(u"ｱｲ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cells cells;
    // The same "0" as in a fresh Cells. A row of 0 in the case skips the overwriting below, so the
    // first case expects the untouched defaults.
    std::vector<std::string> colour_fields(256, "0"), ltp_fields(32, "0");
    if (c.colour_row > 0) {
      cells.colours[c.colour_row - 1] = c.colour_text;
      colour_fields[c.colour_row - 1] = c.colour_field;
    }
    if (c.ltp_row > 0) {
      cells.line_types[c.ltp_row - 1] = c.ltp_text;
      ltp_fields[c.ltp_row - 1] = c.ltp_field;
    }
    const std::string bytes = Written(cells);
    // Comparing the whole file, not just the changed lines, also catches a value that ends up in a
    // second row or shifts the rows after it.
    EXPECT_EQ(bytes, ExpectedFile(cells, colour_fields, ltp_fields));
  }
}

TEST(MappingFileWrite, TheIssuesExampleLines) {
  Cells cells;
  cells.colours[0] = u"2";
  cells.colours[255] = u"";
  cells.line_types[0] = u"1";
  const std::string bytes = Written(cells);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  // The three bytes of the mark are cut off before decoding, so that the first line can be
  // compared with the bare header. The final CR LF must not produce an empty extra line, or the
  // count below would be 290.
  const std::vector<std::u16string> lines = textcodec::SplitLines(textcodec::Utf8ToUtf16(bytes.substr(3)));
  ASSERT_EQ(lines.size(), 289u);  // the header and 288 rows
  EXPECT_EQ(lines[0], u"種別,SXF-No,値");
  EXPECT_EQ(lines[1], u"線色,1,2");
  // With the header at index 0, colour row n is at index n and line type row n at 256 + n: the
  // last line type, 32, is at 288.
  EXPECT_EQ(lines[256], u"線色,256,");
  EXPECT_EQ(lines[257], u"線種,1,1");
  EXPECT_EQ(lines[288], u"線種,32,0");
  // Every line ends with CR LF, none with a lone LF.
  std::size_t crlf = 0, lf = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Both counts belong to the if, joined by the comma operator; the comparison adds 1 to crlf
    // when a CR comes just before the LF. The test i > 0 keeps the first byte from looking before
    // the start of the string.
    if (bytes[i] == '\n') ++lf, crlf += i > 0 && bytes[i - 1] == '\r';
  }
  EXPECT_EQ(lf, 289u);
  EXPECT_EQ(crlf, 289u);
}

// --------------------------------------------------------------- reading

std::string Header() { return U8(u"種別,SXF-No,値"); }
// The row is not checked, so error cases can ask for 0 or 300. The value goes in raw: callers
// quote it themselves and may append further columns, as in "2,a,\"b,c\"".
std::string Colour(int row, const std::string& value) { return U8(u"線色") + "," + std::to_string(row) + "," + value; }
std::string Ltp(int row, const std::string& value) { return U8(u"線種") + "," + std::to_string(row) + "," + value; }

// The line end follows the last line too, and an empty string gives a blank line. A case that
// needs a file without a final line end has to put it together by hand.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

TEST(MappingFileRead, EveryFormASpreadsheetSaves) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Change> changes;
  };
  const std::string mark = "\xEF\xBB\xBF";
  // Changes are compared as a list, so their order counts: they come in the order of the file's
  // lines, which is why the case with swapped rows has its own list.
  const std::vector<Change> two = {{kColour, 1, u"2"}, {kLineType, 32, u"19"}};
  // Outer blanks go and full-width digits become ASCII, but the spelling is otherwise kept: "+3",
  // "-0", "03" and "0x0C" are not turned into plain numbers. The limit of 32 applies after
  // trimming: 31 blanks, then 32 zeros make a field of 63 characters, yet it is accepted.
  const Case cases[] = {
      {"as written, with the mark", mark + Lines({Header(), Colour(1, "2"), Ltp(32, "19")}), two},
      {"UTF-8 without the mark", Lines({Header(), Colour(1, "2"), Ltp(32, "19")}), two},
      {"code page 932",
       Lines({Ansi(u"種別,SXF-No,値"), Ansi(u"線色,1,2"), Ansi(u"線種,32,19")}), two},
      {"code page 932 with half-width katakana",
       Lines({Ansi(u"線色,1,2"), Ansi(u"線種,32,19,ｿﾘｯﾄﾞ")}), two},
      {"LF only", mark + Lines({Header(), Colour(1, "2"), Ltp(32, "19")}, "\n"), two},
      {"lone CR", mark + Lines({Header(), Colour(1, "2"), Ltp(32, "19")}, "\r"), two},
      {"no final line end", mark + Header() + "\r\n" + Colour(1, "2") + "\r\n" + Ltp(32, "19"), two},
      {"no header", Lines({Colour(1, "2"), Ltp(32, "19")}), two},
      {"quoted fields", Lines({"\"" + U8(u"線色") + "\",\"1\",\"2\"", "\"" + U8(u"線種") + "\",32,\"19\""}), two},
      {"extra columns ignored",
       Lines({Header() + ",x,y", Colour(1, "2,a,\"b,c\""), Ltp(32, "19,,,,")}), two},
      {"rows in any order", Lines({Ltp(32, "19"), Header(), Colour(1, "2")}),
       {{kLineType, 32, u"19"}, {kColour, 1, u"2"}}},
      {"blank lines skipped", Lines({"", Header(), "", ",,", " , , ", Colour(1, "2"), "", Ltp(32, "19"), ""}), two},
      {"values normalised as typed", Lines({Colour(1, U8(u"　２ ")), Ltp(32, U8(u"１９")), Colour(2, "\t3")}),
       {{kColour, 1, u"2"}, {kLineType, 32, u"19"}, {kColour, 2, u"3"}}},
      {"SXF-No in full-width digits and blanks", Lines({U8(u"線色,　１２ ,4"), U8(u" 線種 ,007,5")}),
       {{kColour, 12, u"4"}, {kLineType, 7, u"5"}}},
      {"empty value stays empty", Lines({Colour(256, ""), Ltp(1, "\"\"")}),
       {{kColour, 256, u""}, {kLineType, 1, u""}}},
      {"integers as OK reads them", Lines({Colour(3, "+3"), Ltp(5, "-0"), Colour(4, U8(u"０３")), Ltp(6, "0x0C")}),
       {{kColour, 3, u"+3"}, {kLineType, 5, u"-0"}, {kColour, 4, u"03"}, {kLineType, 6, u"0x0C"}}},
      {"the limits of the values", Lines({Colour(1, "0"), Colour(2, "9"), Ltp(1, "11"), Ltp(2, "19"), Ltp(3, "9")}),
       {{kColour, 1, u"0"}, {kColour, 2, u"9"}, {kLineType, 1, u"11"}, {kLineType, 2, u"19"}, {kLineType, 3, u"9"}}},
      {"32 units are the most", Lines({Colour(1, std::string(31, ' ') + "0" + std::string(31, '0'))}),
       {{kColour, 1, std::u16string(u"0") + std::u16string(31, u'0')}}},
      {"a header line wherever a sort put it", Lines({Colour(1, "2"), Header() + ",x", Ltp(32, "19")}), two},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const mappingfile::ReadResult r = mappingfile::Read(c.bytes);
    EXPECT_TRUE(r.ok()) << U8(r.error);
    EXPECT_EQ(r.changes, c.changes);
  }
}

TEST(MappingFileRead, EveryErrorNamesItsLineAndWhy) {
  struct Case {
    const char* what;
    std::string bytes;
    // Counted from 1 as lines of the file, or 0 when the refusal concerns the file as a whole; the
    // message then has no line prefix.
    int line;
    std::u16string message;
  };
  const std::string mark = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"SXF-No out of range for colours", Lines({Header(), Colour(1, "2"), Colour(2, "3"), "", Colour(300, "1")}),
       5, u"5 行目: 線色 の SXF-No 300 は範囲外です"},
      {"SXF-No 0", Lines({Colour(0, "1")}), 1, u"1 行目: 線色 の SXF-No 0 は範囲外です"},
      {"SXF-No 33 for line types", Lines({Ltp(33, "1")}), 1, u"1 行目: 線種 の SXF-No 33 は範囲外です"},
      {"SXF-No 257", Lines({Colour(257, "1")}), 1, u"1 行目: 線色 の SXF-No 257 は範囲外です"},
      {"a long SXF-No is cut", Lines({U8(u"線色,") + std::string(5000, '9') + ",1"}), 1,
       u"1 行目: 線色 の SXF-No 99999999999999999999… は範囲外です"},
      {"SXF-No not a number", Lines({U8(u"線色,-1,1")}), 1, u"1 行目: 線色 の SXF-No 「-1」 は数ではありません"},
      {"SXF-No empty", Lines({U8(u"線種,,1")}), 1, u"1 行目: 線種 の SXF-No 「」 は数ではありません"},
      {"SXF-No --- of row 16", Lines({U8(u"線種,---,1")}), 1, u"1 行目: 線種 の SXF-No 「---」 は数ではありません"},
      {"unknown kind", Lines({Header(), U8(u"色,1,2")}), 2, u"2 行目: 種別 「色」 は 線色 でも 線種 でもありません"},
      {"a long kind is cut", Lines({std::string(30, 'k') + ",1,2"}), 1,
       u"1 行目: 種別 「kkkkkkkkkkkkkkkkkkkk…」 は 線色 でも 線種 でもありません"},
      {"too few columns", Lines({Header(), U8(u"線色,1")}), 2,
       u"2 行目: 列が足りません（種別,SXF-No,値 の 3 列が要ります）"},
      {"a row given twice", Lines({Header(), Colour(5, "1"), Ltp(5, "1"), Colour(5, "2")}), 4,
       u"4 行目: 線色 の SXF-No 5 は 2 行目にもあります"},
      {"a row given twice with other digits", Lines({Ltp(7, "1"), U8(u"線種,００７,2")}), 2,
       u"2 行目: 線種 の SXF-No 7 は 1 行目にもあります"},
      {"colour value 10", Lines({Colour(1, "10")}), 1, u"1 行目: 線色 の SXF-No 1 の値 「10」 は使えません（0～9）"},
      {"colour value -1", Lines({Colour(2, U8(u"－１"))}), 1,
       u"1 行目: 線色 の SXF-No 2 の値 「-1」 は使えません（0～9）"},
      {"line type value 10", Lines({Ltp(3, "10")}), 1,
       u"1 行目: 線種 の SXF-No 3 の値 「10」 は使えません（0～9、11～19）"},
      {"line type value 20", Lines({Ltp(3, "20")}), 1,
       u"1 行目: 線種 の SXF-No 3 の値 「20」 は使えません（0～9、11～19）"},
      // OK would read each of these as 0, that is as no change.
      {"a decimal point", Lines({Header(), Colour(1, "3.0")}), 2,
       u"2 行目: 線色 の SXF-No 1 の値 「3.0」 は整数ではありません"},
      {"an exponent", Lines({Ltp(2, "3e0")}), 1, u"1 行目: 線種 の SXF-No 2 の値 「3e0」 は整数ではありません"},
      {"letters", Lines({Colour(3, "abc")}), 1, u"1 行目: 線色 の SXF-No 3 の値 「abc」 は整数ではありません"},
      {"a comma in quotes", Lines({Colour(4, "\"3,4\"")}), 1,
       u"1 行目: 線色 の SXF-No 4 の値 「3,4」 は整数ではありません"},
      {"an inner blank", Lines({Colour(5, "3 4")}), 1, u"1 行目: 線色 の SXF-No 5 の値 「3 4」 は整数ではありません"},
      {"a no-break space before it", Lines({Colour(6, U8(u"\u00A03"))}), 1,
       u"1 行目: 線色 の SXF-No 6 の値 「\u00A03」 は整数ではありません"},
      {"a sign alone", Lines({Colour(7, "-")}), 1, u"1 行目: 線色 の SXF-No 7 の値 「-」 は整数ではありません"},
      {"U+FFFD from a bad byte", mark + Lines({Colour(8, "\xFF" "3")}), 1,
       u"1 行目: 線色 の SXF-No 8 の値 「\uFFFD3」 は整数ではありません"},
      {"a code page 932 lead byte cut off", Ansi(u"線色,9,3") + "\x81", 1,
       u"1 行目: 線色 の SXF-No 9 の値 「3\u30FB」 は整数ではありません"},
      {"too large for OK", Lines({Colour(10, "99999999999")}), 1,
       u"1 行目: 線色 の SXF-No 10 の値 「99999999999」 は使えません（0～9）"},
      {"too large with a sign", Lines({Ltp(11, "-2147483649")}), 1,
       u"1 行目: 線種 の SXF-No 11 の値 「-2147483649」 は使えません（0～9、11～19）"},
      {"a value longer than 32", Lines({Colour(1, std::string(33, '0'))}), 1,
       u"1 行目: 線色 の SXF-No 1 の値が長すぎます（32 文字まで）"},
      {"a value with a line break", Lines({Colour(1, "\"1\n2\"")}), 1,
       u"1 行目: 線色 の SXF-No 1 の値に改行や制御文字があります"},
      {"a line break inside quotes counts its lines", Lines({Colour(1, "2,\"a\nb\""), Colour(300, "1")}), 3,
       u"3 行目: 線色 の SXF-No 300 は範囲外です"},
      {"a quote never closed", Lines({Header(), Colour(1, "\"2")}), 2, u"2 行目: 引用符 \" が閉じていません"},
      {"text after a closing quote", Lines({Colour(1, "\"2\"x")}), 1, u"1 行目: 引用符 \" の後に余分な文字があります"},
      {"an empty file", "", 0, u"線色 と 線種 の行がありません"},
      {"the header alone", mark + Lines({Header()}), 0, u"線色 と 線種 の行がありません"},
      {"blank lines alone", Lines({"", ",,", "  "}), 0, u"線色 と 線種 の行がありません"},
      {"a file too large", std::string(mappingfile::kMaxFileBytes + 1, '\n'), 0,
       u"ファイルが大きすぎます（マッピングファイルは 4 MB まで）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const mappingfile::ReadResult r = mappingfile::Read(c.bytes);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.changes.empty()) << "all or nothing";
    EXPECT_EQ(r.error_line, c.line);
    EXPECT_EQ(U8(r.error), U8(c.message));
  }
}

TEST(MappingFileRead, AFileAtTheSizeLimitIsRead) {
  std::string bytes = Lines({Colour(1, "2")});
  // Line feeds fill the file up to exactly the limit. They form blank lines, which are skipped, so
  // the one real row is all that comes back. The error cases above cover one byte more.
  bytes += std::string(mappingfile::kMaxFileBytes - bytes.size(), '\n');
  const mappingfile::ReadResult r = mappingfile::Read(bytes);
  ASSERT_TRUE(r.ok()) << U8(r.error);
  EXPECT_EQ(r.changes, (std::vector<Change>{{kColour, 1, u"2"}}));
}

// Every cell's text, written and read back, gives the same cells.
TEST(MappingFileRoundTrip, ExportThenImportGivesTheSameCells) {
  Cells cells;
  // Index 10 and every eleventh after it are empty; the others hold their index's last digit, so
  // index 13 gets "3". All of these are values the reader accepts.
  for (int r = 0; r < 256; ++r) cells.colours[r] = r % 11 == 10 ? u"" : std::u16string(1, u'0' + r % 10);
  // Where r is a multiple of 3, r % 9 is 0, 3 or 6, which gives "11", "14" or "17". The refused
  // value 10 cannot arise.
  for (int r = 0; r < 32; ++r) cells.line_types[r] = r % 3 == 0 ? u"1" + std::u16string(1, u'1' + r % 9) : u"8";
  cells.colours[3] = u"+3";  // as OK reads them
  cells.colours[4] = u"-0";
  cells.colours[5] = u"09";
  const mappingfile::ReadResult r = mappingfile::Read(Written(cells));
  ASSERT_TRUE(r.ok()) << U8(r.error);
  // One change per row, 256 + 32, with empty cells among them. The copy below starts out as "0"
  // everywhere, so without this count a missing row would go unnoticed wherever the original cell
  // is "0".
  ASSERT_EQ(r.changes.size(), 288u);
  Cells back;
  for (const Change& c : r.changes) {
    (c.table == kColour ? back.colours : back.line_types)[c.row - 1] = c.value;
  }
  // The cells are compared as text, so "09" coming back as "9" would fail even though the number
  // is the same.
  EXPECT_EQ(back.colours, cells.colours);
  EXPECT_EQ(back.line_types, cells.line_types);
}

// A typed value that OK reads as 0 without being 0 is written as it stands;
// reading it back refuses it on its own line, not as no change.
TEST(MappingFileRoundTrip, AValueThatIsNoIntegerComesBackAsARefusal) {
  const struct {
    int colour_row;
    std::u16string text;
    int line;
  } test_data[] = {
      {1, u"3.0", 2},
      {200, u"1,5", 201},
      {256, u"\"2\"", 257},
  };
  for (const auto& t : test_data) {
    SCOPED_TRACE(U8(t.text));
    Cells cells;
    cells.colours[t.colour_row - 1] = t.text;
    // The writer quotes 1,5 so that it stays one field, and the reader takes the quotes off again.
    // The message therefore shows the text just as it was typed.
    const mappingfile::ReadResult r = mappingfile::Read(Written(cells));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error_line, t.line);
    EXPECT_EQ(U8(r.error), U8(IStrOf(t.line) + u" 行目: 線色 の SXF-No " + IStrOf(t.colour_row) + u" の値 「" + t.text +
                              u"」 は整数ではありません"));
  }
}

// ------------------------------------------ files saved by LibreOffice Calc

// tests/data/mapping, made by tools/make_mapping_fixtures.sh: the dialog's
// export, made into a sheet and saved back as CSV by LibreOffice Calc.
std::string Fixture(const char* name) {
  // The folder is derived from the path under which this source was compiled, so the source tree
  // must still be reachable there when the test runs.
  return testsupport::ReadBytes(
      testsupport::ToU16(std::filesystem::path(__FILE__).parent_path() / "data" / "mapping" / name));
}

// The values tools/make_mapping_fixtures.sh exported.
Cells FixtureCells() {
  Cells cells;
  // Every 17th row is empty, the others hold r % 9: row 17 is empty, row 18 holds "0" and row 20
  // holds "2".
  for (int r = 1; r <= 256; ++r) cells.colours[r - 1] = r % 17 != 0 ? IStrOf(r % 9) : u"";
  // Rows 10 and 30 would give 10, which is no line type value, so they get 11 instead. Row 20
  // gives 0 and row 32 gives 12.
  for (int r = 1; r <= 32; ++r) cells.line_types[r - 1] = IStrOf(r % 20 != 10 ? r % 20 : 11);
  return cells;
}

TEST(MappingFileSpreadsheet, TheFixtureIsTheDialogsExport) {
  // Ties the formulas above, the writer and the checked-in export together byte for byte. A change
  // to one of them shows up here and means the others have to follow.
  EXPECT_EQ(Fixture("export.csv"), Written(FixtureCells()));
}

TEST(MappingFileSpreadsheet, CsvSavedByLibreOfficeImportsToTheSameCells) {
  const mappingfile::ReadResult exported = mappingfile::Read(Fixture("export.csv"));
  ASSERT_TRUE(exported.ok()) << U8(exported.error);
  ASSERT_EQ(exported.changes.size(), 288u);
  // The reader receives only bytes, no file name or encoding, and neither file has a mark, so it
  // has to tell UTF-8 from code page 932 by the content.
  for (const char* name : {"libreoffice_utf8.csv", "libreoffice_cp932.csv"}) {
    SCOPED_TRACE(name);
    const std::string bytes = Fixture(name);
    // What makes them differ from the export: no mark, LF, quoted texts.
    EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    EXPECT_EQ(bytes.front(), '"');
    const mappingfile::ReadResult r = mappingfile::Read(bytes);
    ASSERT_TRUE(r.ok()) << U8(r.error);
    // The export's own changes serve as the reference, so rows, values and order must all have
    // survived the trip through the spreadsheet.
    EXPECT_EQ(r.changes, exported.changes);
  }
}

}  // namespace
