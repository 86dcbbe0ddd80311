// The quick reading of the number texts that exchange files are made of: an
// optional sign, digits and at most one point, nothing else ("-1234.567",
// "10", "0.5"). StrToFloatZ and StrToIntZ take it first and fall back to
// their full grammar for every other text; the reader's tokenizer scans its
// tokens with it, so that a number is read in the same pass that finds its
// end. Each quick result is the one the full grammar gives.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>

namespace plainnumber {

// The quick value is only exact when every operation rounds straight to
// double, which excess-precision arithmetic (x87) does not do.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
inline constexpr bool kPlainDoubleArithmetic = false;
#else
inline constexpr bool kPlainDoubleArithmetic = true;
#endif

// Powers of ten that a double holds exactly (5^22 < 2^53).
inline constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// What Scan found.
struct Decimal {
  std::uint64_t whole;          // all digits as one number, point left out; exact up to 19 digits
  std::uint32_t digits;         // digits before and after the point (saturates, never wraps to 0)
  std::uint32_t fraction_digits;  // digits after the point (saturates likewise)
  bool negative;
  bool point;
};

namespace detail {

inline std::uint32_t Count(const char16_t* first, const char16_t* last) {
  const auto n = static_cast<std::size_t>(last - first);
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

// Digits from p on into w; returns the first unit that is not a digit.
inline const char16_t* Digits(const char16_t* p, const char16_t* end, std::uint64_t& w) {
  while (p != end) {
    const unsigned digit = static_cast<unsigned>(*p) - u'0';
    if (digit > 9) break;
    w = w * 10 + digit;  // wraps harmlessly past 19 digits: whole is then unused
    ++p;
  }
  return p;
}

}  // namespace detail

// Reads "[+|-]digits[.digits]" from p, never past end, and returns the unit
// where it stopped: end when the whole text has that form. Linear in the
// text, whatever its length.
inline const char16_t* Scan(const char16_t* p, const char16_t* end, Decimal& d) {
  d.negative = false;
  if (p != end && (*p == u'-' || *p == u'+')) {
    d.negative = *p == u'-';
    ++p;
  }
  std::uint64_t w = 0;
  const char16_t* const first = p;
  p = detail::Digits(p, end, w);
  std::uint32_t digits = detail::Count(first, p);
  d.fraction_digits = 0;
  d.point = p != end && *p == u'.';
  if (d.point) {
    const char16_t* const fraction = ++p;
    p = detail::Digits(p, end, w);
    d.fraction_digits = detail::Count(fraction, p);
    digits = d.fraction_digits > 0xFFFFFFFFu - digits ? 0xFFFFFFFFu : digits + d.fraction_digits;
  }
  d.whole = w;
  d.digits = digits;
  return p;
}

// The correctly rounded value of a scanned text, when one IEEE operation on
// exact numbers gives it: at most 19 digits whose whole number is at most
// 2^53, and at most 22 of them after the point. False otherwise, and for a
// text without digits.
inline bool QuickValue(const Decimal& d, double& value) {
  if (!kPlainDoubleArithmetic || d.digits == 0 || d.digits > 19 || d.whole > (std::uint64_t{1} << 53) ||
      d.fraction_digits > 22) {
    return false;
  }
  // The whole number and the power of ten are exact, so the one division is
  // the correctly rounded value of the text.
  const double v = d.whole == 0 ? 0.0 : static_cast<double>(d.whole) / kExactPow10[d.fraction_digits];
  value = d.negative ? -v : v;
  return true;
}

// The value of a scanned integer text: 0 when it does not fit in 32 bits
// (2147483648 fits with a "-" sign). False for a point, no digits or more
// than 19 digits.
inline bool QuickInt(const Decimal& d, int& value) {
  if (d.point || d.digits == 0 || d.digits > 19) return false;
  const std::uint64_t limit = d.negative ? 2147483648u : 2147483647u;
  if (d.whole > limit) {
    value = 0;
    return true;
  }
  const auto magnitude = static_cast<std::uint32_t>(d.whole);
  value = static_cast<int>(d.negative ? 0u - magnitude : magnitude);
  return true;
}

}  // namespace plainnumber
