// What each entity is drawn as, its colours and line type, and the picking
// out of grid rows.
#include "DrawingModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "MyFunc.h"
#include "SxfCatalog.h"

namespace drawing {

namespace {

// Row r of the colour grid stands for code r + 100, so rows 1 to 256 cover 101 to 356. These
// limits also guard the indexing of cl and of the picked colours below.
constexpr int kFirstSxfColour = 101, kLastSxfColour = 356;
// Row r of the line type grid stands for code r + 30, so rows 1 to 32 cover 31 to 62.
constexpr int kFirstSxfLtp = 31, kLastSxfLtp = 62;

bool Finite(double v) { return std::isfinite(v); }
template <typename... D>
bool AllFinite(D... v) {
  // One NaN or infinity among the values makes the whole test false. The drawing code uses this to
  // leave out a shape, the box code to reject a whole box.
  return (Finite(v) && ...);
}

// The angle is cut to less than one turn before the conversion, so a very large value still gives
// a usable sine and cosine. The sign stays: -450 becomes -90 degrees.
double Radians(double degrees) { return std::fmod(degrees, 360.0) * std::numbers::pi / 180.0; }

// A sweep of an arc line: from start to end counter-clockwise, a full turn
// when they coincide or are 360 or more apart.
double ArcSweep(double start, double end) {
  // From 350 to 10 the difference is -340, which becomes a sweep of 20. From 10 to 350 it is 340
  // and stays so. From 90 to 90 it is 0, which becomes 360.
  const double d = end - start;
  // An end angle that is not finite also counts as a full turn here. A start angle that is not
  // finite is caught later by Curve, which gets it unchanged.
  if (!Finite(d) || std::fabs(d) >= 360.0) return 360.0;
  const double sweep = std::fmod(d, 360.0);
  return sweep <= 0.0 ? sweep + 360.0 : sweep;
}

// The sweep of an arc solid: its own value, at most one turn either way.
double SolidSweep(double sweep) {
  if (!Finite(sweep)) return 360.0;
  // The sign is kept, so a negative sweep runs clockwise. ArcPoints accepts either direction.
  return std::clamp(sweep, -360.0, 360.0);
}

// The direction of a text from its first placement point to its second; 0
// when they coincide.
double TextAngle(const TJwwEntText& t) {
  const double dx = t.x2 - t.x1, dy = t.y2 - t.y1;
  // The differences are tested, not the points, so finite points too far apart for a double also
  // give 0. A text with a bad second point is therefore still drawn, level.
  if (!AllFinite(dx, dy) || (dx == 0.0 && dy == 0.0)) return 0.0;
  return std::atan2(dy, dx) * 180.0 / std::numbers::pi;
}

// Sends shapes of one record; a scratch list for the curves' points.
class Emitter {
 public:
  // The sink and the point list are held by reference and must outlive the emitter. Each shape
  // that uses the list resets it first, so its memory is reused from entity to entity.
  Emitter(double px_per_unit, TShapeSink& sink, std::vector<TPoint>& points)
      : px_(px_per_unit), sink_(sink), points_(points) {}

