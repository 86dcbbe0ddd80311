// Reading speed of the exchange file: a 1,000,000-entity selection read
// whole by OpenTempFile, and the decoding step alone for comparison.
//
//   bench_read [google benchmark flags]   benchmarks on the generated file
//   bench_read --peak <file>              reads <file> once; prints seconds,
//                                          entities and peak resident memory
//
// The file is generated into the system's temporary folder at start-up when
// it is missing (code page 932, seed 1); Q274_BENCH_FILE names another one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "BenchSupport.h"
#include "JwwGaibu.h"
#include "Platform.h"
#include "TextCodec.h"

namespace {

using benchsupport::FileSize;
using benchsupport::PeakKilobytes;
using benchsupport::Since;

std::u16string ReadyFile() { return benchsupport::ReadyFile("bench_read").u16string(); }

// The argument is the threads it parses with (0: as the machine picks).
void BM_OpenTempFile(benchmark::State& state) {
  const std::u16string path = ReadyFile();
  int entities = 0;
  for (auto _ : state) {
    TJGdata d;
    d.SetReadThreads(static_cast<int>(state.range(0)));
    d.OpenTempFile(path);
    entities = d.EntN;
    benchmark::DoNotOptimize(d.EntNo.data());
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  state.counters["entities"] = entities;
}
BENCHMARK(BM_OpenTempFile)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The share of the work that is reading and decoding alone.
void BM_ReadAndDecode(benchmark::State& state) {
  const std::u16string path = ReadyFile();
  for (auto _ : state) {
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    textcodec::Encoding found;
    const std::u16string text = textcodec::DecodeByMark(bytes, found);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}
BENCHMARK(BM_ReadAndDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One read in a fresh process, for the peak memory figure.
int PeakMode(const char* file) {
  const std::u16string path = std::filesystem::path(file).u16string();
  const auto start = std::chrono::steady_clock::now();
  int entities = 0;
  {
    TJGdata d;
    d.OpenTempFile(path);
    entities = d.EntN;
  }
  const double seconds = Since(start);
  std::printf("seconds %.4f entities %d bytes %lld peak_kb %lld\n", seconds, entities,
              static_cast<long long>(FileSize(path)), PeakKilobytes());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--peak") return PeakMode(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
