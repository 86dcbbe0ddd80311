// Text, number and file helpers shared by every part of the tool.

#include "MyFunc.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "Platform.h"
#include "PlainNumber.h"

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

std::optional<int> IntegerValue(std::u16string_view s) {
  // Most texts are plain decimal digits with at most a sign.
  plainnumber::Decimal plain;
  int quick = 0;
  if (plainnumber::Scan(s.data(), s.data() + s.size(), plain) == s.data() + s.size() &&
      plainnumber::QuickInt(plain, quick)) {
    // QuickInt gives 0 for an overflow too; whole is exact here.
    if (quick == 0 && plain.whole != 0) return std::nullopt;
    return quick;
  }

  std::size_t i = LeadingBlanks(s);
  // The sign is read here and again in StrToFloatZ on purpose: one shared
  // reading made StrToFloatZ slower (docs/performance.md, "Tried and
  // dropped in this round").
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
    negative = s[i] == u'-';
    ++i;
  }
  if (i >= s.size()) return std::nullopt;

  // Hexadecimal: "$", "x", "X", "0x" or "0X", then at least one digit.
  std::size_t hex_start = std::u16string_view::npos;
  if (s[i] == u'$' || s[i] == u'x' || s[i] == u'X') {
    hex_start = i + 1;
  } else if (s[i] == u'0' && i + 1 < s.size() && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex_start = i + 2;
  }
  if (hex_start != std::u16string_view::npos) {
    if (hex_start >= s.size()) return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;  // digits after the leading zeros; at most 8 fit
    for (std::size_t k = hex_start; k < s.size(); ++k) {
      const int d = HexDigitValue(s[k]);
      if (d < 0) return std::nullopt;
      if (value == 0 && d == 0) continue;
      if (++significant > 8) return std::nullopt;
      value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    if (negative) value = 0u - value;
    return static_cast<int>(value);
  }

  // Decimal: digits only; the magnitude may reach 2^31 with a minus sign.
  const std::uint32_t limit = negative ? 2147483648u : 2147483647u;
  std::uint32_t value = 0;
  for (std::size_t k = i; k < s.size(); ++k) {
    if (!IsDigit(s[k])) return std::nullopt;
    const std::uint32_t d = static_cast<std::uint32_t>(s[k] - u'0');
    if (value > (limit - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

int StrToIntZ(std::u16string_view s) { return IntegerValue(s).value_or(0); }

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

namespace {

using plainnumber::kExactPow10;
using plainnumber::kPlainDoubleArithmetic;

// Correctly rounded value of the checked ASCII number text body (no sign),
// through from_chars; 0 beyond the double range.
double SlowDecimalValue(std::u16string_view body) {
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
  return value;
}

}  // namespace

double StrToFloatZ(std::u16string_view s) {
  const std::size_t n = s.size();
  const char16_t* const units = s.data();
  std::size_t i = LeadingBlanks(s);
  // The sign is read here and in IntegerValue (StrToIntZ) each on its own:
  // one shared reading made this 5 to 10 per cent slower on texts with an
  // exponent (docs/performance.md, "Tried and dropped in this round").
  const std::size_t start = i < n && (units[i] == u'-' || units[i] == u'+') ? i + 1 : i;  // past the sign

  // Syntax: digits, optionally "." and digits (read by the plain-number
  // scan, which also takes the sign), optionally an exponent with at least
  // one digit; nothing may follow. The digits are gathered as one whole
  // number w (exact while there are at most 19 of them), whose value is
  // w * 10^(exponent - fraction_digits).
  plainnumber::Decimal plain;
  i = static_cast<std::size_t>(plainnumber::Scan(units + i, units + n, plain) - units);
  double quick;
  // Most texts end there: plain decimals.
  if (i == n && plainnumber::QuickValue(plain, quick)) return quick;
  const bool negative = plain.negative;
  const std::uint64_t w = plain.whole;
  const std::size_t digits = plain.digits;
  const std::size_t fraction_digits = plain.fraction_digits;
  long long exponent = 0;
  bool exponent_huge = false;
  if (i < n && (units[i] == u'e' || units[i] == u'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (units[i] == u'-' || units[i] == u'+')) exponent_negative = units[i++] == u'-';
    const std::size_t first = i;
    while (i < n && IsDigit(units[i])) {
      // Saturates far beyond any exponent the quick reading takes.
      if (exponent < 1000000) {
        exponent = exponent * 10 + (units[i] - u'0');
      } else {
        exponent_huge = true;
      }
      ++i;
    }
    if (i == first) return 0.0;
    if (exponent_negative) exponent = -exponent;
  }
  if (i != n || digits == 0) return 0.0;

  double value;
  const long long scale = exponent - static_cast<long long>(fraction_digits);
  if (kPlainDoubleArithmetic && digits <= 19 && !exponent_huge && w <= (std::uint64_t{1} << 53) &&
      (w == 0 || (scale >= -22 && scale <= 22))) {
    // w and 10^|scale| are both exact doubles, so the one multiplication or
    // division, correctly rounded by IEEE arithmetic, gives the correctly
    // rounded value of the text.
    const double whole = static_cast<double>(w);
    value = w == 0 ? 0.0 : scale >= 0 ? whole * kExactPow10[scale] : whole / kExactPow10[-scale];
  } else {
    value = SlowDecimalValue(s.substr(start));
  }
  return negative ? -value : value;
}

namespace {

// Powers of ten 10^-8 .. 10^37 (nearest doubles), for finding the decade of
// a number.
constexpr double kDecades[] = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,
                               1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27,
                               1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37};
constexpr int kFirstDecade = -8;
constexpr int kLastDecade = 36;

// The digits of w without trailing zeros into digits; returns how many
// there are and sets total to the number of digits of w. 0 < w <= 10^15.
int WholeDigits(std::uint64_t w, char16_t* digits, int& total) {
  // Trailing zeros first: short decimals scaled to 15 digits have many.
  int zeros = 0;
  if (w % 100000000 == 0) w /= 100000000, zeros += 8;
  if (w % 10000 == 0) w /= 10000, zeros += 4;
  if (w % 100 == 0) w /= 100, zeros += 2;
  if (w % 10 == 0) w /= 10, zeros += 1;
  char16_t buf[20];
  char16_t* const end = buf + 20;
  const char16_t* const first = PutDecimalDigits(end, w);
  const int n = static_cast<int>(end - first);
  std::memcpy(digits, first, static_cast<std::size_t>(n) * sizeof(char16_t));
  total = n + zeros;
  return n;
}

// FStr's digits: |x| in the form 0.d1...dn * 10^E with 1 <= n <= 15, the
// digits rounded first to 18 and then to 15 significant digits, trailing
// zeros dropped.
//
// Most numbers are short decimals: |x| is the double nearest to a decimal D
// of at most 15 significant digits. For those the two roundings give D
// itself. D lies within half a unit in the last place of |x|, which for a
// normal double is at most 2^-53 * |x|, and D < 10^15 units of its 15th
// digit, so |x| - D is below 0.12 of such a unit. The 18-digit rounding of
// |x| then lies within 0.13 units of D: above D its 16th digit is 0 or 1
// and the 15-digit prefix is D; below D its 16th digit is 8 or 9, and the
// rounding up lands on D again (also when D is a power of ten and |x| lies
// in the decade below). So D, once found, is the answer; two quick ways
// look for it before the exact 18-digit way runs. Subnormals lack the
// relative bound and always take the exact way.

// First quick way, for the decades 10^-8 .. 10^36: with j the decade of a
// and k = 14 - j, W = round(a * 10^k) is D * 10^k whenever a is near a
// 15-digit D (the product is off by less than 0.2), and W / 10^k == a, one
// correctly rounded operation on exact numbers, proves that a is the double
// nearest to D = W / 10^k. Sets w = W (10^14 <= W <= 10^15) and k then.
bool ScaledFifteenDigits(double a, std::uint64_t& w, int& k) {
  if (!(a >= kDecades[0] && a < kDecades[kLastDecade - kFirstDecade + 1])) return false;
  const int binary_exponent = static_cast<int>((std::bit_cast<std::uint64_t>(a) >> 52) & 0x7FF) - 1023;
  int j = (binary_exponent * 78913) >> 18;  // floor(binary_exponent * log10(2)), one low at most
  if (j < kFirstDecade) j = kFirstDecade;
  if (j < kLastDecade && a >= kDecades[j + 1 - kFirstDecade]) ++j;
  k = 14 - j;
  const double scaled = k >= 0 ? a * kExactPow10[k] : a / kExactPow10[-k];
  // Below 2^50 adding 0.5 is exact, so the truncation rounds to nearest.
  if (scaled >= 1125899906842624.0) return false;
  w = static_cast<std::uint64_t>(scaled + 0.5);
  const double back = k >= 0 ? static_cast<double>(w) / kExactPow10[k] : static_cast<double>(w) * kExactPow10[-k];
  return w >= 100000000000000u && w <= 1000000000000000u && back == a;
}

// The other two ways for the numbers the first misses. Returns n.
int OtherFifteenDigits(double a, char16_t digits[18], int& E) {
  char sci[40];
  // Second quick way, for normal numbers outside those decades: the
  // shortest text that reads back as a (Ryu) is such a D when it has at
  // most 15 digits.
  if (a >= std::numeric_limits<double>::min() &&
      (a < kDecades[0] || a >= kDecades[kLastDecade - kFirstDecade + 1])) {
    const auto r = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific);
    // "d[.ddd]e±xx"
    int n = 0;
    const char* p = sci;
    digits[n++] = static_cast<char16_t>(*p++);
    if (*p == '.') {
      ++p;
      while (*p != 'e' && n < 17) digits[n++] = static_cast<char16_t>(*p++);
    }
    if (*p == 'e' && n <= 15) {
      ++p;
      const bool exp_negative = *p == '-';
      ++p;
      int exp10 = 0;
      while (p != r.ptr) exp10 = exp10 * 10 + (*p++ - '0');
      E = (exp_negative ? -exp10 : exp10) + 1;
      return n;
    }
  }

  // Exact way: 18 correctly rounded significant digits,
  // "d.ddddddddddddddddde±x".
  const auto r = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific, 17);
  digits[0] = static_cast<char16_t>(sci[0]);
  for (int k = 1; k < 18; ++k) digits[k] = static_cast<char16_t>(sci[k + 1]);
  // Exponent of the d.ddd form; from_chars takes "-" but not "+".
  int exp10 = 0;
  std::from_chars(sci + (sci[20] == '+' ? 21 : 20), r.ptr, exp10);

  // Round the 18 digits to 15: only the 16th digit decides.
  int n = 15;
  if (digits[15] >= u'5') {
    int k = 14;
    while (k >= 0 && digits[k] == u'9') digits[k--] = u'0';
    if (k < 0) {
      digits[0] = u'1';
      n = 1;
      ++exp10;
    } else {
      ++digits[k];
    }
  }
  while (n > 1 && digits[n - 1] == u'0') --n;
  E = exp10 + 1;
  return n;
}

// Fixed notation is FStr's for the exponents E of -3 to 15.
bool IsFixed(int E) { return E >= -3 && E <= 15; }

constexpr std::uint64_t kPow10[] = {1u,
                                    10u,
                                    100u,
                                    1000u,
                                    10000u,
                                    100000u,
                                    1000000u,
                                    10000000u,
                                    100000000u,
                                    1000000000u,
                                    10000000000u,
                                    100000000000u,
                                    1000000000000u,
                                    10000000000000u,
                                    100000000000000u,
                                    1000000000000000u,
                                    10000000000000000u,
                                    100000000000000000u,
                                    1000000000000000000u,
                                    10000000000000000000u};

// integer.fraction in fixed notation, the fraction being k digits with its
// leading zeros and without trailing zeros, written in place at p; returns
// the end. integer has integer_digits digits (1 for 0); fraction < 10^16.
char16_t* PutFixed(char16_t* p, std::uint64_t integer, int integer_digits, std::uint64_t fraction, int k) {
  p += integer_digits;
  PutDecimalDigits(p, integer);
  if (fraction == 0) return p;
  // FStr has no trailing zeros; a fraction below 10^16 has at most 15.
  if (fraction % 100000000 == 0) fraction /= 100000000, k -= 8;
  if (fraction % 10000 == 0) fraction /= 10000, k -= 4;
  if (fraction % 100 == 0) fraction /= 100, k -= 2;
  if (fraction % 10 == 0) fraction /= 10, k -= 1;
  *p++ = u'.';
  char16_t* const end = p + k;
  char16_t* first = PutDecimalDigits(end, fraction);
  while (first > p) *--first = u'0';  // leading zeros of the fraction
  return end;
}

// The digit pairs 00 to 99, each pair one 4-byte copy.
constexpr char16_t kPairs[] =
    u"00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    u"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    u"8081828384858687888990919293949596979899";

// Two digits of v < 100 at p.
void PutPair(char16_t* p, std::uint32_t v) { std::memcpy(p, kPairs + v * 2, 2 * sizeof(char16_t)); }

// Number of decimal digits of v > 0.
int DecimalDigits(std::uint64_t v) {
  const int t = (static_cast<int>(std::bit_width(v)) * 1233) >> 12;  // bits * log10(2): the count or one less
  return t - (v < kPow10[t] ? 1 : 0) + 1;
}

// The cheapest case first, most coordinates: a short decimal w / 10^9 below
// 10^6, so with at most 15 significant digits, which one scaling by the
// constant 10^9 finds (the product is off by less than 0.5, below 2^50, and
// w / 10^9 == a proves a the double nearest to it). In 10^-4 <= a < 10^6
// it is written in fixed notation. Returns nullptr for other numbers.
char16_t* PutShortDecimal(char16_t* p, double a) {
  if (!(a >= 1e-4 && a < 1e6)) return nullptr;
  const auto w = static_cast<std::uint64_t>(a * 1e9 + 0.5);
  if (static_cast<double>(w) / 1e9 != a) return nullptr;
  const auto integer = static_cast<std::uint32_t>(w / 1000000000u);
  const auto fraction = static_cast<std::uint32_t>(w - std::uint64_t{integer} * 1000000000u);
  // The integer part's six digits with leading zeros, of which the last
  // ones are copied: no loop and no branch, for the magnitudes of
  // coordinates vary at random. The copy writes six units; those past the
  // integer part are written over or lie past the end, inside the room.
  const int integer_digits = DecimalDigits(integer | 1u);  // | 1: 0 has one digit, and no power of ten is odd
  char16_t six[12] = {};
  PutPair(six, integer / 10000u);
  PutPair(six + 2, integer / 100u % 100u);
  PutPair(six + 4, integer % 100u);
  std::memcpy(p, six + 6 - integer_digits, 6 * sizeof(char16_t));
  p += integer_digits;
  if (fraction == 0) return p;
  *p++ = u'.';
  // Of the fraction's digits those before its trailing zeros count; they
  // are counted without a loop. Most coordinates have at most three
  // decimals.
  if (fraction % 1000000u == 0) {
    const std::uint32_t f = fraction / 1000000u;
    p[0] = static_cast<char16_t>(u'0' + f / 100u);
    PutPair(p + 1, f % 100u);
    return p + 3 - ((f % 10u == 0) + (f % 100u == 0));
  }
  const std::uint32_t low = fraction % 100000000u;
  p[0] = static_cast<char16_t>(u'0' + fraction / 100000000u);
  PutPair(p + 1, low / 1000000u);
  PutPair(p + 3, low / 10000u % 100u);
  PutPair(p + 5, low / 100u % 100u);
  PutPair(p + 7, low % 100u);
  return p + 9 - ((fraction % 10u == 0) + (fraction % 100u == 0) + (fraction % 1000u == 0) +
                  (fraction % 10000u == 0) + (fraction % 100000u == 0));
}

// The digits d1...dn of 0.d1...dn * 10^E as FStr lays them out, at p.
char16_t* PutLaidOut(char16_t* p, const char16_t* digits, int n, int E) {
  if (IsFixed(E)) {
    if (E >= 1) {
      for (int k = 0; k < E; ++k) *p++ = k < n ? digits[k] : u'0';
      if (n > E) {
        *p++ = u'.';
        for (int k = E; k < n; ++k) *p++ = digits[k];
      }
    } else {
      *p++ = u'0';
      *p++ = u'.';
      for (int k = 0; k < -E; ++k) *p++ = u'0';
      for (int k = 0; k < n; ++k) *p++ = digits[k];
    }
    return p;
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = u'.';
    for (int k = 1; k < n; ++k) *p++ = digits[k];
  }
  *p++ = u'E';
  const int exponent = E - 1;
  if (exponent < 0) *p++ = u'-';
  char16_t buf[8];
  const char16_t* const first = PutDecimalDigits(buf + 8, static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent));
  for (const char16_t* q = first; q != buf + 8; ++q) *p++ = *q;
  return p;
}

}  // namespace

char16_t* PutDecimalDigits(char16_t* end, std::uint64_t v) {
  // Two digits at a time from the table of pairs.
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, kPairs + (v % 100) * 2, 2 * sizeof(char16_t));
    v /= 100;
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kPairs + v * 2, 2 * sizeof(char16_t));
  } else {
    *--end = static_cast<char16_t>(u'0' + v);
  }
  return end;
}

