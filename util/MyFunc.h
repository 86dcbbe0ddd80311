// Text, number and file helpers shared by every part of the tool.
//
// Text is UTF-16 (std::u16string); positions and lengths count UTF-16 code
// units and are zero-based. Integers are 32-bit signed, reals IEEE doubles.
// None of these functions keeps state.
//
// StrLength, StrCharAt, StrMid, StrFrom, StrIndexOf, SurrogateKind,
// IsHankaku, AppendFStr and FileDeleteZ have no caller in q274.exe: they
// are kept on purpose as the helpers' public interface beside the tool, and
// tested in tests/test_myfunc.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Decimal or hexadecimal ("$", "x", "X", "0x", "0X" prefix) integer text.
// Leading U+0020 blanks and one sign are accepted; anything malformed,
// trailing blanks or an overflow read as 0.
int StrToIntZ(std::u16string_view s);

// The integer s stands for as StrToIntZ reads it, or nothing where
// StrToIntZ gives 0 for a malformed text or an overflow: a text whose 0 is
// not its own value.
std::optional<int> IntegerValue(std::u16string_view s);

// Decimal text of n, "-" for negatives, no grouping.
std::u16string IStr(int n);

// Decimal real text with "." as the point and an optional exponent.
// Leading U+0020 blanks and one sign are accepted; anything malformed reads
// as 0. The result is the correctly rounded double.
double StrToFloatZ(std::u16string_view s);

// General format with 15 significant digits (fixed notation for exponents
// -3..15, otherwise "dE±n"); "0", "INF", "-INF", "NAN" for the special
// values. The decimal separator is always ".", so the tool's own reader can
// read everything it writes.
std::u16string FStr(double x);

// Room for every text FStr writes: "-1.23456789012345E-308" and more.
constexpr std::size_t kFStrRoom = 24;

// Writes FStr(x) at dst, which has room for kFStrRoom units, and returns
// the end of the text. The room past the end may be written as well.
char16_t* PutFStr(char16_t* dst, double x);

// Writes the decimal digits of v so that they end just before end, and
// returns the first digit.
char16_t* PutDecimalDigits(char16_t* end, std::uint64_t v);

// Appends FStr(x) to out without building a temporary string.
void AppendFStr(std::u16string& out, double x);
// Appends IStr(n) to out without building a temporary string.
void AppendIStr(std::u16string& out, int n);

// Euclidean distance of two points, computed in extended precision.
double PointDistance(double x1, double y1, double x2, double y2);

// Number of UTF-16 code units of s.
int StrLength(std::u16string_view s);

// One-unit text holding unit i of s; the caller keeps 0 <= i < StrLength(s).
std::u16string StrCharAt(std::u16string_view s, int i);

// Zero-based index of the first occurrence of sub in s; -1 when sub does not
// occur or either text is empty. Note the order: the needle comes first.
int StrIndexOf(std::u16string_view sub, std::u16string_view s);

// Tail of s from index i; a negative i gives all of s.
std::u16string StrFrom(std::u16string_view s, int i);

// At most n units of s from index i; a negative i starts at 0.
std::u16string StrMid(std::u16string_view s, int i, int n);

// s without U+3000, U+0020 and every unit below U+0020.
std::u16string StripSpaces(std::u16string_view s);

// True for a half-width character: U+0020..U+007E or U+FF61..U+FF9F.
bool IsHankaku(std::u16string_view c);

// 1 for a high surrogate, 2 for a low surrogate, 0 otherwise (first unit).
int SurrogateKind(std::u16string_view c);

// True when fn names an existing file (not a folder).
bool FileExistsZ(const std::u16string& fn);

// Deletes the file fn; false when it does not exist or cannot be deleted.
bool FileDeleteZ(const std::u16string& fn);

// True while the Escape key is held down (asynchronous key state).
bool EscPressed();

// r + g * 256 + b * 65536 in 32-bit arithmetic, without clamping.
int MakeRGB(int r, int g, int b);
