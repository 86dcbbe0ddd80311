// The Win32 part of the operating-system layer: the wide-character API,
// and the ANSI code page through the system's own conversions.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "HandleOwners.h"
#include "Pacer.h"
#include "Platform.h"
#include "PlatformShared.h"
#include "TextCodec.h"

namespace platform {
namespace detail {

bool ProcessIsRunning(unsigned long pid) {
  if (pid == GetCurrentProcessId()) return true;
  const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // exists, not ours
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

namespace {

const wchar_t* Wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

}  // namespace

void ForEachFileName(const std::u16string& folder, const std::function<void(std::u16string_view)>& on_name) {
  const std::u16string pattern = folder + u"\\*";
  WIN32_FIND_DATAW found;
  const UniqueFind search = FindHandle(FindFirstFileW(Wide(pattern), &found));
  if (!search) return;
  do {
    on_name(std::u16string_view(reinterpret_cast<const char16_t*>(found.cFileName)));
  } while (FindNextFileW(search.get(), &found));
}

namespace {

// Chunks stay well below the 32-bit limits of ReadFile, WriteFile and the
// code-page conversions.
constexpr std::size_t kChunk = std::size_t{1} << 30;

}  // namespace
}  // namespace detail

using namespace detail;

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
  UniqueFile file(CreateFileW(Wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileDelete(const std::u16string& path) { return UsablePath(path) && DeleteFileW(Wide(path)) != 0; }

namespace detail {

namespace {

// Opened for its attributes alone, which no holder's sharing refuses;
// folders too.
UniqueFile OpenForQuery(const std::u16string& path) {
  return UniqueFile(CreateFileW(Wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool IdentityOfHandle(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity = FileIdentity{info.dwVolumeSerialNumber,
                          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

std::u16string FinalPathOf(HANDLE handle) {
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle, reinterpret_cast<wchar_t*>(path.data()),
                                              static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return std::u16string();
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);  // n is the room it needs
  }
}

std::u16string FullPathOf(const std::u16string& path) {
  std::u16string full(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(Wide(path), static_cast<DWORD>(full.size()),
                                     reinterpret_cast<wchar_t*>(full.data()), nullptr);
    if (n == 0) return std::u16string();
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n + 1);
  }
}

}  // namespace

bool IdentityOf(const std::u16string& path, FileIdentity& identity) {
  const UniqueFile file = OpenForQuery(path);
  return file && IdentityOfHandle(file.get(), identity);
}

bool PlaceOf(const std::u16string& path, FilePlace& place) {
  // The full path has "..", "." and "/" resolved.
  const std::u16string full = FullPathOf(path);
  const std::size_t slash = full.rfind(u'\\');
  if (slash == std::u16string::npos) return false;
  std::u16string name = full.substr(slash + 1);
  // "name:stream" is a stream of the file name; trailing dots and blanks
  // are dropped, as the system stores the name.
  name = name.substr(0, name.find(u':'));
  while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.pop_back();
  if (name.empty()) return false;
  // The folder with its final separator, which a root ("C:\", a share) needs.
  const std::u16string folder = full.substr(0, slash + 1);
  const UniqueFile handle = OpenForQuery(folder);
  if (!handle || !IdentityOfHandle(handle.get(), place.folder)) return false;
  place.folder_path = FinalPathOf(handle.get());
  place.name = std::move(name);
  return true;
}

// Names compare as the file system does: every letter in either case.
bool SameEntryName(std::u16string_view a, std::u16string_view b) {
  return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                              reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

void KeepError() { KeepError(static_cast<int>(GetLastError())); }
int DiskFullCode() { return ERROR_DISK_FULL; }
int InvalidNameCode() { return ERROR_INVALID_NAME; }
int HeldFileCode() { return ERROR_SHARING_VIOLATION; }
int ReadFaultCode() { return ERROR_READ_FAULT; }

// A file that another process holds open without delete sharing gives
// ERROR_SHARING_VIOLATION or ERROR_ACCESS_DENIED (Wine gives the latter for
// any open handle); a locked range gives ERROR_LOCK_VIOLATION.
bool ErrorMayPass(int code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION;
}

void PauseMilliseconds(unsigned ms) { Sleep(ms); }

namespace {

// Opens a file to read it and gives its size; the error kept when it is
// missing or cannot be opened.
bool OpenFileToRead(const std::u16string& path, ReadSharing sharing, UniqueFile& file, LARGE_INTEGER& size) {
  if (!UsablePath(path)) return false;
  // The tool's own files: FILE_SHARE_READ only, so nobody writes them while
  // they are read. A file the user picks may be open in another program,
  // which then must have allowed reading.
  const DWORD share = sharing == ReadSharing::kAnyone ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                                      : FILE_SHARE_READ;
  file = UniqueFile(
      CreateFileW(Wide(path), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    KeepError();
    return false;
  }
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) {
    KeepError();
    return false;
  }
  return true;
}

}  // namespace

bool ReadRegularFile(const std::u16string& path, FileBytes& bytes, std::size_t spare_eighths,
                     std::size_t max_bytes, bool& too_large, ReadSharing sharing) {
  bytes = FileBytes{};
  too_large = false;
  UniqueFile file;
  LARGE_INTEGER size;
  if (!OpenFileToRead(path, sharing, file, size)) return false;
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

}  // namespace detail

struct PieceReader::Handle {
  UniqueFile file;
};

PieceReader::PieceReader() = default;
PieceReader::~PieceReader() = default;

bool PieceReader::Open(const std::u16string& path) {
  auto handle = std::make_unique<Handle>();
  LARGE_INTEGER size;
  if (!OpenFileToRead(path, ReadSharing::kNoWriters, handle->file, size)) return false;
  if (static_cast<unsigned long long>(size.QuadPart) > std::numeric_limits<std::size_t>::max()) {
    KeepError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  handle_ = std::move(handle);
  size_ = static_cast<std::size_t>(size.QuadPart);
  read_ = 0;
  failed_ = false;
  return true;
}

std::size_t PieceReader::Read(char* to, std::size_t n) {
  n = std::min({n, size_ - read_, kChunk});
  if (!handle_ || failed_ || n == 0) return 0;
  if (ReadFails(read_)) {
    failed_ = true;
    return 0;
  }
  DWORD got = 0;
  if (!ReadFile(handle_->file.get(), to, static_cast<DWORD>(n), &got, nullptr)) {
    KeepError();
    failed_ = true;
    return 0;
  }
  read_ += got;
  if (got == 0) read_ = size_;  // the file became shorter meanwhile
  return got;
}

std::u16string LastFileErrorText() {
  const int error = KeptError();
  if (error == 0) return std::u16string();
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The system's block, handed back with LocalFree.
  const UniqueLocalMemory owned(text);
  std::u16string out;
  if (n > 0 && text != nullptr) out.assign(reinterpret_cast<const char16_t*>(text), n);
  while (!out.empty() && (out.back() == u'\n' || out.back() == u'\r' || out.back() == u' ')) out.pop_back();
  if (out.empty()) {
    out = u"エラー ";
    for (const char c : std::to_string(error)) out.push_back(static_cast<char16_t>(c));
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
  UniqueFile file;
  bool ok = false;
  bool committed = false;
  long long written = 0;
  int error = 0;  // the system's code of the first step that failed

  void Failed() {
    if (error == 0) error = KeptError();
    ok = false;
  }
};

namespace {

// Removes a temporary file, also when a scanner still holds it for a moment.
void RemoveTemporary(const std::u16string& temp) {
  TriedAgainWhileHeld([&temp] {
    if (DeleteFileW(Wide(temp)) != 0) return true;
    KeepError();
    return false;
  });
}

}  // namespace

ReplacingFile::ReplacingFile(const std::u16string& path) : state_(std::make_unique<State>()) {
  State& s = *state_;
  if (!UsablePath(path)) {
    s.Failed();
    return;
  }
  RemoveStaleTemporaries(path);
  s.path = path;
  s.temp = TempNameFor(path, GetCurrentProcessId());
  if (StepFails(WriteStep::Create)) {
    s.Failed();
    return;  // nothing was created
  }
  s.file = UniqueFile(CreateFileW(Wide(s.temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  s.ok = static_cast<bool>(s.file);  // when not, nothing was created
  if (!s.ok) {
    KeepError();
    s.Failed();
  }
}

ReplacingFile::~ReplacingFile() {
  State& s = *state_;
  if (!s.file || s.committed) return;
  s.file.Close();
  const int kept = KeptError();
  RemoveTemporary(s.temp);
  KeepError(kept);
}

bool ReplacingFile::ok() const { return state_->ok; }

bool ReplacingFile::Write(std::string_view bytes) {
  State& s = *state_;
  const bool written = WriteInChunks(bytes, s.written, s.ok, [&s](const char* data, std::size_t size, std::size_t& put) {
    const auto want = static_cast<DWORD>(std::min(kChunk, size));
    DWORD done = 0;
    if (!WriteFile(s.file.get(), data, want, &done, nullptr) || done != want) {
      KeepError();
      return false;
    }
    put = done;
    return true;
  });
  if (!written) s.Failed();
  return written;
}

bool ReplacingFile::Commit() {
  State& s = *state_;
  if (!s.file || s.committed) {
    if (s.error != 0) KeepError(s.error);
    return false;
  }
  s.committed = true;
  // The system's reason for the first step that fails is kept.
  if (s.ok && StepFails(WriteStep::Flush)) s.Failed();
  if (s.ok && FlushFileBuffers(s.file.get()) == 0) {
    KeepError();
    s.Failed();
  }
  s.file.Close();
  if (s.ok && !TriedAgainWhileHeld([&s] {
        if (StepFails(WriteStep::Replace)) return false;
        if (MoveFileExW(Wide(s.temp), Wide(s.path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
          return true;
        }
        KeepError();
        return false;
      }, [&s] {
        // A folder of that name refuses with the same error, and for good.
        const DWORD attributes = GetFileAttributesW(Wide(s.path));
        return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
      })) {
    s.Failed();
  }
  if (s.ok) return true;
  RemoveTemporary(s.temp);
  KeepError(s.error);
  return false;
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

std::string AnsiTablesErrorForTesting(const char*) { return std::string(); }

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
  return DecodeAroundAscii(bytes, dst, [&traits, bytes](std::size_t i, char16_t*& out) {
    const std::size_t n = bytes.size();
    std::size_t end = i + 1;
    while (end < n && static_cast<unsigned char>(bytes[end]) >= 0x40) ++end;
    if (end < n) ++end;
    out += DecodeBySystem(traits.code_page, bytes.substr(i, end - i), out);
    return end;
  });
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
  if (const KeyStateSource source = EscapeKeySourceForTesting()) return source();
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
