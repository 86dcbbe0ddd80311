// Lines by Bresenham's walk with their dash pattern and width, fills by
// scan lines with the even-odd rule, every pixel checked against the block.
#include "DrawingRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace drawing {

namespace {

// 0x00BBGGRR to a DIB pixel, 0x00RRGGBB.
std::uint32_t PixelOf(TRgb c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

}  // namespace

TRaster::TRaster(std::span<std::uint32_t> pixels, int width, int height, TCanvas* texts)
    : pixels_(pixels), width_(std::max(0, width)), height_(std::max(0, height)), texts_(texts) {
  if (pixels_.size() < static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) width_ = height_ = 0;
  row_last_ = height_;
}

void TRaster::LimitRows(int first, int last) {
  row_first_ = std::clamp(first, 0, height_);
  row_last_ = std::clamp(last, row_first_, height_);
}

void TRaster::Clear(TRgb colour) {
  std::fill(pixels_.begin() + static_cast<std::ptrdiff_t>(width_) * row_first_,
            pixels_.begin() + static_cast<std::ptrdiff_t>(width_) * row_last_, PixelOf(colour));
}

TRgb TRaster::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return PixelOf(pixels_[static_cast<std::size_t>(y) * width_ + x]);  // the swap is its own inverse
}

namespace {

// The source index of each target pixel along one axis, -1 outside.
std::vector<int> SourceIndices(int count, int source_count, double scale, double offset) {
  std::vector<int> out(static_cast<std::size_t>(std::max(0, count)), -1);
  for (int k = 0; k < count; ++k) {
    const double v = std::floor(k * scale + offset + 0.5);
    if (v >= 0.0 && v < source_count) out[static_cast<std::size_t>(k)] = static_cast<int>(v);  // NaN fails both
  }
  return out;
}

}  // namespace

void TRaster::Remap(std::span<const std::uint32_t> from, int from_width, int from_height,
                    std::span<std::uint32_t> to, int width, int height, double scale, double dx, double dy,
                    TRgb paper) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (to.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return;
  if (from_width < 0 || from_height < 0 ||
      from.size() < static_cast<std::size_t>(from_width) * static_cast<std::size_t>(from_height)) {
    from_width = from_height = 0;
  }
  const std::uint32_t blank = PixelOf(paper);
  const std::vector<int> xs = SourceIndices(width, from_width, scale, dx);
  const std::vector<int> ys = SourceIndices(height, from_height, scale, dy);
  for (int y = 0; y < height; ++y) {
    std::uint32_t* row = to.data() + static_cast<std::size_t>(y) * width;
    const int sy = ys[static_cast<std::size_t>(y)];
    if (sy < 0) {
      std::fill(row, row + width, blank);
      continue;
    }
    const std::uint32_t* source = from.data() + static_cast<std::size_t>(sy) * from_width;
    for (int x = 0; x < width; ++x) {
      const int sx = xs[static_cast<std::size_t>(x)];
      row[x] = sx < 0 ? blank : source[sx];
    }
  }
}

// A pixel of a line `width` wide: the others across the line's run, below
// (right of) it for a flat (steep) line, as GDI centres wide pens.
void TRaster::Plot(int x, int y, std::uint32_t pixel, int width, bool steep) {
  const int from = -(width - 1) / 2;
  for (int k = from; k < from + width; ++k) {
    const int px = steep ? x + k : x, py = steep ? y : y + k;
    if (ContainsPixel(px, py)) pixels_[static_cast<std::size_t>(py) * width_ + px] = pixel;
  }
}

