// Writing speed of the exchange file: a 1,000,000-entity selection re-emitted
// by S_EntAll and written by SaveTempFile, and the grouping of S_EntAllp on
// a drawing of 100,000 one-segment polylines among 100,000 other entities.
//
//   bench_write [google benchmark flags]   benchmarks on the generated file
//   bench_write --peak <in> <out>          reads <in>, re-emits it and writes
//                                          <out> once; prints the times, the
//                                          sizes and the peak resident memory
//   bench_write --utf16 <in> <out>         writes the re-emitted lines of <in>
//                                          as UTF-16 LE text (CR LF, no mark),
//                                          the input of the iconv comparison
//   bench_write --polylines                times S_EntAll and S_EntAllp on the
//                                          polyline drawing, best of five
//
// The 1,000,000-entity file is generated into the system's temporary folder
// when it is missing (code page 932, seed 1); Q274_BENCH_FILE names another.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "BenchSupport.h"
#include "JwwGaibu.h"
#include "MyFunc.h"
#include "Platform.h"
#include "TextCodec.h"

namespace {

using benchsupport::FileSize;
using benchsupport::PeakKilobytes;
using benchsupport::Since;

constexpr int kPolylines = 100000;

// In the temporary folder's q274-bench, made here too: with Q274_BENCH_FILE
// named, nothing else makes it.
std::filesystem::path OutputFile() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "q274-bench";
  std::filesystem::create_directories(folder);
  return folder / "written-1M.txt";
}

// The selection read once and kept for every benchmark.
TJGdata& Selection() {
  static std::unique_ptr<TJGdata> d = [] {
    auto loaded = std::make_unique<TJGdata>();
    loaded->OpenTempFile(benchsupport::ReadyFile("bench_write").u16string());
    return loaded;
  }();
  return *d;
}

// The polyline drawing: one-segment polylines and other entities in turn.
TJGdata& Polylines() {
  static std::unique_ptr<TJGdata> d = [] {
    std::u16string text = u"lw1\r\n";
    for (int k = 0; k < kPolylines; ++k) {
      const double x = k % 1000, y = k / 1000;
      text += u"pl\r\n";
      AppendFStr(text, x);
      text += u' ';
      AppendFStr(text, y);
      text += u' ';
      AppendFStr(text, x + 0.5);
      text += u' ';
      AppendFStr(text, y + 0.5);
      text += u"\r\n#\r\n";
      if (k % 10 == 0) text += u"lc" + IStr(101 + k % 256) + u"\r\n";
      switch (k % 4) {
        case 0:
          text += u"ci " + FStr(x) + u" " + FStr(y) + u" 0.25\r\n";
          break;
        case 1:
          text += u"ch " + FStr(x) + u" " + FStr(y) + u" 1 0 \"文字 " + IStr(k) + u"\r\n";
          break;
        case 2:
          text += u"pt " + FStr(x) + u" " + FStr(y) + u"\r\n";
          break;
        default:
          text += u"sl " + FStr(x) + u" " + FStr(y) + u" " + FStr(x + 1) + u" " + FStr(y) + u" " + FStr(x) +
                  u" " + FStr(y + 1) + u"\r\n";
          break;
      }
    }
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "q274-bench" / "polylines.txt";
    std::filesystem::create_directories(path.parent_path());
    platform::WriteFileReplacing(path.u16string(), "\xEF\xBB\xBF" + textcodec::Utf16ToUtf8(text));
    auto loaded = std::make_unique<TJGdata>();
    loaded->OpenTempFile(path.u16string());
    return loaded;
  }();
  return *d;
}

void Emit(TJGdata& d, bool grouped) {
  d.StopJwwGaibu();
  d.S_Init();
  d.SendMem(u"hd");
  if (grouped) {
    d.S_EntAllp(-1, -1, -1, -1, -1, -1, -1, -1);
  } else {
    d.S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
  }
}

