// Builds a realistic exchange file of a given number of entities, as the
// host CAD program writes a selection: header lines, then entity lines with
// the attribute lines that change between them. Deterministic for a seed.
// Used by tools/gen_selection, the benchmarks (bench/BenchSupport.h) and the
// tests of the reader, the re-emission, fault injection and hostile input.
//
// Mostly line segments; SXF colours (101..356) and SXF line types (31..62)
// mixed with normal ones; texts with Japanese; circles, arcs, points, marks,
// polylines, dimensions, solids of every kind (RGB solids included) and
// blocks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "MyFunc.h"
#include "Platform.h"
#include "TextCodec.h"

namespace selection {

// splitmix64: the same sequence on every compiler and standard library.
class Random {
 public:
  // Any seed will do, 0 included, because Next adds its constant to the state before it mixes.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // Only the addition is kept in state_. The shifts and multiplications below work on the copy
    // z, so the state steps through all 64-bit values before it repeats.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 <= result < n.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  // Below(100) gives 0 to 99, so Chance(30) holds for the 30 values 0 to 29. It uses up one draw
  // whichever way it answers.
  bool Chance(int percent) { return Below(100) < percent; }
  // A coordinate on a 0.001 grid within [lo, hi).
  double Coord(double lo, double hi) {
    // The range must span at least one step of 0.001, or Below would divide by zero, and the step
    // count must fit an int. From -5000 to 5000 there are 10,000,000 steps.
    const auto steps = static_cast<int>((hi - lo) * 1000);
    // For lo = -5000 a draw of 1234567 gives -5000 + 1234.567 = -3765.433.
    return lo + Below(steps) / 1000.0;
  }

 private:
  std::uint64_t state_;
};

// Entity picks from this table with a literal Below(16), and from the tables below with 4, 4 and
// 10. Change the bound together with the table, or the index runs past the end or never reaches
// the new entries.
constexpr std::u16string_view kTexts[] = {
    u"１階平面図",      u"外壁 ALC t=100", u"寸法線",      u"排水管 φ100",
    u"※詳細は別図参照", u"ｶﾀｶﾅ ﾃｷｽﾄ",      u"Room A-101",  u"構造用合板 t=12",
    u"○△□ 記号",        u"天井高 CH=2400", u"階段 \"UP\"", u"　全角空白で始まる",
    u"道路境界線",      u"隣地境界線",     u"GL+1200",     u"設備 (給水・給湯)"};
constexpr std::u16string_view kFonts[] = {u"ＭＳ ゴシック", u"ＭＳ 明朝", u"ＭＳ Ｐゴシック",
                                          u"Arial"};
constexpr std::u16string_view kBlocks[] = {u"便器", u"ドア W800", u"窓-1", u"柱 300角"};
constexpr std::u16string_view kTextKeywords[] = {u"ch", u"cv", u"cs", u"cr", u"co",
                                                 u"cp", u"ct", u"ck", u"cz", u"c2"};

// Everything is appended to out_ and every choice is drawn from rnd_ in sequence, so adding,
// removing or moving one draw changes all the output after it for the same seed.
class Writer {
 public:
  explicit Writer(std::uint64_t seed) : rnd_(seed) {}

  // Meant for one call per Writer: the buffer is moved out at the end and the generator is not set
  // back to its seed. With 0 entities the result is the header alone.
  std::u16string Generate(long long entities) {
    Header();
    // Entity is told how many are left and never makes more, so the loop ends on exactly the
    // number asked for.
    long long made = 0;
    while (made < entities) made += Entity(entities - made);
    return std::move(out_);
  }

 private:
  void Line(std::u16string_view s) {
    out_ += s;
    out_ += u"\r\n";
  }
  // Keyword followed by numbers separated by blanks.
  void Numbers(std::u16string_view keyword, std::initializer_list<double> values) {
    out_ += keyword;
    // With an empty keyword the line starts with the first number and no blank before it: {1, 2.5}
    // gives "1 2.5".
    bool first = keyword.empty();
    for (const double v : values) {
      if (!first) out_ += u' ';
      first = false;
      // Rounding to 15 significant digits hides the binary noise of sums, so coordinates added on
      // the 0.001 grid still print with at most three decimals.
      AppendFStr(out_, v);
    }
    out_ += u"\r\n";
  }

