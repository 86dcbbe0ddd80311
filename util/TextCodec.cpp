// Text files as the tool reads and writes them.

#include "TextCodec.h"

#include <cstdint>
#include <cstring>

#include "Platform.h"

namespace textcodec {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// True when the 8 bytes at p are all ASCII.
bool EightAscii(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return (v & 0x8080808080808080ull) == 0;
}

bool IsTrail(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes UTF-8 into dst (room for one unit per byte suffices) and returns
// the end of the written units.
char16_t* DecodeUtf8(const unsigned char* src, std::size_t n, char16_t* dst) {
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && EightAscii(src + i)) {
      for (int k = 0; k < 8; ++k) dst[k] = src[i + k];
      dst += 8;
      i += 8;
      continue;
    }
    const unsigned char b0 = src[i];
    if (b0 < 0x80) {
      *dst++ = b0;
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (which excludes
    // overlong forms, surrogates and values beyond U+10FFFF).
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      *dst++ = kReplacement;  // a stray trail byte or a byte never used
      ++i;
      continue;
    }
    // Take as many bytes as fit; a break ends one maximal invalid subpart.
    std::uint32_t cp = b0 & (0xFF >> (len + 1));
    int taken = 1;
    if (i + 1 < n && src[i + 1] >= lo && src[i + 1] <= hi) {
      cp = (cp << 6) | (src[i + 1] & 0x3F);
      taken = 2;
      while (taken < len && i + taken < n && IsTrail(src[i + taken])) {
        cp = (cp << 6) | (src[i + taken] & 0x3F);
        ++taken;
      }
    }
    i += static_cast<std::size_t>(taken);
    if (taken < len) {
      *dst++ = kReplacement;
    } else if (cp < 0x10000) {
      *dst++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *dst++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *dst++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  return dst;
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Number of UTF-8 bytes of text (a lone surrogate counts as U+FFFD).
std::size_t Utf8Length(std::u16string_view text) {
  std::size_t len = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      len += 1;
    } else if (c < 0x800) {
      len += 2;
    } else if (IsHigh(c) && i + 1 < n && IsLow(text[i + 1])) {
      len += 4;
      ++i;
    } else {
      len += 3;
    }
  }
  return len;
}

// Writes the UTF-8 form of text at dst; returns the end.
char* EncodeUtf8(std::u16string_view text, char* dst) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t c = text[i];
    if (c < 0x80) {
      *dst++ = static_cast<char>(c);
      continue;
    }
    if (c < 0x800) {
      *dst++ = static_cast<char>(0xC0 | (c >> 6));
      *dst++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (IsHigh(static_cast<char16_t>(c)) && i + 1 < n && IsLow(text[i + 1])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
        ++i;
        *dst++ = static_cast<char>(0xF0 | (c >> 18));
        *dst++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *dst++ = static_cast<char>(0x80 | (c & 0x3F));
        continue;
      }
      c = kReplacement;  // a lone surrogate has no UTF-8 form
    }
    *dst++ = static_cast<char>(0xE0 | (c >> 12));
    *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *dst++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return dst;
}

std::u16string DecodeUtf16(std::string_view bytes, bool big_endian) {
  std::u16string out(bytes.size() / 2, u'\0');  // an odd last byte is ignored
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const int hi = big_endian ? 0 : 1;
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k] = static_cast<char16_t>((src[2 * k + hi] << 8) | src[2 * k + (1 - hi)]);
  }
  return out;
}

}  // namespace

std::u16string DecodeByMark(std::string_view bytes, Encoding& found) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) {
    found = Encoding::Utf8;
    return Utf8ToUtf16(bytes.substr(3));
  }
  if (starts("\xFF\xFE")) {
    found = Encoding::Utf16LE;
    return DecodeUtf16(bytes.substr(2), false);
  }
  if (starts("\xFE\xFF")) {
    found = Encoding::Utf16BE;
    return DecodeUtf16(bytes.substr(2), true);
  }
  found = Encoding::Ansi;
  return platform::AnsiToUtf16(bytes);
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  ForEachLine(text, [&](std::u16string_view line) { lines.emplace_back(line); });
  return lines;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  char16_t* end = DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(out, text);
  return out;
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  const std::size_t at = out.size();
  out.resize(at + Utf8Length(text));
  EncodeUtf8(text, out.data() + at);
}

std::string Utf16ToAnsi(std::u16string_view text) { return platform::Utf16ToAnsi(text); }

std::string EncodeLines(const std::vector<std::u16string>& lines, std::size_t count, bool utf8) {
  if (count > lines.size()) count = lines.size();
  std::string out;
  if (utf8 || platform::AnsiCodePage() == 65001) {
    std::size_t total = 3;
    for (std::size_t k = 0; k < count; ++k) total += Utf8Length(lines[k]) + 2;
    out.resize(total);
    char* dst = out.data();
    *dst++ = '\xEF';
    *dst++ = '\xBB';
    *dst++ = '\xBF';
    for (std::size_t k = 0; k < count; ++k) {
      dst = EncodeUtf8(lines[k], dst);
      *dst++ = '\r';
      *dst++ = '\n';
    }
    return out;
  }
  // The code page converter is called on batches of whole lines, which
  // keeps its per-call cost small; a pair never spans two lines.
  constexpr std::size_t kBatch = 1 << 18;
  std::size_t total = 0;
  for (std::size_t k = 0; k < count; ++k) total += lines[k].size() + 2;
  out.reserve(total + total / 4);
  std::u16string batch;
  batch.reserve(kBatch + 2);
  for (std::size_t k = 0; k < count; ++k) {
    const std::u16string& line = lines[k];
    if (!batch.empty() && batch.size() + line.size() + 2 > kBatch) {
      platform::AppendAnsi(out, batch);
      batch.clear();
    }
    batch.append(line);
    batch.append(u"\r\n");
  }
  if (!batch.empty()) platform::AppendAnsi(out, batch);
  return out;
}

}  // namespace textcodec