// From a up to b, b itself not drawn (as GDI draws lines). dash_at counts
// the pixels walked along the polyline, so that a pattern runs on across
// its corners.
void TRaster::Segment(TScreenPoint a, TScreenPoint b, std::uint32_t pixel, int width, std::span<const int> dashes,
                      int dash_scale, long long& dash_at) {
  const long long dx = std::llabs(static_cast<long long>(b.x) - a.x), dy = std::llabs(static_cast<long long>(b.y) - a.y);
  const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  const bool steep = dy > dx;
  const long long steps = std::max(dx, dy);
  // Wholly above or below the rows written (with the pen's width around
  // it): only the pattern moves on.
  const int reach = width / 2 + 1;
  if (std::max(a.y, b.y) + reach < row_first_ || std::min(a.y, b.y) - reach >= row_last_) {
    dash_at += steps;
    return;
  }
  // The common case, a thin continuous line with both ends in the block:
  // every pixel between lies in it too, so the walk checks none.
  if (dashes.empty() && width == 1 && Contains(a) && Contains(b)) {
    dash_at += steps;
    std::uint32_t* at = pixels_.data() + static_cast<std::size_t>(a.y) * width_ + a.x;
    const std::ptrdiff_t step_x = sx, step_y = static_cast<std::ptrdiff_t>(sy) * width_;
    long long err = dx - dy;
    for (long long n = steps; n > 0; --n) {
      *at = pixel;
      const long long e2 = 2 * err;
      if (e2 > -dy) err -= dy, at += step_x;
      if (e2 < dx) err += dx, at += step_y;
    }
    return;
  }
  // Where the pattern stands: which dash or gap, and how much of it is left.
  std::size_t part = 0;
  long long left = 0;
  if (!dashes.empty()) {
    long long period = 0;
    for (const int d : dashes) period += std::max(1, d * dash_scale);
    long long at = dash_at % period;
    for (part = 0; part < dashes.size(); ++part) {
      const long long len = std::max(1, dashes[part] * dash_scale);
      if (at < len) {
        left = len - at;
        break;
      }
      at -= len;
    }
  }
  // A thin dashed line with both ends in the block: dash by dash, each
  // walked without a check per pixel.
  if (!dashes.empty() && width == 1 && Contains(a) && Contains(b)) {
    dash_at += steps;
    std::uint32_t* at = pixels_.data() + static_cast<std::size_t>(a.y) * width_ + a.x;
    const std::ptrdiff_t step_x = sx, step_y = static_cast<std::ptrdiff_t>(sy) * width_;
    long long err = dx - dy;
    const auto walk = [&](long long run, bool on) {
      for (; run > 0; --run) {
        if (on) *at = pixel;
        const long long e2 = 2 * err;
        if (e2 > -dy) err -= dy, at += step_x;
        if (e2 < dx) err += dx, at += step_y;
      }
    };
    for (long long n = steps; n > 0;) {
      if (left == 0) {
        part = (part + 1) % dashes.size();
        left = std::max(1, dashes[part] * dash_scale);
      }
      const long long run = std::min(left, n);
      left -= run;
      n -= run;
      if (part % 2 == 0) walk(run, true);
      else walk(run, false);
    }
    return;
  }
  dash_at += steps;
  long long err = dx - dy;
  int x = a.x, y = a.y;
  for (long long n = steps; n > 0; --n) {
    bool on = true;
    if (!dashes.empty()) {
      if (left == 0) {
        part = (part + 1) % dashes.size();
        left = std::max(1, dashes[part] * dash_scale);
      }
      on = part % 2 == 0;
      --left;
    }
    if (on) {
      if (width == 1) {
        if (ContainsPixel(x, y)) pixels_[static_cast<std::size_t>(y) * width_ + x] = pixel;
      } else {
        Plot(x, y, pixel, width, steep);
      }
    }
    const long long e2 = 2 * err;
    if (e2 > -dy) err -= dy, x += sx;
    if (e2 < dx) err += dx, y += sy;
    // Past the rows written, moving away from them: nothing more to draw.
    if (sy > 0 ? y - reach >= row_last_ : y + reach < row_first_) break;
  }
}

void TRaster::Lines(const TStroke& stroke, std::span<const TScreenPoint> points, std::span<const int> counts) {
  const std::uint32_t pixel = PixelOf(stroke.colour);
  const int width = std::clamp(stroke.width, 1, 16);
  std::size_t at = 0;
  for (const int count : counts) {
    const std::size_t n = static_cast<std::size_t>(std::max(0, count));
    if (at + n > points.size()) return;
    long long dash_at = stroke.dash_start;
    for (std::size_t k = 1; k < n; ++k) {
      Segment(points[at + k - 1], points[at + k], pixel, width, stroke.dashes, stroke.dash_scale, dash_at);
    }
    at += n;
  }
}

// Each scan line through pixel centres: the crossings with the edges, one
// edge at a time over the lines it spans, then filled between pairs.
void TRaster::Fills(TRgb colour, std::span<const TScreenPoint> points, std::span<const int> counts) {
  const std::uint32_t pixel = PixelOf(colour);
  std::size_t at = 0;
  for (const int count : counts) {
    const std::size_t n = static_cast<std::size_t>(std::max(0, count));
    if (at + n > points.size()) return;
    const std::span<const TScreenPoint> poly = points.subspan(at, n);
    at += n;
    if (n < 3) continue;
    if (n <= kSmallOutline) {
      FillSmall(poly, pixel);
      continue;
    }
    FillLarge(poly, pixel);
  }
}

