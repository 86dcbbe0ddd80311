// Throughput of the text codec and the number formats, with iconv as the
// yardstick for the code page conversions.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "MyFunc.h"
#include "Platform.h"
#include "TextCodec.h"

#ifndef _WIN32
#include <iconv.h>

#include "HandleOwners.h"
#endif

namespace {

// Lines that look like an exchange file: mostly numbers, some Japanese text.
std::vector<std::u16string> SampleLines(std::size_t target_units) {
  // The fixed seed gives the same lines on every run of one build, so figures from separate runs
  // can be compared.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> coordinate(-50000.0, 50000.0);
  std::vector<std::u16string> lines;
  std::size_t units = 0;
  std::u16string line;
  // Stops after the line that reaches target_units, so the total passes the target by less than
  // one line.
  for (int k = 0; units < target_units; ++k) {
    line.clear();
    // Out of every ten lines one is a text line, one a colour line and the other eight hold four
    // coordinates.
    if (k % 10 == 9) {
      line.append(u"ch ");
      AppendFStr(line, coordinate(rng));
      line.append(u" ");
      AppendFStr(line, coordinate(rng));
      // Full-width and half-width characters together: in code page 932 the former take two bytes
      // and the latter one, while each takes three in UTF-8.
      line.append(u" 1 0 \"\u56F3\u9762\u30C4\u30FC\u30EB \uFF71\uFF72 \u5E73\u9762\u56F3");
    } else if (k % 10 == 5) {
      line.append(u"lc");
      // k is odd here, so the numbers are the even ones from 102 to 356: k = 5 gives 106, k = 255
      // gives 356.
      AppendIStr(line, 101 + k % 256);
    } else {
      line.append(u" ");
      for (int j = 0; j < 4; ++j) {
        AppendFStr(line, coordinate(rng));
        if (j < 3) line.push_back(u' ');
      }
    }
    // The 2 stands for the CR LF after each line, which the stored strings do not hold.
    units += line.size() + 2;
    lines.push_back(line);
  }
  return lines;
}

// 50 * 2^20 = 52,428,800 units of two bytes each, 104,857,600 bytes.
constexpr std::size_t kUnits = 50u << 20;  // about 100 MB of UTF-16

// Built at the first call and kept until the process ends, so every benchmark works on the same
// lines and the reference stays valid.
const std::vector<std::u16string>& Lines() {
  static const std::vector<std::u16string> lines = SampleLines(kUnits);
  return lines;
}

const std::string& AnsiFile() {
  static const std::string bytes = textcodec::EncodeLines(Lines(), Lines().size(), false);
  return bytes;
}

const std::string& Utf8File() {
  static const std::string bytes = textcodec::EncodeLines(Lines(), Lines().size(), true);
  return bytes;
}

void BM_DecodeAnsi(benchmark::State& state) {
  const std::string& bytes = AnsiFile();
  textcodec::Encoding found;
  for (auto _ : state) benchmark::DoNotOptimize(textcodec::DecodeByMark(bytes, found));
  // Counts the encoded bytes, not the UTF-16 units; the encoding benchmarks count the same sizes,
  // so both directions can be compared.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeAnsi)->Unit(benchmark::kMillisecond);

void BM_DecodeUtf8(benchmark::State& state) {
  const std::string& bytes = Utf8File();
  textcodec::Encoding found;
  for (auto _ : state) benchmark::DoNotOptimize(textcodec::DecodeByMark(bytes, found));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeUtf8)->Unit(benchmark::kMillisecond);

void BM_EncodeLinesAnsi(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(textcodec::EncodeLines(Lines(), Lines().size(), false));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * AnsiFile().size()));
}
BENCHMARK(BM_EncodeLinesAnsi)->Unit(benchmark::kMillisecond);

void BM_EncodeLinesUtf8(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(textcodec::EncodeLines(Lines(), Lines().size(), true));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Utf8File().size()));
}
BENCHMARK(BM_EncodeLinesUtf8)->Unit(benchmark::kMillisecond);

#ifndef _WIN32
// iconv on the same bytes, for comparison.
void IconvWhole(benchmark::State& state, const char* to, const char* from, const std::string& in,
                std::size_t out_size) {
  // iconv_open reports failure as (iconv_t)-1, not as null, so the test below relies on the owner
  // treating that value as empty.
  const platform::UniqueIconv conversion(iconv_open(to, from));
  if (!conversion) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  const iconv_t cd = conversion.get();
  // Allocated once before the loop, so iconv's time includes no allocation.
  std::string out(out_size, '\0');
  for (auto _ : state) {
    // Null arguments put the descriptor back into its initial state, since all rounds share it.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv moves both pointers and lowers both counts as it goes, so all four are set afresh each
    // round. The cast only meets its signature; the input is not written.
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    iconv(cd, &src, &src_left, &dst, &dst_left);
    benchmark::DoNotOptimize(dst);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_IconvDecodeCp932(benchmark::State& state) {
  // A code page 932 byte yields at most one UTF-16 unit, so twice the input is enough.
  IconvWhole(state, "UTF-16LE", "CP932", AnsiFile(), AnsiFile().size() * 2 + 16);
}
BENCHMARK(BM_IconvDecodeCp932)->Unit(benchmark::kMillisecond);

void BM_IconvDecodeUtf8(benchmark::State& state) {
  // ASCII is the worst case, one byte becoming two; longer UTF-8 sequences grow less or shrink.
  IconvWhole(state, "UTF-16LE", "UTF-8", Utf8File(), Utf8File().size() * 2 + 16);
}
BENCHMARK(BM_IconvDecodeUtf8)->Unit(benchmark::kMillisecond);

void BM_IconvEncodeCp932(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count. The low byte goes first whatever the host's byte order: U+56F3 becomes F3 56.
  static const std::string utf16 = [] {
    std::string bytes;
    for (const auto& line : Lines()) {
      for (const char16_t c : line) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
      }
      // The length is given because the literal contains zero bytes; without it the append would
      // stop after the CR.
      bytes.append("\r\0\n\0", 4);
    }
    return bytes;
  }();
  // Two bytes of UTF-16 become at most two of code page 932, so the input's size is enough.
  IconvWhole(state, "CP932", "UTF-16LE", utf16, utf16.size() + 16);
}
BENCHMARK(BM_IconvEncodeCp932)->Unit(benchmark::kMillisecond);
#endif

void BM_StrToFloatZ(benchmark::State& state) {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> coordinate(-50000.0, 50000.0);
  // A power of two, so that the mask 4095 wraps the index; the two must change together.
  std::vector<std::u16string> texts(4096);
  for (auto& t : texts) t = FStr(coordinate(rng));
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(StrToFloatZ(texts[k++ & 4095]));
}
BENCHMARK(BM_StrToFloatZ);

void BM_StrToIntZ(benchmark::State& state) {
  // Mixed forms: short and longer decimals, the lowest 32-bit integer and a Pascal-style
  // hexadecimal. The modulus below must equal the number of texts.
  const std::u16string texts[] = {u"101", u"-2147483648", u"$1F", u"7", u"356"};
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(StrToIntZ(texts[k++ % 5]));
}
BENCHMARK(BM_StrToIntZ);

}  // namespace

BENCHMARK_MAIN();
