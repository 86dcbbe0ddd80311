// Times the paint of the dialog's grids on real windows: the dialog shown on
// a selection (the bundled sample unless a file is named), デフォルト設定
// pressed, then each grid's whole client area invalidated and painted at
// once (RedrawWindow with RDW_UPDATENOW) many times. Prints the median, the
// fastest and the 90th percentile per grid in microseconds.
//
//   grid_paint.exe [selection-file] [repetitions]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FormsWin32.h"
#include "Unit1.h"

namespace {

std::wstring TempFolder() {
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  const std::wstring folder =
      std::wstring(base) + L"q274-grid-paint-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::string FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Microseconds of each full paint of hwnd.
std::vector<double> PaintTimes(HWND hwnd, int repetitions) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> times;
  for (int k = 0; k < repetitions; ++k) {
    QueryPerformanceCounter(&start);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    QueryPerformanceCounter(&end);
    times.push_back(1e6 * static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart));
  }
  std::sort(times.begin(), times.end());
  return times;
}

void Report(const char* name, const forms::TStringGrid& grid, int dpi,
            const std::vector<double>& times) {
  std::printf("%s (%d rows shown, %d dpi): median %.0f us, fastest %.0f us, 90%% %.0f us, %zu paints\n",
              name, grid.VisibleRowCount(), dpi, times[times.size() / 2], times.front(),
              times[times.size() * 9 / 10], times.size());
}

// Per-monitor aware as q274.exe's manifest declares it, so that the grids
// are painted at the display's scale (Windows 10 1703 and later, Wine).
void BeDpiAware() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  const FARPROC found =
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext");
  if (found == nullptr) return;
  reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(found))(
      reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));  // PER_MONITOR_AWARE_V2
}

}  // namespace

int main(int argc, char** argv) {
  BeDpiAware();
  const char* selection = argc > 1 ? argv[1] : "tools/samples/sample_selection.txt";
  const int repetitions = argc > 2 ? std::max(std::atoi(argv[2]), 10) : 500;
  const std::string bytes = FileBytes(selection);
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot read %s\n", selection);
    return 2;
  }
  const std::wstring folder = TempFolder();
  const std::wstring exchange = folder + L"JWC_TEMP.TXT";
  const std::wstring settings = folder + L"grid_paint.dat";
  std::ofstream(exchange.c_str(), std::ios::binary) << bytes;
  {
    forms::TWin32Backend backend;
    TForm1 form(std::u16string(folder.begin(), folder.end()) + u"grid_paint.exe");
    form.AttachBackend(backend);
    form.Show();
    form.RevealNow();
    form.Button3Click();
    for (const auto* grid : {&form.SG1, &form.SG2}) {
      const auto hwnd = static_cast<HWND>(forms::TWin32Backend::NativeHandle(*grid));
      PaintTimes(hwnd, 20);  // warm-up: brushes, fonts, glyph caches
      Report(grid == &form.SG1 ? "SG1" : "SG2", *grid, static_cast<int>(GetDpiForWindow(hwnd)),
             PaintTimes(hwnd, repetitions));
    }
    form.Button2Click();
  }
  DeleteFileW(exchange.c_str());
  DeleteFileW(settings.c_str());
  RemoveDirectoryW(folder.c_str());
  return 0;
}
