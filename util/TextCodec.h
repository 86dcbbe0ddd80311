// Text files as the tool reads and writes them: decoding by byte-order mark,
// cutting into lines, and the UTF-8 forms. Portable; the ANSI code page is
// reached through the platform layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace textcodec {

enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Decodes a whole file by its byte-order mark: EF BB BF UTF-8, FF FE UTF-16
// LE, FE FF UTF-16 BE (the mark is skipped), anything else the ANSI code
// page. Never fails: invalid UTF-8 becomes U+FFFD, an odd last byte of a
// UTF-16 file is ignored, undecodable ANSI bytes become U+30FB.
std::u16string DecodeByMark(std::string_view bytes, Encoding& found);

// Cuts text into lines: CR LF, lone CR and lone LF each end a line; U+0000
// ends the text; a final line break adds no empty line.
std::vector<std::u16string> SplitLines(std::u16string_view text);

// Calls on_line for every line of text, cut as SplitLines cuts it, without
// keeping the lines.
template <typename OnLine>
void ForEachLine(std::u16string_view text, OnLine&& on_line) {
  const std::size_t end = text.find(u'\0');
  if (end != std::u16string_view::npos) text = text.substr(0, end);
  std::size_t start = 0;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      on_line(text.substr(start, i - start));
      i += (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < n) on_line(text.substr(start));
}

// UTF-8 to UTF-16; invalid sequences become U+FFFD (one per maximal
// invalid subpart, as Windows and the Unicode standard do).
std::u16string Utf8ToUtf16(std::string_view bytes);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Appends the UTF-8 form of text to out.
void AppendUtf8(std::string& out, std::u16string_view text);

// UTF-16 to the ANSI code page; with code page 65001 this is UTF-8.
std::string Utf16ToAnsi(std::u16string_view text);

// The bytes of a text file that the tool writes: every line followed by CR
// LF; UTF-8 with the mark EF BB BF when utf8 is set, otherwise the ANSI code
// page (which also gets the mark when the code page itself is UTF-8).
std::string EncodeLines(const std::vector<std::u16string>& lines, std::size_t count, bool utf8);

}  // namespace textcodec
