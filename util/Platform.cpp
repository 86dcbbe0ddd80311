// The operating-system layer: a Windows implementation on the wide-character
// Win32 API and a POSIX one with UTF-8 paths and code page 932 built from
// iconv.

#include "Platform.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "Pacer.h"
#include "TextCodec.h"

namespace platform {
namespace {

std::atomic<KeyStateSource> g_escape_source{nullptr};
std::atomic<long long> g_write_fault_after{-1};
std::atomic<unsigned> g_temp_counter{0};

// Bytes the next chunk may carry before the injected write fault strikes;
// false once the fault point is reached.
bool AllowedChunk(long long written, std::size_t wanted, std::size_t& allowed) {
  const long long fault = g_write_fault_after.load();
  allowed = wanted;
  if (fault < 0) return true;
  if (written >= fault) return false;
  const long long room = fault - written;
  if (static_cast<unsigned long long>(room) < wanted) allowed = static_cast<std::size_t>(room);
  return true;
}

// A usable file name: not empty and without U+0000, which would cut the
// name short at the system call and name another file.
bool UsablePath(const std::u16string& path) {
  return !path.empty() && path.find(u'\0') == std::u16string::npos;
}

// "<path>.<pid>.<counter>.tmp": beside the target, so that the final rename
// stays inside one volume, and unique per process and call.
std::u16string TempNameFor(const std::u16string& path, unsigned long pid) {
  std::u16string name = path;
  name.push_back(u'.');
  for (const char c : std::to_string(pid)) name.push_back(static_cast<char16_t>(c));
  name.push_back(u'.');
  for (const char c : std::to_string(g_temp_counter.fetch_add(1))) name.push_back(static_cast<char16_t>(c));
  name.append(u".tmp");
  return name;
}

// True while the process pid exists (each platform below).
bool ProcessIsRunning(unsigned long pid);

// Encoded bytes gather in a block on the stack and go to out a block at a
// time, so out grows by what is written and is never cleared first.
class ByteBlock {
 public:
  static constexpr std::size_t kSize = 16384;

  explicit ByteBlock(std::string& out) : out_(out) {}
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;

  // Room for n more bytes (n <= kSize); Commit tells where the writing
  // ended.
  char* Room(std::size_t n) {
    if (used_ + n > kSize) Flush();
    return block_ + used_;
  }
  void Commit(const char* end) { used_ = static_cast<std::size_t>(end - block_); }
  void Flush() {
    out_.append(block_, used_);
    used_ = 0;
  }
  // The target with everything so far in it, to append to directly.
  std::string& Flushed() {
    Flush();
    return out_;
  }

