// The part of the operating-system layer that is the same on every system:
// whole-file reading on top of each system's reader, the replacing writes,
// the temporary files' names and their clean-up, and the test seams. The
// system parts are PlatformWin32.cpp (the wide-character Win32 API) and
// PlatformPosix.cpp (UTF-8 paths, code page 932 built from iconv); the
// build compiles one of them.

#include "Platform.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "PlatformShared.h"

namespace platform {
namespace detail {
namespace {

std::atomic<KeyStateSource> g_escape_source{nullptr};
std::atomic<long long> g_write_fault_after{-1};
std::atomic<long long> g_read_fault_after{-1};
// The step fault seam: the step (-1 for none), how often yet, which error.
std::atomic<int> g_fault_step{-1};
std::atomic<int> g_fault_times{0};
std::atomic<bool> g_fault_held{false};
std::atomic<unsigned> g_temp_counter{0};
// The system's error code of the last failed file operation of this thread.
thread_local int g_file_error = 0;

}  // namespace

void KeepError(int code) { g_file_error = code; }
int KeptError() { return g_file_error; }

bool AllowedChunk(long long written, std::size_t wanted, std::size_t& allowed) {
  const long long fault = g_write_fault_after.load();
  allowed = wanted;
  if (fault < 0) return true;
  if (written >= fault) return false;
  const long long room = fault - written;
  if (static_cast<unsigned long long>(room) < wanted) allowed = static_cast<std::size_t>(room);
  return true;
}

bool ReadFails(std::size_t read_so_far) {
  const long long fault = g_read_fault_after.load();
  if (fault < 0 || read_so_far < static_cast<unsigned long long>(fault)) return false;
  KeepError(ReadFaultCode());
  return true;
}

bool StepFails(WriteStep step) {
  if (g_fault_step.load() != static_cast<int>(step)) return false;
  const int times = g_fault_times.load();
  if (times == 0) return false;
  if (times > 0) g_fault_times.store(times - 1);
  KeepError(g_fault_held.load() ? HeldFileCode() : DiskFullCode());
  return true;
}

bool UsablePath(const std::u16string& path) {
  const bool usable = !path.empty() && path.find(u'\0') == std::u16string::npos;
  if (!usable) KeepError(InvalidNameCode());
  return usable;
}

std::u16string TempNameFor(const std::u16string& path, unsigned long pid) {
  std::u16string name = path;
  name.push_back(u'.');
  for (const char c : std::to_string(pid)) name.push_back(static_cast<char16_t>(c));
  name.push_back(u'.');
  for (const char c : std::to_string(g_temp_counter.fetch_add(1))) name.push_back(static_cast<char16_t>(c));
  name.append(u".tmp");
  return name;
}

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

KeyStateSource EscapeKeySourceForTesting() { return g_escape_source.load(); }

}  // namespace detail

using namespace detail;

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

bool ReadFileUpTo(const std::u16string& path, std::size_t max_bytes, std::string& bytes, bool& too_large,
                  ReadSharing sharing) {
  bytes.clear();
  too_large = false;
  try {
    FileBytes read;
    if (!ReadRegularFile(path, read, 0, max_bytes, too_large, sharing)) return false;
    bytes.assign(read.view());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool SameFile(const std::u16string& path, const std::u16string& other) {
  // The error a later write keeps is not this question's.
  const int kept = KeptError();
  const bool same = [&] {
    if (!UsablePath(path) || !UsablePath(other)) return false;
    FileIdentity a, b;
    if (IdentityOf(path, a) && IdentityOf(other, b)) return a == b;
    // One is missing (or will not open): the same when it would be made
    // where the other is.
    FilePlace pa, pb;
    if (!PlaceOf(path, pa) || !PlaceOf(other, pb)) return false;
    if (!SameEntryName(pa.name, pb.name)) return false;
    if (pa.folder == pb.folder) return true;
    return !pa.folder_path.empty() && SameEntryName(pa.folder_path, pb.folder_path);
  }();
  KeepError(kept);
  return same;
}

bool WriteFileReplacing(const std::u16string& path, std::string_view bytes) {
  return WriteFileReplacingInPieces(path, [bytes](const PieceWriter& write) { return write(bytes); });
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

void SetReadFaultForTesting(long long fail_after_bytes) { g_read_fault_after.store(fail_after_bytes); }

void SetStepFaultForTesting(WriteStep step, int times, bool held) {
  g_fault_held.store(held);
  g_fault_times.store(times);
  g_fault_step.store(times == 0 ? -1 : static_cast<int>(step));
}

}  // namespace platform
