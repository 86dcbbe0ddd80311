/*
 * Gives the tests disposable folders, byte-exact file access, printable forms of bytes, code units
 * and container contents, and an Escape key that follows a script. Paths travel as UTF-16 strings
 * and become std::filesystem::path at the point of use. ReadBytes and WriteBytes throw when a file
 * cannot be opened, which ends the test at the cause. ScriptedEscape keeps its script in static
 * members, so two overlapping instances would share one script and one counter.
 */
#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Platform.h"
#include "TextCodec.h"

namespace testsupport {

ScopedTempDir::ScopedTempDir() {
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter keeps two folders of one process apart even if both get the same clock value.
  path_ = std::filesystem::temp_directory_path() /
          ("q274-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  // The error_code form reports a failed removal instead of throwing; an exception leaving a
  // destructor would end the whole test run.
  std::filesystem::remove_all(path_, ignored);
}

std::u16string ScopedTempDir::File(std::u16string_view name) const {
  // The name must be relative, because joining an absolute path would replace the folder.
  return ToU16(path_ / std::filesystem::path(std::u16string(name)));
}

std::u16string ToU16(const std::filesystem::path& p) { return p.u16string(); }

void WriteBytes(const std::u16string& path, std::string_view bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create test file");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::u16string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot open test file");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::u16string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(path), ec);
}

std::vector<std::string> Listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  // Directory iteration has no specified order, so sorting is what makes listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::u16string U(std::string_view utf8) { return textcodec::Utf8ToUtf16(utf8); }

std::string U8(std::u16string_view text) { return textcodec::Utf16ToUtf8(text); }

std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  // Reading through unsigned char keeps 0x82 as 82; a negative char would be widened to FFFFFF82.
  for (const unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  return out;
}

std::string Hex(std::u16string_view text) {
  std::string out;
  char buf[8];
  for (const char16_t c : text) {
    std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::u16string Units(std::initializer_list<int> values) {
  std::u16string out;
  for (const int v : values) out.push_back(static_cast<char16_t>(v));
  return out;
}

std::vector<std::string> Sent(const TJGdata& d) {
  std::vector<std::string> out;
  for (int k = 0; k < d.t_MemN; ++k) out.push_back(U8(d.t_Mem[static_cast<std::size_t>(k)]));
  return out;
}

std::string Kinds(const TJGdata& d) {
  std::string out;
  for (int i = 0; i < d.EntN; ++i) {
    if (!out.empty()) out += ' ';
    out += std::to_string(d.EntNo[static_cast<std::size_t>(i)].yn);
  }
  return out;
}

ScriptedEscape::ScriptedEscape(int down_from) {
  down_from_ = down_from;
  checks_ = 0;
  // Installed last, so the first look at the key already finds the new script and a zero count.
  platform::SetEscapeKeySourceForTesting(&Read);
}

ScriptedEscape::~ScriptedEscape() { platform::SetEscapeKeySourceForTesting(nullptr); }

bool ScriptedEscape::Read() {
  // The count before the increment is the check's number: with down_from_ 2, checks 0 and 1 report
  // up, and 2 and later report down.
  const int n = checks_++;
  return down_from_ >= 0 && n >= down_from_;
}

}  // namespace testsupport
