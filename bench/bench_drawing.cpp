// The drawing window's model on the 1,000,000-entity selection, natively:
// the entity boxes made when the window opens, the paint's layout for a
// 1200 x 800 window fitted, zoomed and panned (into a canvas that only
// counts what it is given), and a click's hit test.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "DrawingRaster.h"
#include "DrawingScene.h"
#include "DrawingView.h"
#include "JwwGaibu.h"

namespace {

struct CountingCanvas final : drawing::TCanvas {
  std::size_t points = 0, texts = 0, calls = 0;
  void Lines(const drawing::TStroke&, std::span<const drawing::TScreenPoint> p, std::span<const int>) override {
    points += p.size();
    ++calls;
  }
  void Fills(drawing::TRgb, std::span<const drawing::TScreenPoint> p, std::span<const int>) override {
    points += p.size();
    ++calls;
  }
  void Text(drawing::TRgb, drawing::TScreenPoint, int, double, std::u16string_view, std::u16string_view) override {
    ++texts;
    ++calls;
  }
};

const TJGdata& Selection() {
  static TJGdata* data = [] {
    auto* d = new TJGdata;
    d->OpenTempFile(benchsupport::ReadyFile("bench_drawing").u16string());
    return d;
  }();
  return *data;
}

drawing::TView FittedView(const drawing::TScene& scene) {
  drawing::TView view;
  view.SetWindow(1200, 800, 12);
  view.SetBounds(scene.Bounds());
  return view;
}

void BM_Boxes(benchmark::State& state) {
  const TJGdata& d = Selection();
  for (auto _ : state) {
    drawing::TScene scene(d);
    benchmark::DoNotOptimize(scene.Bounds());
    state.counters["bytes_per_entity"] = double(scene.Bytes()) / d.EntN;
  }
}

void Paint(benchmark::State& state, double zoom) {
  const TJGdata& d = Selection();
  const drawing::TScene scene(d);
  drawing::TView view = FittedView(scene);
  view.ZoomAt(400, 300, zoom);
  drawing::TLook look;
  look.picks = drawing::PickColourRows(2, 2);
  for (auto _ : state) {
    CountingCanvas canvas;
    scene.Paint(view, look, canvas);
    state.counters["points"] = double(canvas.points);
    state.counters["texts"] = double(canvas.texts);
    state.counters["calls"] = double(canvas.calls);
  }
}

void BM_PaintFitted(benchmark::State& state) { Paint(state, 1.0); }

// Into the window's pixels, as the window paints (texts left out).
void Raster(benchmark::State& state, double zoom) {
  const TJGdata& d = Selection();
  const drawing::TScene scene(d);
  drawing::TView view = FittedView(scene);
  view.ZoomAt(400, 266, zoom);
  drawing::TLook look;
  look.picks = drawing::PickColourRows(2, 2);
  std::vector<std::uint32_t> pixels(1200 * 800);
  for (auto _ : state) {
    drawing::TRaster raster(pixels, 1200, 800, nullptr);
    raster.Clear(drawing::kPaperColour);
    scene.Paint(view, look, raster);
    raster.Finish();
  }
}
void BM_RasterFitted(benchmark::State& state) { Raster(state, 1.0); }
// After a wheel notch, as drawing_paint.exe zooms.
void BM_RasterZoomedOnce(benchmark::State& state) { Raster(state, 1.25); }
BENCHMARK(BM_RasterFitted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterZoomedOnce)->Unit(benchmark::kMillisecond);

// The same after a wheel notch on worker threads in bands (the argument:
// threads), as the window paints.
void BM_RasterZoomedOnceBands(benchmark::State& state) {
  const TJGdata& d = Selection();
  const drawing::TScene scene(d);
  drawing::TView view = FittedView(scene);
  view.ZoomAt(400, 266, 1.25);
  drawing::TLook look;
  look.picks = drawing::PickColourRows(2, 2);
  std::vector<std::uint32_t> pixels(1200 * 800);
  for (auto _ : state) {
    drawing::TRaster raster(pixels, 1200, 800, nullptr);
    raster.Clear(drawing::kPaperColour);
    drawing::TPaintJob job(scene, view, look, raster, static_cast<int>(state.range(0)));
    while (!job.Step(4096)) {
    }
    raster.Finish();
  }
}
BENCHMARK(BM_RasterZoomedOnceBands)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_PaintZoomed(benchmark::State& state) { Paint(state, 8.0); }

void BM_HitTest(benchmark::State& state) {
  const TJGdata& d = Selection();
  const drawing::TScene scene(d);
  const drawing::TView view = FittedView(scene);
  const drawing::TLook look;
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scene.HitTest(view, look, {100.0 + (k++ % 1000), 400.0}, 3.0));
  }
}

BENCHMARK(BM_Boxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFitted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintZoomed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
