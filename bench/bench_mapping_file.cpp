// The mapping-file reader and writer: the export of both grids, reading it
// back, and the largest inputs the reader takes (4 MB): blank lines, one
// long quoted extra column, and a file of code page 932 bytes that is no
// UTF-8.
//
//   bench_mapping_file [google benchmark flags]
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "MappingFile.h"

namespace {

const std::vector<std::u16string> kColours(mappingfile::kColourRows, u"2");
const std::vector<std::u16string> kLineTypes(mappingfile::kLineTypeRows, u"19");

void BM_WriteExport(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mappingfile::Write(kColours, kLineTypes));
}
BENCHMARK(BM_WriteExport);

void ReadBytes(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) benchmark::DoNotOptimize(mappingfile::Read(bytes));
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(bytes.size()));
}

void BM_ReadExport(benchmark::State& state) { ReadBytes(state, mappingfile::Write(kColours, kLineTypes)); }
BENCHMARK(BM_ReadExport);

void BM_ReadLargestBlankLines(benchmark::State& state) {
  ReadBytes(state, "\xE7\xB7\x9A\xE8\x89\xB2,1,2\r\n" + std::string(mappingfile::kMaxFileBytes - 16, '\n'));
}
BENCHMARK(BM_ReadLargestBlankLines)->Unit(benchmark::kMillisecond);

void BM_ReadLargestQuotedColumn(benchmark::State& state) {
  std::string bytes = "\xE7\xB7\x9A\xE8\x89\xB2,1,2,\"";
  bytes += std::string(mappingfile::kMaxFileBytes - bytes.size() - 2, 'x');
  bytes += "\"\n";
  ReadBytes(state, bytes);
}
BENCHMARK(BM_ReadLargestQuotedColumn)->Unit(benchmark::kMillisecond);

void BM_ReadLargestCodePage932(benchmark::State& state) {
  // 線種 in code page 932, then full-width bytes: decoded as the ANSI code page.
  std::string bytes = "\x90\xFC\x8E\xED,1,1,";
  while (bytes.size() + 2 < mappingfile::kMaxFileBytes) bytes += "\x82\xA0";
  ReadBytes(state, bytes);
}
BENCHMARK(BM_ReadLargestCodePage932)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
