// Reading and re-emitting on arbitrary bytes. One pass reads the file,
// re-emits every entity unchanged (S_EntAll with every override -1) and
// saves the file again. Checked on every pass:
//
// 1. The writer sends what its own reader reads back: every entity the
//    writer does not drop as degenerate comes back, in order, with its layer
//    group, layer, colour, line type, attribute flags and geometry (numbers
//    as they read back from their 15-digit text); dropped entities leave no
//    trace on their neighbours.
// 2. Repeated passes settle: the saved bytes stop changing within a few
//    passes. (The very first passes may still change them, and by design:
//    the closing layer commands follow the drawing's first layer, a dropped
//    entity's attribute commands stay behind, and the attribute flags of a
//    dimension are read back onto its line.)
// 3. The grouped re-emission (S_EntAllp) settles the same way.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "JwwGaibu.h"
#include "MyFunc.h"
#include "Platform.h"
#include "TextCodec.h"

namespace {

enum class Emit { All, AllGrouped };

// Saves compared before the bytes must have settled.
constexpr int kMaxPasses = 6;

// The value a double has after being written and read back.
double Again(double v) { return StrToFloatZ(FStr(v)); }

// The tolerance of the writer's degenerate-shape tests.
constexpr double kTol = 1e-10;
bool Coincide(double xa, double ya, double xb, double yb) {
  return std::fabs(xb - xa) < kTol && std::fabs(yb - ya) < kTol;
}
bool Zero(double v) { return std::fabs(v) <= kTol; }
bool ZeroRadius(double r) { return r <= kTol; }
bool BlankText(const std::u16string& s) { return StripSpaces(s).empty(); }

// A text after being written in the file's encoding and read back:
// characters the ANSI code page lacks come back as "?".
std::u16string Recoded(const std::u16string& s, bool utf8) {
  return utf8 ? textcodec::Utf8ToUtf16(textcodec::Utf16ToUtf8(s)) : platform::AnsiToUtf16(platform::Utf16ToAnsi(s));
}

// A solid colour value as S_SCol sends it.
int SolidColour(int v) { return v < 0 || v > 16777215 ? 0 : v; }

// The attribute flags as "z1" to "z5" carry them: bit 8 only without 16.
int SentFlags(int attr) { return (attr & 7) | ((attr & 16) != 0 ? 16 : (attr & 8)); }

// One entity as the writer should send it, and as the reader must then
// read it: the kind, the attributes that travel with it, the numbers.
struct Expected {
  int kind = 0;
  int lgrp = 0, lay = 0;
  bool has_col = false, has_ltp = false;
  int col = 0, ltp = 0;
  int flags = 0;
  std::vector<double> numbers;
  std::vector<int> integers;
  bool has_text = false;
  std::u16string text;
  // A number beyond what its 15-digit text reads back (the writer rounds
  // the largest doubles up past the range) comes back as 0, and a solid may
  // then read back as one with fewer corners: only the kind and the numbers
  // of such an entity are left unchecked.
  bool out_of_range = false;

