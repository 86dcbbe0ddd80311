// The value rules that the output commands and the in-memory appends share,
// so that both drop exactly the same degenerate shapes and bring values into
// range alike: the one tolerance and the shapes it makes degenerate, the
// folding of four-point solids, the dropped texts and dimensions, the mark's
// size and code, the codes of the arc solids, the attribute values, the text
// sizes of a text type and the distance text of an unlabelled dimension.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "JwwGaibu.h"
#include "MyFunc.h"

namespace jwwrules {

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

// A triangle needs three distinct corners.
inline bool IsDegenerateTriangle(double x1, double y1, double x2, double y2, double x3,
                                 double y3) {
  return Coincide(x1, y1, x2, y2) || Coincide(x2, y2, x3, y3) || Coincide(x3, y3, x1, y1);
}

// An arc solid ("sc" and "se") needs a radius and a height.
inline bool IsDegenerateArcSolid(double r, double h) { return IsZeroRadius(r) || IsZeroValue(h); }

// The codes an "sc" solid may carry: -1, 0, 5 and 100.
inline bool IsArcSolidCode(int cod) { return cod == -1 || cod == 0 || cod == 5 || cod == 100; }

// The codes an "se" solid may carry: 0 and 100.
inline bool IsSeSolidCode(int cod) { return cod == 0 || cod == 100; }

// A mark's size: one that counts as zero stands for 1.
inline double MarkSize(double bai) { return IsZeroValue(bai) ? 1.0 : bai; }

// A mark's code: -7..11, anything else is -3.
inline int MarkCode(int cod) { return (cod < -7 || cod > 11) ? -3 : cod; }

// What a four-point solid of the writing side and the appends becomes when
// corners coincide; the first rule that holds decides. A corner that repeats
// a neighbour is left out and a triangle remains; one that repeats the
// opposite corner leaves nothing worth drawing.
enum class Solid4Fold { kAllFour, kWithoutSecond, kWithoutThird, kWithoutFourth, kNothing };
inline Solid4Fold FoldSolid4(double x1, double y1, double x2, double y2, double x3, double y3,
                             double x4, double y4) {
  if (Coincide(x2, y2, x1, y1)) return Solid4Fold::kWithoutSecond;
  if (Coincide(x3, y3, x1, y1)) return Solid4Fold::kNothing;
  if (Coincide(x4, y4, x1, y1)) return Solid4Fold::kWithoutFourth;
  if (Coincide(x3, y3, x2, y2)) return Solid4Fold::kWithoutThird;
  if (Coincide(x4, y4, x2, y2)) return Solid4Fold::kNothing;
  if (Coincide(x4, y4, x3, y3)) return Solid4Fold::kWithoutFourth;
  return Solid4Fold::kAllFour;
}

// The same answer as StripSpaces(s).empty(), without building the copy:
// true when s holds nothing but U+0020, U+3000 and control units.
inline bool IsBlankText(std::u16string_view s) {
  for (const char16_t c : s) {
    if (c != u' ' && c != u'\u3000' && c >= 0x20) return false;
  }
  return true;
}

// A text's variant number (the keywords "ch" 0 to "c2" 9): 0..9, anything
// else is 0.
inline int TextVariantValue(int no) { return (no < 0 || no > 9) ? 0 : no; }

// A text is dropped when its direction (x2, y2) is zero or it holds nothing
// but blanks.
inline bool IsDroppedText(double x2, double y2, std::u16string_view s) {
  return (IsZeroValue(x2) && IsZeroValue(y2)) || IsBlankText(s);
}

// A dimension is dropped when its line has no length or its text no
// direction (tx2, ty2); a blank text is not dropped but becomes the distance.
inline bool IsDroppedDim(double lx1, double ly1, double lx2, double ly2, double tx2, double ty2) {
  return Coincide(lx1, ly1, lx2, ly2) || (IsZeroValue(tx2) && IsZeroValue(ty2));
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

// ---------------------------------------------------------------------------
// Attribute values: what a command sends and a setter stores.

// A width: -1 stands for the current width; anything outside 0..30000 is 0.
inline int WidthValue(int wid, int current) {
  if (wid == -1) wid = current;
  return (wid < 0 || wid > 30000) ? 0 : wid;
}

// The "cc" value of texts: 0..8, anything else 0.
inline int TextCcValue(int mbs) { return (mbs < 0 || mbs > 8) ? 0 : mbs; }

// An empty font name or "<>" stands for the current font.
inline const std::u16string& FontValue(const std::u16string& fnt, const std::u16string& current) {
  return (fnt.empty() || fnt == u"<>") ? current : fnt;
}

// A solid colour: a 24-bit RGB value, anything else 0.
inline int SolidColourValue(int col) { return (col < 0 || col > 16777215) ? 0 : col; }

// A solid colour from its channels; a channel outside 0..255 counts as 0.
inline int SolidColourValue(int r, int g, int b) {
  const auto channel = [](int v) { return (v < 0 || v > 255) ? 0 : v; };
  return MakeRGB(channel(r), channel(g), channel(b));
}

// Size values and colour of a text: from its text type's row when it has
// one (1..10), from the free text values w, h, d and c otherwise.
inline void TakeTextSize(TJwwEntText& t, const std::array<TJwwMojisyu, 11>& rows, double w,
                         double h, double d, int c) {
  if (t.cn >= 1 && t.cn <= 10) {
    const TJwwMojisyu& row = rows[static_cast<std::size_t>(t.cn)];
    t.mw = row.mw;
    t.mh = row.mh;
    t.md = row.md;
    t.att.Col = row.mc;
  } else {
    t.mw = w;
    t.mh = h;
    t.md = d;
    t.att.Col = c;
  }
}

// A text type outside 0..10 falls back to the current one; when that is the
// free text type 0, the current free size values and colour come with it.
inline void FallBackToCurrentTextType(const TJGdata& d, int& mjs, double& mw, double& mh,
                                      double& md, int& col) {
  if (mjs >= 0 && mjs <= 10) return;
  mjs = d.CurMjs;
  if (mjs != 0) return;
  mw = d.CurMjsW;
  mh = d.CurMjsH;
  md = d.CurMjsD;
  col = d.CurMjsC;
}

}  // namespace jwwrules
