// What a paste into the value cells costs in time and memory, for what a
// clipboard may hold: a spreadsheet column, a column far longer than the
// grid, and one huge line into all 256 selected rows. The peak resident
// size of the process is reported with each (run one benchmark per process
// to see its own).

#include <benchmark/benchmark.h>

#include <string>

#include "Forms.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

// The colour grid as the dialog has it: 256 value rows, one value column.
struct ColourGrid {
  forms::TForm form{u"Form1"};
  forms::TStringGrid grid{&form, u"SG1"};
  ColourGrid() {
    grid.SetSize(8, 257, 7, 1);
    grid.NumericCells = true;
    grid.SetBounds(0, 0, 351, 332);
    for (int r = 1; r <= 256; ++r) grid.SetCell(7, r, u"0");
  }
};

double PeakResidentMegabytes() {
#ifndef _WIN32
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
#else
  return 0;
#endif
}

void Paste(benchmark::State& state, const std::u16string& text, bool all_rows) {
  ColourGrid g;
  for (auto _ : state) {
    g.grid.SetRow(1);
    if (all_rows) g.grid.ExtendTo(256);
    g.grid.Paste(text);
    benchmark::DoNotOptimize(g.grid.Cell(7, 1).data());
    // The next round starts from the same cells.
    state.PauseTiming();
    for (int r = 1; r <= 256; ++r) g.grid.SetCell(7, r, u"0");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                          static_cast<long long>(text.size() * sizeof(char16_t)));
  state.counters["peak_MB"] = PeakResidentMegabytes();
}

std::u16string Column(int lines) {
  std::u16string text;
  for (int k = 0; k < lines; ++k) {
    text += static_cast<char16_t>(u'1' + k % 9);
    text += u"\r\n";
  }
  return text;
}

void BM_PasteSpreadsheetColumn(benchmark::State& state) { Paste(state, Column(256), false); }
BENCHMARK(BM_PasteSpreadsheetColumn);

void BM_PasteMillionLineColumn(benchmark::State& state) { Paste(state, Column(1'000'000), false); }
BENCHMARK(BM_PasteMillionLineColumn);

void BM_PasteTenMegabyteLineInto256Rows(benchmark::State& state) {
  Paste(state, std::u16string(10'000'000, u'1'), true);
}
BENCHMARK(BM_PasteTenMegabyteLineInto256Rows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