char16_t* PutFStr(char16_t* dst, double x) {
  char16_t* p = dst;
  if (x == 0.0) {
    *p++ = u'0';
    return p;
  }
  if (std::isnan(x)) {
    std::memcpy(p, u"NAN", 3 * sizeof(char16_t));
    return p + 3;
  }
  if (x < 0) *p++ = u'-';
  if (std::isinf(x)) {
    std::memcpy(p, u"INF", 3 * sizeof(char16_t));
    return p + 3;
  }
  const double a = std::fabs(x);
  char16_t digits[18];
  int E = 0;  // |x| = 0.d1...dn * 10^E
  int n = 0;
  std::uint64_t w = 0;
  int k = 0;
  if (char16_t* const end = PutShortDecimal(p, a)) return end;
  if (ScaledFifteenDigits(a, w, k)) {
    // In fixed notation straight from W, with E integer digits when E > 0.
    const int total = w == 1000000000000000u ? 16 : 15;
    const int E_fixed = total - k;
    if (IsFixed(E_fixed)) return PutFixed(p, w / kPow10[k], E_fixed >= 1 ? E_fixed : 1, w % kPow10[k], k);
    n = WholeDigits(w, digits, E);
    E -= k;
  } else {
    n = OtherFifteenDigits(a, digits, E);
  }
  return PutLaidOut(p, digits, n, E);
}

void AppendFStr(std::u16string& out, double x) {
  char16_t buf[kFStrRoom];
  out.append(buf, static_cast<std::size_t>(PutFStr(buf, x) - buf));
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
