// The exchange-file reader on arbitrary bytes: it must not crash, must keep
// the container consistent, must decide the encoding by the byte-order mark
// alone, and must read the same text the same way in every encoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "JwwGaibu.h"
#include "Platform.h"
#include "TextCodec.h"

namespace {

using fuzzsupport::CheckInvariants;
using fuzzsupport::Describe;

// Larger inputs are read but not re-encoded three more times.
constexpr std::size_t kMaxDifferentialSize = 1 << 16;

std::string Utf16Bytes(std::u16string_view text, bool big_endian) {
  std::string out(big_endian ? "\xFE\xFF" : "\xFF\xFE");
  out.reserve(2 + 2 * text.size());
  for (const char16_t c : text) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

void Load(TJGdata& d, std::string_view bytes) {
  FUZZ_CHECK(!d.OpenTempBytes(fuzzsupport::FileBytesOf(bytes)));  // false on every path
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  TJGdata d;
  Load(d, bytes);
  CheckInvariants(d);
  const bool file_route = fuzzsupport::TakeFileRoute();
  if (file_route) {
    static const std::u16string path = fuzzsupport::ScratchFile("JWC_TEMP.TXT");
    fuzzsupport::WriteBytes(path, bytes);
    TJGdata from_file;
    FUZZ_CHECK(!from_file.OpenTempFile(path));
    const std::string expected = Describe(d), got = Describe(from_file);
    FUZZ_CHECK_MSG(got == expected, fuzzsupport::FirstDifference(expected, got));
  }
  FUZZ_CHECK(d.MojiCode == fuzzsupport::StartsWith(bytes, "\xEF\xBB\xBF"));

  // A file without a mark is read in the ANSI code page; the same text
  // behind each mark must give the very same container. One of the three
  // encodings per input, chosen by its length (so that a failing input
  // fails again), all three on the file route; reading is most of the time
  // an execution takes.
  if (!fuzzsupport::HasByteOrderMark(bytes) && size <= kMaxDifferentialSize) {
    const std::string expected = Describe(d);
    const std::u16string text = platform::AnsiToUtf16(bytes);
    for (int which = 0; which < 3; ++which) {
      if (!file_route && which != static_cast<int>(size % 3)) continue;
      const std::string other =
          which == 0 ? "\xEF\xBB\xBF" + textcodec::Utf16ToUtf8(text) : Utf16Bytes(text, which == 2);
      TJGdata e;
      Load(e, other);
      CheckInvariants(e);
      const std::string got = Describe(e);
      FUZZ_CHECK_MSG(got == expected, fuzzsupport::FirstDifference(expected, got));
    }
  }
  return 0;
}
