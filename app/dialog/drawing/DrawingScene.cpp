// Laying out the entities for a view (in three passes, in the calling
// thread or on worker threads in bands of rows), and the hit test.
#include "DrawingScene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "DrawingRaster.h"

namespace drawing {

namespace {

// Pixels around the window that shapes are clipped to: wide pens and the
// arms of marks reach no further.
constexpr double kClipPad = 16.0;
// A batch goes to the canvas once it holds this many points, so that a
// paint holds little beyond the container whatever the selection's size.
constexpr std::size_t kBatchPoints = 1 << 15;
// Texts drawn as text per paint at most; the rest are drawn as their start
// point, so that a paint of a million texts stays bounded in time.
constexpr int kTextBudget = 20000;
// Text heights drawn, in pixels: smaller ones are a dot, larger ones this.
constexpr double kMinTextHeight = 3.0;
constexpr double kMaxTextHeight = 2000.0;

// Half away from zero; v lies within the clip rectangle (or 1e15 at most).
int Rounded(double v) { return static_cast<int>(v >= 0.0 ? v + 0.5 : v - 0.5); }

struct Rect {
  double left, top, right, bottom;
};

// Liang-Barsky: clips the segment a-b to r; false when nothing is left.
bool ClipSegment(const Rect& r, TPoint& a, TPoint& b) {
  double t0 = 0.0, t1 = 1.0;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[] = {-dx, dx, -dy, dy};
  const double q[] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0.0) {
      if (q[k] < 0.0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0.0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  const TPoint a0 = a;
  if (t1 < 1.0) b = {a0.x + t1 * dx, a0.y + t1 * dy};
  if (t0 > 0.0) a = {a0.x + t0 * dx, a0.y + t0 * dy};
  return true;
}

// Sutherland-Hodgman against one edge of r at a time.
void ClipPolygon(const Rect& r, std::vector<TPoint>& poly, std::vector<TPoint>& scratch) {
  const auto edge = [&](auto inside, auto cross) {
    scratch.clear();
    for (std::size_t k = 0; k < poly.size(); ++k) {
      const TPoint& cur = poly[k];
      const TPoint& prev = poly[(k + poly.size() - 1) % poly.size()];
      if (inside(cur)) {
        if (!inside(prev)) scratch.push_back(cross(prev, cur));
        scratch.push_back(cur);
      } else if (inside(prev)) {
        scratch.push_back(cross(prev, cur));
      }
    }
    poly.swap(scratch);
  };
  const auto at_x = [](double x) {
    return [x](TPoint a, TPoint b) { return TPoint{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
  };
  const auto at_y = [](double y) {
    return [y](TPoint a, TPoint b) { return TPoint{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
  };
  edge([&](TPoint p) { return p.x >= r.left; }, at_x(r.left));
  if (poly.empty()) return;
  edge([&](TPoint p) { return p.x <= r.right; }, at_x(r.right));
  if (poly.empty()) return;
  edge([&](TPoint p) { return p.y >= r.top; }, at_y(r.top));
  if (poly.empty()) return;
  edge([&](TPoint p) { return p.y <= r.bottom; }, at_y(r.bottom));
}

// One batch: polylines or outlines of one pen.
struct Batch {
  TStroke stroke;
  bool fill = false;
  bool picked = false;
  std::vector<TScreenPoint> points;
  std::vector<int> counts;
};

struct Style {
  TStroke stroke;
  bool picked = false;
};

// Characters of a text that can show, as they are drawn: control
// characters as blanks.
std::u16string ShownText(std::u16string_view text, std::size_t most) {
  std::u16string shown(text.substr(0, std::min(text.size(), most)));
  for (char16_t& c : shown) {
    if (c < 0x20 || c == 0x7F) c = u' ';
  }
  return shown;
}

// What a pass of the layout draws: the parts not picked out (noting the
// entities that have picked-out parts), then the picked-out parts of those
// entities on top, then the texts of every entity over all of it. Each
// pass keeps the entities' order, so that a band of the window drawn apart
// gets the same pixels as the whole.
enum class Pass { kUnpicked, kPicked, kTexts };

// The shapes of the entities in screen pixels, in runs of one pen for the
// canvas.
class LayoutSink final : public TShapeSink {
 public:
  LayoutSink(const TView& view, const TLook& look, TCanvas& canvas)
      : view_(view), look_(look), canvas_(canvas),
        clip_{-kClipPad, -kClipPad, view.Width() + kClipPad, view.Height() + kClipPad} {}

  // Starts the next pass; the run of the last one goes to the canvas.
  void Begin(Pass pass) {
    Flush();
    pass_ = pass;
  }

  void Part(const TPart& part) override {
    style_ = StyleOf(part);
    if (pass_ == Pass::kUnpicked && style_.picked) saw_picked_ = true;
    skip_ = pass_ != Pass::kTexts && style_.picked != (pass_ == Pass::kPicked);
  }

  // Whether the entity laid out since the last call has a part picked out.
  bool TakeSawPicked() {
    const bool saw = saw_picked_;
    saw_picked_ = false;
    return saw;
  }

  void PathAlong(double along) override { along_ = along * view_.Scale(); }

  void Path(std::span<const TPoint> points, bool closed) override {
    const double along = along_;
    along_ = 0.0;
    if (points.empty() || Skipped()) return;
    Batch& batch = BatchFor(style_, false);
    const bool dashed = !style_.stroke.dashes.empty();
    double walked = along;  // px of the pattern where the segment from prev starts
    bool open = false;  // the batch's last polyline ends where the next segment starts
    TPoint prev = view_.ToScreen(points[0]);
    const std::size_t n = points.size() + (closed ? 1 : 0);
    for (std::size_t k = 1; k < n; ++k) {
      const TPoint next = view_.ToScreen(points[k % points.size()]);
      TPoint a = prev, b = next;
      const TPoint from = prev;
      prev = next;
      const double run = Run(from, next);
      if (!Inside(a) || !Inside(b)) {
        if (!ClipSegment(clip_, a, b)) {
          open = false;
          walked += run;
          continue;
        }
      }
      const bool whole_start = a == points_last_;
      const TScreenPoint end{Rounded(b.x), Rounded(b.y)};
      if (!open || !whole_start) {
        // A new polyline: its pattern starts where the path has got to.
        if (dashed) StartDashesAt(walked + Run(from, a));
        batch.points.push_back({Rounded(a.x), Rounded(a.y)});
        batch.counts.push_back(1);
      } else if (batch.points.back() == end && k + 1 < n) {
        // Within the same pixel: the next point goes on from here.
        points_last_ = b;
        walked += run;
        continue;
      }
      batch.points.push_back(end);
      ++batch.counts.back();
      points_last_ = b;
      open = b == next;
      walked += run;
    }
    FlushIfFull();
  }

  void Fill(std::span<const TPoint> outline) override {
    if (Skipped()) return;
    poly_.clear();
    for (const TPoint& p : outline) poly_.push_back(view_.ToScreen(p));
    ClipPolygon(clip_, poly_, scratch_);
    if (poly_.size() < 3) return;
    Batch& batch = BatchFor(style_, true);
    for (const TPoint& p : poly_) batch.points.push_back({Rounded(p.x), Rounded(p.y)});
    batch.counts.push_back(static_cast<int>(poly_.size()));
    FlushIfFull();
  }

  void Dot(TPoint at) override {
    if (Skipped()) return;
    DotAt(view_.ToScreen(at));
  }

  void Cross(TPoint at) override {
    if (Skipped()) return;
    const TPoint s = view_.ToScreen(at);
    if (!InsideArms(s)) return;
    Style solid = style_;
    solid.stroke.dashes = {};
    Batch& batch = BatchFor(solid, false);
    const int x = Rounded(s.x), y = Rounded(s.y), m = look_.mark_size;
    batch.points.insert(batch.points.end(), {{x - m, y}, {x + m + 1, y}, {x, y - m}, {x, y + m + 1}});
    batch.counts.insert(batch.counts.end(), {2, 2});
    FlushIfFull();
  }

  // A text too small (or empty) to be drawn as text is a dot of the first
  // two passes; the texts pass draws the others, in the order of the
  // entities, so that its budget and its one drawing of repeated texts are
  // the same for every band.
  void Text(TPoint at, double height, double angle_degrees, std::u16string_view font,
            std::u16string_view text) override {
    if (skip_) return;
    const TPoint s = view_.ToScreen(at);
    const double px = std::fabs(height) * view_.Scale();
    const bool as_text = std::isfinite(px) && px >= kMinTextHeight && !text.empty();
    if (pass_ != Pass::kTexts) {
      if (!as_text) DotAt(s);
      return;
    }
    if (!as_text) return;
    if (texts_ >= kTextBudget) {
      DotAt(s);
      return;
    }
    const int h = Rounded(std::min(px, kMaxTextHeight));
    // No more characters than fit along the window's diagonal.
    const double diagonal = std::hypot(view_.Width(), view_.Height()) + 2.0 * kClipPad;
    const std::size_t most = static_cast<std::size_t>(diagonal / std::max(1.0, h * 0.3)) + 1;
    const std::u16string shown = ShownText(text, most);
    // A text that starts farther off than it runs cannot reach the window.
    const double reach = static_cast<double>(shown.size()) * h + h;
    if (s.x < clip_.left - reach || s.x > clip_.right + reach || s.y < clip_.top - reach ||
        s.y > clip_.bottom + reach) {
      return;
    }
    const TScreenPoint anchor{Rounded(s.x), Rounded(s.y)};
    // The same text at the same place and size is drawn once.
    const std::size_t key = std::hash<std::u16string>{}(shown) ^
                            (static_cast<std::size_t>(anchor.x) * 73856093u) ^
                            (static_cast<std::size_t>(anchor.y) * 19349663u) ^
                            (static_cast<std::size_t>(h) * 83492791u) ^
                            (static_cast<std::size_t>(Rounded(angle_degrees * 10.0)) * 2654435761u) ^
                            style_.stroke.colour;
    if (!seen_.insert(key).second) return;
    ++texts_;
    if (style_.picked) {
      picked_texts_.push_back({style_.stroke.colour, anchor, h, angle_degrees, font, shown});
    } else {
      canvas_.Text(style_.stroke.colour, anchor, h, angle_degrees, font, shown);
    }
  }

  // The end of the texts pass: its dots, then the picked-out texts on top.
  void Finish() {
    Flush();
    for (const TDeferredText& t : picked_texts_) t.SendTo(canvas_);
    picked_texts_.clear();
  }

  bool Inside(TPoint p) const {
    return p.x >= clip_.left && p.x <= clip_.right && p.y >= clip_.top && p.y <= clip_.bottom;
  }
  // A dot's or mark's centre, far enough inside the clip rectangle that its
  // arms stay within it.
  bool InsideArms(TPoint p) const {
    const double arms = look_.mark_size + 1.0;
    return p.x >= clip_.left + arms && p.x <= clip_.right - arms && p.y >= clip_.top + arms &&
           p.y <= clip_.bottom - arms;
  }

 private:
  // Shapes of a part that this pass does not draw; the texts pass draws
  // texts only.
  bool Skipped() const { return skip_ || pass_ == Pass::kTexts; }

  // One pixel, as a line one pixel long.
  void DotAt(TPoint s) {
    if (!InsideArms(s)) return;
    Style solid = style_;
    solid.stroke.dashes = {};
    Batch& batch = BatchFor(solid, false);
    const int x = Rounded(s.x), y = Rounded(s.y);
    batch.points.push_back({x, y});
    batch.points.push_back({x + 1, y});
    batch.counts.push_back(2);
    FlushIfFull();
  }

  Style StyleOf(const TPart& part) const {
    Style s;
    const bool dimmed = look_.highlight && !Picked(part, look_.picks);
    s.picked = look_.highlight && !dimmed;
    s.stroke.colour = dimmed ? kDimmedColour : PartColour(part, look_.stage, look_.mapping);
    s.stroke.width = s.picked ? look_.line_width + 1 : look_.line_width;
    s.stroke.dashes = part.ltp != 0 ? Dashes(LineTypeAt(part.ltp, look_.stage, look_.mapping))
                                    : std::span<const int>{};
    s.stroke.dash_scale = look_.dash_scale;
    return s;
  }

  // The run goes on while the pen stays; another pen sends it to the canvas
  // first.
  Batch& BatchFor(const Style& style, bool fill) {
    Batch& b = batch_;
    if (b.fill != fill || b.stroke.colour != style.stroke.colour || b.stroke.width != style.stroke.width ||
        b.stroke.dashes.data() != style.stroke.dashes.data() ||
        b.stroke.dashes.size() != style.stroke.dashes.size()) {
      Flush();
      b.stroke = style.stroke;
      b.fill = fill;
      b.picked = style.picked;
    }
    return b;
  }

  // The larger of the x and y runs from a to b, as the pixel walk counts.
  static double Run(TPoint a, TPoint b) { return std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)); }

  // The run's polylines start their pattern this many px along; another
  // start sends the run to the canvas first.
  void StartDashesAt(double px) {
    const long long start = std::isfinite(px) && px >= 0.0 && px < 1e15 ? static_cast<long long>(px + 0.5) : 0;
    if (batch_.stroke.dash_start == start) return;
    Flush();
    batch_.stroke.dash_start = start;
  }

  void FlushIfFull() {
    if (batch_.points.size() >= kBatchPoints) Flush();
  }

  void Flush() {
    Batch& b = batch_;
    if (b.points.empty()) return;
    if (b.fill) canvas_.Fills(b.stroke.colour, b.points, b.counts);
    else canvas_.Lines(b.stroke, b.points, b.counts);
    b.points.clear();
    b.counts.clear();
  }

  const TView& view_;
  const TLook& look_;
  TCanvas& canvas_;
  Rect clip_;
  Pass pass_ = Pass::kUnpicked;
  Style style_;
  bool skip_ = false, saw_picked_ = false;
  double along_ = 0.0;  // px of the pattern before the next path (PathAlong)
  TPoint points_last_{};
  Batch batch_;
  std::vector<TPoint> poly_, scratch_;
  std::unordered_set<std::size_t> seen_;
  std::vector<TDeferredText> picked_texts_;
  int texts_ = 0;
};

double SegmentDistance(TPoint p, TPoint a, TPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool InsidePolygon(TPoint p, const std::vector<TPoint>& poly) {
  bool inside = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const TPoint& a = poly[i];
    const TPoint& b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// Whether any shape of an entity lies within the tolerance of a pixel.
class HitSink final : public TShapeSink {
 public:
  HitSink(const TView& view, TPoint at, double tolerance, int mark_size)
      : view_(view), at_(at), tol_(tolerance), mark_(mark_size) {}
  bool hit = false;

  void Part(const TPart&) override {}
  void Path(std::span<const TPoint> points, bool closed) override {
    if (points.empty()) return;
    TPoint prev = view_.ToScreen(points[0]);
    if (points.size() == 1) Near(prev, 0.0);
    const std::size_t n = points.size() + (closed ? 1 : 0);
    for (std::size_t k = 1; k < n && !hit; ++k) {
      const TPoint next = view_.ToScreen(points[k % points.size()]);
      if (SegmentDistance(at_, prev, next) <= tol_) hit = true;
      prev = next;
    }
  }
  void Fill(std::span<const TPoint> outline) override {
    poly_.clear();
    for (const TPoint& p : outline) poly_.push_back(view_.ToScreen(p));
    if (poly_.size() >= 3 && InsidePolygon(at_, poly_)) hit = true;
    Path(outline, true);
  }
  void Dot(TPoint p) override { Near(view_.ToScreen(p), 0.0); }
  void Cross(TPoint p) override { Near(view_.ToScreen(p), mark_); }
  void Text(TPoint at, double height, double angle_degrees, std::u16string_view, std::u16string_view text) override {
    const TPoint s = view_.ToScreen(at);
    const double h = std::min(std::fabs(height) * view_.Scale(), kMaxTextHeight);
    if (!std::isfinite(h) || h < kMinTextHeight) {
      Near(s, 0.0);
      return;
    }
    // In the text's own frame: along its run and up its height (screen y
    // goes down).
    const double a = angle_degrees * std::numbers::pi / 180.0;
    const double ux = std::cos(a), uy = -std::sin(a);
    const double dx = at_.x - s.x, dy = at_.y - s.y;
    const double along = dx * ux + dy * uy;
    const double up = -(dx * -uy + dy * ux);
    const double run = h * static_cast<double>(std::min<std::size_t>(text.size(), 100000));
    if (along >= -tol_ && along <= run + tol_ && up >= -tol_ && up <= h + tol_) hit = true;
  }

 private:
  void Near(TPoint p, double reach) {
    if (std::hypot(p.x - at_.x, p.y - at_.y) <= tol_ + reach) hit = true;
  }
  const TView& view_;
  TPoint at_;
  double tol_;
  double mark_;
  std::vector<TPoint> poly_;
};

}  // namespace

TScene::TScene(const TJGdata& data) : data_(data) {
  boxes_.resize(static_cast<std::size_t>(std::max(0, data.EntN)));
  for (int i = 0; i < data.EntN; ++i) {
    const TBox b = EntityBox(data, i);
    if (b.empty) continue;
    Box& f = boxes_[static_cast<std::size_t>(i)];
    constexpr float kInf = std::numeric_limits<float>::infinity();
    f.left = std::nextafter(static_cast<float>(b.left), -kInf);
    f.bottom = std::nextafter(static_cast<float>(b.bottom), -kInf);
    f.right = std::nextafter(static_cast<float>(b.right), kInf);
    f.top = std::nextafter(static_cast<float>(b.top), kInf);
    bounds_.Add(b);
    ++drawn_;
  }
  // The texts and dimensions, for the texts pass.
  for (int i = 0; i < data.EntN; ++i) {
    if (!(boxes_[static_cast<std::size_t>(i)].left <= boxes_[static_cast<std::size_t>(i)].right)) continue;
    data.VisitEntry(i, [&](auto kind, const auto&) {
      if (decltype(kind)::value == kKindText || decltype(kind)::value == kKindDim) texts_.push_back(i);
    });
  }
  texts_.shrink_to_fit();
  // The segments of each polyline: how far along it each one starts.
  double along = 0.0;
  const TJwwEntLine* prev = nullptr;
  for (int i = 0; i < data.EntN; ++i) {
    const TJwwEntLine* line = data.LineAt(i);
    if (line == nullptr || line->CrvNo == 0) {
      prev = nullptr;
      continue;
    }
    if (prev != nullptr && prev->CrvNo == line->CrvNo) {
      along += std::max(std::fabs(prev->x2 - prev->x1), std::fabs(prev->y2 - prev->y1));
      if (std::isfinite(along) && along > 0.0) along_.push_back({i, static_cast<float>(along)});
      else along = 0.0;
    } else {
      along = 0.0;
    }
    prev = line;
  }
  along_.shrink_to_fit();
}

bool TScene::Reaches(std::size_t i, const TBox& seen) const {
  const Box& b = boxes_[i];
  if (!(b.left <= b.right)) return false;
  return !(b.right < seen.left || b.left > seen.right || b.top < seen.bottom || b.bottom > seen.top);
}

bool TScene::SubPixel(std::size_t i, double px) const {
  const Box& b = boxes_[i];
  return (static_cast<double>(b.right) - b.left) * px < 1.0 && (static_cast<double>(b.top) - b.bottom) * px < 1.0;
}

void TScene::PaintEntry(std::size_t i, const TBox& seen, double px, TShapeSink& sink, Walk& walk) const {
  if (!Reaches(i, seen)) return;
  std::size_t& along = walk.along;
  while (along < along_.size() && static_cast<std::size_t>(along_[along].entry) < i) ++along;
  sink.PathAlong(along < along_.size() && static_cast<std::size_t>(along_[along].entry) == i ? along_[along].along : 0.0);
  const Box& b = boxes_[i];
  const int entry = static_cast<int>(i);
  // Smaller than a pixel: one pixel in the colour of its first part.
  if (SubPixel(i, px)) {
    std::array<TPart, 2> parts{};
    if (EntityParts(data_, entry, parts) == 0) return;
    sink.Part(parts[0]);
    sink.Dot({b.left * 0.5 + b.right * 0.5, b.bottom * 0.5 + b.top * 0.5});
    return;
  }
  EmitEntity(data_, entry, px, sink, walk.points);
}

void TScene::TextEntry(std::size_t k, const TBox& seen, double px, TShapeSink& sink, Walk& walk) const {
  const std::size_t i = static_cast<std::size_t>(texts_[k]);
  if (!Reaches(i, seen) || SubPixel(i, px)) return;
  EmitEntity(data_, static_cast<int>(i), px, sink, walk.points);
}

void TScene::Paint(const TView& view, const TLook& look, TCanvas& canvas) const {
  TPaintJob job(*this, view, look, canvas);
  job.Step(job.Total());
}

namespace {

// The whole window's rows in bands of about equal height.
int BandFirstRow(int band, int bands, int height) {
  return static_cast<int>(static_cast<long long>(height) * band / bands);
}

}  // namespace

// The job's layout: the sink, the part of the drawing it can show, and the
// entries that have parts picked out (drawn again in the second pass).
class TPaintJob::Layout {
 public:
  Layout(const TView& view, const TLook& look, TCanvas& canvas, std::size_t entries)
      : sink(view, look, canvas), seen(view.Visible(kClipPad)), px(view.Scale()), picked(entries, false) {}
  LayoutSink sink;
  TBox seen;
  double px;
  std::vector<bool> picked;
  TScene::Walk walk;
};

// The paint on worker threads: the buffer in bands of rows, each band laid
// out and drawn by one thread as a whole paint would draw its rows (every
// entity that reaches the band in its place in the order), then the texts
// pass over the whole buffer once every band is drawn.
class TPaintJob::Bands {
 public:
  Bands(const TScene& scene, const TView& view, const TLook& look, TRaster& raster, int threads)
      : scene_(scene), view_(view), look_(look), raster_(raster) {
    const int height = std::max(1, raster.Height());
    bands_ = std::clamp(threads * kBandsPerThread, 1, height);
    // A band takes in the entities whose boxes come within this many pixels
    // of its rows: wide pens, the arms of marks and rounding reach no further.
    const double pad = look.mark_size + look.line_width + 4.0;
    const TBox seen = view.Visible(kClipPad);
    for (int b = 0; b < bands_; ++b) {
      TBox box = seen;
      if (b > 0) box.top = std::min(seen.top, view.ToWorld({0.0, BandFirstRow(b, bands_, height) - pad}).y);
      if (b + 1 < bands_) {
        box.bottom = std::max(seen.bottom, view.ToWorld({0.0, BandFirstRow(b + 1, bands_, height) + pad}).y);
      }
      boxes_.push_back(box);
    }
    // A thread the system refuses leaves the bands to the others; with none
    // at all the paint is made here and now.
    workers_.reserve(static_cast<std::size_t>(threads));
    try {
      for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
    if (workers_.empty()) Work();
  }

  ~Bands() {
    cancel_ = true;
    for (std::thread& t : workers_) t.join();
  }

  // Waits at most `wait` for the bands and the texts; true once all are drawn.
  bool WaitDone(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return finished_.wait_for(lock, wait, [this] { return done_; });
  }

 private:
  static constexpr int kBandsPerThread = 1;
  // Entries between two looks at whether the job was given up.
  static constexpr std::size_t kCancelCheck = 1024;

  void Work() {
    for (;;) {
      const int b = next_band_++;
      if (b >= bands_ || cancel_) return;
      DrawBand(b);
      if (++bands_drawn_ == bands_ && !cancel_) DrawTexts();
    }
  }

  void DrawBand(int b) {
    const int height = std::max(1, raster_.Height());
    TRaster band(raster_.Pixels(), raster_.Width(), raster_.Height(), nullptr);
    band.LimitRows(BandFirstRow(b, bands_, height), BandFirstRow(b + 1, bands_, height));
    LayoutSink sink(view_, look_, band);
    const std::size_t n = scene_.boxes_.size();
    const TBox& box = boxes_[static_cast<std::size_t>(b)];
    const double px = view_.Scale();
    std::vector<bool> picked(n, false);
    bool any_picked = false;
    TScene::Walk walk;
    for (std::size_t i = 0; i < n; ++i) {
      if (i % kCancelCheck == 0 && cancel_) return;
      scene_.PaintEntry(i, box, px, sink, walk);
      if (sink.TakeSawPicked()) picked[i] = any_picked = true;
    }
    sink.Begin(Pass::kPicked);
    walk.along = 0;
    for (std::size_t i = 0; any_picked && i < n; ++i) {
      if (i % kCancelCheck == 0 && cancel_) return;
      if (picked[i]) scene_.PaintEntry(i, box, px, sink, walk);
    }
    sink.Begin(Pass::kTexts);
  }

  void DrawTexts() {
    LayoutSink sink(view_, look_, raster_);
    sink.Begin(Pass::kTexts);
    const TBox seen = view_.Visible(kClipPad);
    const double px = view_.Scale();
    TScene::Walk walk;
    for (std::size_t k = 0; k < scene_.texts_.size(); ++k) {
      if (k % kCancelCheck == 0 && cancel_) return;
      scene_.TextEntry(k, seen, px, sink, walk);
    }
    sink.Finish();
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    finished_.notify_all();
  }

  const TScene& scene_;
  const TView& view_;
  const TLook& look_;
  TRaster& raster_;
  int bands_ = 1;
  std::vector<TBox> boxes_;
  std::atomic<int> next_band_{0}, bands_drawn_{0};
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::vector<std::thread> workers_;  // last: joined before the rest goes
};

TPaintJob::TPaintJob(const TScene& scene, const TView& view, const TLook& look, TCanvas& canvas)
    : scene_(scene), view_(view), look_(look),
      layout_(std::make_unique<Layout>(view_, look_, canvas, scene.boxes_.size())) {}

TPaintJob::TPaintJob(const TScene& scene, const TView& view, const TLook& look, TRaster& raster, int threads)
    : scene_(scene), view_(view), look_(look) {
  if (threads <= 1) {
    layout_ = std::make_unique<Layout>(view_, look_, raster, scene.boxes_.size());
  } else {
    bands_ = std::make_unique<Bands>(scene_, view_, look_, raster, threads);
  }
}

TPaintJob::~TPaintJob() = default;

int TPaintJob::DefaultThreads() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

std::size_t TPaintJob::Total() const { return 2 * scene_.boxes_.size() + scene_.texts_.size(); }

// The three passes one after the other: over the index the parts not
// picked out, then the picked-out parts of the entries noted in the first,
// then over the texts and dimensions their texts.
bool TPaintJob::Step(std::size_t entities) {
  if (done_) return true;
  if (bands_) {
    done_ = bands_->WaitDone(kBandWait);
    return done_;
  }
  const std::size_t n = scene_.boxes_.size();
  Layout& l = *layout_;
  while (entities > 0 && next_ < Total()) {
    const std::size_t pass = n == 0 ? 2 : std::min<std::size_t>(2, next_ / n);
    const std::size_t end = std::min(pass < 2 ? (pass + 1) * n : Total(), next_ + entities);
    entities -= end - next_;
    for (; next_ < end; ++next_) {
      const std::size_t i = next_ - pass * n;
      if (pass == 0) {
        scene_.PaintEntry(i, l.seen, l.px, l.sink, l.walk);
        if (l.sink.TakeSawPicked()) l.picked[i] = true;
      } else if (pass == 1) {
        if (i == 0) l.walk.along = 0;
        if (l.picked[i]) scene_.PaintEntry(i, l.seen, l.px, l.sink, l.walk);
      } else {
        scene_.TextEntry(i, l.seen, l.px, l.sink, l.walk);
      }
    }
    if (next_ == n) l.sink.Begin(Pass::kPicked);
    if (next_ == 2 * n) l.sink.Begin(Pass::kTexts);
  }
  if (next_ == Total()) {
    if (n == 0) l.sink.Begin(Pass::kTexts);
    l.sink.Finish();
    done_ = true;
  }
  return done_;
}

int TScene::HitTest(const TView& view, const TLook& look, TPoint screen, double tolerance) const {
  const TPoint w = view.ToWorld(screen);
  const double reach = (tolerance + look.mark_size) / view.Scale();
  for (std::size_t k = boxes_.size(); k-- > 0;) {
    const Box& b = boxes_[k];
    if (!(b.left <= b.right)) continue;
    if (w.x < b.left - reach || w.x > b.right + reach || w.y < b.bottom - reach || w.y > b.top + reach) continue;
    HitSink sink(view, screen, tolerance, look.mark_size);
    EmitEntity(data_, static_cast<int>(k), view.Scale(), sink);
    if (sink.hit) return static_cast<int>(k);
  }
  return -1;
}

bool TScene::EntryPicked(int i, const TPickSet& picks) const {
  std::array<TPart, 2> parts{};
  const int n = EntityParts(data_, i, parts);
  for (int k = 0; k < n; ++k) {
    if (Picked(parts[static_cast<std::size_t>(k)], picks)) return true;
  }
  return false;
}

}  // namespace drawing
