// The settings file: its lines read into their slots and written back.
#include "SettingsFile.h"

#include <algorithm>
#include <vector>

#include "MyFunc.h"
#include "TextCodec.h"

namespace settingsfile {

namespace {

int ShownWidth(int stored, int design) { return stored > 0 ? stored : design; }

}  // namespace

Settings Read(std::string_view bytes, int* given) {
  Settings s;
  textcodec::Encoding found{};
  const std::u16string text = textcodec::DecodeByMark(bytes, found);
  int line_no = 0;
  // Lines carry no key, so the running line number alone picks the slot; a dropped or added line
  // would shift every later value.
  textcodec::ForEachLine(text, [&](std::u16string_view line) {
    ++line_no;
    if (line_no > kLines) return;  // no slot for extra lines
    const int v = StrToIntZ(line);
    switch (line_no) {
      case 1: s.left = v; break;
      case 2: s.top = v; break;
      // Sizes below 0 are taken as 0.
      case 3: s.width = std::max(v, 0); break;
      case 4: s.height = std::max(v, 0); break;
      case 5: s.panel3_width = ShownWidth(v, kDesignPanel3Width); break;
      case 6: s.colour_value_width = ShownWidth(v, kDesignValueColWidth); break;
      case 7: s.line_type_value_width = ShownWidth(v, kDesignValueColWidth); break;
      default:
        if (line_no < kFirstLineTypeLine) {
          s.colours[static_cast<std::size_t>(line_no - kFirstColourLine)] = v;
        } else {
          s.line_types[static_cast<std::size_t>(line_no - kFirstLineTypeLine)] = v;
        }
    }
  });
  // The count runs on through extra lines, so 300 lines are reported as 295.
  if (given != nullptr) *given = std::min(line_no, kLines);
  return s;
}

std::string Write(const Settings& s) {
  std::vector<std::u16string> lines;
  lines.reserve(kLines);
  // This order must match cases 1 to 7 in Read.
  for (int v : {s.left, s.top, s.width, s.height, s.panel3_width, s.colour_value_width, s.line_type_value_width}) {
    lines.push_back(IStr(v));
  }
  for (int v : s.colours) lines.push_back(IStr(v));
  for (int v : s.line_types) lines.push_back(IStr(v));
  return textcodec::EncodeLines(lines, lines.size(), true);
}

}  // namespace settingsfile