 private:
  std::string& out_;
  std::size_t used_ = 0;
  char block_[kSize];
};
// Room for n bytes that is not zero-filled; empty when n is 0 or the memory
// is not there (a huge file is then a file that cannot be read).
std::unique_ptr<char[]> AllocateBytes(std::size_t n) {
  if (n == 0) return nullptr;
  try {
    return std::make_unique_for_overwrite<char[]>(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Storage for a file of n bytes with spare_eighths eighths of n more room
// if the memory is there, else for the n bytes alone.
FileBytes AllocateFileBytes(std::size_t n, std::size_t spare_eighths) {
  const std::size_t spare = n / 8 * spare_eighths;
  if (spare > 0 && n <= std::numeric_limits<std::size_t>::max() - spare) {
    if (std::unique_ptr<char[]> room = AllocateBytes(n + spare)) return FileBytes{std::move(room), 0, n + spare};
  }
  std::unique_ptr<char[]> exact = AllocateBytes(n);
  const std::size_t capacity = exact ? n : 0;
  return FileBytes{std::move(exact), 0, capacity};
}

}  // namespace

FileBytes CopyToFileBytes(std::string_view bytes, std::size_t spare_eighths) {
  FileBytes out = AllocateFileBytes(bytes.size(), spare_eighths);
  if (!bytes.empty() && !out.data) throw std::bad_alloc();
  if (!bytes.empty()) std::memcpy(out.data.get(), bytes.data(), bytes.size());
  out.size = bytes.size();
  return out;
}

bool ReadWholeFile(const std::u16string& path, std::string& bytes) {
  bytes.clear();
  FileBytes read;
  if (!ReadWholeFile(path, read)) return false;
  try {
    bytes.assign(read.view());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void RemoveStaleTemporaries(const std::u16string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  const std::u16string prefix = target.filename().u16string() + u".";
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = fs::path(u".");
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u16string name = it->path().filename().u16string();
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - 4, 4, u".tmp") != 0) continue;
    const std::u16string_view middle(name.data() + prefix.size(), name.size() - prefix.size() - 4);
    const std::size_t dot = middle.find(u'.');
    if (dot == 0 || dot == std::u16string_view::npos || dot + 1 == middle.size()) continue;
    unsigned long long pid = 0;
    bool digits = true;
    for (std::size_t i = 0; i < middle.size() && digits; ++i) {
      const char16_t c = middle[i];
      if (i == dot) continue;
      if (c < u'0' || c > u'9') digits = false;
      else if (i < dot && pid < 100000000000ULL) pid = pid * 10 + (c - u'0');
    }
    if (!digits || pid > 0xFFFFFFFFULL) continue;
    if (ProcessIsRunning(static_cast<unsigned long>(pid))) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

void SetEscapeKeySourceForTesting(KeyStateSource source) { g_escape_source.store(source); }

void SetWriteFaultForTesting(long long fail_after_bytes) { g_write_fault_after.store(fail_after_bytes); }

}  // namespace platform

#ifdef _WIN32

#include <windows.h>

#include "HandleOwners.h"

namespace platform {
namespace {

bool ProcessIsRunning(unsigned long pid) {
  if (pid == GetCurrentProcessId()) return true;
  const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // exists, not ours
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

const wchar_t* Wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Chunks stay well below the 32-bit limits of ReadFile, WriteFile and the
// code-page conversions.
constexpr std::size_t kChunk = std::size_t{1} << 30;

}  // namespace

std::u16string ExecutablePath() {
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()), static_cast<DWORD>(path.size()));
    if (n == 0) return std::u16string();
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);  // truncated: try again with more room
  }
}

char16_t PathSeparator() { return u'\\'; }

bool FileExists(const std::u16string& path) {
  if (!UsablePath(path)) return false;
  const DWORD attributes = GetFileAttributesW(Wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  // A link: look at its target.
  UniqueHandle file = FileHandle(CreateFileW(Wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileDelete(const std::u16string& path) { return UsablePath(path) && DeleteFileW(Wide(path)) != 0; }

bool ReadWholeFile(const std::u16string& path, FileBytes& bytes, std::size_t spare_eighths) {
  bytes = FileBytes{};
  if (!UsablePath(path)) return false;
  // FILE_SHARE_READ only: nobody may write the file while it is read.
  UniqueHandle file = FileHandle(
      CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return false;
  if (static_cast<unsigned long long>(size.QuadPart) > std::string().max_size()) return false;
  const auto wanted = static_cast<std::size_t>(size.QuadPart);
  FileBytes read = AllocateFileBytes(wanted, spare_eighths);
  if (wanted > 0 && !read.data) return false;
  while (read.size < wanted) {
    const DWORD want = static_cast<DWORD>(std::min(kChunk, wanted - read.size));
    DWORD got = 0;
    if (!ReadFile(file.get(), read.data.get() + read.size, want, &got, nullptr)) return false;
    if (got == 0) break;  // the file became shorter meanwhile
    read.size += got;
  }
  bytes = std::move(read);
  return true;
}

bool WriteFileReplacingInPieces(const std::u16string& path, const std::function<bool(const PieceWriter&)>& produce) {
  if (!UsablePath(path)) return false;
  RemoveStaleTemporaries(path);
  const std::u16string temp = TempNameFor(path, GetCurrentProcessId());
  bool ok = false;
  {
    UniqueHandle file =
        FileHandle(CreateFileW(Wide(temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;  // nothing was created
    ok = true;
    long long written = 0;
    const PieceWriter write = [&](std::string_view bytes) {
      while (ok && !bytes.empty()) {
        std::size_t allowed = 0;
        if (!AllowedChunk(written, std::min(kChunk, bytes.size()), allowed)) {
          ok = false;
          break;
        }
        DWORD put = 0;
        if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(allowed), &put, nullptr) || put != allowed) {
          ok = false;
          break;
        }
        written += put;
        bytes.remove_prefix(put);
      }
      return ok;
    };
    try {
      if (!produce(write)) ok = false;
    } catch (...) {
      file.reset();
      DeleteFileW(Wide(temp));
      throw;
    }
    if (ok) ok = FlushFileBuffers(file.get()) != 0;
  }
  if (ok) ok = MoveFileExW(Wide(temp), Wide(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) DeleteFileW(Wide(temp));
  return ok;
}

bool WriteFileReplacing(const std::u16string& path, std::string_view bytes) {
  return WriteFileReplacingInPieces(path, [bytes](const PieceWriter& write) { return write(bytes); });
}

namespace {

// What the conversions need to know about a code page, found out once.
struct AnsiCodePageTraits {
  unsigned code_page = 0;
  // One or two bytes per character, and ASCII decoded and encoded as
  // itself: then ASCII is converted here, and only the other runs go to
  // the system.
  bool ascii_shortcut = false;
};

AnsiCodePageTraits ProbeCodePage(unsigned cp) {
  AnsiCodePageTraits traits;
  traits.code_page = cp;
  CPINFO info;
  if (cp == CP_UTF8 || !GetCPInfo(cp, &info) || info.MaxCharSize > 2) return traits;
  char bytes[128];
  wchar_t units[128];
  for (int c = 0; c < 128; ++c) bytes[c] = static_cast<char>(c);
  if (MultiByteToWideChar(cp, 0, bytes, 128, units, 128) != 128) return traits;
  for (int c = 0; c < 128; ++c) {
    if (units[c] != static_cast<wchar_t>(c)) return traits;
  }
  char back[128];
  if (WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, units, 128, back, 128, "?", nullptr) != 128) return traits;
  traits.ascii_shortcut = std::memcmp(bytes, back, sizeof bytes) == 0;
  return traits;
}

std::atomic<unsigned> g_code_page_for_testing{0};

const AnsiCodePageTraits& CodePageTraits() {
  static const AnsiCodePageTraits system = ProbeCodePage(GetACP());
  const unsigned chosen = g_code_page_for_testing.load();
  if (chosen == 0) return system;
  thread_local AnsiCodePageTraits tested;
  if (tested.code_page != chosen) tested = ProbeCodePage(chosen);
  return tested;
}

// MultiByteToWideChar on the whole of bytes; dst has room for bytes.size()
// units.
std::size_t DecodeBySystem(unsigned cp, std::string_view bytes, char16_t* dst) {
  std::size_t written = 0;
  while (!bytes.empty()) {
    // Cut long input only after a line feed: whether or not a lead byte
    // took it, the byte after it starts a character.
    std::size_t take = bytes.size();
    if (take > kChunk) {
      const std::size_t lf = bytes.rfind('\n', kChunk - 1);
      take = lf == std::string_view::npos ? kChunk : lf + 1;
    }
    const int in_len = static_cast<int>(take);
    const int got = MultiByteToWideChar(cp, 0, bytes.data(), in_len, reinterpret_cast<wchar_t*>(dst + written), in_len);
    if (got > 0) written += static_cast<std::size_t>(got);
    bytes.remove_prefix(take);
  }
  return written;
}

// WideCharToMultiByte without best fit on a run without surrogates,
// appended to out.
void EncodeBySystem(unsigned cp, std::u16string_view run, std::string& out) {
  while (!run.empty()) {
    const std::size_t take = std::min(run.size(), kChunk / 4);
    const auto* src = reinterpret_cast<const wchar_t*>(run.data());
    const int in_len = static_cast<int>(take);
    const int need = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, src, in_len, nullptr, 0, "?", nullptr);
    if (need > 0) {
      const std::size_t at = out.size();
      out.resize(at + static_cast<std::size_t>(need));
      WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, src, in_len, out.data() + at, need, "?", nullptr);
    } else {
      out.append(take, '?');
    }
    run.remove_prefix(take);
  }
}

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

unsigned AnsiCodePage() { return CodePageTraits().code_page; }

void SetAnsiCodePageForTesting(unsigned code_page) { g_code_page_for_testing.store(code_page); }

std::u16string AnsiToUtf16(std::string_view bytes) {
  if (AnsiCodePage() == CP_UTF8) return textcodec::Utf8ToUtf16(bytes);
  std::u16string out(bytes.size(), u'\0');
  out.resize(AnsiToUtf16(bytes, out.data()));
  return out;
}

std::size_t AnsiToUtf16(std::string_view bytes, char16_t* dst) {
  const AnsiCodePageTraits& traits = CodePageTraits();
  if (traits.code_page == CP_UTF8) {
    const std::u16string text = textcodec::Utf8ToUtf16(bytes);
    std::copy(text.begin(), text.end(), dst);
    return text.size();
  }
  if (!traits.ascii_shortcut) return DecodeBySystem(traits.code_page, bytes, dst);
  // An ASCII byte where a character starts is that character. Any other run
  // goes to the system up to and including the next byte below 0x40: no
  // lead byte is below 0x40, and whether the byte before takes it as its
  // trail byte or not, the byte after it starts a character. So every run
  // decodes exactly as it does within the whole.
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  char16_t* out = dst;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii = textcodec::WidenAscii(src + i, n - i, out);
    i += ascii;
    out += ascii;
    if (i == n) break;
    std::size_t end = i + 1;
    while (end < n && src[end] >= 0x40) ++end;
    if (end < n) ++end;
    out += DecodeBySystem(traits.code_page, bytes.substr(i, end - i), out);
    i = end;
  }
  return static_cast<std::size_t>(out - dst);
}

std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  AppendAnsi(out, text);
  return out;
}

namespace {

// Encodes text through block. ASCII is narrowed here when the code page
// allows it; the runs between go to the system. A surrogate pair or a lone
// surrogate is one character that no ANSI code page holds: one "?".
void EncodeAnsi(const AnsiCodePageTraits& traits, std::u16string_view text, ByteBlock& block) {
  const char16_t* const units = text.data();
  const std::size_t n = text.size();
  const char16_t first_to_system = traits.ascii_shortcut ? 0x80 : 0;
  std::size_t i = 0;
  while (i < n) {
    if (traits.ascii_shortcut) {
      const std::size_t room = std::min(n - i, ByteBlock::kSize);
      char* dst = block.Room(room);
      const std::size_t ascii = textcodec::NarrowAscii(units + i, room, dst);
      block.Commit(dst + ascii);
      i += ascii;
      if (ascii == room) continue;
    }
    std::size_t end = i;
    while (end < n && units[end] >= first_to_system && !IsSurrogate(units[end])) ++end;
    if (end > i) {
      EncodeBySystem(traits.code_page, text.substr(i, end - i), block.Flushed());
      i = end;
      continue;
    }
    const bool pair = units[i] <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    char* dst = block.Room(1);
    *dst++ = '?';
    block.Commit(dst);
    i += pair ? 2 : 1;
  }
}

}  // namespace

void AppendAnsi(std::string& out, std::u16string_view text) {
  const AnsiCodePageTraits& traits = CodePageTraits();
  if (traits.code_page == CP_UTF8) {
    textcodec::AppendUtf8(out, text);
    return;
  }
  ByteBlock block(out);
  EncodeAnsi(traits, text, block);
  block.Flush();
}

void AppendAnsiLines(std::string& out, std::span<const std::u16string> lines) {
  const AnsiCodePageTraits& traits = CodePageTraits();
  if (traits.code_page == CP_UTF8 || !traits.ascii_shortcut) {
    // Everything goes to the converter: on batches of whole lines, which
    // keeps its per-call cost small; a pair never spans two lines.
    constexpr std::size_t kBatch = 1 << 18;
    std::u16string batch;
    batch.reserve(kBatch + 2);
    for (const std::u16string& line : lines) {
      if (!batch.empty() && batch.size() + line.size() + 2 > kBatch) {
        AppendAnsi(out, batch);
        batch.clear();
      }
      batch.append(line);
      batch.append(u"\r\n");
    }
    if (!batch.empty()) AppendAnsi(out, batch);
    return;
  }
  ByteBlock block(out);
  for (const std::u16string& line : lines) {
    EncodeAnsi(traits, line, block);
    char* end = block.Room(2);
    *end++ = '\r';
    *end++ = '\n';
    block.Commit(end);
  }
  block.Flush();
}

bool EscapeKeyDown() {
  if (const KeyStateSource source = g_escape_source.load()) return source();
  // The long loops ask every 100 entities, and each question is a round
  // trip to the window system under Wine: one answer serves 10 ms, still
  // far below the time a press lasts.
  static Pacer pacer(std::chrono::milliseconds(10));
  static bool down = false;
  if (pacer.Due(Pacer::Clock::now())) down = (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
  return down;
}

void DefaultBeep() { MessageBeep(0xFFFF); }

}  // namespace platform

#else  // POSIX

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "HandleOwners.h"

namespace platform {
namespace {

bool ProcessIsRunning(unsigned long pid) {
  if (pid == 0 || pid > 0x7FFFFFFFUL) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string NativePath(const std::u16string& path) { return textcodec::Utf16ToUtf8(path); }

// Reads stay far below what one read call may return.
constexpr std::size_t kReadChunk = std::size_t{1} << 30;

// Code page 932 as Windows has it, as lookup tables filled from iconv's
// "CP932" once. ("SHIFT_JIS" would map 5C to the yen sign.)
class CodePage932 {
 public:
  static const CodePage932& Get() {
    static const CodePage932 instance;
    return instance;
  }

  std::size_t Decode(std::string_view bytes, char16_t* dst) const;
  void Encode(std::u16string_view text, ByteBlock& block) const;

 private:
  static constexpr char16_t kUndecodable = u'\u30FB';
  static constexpr std::uint16_t kUnmappable = 0xFFFF;

  CodePage932();

  bool lead_[256] = {};
  char16_t single_[256] = {};
  std::vector<char16_t> pair_;        // [lead * 256 + trail]
  std::vector<std::uint16_t> encode_;  // BMP unit -> byte or byte pair
};

// One conversion through iconv; false when iconv rejects the input.
bool IconvOne(iconv_t cd, const char* in, std::size_t in_len, char* out, std::size_t out_cap, std::size_t& out_len) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in);
  char* dst = out;
  std::size_t src_left = in_len;
  std::size_t dst_left = out_cap;
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) || src_left != 0) return false;
  if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) return false;
  out_len = out_cap - dst_left;
  return true;
}

CodePage932::CodePage932() : pair_(256 * 256, kUndecodable), encode_(65536, kUnmappable) {
  for (int b = 0; b < 256; ++b) {
    lead_[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    single_[b] = kUndecodable;
  }
  // Without iconv's tables only ASCII and half-width katakana are known.
  for (int b = 0; b < 0x80; ++b) single_[b] = static_cast<char16_t>(b);
  for (int b = 0xA1; b <= 0xDF; ++b) single_[b] = static_cast<char16_t>(0xFF61 + (b - 0xA1));
  // Single bytes that Windows decodes although they stand for no character.
  single_[0x80] = u'\u0080';
  single_[0xA0] = u'\uF8F0';
  single_[0xFD] = u'\uF8F1';
  single_[0xFE] = u'\uF8F2';
  single_[0xFF] = u'\uF8F3';

  const UniqueIconv to_utf16(iconv_open("UTF-16LE", "CP932"));
  const UniqueIconv from_utf16(iconv_open("CP932", "UTF-16LE"));
  if (to_utf16) {
    char out[8];
    std::size_t out_len = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
      if (!lead_[lead]) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        if (IconvOne(to_utf16.get(), in, 2, out, sizeof out, out_len) && out_len == 2) {
          pair_[lead * 256 + trail] = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                            (static_cast<unsigned char>(out[1]) << 8));
        }
      }
    }
  }
  for (int b = 0; b < 256; ++b) {
    if (!lead_[b] && single_[b] != kUndecodable) encode_[single_[b]] = static_cast<std::uint16_t>(b);
  }
  if (from_utf16) {
    char out[8];
    std::size_t out_len = 0;
    for (std::uint32_t u = 0x80; u < 0x10000; ++u) {
      if (u >= 0xD800 && u <= 0xDFFF) continue;
      if (u >= 0xFF61 && u <= 0xFF9F) continue;  // single bytes, set above
      const char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
      if (!IconvOne(from_utf16.get(), in, 2, out, sizeof out, out_len)) continue;
      // Only mappings that decode back to the same character: iconv also
      // gives approximations (U+00A5 as 5C), which Windows refuses without
      // best fit.
      if (out_len == 2) {
        const unsigned char lead = static_cast<unsigned char>(out[0]);
        const unsigned char trail = static_cast<unsigned char>(out[1]);
        if (lead_[lead] && pair_[lead * 256u + trail] == u) {
          encode_[u] = static_cast<std::uint16_t>((lead << 8) | trail);
        }
      } else if (out_len == 1) {
        const unsigned char b = static_cast<unsigned char>(out[0]);
        if (!lead_[b] && single_[b] == u) encode_[u] = b;
      }
    }
  }
}

std::size_t CodePage932::Decode(std::string_view bytes, char16_t* const first) const {
  char16_t* dst = first;
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii = textcodec::WidenAscii(src + i, n - i, dst);
    i += ascii;
    dst += ascii;
    if (i == n) break;
    const unsigned char b = src[i];
    if (lead_[b] && i + 1 < n && src[i + 1] != 0) {
      // A lead byte takes the next byte whatever it is, except U+0000,
      // exactly as Windows does; an invalid pair becomes one U+30FB.
      *dst++ = pair_[b * 256u + src[i + 1]];
      i += 2;
    } else {
      *dst++ = single_[b];
      ++i;
    }
  }
  return static_cast<std::size_t>(dst - first);
}

