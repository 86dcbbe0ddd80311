// Number formatting and reading by the shapes of numbers that drawings
// hold: short decimals (coordinates with up to three decimals), whole
// numbers, 15-digit values as the host writes computed numbers, and full
// 17-digit doubles as arithmetic leaves them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "MyFunc.h"

namespace {

enum Shape { kShortDecimal, kWhole, kFifteenDigits, kFullDouble, kTiny };

std::vector<double> Values(Shape shape) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coordinate(-50000.0, 50000.0);
  std::vector<double> values(4096);
  for (double& v : values) {
    const double c = coordinate(rng);
    switch (shape) {
      case kShortDecimal:
        v = std::round(c * 1000.0) / 1000.0;
        break;
      case kWhole:
        v = std::round(c);
        break;
      case kFifteenDigits:
        v = StrToFloatZ(FStr(c));
        break;
      case kFullDouble:
        v = c;
        break;
      case kTiny:
        v = c * 1e-12;
        break;
    }
  }
  return values;
}

void BM_AppendFStr(benchmark::State& state) {
  const std::vector<double> values = Values(static_cast<Shape>(state.range(0)));
  std::u16string out;
  std::size_t k = 0;
  for (auto _ : state) {
    out.clear();
    AppendFStr(out, values[k++ & 4095]);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AppendFStr)->ArgName("shape")->DenseRange(kShortDecimal, kTiny);

void BM_StrToFloatZ(benchmark::State& state) {
  const std::vector<double> values = Values(static_cast<Shape>(state.range(0)));
  std::vector<std::u16string> texts;
  for (const double v : values) texts.push_back(FStr(v));
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(StrToFloatZ(texts[k++ & 4095]));
}
BENCHMARK(BM_StrToFloatZ)->ArgName("shape")->DenseRange(kShortDecimal, kTiny);

}  // namespace

BENCHMARK_MAIN();
