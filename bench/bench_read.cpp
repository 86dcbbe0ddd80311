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

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <psapi.h>
#ifdef _MSC_VER
#pragma comment(lib, "psapi.lib")
#endif
#else
#include <sys/resource.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "../tools/SelectionWriter.h"
#include "JwwGaibu.h"
#include "Platform.h"
#include "TextCodec.h"

namespace {

constexpr long long kEntities = 1000000;

std::filesystem::path BenchFile() {
  if (const char* named = std::getenv("Q274_BENCH_FILE")) return named;
  return std::filesystem::temp_directory_path() / "q274-bench" / "selection-1M-cp932.txt";
}

std::u16string ReadyFile() {
  const std::filesystem::path path = BenchFile();
  if (!std::filesystem::exists(path)) {
    std::filesystem::create_directories(path.parent_path());
    const std::string bytes = selection::Generate(kEntities, selection::FileEncoding::Cp932, 1);
    if (!platform::WriteFileReplacing(path.u16string(), bytes)) {
      std::fprintf(stderr, "bench_read: cannot write %s\n", path.string().c_str());
      std::exit(1);
    }
  }
  return path.u16string();
}

std::int64_t FileSize(const std::u16string& path) {
  return static_cast<std::int64_t>(std::filesystem::file_size(std::filesystem::path(path)));
}

void BM_OpenTempFile(benchmark::State& state) {
  const std::u16string path = ReadyFile();
  int entities = 0;
  for (auto _ : state) {
    TJGdata d;
    d.OpenTempFile(path);
    entities = d.EntN;
    benchmark::DoNotOptimize(d.EntNo.data());
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  state.counters["entities"] = entities;
}
BENCHMARK(BM_OpenTempFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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

// Peak resident memory of this process so far.
long long PeakKilobytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<long long>(counters.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // kilobytes on Linux
#endif
}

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
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
