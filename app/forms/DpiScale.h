// The one rule between the dialog's geometry, given in 96-dpi units, and the
// pixels of a display: v * dpi / 96 rounded half away from zero (as Win32's
// MulDiv rounds), saturated to the int range where MulDiv would fail. The
// Win32 backend draws and places through it; the window's pixels come back
// into units through it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace forms {

class TDpiScale {
 public:
  static constexpr int kDesignDpi = 96;

  constexpr TDpiScale() = default;
  // A dpi of 0 or less (an unknown one) is taken as the design's.
  constexpr explicit TDpiScale(int dpi) : dpi_(dpi > 0 ? dpi : kDesignDpi) {}

  constexpr int Dpi() const { return dpi_; }
  constexpr bool IsDesign() const { return dpi_ == kDesignDpi; }

  // Pixels of a length of units.
  constexpr int Px(int units) const { return MulDivRounded(units, dpi_, kDesignDpi); }
  // Units of a length of pixels.
  constexpr int Units(int px) const { return MulDivRounded(px, kDesignDpi, dpi_); }
  // Units of a length of pixels that was shown for units: unchanged when px
  // is what units give, so that a size nobody changed keeps its value
  // exactly at every scale; otherwise Units(px).
  constexpr int UnitsKeeping(int px, int units) const {
    return Px(units) == px ? units : Units(px);
  }
  // A line drawn 1 px wide at 96 dpi: 1 px below 144 dpi, 2 px from 144 dpi,
  // so that grid lines and borders stay sharp and never turn grey.
  constexpr int LineWidth() const { return dpi_ >= 144 ? 2 : 1; }
  // Pixels of a line of units: none for 0 or less, LineWidth for 1, and
  // scaled for thicker ones.
  constexpr int Line(int units) const {
    return units <= 0 ? 0 : units == 1 ? LineWidth() : Px(units);
  }

  // a * b / c, rounded half away from zero, saturated; c > 0.
  static constexpr int MulDivRounded(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    const long long q = product >= 0 ? (product + half) / c : -((-product + half) / c);
    return static_cast<int>(std::clamp<long long>(q, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
  }

 private:
  int dpi_ = kDesignDpi;
};

}  // namespace forms