// An outline of many points: the crossings bucketed by scan line (a count
// per line, then each edge's crossings put in their lines' places), each
// line's few sorted in place, then filled between pairs.
void TRaster::FillLarge(std::span<const TScreenPoint> poly, std::uint32_t pixel) {
  const std::size_t n = poly.size();
  int top = row_last_, bottom = row_first_ - 1;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const TScreenPoint& p = poly[i];
    const TScreenPoint& q = poly[j];
    if (p.y == q.y) continue;
    top = std::min(top, std::max(std::min(p.y, q.y), row_first_));
    bottom = std::max(bottom, std::min(std::max(p.y, q.y) - 1, row_last_ - 1));
  }
  if (top > bottom) return;
  const std::size_t lines = static_cast<std::size_t>(bottom - top + 1);
  // line_at_[r]: where line top + r's crossings start; then, while they are
  // put, where its next one goes.
  line_at_.assign(lines + 1, 0);
  const auto each_edge = [&](auto crossing) {
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
      const TScreenPoint& p = poly[i];
      const TScreenPoint& q = poly[j];
      if (p.y == q.y) continue;
      const TScreenPoint& lo = p.y < q.y ? p : q;
      const TScreenPoint& hi = p.y < q.y ? q : p;
      // The lines whose centre y + 0.5 lies in [lo.y, hi.y).
      const int first = std::max(lo.y, row_first_), last = std::min(hi.y - 1, row_last_ - 1);
      if (first > last) continue;
      crossing(lo, hi, first, last);
    }
  };
  each_edge([&](TScreenPoint, TScreenPoint, int first, int last) {
    for (int y = first; y <= last; ++y) ++line_at_[static_cast<std::size_t>(y - top) + 1];
  });
  for (std::size_t r = 1; r <= lines; ++r) line_at_[r] += line_at_[r - 1];
  crossings_.resize(line_at_[lines]);
  fill_at_.assign(line_at_.begin(), line_at_.end() - 1);
  each_edge([&](TScreenPoint lo, TScreenPoint hi, int first, int last) {
    const double slope = static_cast<double>(hi.x - lo.x) / (hi.y - lo.y);
    for (int y = first; y <= last; ++y) {
      const double x = lo.x + (y + 0.5 - lo.y) * slope;
      crossings_[fill_at_[static_cast<std::size_t>(y - top)]++] =
          static_cast<double>(y) * 65536.0 + std::clamp(x, -100.0, width_ + 100.0) + 200.0;
    }
  });
  for (std::size_t r = 0; r < lines; ++r) {
    double* const xs = crossings_.data() + line_at_[r];
    const std::size_t c = line_at_[r + 1] - line_at_[r];
    for (std::size_t k = 1; k < c; ++k) {
      const double key = xs[k];
      std::size_t at = k;
      for (; at > 0 && xs[at - 1] > key; --at) xs[at] = xs[at - 1];
      xs[at] = key;
    }
    const int y = top + static_cast<int>(r);
    FillBetweenCrossings(y, std::span<const double>(xs, c), pixel);
  }
}

// Fills line y between each pair of its sorted crossings (each y * 65536
// + x + 200, the encoding both fills sort by), the pixels whose centres lie
// inside.
void TRaster::FillBetweenCrossings(int y, std::span<const double> xs, std::uint32_t pixel) {
  std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
  for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
    const double xa = xs[k] - y * 65536.0 - 200.0, xb = xs[k + 1] - y * 65536.0 - 200.0;
    const int x0 = std::max(0, static_cast<int>(std::ceil(xa - 0.5)));
    const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(xb - 0.5)) - 1);
    for (int x = x0; x <= x1; ++x) row[x] = pixel;
  }
}

// As Fills, one scan line at a time: the few crossings of each line sorted
// in place, without the list of all of them. The crossings are the same
// numbers (kept in the same encoding of line and x), so the pixels are the
// same.
void TRaster::FillSmall(std::span<const TScreenPoint> poly, std::uint32_t pixel) {
  struct Edge {
    TScreenPoint lo, hi;
    double slope;
  };
  std::array<Edge, kSmallOutline> edges;
  std::size_t m = 0;
  int top = row_last_, bottom = row_first_ - 1;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const TScreenPoint& p = poly[i];
    const TScreenPoint& q = poly[j];
    if (p.y == q.y) continue;
    Edge& e = edges[m++];
    e.lo = p.y < q.y ? p : q;
    e.hi = p.y < q.y ? q : p;
    e.slope = static_cast<double>(e.hi.x - e.lo.x) / (e.hi.y - e.lo.y);
    top = std::min(top, std::max(e.lo.y, row_first_));
    bottom = std::max(bottom, std::min(e.hi.y - 1, row_last_ - 1));
  }
  std::array<double, kSmallOutline> xs;
  for (int y = top; y <= bottom; ++y) {
    std::size_t c = 0;
    for (std::size_t k = 0; k < m; ++k) {
      const Edge& e = edges[k];
      if (y < e.lo.y || y > e.hi.y - 1) continue;
      const double x = e.lo.x + (y + 0.5 - e.lo.y) * e.slope;
      double key = static_cast<double>(y) * 65536.0 + std::clamp(x, -100.0, width_ + 100.0) + 200.0;
      std::size_t at = c++;
      for (; at > 0 && xs[at - 1] > key; --at) xs[at] = xs[at - 1];
      xs[at] = key;
    }
    FillBetweenCrossings(y, std::span<const double>(xs.data(), c), pixel);
  }
}

void TRaster::Text(TRgb colour, TScreenPoint at, int height, double angle_degrees, std::u16string_view font,
                   std::u16string_view text) {
  pending_.push_back({colour, at, height, angle_degrees, font, std::u16string(text)});
}

void TRaster::Finish() {
  if (texts_ != nullptr) {
    for (const TDeferredText& t : pending_) t.SendTo(*texts_);
  }
  pending_.clear();
}

}  // namespace drawing
