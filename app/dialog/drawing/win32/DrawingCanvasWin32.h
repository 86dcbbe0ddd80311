// The drawing scene's canvas on a GDI device context: a pen per stroke, a
// brush per fill colour, a font per face, height and direction, each made
// once per paint and freed with the canvas.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <tuple>

#include "DrawingScene.h"
#include "HandleOwners.h"

namespace drawingwindow {

class GdiCanvas final : public drawing::TCanvas {
 public:
  // fallback_face: the dialog's face, for texts whose font the system lacks.
  GdiCanvas(HDC dc, std::wstring fallback_face);
  ~GdiCanvas() override;
  GdiCanvas(const GdiCanvas&) = delete;
  GdiCanvas& operator=(const GdiCanvas&) = delete;

  void Lines(const drawing::TStroke& stroke, std::span<const drawing::TScreenPoint> points,
             std::span<const int> counts) override;
  void Fills(drawing::TRgb colour, std::span<const drawing::TScreenPoint> points,
             std::span<const int> counts) override;
  void Text(drawing::TRgb colour, drawing::TScreenPoint at, int height, double angle_degrees,
            std::u16string_view font, std::u16string_view text) override;

  // A face of a text as the system names it: without the angle brackets
  // that the exchange file puts around it, the fallback when the system
  // has no such font.
  std::wstring FaceOf(std::u16string_view font);

 private:
  HPEN PenFor(const drawing::TStroke& stroke);
  HFONT FontFor(const std::wstring& face, int height, int escapement);

  HDC dc_;
  std::wstring fallback_;
  HGDIOBJ old_pen_ = nullptr, old_brush_ = nullptr, old_font_ = nullptr;
  std::map<std::tuple<drawing::TRgb, int, const int*, std::size_t, int>, platform::UniqueGdiObject<HPEN>> pens_;
  std::map<drawing::TRgb, platform::UniqueBrush> brushes_;
  std::map<std::tuple<std::wstring, int, int>, platform::UniqueFont> fonts_;
  std::map<std::u16string, std::wstring, std::less<>> faces_;
};

}  // namespace drawingwindow