void CodePage932::Encode(std::u16string_view text, ByteBlock& block) const {
  const std::size_t n = text.size();
  const char16_t* const units = text.data();
  std::size_t i = 0;
  while (i < n) {
    // At most two bytes per unit; a surrogate pair may take both of its
    // units in the last step, for one byte.
    const std::size_t stop = std::min(n, i + ByteBlock::kSize / 4);
    char* dst = block.Room(2 * (stop - i));
    while (i < stop) {
      const std::size_t ascii = textcodec::NarrowAscii(units + i, stop - i, dst);
      i += ascii;
      dst += ascii;
      if (i == stop) break;
      const char16_t c = units[i];
      if (c >= 0xD800 && c <= 0xDFFF) {
        // A surrogate pair is one character outside the code page: one "?".
        const bool pair = c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
        *dst++ = '?';
        i += pair ? 2 : 1;
        continue;
      }
      const std::uint16_t e = encode_[c];
      if (e == kUnmappable) {
        *dst++ = '?';
      } else if (e > 0xFF) {
        *dst++ = static_cast<char>(e >> 8);
        *dst++ = static_cast<char>(e & 0xFF);
      } else {
        *dst++ = static_cast<char>(e);
      }
      ++i;
    }
    block.Commit(dst);
  }
}

}  // namespace