  // Draws nothing from rnd_, so the header is the same for every seed.
  void Header() {
    Line(u"file=C:\\CAD\\図面 フォルダ\\平面図 01.drw");
    Line(u"hk 0");
    out_ += u"hs";
    // Sixteen values on one line: 100 for g = 0, 4, 8 and 12, and 50 for the others.
    for (int g = 0; g < 16; ++g) out_ += g % 4 == 0 ? u" 100" : u" 50";
    out_ += u"\r\n";
    Numbers(u"hzs", {420, 297});
    Numbers(u"hcw", {1, 1.5, 2, 2.5, 3, 3.5, 4, 5, 6, 8});
    Numbers(u"hch", {1, 1.5, 2, 2.5, 3, 3.5, 4, 5, 6, 8});
    Numbers(u"hcd", {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1});
    Numbers(u"hcc", {1, 1, 2, 2, 3, 3, 4, 5, 6, 7});
    Numbers(u"hn", {-10000, -10000, 10000, 10000});
    out_ += u"hrgb";
    // The factors are odd, so each channel takes all 256 values before repeating, and k = 257
    // gives the colour of k = 1 again. For k = 1 the parts are 37, 91 and 53, written as 37 + 91 *
    // 256 + 53 * 65536 = 3496741.
    for (int k = 1; k <= 356; ++k) {
      out_ += u' ';
      AppendIStr(out_, MakeRGB((k * 37) % 256, (k * 91) % 256, (k * 53) % 256));
    }
    out_ += u"\r\n";
    // Visits g = 0, 5, 10 and 15. The keyword carries the hexadecimal digit but the name the
    // decimal number, so "lgA" is followed by a name ending in 10.
    for (int g = 0; g < 16; g += 5) {
      out_ += u"lg";
      out_ += u"0123456789ABCDEF"[g];
      out_ += u" 2\r\n";
      Line(u"lgn 図面グループ " + IStr(g));
      for (int l = 0; l < 3; ++l) {
        out_ += u"ly";
        out_ += u"0123456789ABCDEF"[l];
        out_ += u" 2\r\n";
        Line(u"lyn レイヤ " + IStr(l) + u" 壁芯");
      }
    }
    for (int p = 1; p <= 5; ++p) {
      static constexpr std::u16string_view kSuffix[] = {u"", u"-", u"ln", u"ci", u"ch"};
      Numbers(u"hp" + IStr(p) + std::u16string(kSuffix[p - 1]), {p * 10.0, p * 20.0});
    }
  }

  // Attribute lines before an entity, about as often as a host changes them.
  void Attributes(bool text) {
    // Each kind of line has its own draw, so an entity may get no attribute line, one or several.
    if (rnd_.Chance(3)) {
      out_ += u"lg";
      out_ += u"0123456789ABCDEF"[rnd_.Below(16)];
      out_ += u"\r\n";
    }
    if (rnd_.Chance(8)) {
      out_ += u"ly";
      out_ += u"0123456789ABCDEF"[rnd_.Below(16)];
      out_ += u"\r\n";
    }
    if (rnd_.Chance(30)) {
      // Two in three changes go to an SXF colour.
      const int col = rnd_.Chance(66) ? 101 + rnd_.Below(256) : 1 + rnd_.Below(9);
      Line(u"lc" + IStr(col));
    }
    if (rnd_.Chance(20)) {
      static constexpr int kNormal[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,
                                        11, 12, 13, 14, 15, 16, 17, 18, 19};
      // The SXF branch gives 31 to 62. The other picks one of the 18 table entries, which leave
      // out 10.
      const int ltp = rnd_.Chance(60) ? 31 + rnd_.Below(32) : kNormal[rnd_.Below(18)];
      Line(u"lt" + IStr(ltp));
    }
    if (rnd_.Chance(5)) Line(u"lw" + IStr(rnd_.Below(4)));
    if (rnd_.Chance(2)) Line(u"z" + IStr(1 + rnd_.Below(5)));
    if (rnd_.Chance(1)) Line(u"hhp" + IStr(1 + rnd_.Below(5)) + u"ci");
    // Other entities skip these draws altogether, not just the lines.
    if (text) {
      if (rnd_.Chance(10)) Line(u"cn\"$" + std::u16string(kFonts[rnd_.Below(4)]));
      if (rnd_.Chance(20)) {
        if (rnd_.Chance(30)) {
          Numbers(u"cn0", {rnd_.Below(8) + 1.5, rnd_.Below(8) + 1.5, 0, 1.0 + rnd_.Below(9)});
        } else {
          Line(u"cn" + IStr(1 + rnd_.Below(10)));
        }
      }
      if (rnd_.Chance(10)) Line(u"cc" + IStr(rnd_.Below(9)));
    }
  }

