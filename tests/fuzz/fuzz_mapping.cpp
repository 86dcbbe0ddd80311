// The mapping-file reader on arbitrary bytes: it must not crash and gives
// all or nothing: either every change, each for a row in range, no row
// twice, a value of at most 32 units, empty or an integer that OK reads as
// itself and accepts, or no change and a message that names its line. What
// it read, written out and read again, gives the same cells, and the
// written file reads back to itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Forms.h"
#include "FuzzSupport.h"
#include "MappingFile.h"
#include "MyFunc.h"

namespace {

using mappingfile::Change;
using mappingfile::Table;

struct Cells {
  std::vector<std::u16string> colours = std::vector<std::u16string>(mappingfile::kColourRows, u"0");
  std::vector<std::u16string> line_types = std::vector<std::u16string>(mappingfile::kLineTypeRows, u"0");
  bool operator==(const Cells&) const = default;
};

void Apply(const std::vector<Change>& changes, Cells& cells) {
  for (const Change& c : changes) {
    (c.table == Table::Colour ? cells.colours : cells.line_types)[static_cast<std::size_t>(c.row - 1)] = c.value;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const mappingfile::ReadResult read = mappingfile::Read(bytes);
  if (!read.ok()) {
    FUZZ_CHECK(read.changes.empty());
    FUZZ_CHECK(read.error_line >= 0);
    if (read.error_line > 0) {
      const std::u16string prefix = IStr(read.error_line) + u" 行目: ";
      FUZZ_CHECK(read.error.compare(0, prefix.size(), prefix) == 0);
    }
    return 0;
  }
  FUZZ_CHECK(!read.changes.empty());
  std::array<std::vector<bool>, 2> seen{std::vector<bool>(mappingfile::kColourRows + 1),
                                        std::vector<bool>(mappingfile::kLineTypeRows + 1)};
  for (const Change& c : read.changes) {
    const bool colour = c.table == Table::Colour;
    FUZZ_CHECK(c.row >= 1 && c.row <= (colour ? mappingfile::kColourRows : mappingfile::kLineTypeRows));
    FUZZ_CHECK(!seen[colour ? 0 : 1][static_cast<std::size_t>(c.row)]);
    seen[colour ? 0 : 1][static_cast<std::size_t>(c.row)] = true;
    FUZZ_CHECK(c.value.size() <= mappingfile::kMaxValueLength);
    FUZZ_CHECK(!forms::TStringGrid::HasControlCharacters(c.value));
    FUZZ_CHECK(forms::TStringGrid::NormalizedNumber(c.value) == c.value);
    // Empty, or an integer that OK reads as itself: never a text it takes
    // for 0.
    const std::optional<int> v = c.value.empty() ? 0 : IntegerValue(c.value);
    FUZZ_CHECK(v.has_value() && StrToIntZ(c.value) == *v);
    FUZZ_CHECK(colour ? ColourValueAccepted(*v) : LtpValueAccepted(*v));
  }

  Cells cells;
  Apply(read.changes, cells);
  const std::string written = mappingfile::Write(cells.colours, cells.line_types);
  const mappingfile::ReadResult again = mappingfile::Read(written);
  FUZZ_CHECK_MSG(again.ok(), textcodec::Utf16ToUtf8(again.error));
  FUZZ_CHECK(again.changes.size() == static_cast<std::size_t>(mappingfile::kColourRows + mappingfile::kLineTypeRows));
  Cells back;
  Apply(again.changes, back);
  FUZZ_CHECK(back == cells);
  FUZZ_CHECK(mappingfile::Write(back.colours, back.line_types) == written);
  return 0;
}