void BM_EntAll(benchmark::State& state) {
  TJGdata& d = Selection();
  for (auto _ : state) {
    state.PauseTiming();
    d.StopJwwGaibu();  // freeing the previous lines is not part of writing
    state.ResumeTiming();
    Emit(d, false);
  }
  state.counters["entities"] = d.EntN;
  state.counters["lines"] = d.t_MemN;
}
BENCHMARK(BM_EntAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SaveTempFile(benchmark::State& state) {
  TJGdata& d = Selection();
  Emit(d, false);
  const std::filesystem::path out = OutputFile();
  for (auto _ : state) d.SaveTempFile(out.u16string());
  state.SetBytesProcessed(state.iterations() * FileSize(out));
}
BENCHMARK(BM_SaveTempFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole writing side as the conversion pass uses it.
void BM_EntAllAndSave(benchmark::State& state) {
  TJGdata& d = Selection();
  const std::filesystem::path out = OutputFile();
  for (auto _ : state) {
    Emit(d, false);
    d.SaveTempFile(out.u16string());
  }
  state.SetBytesProcessed(state.iterations() * FileSize(out));
}
BENCHMARK(BM_EntAllAndSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PolylinesEntAll(benchmark::State& state) {
  TJGdata& d = Polylines();
  for (auto _ : state) Emit(d, false);
  state.counters["entities"] = d.EntN;
}
BENCHMARK(BM_PolylinesEntAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PolylinesEntAllp(benchmark::State& state) {
  TJGdata& d = Polylines();
  for (auto _ : state) Emit(d, true);
  state.counters["entities"] = d.EntN;
}
BENCHMARK(BM_PolylinesEntAllp)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One run in a fresh process, for the peak memory figures: after reading,
// and after re-emitting and writing.
int PeakMode(const char* in, const char* out) {
  TJGdata d;
  d.OpenTempFile(std::filesystem::path(in).u16string());
  const long long read_kb = PeakKilobytes();
  auto start = std::chrono::steady_clock::now();
  d.S_Init();
  d.SendMem(u"hd");
  d.S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
  const double emit_s = Since(start);
  start = std::chrono::steady_clock::now();
  d.SaveTempFile(std::filesystem::path(out).u16string());
  const double save_s = Since(start);
  std::printf("emit_s %.4f save_s %.4f entities %d lines %d bytes %lld read_peak_kb %lld peak_kb %lld\n", emit_s,
              save_s, d.EntN, d.t_MemN, static_cast<long long>(FileSize(out)), read_kb, PeakKilobytes());
  return 0;
}

int Utf16Mode(const char* in, const char* out) {
  TJGdata d;
  d.OpenTempFile(std::filesystem::path(in).u16string());
  d.S_Init();
  d.SendMem(u"hd");
  d.S_EntAll(-1, -1, -1, -1, -1, -1, -1, -1);
  std::string bytes;
  for (int k = 0; k < d.t_MemN; ++k) {
    for (const char16_t c : d.t_Mem[k] + u"\r\n") {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
  }
  return platform::WriteFileReplacing(std::filesystem::path(out).u16string(), bytes) ? 0 : 1;
}

int PolylineMode() {
  TJGdata& d = Polylines();
  double best[2] = {1e9, 1e9};
  int lines[2] = {0, 0};
  for (int round = 0; round < 5; ++round) {
    for (int grouped = 0; grouped < 2; ++grouped) {
      const auto start = std::chrono::steady_clock::now();
      Emit(d, grouped == 1);
      best[grouped] = std::min(best[grouped], Since(start));
      lines[grouped] = d.t_MemN;
    }
  }
  std::printf("entities %d S_EntAll %.4f s (%d lines) S_EntAllp %.4f s (%d lines) ratio %.2f\n", d.EntN, best[0],
              lines[0], best[1], lines[1], best[1] / best[0]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--peak") return PeakMode(argv[2], argv[3]);
  if (argc == 4 && std::string_view(argv[1]) == "--utf16") return Utf16Mode(argv[2], argv[3]);
  if (argc == 2 && std::string_view(argv[1]) == "--polylines") return PolylineMode();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
