// Writes a realistic exchange file of a given number of entities.
//
//   gen_selection <out-file> <entity-count> [--encoding cp932|utf8|utf16le] [--seed N]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "Platform.h"
#include "SelectionWriter.h"

namespace {

// Returns the exit code for main to pass on: 2 for wrong arguments, apart from the 1 of a failed
// write.
int Usage() {
  std::fputs(
      "usage: gen_selection <out-file> <entity-count> [--encoding cp932|utf8|utf16le] "
      "[--seed N]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string out_file = argv[1];
  char* end = nullptr;
  const long long count = std::strtoll(argv[2], &end, 10);
  // Refuses text without digits, trailing characters as in "10k", and negative counts. Zero is
  // accepted and gives a file with the header only.
  if (end == argv[2] || *end != '\0' || count < 0) return Usage();
  std::string encoding = "cp932";
  std::uint64_t seed = 1;
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option that comes last, without its value, fails this test and ends in Usage. When an
    // option is repeated, the last value wins.
    if (arg == "--encoding" && i + 1 < argc) {
      encoding = argv[++i];
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      return Usage();
    }
  }

  // Set on every path that does not return, and settled before anything is generated, so an
  // unknown name leaves the output file untouched.
  selection::FileEncoding file_encoding;
  if (encoding == "cp932") {
    file_encoding = selection::FileEncoding::Cp932;
  } else if (encoding == "utf8") {
    file_encoding = selection::FileEncoding::Utf8;
  } else if (encoding == "utf16le") {
    file_encoding = selection::FileEncoding::Utf16LE;
  } else {
    return Usage();
  }
  // The whole file is built in memory first, so memory use grows with the count.
  const std::string bytes = selection::Generate(count, file_encoding, seed);
  // The narrow argument is in the platform's own encoding; the path object
  // converts it.
  const std::u16string path = std::filesystem::path(out_file).u16string();
  if (!platform::WriteFileReplacing(path, bytes)) {
    std::fprintf(stderr, "gen_selection: cannot write %s\n", out_file.c_str());
    return 1;
  }
  return 0;
}