  void Segment(double x1, double y1, double x2, double y2) {
    if (!AllFinite(x1, y1, x2, y2)) return;
    const TPoint p[] = {{x1, y1}, {x2, y2}};
    sink_.Path(p, false);
  }
  void Curve(double cx, double cy, double r, double ratio, double tilt, double start, double sweep) {
    if (!AllFinite(cx, cy, r, ratio, tilt, start, sweep)) return;
    points_.clear();
    ArcPoints({cx, cy}, r, ratio, tilt, start, sweep, px_, points_);
    // A full turn is sent as a closed path. ArcPoints repeats the starting position as its last
    // point, so the closing edge has practically no length.
    sink_.Path(points_, std::fabs(sweep) >= 360.0);
  }
  void Polygon(std::initializer_list<TPoint> outline) {
    for (const TPoint& p : outline) {
      // One bad corner drops the whole solid. Nothing has reached the sink yet, so no partial
      // outline is filled.
      if (!AllFinite(p.x, p.y)) return;
    }
    // The outline lives only until the caller's statement ends, so a sink that keeps the points
    // has to copy them.
    sink_.Fill(std::span<const TPoint>(outline.begin(), outline.size()));
  }
  // A sector: the centre and the arc.
  void Sector(const TJwwEntSldC& s) {
    if (!AllFinite(s.cx, s.cy, s.cr, s.he, s.ka, s.sa, s.da)) return;
    // The centre replaces whatever the list held, and ArcPoints then appends the arc after it. The
    // fill thus runs from the centre along one radius, round the arc and back.
    points_.assign(1, TPoint{s.cx, s.cy});
    ArcPoints({s.cx, s.cy}, s.cr, s.he, s.ka, s.sa, SolidSweep(s.da), px_, points_);
    sink_.Fill(points_);
  }
  // A ring: the outer arc forward, the inner one back.
  void Ring(const TJwwEntSldD& s) {
    if (!AllFinite(s.cx, s.cy, s.cr, s.he, s.ka, s.sa, s.da, s.ri)) return;
    const double sweep = SolidSweep(s.da);
    points_.clear();
    ArcPoints({s.cx, s.cy}, s.cr, s.he, s.ka, s.sa, sweep, px_, points_);
    // The inner arc may have another number of points, since ArcPoints chooses it from the radius.
    // The place where the outer arc ends must therefore be noted here and cannot be taken as half
    // of the list.
    const std::size_t outer = points_.size();
    ArcPoints({s.cx, s.cy}, s.ri, s.he, s.ka, s.sa, sweep, px_, points_);
    // Only the inner points are reversed, so the outline goes outer start, outer end, inner end,
    // inner start. Without this the two joining edges would cross the ring.
    std::reverse(points_.begin() + static_cast<std::ptrdiff_t>(outer), points_.end());
    sink_.Fill(points_);
  }
  void Label(const TJwwEntText& t) {
    // The second placement point is not tested, because it only affects the angle and TextAngle
    // answers 0 when it is unusable.
    if (!AllFinite(t.x1, t.y1, t.mh)) return;
    sink_.Text({t.x1, t.y1}, t.mh, TextAngle(t), t.fo, t.st);
  }
  void Part(const TJwwPackedAttr& att, bool with_line_type, int rgb = 0) {
    // Line type 0 stands for a part without one. It lies outside 31 to 62, so Picked cannot match
    // it, and EntityTip leaves out its line.
    sink_.Part(TPart{att.Col, with_line_type ? att.Ltp : 0, rgb});
  }
  TShapeSink& Sink() { return sink_; }

