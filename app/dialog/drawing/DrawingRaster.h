// A canvas that draws the scene's lines and fills itself into a block of
// 32-bit pixels (the layout of a top-down 32 bpp DIB: 0x00RRGGBB per pixel),
// so that a paint of a million entities costs what the pixels cost, not a
// system call per shape. Texts are handed on to another canvas, after all
// lines and fills, on top of them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "DrawingScene.h"

namespace drawing {

class TRaster final : public TCanvas {
 public:
  // pixels: width * height pixels, row after row from the top. texts gets
  // the texts at Finish (may be null: texts are not drawn).
  TRaster(std::span<std::uint32_t> pixels, int width, int height, TCanvas* texts);

  // Limits every write to the rows first..last-1 (a band of the buffer that
  // one thread draws); the shapes keep their place in the whole buffer, so
  // the band gets exactly the pixels a paint of the whole gives it.
  void LimitRows(int first, int last);

  void Clear(TRgb colour);
  void Lines(const TStroke& stroke, std::span<const TScreenPoint> points, std::span<const int> counts) override;
  void Fills(TRgb colour, std::span<const TScreenPoint> points, std::span<const int> counts) override;
  void Text(TRgb colour, TScreenPoint at, int height, double angle_degrees, std::u16string_view font,
            std::u16string_view text) override;
  // Hands the texts on.
  void Finish();

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::span<std::uint32_t> Pixels() const { return pixels_; }

  // The pixel at (x, y) as a TRgb (0x00BBGGRR); 0 outside.
  TRgb At(int x, int y) const;

  // A picture drawn for one view as another view sees it, to show at once
  // while the new view is drawn: the pixel at (x, y) of `to` is the one of
  // `from` at (x * scale + dx, y * scale + dy) rounded half up, and paper
  // where that lies outside `from`. A pan is scale 1 with whole shifts, and
  // then an exact copy of what stays in view.
  static void Remap(std::span<const std::uint32_t> from, int from_width, int from_height,
                    std::span<std::uint32_t> to, int width, int height, double scale, double dx, double dy,
                    TRgb paper);

 private:
  // Outlines of at most this many points are filled line by line.
  static constexpr std::size_t kSmallOutline = 8;
  bool Contains(TScreenPoint p) const {
    return static_cast<unsigned>(p.x) < static_cast<unsigned>(width_) && p.y >= row_first_ && p.y < row_last_;
  }
  bool ContainsPixel(int x, int y) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(width_) && y >= row_first_ && y < row_last_;
  }
  void FillSmall(std::span<const TScreenPoint> poly, std::uint32_t pixel);
  void FillLarge(std::span<const TScreenPoint> poly, std::uint32_t pixel);
  void FillBetweenCrossings(int y, std::span<const double> xs, std::uint32_t pixel);
  void Plot(int x, int y, std::uint32_t pixel, int width, bool steep);
  void Segment(TScreenPoint a, TScreenPoint b, std::uint32_t pixel, int width, std::span<const int> dashes,
               int dash_scale, long long& dash_at);

  std::span<std::uint32_t> pixels_;
  int width_, height_;
  int row_first_ = 0, row_last_ = 0;  // the rows written
  TCanvas* texts_;
  std::vector<TDeferredText> pending_;
  std::vector<double> crossings_;
  std::vector<std::size_t> line_at_, fill_at_;
};

}  // namespace drawing
