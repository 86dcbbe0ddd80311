// Table tests with one GoogleTest test per row, so that --gtest_filter runs a
// single row and a broken row fails once, under its own name:
//
//   Q274_ROW_TESTS(ReaderHeaderLines, HeaderValues, Case, RunCase) {
//     static const Case test_data[] = {...};
//     return test_data;
//   }
//
// registers ReaderHeaderLines.HeaderValues/0_..., .../3_hk_1_5, one per row
// (the number is the row's position, the words come from RowWords(row)), and
// each runs run(row). A runner reports what it finds through
// rowtests::FailRow, which points at the row's line and names the row.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rowtests {

// The row a registered test is running, for FailRow.
struct Where {
  const char* file = nullptr;
  int line = 0;
  std::size_t index = 0;
};
inline Where& CurrentRow() {
  static Where where;
  return where;
}

// One failure for the current row, at the row's line and naming the row.
inline void FailRow(const std::string& message) {
  const Where& w = CurrentRow();
  if (w.file == nullptr) {
    ADD_FAILURE() << message;
    return;
  }
  ADD_FAILURE_AT(w.file, w.line) << "row " << w.index << ": " << message;
}

// A test name from a row's own words: letters and digits kept, every run of
// anything else one underscore, at most 40 characters.
inline std::string NameFromWords(std::string_view words) {
  std::string name;
  for (const char c : words) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
    if (name.size() >= 40) break;
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// The lines on which the rows of a table begin in a test's source text: the
// table is the first braced list from the line given on, and each element at
// its top level is a row. Comments, string and character literals (raw ones
// too) and numbers with digit separators are passed over as the compiler
// reads them, so that no brace or quote inside them counts. Empty unless
// exactly rows rows are found.
inline std::vector<int> RowLinesIn(std::string_view text, int line, std::size_t rows) {
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t p = 0;
  for (int l = 1; l < line && p < text.size(); ++p) {
    if (text[p] == '\n') ++l;
  }
  int at = line;
  // Moves p to end (or the end of the text), counting the lines passed.
  const auto pass_to = [&](std::size_t end) {
    end = std::min(end, text.size());
    at += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(p),
                                      text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
    p = end;
  };
  // Moves p past the next what at or after from, or to the end of the text.
  const auto pass_beyond = [&](std::string_view what, std::size_t from) {
    const std::size_t found = text.find(what, from);
    pass_to(found == npos ? npos : found + what.size());
  };
  const auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // Depth 1 is the function body of the table, 2 the table, 3 a row.
  std::vector<int> starts;
  int depth = 0;
  while (p < text.size()) {
    const char c = text[p];
    const char next = p + 1 < text.size() ? text[p + 1] : '\0';
    if (c == '/' && next == '/') {
      pass_to(text.find('\n', p));
    } else if (c == '/' && next == '*') {
      pass_beyond("*/", p + 2);
    } else if (c >= '0' && c <= '9') {
      // A number, in which ' separates digits (1'000, 0xFF'FF).
      ++p;
      while (p < text.size() &&
             (word_char(text[p]) || text[p] == '.' ||
              (text[p] == '\'' && p + 1 < text.size() && word_char(text[p + 1])))) {
        ++p;
      }
    } else if (word_char(c)) {
      const std::size_t begin = p;
      while (p < text.size() && word_char(text[p])) ++p;
      const std::string_view word = text.substr(begin, p - begin);
      const bool raw = word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
      if (raw && p < text.size() && text[p] == '"') {
        // R"delimiter( ... )delimiter"
        const std::size_t open = text.find('(', p);
        if (open == npos) break;
        const std::string close = ")" + std::string(text.substr(p + 1, open - p - 1)) + "\"";
        pass_beyond(close, open + 1);
      }
    } else if (c == '"' || c == '\'') {
      std::size_t end = p + 1;
      while (end < text.size() && text[end] != c) end += text[end] == '\\' ? 2 : 1;
      pass_to(end + 1);
    } else {
      if (c == '\n') {
        ++at;
      } else if (c == '{') {
        if (++depth == 3) starts.push_back(at);
      } else if (c == '}') {
        if (--depth == 1) break;
      }
      ++p;
    }
  }
  return starts.size() == rows ? starts : std::vector<int>{};
}

// RowLinesIn for the source file file; empty when it cannot be read (for
// example when the source is not where it was compiled): failures then point
// at the table's line.
inline std::vector<int> RowLines(const char* file, int line, std::size_t rows) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return RowLinesIn(text, line, rows);
}

template <typename Runner, typename Row>
class RowTest : public testing::Test {
 public:
  RowTest(Runner run, const Row* row, Where where) : run_(run), row_(row), where_(where) {}
  void TestBody() override {
    CurrentRow() = where_;
    run_(*row_);
    CurrentRow() = Where{};
  }

 private:
  Runner run_;
  const Row* row_;
  Where where_;
};

// Registers one test per row of rows(); RowWords(row) names it.
template <typename Row, typename Runner>
bool Register(const char* suite, const char* name, const char* file, int line,
              std::span<const Row> (*rows)(), Runner run) {
  const std::span<const Row> table = rows();
  const std::vector<int> row_lines = RowLines(file, line, table.size());
  for (std::size_t k = 0; k < table.size(); ++k) {
    const Row* row = &table[k];
    const std::string words = NameFromWords(RowWords(*row));
    const std::string test =
        std::string(name) + "/" + std::to_string(k) + (words.empty() ? "" : "_") + words;
    const Where where{file, row_lines.empty() ? line : row_lines[k], k};
    testing::RegisterTest(suite, test.c_str(), nullptr, nullptr, file, line,
                          [run, row, where]() -> testing::Test* {
                            return new RowTest<Runner, Row>(run, row, where);
                          });
  }
  return true;
}

}  // namespace rowtests

#define Q274_ROW_TESTS(Suite, Name, Row, run)                                                \
  std::span<const Row> Suite##_##Name##_Rows();                                              \
  [[maybe_unused]] const bool Suite##_##Name##_Registered = ::rowtests::Register<Row>(       \
      #Suite, #Name, __FILE__, __LINE__, &Suite##_##Name##_Rows, [](const Row& r) { run(r); }); \
  std::span<const Row> Suite##_##Name##_Rows()