  // Writes one entity group and answers how many entities it made.
  long long Entity(long long left) {
    // One draw in thousandths picks the kind by rising limits: below 540 is a segment (54 %), 700
    // to 759 a circle (6 %). The shares count calls, not entities, since one polyline makes
    // several.
    const int pick = rnd_.Below(1000);
    if (pick < 540) {
      Attributes(false);
      Segment();
      return 1;
    }
    // A polyline needs two segments. With only one entity left, a pick of 540 to 599 falls through
    // to the next test and becomes a text.
    if (pick < 600 && left >= 2) {
      Attributes(false);
      // Draws 2 to 8 segments, cut to what is left: a draw of 7 with 3 left gives 3.
      const int segments = static_cast<int>(std::min<long long>(left, 2 + rnd_.Below(7)));
      Line(u"pl");
      double x = rnd_.Coord(-5000, 5000), y = rnd_.Coord(-5000, 5000);
      for (int s = 0; s < segments; ++s) {
        const double nx = x + rnd_.Coord(-500, 500), ny = y + rnd_.Coord(-500, 500);
        Numbers(u"", {x, y, nx, ny});
        // The next segment starts at the very doubles this one ended on, so the printed end points
        // match.
        x = nx, y = ny;
      }
      Line(u"#");
      return segments;
    }
    if (pick < 700) {
      Attributes(true);
      // The second draw can also hit entry 0, so "ch" comes up in 82 % of texts: 80 % plus a tenth
      // of the other 20 %.
      out_ += kTextKeywords[rnd_.Chance(80) ? 0 : rnd_.Below(10)];
      out_ += u' ';
      // Radians: 0, 0.5, 1 or 1.5. Cosine and sine times 10 give a direction of length 10, so
      // angle 0 writes "10 0".
      const double angle = rnd_.Below(4) * 0.5;
      AppendFStr(out_, rnd_.Coord(-5000, 5000));
      out_ += u' ';
      AppendFStr(out_, rnd_.Coord(-5000, 5000));
      out_ += u' ';
      AppendFStr(out_, std::cos(angle) * 10);
      out_ += u' ';
      AppendFStr(out_, std::sin(angle) * 10);
      // The text runs from this quote to the line end with no closing quote, so quotes inside a
      // text need no escaping.
      out_ += u" \"";
      out_ += kTexts[rnd_.Below(16)];
      out_ += u"\r\n";
      return 1;
    }
    if (pick < 760) {
      Attributes(false);
      // Values in braces are evaluated left to right, which fixes the order of the draws. Plain
      // function arguments have no such order.
      Numbers(u"ci", {rnd_.Coord(-5000, 5000), rnd_.Coord(-5000, 5000), rnd_.Coord(1, 800)});
      return 1;
    }
    if (pick < 820) {
      Attributes(false);
      Numbers(u"ci", {rnd_.Coord(-5000, 5000), rnd_.Coord(-5000, 5000), rnd_.Coord(1, 800),
                      rnd_.Below(360) * 1.0, rnd_.Below(360) * 1.0, rnd_.Chance(80) ? 1 : 0.5,
                      rnd_.Below(180) * 1.0});
      return 1;
    }
    if (pick < 840) {
      Attributes(false);
      if (rnd_.Chance(20)) Line(u"pn" + IStr(1 + rnd_.Below(9)));
      if (rnd_.Chance(70)) {
        Numbers(u"pt", {rnd_.Coord(-5000, 5000), rnd_.Coord(-5000, 5000)});
      } else {
        Numbers(u"pt", {rnd_.Coord(-5000, 5000), rnd_.Coord(-5000, 5000), 1.0 + rnd_.Below(3),
                        rnd_.Below(360) * 1.0, 1.0 + rnd_.Below(11)});
      }
      return 1;
    }
    // Several lines that count as one entity. For x = 100, y = 200 and len = 1000 the line is "100
    // 200 1100 200", and the text stands at its middle, 50 higher: "cs 600 250 10 0 "1000".
    if (pick < 880) {
      Attributes(true);
      const double x = rnd_.Coord(-5000, 5000), y = rnd_.Coord(-5000, 5000);
      const double len = rnd_.Coord(100, 3000);
      Line(u"msg");
      Numbers(u"", {x, y, x + len, y});
      out_ += u"cs ";
      AppendFStr(out_, x + len / 2);
      out_ += u' ';
      AppendFStr(out_, y + 50);
      out_ += u" 10 0 \"";
      AppendFStr(out_, len);
      out_ += u"\r\n";
      return 1;
    }
    if (pick < 980) {
      // Solid writes its own attribute lines, so none are written here.
      Solid();
      return 1;
    }
    Attributes(false);
    out_ += u"BL ";
    AppendFStr(out_, rnd_.Coord(-5000, 5000));
    out_ += u' ';
    AppendFStr(out_, rnd_.Coord(-5000, 5000));
    out_ += u" \"";
    out_ += kBlocks[rnd_.Below(4)];
    out_ += u"\r\n";
    return 1;
  }

