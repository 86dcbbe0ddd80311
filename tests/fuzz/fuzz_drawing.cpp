// The drawing window's model on arbitrary selections and view changes: an
// exchange file (its length in the first two bytes), values the reader
// never gives put into some records (NaN, infinities, 1e308, tiny ones),
// then a sequence of fits, zooms, pans, resizes, picks, stage changes and
// clicks. After every step the whole selection is painted and clicked at.
//
// Checked: every point painted lies within the window grown by the clip
// margin, every text starts within its reach of it at a bounded height;
// the view's scale stays finite and positive; a paint takes at most a
// second; at the end, a paint on worker threads in bands of rows gives the
// same pixels as one paint; the container is the same afterwards (the
// model writes nothing).
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "DrawingRaster.h"
#include "DrawingScene.h"
#include "DrawingView.h"
#include "FuzzSupport.h"

namespace {

constexpr int kClipPad = 16;
constexpr int kTextReach = 12000;
constexpr std::size_t kMaxSteps = 32;

using Input = fuzzsupport::InputReader;

struct CheckingCanvas final : drawing::TCanvas {
  int width = 0, height = 0;
  void Inside(drawing::TScreenPoint p, int pad) const {
    FUZZ_CHECK(p.x >= -pad && p.y >= -pad && p.x <= width + pad && p.y <= height + pad);
  }
  void Lines(const drawing::TStroke& s, std::span<const drawing::TScreenPoint> points,
             std::span<const int> counts) override {
    FUZZ_CHECK(s.width >= 1 && s.width <= 3);
    std::size_t total = 0;
    for (const int c : counts) total += static_cast<std::size_t>(c);
    FUZZ_CHECK(total == points.size());
    for (const auto& p : points) Inside(p, kClipPad);
  }
  void Fills(drawing::TRgb, std::span<const drawing::TScreenPoint> points, std::span<const int> counts) override {
    std::size_t total = 0;
    for (const int c : counts) total += static_cast<std::size_t>(c);
    FUZZ_CHECK(total == points.size());
    for (const auto& p : points) Inside(p, kClipPad);
  }
  void Text(drawing::TRgb, drawing::TScreenPoint at, int h, double angle, std::u16string_view,
            std::u16string_view text) override {
    FUZZ_CHECK(h >= 3 && h <= 2000);
    FUZZ_CHECK(std::isfinite(angle));
    FUZZ_CHECK(text.size() <= 10000);
    for (const char16_t c : text) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    Inside(at, kTextReach);
  }
};

double Hostile(std::uint8_t b) {
  constexpr double kValues[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), 1e308, -1e308, 1e-308, 1e300, 0.0};
  return kValues[b % std::size(kValues)];
}

// A hostile value into one coordinate of one line, circle, arc or text.
void Spoil(TJGdata& d, Input& in) {
  const std::uint8_t what = in.Byte();
  const unsigned k = in.Word();
  const double v = Hostile(in.Byte());
  switch (what % 4) {
    case 0:
      if (d.EntLineN > 0) d.EntLine[k % static_cast<unsigned>(d.EntLineN)].x2 = v;
      break;
    case 1:
      if (d.EntCircN > 0) d.EntCirc[k % static_cast<unsigned>(d.EntCircN)].cr = v;
      break;
    case 2:
      if (d.EntArcN > 0) d.EntArc[k % static_cast<unsigned>(d.EntArcN)].he = v;
      break;
    default:
      if (d.EntTextN > 0) d.EntText[k % static_cast<unsigned>(d.EntTextN)].mh = v;
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::string_view exchange = in.Take(in.Word());
  TJGdata d;
  (void)d.OpenTempBytes(fuzzsupport::FileBytesOf(exchange));
  const int spoils = in.Byte() % 4;
  for (int k = 0; k < spoils; ++k) Spoil(d, in);
  const int entities = d.EntN;

  const drawing::TScene scene(d);
  drawing::TView view;
  CheckingCanvas canvas;
  canvas.width = 1200;
  canvas.height = 800;
  view.SetWindow(canvas.width, canvas.height, 12);
  view.SetBounds(scene.Bounds());
  drawing::TLook look;
  for (std::size_t step = 0; step < kMaxSteps && !in.Empty(); ++step) {
    const std::uint8_t op = in.Byte();
    switch (op % 8) {
      case 0: view.Fit(); break;
      case 1: view.ZoomAt(in.Signed16(), in.Signed16(), std::pow(2.0, (in.Byte() - 128) / 4.0)); break;
      case 2: view.PanBy(in.Signed16() * 16.0, in.Signed16() * 16.0); break;
      case 3:
        canvas.width = 1 + static_cast<int>(in.Word() % 2400);
        canvas.height = 1 + static_cast<int>(in.Word() % 1600);
        view.SetWindow(canvas.width, canvas.height, in.Byte() % 40);
        break;
      case 4: {
        const int top = in.Byte(), bottom = in.Byte();
        look.picks = op & 8 ? drawing::PickLineTypeRows(top % 33, bottom % 33)
                            : drawing::PickColourRows(top, bottom);
        look.highlight = (op & 16) == 0;
        break;
      }
      case 5:
        look.stage = look.stage == drawing::TStage::kBefore ? drawing::TStage::kAfter : drawing::TStage::kBefore;
        look.mapping.cl[101 + in.Byte()] = in.Byte() % 10;
        look.mapping.tp[31 + in.Byte() % 32] = in.Byte() % 20;
        break;
      case 6: look.line_width = 1 + in.Byte() % 2, look.dash_scale = look.line_width; break;
      default: (void)scene.HitTest(view, look, {double(in.Signed16()), double(in.Signed16())}, 3.0); break;
    }
    FUZZ_CHECK(std::isfinite(view.Scale()) && view.Scale() > 0.0);
    const auto start = std::chrono::steady_clock::now();
    scene.Paint(view, look, canvas);
    FUZZ_CHECK(std::chrono::steady_clock::now() - start < std::chrono::seconds(1));
    (void)scene.HitTest(view, look, {canvas.width / 2.0, canvas.height / 2.0}, 3.0);
  }
  {
    const std::size_t pixels = static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height);
    std::vector<std::uint32_t> one(pixels), bands(pixels);
    drawing::TRaster one_raster(one, canvas.width, canvas.height, nullptr);
    drawing::TRaster bands_raster(bands, canvas.width, canvas.height, nullptr);
    scene.Paint(view, look, one_raster);
    drawing::TPaintJob job(scene, view, look, bands_raster, 3);
    while (!job.Step(4096)) {
    }
    FUZZ_CHECK(one == bands);
  }
  FUZZ_CHECK(d.EntN == entities);
  return 0;
}
