// The rules of a typed cell value that a file read in must follow too: the
// blanks around it, the full-width digits and signs, and the characters no
// editable cell holds. The string grid applies them to what is typed or
// pasted; the mapping file's reader to what it reads. Portable.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace forms {

// Blanks around a typed number: space, ideographic space, tab.
constexpr bool IsBlank(char16_t c) { return c == u' ' || c == u'\u3000' || c == u'\t'; }

// Characters below U+0020 and U+007F.
constexpr bool IsControlCharacter(char16_t c) { return c < 0x20 || c == 0x7F; }

// text without the blanks around it.
inline std::u16string_view TrimmedBlanks(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

inline bool HasControlCharacters(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), IsControlCharacter);
}

// text with the full-width digits, minus and plus signs as ASCII and the
// blanks around it removed.
inline std::u16string NormalizedNumber(std::u16string_view text) {
  std::u16string out(TrimmedBlanks(text));
  for (char16_t& c : out) {
    if (c >= u'\uFF10' && c <= u'\uFF19') {
      c = static_cast<char16_t>(u'0' + (c - u'\uFF10'));
    } else if (c == u'\uFF0D') {
      c = u'-';
    } else if (c == u'\uFF0B') {
      c = u'+';
    }
  }
  return out;
}

}  // namespace forms
