// GDI calls of the drawing window's paint: one PolyPolyline per batch of
// strokes, one PolyPolygon per batch of fills, one ExtTextOutW per text.
#include "DrawingCanvasWin32.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace drawingwindow {

namespace {

// Turns the scene's batched lines, fills and texts into GDI calls on a device context it does not
// own. Lines, Fills and Text look up a pen, brush or font in a cache, create it on first use and
// select it before drawing. The constructor keeps the context's previous objects and sets its
// modes; the destructor selects those objects back before the caches free theirs, since a GDI
// object must not be deleted while selected.
static_assert(sizeof(POINT) == sizeof(drawing::TScreenPoint));
// Points and counts go to GDI by pointer cast, without copying, so the element sizes must match.
static_assert(sizeof(DWORD) == sizeof(int) && sizeof(INT) == sizeof(int));

// Fonts kept per paint at most; texts of many sizes and directions start
// the cache again rather than hold a font each.
constexpr std::size_t kMostFonts = 256;

const POINT* Points(std::span<const drawing::TScreenPoint> points) {
  return reinterpret_cast<const POINT*>(points.data());
}

int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

}  // namespace

GdiCanvas::GdiCanvas(HDC dc, std::wstring fallback_face) : dc_(dc), fallback_(std::move(fallback_face)) {
  old_pen_ = SelectObject(dc_, GetStockObject(BLACK_PEN));
  old_brush_ = SelectObject(dc_, GetStockObject(NULL_BRUSH));
  old_font_ = SelectObject(dc_, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc_, TRANSPARENT);
  SetTextAlign(dc_, TA_LEFT | TA_BASELINE | TA_NOUPDATECP);
  // With even-odd filling, an outline inside another of the same call leaves a hole.
  SetPolyFillMode(dc_, ALTERNATE);
}

GdiCanvas::~GdiCanvas() {
  SelectObject(dc_, old_pen_);
  SelectObject(dc_, old_brush_);
  SelectObject(dc_, old_font_);
}

HPEN GdiCanvas::PenFor(const drawing::TStroke& stroke) {
  // The dash pattern is keyed by address and length, not by contents, so an array must keep its
  // values while this canvas lives.
  const auto key = std::make_tuple(stroke.colour, stroke.width, stroke.dashes.data(), stroke.dashes.size(),
                                   stroke.dash_scale);
  auto found = pens_.find(key);
  if (found != pens_.end()) return found->second.get();
  HPEN pen = nullptr;
  if (stroke.width <= 1 && stroke.dashes.empty()) {
    pen = CreatePen(PS_SOLID, 1, stroke.colour);
  } else {
    LOGBRUSH brush{BS_SOLID, stroke.colour, 0};
    std::vector<DWORD> style;
    // No dash falls below 1 px: a dash of 3 at scale 2 gives 6, a dash of 0 gives 1.
    for (const int d : stroke.dashes) style.push_back(static_cast<DWORD>(std::max(1, d * stroke.dash_scale)));
    const DWORD kind = style.empty() ? PS_SOLID : PS_USERSTYLE;
    pen = ExtCreatePen(PS_GEOMETRIC | kind | PS_ENDCAP_FLAT | PS_JOIN_MITER, static_cast<DWORD>(stroke.width),
                       &brush, static_cast<DWORD>(style.size()), style.empty() ? nullptr : style.data());
  }
  if (pen == nullptr) pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  return pens_.emplace(key, pen).first->second.get();
}

void GdiCanvas::Lines(const drawing::TStroke& stroke, std::span<const drawing::TScreenPoint> points,
                      std::span<const int> counts) {
  SelectObject(dc_, PenFor(stroke));
  PolyPolyline(dc_, Points(points), reinterpret_cast<const DWORD*>(counts.data()),
               static_cast<DWORD>(counts.size()));
}

void GdiCanvas::Fills(drawing::TRgb colour, std::span<const drawing::TScreenPoint> points,
                      std::span<const int> counts) {
  auto found = brushes_.find(colour);
  if (found == brushes_.end()) found = brushes_.emplace(colour, CreateSolidBrush(colour)).first;
  // Without a pen the fill gets no border of its own.
  SelectObject(dc_, GetStockObject(NULL_PEN));
  SelectObject(dc_, found->second.get());
  PolyPolygon(dc_, Points(points), reinterpret_cast<const INT*>(counts.data()), static_cast<int>(counts.size()));
  SelectObject(dc_, GetStockObject(NULL_BRUSH));
}

// Results are cached under the name as given, so the system is asked once per name. An empty name,
// or one of LF_FACESIZE characters or more, goes straight to the fallback, as lfFaceName must also
// hold the terminator.
std::wstring GdiCanvas::FaceOf(std::u16string_view font) {
  auto found = faces_.find(font);
  if (found != faces_.end()) return found->second;
  std::u16string_view name = font;
  if (!name.empty() && name.front() == u'<') name.remove_prefix(1);
  if (!name.empty() && name.back() == u'>') name.remove_suffix(1);
  std::wstring face(name.begin(), name.end());
  bool exists = false;
  if (!face.empty() && face.size() < LF_FACESIZE) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    std::copy(face.begin(), face.end(), wanted.lfFaceName);
    EnumFontFamiliesExW(dc_, &wanted, FaceFound, reinterpret_cast<LPARAM>(&exists), 0);
  }
  if (!exists) face = fallback_;
  return faces_.emplace(std::u16string(font), face).first->second;
}

HFONT GdiCanvas::FontFor(const std::wstring& face, int height, int escapement) {
  const auto key = std::make_tuple(face, height, escapement);
  auto found = fonts_.find(key);
  if (found != fonts_.end()) return found->second.get();
  // A full cache is emptied whole, with the context's previous font selected first so that no font
  // is deleted while in use. Handles returned earlier end here, so Text selects its font at once.
  if (fonts_.size() >= kMostFonts) {
    SelectObject(dc_, old_font_);
    fonts_.clear();
  }
  // A negative height asks for character height rather than cell height.
  HFONT font = CreateFontW(-height, 0, escapement, escapement, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS | CLIP_LH_ANGLES, DEFAULT_QUALITY,
                           DEFAULT_PITCH, face.c_str());
  return fonts_.emplace(key, font).first->second.get();
}

void GdiCanvas::Text(drawing::TRgb colour, drawing::TScreenPoint at, int height, double angle_degrees,
                     std::u16string_view font, std::u16string_view text) {
  double angle = std::fmod(angle_degrees, 360.0);
  if (angle < 0) angle += 360.0;
  // GDI takes tenths of a degree: -90 becomes 270, then 2700. The remainder catches rounding up to
  // a full turn: 359.97 gives 3600, then 0.
  const int escapement = static_cast<int>(std::lround(angle * 10.0)) % 3600;
  HFONT f = FontFor(FaceOf(font), height, escapement);
  if (f == nullptr) return;
  SelectObject(dc_, f);
  SetTextColor(dc_, colour);
  ExtTextOutW(dc_, at.x, at.y, 0, nullptr, reinterpret_cast<const wchar_t*>(text.data()),
              static_cast<UINT>(text.size()), nullptr);
}

}  // namespace drawingwindow
