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

// The lines on which the rows of a table begin, read from the test's own
// source: the table is the first braced list after the line given, and each
// element at its top level is a row. Empty unless exactly rows rows are found
// (for example when the source is not where it was compiled); failures then
// point at the table's line.
inline std::vector<int> RowLines(const char* file, int line, std::size_t rows) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t p = 0;
  for (int l = 1; l < line && p < text.size(); ++p) {
    if (text[p] == '\n') ++l;
  }
  // Depth 1 is the function body of the table, 2 the table, 3 a row.
  std::vector<int> starts;
  int depth = 0;
  int at = line;
  for (; p < text.size(); ++p) {
    const char c = text[p];
    if (c == '\n') {
      ++at;
    } else if (c == '/' && p + 1 < text.size() && text[p + 1] == '/') {
      while (p + 1 < text.size() && text[p + 1] != '\n') ++p;
    } else if (c == '"' || c == '\'') {
      for (++p; p < text.size() && text[p] != c; ++p) {
        if (text[p] == '\\') ++p;
      }
    } else if (c == '{') {
      if (++depth == 3) starts.push_back(at);
    } else if (c == '}') {
      if (--depth == 1) break;
    }
  }
  return starts.size() == rows ? starts : std::vector<int>{};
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
