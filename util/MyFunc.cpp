// Text, number and file helpers shared by every part of the tool.

#include "MyFunc.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "Platform.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Widens ASCII text to UTF-16 at the end of out.
void AppendAscii(std::u16string& out, const char* first, const char* last) {
  char16_t wide[64];
  std::size_t n = 0;
  for (const char* p = first; p != last; ++p) wide[n++] = static_cast<char16_t>(*p);
  out.append(wide, n);
}

// Number of units in s before the first one that is not U+0020.
std::size_t LeadingBlanks(std::u16string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  return i;
}

}  // namespace

int StrToIntZ(std::u16string_view s) {
  std::size_t i = LeadingBlanks(s);
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
    negative = s[i] == u'-';
    ++i;
  }
  if (i >= s.size()) return 0;

  // Hexadecimal: "$", "x", "X", "0x" or "0X", then at least one digit.
  std::size_t hex_start = std::u16string_view::npos;
  if (s[i] == u'$' || s[i] == u'x' || s[i] == u'X') {
    hex_start = i + 1;
  } else if (s[i] == u'0' && i + 1 < s.size() && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex_start = i + 2;
  }
  if (hex_start != std::u16string_view::npos) {
    if (hex_start >= s.size()) return 0;
    std::uint32_t value = 0;
    int significant = 0;  // digits after the leading zeros; at most 8 fit
    for (std::size_t k = hex_start; k < s.size(); ++k) {
      const int d = HexDigitValue(s[k]);
      if (d < 0) return 0;
      if (value == 0 && d == 0) continue;
      if (++significant > 8) return 0;
      value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    if (negative) value = 0u - value;
    return static_cast<int>(value);
  }

  // Decimal: digits only; the magnitude may reach 2^31 with a minus sign.
  const std::uint32_t limit = negative ? 2147483648u : 2147483647u;
  std::uint32_t value = 0;
  for (std::size_t k = i; k < s.size(); ++k) {
    if (!IsDigit(s[k])) return 0;
    const std::uint32_t d = static_cast<std::uint32_t>(s[k] - u'0');
    if (value > (limit - d) / 10) return 0;
    value = value * 10 + d;
  }
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

void AppendIStr(std::u16string& out, int n) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  AppendAscii(out, buf, r.ptr);
}

std::u16string IStr(int n) {
  std::u16string out;
  AppendIStr(out, n);
  return out;
}

double StrToFloatZ(std::u16string_view s) {
  std::size_t i = LeadingBlanks(s);
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
    negative = s[i] == u'-';
    ++i;
  }
  const std::size_t start = i;

  // Syntax: digits, optionally "." and digits, optionally an exponent with
  // at least one digit; nothing may follow.
  std::size_t mantissa_digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == u'.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++mantissa_digits;
  }
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return 0.0;
  }
  if (i != s.size() || mantissa_digits == 0) return 0.0;

  // The checked text is plain ASCII; from_chars rounds it correctly.
  const std::u16string_view body = s.substr(start);
  char stack_buf[256];
  std::string heap_buf;  // only for unusually long digit strings
  char* text = stack_buf;
  if (body.size() > sizeof stack_buf) {
    heap_buf.resize(body.size());
    text = heap_buf.data();
  }
  for (std::size_t k = 0; k < body.size(); ++k) text[k] = static_cast<char>(body[k]);

  double value = 0.0;
  const auto r = std::from_chars(text, text + body.size(), value, std::chars_format::general);
  // Beyond the double range (either way) the value reads as 0, like any
  // other text that gives no usable number.
  if (r.ec != std::errc() || r.ptr != text + body.size()) return 0.0;
  return negative ? -value : value;
}

