// Number formats, text operations and small queries of MyFunc.

#include "MyFunc.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "Platform.h"
#include "TestSupport.h"

namespace {

using testsupport::U8;

std::u16string Unit(char16_t c) { return std::u16string(1, c); }

// Widens char by char, which is correct for ASCII only: a byte from 0x80 up is not a UTF-16 unit
// by itself and may even be negative as a char.
std::u16string U16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The fold over the comma operator appends the parts from left to right, so literals and
// std::u16string values can be mixed in one call.
template <typename... Parts>
std::u16string Cat(const Parts&... parts) {
  std::u16string out;
  (out.append(parts), ...);
  return out;
}

std::u16string Zeros(std::size_t n) { return std::u16string(n, u'0'); }

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- StrToIntZ

TEST(StrToIntZ, Table) {
  // The rows fix the grammar: leading blanks, one sign, then decimal digits or hex digits after $,
  // x or 0x, up to the very end of the text. Anything else gives 0, so a bad text cannot be told
  // from a real zero. Decimal values must fit an int. Hex takes up to eight significant digits as
  // a 32-bit pattern, and the sign is applied afterwards: $FFFFFFFF is -1, so -$FFFFFFFF is 1,
  // while -$80000000 wraps back to the minimum.
  const struct {
    const char16_t* input;
    int expected;
  } test_data[] = {
      {u"", 0},
      {u" 12", 12},
      {u"12 ", 0},
      {u"+7", 7},
      {u"-0", 0},
      {u"-5", -5},
      {u"   -5", -5},
      {u"$1F", 31},
      {u"x1f", 31},
      {u"X1F", 31},
      {u"0x1F", 31},
      {u"0X1f", 31},
      {u"$ff", 255},
      {u"-$10", -16},
      {u"-x10", -16},
      {u"+0x10", 16},
      {u"$FFFFFFFF", -1},
      {u"$7FFFFFFF", 2147483647},
      {u"$80000000", -2147483647 - 1},
      {u"-$80000000", -2147483647 - 1},
      {u"-$FFFFFFFF", 1},
      {u"$100000000", 0},
      {u"$1FFFFFFFF", 0},
      // Leading zeros are not significant digits.
      {u"$000000001", 1},
      {u"$0000000000FFFFFFFF", -1},
      {u"0x000000000000", 0},
      {u"$", 0},
      {u"x", 0},
      {u"0x", 0},
      {u"0X", 0},
      {u"$ 1", 0},
      {u"$-1", 0},
      {u"0x-1", 0},
      {u"$1G", 0},
      {u"$FFFFFFFF ", 0},
      {u"2147483647", 2147483647},
      {u"2147483648", 0},
      {u"-2147483648", -2147483647 - 1},
      {u"-2147483649", 0},
      {u"+2147483648", 0},
      {u"4294967296", 0},
      {u"99999999999999999999", 0},
      {u"00000000002147483647", 2147483647},
      {u"007", 7},
      {u"0", 0},
      {u"1.5", 0},
      {u"1e3", 0},
      {u"abc", 0},
      {u"+", 0},
      {u"-", 0},
      {u"   ", 0},
      {u"+-1", 0},
      {u"--1", 0},
      {u"- 5", 0},
      {u"\t5", 0},
      {u"\u30005", 0},
      {u"\uFF15", 0},  // full-width digit five
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(StrToIntZ(t.input), t.expected) << "input \"" << U8(t.input) << "\"";
  }
}

TEST(StrToIntZ, EmbeddedNulIsNotAnEnd) {
  // The literal is split because "\03" would be read as a single octal escape. The length 4 is
  // passed explicitly, since the constructor without it stops at the NUL. A reader that stopped
  // there too would return 12 instead of 0.
  const std::u16string s(u"12\0" u"3", 4);
  EXPECT_EQ(StrToIntZ(s), 0);
}

// A text that StrToIntZ reads as 0 because it is malformed or too large is
// told apart from one whose value is 0; every other value is StrToIntZ's.
TEST(IntegerValue, TellsAZeroFromAMalformedText) {
  const struct {
    const char16_t* input;
    std::optional<int> expected;
  } test_data[] = {
      {u"0", 0},
      {u"-0", 0},
      {u"+0", 0},
      {u"000", 0},
      {u" 0", 0},
      {u"$0", 0},
      {u"-0x0", 0},
      {u"0x000000000000", 0},
      {u"00000000000000000000000", 0},
      {u"+3", 3},
      {u"-5", -5},
      {u"03", 3},
      {u"00000000000000000007", 7},
      {u"$FFFFFFFF", -1},
      {u"-2147483648", -2147483647 - 1},
      {u"", std::nullopt},
      {u"+", std::nullopt},
      {u"-", std::nullopt},
      {u"   ", std::nullopt},
      {u"0x", std::nullopt},
      {u"$", std::nullopt},
      {u"3.0", std::nullopt},
      {u"3e0", std::nullopt},
      {u"abc", std::nullopt},
      {u"3 4", std::nullopt},
      {u"3,4", std::nullopt},
      {u"12 ", std::nullopt},
      {u"\u00A03", std::nullopt},
      {u"\uFFFD", std::nullopt},
      {u"\u30FB" u"3", std::nullopt},
      {u"2147483648", std::nullopt},
      {u"-2147483649", std::nullopt},
      {u"99999999999", std::nullopt},
      {u"9999999999999999999", std::nullopt},
      {u"18446744073709551617", std::nullopt},
      {u"$100000000", std::nullopt},
  };
  for (const auto& t : test_data) {
    SCOPED_TRACE(U8(t.input));
    EXPECT_EQ(IntegerValue(t.input), t.expected);
    EXPECT_EQ(StrToIntZ(t.input), t.expected.value_or(0));
  }
}

// --------------------------------------------------------------------- IStr

TEST(IStr, Table) {
  // The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int, so a minus
  // sign in front of it would act on a wider type.
  const struct {
    int input;
    const char16_t* expected;
  } test_data[] = {
      {0, u"0"},
      {-5, u"-5"},
      {7, u"7"},
      {1000000, u"1000000"},
      {2147483647, u"2147483647"},
      {-2147483647 - 1, u"-2147483648"},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(IStr(t.input), t.expected) << t.input;
    // The append form must leave what is already in the string alone, hence the non-empty start.
    std::u16string appended = u"ab";
    AppendIStr(appended, t.input);
    EXPECT_EQ(appended, std::u16string(u"ab").append(t.expected));
  }
}

TEST(IStr, RoundTripsThroughStrToIntZ) {
  std::mt19937 rng(20240611);
  for (int k = 0; k < 100000; ++k) {
    // The generator yields the full range of 32-bit values, so the cast gives negative numbers as
    // well as positive ones.
    const int n = static_cast<int>(rng());
    ASSERT_EQ(StrToIntZ(IStr(n)), n);
  }
}

// -------------------------------------------------------------- StrToFloatZ

TEST(StrToFloatZ, Table) {
  // Here too, a text that breaks the grammar reads as 0. Only plain blanks may lead, at least one
  // digit must stand beside the point, and an exponent mark needs digits after it. So "5." and
  // ".5" are numbers, while "." and "1E" are not.
  const struct {
    const char16_t* input;
    double expected;
  } test_data[] = {
      {u"", 0},
      {u" 1.5", 1.5},
      {u"1.5 ", 0},
      {u"1,5", 0},
      {u".5", 0.5},
      {u"5.", 5},
      {u"-2.5e3", -2500},
      {u"1E", 0},
      {u"1e+2", 100},
      {u"+1e+2", 100},
      {u"1e-2", 0.01},
      {u"1E2", 100},
      {u"$10", 0},
      {u"0x10", 0},
      {u" -.5", -0.5},
      {u"+.5e1", 5},
      {u"0.1", 0.1},
      {u"123456789012345", 123456789012345.0},
      {u"1.23456789012346E15", 1.23456789012346e15},
      {u"007", 7},
      {u"   7", 7},
      {u"\t7", 0},
      {u".", 0},
      {u"-", 0},
      {u"+", 0},
      {u"-.", 0},
      {u"e5", 0},
      {u".e5", 0},
      {u"1.5E+", 0},
      {u"1.5e-", 0},
      {u"1..5", 0},
      {u"1.5.3", 0},
      {u"1e5.5", 0},
      {u"1e+-5", 0},
      {u"- 1", 0},
      {u"--1", 0},
      {u"INF", 0},
      {u"NAN", 0},
      {u"inf", 0},
      {u"1_000", 0},
      {u"\uFF11", 0},  // full-width digit one
      {u"1.5\u3000", 0},
      // Correct rounding, the double range and its edges.
      {u"9007199254740993", 9007199254740992.0},  // tie, to even
      {u"9007199254740993.0000000000000000000001", 9007199254740994.0},
      {u"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {u"2.2250738585072014e-308", std::numeric_limits<double>::min()},
      {u"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {u"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
      {u"0e999999999999", 0},
      // Beyond the double range a text reads as 0.
      {u"1e400", 0},
      {u"-1e400", 0},
      {u"1.7976931348623159e308", 0},
      {u"1e-400", 0},
      {u"2e-324", 0},
      {u"1e99999999999999999999", 0},
      {u"1e-99999999999999999999", 0},
  };
  for (const auto& t : test_data) {
    // The comparison is exact, with no tolerance, so a result that is off by one bit fails.
    // Halfway cases such as 9007199254740993 depend on that.
    EXPECT_EQ(StrToFloatZ(t.input), t.expected) << "input \"" << U8(t.input) << "\"";
  }
}

TEST(StrToFloatZ, LongDigitStrings) {
  // Digit count and magnitude are independent here: 2000 threes with e-2000 are just 0.333...,
  // which must round to the same double as 1.0 / 3.0. A 1 behind 400 zeros after the point is
  // 1e-401, below the smallest double, and reads as 0.
  const struct {
    std::u16string input;
    double expected;
  } test_data[] = {
      {Cat(u"1", Zeros(300)), 1e300},
      {Cat(u"0.", Zeros(300), u"1"), 1e-301},
      {Cat(u"0.", Zeros(400), u"1"), 0},
      {Cat(Zeros(1000), u"12.5", Zeros(1000)), 12.5},
      {Cat(u"0.1", Zeros(500), u"e1"), 1.0},
      {Cat(u"-", std::u16string(2000, u'3'), u"e-2000"), -1.0 / 3.0},
      {Cat(u"1", Zeros(309)), 0},  // beyond the double range
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(StrToFloatZ(t.input), t.expected) << "input of " << t.input.size() << " units";
  }
}

TEST(StrToFloatZ, NegativeZeroReadsAsZero) {
  // 0.0 and -0.0 compare equal, so this passes for either sign of zero. The sign itself is covered
  // by the bitwise comparison in QuickReadingMatchesTheExactReading.
  EXPECT_EQ(StrToFloatZ(u"-0"), 0.0);
  EXPECT_EQ(StrToFloatZ(u"-0.0e5"), 0.0);
}

// --------------------------------------------------------------------- FStr

TEST(FStr, Table) {
  const struct {
    double input;
    const char16_t* expected;
  } test_data[] = {
      {0.0, u"0"},
      {-0.0, u"0"},
      {kInf, u"INF"},
      {-kInf, u"-INF"},
      {kNaN, u"NAN"},
      {-kNaN, u"NAN"},
      {1, u"1"},
      {0.5, u"0.5"},
      {-2.25, u"-2.25"},
      {100, u"100"},
      {1189, u"1189"},
      {0.1 + 0.2, u"0.3"},
      {1.0 / 3.0, u"0.333333333333333"},
      {2.0 / 3.0, u"0.666666666666667"},
      {0.0001, u"0.0001"},
      // Whole numbers and three-decimal fractions, the kinds written most.
      {999999999999999, u"999999999999999"},
      {9007199254740992, u"9.00719925474099E15"},
      {1000000, u"1000000"},
      {-4294967296, u"-4294967296"},
      {999999.999, u"999999.999"},
      {0.12, u"0.12"},
      {-5000.1, u"-5000.1"},
      {123456.5, u"123456.5"},
      {0.000123456789, u"0.000123456789"},
      {0.000123, u"0.000123"},
      {0.00001, u"1E-5"},
      {1.5E-7, u"1.5E-7"},
      {123456789012345.0, u"123456789012345"},
      {1e15, u"1E15"},
      {1234567890123456.0, u"1.23456789012346E15"},
      {999999999999999.9, u"1E15"},
      {1E21, u"1E21"},
      // Fixed notation bounds.
      {0.1, u"0.1"},
      {0.01, u"0.01"},
      {0.001, u"0.001"},
      {-0.0001, u"-0.0001"},
      {0.00009, u"9E-5"},
      {-0.00001, u"-1E-5"},
      {0.000099999999999999995, u"0.0001"},
      {0.00009999999999999, u"9.999999999999E-5"},
      {1e14, u"100000000000000"},
      {999999999999999.0, u"999999999999999"},
      {999999999999999.4, u"999999999999999"},
      {999999999999999.5, u"1E15"},
      {-999999999999999.5, u"-1E15"},
      {1e16, u"1E16"},
      {12345678901234567890.0, u"1.23456789012346E19"},
      {123.456, u"123.456"},
      {-1.5, u"-1.5"},
      {1e7, u"10000000"},
      {12.0, u"12"},
      {3.14159265358979323846, u"3.14159265358979"},
      {2.718281828459045, u"2.71828182845905"},
      {1e-4 * 1.5, u"0.00015"},
      // The 18-digit step: 1.000000000000005 is stored as 1.0000000000000049960...,
      // whose 18-digit form 1.00000000000000500 rounds up at the 15th digit.
      {1.000000000000005, u"1.00000000000001"},
      {1.0000000000000004, u"1"},
      {0.30000000000000004, u"0.3"},
      {0.29999999999999998, u"0.3"},
      {9.9999999999999995, u"10"},
      {99999999999999.995, u"100000000000000"},
      // A carry out of the first digit.
      {9.999999999999999e99, u"1E100"},
      {9.9999999999999995e-5, u"0.0001"},
      // Large and small exponents.
      {1e100, u"1E100"},
      {1e-100, u"1E-100"},
      {-1.25e-300, u"-1.25E-300"},
      {1e308, u"1E308"},
      {std::numeric_limits<double>::max(), u"1.79769313486232E308"},
      {-std::numeric_limits<double>::max(), u"-1.79769313486232E308"},
      {std::numeric_limits<double>::min(), u"2.2250738585072E-308"},
      {std::numeric_limits<double>::denorm_min(), u"4.94065645841247E-324"},
      // Denormals keep fewer bits: 1e-310 is stored as 9.99999999999999694e-311.
      {1e-310, u"9.99999999999997E-311"},
      {2.5e-320, u"2.49997216795671E-320"},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(U8(FStr(t.input)), U8(t.expected)) << "input " << t.input;
    std::u16string appended = u"x ";
    AppendFStr(appended, t.input);
    EXPECT_EQ(appended, std::u16string(u"x ").append(t.expected));
  }
}

// An independent model of the format for the property test: the 15-digit
// digits come from to_chars with precision 14 (direct rounding), corrected
// where the 18-digit intermediate ends in "500" and so rounds up.
std::string ModelFStr(double x) {
  char direct[40];
  char wide[40];
  // The digits are worked out from the magnitude, and the sign is put in front when the text is
  // built.
  const double a = std::fabs(x);
  *std::to_chars(direct, direct + 39, a, std::chars_format::scientific, 14).ptr = '\0';
  *std::to_chars(wide, wide + 39, a, std::chars_format::scientific, 17).ptr = '\0';
  // With precision 14 the text has a fixed shape: digit at 0, point at 1, fourteen digits at 2 to
  // 15, 'e' at 16, exponent sign at 17. For 1.5 that is 1.50000000000000e+00.
  std::string digits = std::string(1, direct[0]) + std::string(direct + 2, 14);
  // atoi accepts the leading plus or minus, but it needs the terminator written behind the text
  // above, because to_chars adds none.
  int exponent = std::atoi(direct + 17);
  const std::string wide_digits = std::string(1, wide[0]) + std::string(wide + 2, 17);
  const std::string wide_prefix = wide_digits.substr(0, 15);
  // If the digits differ from the prefix, direct rounding has already gone up and must not do so
  // twice. Take 1.000000000000005: direct rounding gives 100000000000000, the same as the prefix,
  // but the 16th of the 18 digits is 5, so the last digit goes up and the result is
  // 1.00000000000001.
  if (wide_digits[15] >= '5' && digits == wide_prefix) {
    // Direct rounding stayed below; the double step goes up by one unit.
    int k = 14;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    // All fifteen digits were nines, so the carry leaves a 1 with zeros and the number gains a
    // power of ten.
    if (k < 0) {
      digits = std::string("1").append(14, '0');
      ++exponent;
    } else {
      ++digits[k];
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  // e is the number of digits before the decimal point: 3 for 123.456, 1 for 1.5, and zero or less
  // for values below 0.1 up to 1, as in 0.00015, where it is -3.
  const int e = exponent + 1;
  std::string out = x < 0 ? "-" : "";
  // The lower limit -3 belongs to 0.0001 and the upper limit 15 to 999999999999999. One step
  // further on either side switches to the exponent form.
  if (e >= -3 && e <= 15) {
    if (e >= 1) {
      out += digits.substr(0, std::min(n, e));
      // Whole numbers get back the zeros that were stripped: 100 has the single digit 1 and e = 3,
      // so two zeros are added.
      if (n < e) out += std::string(static_cast<std::size_t>(e - n), '0');
      if (n > e) out.append(".").append(digits, static_cast<std::size_t>(e));
    } else {
      // For 0.00015 the digits are 15 and e is -3, which gives "0.", three zeros and then 15.
      out.append("0.").append(static_cast<std::size_t>(-e), '0').append(digits);
    }
  } else {
    out += digits.substr(0, 1);
    if (n > 1) out.append(".").append(digits, 1);
    out.append("E").append(std::to_string(e - 1));
  }
  return out;
}

// Random doubles of every magnitude, and a share of plain drawing values.
double RandomDouble(std::mt19937_64& rng) {
  for (;;) {
    // These bits only choose the kind of value. The first case draws again, because its own bits
    // have the two lowest set to zero, and reusing them would restrict the mantissa.
    const std::uint64_t bits = rng();
    switch (bits % 4) {
      case 0: {
        const double x = std::bit_cast<double>(rng());
        if (std::isfinite(x) && x != 0) return x;
        break;
      }
      case 1:
        return std::uniform_real_distribution<double>(-100000.0, 100000.0)(rng);
      case 2:
        return std::round(std::uniform_real_distribution<double>(-1e6, 1e6)(rng)) / 1000.0;
      // Spreads the values evenly over the binary exponents. At the lowest exponent the result can
      // round to 0, which the caller has to skip.
      default:
        return std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(rng),
                          std::uniform_int_distribution<int>(-1074, 1024)(rng));
    }
  }
}

TEST(FStr, PropertiesOnRandomDoubles) {
  std::mt19937_64 rng(0x5EED274);
  for (int k = 0; k < 300000; ++k) {
    const double x = RandomDouble(rng);
    // Zero has no logarithm, so the tolerance below could not be computed for it. It can come from
    // the rounded thousandths as well as from ldexp.
    if (x == 0) continue;
    const std::u16string text = FStr(x);
    ASSERT_EQ(U8(text), ModelFStr(x)) << "x = " << x;
    // The text reads back within half a unit of the 15th digit ...
    const double back = StrToFloatZ(text);
    // (plus half a unit of the double the text reads back as).
    const double scale = std::pow(10.0, std::floor(std::log10(std::fabs(x))) - 14);
    // This term carries the bound for the tiniest values: below about 1e-309, scale itself
    // underflows to 0 and only the spacing of the doubles remains.
    const double ulp = std::fabs(std::nextafter(back, kInf) - back);
    // For x = 123.456 scale is 1e-12, one unit of the 15th digit, so about 5e-13 is allowed. The
    // factor is slightly above one half because scale and the difference are themselves rounded.
    ASSERT_LE(std::fabs(back - x), 0.5000001 * scale + ulp) << "x = " << x;
    // ... and writing it again gives the same text.
    ASSERT_EQ(FStr(back), text) << "x = " << x;
  }
}

TEST(FStr, ValuesWithFifteenDigitsRoundTripExactly) {
  std::mt19937_64 rng(15);
  for (int k = 0; k < 100000; ++k) {
    // A random 15-digit decimal with a random exponent.
    const std::int64_t mantissa = std::uniform_int_distribution<std::int64_t>(100000000000000, 999999999999999)(rng);
    // Together with the 15-digit mantissa this stays between about 1e-286 and 1e305, inside the
    // normal doubles, where 15 decimal digits survive the trip through a double. Subnormals have
    // fewer bits and would not keep them.
    const int exponent = std::uniform_int_distribution<int>(-300, 290)(rng);
    const std::string text = std::to_string(mantissa) + "e" + std::to_string(exponent);
    const double x = StrToFloatZ(U16(text));
    const std::u16string written = FStr(x);
    // Doubles are compared instead of texts, since FStr drops trailing zeros and picks its own
    // notation.
    ASSERT_EQ(StrToFloatZ(written), x) << text << " written as " << U8(written);
  }
}

// -------------------------------------------- quick ways against exact ones

// The format of FStr the long way, for comparison with the quick ways
// inside FStr: 18 correctly rounded digits, then the 16th of them decides
// the 15-digit rounding, then the layout.
std::string TwoStepFStr(double x) {
  // Catches negative zero as well, which must not get a sign.
  if (x == 0) return "0";
  char sci[40];
  // to_chars writes no terminator, so the end is kept for reading the exponent below.
  const char* const end = std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific, 17).ptr;
  char digits[18];
  digits[0] = sci[0];
  std::memcpy(digits + 1, sci + 2, 17);
  int exponent = 0;
  // With precision 17 the 'e' is at 19 and the exponent sign at 20. from_chars takes a minus but
  // rejects a plus, so a plus is stepped over.
  std::from_chars(sci + (sci[20] == '+' ? 21 : 20), end, exponent);
  int n = 15;
  // Only the 16th digit is looked at, and 5 always goes up. The 18 digits are already rounded, so
  // a value just below the halfway point can still show a 5 here; that is the effect being
  // modelled.
  if (digits[15] >= '5') {
    int k = 14;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    // After a carry through fifteen nines only the leading 1 counts, so n drops to 1 and the
    // layout fills in any zeros it needs.
    if (k < 0) {
      digits[0] = '1';
      n = 1;
      ++exponent;
    } else {
      ++digits[k];
    }
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  const int e = exponent + 1;
  std::string out = x < 0 ? "-" : "";
  if (e >= -3 && e <= 15) {
    if (e >= 1) {
      // Places beyond the n kept digits are filled with zeros. The array still holds unrounded
      // digits from the 16th on, so it must not be read past n.
      for (int k = 0; k < e; ++k) out += k < n ? digits[k] : '0';
      if (n > e) out.append(".").append(digits + e, static_cast<std::size_t>(n - e));
    } else {
      out.append("0.").append(static_cast<std::size_t>(-e), '0').append(digits, static_cast<std::size_t>(n));
    }
  } else {
    out += digits[0];
    if (n > 1) out.append(".").append(digits + 1, static_cast<std::size_t>(n - 1));
    out.append("E").append(std::to_string(e - 1));
  }
  return out;
}

// Doubles of the shapes that decide between the quick and the exact ways.
class DoubleShapes {
 public:
  // The seed fixes the generator, but the standard leaves the algorithms of the distributions
  // open. A case number therefore leads back to the same value only with the same standard
  // library.
  explicit DoubleShapes(std::uint64_t seed) : rng_(seed) {}

  double Next() {
    const double x = Unsigned();
    // The sign comes from a separate draw after the magnitude. The result is finite and not zero,
    // because Unsigned rejects other values.
    return (rng_() & 1) != 0 ? -x : x;
  }

 private:
  double Pow10(int e) { return std::pow(10.0, e); }
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // For count 3 the range is 100 to 999. The first digit is therefore not zero, and with up to 17
  // digits, the most used here, lo * 10 still fits 64 bits.
  std::uint64_t Digits(int count) {  // a whole number of exactly count digits
    std::uint64_t lo = 1;
    for (int k = 1; k < count; ++k) lo *= 10;
    return std::uniform_int_distribution<std::uint64_t>(lo, lo * 10 - 1)(rng_);
  }
  // The double nearest to digits * 10^exponent, through the exact reader.
  double Decimal(std::uint64_t digits, int exponent) {
    char text[48];
    char* end = std::to_chars(text, text + 24, digits).ptr;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, exponent).ptr;
    double x = 0;
    // The result code is ignored on purpose of the loop in Unsigned: when the decimal is out of
    // range, from_chars leaves x at 0, and that loop draws again.
    std::from_chars(text, end, x);
    return x;
  }
  double Step(double x, int steps) {
    // Positive steps go up and negative ones towards zero. Since x is not negative here, stepping
    // down stops at 0 and does not cross into negative values.
    for (; steps > 0; --steps) x = std::nextafter(x, kInf);
    for (; steps < 0; ++steps) x = std::nextafter(x, 0.0);
    return x;
  }

  double Unsigned() {
    for (;;) {
      double x = 0;
      switch (rng_() % 10) {
        case 0:  // any bit pattern
          // The mask clears the sign bit. Patterns that form an infinity or a NaN are thrown out
          // at the end of the loop.
          x = std::bit_cast<double>(rng_() & 0x7FFFFFFFFFFFFFFFull);
          break;
        case 1:  // short decimals of drawings: a few decimals, moderate size
          x = Decimal(Digits(Uniform(1, 9)), -Uniform(0, 6));
          break;
        case 2:  // decimals of up to 15 digits at every scale
          x = Decimal(Digits(Uniform(1, 15)), Uniform(-340, 300));
          break;
        case 3:  // whole numbers, within and beyond 2^53
          x = static_cast<double>(rng_() >> Uniform(0, 63));
          break;
        case 4: {  // next to the 15-digit rounding boundary: 15 digits and a 5
          // Sixteen digits ending in 5 lie exactly halfway between two 15-digit decimals. The
          // nearest double falls to one side or the other, and the steps then visit its neighbours
          // on both sides.
          const std::uint64_t d = Digits(15) * 10 + 5;
          x = Step(Decimal(d, Uniform(-330, 290)), Uniform(-3, 3));
          break;
        }
        case 5:  // a few units away from a short decimal
          x = Step(Decimal(Digits(Uniform(1, 15)), Uniform(-30, 30)), Uniform(-3, 3));
          break;
        case 6:  // powers of ten and their neighbours
          x = Step(Decimal(1, Uniform(-330, 308)), Uniform(-2, 2));
          break;
        case 7:  // 16 and 17 digits
          x = Decimal(Digits(Uniform(16, 17)), Uniform(-330, 290));
          break;
        case 8:  // subnormals and the smallest normals
          // A shift of 11 leaves 53 bits, one more than the mantissa field, so the exponent field
          // is 0 or 1: a subnormal or one of the smallest normals. Larger shifts give ever smaller
          // subnormals, and a 0 is drawn again.
          x = std::bit_cast<double>(rng_() >> Uniform(11, 63));
          break;
        default:  // coordinates as arithmetic leaves them
          x = std::uniform_real_distribution<double>(0, Pow10(Uniform(-6, 16)))(rng_);
          break;
      }
      // Several shapes can give 0 or an infinity, for example a decimal with exponent -340, so the
      // shape is chosen anew until the value is usable.
      if (std::isfinite(x) && x != 0) return x;
    }
  }

  std::mt19937_64 rng_;
};

TEST(FStr, QuickWaysMatchTheTwoStepRounding) {
  DoubleShapes shapes(0x274F5712);
  std::u16string text;
  for (int k = 0; k < 10000000; ++k) {
    const double x = shapes.Next();
    // AppendFStr adds to what is there, so the reused string has to be emptied for each value.
    text.clear();
    AppendFStr(text, x);
    const std::string expected = TwoStepFStr(x);
    bool same = text.size() == expected.size();
    // The expected text is plain ASCII, so its chars can be compared unit by unit without building
    // a converted string for ten million values.
    for (std::size_t i = 0; same && i < text.size(); ++i) same = text[i] == static_cast<char16_t>(expected[i]);
    if (!same) {
      char bits[24];
      *std::to_chars(bits, bits + sizeof bits, std::bit_cast<std::uint64_t>(x), 16).ptr = '\0';
      // The bit pattern identifies the double exactly, while the expected text carries only 15
      // digits and may stand for several doubles.
      FAIL() << "x = " << expected << " (bits " << bits << ", case " << k << ") written as " << U8(text);
    }
  }
}

// The exact reading of a number text: syntax as StrToFloatZ checks it
// (assumed valid here), the value from from_chars.
double ExactReading(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // The sign is taken off here because from_chars does not accept a plus.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0;
  const auto r = std::from_chars(text.data() + i, text.data() + text.size(), value);
  // A value beyond the double range, too large or too small, counts as 0, the same rule that the
  // StrToFloatZ table sets.
  if (r.ec != std::errc()) value = 0;
  // Negating a zero gives -0.0, so a text such as "-0" is expected to keep its sign.
  return negative ? -value : value;
}

TEST(StrToFloatZ, QuickReadingMatchesTheExactReading) {
  std::mt19937_64 rng(0x274F5713);
  const auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::string text;
  for (int k = 0; k < 3000000; ++k) {
    text.assign(static_cast<std::size_t>(uniform(0, 4) == 0 ? uniform(1, 3) : 0), ' ');
    const int sign = uniform(0, 2);
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    // Digits around the point, with leading and trailing zeros now and then.
    const int digits = uniform(1, 24);
    // 0 puts the point before the first digit and a value equal to digits puts it after the last,
    // which covers forms such as ".5" and "5.".
    const int point = uniform(-1, digits);  // -1: no point
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      const int shape = uniform(0, 9);
      // Zeros and nines are drawn more often than other digits, so leading zeros, trailing zeros
      // and long carries turn up regularly.
      text += static_cast<char>('0' + (shape == 0 ? 0 : shape == 1 ? 9 : uniform(0, 9)));
    }
    if (point == digits) text += '.';
    if (uniform(0, 2) == 0) {
      text += uniform(0, 1) != 0 ? 'e' : 'E';
      const int exponent_sign = uniform(0, 2);
      if (exponent_sign == 1) text += '-';
      if (exponent_sign == 2) text += '+';
      // One exponent in four may reach 400, which takes many of those values out of the double
      // range; the others stay at 30 or less.
      text += std::to_string(uniform(0, 3) == 0 ? uniform(0, 400) : uniform(0, 30));
    }
    const double expected = ExactReading(text);
    const double got = StrToFloatZ(U16(text));
    // Comparing bits instead of values makes the sign of a zero count, which a comparison of
    // doubles would let pass.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected)) << "text \"" << text << "\"";
  }
}

TEST(StrToFloatZ, QuickReadingEdges) {
  // Doubles hold whole numbers without gaps up to 2^53 = 9007199254740992. The next odd numbers
  // are ties that go to the even mantissa: ...993 goes down to ...992, ...995 up to ...996. 1e22
  // is the largest power of ten that a double holds exactly, so the rows step across it in both
  // directions.
  const struct {
    const char16_t* input;
    double expected;
  } test_data[] = {
      // Largest whole numbers taken whole, and the first ones that are not.
      {u"9007199254740992", 9007199254740992.0},
      {u"9007199254740993", 9007199254740992.0},
      {u"9007199254740995", 9007199254740996.0},
      {u"9999999999999999999", 1e19},
      {u"18446744073709551615", 18446744073709551615.0},
      {u"99999999999999999999", 1e20},
      // Scales at the ends of the exact powers of ten.
      {u"1e22", 1e22},
      {u"1e23", 1e23},
      {u"1e-22", 1e-22},
      {u"1e-23", 1e-23},
      {u"123456789012345e-22", 1.23456789012345e-8},
      {u"0.0000000000000000000001", 1e-22},
      {u"0.00000000000000000000001", 1e-23},
      {u"4.35e22", 4.35e22},
      {u"1.5e-300", 1.5e-300},
      // Zero digits, whatever the exponent.
      {u"0e400", 0},
      {u"000.000e-400", 0},
      {u"0e1000000000000000000000", 0},
      // An exponent too long to count stays exact.
      {u"1e00000000000000000000000000000000000000000000000022", 1e22},
      {u"0.1e1000000000000000000000000", 0},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(StrToFloatZ(t.input), t.expected) << "input \"" << U8(t.input) << "\"";
  }
}

// The plain form (sign, digits, point) that the quick reading takes whole,
// at the ends of what it takes: each reads as the full grammar reads it,
// sign of zero included.
TEST(StrToFloatZ, PlainFormEdges) {
  const struct {
    const char16_t* input;
    double expected;
  } test_data[] = {
      {u"-0", -0.0},
      {u"-0.000", -0.0},
      {u"+0", 0.0},
      {u"-.", 0.0},
      {u"-", 0.0},
      {u".", 0.0},
      {u"+.5", 0.5},
      {u"5.", 5.0},
      {u"-4999.999", -4999.999},
      {u"0000000000000000001.5", 1.5},
      {u"1234567890123456789", 1234567890123456789.0},
      {u"12345678901234567891", 12345678901234567891.0},
      {u"9007199254740993.0", 9007199254740992.0},
      {u"0.0000000000000000000012", 1.2e-21},
      {u"0.00000000000000000000012", 1.2e-22},
      {u"1.5\uFF11", 0.0},
  };
  for (const auto& t : test_data) {
    const double got = StrToFloatZ(t.input);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(t.expected))
        << "input \"" << U8(t.input) << "\" gives " << got;
  }
}

TEST(StrToIntZ, PlainFormEdges) {
  const struct {
    const char16_t* input;
    int expected;
  } test_data[] = {
      {u"-", 0},
      {u"+", 0},
      {u"00000000000000000007", 7},
      {u"-0000000000000000002147483648", -2147483647 - 1},
      {u"-2147483649", 0},
      {u"2147483648", 0},
      {u"9999999999999999999", 0},
      {u"18446744073709551617", 0},
      {u"4294967297", 0},
      {u"7.", 0},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(StrToIntZ(t.input), t.expected) << "input \"" << U8(t.input) << "\"";
  }
}

// ------------------------------------------------------------ PointDistance

TEST(PointDistance, Table) {
  // True where long double has a wider exponent than double, as on x87; false where the two types
  // have the same range.
  const bool extended = std::numeric_limits<long double>::max_exponent > std::numeric_limits<double>::max_exponent;
  const struct {
    double x1, y1, x2, y2;
    double expected;
    bool needs_extended_range;
  } test_data[] = {
      {0, 0, 3, 4, 5, false},
      {1, 1, 1, 1, 0, false},
      {-1, -1, 2, 3, 5, false},
      {3, 4, 0, 0, 5, false},
      {0, 0, 1, 1, std::sqrt(2.0), false},
      {1e-3, 0, 0, 0, 1e-3, false},
      {0, 0, 1e10, 0, 1e10, false},
      {0, 0, 3e200, 4e200, 5e200, true},      // squares beyond the double range
      {0, 0, 3e-200, 4e-200, 5e-200, true},   // squares below it
  };
  for (const auto& t : test_data) {
    // The square of 3e200 is 9e400, which overflows a double, and the square of 3e-200 vanishes to
    // 0. These rows are left out where long double offers no more range.
    if (t.needs_extended_range && !extended) continue;
    EXPECT_DOUBLE_EQ(PointDistance(t.x1, t.y1, t.x2, t.y2), t.expected)
        << t.x1 << "," << t.y1 << " " << t.x2 << "," << t.y2;
  }
}

TEST(PointDistance, StaysWithinOneUnitOfTheExactDistance) {
  // The extended result is rounded once more to double, so it may differ
  // from the correctly rounded distance in the last bit, never by more.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coordinate(-1e6, 1e6);
  for (int k = 0; k < 100000; ++k) {
    const double x1 = coordinate(rng), y1 = coordinate(rng), x2 = coordinate(rng), y2 = coordinate(rng);
    const double d = PointDistance(x1, y1, x2, y2);
    const double reference = std::hypot(x2 - x1, y2 - y1);
    // The bound is two units in the last place of the reference, because hypot is not guaranteed
    // to be correctly rounded either.
    ASSERT_LE(std::fabs(d - reference), 2 * std::fabs(std::nextafter(reference, kInf) - reference))
        << x1 << "," << y1 << " " << x2 << "," << y2;
  }
}

// ------------------------------------------------------------ Text helpers

TEST(TextHelpers, StrLengthAndCharAt) {
  // The last character lies outside the basic plane and takes two UTF-16 units, so the length is 4
  // and indexes 2 and 3 each return half of a pair.
  const std::u16string s = u"a\u3042\U0001F600";
  EXPECT_EQ(StrLength(u""), 0);
  EXPECT_EQ(StrLength(s), 4);
  const struct {
    int index;
    std::u16string expected;
  } test_data[] = {
      {0, u"a"}, {1, u"\u3042"}, {2, std::u16string(1, s[2])}, {3, std::u16string(1, s[3])},
  };
  for (const auto& t : test_data) EXPECT_EQ(StrCharAt(s, t.index), t.expected) << t.index;
}

TEST(TextHelpers, StrIndexOf) {
  // The text sought comes first, and the result is the zero-based index of its first occurrence.
  // An empty text is not found and gives -1, unlike std::u16string::find, which would return 0.
  const struct {
    const char16_t* sub;
    const char16_t* s;
    int expected;
  } test_data[] = {
      {u"-", u"12-3", 2},    {u"", u"abc", -1},     {u"a", u"", -1},        {u"", u"", -1},
      {u"abc", u"abc", 0},   {u"c", u"abcabc", 2},  {u"abcd", u"abc", -1},  {u"file=", u"xfile=a", 1},
      {u"=", u"a=b=c", 1},   {u"A", u"abc", -1},    {u"\u3042", u"x\u3042", 1},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(StrIndexOf(t.sub, t.s), t.expected) << U8(t.sub) << " in " << U8(t.s);
  }
}

TEST(TextHelpers, StrFromAndStrMid) {
  // A negative start counts as 0, and a start at or past the end gives an empty text, where substr
  // would throw for one past the end.
  const struct {
    const char16_t* s;
    int i;
    const char16_t* expected;
  } from_data[] = {
      {u"abcdef", 3, u"def"}, {u"abc", 5, u""}, {u"abc", -1, u"abc"}, {u"abc", 0, u"abc"},
      {u"abc", 3, u""},       {u"", 0, u""},    {u"", -5, u""},
  };
  for (const auto& t : from_data) EXPECT_EQ(StrFrom(t.s, t.i), t.expected) << U8(t.s) << " " << t.i;

  const struct {
    // A negative start moves to 0 without shortening the count: start -2 with count 2 still gives
    // "ab". The row with count 2147483647 guards the end calculation, since adding the start to it
    // would overflow an int.
    const char16_t* s;
    int i, n;
    const char16_t* expected;
  } mid_data[] = {
      {u"abcdef", 2, 3, u"cde"}, {u"abcdef", 4, 10, u"ef"}, {u"abc", 1, 0, u""},   {u"abc", -2, 2, u"ab"},
      {u"abc", 3, 1, u""},       {u"abc", 0, -1, u""},      {u"abc", 0, 3, u"abc"}, {u"", 0, 5, u""},
      {u"abc", 1, 2147483647, u"bc"},
  };
  for (const auto& t : mid_data) {
    EXPECT_EQ(StrMid(t.s, t.i, t.n), t.expected) << U8(t.s) << " " << t.i << " " << t.n;
  }
}

TEST(TextHelpers, StripSpaces) {
  // Blanks go from the middle too, not just from the ends. Removed are the units up to U+0020,
  // control characters included, and the ideographic space U+3000; U+007F and the no-break space
  // stay.
  const struct {
    const char16_t* s;
    const char16_t* expected;
  } test_data[] = {
      {u"", u""},
      {u"  \u3000\t \u3000", u""},
      {u"a b\u3000c", u"abc"},
      {u"\x01x\x1Fy\x7F", u"xy\x7F"},
      {u"\r\n", u""},
      {u"\u00A0", u"\u00A0"},  // other blanks stay
      {u"\uFF21 \uFF22", u"\uFF21\uFF22"},
  };
  for (const auto& t : test_data) EXPECT_EQ(StripSpaces(t.s), t.expected) << U8(t.s);
}

TEST(TextHelpers, IsHankaku) {
  // The accepted single characters run from the blank to "~" and from U+FF61 to U+FF9F, and the
  // rows test both ends of the ranges and their neighbours. An empty text is in neither.
  const struct {
    std::u16string c;
    bool expected;
  } test_data[] = {
      {u"A", true},           {u" ", true},       {u"~", true},       {u"\uFF71", true},  // ｱ
      {u"\uFF61", true},      {u"\uFF9F", true},  {u"\x7F", false},   {u"\u3042", false},
      {u"\uFF21", false},     {u"\t", false},     {u"", false},       {u"\uFF60", false},
      {u"\uFFA0", false},     {u"\x1F", false},
      // Longer texts compare as texts: "~" is less than "~a".
      {u"ab", true},          {u"~a", false},     {u"\uFF9Fa", false}, {u"\uFF61a", true},
  };
  for (const auto& t : test_data) EXPECT_EQ(IsHankaku(t.c), t.expected) << U8(t.c);
}

TEST(TextHelpers, SurrogateKind) {
  const std::u16string outside = u"\U00020B9F";
  ASSERT_EQ(outside.size(), 2u);
  // 1 marks the first half of a pair, 2 the second half and 0 anything else. The first unit
  // decides, so a whole pair gives 1.
  const struct {
    std::u16string c;
    int expected;
  } test_data[] = {
      {outside.substr(0, 1), 1}, {outside.substr(1, 1), 2}, {u"a", 0},       {u"\uD7FF", 0},
      {Unit(0xD800), 1},            {Unit(0xDBFF), 1},            {Unit(0xDC00), 2},  {Unit(0xDFFF), 2},
      {u"\uE000", 0},            {outside, 1},
  };
  for (const auto& t : test_data) EXPECT_EQ(SurrogateKind(t.c), t.expected);
}

TEST(TextHelpers, MakeRGB) {
  // Red is the lowest byte, then green, then blue: 1, 2, 3 gives 1 + 2 * 256 + 3 * 65536 = 197121.
  // Components are not clamped, so a red of 256 looks like a green of 1, and a blue of 32768
  // reaches the sign bit.
  const struct {
    int r, g, b;
    int expected;
  } test_data[] = {
      {255, 0, 0, 255},         {0, 192, 192, 12632064}, {0, 0, 0, 0},           {255, 255, 255, 16777215},
      {1, 2, 3, 197121},        {-1, 0, 0, -1},          {0, 0, 256, 16777216}, {0, 0, 32768, -2147483647 - 1},
      {256, 0, 0, 256},
  };
  for (const auto& t : test_data) EXPECT_EQ(MakeRGB(t.r, t.g, t.b), t.expected) << t.r << " " << t.g << " " << t.b;
}

// ----------------------------------------------------------- Files and keys

TEST(FileHelpers, ExistsAndDelete) {
  testsupport::ScopedTempDir dir;
  // The name is not ASCII, so the test also covers the conversion of UTF-16 names to the
  // platform's paths.
  const std::u16string file = dir.File(u"\u56F3\u9762.txt");
  EXPECT_FALSE(FileExistsZ(u""));
  EXPECT_FALSE(FileDeleteZ(u""));
  EXPECT_FALSE(FileExistsZ(file));
  EXPECT_FALSE(FileDeleteZ(file));
  testsupport::WriteBytes(file, "x");
  EXPECT_TRUE(FileExistsZ(file));
  // A folder does not count as an existing file.
  EXPECT_FALSE(FileExistsZ(testsupport::ToU16(dir.path())));
  EXPECT_TRUE(FileDeleteZ(file));
  EXPECT_FALSE(FileExistsZ(file));
  EXPECT_FALSE(testsupport::Exists(file));
}

// Lives outside the test so that the lambda can read it without a capture.
bool g_key_down = false;

TEST(EscPressed, FollowsTheKeySource) {
  platform::SetEscapeKeySourceForTesting([] { return g_key_down; });
  g_key_down = true;
  EXPECT_TRUE(EscPressed());
  g_key_down = false;
  EXPECT_FALSE(EscPressed());
  // Takes the test's key source out again; otherwise it would stay in place for tests that run
  // later in the same process.
  platform::SetEscapeKeySourceForTesting(nullptr);
}

}  // namespace
