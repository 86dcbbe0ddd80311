// Times the drawing window's work on a selection under Windows or Wine: the
// entity boxes made once when the window opens, the first full paint of a
// 1200 x 800 back buffer, the paints after a zoom and after a pan (in the
// calling thread, and on the window's worker threads in bands), the same
// paint made in slices as the window makes it (with the longest step, the
// longest the thread's messages wait beyond a slice's least time), the
// picture shown at once after a pan or zoom, and a click's hit test; and
// the bytes the window holds per entity. Prints one line per figure (median
// of the repetitions, in milliseconds).
//
//   drawing_paint.exe <selection-file> [repetitions]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DrawingCanvasWin32.h"
#include "DrawingRaster.h"
#include "DrawingScene.h"
#include "DrawingView.h"
#include "HandleOwners.h"
#include "JwwGaibu.h"

namespace {

constexpr int kWidth = 1200, kHeight = 800;

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

std::uint32_t* g_bits = nullptr;

// One paint as the window makes it: white paper, the lines and fills into
// the DIB's pixels, the texts through GDI.
// threads 0: the paint in the calling thread at once (TScene::Paint);
// otherwise a paint job on that many worker threads, waited for as the
// window waits.
double Paint(HDC dc, const drawing::TScene& scene, const drawing::TView& view, const drawing::TLook& look,
             int threads = 0) {
  const auto start = std::chrono::steady_clock::now();
  GdiFlush();
  {
    drawingwindow::GdiCanvas texts(dc, L"Tahoma");
    drawing::TRaster raster(std::span<std::uint32_t>(g_bits, std::size_t{kWidth} * kHeight), kWidth, kHeight, &texts);
    raster.Clear(drawing::kPaperColour);
    if (threads == 0) {
      scene.Paint(view, look, raster);
    } else {
      drawing::TPaintJob job(scene, view, look, raster, threads);
      while (!job.Step(4096)) {
      }
    }
    raster.Finish();
  }
  GdiFlush();
  return Milliseconds(start);
}

// The paint in steps of the window's size, looking at the message queue
// between them as the window does; the longest step goes to longest.
double SlicedPaint(HDC dc, const drawing::TScene& scene, const drawing::TView& view, const drawing::TLook& look,
                   double& longest) {
  const auto start = std::chrono::steady_clock::now();
  GdiFlush();
  {
    drawingwindow::GdiCanvas texts(dc, L"Tahoma");
    drawing::TRaster raster(std::span<std::uint32_t>(g_bits, std::size_t{kWidth} * kHeight), kWidth, kHeight, &texts);
    raster.Clear(drawing::kPaperColour);
    drawing::TPaintJob job(scene, view, look, raster);
    for (;;) {
      const auto step = std::chrono::steady_clock::now();
      const bool done = job.Step(4096);
      longest = std::max(longest, Milliseconds(step));
      if (done) break;
      (void)GetQueueStatus(QS_INPUT | QS_PAINT | QS_SENDMESSAGE);
    }
    raster.Finish();
  }
  GdiFlush();
  return Milliseconds(start);
}

// The shown picture moved or scaled to a new view into the other buffer.
double Preview(const drawing::TView& before, const drawing::TView& after, std::vector<std::uint32_t>& other) {
  const auto start = std::chrono::steady_clock::now();
  const drawing::TPoint origin = before.ToScreen(after.ToWorld({0.0, 0.0}));
  drawing::TRaster::Remap(std::span<const std::uint32_t>(g_bits, std::size_t{kWidth} * kHeight), kWidth, kHeight,
                          other, kWidth, kHeight, before.Scale() / after.Scale(), origin.x, origin.y,
                          drawing::kPaperColour);
  return Milliseconds(start);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: drawing_paint <selection-file> [repetitions]\n");
    return 2;
  }
  const int repetitions = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
  TJGdata data;
  const std::wstring path = argv[1];
  data.OpenTempFile(std::u16string(path.begin(), path.end()));
  std::printf("entities %d\n", data.EntN);
  std::fflush(stdout);

  auto start = std::chrono::steady_clock::now();
  const drawing::TScene scene(data);
  std::printf("index_ms %.1f\n", Milliseconds(start));
  std::printf("bytes_per_entity %.1f\n", data.EntN > 0 ? double(scene.Bytes()) / data.EntN : 0.0);

  platform::WindowDcScope screen(nullptr);
  platform::UniqueMemoryDc dc(CreateCompatibleDC(screen.Dc()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = -kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  platform::UniqueBitmap bitmap(CreateDIBSection(screen.Dc(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  g_bits = static_cast<std::uint32_t*>(bits);
  platform::SelectScope select(dc.get(), bitmap.get());

  drawing::TView view;
  view.SetWindow(kWidth, kHeight, 12);
  view.SetBounds(scene.Bounds());
  drawing::TLook look;
  look.picks = drawing::PickColourRows(2, 2);

  const int threads = drawing::TPaintJob::DefaultThreads();
  std::printf("threads %d\n", threads);
  std::vector<double> first, zoomed, panned, hits, sliced, longest, zoom_preview, pan_preview;
  std::vector<double> first_bands, zoomed_bands, panned_bands;
  std::vector<std::uint32_t> other(std::size_t{kWidth} * kHeight);
  for (int r = 0; r < repetitions; ++r) {
    view.Fit();
    first.push_back(Paint(dc.get(), scene, view, look));
    first_bands.push_back(Paint(dc.get(), scene, view, look, threads));
    drawing::TView before = view;
    view.ZoomAt(kWidth / 3.0, kHeight / 3.0, 1.25);
    zoom_preview.push_back(Preview(before, view, other));
    zoomed.push_back(Paint(dc.get(), scene, view, look));
    zoomed_bands.push_back(Paint(dc.get(), scene, view, look, threads));
    before = view;
    view.PanBy(40, -25);
    pan_preview.push_back(Preview(before, view, other));
    panned.push_back(Paint(dc.get(), scene, view, look));
    panned_bands.push_back(Paint(dc.get(), scene, view, look, threads));
    view.Fit();
    double most = 0.0;
    sliced.push_back(SlicedPaint(dc.get(), scene, view, look, most));
    longest.push_back(most);
    view.Fit();
    const auto hit_start = std::chrono::steady_clock::now();
    (void)scene.HitTest(view, look, {kWidth * (r + 1.0) / (repetitions + 2), kHeight / 2.0}, 3.0);
    hits.push_back(Milliseconds(hit_start));
  }
  std::printf("first_paint_ms %.1f\n", Median(first));
  std::printf("paint_after_zoom_ms %.1f\n", Median(zoomed));
  std::printf("paint_after_pan_ms %.1f\n", Median(panned));
  std::printf("bands_first_paint_ms %.1f\n", Median(first_bands));
  std::printf("bands_paint_after_zoom_ms %.1f\n", Median(zoomed_bands));
  std::printf("bands_paint_after_pan_ms %.1f\n", Median(panned_bands));
  std::printf("sliced_first_paint_ms %.1f\n", Median(sliced));
  std::printf("longest_step_ms %.1f\n", Median(longest));
  std::printf("preview_after_zoom_ms %.1f\n", Median(zoom_preview));
  std::printf("preview_after_pan_ms %.1f\n", Median(pan_preview));
  std::printf("hit_test_ms %.2f\n", Median(hits));
  return 0;
}