 private:
  double px_;
  TShapeSink& sink_;
  std::vector<TPoint>& points_;
};

}  // namespace

// Appends n + 1 points to out without clearing it, which Sector and Ring rely on. Start and sweep
// are angles on the circle before ratio flattens it, so with ratio 0.5 the point at 45 degrees
// does not lie in the 45 degree direction from the centre.
void ArcPoints(TPoint centre, double radius, double ratio, double tilt_degrees, double start_degrees,
               double sweep_degrees, double px_per_unit, std::vector<TPoint>& out) {
  // The longer half axis in pixels decides how finely the curve is divided.
  const double reach = std::fabs(radius) * std::max(1.0, std::fabs(ratio)) * px_per_unit;
  // Used when the size in pixels is too large for a double or not a number.
  double full = 256.0;
  // About one segment for every four pixels of the circumference. Radius 10 at 2 pixels per unit
  // gives a reach of 20 and a circumference of about 126, so a full turn gets 32 segments.
  if (Finite(reach)) full = std::clamp(std::ceil(2.0 * std::numbers::pi * reach / 4.0), 8.0, 256.0);
  // The segments are shared out by the sweep: 32 for a full turn leave 8 for 90 degrees. The
  // minimum of 2 keeps n from being 0, which step divides by.
  const int n = std::max(2, static_cast<int>(std::ceil(full * std::fabs(sweep_degrees) / 360.0)));
  const double tilt = Radians(tilt_degrees);
  const double start = Radians(start_degrees);
  // The sweep does not go through Radians, whose remainder would turn a full 360 into 0.
  const double sweep = sweep_degrees * std::numbers::pi / 180.0;
  const double ct = std::cos(tilt), st = std::sin(tilt);
  // The angle turned step by step (a rotation of the unit vector), with the
  // last point exact.
  const double step = sweep / n;
  const double cs = std::cos(step), ss = std::sin(step);
  double c = std::cos(start), s = std::sin(start);
  for (int k = 0; k <= n; ++k) {
    // The rounding errors of the repeated rotation add up, so the end is computed afresh.
    // Neighbouring arcs and closed curves then meet there.
    if (k == n) c = std::cos(start + sweep), s = std::sin(start + sweep);
    // u runs along the main axis and v across it, the only direction ratio scales. The next line
    // turns both by the tilt and moves them to the centre.
    const double u = radius * c, v = radius * ratio * s;
    out.push_back({centre.x + u * ct - v * st, centre.y + u * st + v * ct});
    // The new sine still needs the old cosine, so the new cosine waits in next_c.
    const double next_c = c * cs - s * ss;
    s = s * cs + c * ss;
    c = next_c;
  }
}

// Convenient for a single entity. A loop over many should pass its own scratch list to the other
// overload, so the curves do not allocate memory for each entity.
void EmitEntity(const TJGdata& data, int i, double px_per_unit, TShapeSink& sink) {
  std::vector<TPoint> scratch;
  EmitEntity(data, i, px_per_unit, sink, scratch);
}

void EmitEntity(const TJGdata& data, int i, double px_per_unit, TShapeSink& sink, std::vector<TPoint>& scratch) {
  Emitter e(px_per_unit, sink, scratch);
  // The handler is chosen by the kind tag as well as the record type, since two kinds share
  // TJwwEntSldC and two share TJwwEntSldD.
  data.VisitEntry(i, TJwwVisit{
    [&](TJwwKindTag<kKindLine>, const TJwwEntLine& l) {
      // Part comes before the shape it applies to, here and in the handlers below. It is sent even
      // if the shape is then left out for a bad coordinate.
      e.Part(l.att, true);
      e.Segment(l.x1, l.y1, l.x2, l.y2);
    },
    [&](TJwwKindTag<kKindCircle>, const TJwwEntCircle& c) {
      e.Part(c.att, true);
      e.Curve(c.cx, c.cy, c.cr, 1.0, 0.0, 0.0, 360.0);
    },
    [&](TJwwKindTag<kKindArc>, const TJwwEntArc& a) {
      e.Part(a.att, true);
      e.Curve(a.cx, a.cy, a.cr, a.he, a.ka, a.sa, ArcSweep(a.sa, a.ea));
    },
    [&](TJwwKindTag<kKindText>, const TJwwEntText& t) {
      e.Part(t.att, false);
      e.Label(t);
    },
    [&](TJwwKindTag<kKindPoint>, const TJwwEntPnt& p) {
      e.Part(p.att, false);
      // Dots and crosses go straight to the sink, past the emitter's own tests, so their
      // coordinates are tested here.
      if (AllFinite(p.px, p.py)) sink.Dot({p.px, p.py});
    },
    [&](TJwwKindTag<kKindMark>, const TJwwEntMark& m) {
      e.Part(m.att, false);
      if (AllFinite(m.px, m.py)) sink.Cross({m.px, m.py});
    },
    [&](TJwwKindTag<kKindDim>, const TJwwEntDim& m) {
      e.Part(m.lin.att, true);
      e.Segment(m.lin.x1, m.lin.y1, m.lin.x2, m.lin.y2);
      // A dimension has two parts: the text brings its own colour, so a second Part must come
      // between the line and the label.
      e.Part(m.txt.att, false);
      e.Label(m.txt);
    },
    [&](TJwwKindTag<kKindSolid2>, const TJwwEntSld2& s) {
      e.Part(s.att, false, s.Color);
      // This solid has only two points and is sent as an open path, not a fill. Its part carries
      // no line type.
      e.Segment(s.x1, s.y1, s.x2, s.y2);
    },
    [&](TJwwKindTag<kKindSolid3>, const TJwwEntSld3& s) {
      e.Part(s.att, false, s.Color);
      e.Polygon({{s.x1, s.y1}, {s.x2, s.y2}, {s.x3, s.y3}});
    },
    [&](TJwwKindTag<kKindSolid4>, const TJwwEntSld4& s) {
      e.Part(s.att, false, s.Color);
      e.Polygon({{s.x1, s.y1}, {s.x2, s.y2}, {s.x3, s.y3}, {s.x4, s.y4}});
    },
    [&](TJwwKindTag<kKindSolidC>, const TJwwEntSldC& s) {
      e.Part(s.att, false, s.Color);
      e.Sector(s);
    },
    [&](TJwwKindTag<kKindSolidE>, const TJwwEntSldC& s) {
      e.Part(s.att, false, s.Color);
      e.Sector(s);
    },
    [&](TJwwKindTag<kKindSolidO>, const TJwwEntSldD& s) {
      e.Part(s.att, false, s.Color);
      e.Ring(s);
    },
    [&](TJwwKindTag<kKindSolidG>, const TJwwEntSldD& s) {
      e.Part(s.att, false, s.Color);
      e.Ring(s);
    },
  });
}

void TBox::Add(TPoint p) {
  // The first point sets all four edges. The edges of an empty box are never compared, so they
  // cannot pull the box towards a meaningless position.
  if (empty) {
    left = right = p.x;
    bottom = top = p.y;
    empty = false;
    return;
  }
  left = std::min(left, p.x);
  right = std::max(right, p.x);
  bottom = std::min(bottom, p.y);
  top = std::max(top, p.y);
}

void TBox::Add(const TBox& b) {
  // An empty box has no usable edges. Skipping it lets a caller join the boxes of many entities,
  // including those EntityBox could not measure.
  if (b.empty) return;
  Add(TPoint{b.left, b.bottom});
  Add(TPoint{b.right, b.top});
}

namespace {

// Collects a box; any point or extent that is not finite spoils it.
class BoxBuilder {
 public:
  void Point(double x, double y) {
    // Once set, the flag stays, so later good points cannot rescue the box.
    if (!AllFinite(x, y)) bad_ = true;
    else box_.Add(TPoint{x, y});
  }
  void Round(double cx, double cy, double r, double ratio) {
    // The box encloses the whole ellipse at any tilt; start and sweep are ignored, so an arc may
    // get a larger box than it fills. Radius 10 with ratio 2 reaches 20 each way.
    const double reach = std::fabs(r) * std::max(1.0, std::fabs(ratio));
    Point(cx - reach, cy - reach);
    Point(cx + reach, cy + reach);
    // std::max returns 1.0 when the ratio is NaN, so the points above would look valid. The ratio
    // needs its own test.
    if (!AllFinite(ratio)) bad_ = true;
  }
  // The anchor and the run of a text, estimated as one height per character.
  void Label(const TJwwEntText& t) {
    const double h = std::fabs(t.mh);
    const double a = TextAngle(t) * std::numbers::pi / 180.0;
    // With height 3, four characters and angle 0 at the origin, the run is 12 and the corners are
    // (0,0), (12,0), (0,3) and (12,3). At other angles (ux, uy) points along the text and (-uy,
    // ux) up from it.
    const double run = h * static_cast<double>(t.st.size());
    const double ux = std::cos(a), uy = std::sin(a);
    Point(t.x1, t.y1);
    Point(t.x1 + ux * run, t.y1 + uy * run);
    Point(t.x1 - uy * h, t.y1 + ux * h);
    Point(t.x1 + ux * run - uy * h, t.y1 + uy * run + ux * h);
  }
  TBox Result() const { return bad_ ? TBox{} : box_; }