void AppendFStr(std::u16string& out, double x) {
  if (x == 0.0) {
    out.push_back(u'0');
    return;
  }
  if (std::isnan(x)) {
    out.append(u"NAN");
    return;
  }
  if (std::isinf(x)) {
    out.append(x < 0 ? u"-INF" : u"INF");
    return;
  }

  // 18 correctly rounded significant digits: "d.ddddddddddddddddde±x".
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific, 17);
  char digits[18];
  digits[0] = sci[0];
  std::memcpy(digits + 1, sci + 2, 17);
  // Exponent of the d.ddd form; from_chars takes "-" but not "+".
  int exp10 = 0;
  std::from_chars(sci + (sci[20] == '+' ? 21 : 20), r.ptr, exp10);

  // Round the 18 digits to 15: only the 16th digit decides.
  int n = 15;
  if (digits[15] >= '5') {
    int k = 14;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    if (k < 0) {
      digits[0] = '1';
      n = 1;
      ++exp10;
    } else {
      ++digits[k];
    }
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  const int E = exp10 + 1;  // |x| = 0.d1...dn * 10^E

  char buf[40];
  char* p = buf;
  if (x < 0) *p++ = '-';
  if (E >= -3 && E <= 15) {
    if (E >= 1) {
      for (int k = 0; k < E; ++k) *p++ = k < n ? digits[k] : '0';
      if (n > E) {
        *p++ = '.';
        for (int k = E; k < n; ++k) *p++ = digits[k];
      }
    } else {
      *p++ = '0';
      *p++ = '.';
      for (int k = 0; k < -E; ++k) *p++ = '0';
      for (int k = 0; k < n; ++k) *p++ = digits[k];
    }
  } else {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      for (int k = 1; k < n; ++k) *p++ = digits[k];
    }
    *p++ = 'E';
    p = std::to_chars(p, buf + sizeof buf, E - 1).ptr;
  }
  AppendAscii(out, buf, p);
}

std::u16string FStr(double x) {
  std::u16string out;
  AppendFStr(out, x);
  return out;
}

double PointDistance(double x1, double y1, double x2, double y2) {
  // long double is 80-bit on x86 gcc/mingw; MSVC maps it to double, which
  // still gives the correctly rounded result in all but rare last-bit cases.
  const long double dx = static_cast<long double>(x2) - static_cast<long double>(x1);
  const long double dy = static_cast<long double>(y2) - static_cast<long double>(y1);
  return static_cast<double>(std::sqrt(dx * dx + dy * dy));
}

int StrLength(std::u16string_view s) { return static_cast<int>(s.size()); }

std::u16string StrCharAt(std::u16string_view s, int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= s.size()) return std::u16string();
  return std::u16string(1, s[static_cast<std::size_t>(i)]);
}

int StrIndexOf(std::u16string_view sub, std::u16string_view s) {
  if (sub.empty() || s.empty()) return -1;
  const std::size_t pos = s.find(sub);
  return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

std::u16string StrFrom(std::u16string_view s, int i) {
  if (i < 0) return std::u16string(s);
  if (static_cast<std::size_t>(i) >= s.size()) return std::u16string();
  return std::u16string(s.substr(static_cast<std::size_t>(i)));
}

std::u16string StrMid(std::u16string_view s, int i, int n) {
  if (n <= 0) return std::u16string();
  if (i < 0) i = 0;
  if (static_cast<std::size_t>(i) >= s.size()) return std::u16string();
  return std::u16string(s.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(n)));
}

std::u16string StripSpaces(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (const char16_t c : s) {
    if (c == u'\u3000' || c <= u' ') continue;
    out.push_back(c);
  }
  return out;
}

bool IsHankaku(std::u16string_view c) {
  if (c.empty()) return false;
  // Ordinal comparison of the whole text with one-unit bounds.
  return (c.compare(u" ") >= 0 && c.compare(u"~") <= 0) ||
         (c.compare(u"\uFF61") >= 0 && c.compare(u"\uFF9F") <= 0);
}

int SurrogateKind(std::u16string_view c) {
  if (c.empty()) return 0;
  if (c[0] >= 0xD800 && c[0] <= 0xDBFF) return 1;
  if (c[0] >= 0xDC00 && c[0] <= 0xDFFF) return 2;
  return 0;
}

bool FileExistsZ(const std::u16string& fn) { return !fn.empty() && platform::FileExists(fn); }

bool FileDeleteZ(const std::u16string& fn) { return !fn.empty() && platform::FileDelete(fn); }

bool EscPressed() { return platform::EscapeKeyDown(); }

int MakeRGB(int r, int g, int b) {
  const std::uint32_t v = static_cast<std::uint32_t>(r) + static_cast<std::uint32_t>(g) * 256u +
                          static_cast<std::uint32_t>(b) * 65536u;
  return static_cast<int>(v);
}
