// The table tests' own machinery (RowTests.h): where a row's failure points
// when the table holds comments, raw strings, character literals and digit
// separators, and the names the rows' tests get.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "RowTests.h"

namespace {

// The rows of the table that starts on line 2 of text.
TEST(RowLines, FindEachRowPastWhatTheCompilerPassesOver) {
  struct Case {
    const char* what;
    std::string_view text;
    std::size_t rows;
    std::vector<int> expected;
  };
  const Case test_data[] = {
      {"plain rows", "\nT {\n  t = {\n    {1},\n    {2},\n  };\n}\n", 2, {4, 5}},
      {"a block comment with a brace and a quote",
       "\nT {\n  t = {\n    {1}, /* {'} */\n    {2},\n  };\n}\n", 2, {4, 5}},
      {"a block comment over lines", "\nT {\n  t = {\n    /* {\n'\n */ {1},\n    {2},\n  };\n}\n", 2,
       {6, 7}},
      {"a line comment with a quote and a brace",
       "\nT {\n  t = {\n    {1},  // don't {\n    {2},\n  };\n}\n", 2, {4, 5}},
      {"a raw string with quotes and braces",
       "\nT {\n  t = {\n    {R\"(\"{')\"},\n    {2},\n  };\n}\n", 2, {4, 5}},
      {"a raw string over lines with a delimiter",
       "\nT {\n  t = {\n    {u8R\"x(a)\"\n{\n)x\"},\n    {2},\n  };\n}\n", 2, {4, 7}},
      {"digit separators", "\nT {\n  t = {\n    {1'000'000},\n    {0xFF'FF},\n    {3},\n  };\n}\n", 3,
       {4, 5, 6}},
      {"character literals of braces and quotes",
       "\nT {\n  t = {\n    {'{', '\\'', u'}'},\n    {'\"'},\n  };\n}\n", 2, {4, 5}},
      {"an escaped quote in a string", "\nT {\n  t = {\n    {\"a\\\"{\"},\n    {2},\n  };\n}\n", 2,
       {4, 5}},
      {"rows with braces of their own", "\nT {\n  t = {\n    {1, {2, {3}}},\n    {[] { }},\n  };\n}\n",
       2, {4, 5}},
      {"another count of rows: none found", "\nT {\n  t = {\n    {1},\n    {2},\n  };\n}\n", 3, {}},
  };
  for (const Case& c : test_data) {
    EXPECT_EQ(rowtests::RowLinesIn(c.text, 2, c.rows), c.expected) << c.what;
  }
}

// A table of this file whose rows know their own lines: each row's test
// must run with the row's line, and a failure must be reported there.
struct LineRow {
  const char* words;
  int line;
  std::string_view text;
  long long number;
};

std::string RowWords(const LineRow& row) { return row.words; }

bool SourceReadable() { return std::ifstream(__FILE__).good(); }

void RunLineRow(const LineRow& row) {
  if (!SourceReadable()) GTEST_SKIP() << "the source is not where it was compiled";
  EXPECT_EQ(rowtests::CurrentRow().line, row.line);
  testing::TestPartResultArray failures;
  {
    const testing::ScopedFakeTestPartResultReporter capture(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    rowtests::FailRow("a failure of the row");
  }
  ASSERT_EQ(failures.size(), 1);
  EXPECT_EQ(failures.GetTestPartResult(0).line_number(), row.line);
  EXPECT_EQ(std::string(failures.GetTestPartResult(0).file_name()), std::string(__FILE__));
}

Q274_ROW_TESTS(RowLines, FailAtTheirOwnLine, LineRow, RunLineRow) {
  static const LineRow test_data[] = {
      {"a block comment", __LINE__, /* '{', "{" */ "x", 0},
      {"a raw string", __LINE__, R"(" { ' })", 0},
      {"a digit separator", __LINE__, "", 1'000'000},
      {"a raw string over lines", __LINE__, R"row(
        }, {"not a row"}, {
)row",
       0},
      {"a character literal of a brace", __LINE__, "", '}'},
      {"after them all", __LINE__, "", 0},
  };
  return test_data;
}

// Test names: the row's position and its own words.
TEST(RowLines, NameFromWordsKeepsLettersAndDigits) {
  struct Case {
    std::string_view words;
    std::string expected;
  };
  const Case test_data[] = {
      {"hk 1 5", "hk_1_5"},
      {"  layer hex!", "layer_hex"},
      {"", ""},
      {"----", ""},
      {"a very long name of more than forty characters in all", "a_very_long_name_of_more_than_forty_char"},
  };
  for (const Case& c : test_data) {
    EXPECT_EQ(rowtests::NameFromWords(c.words), c.expected) << c.words;
  }
}

}  // namespace