 private:
  TBox box_;
  bool bad_ = false;
};

}  // namespace

TBox EntityBox(const TJGdata& data, int i) {
  BoxBuilder b;
  data.VisitEntry(i, TJwwVisit{
    [&](TJwwKindTag<kKindLine>, const TJwwEntLine& l) { b.Point(l.x1, l.y1), b.Point(l.x2, l.y2); },
    [&](TJwwKindTag<kKindCircle>, const TJwwEntCircle& c) { b.Round(c.cx, c.cy, c.cr, 1.0); },
    [&](TJwwKindTag<kKindArc>, const TJwwEntArc& a) { b.Round(a.cx, a.cy, a.cr, a.he); },
    [&](TJwwKindTag<kKindText>, const TJwwEntText& t) { b.Label(t); },
    [&](TJwwKindTag<kKindPoint>, const TJwwEntPnt& p) { b.Point(p.px, p.py); },
    [&](TJwwKindTag<kKindMark>, const TJwwEntMark& m) { b.Point(m.px, m.py); },
    [&](TJwwKindTag<kKindDim>, const TJwwEntDim& m) {
      b.Point(m.lin.x1, m.lin.y1);
      b.Point(m.lin.x2, m.lin.y2);
      b.Label(m.txt);
    },
    [&](TJwwKindTag<kKindSolid2>, const TJwwEntSld2& s) { b.Point(s.x1, s.y1), b.Point(s.x2, s.y2); },
    [&](TJwwKindTag<kKindSolid3>, const TJwwEntSld3& s) {
      b.Point(s.x1, s.y1), b.Point(s.x2, s.y2), b.Point(s.x3, s.y3);
    },
    [&](TJwwKindTag<kKindSolid4>, const TJwwEntSld4& s) {
      b.Point(s.x1, s.y1), b.Point(s.x2, s.y2), b.Point(s.x3, s.y3), b.Point(s.x4, s.y4);
    },
    [&](TJwwKindTag<kKindSolidC>, const TJwwEntSldC& s) { b.Round(s.cx, s.cy, s.cr, s.he); },
    [&](TJwwKindTag<kKindSolidE>, const TJwwEntSldC& s) { b.Round(s.cx, s.cy, s.cr, s.he); },
    // A ring reaches as far as the larger of its radii (the inner one may be
    // the larger: the ring is drawn between them all the same).
    [&](TJwwKindTag<kKindSolidO>, const TJwwEntSldD& s) {
      b.Round(s.cx, s.cy, s.cr, s.he), b.Round(s.cx, s.cy, s.ri, s.he);
    },
    [&](TJwwKindTag<kKindSolidG>, const TJwwEntSldD& s) {
      b.Round(s.cx, s.cy, s.cr, s.he), b.Round(s.cx, s.cy, s.ri, s.he);
    },
  });
  return b.Result();
}

// ------------------------------------------------------------- colours

int ColourAt(int col, TStage stage, const TMapping& mapping) {
  // The range test must come before the lookup, as it keeps the index inside cl. With cl[105] set
  // to 3, code 105 becomes 3 after the mapping and stays 105 before it; code 9 is never changed.
  if (stage == TStage::kAfter && col >= kFirstSxfColour && col <= kLastSxfColour &&
      mapping.cl[static_cast<std::size_t>(col)] != 0) {
    return mapping.cl[static_cast<std::size_t>(col)];
  }
  return col;
}

int LineTypeAt(int ltp, TStage stage, const TMapping& mapping) {
  // The same order of tests as in ColourAt: stage and range first, then the slot. Line type 0
  // passes through unchanged.
  if (stage == TStage::kAfter && ltp >= kFirstSxfLtp && ltp <= kLastSxfLtp &&
      mapping.tp[static_cast<std::size_t>(ltp)] != 0) {
    return mapping.tp[static_cast<std::size_t>(ltp)];
  }
  return ltp;
}

TRgb ScreenColour(int col, int rgb) {
  // Only colour 10 takes the colour stored in the record; for other codes rgb is ignored. The mask
  // keeps the lower 24 bits.
  if (col == 10) return static_cast<TRgb>(rgb) & 0x00FFFFFFu;
  return static_cast<TRgb>(TJGdata::PenColorRGB(col)) & 0x00FFFFFFu;
}

TRgb PartColour(const TPart& part, TStage stage, const TMapping& mapping) {
  // The mapping comes first, then the screen colour of the resulting code. A part with colour 10
  // lies outside the mapped range, so it shows its own rgb in both stages.
  return ScreenColour(ColourAt(part.col, stage, mapping), part.rgb);
}

namespace {

// The normal line types' own patterns on screen (the CAD program's own
// settings are not known here): 2 dashed, 3 long dashed, 4 dotted, 5 chain,
// 6 chain with two dots, 7 dashed dotted, 8 dashed with two dots, 9 the
// auxiliary line; 16 to 19 are 2 to 5 at double length.
constexpr int kNormal2[] = {6, 3};
constexpr int kNormal3[] = {12, 3};
constexpr int kNormal4[] = {1, 2};
// Drawn and blank lengths alternate, starting with a drawn one: 9 on, 3 off, 1 on, 3 off,
// repeating every 16. A new pattern needs an even number of entries to keep this order.
constexpr int kNormal5[] = {9, 3, 1, 3};
constexpr int kNormal6[] = {12, 3, 1, 3, 1, 3};
constexpr int kNormal7[] = {6, 3, 1, 3};
constexpr int kNormal8[] = {6, 3, 1, 3, 1, 3};
constexpr int kNormal9[] = {2, 2};
constexpr int kDouble2[] = {12, 6};
constexpr int kDouble3[] = {24, 6};
constexpr int kDouble4[] = {2, 4};
constexpr int kDouble5[] = {18, 6, 2, 6};

}  // namespace

// An empty result means no pattern, as for line type 1 or any code not listed. The spans of the
// normal types point at constants with static lifetime, so they stay valid after the return.
std::span<const int> Dashes(int ltp) {
  switch (ltp) {
    case 2: return kNormal2;
    case 3: return kNormal3;
    case 4: return kNormal4;
    case 5: return kNormal5;
    case 6: return kNormal6;
    case 7: return kNormal7;
    case 8: return kNormal8;
    case 9: return kNormal9;
    case 16: return kDouble2;
    case 17: return kDouble3;
    case 18: return kDouble4;
    case 19: return kDouble5;
    default: break;
  }
  if (ltp >= kFirstSxfLtp && ltp <= kLastSxfLtp) {
    // Code 35 asks the catalogue for row 5. A row without an entry falls through to the empty
    // result.
    if (const auto type = sxfcatalog::LineTypeOfRow(ltp - 30)) return type->dashes;
  }
  return {};
}

// ------------------------------------------------------------- picking out

bool TPickSet::Any() const {
  return std::find(colours.begin(), colours.end(), true) != colours.end() ||
         std::find(line_types.begin(), line_types.end(), true) != line_types.end();
}

TPickSet PickColourRows(int top, int bottom) {
  TPickSet picks;
  // Rows outside the table are cut off, so a selection that includes heading row 0 starts at row
  // 1. Row 5 marks code 105, and a bottom above top marks nothing.
  for (int r = std::max(top, 1); r <= std::min(bottom, 256); ++r) picks.colours[static_cast<std::size_t>(r + 100)] = true;
  return picks;
}

TPickSet PickLineTypeRows(int top, int bottom) {
  TPickSet picks;
  // The same clipping for 32 rows, where row 5 marks code 35.
  for (int r = std::max(top, 1); r <= std::min(bottom, 32); ++r) picks.line_types[static_cast<std::size_t>(r + 30)] = true;
  return picks;
}

bool Picked(const TPart& part, const TPickSet& picks) {
  // The codes are compared as the part carries them, with no mapping applied. The range test runs
  // first, so codes such as 10 never index the array.
  const bool by_colour = part.col >= kFirstSxfColour && part.col <= kLastSxfColour &&
                         picks.colours[static_cast<std::size_t>(part.col)];
  const bool by_line_type = part.ltp >= kFirstSxfLtp && part.ltp <= kLastSxfLtp &&
                            picks.line_types[static_cast<std::size_t>(part.ltp)];
  // One match is enough, so a part is picked by its colour even when its line type is not
  // selected.
  return by_colour || by_line_type;
}

namespace {

std::u16string_view KindName(int kind) {
  switch (kind) {
    case kKindLine: return u"線";
    case kKindCircle: return u"円";
    case kKindArc: return u"円弧";
    case kKindText: return u"文字";
    case kKindPoint: return u"点";
    case kKindMark: return u"点マーク";
    case kKindDim: return u"寸法";
    default: return u"ソリッド";
  }
}

std::u16string ColourText(int col, int rgb) {
  if (col >= kFirstSxfColour && col <= kLastSxfColour) return sxfcatalog::ColourRowTip(col - 100).text;
  if (col == 10) {
    // Red is in the lowest byte, so 0x0000FF reads as RGB(255, 0, 0).
    return u"RGB(" + IStr(rgb & 0xFF) + u", " + IStr(rgb >> 8 & 0xFF) + u", " + IStr(rgb >> 16 & 0xFF) + u")";
  }
  std::u16string text = u"線色 " + IStr(col);
  if (col == 9) text += u" (補助色)";
  return text;
}

std::u16string LineTypeText(int ltp) {
  if (ltp >= kFirstSxfLtp && ltp <= kLastSxfLtp) return sxfcatalog::LineTypeRowTip(ltp - 30).text;
  return u"線種 " + IStr(ltp);
}

}  // namespace

std::u16string EntityTip(const TJGdata& data, int i) {
  std::array<TPart, 2> parts{};
  const int n = EntityParts(data, i, parts);
  // Nothing is shown for an entry that has no parts. The range test protects the EntNo lookup on
  // the next line.
  if (n == 0 || i < 0 || i >= data.EntN) return {};
  std::u16string tip(KindName(data.EntNo[static_cast<std::size_t>(i)].yn));
  for (int k = 0; k < n; ++k) {
    const TPart& part = parts[static_cast<std::size_t>(k)];
    // Only a dimension has two parts, and they are told apart by position: the line first, then
    // the text. This relies on the order in which EntityParts fills them.
    if (n > 1) tip += k == 0 ? u"\n線: " : u"\n文字: ";
    else tip += u"\n";
    tip += ColourText(part.col, part.rgb);
    if (part.ltp != 0) {
      tip += u'\n';
      tip += LineTypeText(part.ltp);
    }
  }
  return tip;
}

// Fills parts from the front and returns how many were set; the rest stay as the caller left them.
// The parts must match the Part calls in EmitEntity in content and order, or tips and picking
// would disagree with what is drawn.
int EntityParts(const TJGdata& data, int i, std::array<TPart, 2>& parts) {
  int n = 0;
  // Each call takes the next free place. The array holds two, so a handler may make at most two
  // such calls.
  const auto pen = [&](const TJwwPackedAttr& att) { parts[static_cast<std::size_t>(n++)] = {att.Col, att.Ltp, 0}; };
  const auto colour = [&](const TJwwPackedAttr& att, int rgb) {
    parts[static_cast<std::size_t>(n++)] = {att.Col, 0, rgb};
  };
  data.VisitEntry(i, TJwwVisit{
    [&](TJwwKindTag<kKindLine>, const TJwwEntLine& l) { pen(l.att); },
    [&](TJwwKindTag<kKindCircle>, const TJwwEntCircle& c) { pen(c.att); },
    [&](TJwwKindTag<kKindArc>, const TJwwEntArc& a) { pen(a.att); },
    [&](TJwwKindTag<kKindText>, const TJwwEntText& t) { colour(t.att, 0); },
    [&](TJwwKindTag<kKindPoint>, const TJwwEntPnt& p) { colour(p.att, 0); },
    [&](TJwwKindTag<kKindMark>, const TJwwEntMark& m) { colour(m.att, 0); },
    [&](TJwwKindTag<kKindDim>, const TJwwEntDim& m) {
      pen(m.lin.att);
      colour(m.txt.att, 0);
    },
    [&](TJwwKindTag<kKindSolid2>, const TJwwEntSld2& s) { colour(s.att, s.Color); },
    [&](TJwwKindTag<kKindSolid3>, const TJwwEntSld3& s) { colour(s.att, s.Color); },
    [&](TJwwKindTag<kKindSolid4>, const TJwwEntSld4& s) { colour(s.att, s.Color); },
    [&](TJwwKindTag<kKindSolidC>, const TJwwEntSldC& s) { colour(s.att, s.Color); },
    [&](TJwwKindTag<kKindSolidE>, const TJwwEntSldC& s) { colour(s.att, s.Color); },
    [&](TJwwKindTag<kKindSolidO>, const TJwwEntSldD& s) { colour(s.att, s.Color); },
    [&](TJwwKindTag<kKindSolidG>, const TJwwEntSldD& s) { colour(s.att, s.Color); },
  });
  return n;
}

}  // namespace drawing