  void Segment() {
    const double x = rnd_.Coord(-5000, 5000), y = rnd_.Coord(-5000, 5000);
    Numbers(u"", {x, y, x + rnd_.Coord(-1000, 1000), y + rnd_.Coord(-1000, 1000)});
  }

  void Solid() {
    Attributes(false);
    // Comes after Attributes, so this is the last colour line before the solid.
    if (rnd_.Chance(30)) {
      // A solid coloured by value.
      Line(u"lc10 " + IStr(MakeRGB(rnd_.Below(256), rnd_.Below(256), rnd_.Below(256))));
    }
    const double x = rnd_.Coord(-5000, 5000), y = rnd_.Coord(-5000, 5000);
    const double s = rnd_.Coord(10, 500);
    switch (rnd_.Below(8)) {
      case 0:
        Numbers(u"sl", {x, y, x + s, y + s});
        break;
      case 1:
        Numbers(u"sl", {x, y, x + s, y, x, y + s});
        break;
      case 2:
        Numbers(u"sl", {x, y, x + s, y, x + s, y + s, x, y + s});
        break;
      case 3:  // a four-point solid whose last two points coincide
        Numbers(u"sl", {x, y, x + s, y, x + s, y + s, x + s, y + s});
        break;
      case 4: {
        // The only kind that takes a further draw inside the switch.
        static constexpr double kCodes[] = {-1, 0, 5, 100};
        Numbers(u"sc", {x, y, s, 1, 0, 0, 360, kCodes[rnd_.Below(4)]});
        break;
      }
      case 5:
        Numbers(u"se", {x, y, s, 0.5, 30, 0, 180, 0});
        break;
      case 6:
        Numbers(u"so", {x, y, s, 1, 0, 0, 360, s / 2});
        break;
      default:
        // A third seldom ends, so this also puts full-length numbers into the file: s = 100 gives
        // 33.3333333333333.
        Numbers(u"sg", {x, y, s, 1, 0, 90, 180, s / 3});
        break;
    }
  }

  Random rnd_;
  std::u16string out_;
};

enum class FileEncoding { Cp932, Utf8, Utf16LE };

// The text as file bytes: code page 932 (the ANSI code page of the platform
// layer) without a mark, UTF-8 with its mark, or UTF-16 LE with its mark.
inline std::string Encode(std::u16string_view text, FileEncoding encoding) {
  std::string bytes;
  switch (encoding) {
    case FileEncoding::Cp932:
      bytes = platform::Utf16ToAnsi(text);
      break;
    case FileEncoding::Utf8:
      bytes = "\xEF\xBB\xBF" + textcodec::Utf16ToUtf8(text);
      break;
    case FileEncoding::Utf16LE:
      bytes.reserve(2 + text.size() * 2);
      bytes = "\xFF\xFE";
      // Low byte first, unit by unit, so a surrogate pair needs no special care: U+56F3 becomes F3
      // 56.
      for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
      }
      break;
  }
  return bytes;
}

// The bytes of a selection of entity_count entities.
inline std::string Generate(long long entity_count, FileEncoding encoding, std::uint64_t seed) {
  return Encode(Writer(seed).Generate(entity_count), encoding);
}

}  // namespace selection
