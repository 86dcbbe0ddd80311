// Proof that the quick paths of the number helpers change no result: random
// values and number texts through the product's PutFStr, StrToFloatZ and
// StrToIntZ, and through the reader's tokenizer (segment and "hrgb" lines
// read by OpenTempFile), each compared bit for bit with the helpers as they
// were before (NumberReference.cpp).
//
//   number_sweep [count] [--threads n] [--seed s]
//
// count (default 200000, the short run the tests use) is the number of
// values and of texts, each; the reader gets the same texts again. Prints
// the counts and the first differences, and exits 1 on any difference.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "JwwGaibu.h"
#include "MyFunc.h"
#include "NumberReference.h"
#include "Platform.h"
#include "../tools/SelectionWriter.h"

namespace {

// The generators' random source, with whole numbers of chosen length.
class Random : public selection::Random {
 public:
  using selection::Random::Random;
  std::uint64_t Digits(int n) {  // a random whole number of at most n digits
    std::uint64_t v = 0;
    for (int k = 0; k < n; ++k) v = v * 10 + static_cast<std::uint64_t>(Below(10));
    return v;
  }
};

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

std::string Narrow(std::u16string_view s) {
  std::string out;
  for (const char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::u16string RefFStr(double x) {
  char16_t buf[kFStrRoom];
  return std::u16string(buf, static_cast<std::size_t>(reference::PutFStr(buf, x) - buf));
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A double of one of the kinds the sweep covers.
double RandomValue(Random& r) {
  const double sign = r.Chance(50) ? -1.0 : 1.0;
  switch (r.Below(12)) {
    case 0:  // any bit pattern: subnormals, infinities and not-a-number included
      return std::bit_cast<double>(r.Next());
    case 1: {  // across magnitudes 1e-30 .. 1e30
      const double m = 1.0 + static_cast<double>(r.Next() >> 11) / 9007199254740992.0;
      return sign * m * std::pow(10.0, r.Below(61) - 30);
    }
    case 2: {  // a short decimal as a drawing holds it: up to 6 integer digits, 0..4 decimals
      const int decimals = r.Below(5);
      const auto w = static_cast<double>(r.Digits(1 + r.Below(6 + decimals)));
      return sign * (w / kPow10[decimals]);
    }
    case 3: {  // a 15-digit decimal at any scale from 1e-20 to 1e25
      const std::uint64_t d = 100000000000000u + r.Next() % 900000000000000u;
      const int e = r.Below(46) - 34;
      return sign * reference::StrToFloatZ(Ascii(std::to_string(d) + "e" + std::to_string(e)));
    }
    case 4: {  // halfway between two 15-digit decimals, and its neighbours: rounds at the 15th digit
      const std::uint64_t d = 100000000000000u + r.Next() % 900000000000000u;
      const int e = r.Below(40) - 25;
      double v = reference::StrToFloatZ(Ascii(std::to_string(d) + "5e" + std::to_string(e - 1)));
      for (int k = r.Below(5) - 2; k != 0; k += k > 0 ? -1 : 1) v = std::nextafter(v, k > 0 ? 1e300 : -1e300);
      return sign * v;
    }
    case 5: {  // a few ulps from a short decimal
      const int decimals = r.Below(7);
      double v = static_cast<double>(r.Digits(1 + r.Below(9))) / kPow10[decimals];
      for (int k = r.Below(7) - 3; k != 0; k += k > 0 ? -1 : 1) v = std::nextafter(v, k > 0 ? 1e300 : -1e300);
      return sign * v;
    }
    case 6: {  // whole numbers near 2^53, near 10^15 and near the 32-bit limits
      static constexpr double kNear[] = {9007199254740992.0, 1e15, 2147483647.0, 2147483648.0, 4294967296.0, 1e6};
      return sign * (kNear[r.Below(6)] + static_cast<double>(r.Below(41) - 20));
    }
    case 7: {  // around a power of ten, where the decade changes
      double v = std::pow(10.0, r.Below(61) - 30);
      for (int k = r.Below(9) - 4; k != 0; k += k > 0 ? -1 : 1) v = std::nextafter(v, k > 0 ? 1e300 : -1e300);
      return sign * v;
    }
    case 8:  // zeros of both signs and the smallest numbers
      switch (r.Below(4)) {
        case 0: return sign * 0.0;
        case 1: return sign * std::numeric_limits<double>::denorm_min() * (1 + r.Below(1000));
        case 2: return sign * std::numeric_limits<double>::min();
        default: return sign * std::numeric_limits<double>::max();
      }
    case 9:  // what arithmetic on coordinates leaves: sums and differences of short decimals
      return (static_cast<double>(r.Digits(1 + r.Below(7))) / 1000.0) -
             (static_cast<double>(r.Digits(1 + r.Below(7))) / 1000.0);
    case 10:  // whole numbers of any size up to 2^63
      return sign * static_cast<double>(r.Next() >> r.Below(64));
    default: {  // angles and lengths: cos, sin, sqrt of coordinates
      const double a = static_cast<double>(r.Digits(6)) / 1000.0;
      return r.Chance(50) ? std::cos(a) * 10 : std::sqrt(a);
    }
  }
}

// A number text of one of the forms the sweep covers.
std::u16string RandomText(Random& r) {
  static constexpr std::string_view kSigns[] = {"", "", "", "-", "+"};
  static constexpr std::string_view kJunk[] = {" ", "  ", "\t", "x", "X", "$", "0x", "a", ".", "..", "-", "+",
                                               ",", "e", "E", "e+", "1", "\"", "=", "0", "f", "\xff"};
  std::string s;
  switch (r.Below(10)) {
    case 0:
    case 1:  // what the host and the tool write: FStr of any value
      return RefFStr(RandomValue(r));
    case 2: {  // plain decimals with any number of digits on either side, leading zeros included
      s = kSigns[r.Below(5)];
      const int whole = r.Below(r.Chance(80) ? 8 : 26);
      for (int k = 0; k < whole; ++k) s += static_cast<char>('0' + r.Below(10));
      if (r.Chance(70)) {
        s += '.';
        const int fraction = r.Below(r.Chance(80) ? 6 : 26);
        for (int k = 0; k < fraction; ++k) s += static_cast<char>('0' + r.Below(10));
      }
      break;
    }
    case 3: {  // integers near the 32-bit limits, 2^53 and 2^64, with leading zeros
      static constexpr long long kNear[] = {2147483647LL, -2147483648LL, 9007199254740992LL, 0, 4294967295LL};
      const long long v = kNear[r.Below(5)] + r.Below(21) - 10;
      s = v >= 0 && r.Chance(20) ? "+" : "";
      s += std::string(static_cast<std::size_t>(r.Chance(20) ? r.Below(12) : 0), '0');
      if (v < 0) s.insert(0, "-"), s += std::to_string(-v); else s += std::to_string(v);
      if (r.Chance(10)) s = std::to_string(18446744073709551615ull - static_cast<unsigned>(r.Below(5))) + (r.Chance(50) ? "0" : "");
      break;
    }
    case 4: {  // exponents, small and huge
      s = std::string(kSigns[r.Below(5)]) + std::to_string(r.Digits(1 + r.Below(17)));
      if (r.Chance(50)) s.insert(s.size() - static_cast<std::size_t>(r.Below(2)), ".");
      s += r.Chance(50) ? "e" : "E";
      s += kSigns[r.Below(5)];
      s += std::to_string(r.Chance(90) ? r.Below(400) : static_cast<int>(r.Next() >> 34));
      break;
    }
    case 5: {  // a plain number with junk before or after it
      s = Narrow(RefFStr(RandomValue(r)));
      const std::string_view junk = kJunk[r.Below(static_cast<int>(std::size(kJunk)))];
      if (r.Chance(50)) s.insert(0, junk); else s += junk;
      break;
    }
    case 6: {  // very long digit strings
      s = kSigns[r.Below(5)];
      const int n = 20 + r.Below(400);
      const int point = r.Below(n + 1);
      for (int k = 0; k < n; ++k) {
        if (k == point && r.Chance(50)) s += '.';
        s += static_cast<char>('0' + (r.Chance(30) ? 0 : r.Below(10)));
      }
      break;
    }
    case 7: {  // hexadecimal integers
      static constexpr std::string_view kPrefixes[] = {"$", "x", "X", "0x", "0X"};
      s = std::string(kSigns[r.Below(5)]) + std::string(kPrefixes[r.Below(5)]);
      const int n = r.Below(11);
      for (int k = 0; k < n; ++k) s += "0123456789ABCDEFabcdef"[r.Below(22)];
      break;
    }
    default: {  // any short text of the units numbers are made of
      static constexpr std::string_view kUnits = "0123456789.-+eE $xX\t";
      const int n = r.Below(12);
      for (int k = 0; k < n; ++k) s += kUnits[static_cast<std::size_t>(r.Below(static_cast<int>(kUnits.size())))];
      break;
    }
  }
  std::u16string out = Ascii(s);
  for (char16_t& c : out) c = static_cast<unsigned char>(c);
  if (r.Chance(1)) out.push_back(u'\uFF11');  // a full-width digit
  return out;
}

// A text the reader's tokenizer keeps as one token.
// ASCII, so that the file holds the same units in every encoding.
bool IsOneToken(std::u16string_view t) {
  if (t.empty()) return false;
  for (const char16_t c : t) {
    if (c >= 0x80 || c == u' ' || c == u'\t' || c == u'"' || c == u'=') return false;
  }
  return true;
}

struct Tally {
  std::uint64_t values = 0, texts = 0, tokens = 0, differences = 0;
};

std::mutex print_mutex;

void Report(Tally& tally, const std::string& what) {
  if (++tally.differences > 20) return;
  const std::lock_guard<std::mutex> lock(print_mutex);
  std::printf("DIFFERENT %s\n", what.c_str());
}

std::string Hex(double x) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
  return buf;
}

void CheckValue(double x, Tally& tally) {
  char16_t ours[kFStrRoom + 8];
  char16_t theirs[kFStrRoom + 8];
  const std::u16string_view a(ours, static_cast<std::size_t>(PutFStr(ours, x) - ours));
  const std::u16string_view b(theirs, static_cast<std::size_t>(reference::PutFStr(theirs, x) - theirs));
  ++tally.values;
  if (a != b) Report(tally, "PutFStr " + Hex(x) + ": " + Narrow(a) + " instead of " + Narrow(b));
}

void CheckText(std::u16string_view t, Tally& tally) {
  ++tally.texts;
  const double f = StrToFloatZ(t), g = reference::StrToFloatZ(t);
  if (std::bit_cast<std::uint64_t>(f) != std::bit_cast<std::uint64_t>(g)) {
    Report(tally, "StrToFloatZ \"" + Narrow(t) + "\": " + Hex(f) + " instead of " + Hex(g));
  }
  const int i = StrToIntZ(t), j = reference::StrToIntZ(t);
  if (i != j) Report(tally, "StrToIntZ \"" + Narrow(t) + "\": " + std::to_string(i) + " instead of " + std::to_string(j));
}

// Reads the texts as the reader meets them: four to a segment line and 356
// to an "hrgb" line, through a file and OpenTempFile.
void CheckReader(const std::vector<std::u16string>& texts, const std::u16string& path, Tally& tally) {
  std::vector<std::u16string_view> tokens;
  for (const auto& t : texts) {
    if (IsOneToken(t)) tokens.emplace_back(t);
  }
  std::string file;
  const std::size_t segments = tokens.size() / 4;
  for (std::size_t k = 0; k < segments * 4; ++k) {
    file += Narrow(tokens[k]);
    file += k % 4 == 3 ? "\r\n" : " ";
  }
  const std::size_t rgb = std::min<std::size_t>(tokens.size(), 356);
  file += "hrgb";
  for (std::size_t k = 0; k < rgb; ++k) file += " " + Narrow(tokens[k]);
  file += "\r\n";
  if (!platform::WriteFileReplacing(path, file)) {
    Report(tally, "cannot write " + Narrow(path));
    return;
  }
  TJGdata d;
  d.OpenTempFile(path);
  if (static_cast<std::size_t>(d.EntLineN) != segments) {
    Report(tally, "reader: " + std::to_string(d.EntLineN) + " segments instead of " + std::to_string(segments));
    return;
  }
  for (std::size_t s = 0; s < segments; ++s) {
    const TJwwEntLine& l = d.EntLine[s];
    const double got[4] = {l.x1, l.y1, l.x2, l.y2};
    for (std::size_t k = 0; k < 4; ++k) {
      const std::u16string_view t = tokens[s * 4 + k];
      const double want = reference::StrToFloatZ(t);
      ++tally.tokens;
      if (std::bit_cast<std::uint64_t>(got[k]) != std::bit_cast<std::uint64_t>(want)) {
        Report(tally, "reader F \"" + Narrow(t) + "\": " + Hex(got[k]) + " instead of " + Hex(want));
      }
    }
  }
  for (std::size_t k = 0; k < rgb; ++k) {
    ++tally.tokens;
    const int want = reference::StrToIntZ(tokens[k]);
    if (d.RGB[k + 1] != want) {
      Report(tally, "reader I \"" + Narrow(tokens[k]) + "\": " + std::to_string(d.RGB[k + 1]) + " instead of " +
                        std::to_string(want));
    }
  }
}

void Sweep(std::uint64_t count, std::uint64_t seed, int thread, Tally& tally) {
  Random r(seed * 1000003u + static_cast<std::uint64_t>(thread));
  const std::u16string path = (std::filesystem::temp_directory_path() /
                               ("q274-number-sweep-" + std::to_string(seed) + "-" + std::to_string(thread) + ".txt"))
                                  .u16string();
  constexpr std::uint64_t kBatch = 1u << 18;
  std::vector<std::u16string> texts;
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t n = std::min(kBatch, count - done);
    texts.clear();
    for (std::uint64_t k = 0; k < n; ++k) {
      CheckValue(RandomValue(r), tally);
      texts.push_back(RandomText(r));
      CheckText(texts.back(), tally);
    }
    CheckReader(texts, path, tally);
    done += n;
  }
  platform::FileDelete(path);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t count = 200000;
  std::uint64_t seed = 1;
  int threads = 1;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--threads" && k + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++k]));
    } else if (arg == "--seed" && k + 1 < argc) {
      seed = std::strtoull(argv[++k], nullptr, 10);
    } else if (!arg.empty() && arg[0] != '-') {
      count = std::strtoull(argv[k], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: number_sweep [count] [--threads n] [--seed s]\n");
      return 2;
    }
  }
  std::vector<Tally> tallies(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    const std::uint64_t share = count / static_cast<std::uint64_t>(threads) +
                                (static_cast<std::uint64_t>(t) < count % static_cast<std::uint64_t>(threads) ? 1 : 0);
    workers.emplace_back(Sweep, share, seed, t, std::ref(tallies[static_cast<std::size_t>(t)]));
  }
  for (auto& w : workers) w.join();
  Tally total;
  for (const Tally& t : tallies) {
    total.values += t.values, total.texts += t.texts, total.tokens += t.tokens, total.differences += t.differences;
  }
  std::printf("values %llu (PutFStr), texts %llu (StrToFloatZ, StrToIntZ), reader tokens %llu: %llu different\n",
              static_cast<unsigned long long>(total.values), static_cast<unsigned long long>(total.texts),
              static_cast<unsigned long long>(total.tokens), static_cast<unsigned long long>(total.differences));
  return total.differences == 0 ? 0 : 1;
}
