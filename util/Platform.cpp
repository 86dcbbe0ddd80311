// The operating-system layer: a Windows implementation on the wide-character
// Win32 API and a POSIX one with UTF-8 paths and code page 932 built from
// iconv.

#include "Platform.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "Pacer.h"
#include "TextCodec.h"

namespace platform {
namespace {

std::atomic<KeyStateSource> g_escape_source{nullptr};
std::atomic<long long> g_write_fault_after{-1};
std::atomic<unsigned> g_temp_counter{0};
// The system's error code of the last failed file operation of this thread.
thread_local int g_file_error = 0;

// Keeps the system's error code of the call that failed, before cleaning up
// changes it (each platform below).
void KeepError();
void KeepError(int code) { g_file_error = code; }
// The codes kept for the write fault seam and for unusable names.
int DiskFullCode();
int InvalidNameCode();

// Reads a regular file of at most max_bytes (each platform below).
bool ReadRegularFile(const std::u16string& path, FileBytes& bytes, std::size_t spare_eighths,
                     std::size_t max_bytes, bool& too_large);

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
  const bool usable = !path.empty() && path.find(u'\0') == std::u16string::npos;
  if (!usable) KeepError(InvalidNameCode());
  return usable;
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

// The whole pages of 4 KiB within [begin, begin + bytes): the start rounded
// up, the end down; false when there is none.
bool WholePages(void* begin, std::size_t bytes, char*& first, std::size_t& length) {
  constexpr std::uintptr_t kPage = 4096;
  const auto from = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t start = (from + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (from + bytes) & ~(kPage - 1);
  if (bytes == 0 || end <= start) return false;
  first = reinterpret_cast<char*>(start);
  length = static_cast<std::size_t>(end - start);
  return true;
}

// True while the process pid exists (each platform below).
bool ProcessIsRunning(unsigned long pid);

// Calls on_name with the name of every entry of folder (each platform
// below); nothing when it cannot be listed.
void ForEachFileName(const std::u16string& folder, const std::function<void(std::u16string_view)>& on_name);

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
// Storage for a file of n bytes, not zero-filled, with spare_eighths
// eighths of n more room if the memory is there, else for the n bytes
// alone; std::bad_alloc when not even those fit.
FileBytes AllocateFileBytes(std::size_t n, std::size_t spare_eighths) {
  if (n == 0) return FileBytes{};
  const std::size_t spare = n / 8 * spare_eighths;
  if (spare > 0 && n <= std::numeric_limits<std::size_t>::max() - spare) {
    try {
      return FileBytes{std::make_unique_for_overwrite<char[]>(n + spare), 0, n + spare};
    } catch (const std::bad_alloc&) {
      // The bytes alone, then.
    }
  }
  return FileBytes{std::make_unique_for_overwrite<char[]>(n), 0, n};
}

}  // namespace

FileBytes CopyToFileBytes(std::string_view bytes, std::size_t spare_eighths) {
  FileBytes out = AllocateFileBytes(bytes.size(), spare_eighths);
  if (!bytes.empty()) std::memcpy(out.data.get(), bytes.data(), bytes.size());
  out.size = bytes.size();
  return out;
}

bool ReadWholeFile(const std::u16string& path, FileBytes& bytes, std::size_t spare_eighths) {
  bool too_large = false;
  return ReadRegularFile(path, bytes, spare_eighths, std::numeric_limits<std::size_t>::max(), too_large);
}

bool ReadWholeFile(const std::u16string& path, std::string& bytes) {
  bool too_large = false;
  return ReadFileUpTo(path, std::numeric_limits<std::size_t>::max(), bytes, too_large);
}

bool ReadFileUpTo(const std::u16string& path, std::size_t max_bytes, std::string& bytes, bool& too_large) {
  bytes.clear();
  too_large = false;
  try {
    FileBytes read;
    if (!ReadRegularFile(path, read, 0, max_bytes, too_large)) return false;
    bytes.assign(read.view());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool WriteFileReplacingInPieces(const std::u16string& path, const std::function<bool(const PieceWriter&)>& produce) {
  ReplacingFile file(path);
  if (!file.ok()) return false;
  const PieceWriter write = [&file](std::string_view bytes) { return file.Write(bytes); };
  // A throw leaves the temporary file to the writer, which removes it.
  if (!produce(write)) return false;
  return file.Commit();
}

// The throwing forms of std::filesystem here: the error_code forms are
// noexcept in the standard library at hand, and an allocation that fails
// inside one would end the program.
std::uint64_t FileSize(const std::u16string& path) {
  try {
    return static_cast<std::uint64_t>(std::filesystem::file_size(std::filesystem::path(path)));
  } catch (const std::exception&) {
    return 0;
  }
}

// The process id in the name of a temporary file that WriteFileReplacing
// made for a file whose name is prefix ("<name>."): "<prefix><pid>.<n>.tmp".
bool TemporaryOf(std::u16string_view name, std::u16string_view prefix, unsigned long& pid) {
  if (name.size() <= prefix.size() + 4 || name.substr(0, prefix.size()) != prefix) return false;
  if (name.substr(name.size() - 4) != u".tmp") return false;
  const std::u16string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  const std::size_t dot = middle.find(u'.');
  if (dot == 0 || dot == std::u16string_view::npos || dot + 1 == middle.size()) return false;
  unsigned long long n = 0;
  for (std::size_t i = 0; i < middle.size(); ++i) {
    const char16_t c = middle[i];
    if (i == dot) continue;
    if (c < u'0' || c > u'9') return false;
    if (i < dot && n < 100000000000ULL) n = n * 10 + (c - u'0');
  }
  if (n > 0xFFFFFFFFULL) return false;
  pid = static_cast<unsigned long>(n);
  return true;
}

void RemoveStaleTemporaries(const std::u16string& path) {
  // Best effort: what is not removed now, a later run removes. The folder
  // is listed by the system's own calls, as an allocation that fails inside
  // the standard library's listing would end the program.
  try {
    if (!UsablePath(path)) return;
    const std::filesystem::path target(path);
    const std::u16string prefix = target.filename().u16string() + u".";
    std::u16string folder = target.parent_path().u16string();
    if (folder.empty()) folder = u".";
    ForEachFileName(folder, [&](std::u16string_view name) {
      unsigned long pid = 0;
      if (!TemporaryOf(name, prefix, pid) || ProcessIsRunning(pid)) return;
      std::u16string file = folder;
      file.push_back(PathSeparator());
      file.append(name);
      FileDelete(file);
    });
  } catch (const std::exception&) {
    // The memory for it is not there.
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

void ForEachFileName(const std::u16string& folder, const std::function<void(std::u16string_view)>& on_name) {
  const std::u16string pattern = folder + u"\\*";
  WIN32_FIND_DATAW found;
  const UniqueFind search = FindHandle(FindFirstFileW(Wide(pattern), &found));
  if (!search) return;
  do {
    on_name(std::u16string_view(reinterpret_cast<const char16_t*>(found.cFileName)));
  } while (FindNextFileW(search.get(), &found));
}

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

namespace {

void KeepError() { KeepError(static_cast<int>(GetLastError())); }
int DiskFullCode() { return ERROR_DISK_FULL; }
int InvalidNameCode() { return ERROR_INVALID_NAME; }

bool ReadRegularFile(const std::u16string& path, FileBytes& bytes, std::size_t spare_eighths,
                     std::size_t max_bytes, bool& too_large) {
  bytes = FileBytes{};
  too_large = false;
  if (!UsablePath(path)) return false;
  // FILE_SHARE_READ only: nobody may write the file while it is read.
  UniqueHandle file = FileHandle(
      CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    KeepError();
    return false;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) {
    KeepError();
    return false;
  }
  if (static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
    too_large = true;
    KeepError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  if (static_cast<unsigned long long>(size.QuadPart) > std::string().max_size()) {
    KeepError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  const auto wanted = static_cast<std::size_t>(size.QuadPart);
  FileBytes read = AllocateFileBytes(wanted, spare_eighths);
  while (read.size < wanted) {
    const DWORD want = static_cast<DWORD>(std::min(kChunk, wanted - read.size));
    DWORD got = 0;
    if (!ReadFile(file.get(), read.data.get() + read.size, want, &got, nullptr)) {
      KeepError();
      return false;
    }
    if (got == 0) break;  // the file became shorter meanwhile
    read.size += got;
  }
  bytes = std::move(read);
  return true;
}

}  // namespace

std::u16string LastFileErrorText() {
  if (g_file_error == 0) return std::u16string();
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(g_file_error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The system's block, handed back with LocalFree.
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(text, &LocalFree);
  std::u16string out;
  if (n > 0 && text != nullptr) out.assign(reinterpret_cast<const char16_t*>(text), n);
  while (!out.empty() && (out.back() == u'\n' || out.back() == u'\r' || out.back() == u' ')) out.pop_back();
  if (out.empty()) {
    out = u"エラー ";
    for (const char c : std::to_string(g_file_error)) out.push_back(static_cast<char16_t>(c));
  }
  return out;
}

void DiscardPages(void* begin, std::size_t bytes) {
  char* first = nullptr;
  std::size_t length = 0;
  if (!WholePages(begin, bytes, first, length)) return;
  // MEM_RESET: the contents are no longer needed; unlocking pages that are
  // not locked takes them out of the working set.
  if (VirtualAlloc(first, length, MEM_RESET, PAGE_READWRITE) != nullptr) VirtualUnlock(first, length);
}

struct ReplacingFile::State {
  std::u16string path;
  std::u16string temp;
  UniqueHandle file;
  bool ok = false;
  bool committed = false;
  long long written = 0;
};

ReplacingFile::ReplacingFile(const std::u16string& path) : state_(std::make_unique<State>()) {
  State& s = *state_;
  if (!UsablePath(path)) return;
  RemoveStaleTemporaries(path);
  s.path = path;
  s.temp = TempNameFor(path, GetCurrentProcessId());
  s.file = FileHandle(CreateFileW(Wide(s.temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  s.ok = static_cast<bool>(s.file);  // when not, nothing was created
  if (!s.ok) KeepError();
}

ReplacingFile::~ReplacingFile() {
  State& s = *state_;
  if (!s.file || s.committed) return;
  s.file.reset();
  DeleteFileW(Wide(s.temp));
}

bool ReplacingFile::ok() const { return state_->ok; }

bool ReplacingFile::Write(std::string_view bytes) {
  State& s = *state_;
  while (s.ok && !bytes.empty()) {
    std::size_t allowed = 0;
    if (!AllowedChunk(s.written, std::min(kChunk, bytes.size()), allowed)) {
      KeepError(DiskFullCode());
      s.ok = false;
      break;
    }
    DWORD put = 0;
    if (!WriteFile(s.file.get(), bytes.data(), static_cast<DWORD>(allowed), &put, nullptr) || put != allowed) {
      KeepError();
      s.ok = false;
      break;
    }
    s.written += put;
    bytes.remove_prefix(put);
  }
  return s.ok;
}

bool ReplacingFile::Commit() {
  State& s = *state_;
  if (!s.file || s.committed) return false;
  // The system's reason for the first step that fails is kept.
  if (s.ok && FlushFileBuffers(s.file.get()) == 0) {
    KeepError();
    s.ok = false;
  }
  s.file.reset();
  if (s.ok && MoveFileExW(Wide(s.temp), Wide(s.path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    KeepError();
    s.ok = false;
  }
  if (!s.ok) DeleteFileW(Wide(s.temp));
  s.committed = true;
  return s.ok;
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
#include <sys/mman.h>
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

void ForEachFileName(const std::u16string& folder, const std::function<void(std::u16string_view)>& on_name) {
  const UniqueDir dir(opendir(NativePath(folder).c_str()));
  if (!dir) return;
  while (const dirent* entry = readdir(dir.get())) on_name(textcodec::Utf8ToUtf16(entry->d_name));
}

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

namespace {

void KeepError() { KeepError(errno); }
int DiskFullCode() { return ENOSPC; }
int InvalidNameCode() { return EINVAL; }

bool ReadRegularFile(const std::u16string& path, FileBytes& bytes, std::size_t spare_eighths,
                     std::size_t max_bytes, bool& too_large) {
  bytes = FileBytes{};
  too_large = false;
  if (!UsablePath(path)) return false;
  // Without O_NONBLOCK, opening a pipe would wait for a writer; the flag
  // changes nothing for the regular files that are read.
  const UniqueFd fd(open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    KeepError();
    return false;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    KeepError();
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_size < 0) {
    KeepError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    too_large = true;
    KeepError(EFBIG);
    return false;
  }
  const auto wanted = static_cast<std::size_t>(st.st_size);
  FileBytes read = AllocateFileBytes(wanted, spare_eighths);
  while (read.size < wanted) {
    const ssize_t got = ::read(fd.get(), read.data.get() + read.size, std::min(wanted - read.size, kReadChunk));
    if (got < 0) {
      if (errno == EINTR) continue;
      KeepError();
      return false;
    }
    if (got == 0) break;  // the file became shorter meanwhile
    read.size += static_cast<std::size_t>(got);
  }
  bytes = std::move(read);
  return true;
}

}  // namespace

std::u16string LastFileErrorText() {
  if (g_file_error == 0) return std::u16string();
  char buffer[256] = {};
  // The GNU strerror_r gives its text back; the XSI one fills buffer.
  const auto text = [&](auto result) -> const char* {
    if constexpr (std::is_same_v<decltype(result), int>) {
      return result == 0 ? buffer : "";
    } else {
      return result;
    }
  }(strerror_r(g_file_error, buffer, sizeof buffer));
  return textcodec::Utf8ToUtf16(text);
}

void DiscardPages(void* begin, std::size_t bytes) {
  char* first = nullptr;
  std::size_t length = 0;
  if (WholePages(begin, bytes, first, length)) madvise(first, length, MADV_DONTNEED);
}

struct ReplacingFile::State {
  std::string target;
  std::string temp;
  UniqueFd fd;
  bool ok = false;
  bool committed = false;
  long long written = 0;
};

ReplacingFile::ReplacingFile(const std::u16string& path) : state_(std::make_unique<State>()) {
  State& s = *state_;
  if (!UsablePath(path)) return;
  s.target = NativePath(path);
  RemoveStaleTemporaries(path);
  s.temp = NativePath(TempNameFor(path, static_cast<unsigned long>(getpid())));
  s.fd = UniqueFd(open(s.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!s.fd) {
    KeepError();
    return;  // nothing was created
  }
  // The replacement keeps the permissions of the file it replaces.
  struct stat old_state;
  if (stat(s.target.c_str(), &old_state) == 0 && S_ISREG(old_state.st_mode)) fchmod(s.fd.get(), old_state.st_mode & 07777);
  s.ok = true;
}

ReplacingFile::~ReplacingFile() {
  State& s = *state_;
  if (!s.fd || s.committed) return;
  s.fd.Close();
  unlink(s.temp.c_str());
}

bool ReplacingFile::ok() const { return state_->ok; }

bool ReplacingFile::Write(std::string_view bytes) {
  State& s = *state_;
  while (s.ok && !bytes.empty()) {
    std::size_t allowed = 0;
    if (!AllowedChunk(s.written, bytes.size(), allowed)) {
      KeepError(DiskFullCode());
      s.ok = false;
      break;
    }
    const ssize_t put = ::write(s.fd.get(), bytes.data(), allowed);
    if (put < 0) {
      if (errno == EINTR) continue;
      KeepError();
      s.ok = false;
      break;
    }
    s.written += put;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return s.ok;
}

bool ReplacingFile::Commit() {
  State& s = *state_;
  if (!s.fd || s.committed) return false;
  s.committed = true;
  // The system's reason for the first step that fails is kept.
  const auto failed = [&s] {
    if (s.ok) KeepError();
    s.ok = false;
  };
  if (s.ok && fsync(s.fd.get()) != 0) failed();
  if (!s.fd.Close()) failed();
  if (s.ok && rename(s.temp.c_str(), s.target.c_str()) != 0) failed();
  if (!s.ok) {
    unlink(s.temp.c_str());
    return false;
  }
  // Make the new name itself durable; a failure here loses nothing.
  const std::size_t slash = s.target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : s.target.substr(0, slash);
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