std::u16string ExecutablePath() {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::u16string();
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return textcodec::Utf8ToUtf16(buf);
    }
    buf.resize(buf.size() * 2);  // possibly truncated: try again with more room
  }
}

char16_t PathSeparator() { return u'/'; }

bool FileExists(const std::u16string& path) {
  if (!UsablePath(path)) return false;
  struct stat st;
  return stat(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileDelete(const std::u16string& path) {
  if (!UsablePath(path)) return false;
  const std::string native = NativePath(path);
  struct stat st;
  // unlink would remove a link to a folder too; only files are deleted.
  if (stat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(native.c_str()) == 0;
}

bool ReadWholeFile(const std::u16string& path, FileBytes& bytes, std::size_t spare_eighths) {
  bytes = FileBytes{};
  if (!UsablePath(path)) return false;
  // Without O_NONBLOCK, opening a pipe would wait for a writer; the flag
  // changes nothing for the regular files that are read.
  const UniqueFd fd(open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  const auto wanted = static_cast<std::size_t>(st.st_size);
  FileBytes read = AllocateFileBytes(wanted, spare_eighths);
  if (wanted > 0 && !read.data) return false;
  while (read.size < wanted) {
    const ssize_t got = ::read(fd.get(), read.data.get() + read.size, std::min(wanted - read.size, kReadChunk));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;  // the file became shorter meanwhile
    read.size += static_cast<std::size_t>(got);
  }
  bytes = std::move(read);
  return true;
}

bool WriteFileReplacingInPieces(const std::u16string& path, const std::function<bool(const PieceWriter&)>& produce) {
  if (!UsablePath(path)) return false;
  const std::string target = NativePath(path);
  RemoveStaleTemporaries(path);
  const std::string temp = NativePath(TempNameFor(path, static_cast<unsigned long>(getpid())));
  UniqueFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return false;  // nothing was created
  // The replacement keeps the permissions of the file it replaces.
  struct stat old_state;
  if (stat(target.c_str(), &old_state) == 0 && S_ISREG(old_state.st_mode)) fchmod(fd.get(), old_state.st_mode & 07777);
  bool ok = true;
  long long written = 0;
  const PieceWriter write = [&](std::string_view bytes) {
    while (ok && !bytes.empty()) {
      std::size_t allowed = 0;
      if (!AllowedChunk(written, bytes.size(), allowed)) {
        ok = false;
        break;
      }
      const ssize_t put = ::write(fd.get(), bytes.data(), allowed);
      if (put < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      written += put;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return ok;
  };
  try {
    if (!produce(write)) ok = false;
  } catch (...) {
    fd.Close();
    unlink(temp.c_str());
    throw;
  }
  if (ok) ok = fsync(fd.get()) == 0;
  if (!fd.Close()) ok = false;
  if (ok) ok = rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // Make the new name itself durable; a failure here loses nothing.
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const UniqueFd folder_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd) fsync(folder_fd.get());
  return true;
}

bool WriteFileReplacing(const std::u16string& path, std::string_view bytes) {
  return WriteFileReplacingInPieces(path, [bytes](const PieceWriter& write) { return write(bytes); });
}

unsigned AnsiCodePage() { return 932; }

void SetAnsiCodePageForTesting(unsigned) {}

std::u16string AnsiToUtf16(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  out.resize(CodePage932::Get().Decode(bytes, out.data()));
  return out;
}

std::size_t AnsiToUtf16(std::string_view bytes, char16_t* dst) { return CodePage932::Get().Decode(bytes, dst); }

std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  AppendAnsi(out, text);
  return out;
}

void AppendAnsi(std::string& out, std::u16string_view text) {
  ByteBlock block(out);
  CodePage932::Get().Encode(text, block);
  block.Flush();
}

void AppendAnsiLines(std::string& out, std::span<const std::u16string> lines) {
  const CodePage932& code_page = CodePage932::Get();
  ByteBlock block(out);
  for (const std::u16string& line : lines) {
    code_page.Encode(line, block);
    char* end = block.Room(2);
    *end++ = '\r';
    *end++ = '\n';
    block.Commit(end);
  }
  block.Flush();
}

bool EscapeKeyDown() {
  if (const KeyStateSource source = g_escape_source.load()) return source();
  return false;
}

void DefaultBeep() {}

}  // namespace platform

#endif