  // The numbers as they read back.
  void Nums(std::initializer_list<double> values) {
    numbers.clear();
    for (double v : values) Num(v);
  }
  void Num(double v) {
    const double back = Again(v);
    if (v != 0 && back == 0) out_of_range = true;
    numbers.push_back(back);
  }
};

struct Point {
  double x, y;
};

// The solid that S_Solid3 sends for three points, if any.
bool Solid3(Expected& e, Point a, Point b, Point c) {
  if (Coincide(a.x, a.y, b.x, b.y) || Coincide(b.x, b.y, c.x, c.y) || Coincide(c.x, c.y, a.x, a.y)) return false;
  e.kind = kKindSolid3;
  e.Nums({a.x, a.y, b.x, b.y, c.x, c.y});
  return true;
}

// What S_EntAll sends for entity i; false when the writer drops it.
bool Expect(const TJGdata& d, int i, Expected& e) {
  const TJwwEntNo& entry = d.EntNo[static_cast<std::size_t>(i)];
  const auto no = static_cast<std::size_t>(entry.no);
  const auto common = [&e](const TJwwEntAttr& att, bool col, bool ltp) {
    e.lgrp = att.LGrp;
    e.lay = att.Lay;
    e.has_col = col;
    e.col = att.Col;
    e.has_ltp = ltp;
    e.ltp = att.Ltp;
    e.flags = SentFlags(att.Attr);
  };
  e.kind = entry.yn;
  switch (entry.yn) {
    case kKindLine: {
      const TJwwEntLine& r = d.EntLine[no];
      common(r.att, true, true);
      e.Nums({r.x1, r.y1, r.x2, r.y2});
      return !Coincide(r.x1, r.y1, r.x2, r.y2);
    }
    case kKindCircle: {
      const TJwwEntCircle& r = d.EntCirc[no];
      common(r.att, true, true);
      e.Nums({r.cx, r.cy, r.cr});
      return !ZeroRadius(r.cr);
    }
    case kKindArc: {
      const TJwwEntArc& r = d.EntArc[no];
      common(r.att, true, true);
      e.Nums({r.cx, r.cy, r.cr, r.sa, r.ea, r.he, r.ka});
      return !ZeroRadius(r.cr) && !Zero(r.he);
    }
    case kKindText: {
      const TJwwEntText& r = d.EntText[no];
      common(r.att, false, false);
      e.Nums({r.x1, r.y1, r.x2, r.y2});
      e.integers = {r.no};
      e.has_text = true;
      e.text = Recoded(r.st, d.MojiCode);
      return !(Zero(r.x2) && Zero(r.y2)) && !BlankText(r.st);
    }
    case kKindPoint: {
      const TJwwEntPnt& r = d.EntPnt[no];
      common(r.att, true, false);  // the point colour
      e.Nums({r.px, r.py});
      return true;
    }
    case kKindMark: {
      const TJwwEntMark& r = d.EntMark[no];
      common(r.att, true, false);
      e.Nums({r.px, r.py});
      e.Num(Zero(r.bai) ? 1.0 : r.bai);
      e.Num(r.ang);
      e.integers = {r.cod < -7 || r.cod > 11 ? -3 : r.cod};
      return true;
    }
    case kKindDim: {
      const TJwwEntDim& r = d.EntDim[no];
      common(r.att, false, false);
      e.has_col = e.has_ltp = true;
      e.col = r.lin.att.Col;
      e.ltp = r.lin.att.Ltp;
      e.Nums({r.lin.x1, r.lin.y1, r.lin.x2, r.lin.y2, r.txt.x1, r.txt.y1, r.txt.x2, r.txt.y2});
      // A blank dimension text is replaced by the measured length.
      e.has_text = !BlankText(r.txt.st);
      e.text = Recoded(r.txt.st, d.MojiCode);
      return !Coincide(r.lin.x1, r.lin.y1, r.lin.x2, r.lin.y2) && !(Zero(r.txt.x2) && Zero(r.txt.y2));
    }
    case kKindBlock:
      return false;  // never written, and sends nothing
    case kKindSolid2: {
      const TJwwEntSld2& r = d.EntSld2[no];
      common(r.att, true, false);
      if (r.att.Col == 10) e.integers = {SolidColour(r.Color)};
      e.Nums({r.x1, r.y1, r.x2, r.y2});
      return !Coincide(r.x1, r.y1, r.x2, r.y2);
    }
    case kKindSolid3: {
      const TJwwEntSld3& r = d.EntSld3[no];
      common(r.att, true, false);
      if (r.att.Col == 10) e.integers = {SolidColour(r.Color)};
      return Solid3(e, {r.x1, r.y1}, {r.x2, r.y2}, {r.x3, r.y3});
    }
    case kKindSolid4: {
      const TJwwEntSld4& r = d.EntSld4[no];
      common(r.att, true, false);
      if (r.att.Col == 10) e.integers = {SolidColour(r.Color)};
      const Point p1{r.x1, r.y1}, p2{r.x2, r.y2}, p3{r.x3, r.y3}, p4{r.x4, r.y4};
      const auto same = [](Point a, Point b) { return Coincide(a.x, a.y, b.x, b.y); };
      if (same(p2, p1)) return Solid3(e, p1, p3, p4);
      if (same(p3, p1)) return false;
      if (same(p4, p1)) return Solid3(e, p1, p2, p3);
      if (same(p3, p2)) return Solid3(e, p1, p2, p4);
      if (same(p4, p2)) return false;
      if (same(p4, p3)) return Solid3(e, p1, p2, p3);
      e.Nums({r.x1, r.y1, r.x2, r.y2, r.x3, r.y3, r.x4, r.y4});
      return true;
    }
    case kKindSolidC:
    case kKindSolidE: {
      const TJwwEntSldC& r = entry.yn == kKindSolidC ? d.EntSldC[no] : d.EntSldE[no];
      common(r.att, true, false);
      e.Nums({r.cx, r.cy, r.cr, r.he, r.ka, r.sa, r.da});
      e.integers = {r.fl};
      if (r.att.Col == 10) e.integers.push_back(SolidColour(r.Color));
      const bool code_ok = entry.yn == kKindSolidC ? (r.fl == -1 || r.fl == 0 || r.fl == 5 || r.fl == 100)
                                                   : (r.fl == 0 || r.fl == 100);
      return !ZeroRadius(r.cr) && !Zero(r.he) && code_ok;
    }
    case kKindSolidO:
    case kKindSolidG: {
      const TJwwEntSldD& r = entry.yn == kKindSolidO ? d.EntSldO[no] : d.EntSldG[no];
      common(r.att, true, false);
      if (r.att.Col == 10) e.integers = {SolidColour(r.Color)};
      e.Nums({r.cx, r.cy, r.cr, r.he, r.ka, r.sa, r.da, r.ri});
      return !ZeroRadius(r.cr) && !ZeroRadius(r.ri) && !(r.ri >= r.cr - kTol) && !Zero(r.he);
    }
    default:
      return false;
  }
}

// The same description taken from an entity that was read back.
Expected Actual(const TJGdata& d, int i) {
  Expected e;
  const TJwwEntNo& entry = d.EntNo[static_cast<std::size_t>(i)];
  const auto no = static_cast<std::size_t>(entry.no);
  const auto common = [&e](const TJwwEntAttr& att) {
    e.lgrp = att.LGrp;
    e.lay = att.Lay;
    e.col = att.Col;
    e.ltp = att.Ltp;
    e.flags = att.Attr;
  };
  e.kind = entry.yn;
  switch (entry.yn) {
    case kKindLine: {
      const TJwwEntLine& r = d.EntLine[no];
      common(r.att);
      FUZZ_CHECK(r.CrvNo == 0);  // S_EntAll writes no polyline brackets
      e.numbers = {r.x1, r.y1, r.x2, r.y2};
      break;
    }
    case kKindCircle: {
      const TJwwEntCircle& r = d.EntCirc[no];
      common(r.att);
      e.numbers = {r.cx, r.cy, r.cr};
      break;
    }
    case kKindArc: {
      const TJwwEntArc& r = d.EntArc[no];
      common(r.att);
      e.numbers = {r.cx, r.cy, r.cr, r.sa, r.ea, r.he, r.ka};
      break;
    }
    case kKindText: {
      const TJwwEntText& r = d.EntText[no];
      common(r.att);
      e.numbers = {r.x1, r.y1, r.x2, r.y2};
      e.integers = {r.no};
      e.text = r.st;
      break;
    }
    case kKindPoint: {
      const TJwwEntPnt& r = d.EntPnt[no];
      common(r.att);
      e.numbers = {r.px, r.py};
      break;
    }
    case kKindMark: {
      const TJwwEntMark& r = d.EntMark[no];
      common(r.att);
      e.numbers = {r.px, r.py, r.bai, r.ang};
      e.integers = {r.cod};
      break;
    }
    case kKindDim: {
      const TJwwEntDim& r = d.EntDim[no];
      common(r.att);
      FUZZ_CHECK(r.att.Attr() == 0);
      e.col = r.lin.att.Col;
      e.ltp = r.lin.att.Ltp;
      e.flags = r.lin.att.Attr();
      FUZZ_CHECK(r.lin.att.LGrp() == r.att.LGrp() && r.lin.att.Lay() == r.att.Lay());
      e.numbers = {r.lin.x1, r.lin.y1, r.lin.x2, r.lin.y2, r.txt.x1, r.txt.y1, r.txt.x2, r.txt.y2};
      e.text = r.txt.st;
      FUZZ_CHECK(r.txt.no == 2);
      break;
    }
    case kKindSolid2: {
      const TJwwEntSld2& r = d.EntSld2[no];
      common(r.att);
      if (r.att.Col == 10) e.integers = {r.Color};
      e.numbers = {r.x1, r.y1, r.x2, r.y2};
      break;
    }
    case kKindSolid3: {
      const TJwwEntSld3& r = d.EntSld3[no];
      common(r.att);
      if (r.att.Col == 10) e.integers = {r.Color};
      e.numbers = {r.x1, r.y1, r.x2, r.y2, r.x3, r.y3};
      break;
    }
    case kKindSolid4: {
      const TJwwEntSld4& r = d.EntSld4[no];
      common(r.att);
      if (r.att.Col == 10) e.integers = {r.Color};
      e.numbers = {r.x1, r.y1, r.x2, r.y2, r.x3, r.y3, r.x4, r.y4};
      break;
    }
    case kKindSolidC:
    case kKindSolidE: {
      const TJwwEntSldC& r = entry.yn == kKindSolidC ? d.EntSldC[no] : d.EntSldE[no];
      common(r.att);
      e.numbers = {r.cx, r.cy, r.cr, r.he, r.ka, r.sa, r.da};
      e.integers = {r.fl};
      if (r.att.Col == 10) e.integers.push_back(r.Color);
      break;
    }
    case kKindSolidO:
    case kKindSolidG: {
      const TJwwEntSldD& r = entry.yn == kKindSolidO ? d.EntSldO[no] : d.EntSldG[no];
      common(r.att);
      if (r.att.Col == 10) e.integers = {r.Color};
      e.numbers = {r.cx, r.cy, r.cr, r.he, r.ka, r.sa, r.da, r.ri};
      break;
    }
    default:
      FUZZ_CHECK(false);  // the writer writes no blocks
  }
  return e;
}

std::string Show(const Expected& e) {
  std::string s;
  const auto field = [&s](const char* name, long long v) {
    s += name;
    s += ' ';
    s += std::to_string(v);
    s += ' ';
  };
  field("kind", e.kind);
  field("lg", e.lgrp);
  field("ly", e.lay);
  field("col", e.col);
  field("ltp", e.ltp);
  field("flags", e.flags);
  s += "numbers";
  for (double v : e.numbers) {
    s += ' ';
    s += textcodec::Utf16ToUtf8(FStr(v));
  }
  for (int v : e.integers) {
    s += ' ';
    s += std::to_string(v);
  }
  s += " text \"";
  s += textcodec::Utf16ToUtf8(e.text);
  s += '"';
  return s;
}

// Check 1: the entities read back from a pass are those the writer should
// have sent from the entities read before it.
void CheckReadBack(const TJGdata& before, const TJGdata& after) {
  int j = 0;
  for (int i = 0; i < before.EntN; ++i) {
    Expected want;
    if (!Expect(before, i, want)) continue;
    FUZZ_CHECK_MSG(j < after.EntN, "entity " + std::to_string(i) + " missing: " + Show(want));
    const Expected got = Actual(after, j);
    const std::string where = "entity " + std::to_string(i) + " read back as " + std::to_string(j) +
                              "\nwanted " + Show(want) + "\ngot    " + Show(got);
    FUZZ_CHECK_MSG(got.lgrp == want.lgrp && got.lay == want.lay, where);
    FUZZ_CHECK_MSG(want.out_of_range || got.kind == want.kind, where);
    FUZZ_CHECK_MSG(!want.has_col || got.col == want.col, where);
    FUZZ_CHECK_MSG(!want.has_ltp || got.ltp == want.ltp, where);
    FUZZ_CHECK_MSG(got.flags == want.flags, where);
    FUZZ_CHECK_MSG(want.out_of_range || (got.numbers == want.numbers && got.integers == want.integers), where);
    FUZZ_CHECK_MSG(!want.has_text || got.text == want.text, where);
    ++j;
  }
  FUZZ_CHECK_MSG(j == after.EntN, "more entities read back than written: " + std::to_string(after.EntN) + " > " +
                                      std::to_string(j));
}

// One pass over input: read, re-emit, save, in memory or, when path is
// given, through the file at path. previous, when given, is the container
// of the pass before; it is replaced by this one's.
std::string Pass(const std::u16string* path, std::string_view input, Emit how, std::unique_ptr<TJGdata>& previous) {
  auto d = std::make_unique<TJGdata>();
  if (path != nullptr) {
    fuzzsupport::WriteBytes(*path, input);
    d->OpenTempFile(*path);
  } else {
    d->OpenTempBytes(fuzzsupport::FileBytesOf(input));
  }
  fuzzsupport::CheckInvariants(*d);
  if (how == Emit::All && previous) CheckReadBack(*previous, *d);
  const bool utf8 = d->MojiCode;
  d->S_Init();
  if (how == Emit::All) {
    d->S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
  } else {
    d->S_EntAllp(-1, -1, -1, -1, -1, -1, -1, -1);
  }
  std::string saved = fuzzsupport::TempFileBytes(*d);
  if (path != nullptr) {
    FUZZ_CHECK(d->SaveTempFile(*path));  // written, and says so
    std::string from_file;
    FUZZ_CHECK(fuzzsupport::ReadBytes(*path, from_file));  // a full file, never none
    FUZZ_CHECK_MSG(from_file == saved, fuzzsupport::FirstDifference(saved, from_file));
  }
  // The output keeps the input's encoding; every line ends with CR LF.
  FUZZ_CHECK(utf8 == fuzzsupport::StartsWith(saved, "\xEF\xBB\xBF"));
  FUZZ_CHECK(saved.size() >= 2 && saved.compare(saved.size() - 2, 2, "\r\n") == 0);
  previous = std::move(d);
  return saved;
}

void CheckSettles(const std::u16string* path, std::string_view input, Emit how) {
  std::unique_ptr<TJGdata> previous;
  std::string saved = Pass(path, input, how, previous);
  for (int pass = 2; pass <= kMaxPasses; ++pass) {
    std::string again = Pass(path, saved, how, previous);
    if (again == saved) return;
    FUZZ_CHECK_MSG(pass < kMaxPasses, "still changing after " + std::to_string(kMaxPasses) + " passes\n" +
                                          fuzzsupport::FirstDifference(saved, again));
    saved = std::move(again);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::u16string file = fuzzsupport::ScratchFile("JWC_TEMP.TXT");
  const std::u16string* path = fuzzsupport::TakeFileRoute() ? &file : nullptr;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckSettles(path, input, Emit::All);
  CheckSettles(path, input, Emit::AllGrouped);
  return 0;
}
