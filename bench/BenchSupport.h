// What the benchmarks share: the generated 1,000,000-entity selection, file
// sizes, clock readings and the peak resident memory of the process.
#pragma once

#ifdef _WIN32
#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>
#ifdef _MSC_VER
#pragma comment(lib, "psapi.lib")
#endif
#else
#include <sys/resource.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../tools/SelectionWriter.h"
#include "Platform.h"

namespace benchsupport {

constexpr long long kEntities = 1000000;

// The selection file: Q274_BENCH_FILE, or one in the system's temporary
// folder.
inline std::filesystem::path BenchFile() {
  if (const char* named = std::getenv("Q274_BENCH_FILE")) return named;
  return std::filesystem::temp_directory_path() / "q274-bench" / "selection-1M-cp932.txt";
}

// BenchFile, generated first when it is missing (code page 932, seed 1).
// program names the benchmark in the message when the file cannot be
// written.
inline std::filesystem::path ReadyFile(const char* program) {
  const std::filesystem::path path = BenchFile();
  if (!std::filesystem::exists(path)) {
    std::filesystem::create_directories(path.parent_path());
    const std::string bytes = selection::Generate(kEntities, selection::FileEncoding::Cp932, 1);
    if (!platform::WriteFileReplacing(path.u16string(), bytes)) {
      std::fprintf(stderr, "%s: cannot write %s\n", program, path.string().c_str());
      std::exit(1);
    }
  }
  return path;
}

inline std::int64_t FileSize(const std::filesystem::path& path) {
  return static_cast<std::int64_t>(std::filesystem::file_size(path));
}

// Seconds since start.
inline double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Peak resident memory of this process so far, in kilobytes.
inline long long PeakKilobytes() {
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

}  // namespace benchsupport
