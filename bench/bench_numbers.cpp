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

// In place, as the writer's fields use it.
void BM_PutFStr(benchmark::State& state) {
  const std::vector<double> values = Values(static_cast<Shape>(state.range(0)));
  char16_t buf[kFStrRoom];
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PutFStr(buf, values[k++ & 4095]));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PutFStr)->ArgName("shape")->DenseRange(kShortDecimal, kTiny);

void BM_StrToFloatZ(benchmark::State& state) {
  const std::vector<double> values = Values(static_cast<Shape>(state.range(0)));
  std::vector<std::u16string> texts;
  for (const double v : values) texts.push_back(FStr(v));
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(StrToFloatZ(texts[k++ & 4095]));
}
BENCHMARK(BM_StrToFloatZ)->ArgName("shape")->DenseRange(kShortDecimal, kTiny);

// Integer texts as colour numbers, counts and codes are written: 1 to 9
// digits, some negative.
void BM_StrToIntZ(benchmark::State& state) {
  std::mt19937_64 rng(7);
  std::vector<std::u16string> texts;
  for (int k = 0; k < 4096; ++k) {
    const int digits = 1 + static_cast<int>(rng() % 9);
    long long v = static_cast<long long>(rng() % 1000000000ull);
    for (int d = digits; d < 9; ++d) v /= 10;
    texts.push_back(IStr(static_cast<int>(rng() % 4 == 0 ? -v : v)));
  }
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(StrToIntZ(texts[k++ & 4095]));
}
BENCHMARK(BM_StrToIntZ);

}  // namespace

BENCHMARK_MAIN();
