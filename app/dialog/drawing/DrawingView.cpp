// Fitting, zooming and panning with their bounds.
#include "DrawingView.h"

#include <algorithm>
#include <cmath>

namespace drawing {

namespace {

// Half the distance from a to b and the middle between them, computed on
// halves so that neither overflows for any finite a and b.
double HalfSpan(double a, double b) { return b * 0.5 - a * 0.5; }
double Middle(double a, double b) { return a * 0.5 + b * 0.5; }

// A screen coordinate is kept within this range: far beyond any window, far
// inside what the drawing calls take after rounding.
constexpr double kScreenLimit = 1e15;

double ClampScreen(double v) {
  if (std::isnan(v)) return kScreenLimit;
  return std::clamp(v, -kScreenLimit, kScreenLimit);
}

}  // namespace

void TView::SetWindow(int width, int height, int margin) {
  // The zoom and the centre stay; only the fitted scale follows the size.
  const double zoom = scale_ / fit_scale_;
  const TPoint centre = centre_;
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  margin_ = std::max(0, margin);
  Fit();
  scale_ = std::clamp(fit_scale_ * zoom, std::max(kMinScale, fit_scale_ * kMaxZoomOut),
                      std::min(kMaxScale, fit_scale_ * kMaxZoomIn));
  centre_ = centre;
  ClampCentre();
}

void TView::SetBounds(const TBox& bounds) {
  if (bounds.empty) {
    bounds_ = TBox{-0.5, -0.5, 0.5, 0.5, false};
  } else {
    bounds_ = bounds;
    if (HalfSpan(bounds.left, bounds.right) <= 0.0 && HalfSpan(bounds.bottom, bounds.top) <= 0.0) {
      const TPoint c{Middle(bounds.left, bounds.right), Middle(bounds.bottom, bounds.top)};
      bounds_ = TBox{c.x - 0.5, c.y - 0.5, c.x + 0.5, c.y + 0.5, false};
      // Far out, half a unit is lost in rounding: then the point's own box.
      if (!(bounds_.right > bounds_.left)) bounds_ = TBox{c.x, c.y, c.x, c.y, false};
    }
  }
  Fit();
}

void TView::Fit() {
  const double hx = HalfSpan(bounds_.left, bounds_.right);
  const double hy = HalfSpan(bounds_.bottom, bounds_.top);
  const double room_x = std::max(1, width_ - 2 * margin_) / 2.0;
  const double room_y = std::max(1, height_ - 2 * margin_) / 2.0;
  double scale = kMaxScale;
  if (hx > 0.0) scale = std::min(scale, room_x / hx);
  if (hy > 0.0) scale = std::min(scale, room_y / hy);
  fit_scale_ = std::clamp(scale, kMinScale, kMaxScale);
  scale_ = fit_scale_;
  centre_ = {Middle(bounds_.left, bounds_.right), Middle(bounds_.bottom, bounds_.top)};
}

void TView::ZoomAt(double sx, double sy, double factor) {
  if (!std::isfinite(factor) || factor <= 0.0) factor = 1.0;
  const TPoint anchor = ToWorld({sx, sy});
  const double low = std::max(kMinScale, fit_scale_ * kMaxZoomOut);
  const double high = std::min(kMaxScale, fit_scale_ * kMaxZoomIn);
  scale_ = std::clamp(scale_ * factor, low, high);
  // The anchor stays under the pointer: centre = anchor - (s - middle) / scale.
  centre_ = {anchor.x - (sx - width_ / 2.0) / scale_, anchor.y + (sy - height_ / 2.0) / scale_};
  ClampCentre();
}

void TView::PanBy(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  centre_ = {centre_.x - dx / scale_, centre_.y + dy / scale_};
  ClampCentre();
}

void TView::ClampCentre() {
  if (!std::isfinite(centre_.x)) centre_.x = Middle(bounds_.left, bounds_.right);
  if (!std::isfinite(centre_.y)) centre_.y = Middle(bounds_.bottom, bounds_.top);
  centre_.x = std::clamp(centre_.x, bounds_.left, bounds_.right);
  centre_.y = std::clamp(centre_.y, bounds_.bottom, bounds_.top);
}

TPoint TView::ToScreen(TPoint p) const {
  // (p - centre) on halves, then twice the scale: finite for any finite p.
  const double dx = (p.x * 0.5 - centre_.x * 0.5) * (2.0 * scale_);
  const double dy = (p.y * 0.5 - centre_.y * 0.5) * (2.0 * scale_);
  return {ClampScreen(width_ / 2.0 + dx), ClampScreen(height_ / 2.0 - dy)};
}

TPoint TView::ToWorld(TPoint s) const {
  return {centre_.x + (s.x - width_ / 2.0) / scale_, centre_.y - (s.y - height_ / 2.0) / scale_};
}

TBox TView::Visible(double pad) const {
  const TPoint a = ToWorld({-pad, height_ + pad});
  const TPoint b = ToWorld({width_ + pad, -pad});
  TBox box;
  box.Add(a);
  box.Add(b);
  return box;
}

}  // namespace drawing
