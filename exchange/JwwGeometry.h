// Geometry tests and the dimension distance text shared by the output
// commands and the in-memory appends, so that both drop exactly the same
// degenerate shapes.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "MyFunc.h"

namespace jwwgeometry {

// The one tolerance of the writing side and the appends, in drawing units.
inline constexpr double kTolerance = 1e-10;

// Two points coincide when both coordinate differences are below the
// tolerance.
inline bool Coincide(double xa, double ya, double xb, double yb) {
  return std::fabs(xb - xa) < kTolerance && std::fabs(yb - ya) < kTolerance;
}

// A radius counts as zero up to the tolerance; a negative one counts as zero.
inline bool IsZeroRadius(double r) { return !(r > kTolerance); }

// A signed value (arc height, mark size, text direction) counts as zero when
// its magnitude is within the tolerance.
inline bool IsZeroValue(double v) { return std::fabs(v) <= kTolerance; }

// A ring solid needs a hole that is really smaller than its outer circle,
// and a height.
inline bool IsDegenerateRing(double r, double h, double ri) {
  return IsZeroRadius(r) || IsZeroRadius(ri) || ri >= r - kTolerance || IsZeroValue(h);
}

// The same answer as StripSpaces(s).empty(), without building the copy:
// true when s holds nothing but U+0020, U+3000 and control units.
inline bool IsBlankText(std::u16string_view s) {
  for (const char16_t c : s) {
    if (c != u' ' && c != u'\u3000' && c >= 0x20) return false;
  }
  return true;
}

// The distance between the two points of a dimension line, rounded half up
// to a multiple of 1e-10 in extended precision where the compiler has it,
// as the text of an unlabelled dimension.
inline std::u16string DistanceText(double x1, double y1, double x2, double y2) {
  const double d = PointDistance(x1, y1, x2, y2);
  const long double steps = static_cast<long double>(d) / 1e-10L + 0.5L;
  double rounded = d;
  // Beyond about 9.2e8 the steps leave the 64-bit range, and a double there
  // has no digits at the tenth decimal place anyway: the distance stands.
  if (steps >= 0.0L && steps < 9.2e18L) {
    const auto whole = static_cast<std::int64_t>(steps);
    rounded = static_cast<double>(static_cast<long double>(whole) * 1e-10L);
  }
  return FStr(rounded);
}

}  // namespace jwwgeometry
