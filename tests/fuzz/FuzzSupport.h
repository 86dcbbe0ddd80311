// Shared pieces of the fuzz targets: the input read a piece at a time, a
// private scratch folder, whole-file
// helpers, a check that aborts (so that both libFuzzer and the corpus replay
// report it), the container's invariants, and a complete text dump of a
// container for comparisons.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "JwwGaibu.h"
#include "Platform.h"
#include "TextCodec.h"

namespace fuzzsupport {

// The input, read a piece at a time; past its end every read gives 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Multi-byte values low byte first (each read its own statement: the
  // order in which operands are evaluated is the compiler's choice).
  unsigned Word() {
    const unsigned low = Byte();
    return low | static_cast<unsigned>(Byte()) << 8;
  }
  int Signed16() { return static_cast<std::int16_t>(Word()); }
  // The next n bytes as they are, fewer at the end.
  std::string_view Take(std::size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    const std::string_view s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Writes to stderr and flushes before aborting, so the message is out when the process dies. abort
// runs no destructors, so the scratch folder stays behind after a failed check.
[[noreturn]] inline void Fail(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// The do/while(0) wrapper makes the macro a single statement, so it can follow an if without
// braces. The condition is evaluated exactly once, and its source text becomes the message.
#define FUZZ_CHECK(cond)                                          \
  do {                                                            \
    if (!(cond)) ::fuzzsupport::Fail(__FILE__, __LINE__, #cond, {}); \
  } while (0)
// The detail expression is evaluated only after the condition has failed, so a costly description
// does not slow down passing inputs.
#define FUZZ_CHECK_MSG(cond, detail)                                      \
  do {                                                                    \
    if (!(cond)) ::fuzzsupport::Fail(__FILE__, __LINE__, #cond, (detail)); \
  } while (0)

// One folder per process for the files a target writes, in the temporary
// folder (TMPDIR), removed when the process ends normally. Parallel fuzzing
// jobs each get their own; run_fuzz.sh points TMPDIR at a RAM-backed folder
// of its own and removes it afterwards, with whatever killed jobs left.
class ScratchFolder {
 public:
  // The folder is created on the first call and shared by later ones. As a function-local static
  // it is initialised once even with several threads, and its destructor runs at normal exit.
  static const ScratchFolder& Get() {
    static const ScratchFolder instance;
    return instance;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would be a second owner whose destructor deletes the folder while the first still uses
  // it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::u16string File(const char* name) const { return (path_ / name).u16string(); }

 private:
  ScratchFolder() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::random_device random;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The random number separates processes that start at the same clock value. Errors while
    // making the folder are not reported here; if it cannot be used, the check in WriteBytes fails
    // on the first file.
    path_ = base / ("q274-fuzz-" + std::to_string(stamp) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_, ec);
  }
  std::filesystem::path path_;
};

inline std::u16string ScratchFile(const char* name) { return ScratchFolder::Get().File(name); }

inline void WriteBytes(const std::u16string& path, std::string_view bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  FUZZ_CHECK(out.good());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing explicitly flushes the buffered bytes while the stream can still be asked about
  // errors; the destructor would drop a late write failure, and the target would then read a
  // truncated file.
  out.close();
  FUZZ_CHECK(!out.fail());
}

// Returns false when the file cannot be opened and leaves bytes as it was, so a caller can tell a
// missing file from an empty one, which gives true and an empty string.
inline bool ReadBytes(const std::u16string& path, std::string& bytes) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The targets read and write in memory; one execution in kFileRouteEvery
// (the first one included, so that a corpus replay takes it too) goes through
// the files instead and must give the same result.
constexpr unsigned kFileRouteEvery = 64;
inline bool TakeFileRoute() {
  static unsigned executions = 0;
  return executions++ % kFileRouteEvery == 0;
}

// bytes as the file reader gives them to the exchange-file reader.
inline platform::FileBytes FileBytesOf(std::string_view bytes) { return platform::CopyToFileBytes(bytes, 1); }

// What SaveTempFile would write, in memory.
inline std::string TempFileBytes(const TJGdata& d) {
  std::string out;
  FUZZ_CHECK(d.WriteTempBytes([&out](std::string_view piece) {
    out.append(piece);
    return true;
  }));
  return out;
}

inline bool StartsWith(std::string_view bytes, std::string_view head) {
  return bytes.size() >= head.size() && bytes.substr(0, head.size()) == head;
}

inline bool HasByteOrderMark(std::string_view bytes) {
  // These are the marks of UTF-8, UTF-16 little-endian and UTF-16 big-endian. None contains a zero
  // byte, so the literals keep their full length when converted to string_view.
  return StartsWith(bytes, "\xEF\xBB\xBF") || StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF");
}

// Storage of a list: its count rounded up to a multiple of 1000.
inline std::size_t BlockLength(int count) {
  // A count of 1 or 1000 gives 1000, and 1001 gives 2000. The cast comes before the addition so
  // that a count near the int limit does not overflow.
  return count <= 0 ? 0 : (static_cast<std::size_t>(count) + 999) / 1000 * 1000;
}

// Works for record types that have an att member; name tells which list failed. An empty list must
// have no storage at all, and slots beyond count are spare and not looked at.
template <typename T>
void CheckList(const std::vector<T>& list, int count, const char* name) {
  FUZZ_CHECK_MSG(count >= 0, name);
  FUZZ_CHECK_MSG(list.size() == BlockLength(count), name);
  for (int i = 0; i < count; ++i) {
    const TJwwEntAttr& a = list[static_cast<std::size_t>(i)].att;
    FUZZ_CHECK_MSG(a.LGrp >= 0 && a.LGrp <= 15, name);
    FUZZ_CHECK_MSG(a.Lay >= 0 && a.Lay <= 15, name);
  }
}

// The invariants of a container that has just read a file: the entity index
// names every record of every list exactly once, in reading order per kind;
// storage grows in blocks of 1000; the fixed tables keep their sizes.
inline void CheckInvariants(const TJGdata& d) {
  CheckList(d.EntLine, d.EntLineN, "EntLine");
  CheckList(d.EntCirc, d.EntCircN, "EntCirc");
  CheckList(d.EntArc, d.EntArcN, "EntArc");
  CheckList(d.EntText, d.EntTextN, "EntText");
  CheckList(d.EntPnt, d.EntPntN, "EntPnt");
  CheckList(d.EntMark, d.EntMarkN, "EntMark");
  CheckList(d.EntDim, d.EntDimN, "EntDim");
  CheckList(d.EntBlk, d.EntBlkN, "EntBlk");
  CheckList(d.EntSld2, d.EntSld2N, "EntSld2");
  CheckList(d.EntSld3, d.EntSld3N, "EntSld3");
  CheckList(d.EntSld4, d.EntSld4N, "EntSld4");
  CheckList(d.EntSldC, d.EntSldCN, "EntSldC");
  CheckList(d.EntSldE, d.EntSldEN, "EntSldE");
  CheckList(d.EntSldO, d.EntSldON, "EntSldO");
  CheckList(d.EntSldG, d.EntSldGN, "EntSldG");
  // The position in this array is the kind code stored in EntNo, so the order must match the
  // codes. Slot 0 stays empty because codes start at 1.
  const int counts[16] = {0,           d.EntLineN, d.EntCircN, d.EntArcN,  d.EntTextN, d.EntPntN,
                          d.EntMarkN,  d.EntDimN,  d.EntBlkN,  d.EntSld2N, d.EntSld3N, d.EntSld4N,
                          d.EntSldCN,  d.EntSldEN, d.EntSldON, d.EntSldGN};
  // Fifteen int counts are added in a wider type so that the sum itself cannot overflow.
  long long sum = 0;
  for (int k = 1; k <= 15; ++k) sum += counts[k];
  FUZZ_CHECK(sum == d.EntN);
  FUZZ_CHECK(d.EntNo.size() == BlockLength(d.EntN));
  // Holds, per kind, the record number the index must name next. Index entries with kinds 1 1 4
  // must carry the numbers 0 1 0, leaving next[1] at 2 and next[4] at 1.
  int next[16] = {};
  for (int i = 0; i < d.EntN; ++i) {
    const TJwwEntNo& e = d.EntNo[static_cast<std::size_t>(i)];
    // This check must stay ahead of the next lines, which use the kind as an array subscript.
    FUZZ_CHECK(e.yn >= 1 && e.yn <= 15);
    FUZZ_CHECK(e.no == next[e.yn]);  // each record once, in order
    ++next[e.yn];
  }
  // Matching totals are not enough: one kind could be an entry short while another has one too
  // many. Comparing kind by kind rules that out.
  for (int k = 1; k <= 15; ++k) FUZZ_CHECK(next[k] == counts[k]);
  FUZZ_CHECK(d.IPoints.size() == 100);
  FUZZ_CHECK(d.LGrpStat.size() == 16 && d.LGrpName.size() == 16);
  FUZZ_CHECK(d.LayStat.size() == 256 && d.LayName.size() == 256);
  FUZZ_CHECK(d.IPointN >= 0);
  // Looser than the check for the entity lists: the buffer may hold more blocks than its count
  // needs, but must be made of whole blocks and cover the lines in use.
  if (d.t_MemN > 0) FUZZ_CHECK(d.t_Mem.size() % 1000 == 0 && d.t_Mem.size() >= static_cast<std::size_t>(d.t_MemN));
}

// A record of everything a reading leaves in the container's public
// fields, numbers by their bytes (doubles by their bits), so that two
// readings can be compared exactly and cheaply.
class Dump {
 public:
  std::string str;

  Dump& operator<<(int v) { return Raw(&v, sizeof v); }
  // Widened to an int, so a flag takes as many bytes in the dump as a number does.
  Dump& operator<<(bool v) { return *this << (v ? 1 : 0); }
  // Comparing bits tells 0.0 from -0.0 and lets a NaN match an identical NaN, which the ==
  // operator would not do.
  Dump& operator<<(double v) { return Raw(&v, sizeof v); }
  // The length goes first so that neighbouring strings cannot run together: "ab" then "c" differs
  // from "a" then "bc".
  Dump& operator<<(const std::u16string& s) {
    *this << static_cast<int>(s.size());
    return Raw(s.data(), s.size() * sizeof(char16_t));
  }
  // Without this overload a string literal would convert to bool and be recorded as 1.
  Dump& operator<<(const char* tag) {
    str += tag;
    return *this;
  }
  // Records are written member by member, not as whole structs, because padding bytes have no
  // defined value and could make equal readings differ. A field added to a record has to be added
  // to its operator too, or differences in it go unnoticed.
  Dump& operator<<(const TJwwEntAttr& a) { return *this << a.IPNo << a.LGrp << a.Lay << a.Col << a.Ltp << a.Wid << a.Attr; }
  Dump& operator<<(const TJwwEntLine& r) { return *this << r.att << r.CrvNo << r.x1 << r.y1 << r.x2 << r.y2; }
  Dump& operator<<(const TJwwEntCircle& r) { return *this << r.att << r.cx << r.cy << r.cr; }
  Dump& operator<<(const TJwwEntArc& r) {
    return *this << r.att << r.cx << r.cy << r.cr << r.sa << r.ea << r.he << r.ka;
  }
  Dump& operator<<(const TJwwEntText& r) {
    return *this << r.att << r.no << r.cc << r.cn << r.mw << r.mh << r.md << r.x1 << r.y1 << r.x2 << r.y2 << r.fo << r.st;
  }
  Dump& operator<<(const TJwwEntPnt& r) { return *this << r.att << r.px << r.py; }
  Dump& operator<<(const TJwwEntMark& r) { return *this << r.att << r.px << r.py << r.bai << r.ang << r.cod; }
  Dump& operator<<(const TJwwEntDim& r) { return *this << r.att << r.lin << r.txt; }
  Dump& operator<<(const TJwwEntBlk& r) { return *this << r.att << r.px << r.py << r.nam; }
  Dump& operator<<(const TJwwEntSld2& r) { return *this << r.att << r.Color << r.x1 << r.y1 << r.x2 << r.y2; }
  Dump& operator<<(const TJwwEntSld3& r) {
    return *this << r.att << r.Color << r.x1 << r.y1 << r.x2 << r.y2 << r.x3 << r.y3;
  }
  Dump& operator<<(const TJwwEntSld4& r) {
    return *this << r.att << r.Color << r.x1 << r.y1 << r.x2 << r.y2 << r.x3 << r.y3 << r.x4 << r.y4;
  }
  Dump& operator<<(const TJwwEntSldC& r) {
    return *this << r.att << r.Color << r.cx << r.cy << r.cr << r.he << r.ka << r.sa << r.da << r.fl;
  }
  Dump& operator<<(const TJwwEntSldD& r) {
    return *this << r.att << r.Color << r.cx << r.cy << r.cr << r.he << r.ka << r.sa << r.da << r.ri;
  }

  // Copies the elements as raw memory, so it suits only plain numbers without padding or pointers.
  // The element count is not recorded.
  template <typename T>
  Dump& Table(const T* values, std::size_t n) {
    return Raw(values, n * sizeof(T));
  }

  // Writes the count and then just the records in use, so spare slots at the end of a block do not
  // affect a comparison.
  template <typename T>
  void List(const char* tag, const std::vector<T>& list, int count) {
    *this << "\n" << tag << " " << count << ":";
    for (int i = 0; i < count; ++i) *this << "\n  " << list[static_cast<std::size_t>(i)];
  }

 private:
  Dump& Raw(const void* p, std::size_t n) {
    str.append(static_cast<const char*>(p), n);
    return *this;
  }
};

// Everything the reader fills, MojiCode left out (it follows the encoding,
// not the text).
inline std::string Describe(const TJGdata& d) {
  // Two dumps are compared as strings, so this sequence is the format: fields must be written in
  // the same order for each container. The tags add nothing to the comparison but help to find the
  // section in which FirstDifference reports a mismatch.
  Dump o;
  o << "header " << d.Jikukaku << d.ZumenFile << d.ZumenXsize << d.ZumenYsize << d.Zusun << d.AreaX1 << d.AreaY1
    << d.AreaX2 << d.AreaY2 << d.WidF << d.IPointN;
  o << "\nscale ";
  o.Table(d.LGrpScale.data(), d.LGrpScale.size());
  o << "\nmojisyu ";
  for (const TJwwMojisyu& m : d.Mojisyu) o << m.mw << m.mh << m.md << m.mc;
  o << "\nrgb ";
  o.Table(d.RGB.data(), d.RGB.size());
  o << "\ncur " << d.CurLGrp << d.CurLay << d.CurCol << d.CurLtp << d.CurWid << d.CurMjs << d.CurMjsW << d.CurMjsH
    << d.CurMjsD << d.CurMjsC << d.CurFont;
  o << "\npoints ";
  for (const TJwwIndPoint& p : d.IPoints) o << p.flg << p.x << p.y << p.sta;
  o << "\nlayers ";
  o.Table(d.LGrpStat.data(), d.LGrpStat.size());
  for (const std::u16string& s : d.LGrpName) o << s;
  o.Table(d.LayStat.data(), d.LayStat.size());
  for (const std::u16string& s : d.LayName) o << s;
  o << "\nsunline " << d.EntSunLine;
  o << "\nindex " << d.EntN << ":";
  // Records kind and number together, so a changed drawing order shows up even when the lists
  // themselves are equal.
  for (int i = 0; i < d.EntN; ++i) o << d.EntNo[static_cast<std::size_t>(i)].yn << d.EntNo[static_cast<std::size_t>(i)].no;
  o.List("line", d.EntLine, d.EntLineN);
  o.List("circle", d.EntCirc, d.EntCircN);
  o.List("arc", d.EntArc, d.EntArcN);
  o.List("text", d.EntText, d.EntTextN);
  o.List("point", d.EntPnt, d.EntPntN);
  o.List("mark", d.EntMark, d.EntMarkN);
  o.List("dim", d.EntDim, d.EntDimN);
  o.List("block", d.EntBlk, d.EntBlkN);
  o.List("solid2", d.EntSld2, d.EntSld2N);
  o.List("solid3", d.EntSld3, d.EntSld3N);
  o.List("solid4", d.EntSld4, d.EntSld4N);
  o.List("solidC", d.EntSldC, d.EntSldCN);
  o.List("solidE", d.EntSldE, d.EntSldEN);
  o.List("solidO", d.EntSldO, d.EntSldON);
  o.List("solidG", d.EntSldG, d.EntSldGN);
  return o.str;
}

// Shows where two byte strings part, for check messages; bytes outside
// printable ASCII as \xNN.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
  // Stops at the first unequal byte, or at the end of the shorter string when one is the beginning
  // of the other. For equal strings it ends at their common length.
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // Starts up to 120 bytes before the difference, without going below zero. A difference at byte
  // 500 shows bytes 380 to 619 of both strings, as far as they reach. The start never passes the
  // end of either string, so substr cannot throw.
  const std::size_t from = i < 120 ? 0 : i - 120;
  const auto show = [](std::string_view s) {
    std::string out;
    for (const char c : s) {
      const auto u = static_cast<unsigned char>(c);
      if ((u >= 0x20 && u < 0x7F) || c == '\n') {
        out += c;
      } else {
        // Room for the backslash, the x, two hex digits and the terminating zero.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", u);
        out += hex;
      }
    }
    return out;
  };
  return "first difference at byte " + std::to_string(i) + "\n--- first:\n" + show(std::string_view(a).substr(from, 240)) +
         "\n--- second:\n" + show(std::string_view(b).substr(from, 240));
}

}  // namespace fuzzsupport
