// The drawing window's view: drawing units (y upwards) to window pixels (y
// downwards), fitted to the window with a margin and the aspect kept, zoomed
// around a point and panned, both bounded so that no number overflows.
#pragma once

#include "DrawingModel.h"

namespace drawing {

class TView {
 public:
  // How far the view zooms in and out from the fitted whole.
  static constexpr double kMaxZoomIn = 1e6;
  static constexpr double kMaxZoomOut = 1e-2;
  // Pixels per unit never leave this range, whatever the drawing's size.
  static constexpr double kMinScale = 1e-300;
  static constexpr double kMaxScale = 1e290;

  // The window's client size and the margin kept free when fitting, in px.
  void SetWindow(int width, int height, int margin);
  // The drawing's bounds; an empty box is taken as the unit box at 0, 0, and
  // a box without extent gets one unit around its centre.
  void SetBounds(const TBox& bounds);
  // The whole drawing, centred, as large as the window less its margin.
  void Fit();
  // Zooms by factor keeping the drawing point under the pixel (sx, sy) in
  // place, as far as the bounds of the zoom allow.
  void ZoomAt(double sx, double sy, double factor);
  // Moves the drawing by (dx, dy) pixels; its centre stays within the bounds.
  void PanBy(double dx, double dy);

  TPoint ToScreen(TPoint p) const;
  TPoint ToWorld(TPoint s) const;
  double Scale() const { return scale_; }  // pixels per unit
  double FitScale() const { return fit_scale_; }
  TPoint Centre() const { return centre_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The drawing units the window shows, grown by pad pixels on each side.
  TBox Visible(double pad) const;

 private:
  void ClampCentre();

  int width_ = 1, height_ = 1, margin_ = 0;
  TBox bounds_{-0.5, -0.5, 0.5, 0.5, false};
  TPoint centre_{};
  double scale_ = 1.0, fit_scale_ = 1.0;
};

}  // namespace drawing
