// The settings-file reader on arbitrary bytes, through the dialog's own
// OpenDatBytes (now and then OpenDatFile): it must not crash; every line
// lands in its slot as the number reader gives it; the dialog holds what
// settingsfile::Read gives; and what DatBytes (the bytes of SaveDatFile)
// then gives reads back to the same settings and is written again byte for
// byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "MyFunc.h"
#include "SettingsFile.h"
#include "TextCodec.h"
#include "Unit1.h"

namespace {

std::string Show(const settingsfile::Settings& s) {
  std::string out;
  for (int v : {s.left, s.top, s.width, s.height, s.panel3_width, s.colour_value_width, s.line_type_value_width}) {
    out += std::to_string(v) + " ";
  }
  return out;
}

// The form outlives every input: building it is the costly part.
TForm1& Form() {
  static TForm1 form(fuzzsupport::ScratchFile("q274.exe"));
  static const bool ready = [] {
    form.DatFile = fuzzsupport::ScratchFile("q274.dat");
    return true;
  }();
  (void)ready;
  return form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TForm1& form = Form();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool file_route = fuzzsupport::TakeFileRoute();
  if (file_route) {
    fuzzsupport::WriteBytes(form.DatFile, bytes);
    form.OpenDatFile();
  } else {
    form.OpenDatBytes(bytes);
  }
  const settingsfile::Settings read = form.StoredSettings();
  FUZZ_CHECK_MSG(read == settingsfile::Read(bytes), Show(read) + "\n" + Show(settingsfile::Read(bytes)));

  // The lines as the format defines them, each read as a number.
  textcodec::Encoding found{};
  const std::u16string text = textcodec::DecodeByMark(bytes, found);
  std::vector<int> values;
  textcodec::ForEachLine(text, [&values](std::u16string_view line) { values.push_back(StrToIntZ(line)); });
  const auto value = [&values](int line, int otherwise) {
    return line <= static_cast<int>(values.size()) ? values[static_cast<std::size_t>(line - 1)] : otherwise;
  };
  FUZZ_CHECK(read.left == value(1, 50));
  FUZZ_CHECK(read.top == value(2, 50));
  FUZZ_CHECK(read.width == std::max(value(3, 610), 0));
  FUZZ_CHECK(read.height == std::max(value(4, 448), 0));
  // Widths are kept as read, except that 0 or less is the design width.
  const auto shown_width = [&value](int line, int otherwise, int design) {
    const int v = value(line, otherwise);
    return v > 0 ? v : design;
  };
  FUZZ_CHECK(read.panel3_width == shown_width(5, 355, 353));
  FUZZ_CHECK(read.colour_value_width == shown_width(6, 40, 40));
  FUZZ_CHECK(read.line_type_value_width == shown_width(7, 40, 40));
  // The dialog's own state: the window, the splitter, the value columns and
  // both mapping tables.
  FUZZ_CHECK(form.Left() == read.left && form.Top() == read.top && form.Width() == read.width &&
             form.Height() == read.height);
  FUZZ_CHECK(form.Panel3.Width() == read.panel3_width && form.SG1.ColWidth(7) == read.colour_value_width &&
             form.SG2.ColWidth(4) == read.line_type_value_width);
  for (int c = 101; c <= 356; ++c) FUZZ_CHECK(form.cl[static_cast<std::size_t>(c)] == value(8 + c - 101, 0));
  for (int t = 31; t <= 62; ++t) FUZZ_CHECK(form.tp[static_cast<std::size_t>(t)] == value(264 + t - 31, 0));
  FUZZ_CHECK(form.cl[0] == 0 && form.tp[0] == 0);

  const std::string saved = form.DatBytes();
  FUZZ_CHECK(saved == settingsfile::Write(read));
  if (file_route) {
    form.SaveDatFile();
    std::string from_file;
    FUZZ_CHECK(fuzzsupport::ReadBytes(form.DatFile, from_file));
    FUZZ_CHECK_MSG(from_file == saved, fuzzsupport::FirstDifference(saved, from_file));
  }
  // Saved: UTF-8 with the mark, 295 decimal lines without leading zeros or
  // plus, each ended by CR LF; they read back to the same state. The bytes
  // are a function of that state alone, so saving again gives them again.
  FUZZ_CHECK(fuzzsupport::StartsWith(saved, "\xEF\xBB\xBF"));
  int lines = 0;
  std::size_t start = 3;
  for (std::size_t at = 3; at < saved.size(); ++at) {
    const char c = saved[at];
    if (c != '\r') {
      FUZZ_CHECK((c >= '0' && c <= '9') || (c == '-' && at == start));
      continue;
    }
    FUZZ_CHECK(at + 1 < saved.size() && saved[at + 1] == '\n');
    const std::string_view line(saved.data() + start, at - start);
    const std::string_view digits = line.substr(line.starts_with('-') ? 1 : 0);
    FUZZ_CHECK(!digits.empty() && (digits[0] != '0' || line == "0"));
    ++lines;
    start = ++at + 1;
  }
  FUZZ_CHECK(start == saved.size() && lines == 295 && lines == settingsfile::kLines);

  form.OpenDatBytes(saved);
  const settingsfile::Settings again = form.StoredSettings();
  FUZZ_CHECK_MSG(again == read, Show(read) + "\n" + Show(again));
  FUZZ_CHECK(settingsfile::Read(saved) == read);
  return 0;
}
