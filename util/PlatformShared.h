// What the platform layer's common part (Platform.cpp) and its two system
// parts (PlatformWin32.cpp, PlatformPosix.cpp) share. Not for other users:
// they include Platform.h; the tests reach the temporary names here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Platform.h"
#include "TextCodec.h"

namespace platform::detail {

// Keeps the system's error code of the call that failed, before cleaning up
// changes it; LastFileErrorText gives its words. KeepError() takes the
// system's own last error (each system part).
void KeepError(int code);
void KeepError();
int KeptError();
// The codes kept for the write fault seam and for unusable names (each
// system part).
int DiskFullCode();
int InvalidNameCode();

// The code a held file gives (each system part), for the step fault seam.
int HeldFileCode();
// True for a refusal that passes once another process lets go of the file
// (each system part): sharing and access errors on Windows, EBUSY on POSIX.
// A full disk or a missing folder does not pass.
bool ErrorMayPass(int code);
// Waits ms milliseconds (each system part).
void PauseMilliseconds(unsigned ms);

// The code of a failed read, for the read fault seam (each system part).
int ReadFaultCode();
// True when the read fault seam fails a read after read_so_far bytes of a
// file; keeps its error then.
bool ReadFails(std::size_t read_so_far);

// True when the step fault seam makes step fail now; keeps its error then.
bool StepFails(WriteStep step);

// A replace, or the removal of a temporary file, is tried this often, the
// tries this far apart: about 2 s in all, long enough for a scanner or an
// indexer to let go of a file just written, short enough not to keep the
// user waiting.
constexpr int kReplaceTries = 10;
constexpr unsigned kReplacePauseMs = 220;

// Calls attempt (which keeps the system's error and answers false when it
// fails) until it succeeds, its error cannot pass (ErrorMayPass, and
// may_pass, which can rule out more), or kReplaceTries tries are done.
template <class Attempt, class MayPass>
bool TriedAgainWhileHeld(Attempt&& attempt, MayPass&& may_pass) {
  for (int tries = 1;; ++tries) {
    if (attempt()) return true;
    if (tries == kReplaceTries || !ErrorMayPass(KeptError()) || !may_pass()) return false;
    PauseMilliseconds(kReplacePauseMs);
  }
}
template <class Attempt>
bool TriedAgainWhileHeld(Attempt&& attempt) {
  return TriedAgainWhileHeld(attempt, [] { return true; });
}

// A usable file name: not empty and without U+0000, which would cut the
// name short at the system call and name another file. Keeps
// InvalidNameCode when not.
bool UsablePath(const std::u16string& path);

// "<path>.<pid>.<counter>.tmp": beside the target, so that the final rename
// stays inside one volume, and unique per process and call.
std::u16string TempNameFor(const std::u16string& path, unsigned long pid);
// The process id in the name of a temporary file that TempNameFor made for
// a file whose name is prefix ("<name>."): "<prefix><pid>.<n>.tmp" with
// decimal pid and n; false for any other name or a pid above 32 bits.
bool TemporaryOf(std::u16string_view name, std::u16string_view prefix, unsigned long& pid);

// True while the process pid exists (each system part).
bool ProcessIsRunning(unsigned long pid);
// Calls on_name with the name of every entry of folder (each system part);
// nothing when it cannot be listed.
void ForEachFileName(const std::u16string& folder, const std::function<void(std::u16string_view)>& on_name);

// The whole pages of 4 KiB within [begin, begin + bytes): the start rounded
// up, the end down; false when there is none.
bool WholePages(void* begin, std::size_t bytes, char*& first, std::size_t& length);

// Storage for a file of n bytes, not zero-filled, with spare_eighths
// eighths of n more room if the memory is there, else for the n bytes
// alone; std::bad_alloc when not even those fit.
FileBytes AllocateFileBytes(std::size_t n, std::size_t spare_eighths);
// Reads a regular file of at most max_bytes (each system part).
bool ReadRegularFile(const std::u16string& path, FileBytes& bytes, std::size_t spare_eighths,
                     std::size_t max_bytes, bool& too_large, ReadSharing sharing = ReadSharing::kNoWriters);

// What the system tells one file or folder by (each system part).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};
// Where a file is or would be: its folder, and its name as the system
// stores it.
struct FilePlace {
  FileIdentity folder;
  std::u16string folder_path;  // the folder's final path, links resolved
  std::u16string name;
};
// The identity of the existing file or folder path, links followed; false
// when it cannot be opened (each system part).
bool IdentityOf(const std::u16string& path, FileIdentity& identity);
// The place of path, existing or not; false when its folder cannot be
// opened (each system part).
bool PlaceOf(const std::u16string& path, FilePlace& place);
// Whether two names, or two final folder paths, name one entry (each
// system part: ASCII and other letters in either case on Windows).
bool SameEntryName(std::u16string_view a, std::u16string_view b);

// Bytes the next chunk may carry before the injected write fault strikes;
// false once the fault point is reached.
bool AllowedChunk(long long written, std::size_t wanted, std::size_t& allowed);

// ReplacingFile::Write of both system parts: hands bytes to
// write_some(data, size, put) until all are written, ok turns false, or the
// injected write fault strikes. write_some writes at most size bytes and
// tells how many in put, or keeps the system's error and answers false.
template <class WriteSome>
bool WriteInChunks(std::string_view bytes, long long& written, bool& ok, WriteSome&& write_some) {
  while (ok && !bytes.empty()) {
    std::size_t allowed = 0;
    if (!AllowedChunk(written, bytes.size(), allowed)) {
      KeepError(DiskFullCode());
      ok = false;
      break;
    }
    std::size_t put = 0;
    if (!write_some(bytes.data(), allowed, put)) {
      ok = false;
      break;
    }
    written += static_cast<long long>(put);
    bytes.remove_prefix(put);
  }
  return ok;
}

// The ANSI decoding of both system parts: ASCII is widened here, and at
// each other byte decode_from(i, out) decodes from bytes[i] on what the
// code page needs (a character or a longer run), writes its units at out,
// moves out past them and answers the index after the bytes it took. dst
// has room for bytes.size() units; returns the number of units written.
template <class DecodeFrom>
std::size_t DecodeAroundAscii(std::string_view bytes, char16_t* const dst, DecodeFrom&& decode_from) {
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  char16_t* out = dst;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii = textcodec::WidenAscii(src + i, n - i, out);
    i += ascii;
    out += ascii;
    if (i == n) break;
    i = decode_from(i, out);
  }
  return static_cast<std::size_t>(out - dst);
}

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

// The Escape key source of the test seam; nullptr for the real key.
KeyStateSource EscapeKeySourceForTesting();

}  // namespace platform::detail
