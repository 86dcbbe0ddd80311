// The POSIX part of the operating-system layer: UTF-8 paths, and code page
// 932 as Windows has it, built from iconv.

#include <fcntl.h>
#include <sys/mman.h>
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "HandleOwners.h"
#include "Platform.h"
#include "PlatformShared.h"
#include "TextCodec.h"

namespace platform {
namespace detail {

bool ProcessIsRunning(unsigned long pid) {
  if (pid == 0 || pid > 0x7FFFFFFFUL) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

namespace {

std::string NativePath(const std::u16string& path) { return textcodec::Utf16ToUtf8(path); }

}  // namespace

void ForEachFileName(const std::u16string& folder, const std::function<void(std::u16string_view)>& on_name) {
  const UniqueDir dir(opendir(NativePath(folder).c_str()));
  if (!dir) return;
  while (const dirent* entry = readdir(dir.get())) on_name(textcodec::Utf8ToUtf16(entry->d_name));
}

}  // namespace detail

using namespace detail;

namespace {

// Reads stay far below what one read call may return.
constexpr std::size_t kReadChunk = std::size_t{1} << 30;

// Code page 932 as Windows has it, as lookup tables filled from iconv's
// "CP932" once. ("SHIFT_JIS" would map 5C to the yen sign.)
class CodePage932 {
 public:
  // The tables, built on first use. Without iconv's conversions of code
  // page 932 nothing but ASCII could be decoded: that is an error
  // (std::runtime_error), never a silent decoding of every kanji as U+30FB.
  static const CodePage932& Get() {
    static const CodePage932 instance = Built("CP932");
    return instance;
  }

  // Why the tables cannot be built from iconv's charset; empty when they can.
  static std::string BuildError(const char* charset);

  std::size_t Decode(std::string_view bytes, char16_t* dst) const;
  void Encode(std::u16string_view text, ByteBlock& block) const;

 private:
  static constexpr char16_t kUndecodable = u'\u30FB';
  static constexpr std::uint16_t kUnmappable = 0xFFFF;

  explicit CodePage932(const char* charset);
  static CodePage932 Built(const char* charset);

  std::string error_;  // why iconv could not give the tables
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

CodePage932 CodePage932::Built(const char* charset) {
  CodePage932 tables(charset);
  if (!tables.error_.empty()) throw std::runtime_error(tables.error_);
  return tables;
}

std::string CodePage932::BuildError(const char* charset) { return CodePage932(charset).error_; }

CodePage932::CodePage932(const char* charset) : pair_(256 * 256, kUndecodable), encode_(65536, kUnmappable) {
  for (int b = 0; b < 256; ++b) {
    lead_[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    single_[b] = kUndecodable;
  }
  // ASCII and half-width katakana; the pairs and the rest come from iconv.
  for (int b = 0; b < 0x80; ++b) single_[b] = static_cast<char16_t>(b);
  for (int b = 0xA1; b <= 0xDF; ++b) single_[b] = static_cast<char16_t>(0xFF61 + (b - 0xA1));
  // Single bytes that Windows decodes although they stand for no character.
  single_[0x80] = u'\u0080';
  single_[0xA0] = u'\uF8F0';
  single_[0xFD] = u'\uF8F1';
  single_[0xFE] = u'\uF8F2';
  single_[0xFF] = u'\uF8F3';

  const UniqueIconv to_utf16(iconv_open("UTF-16LE", charset));
  const int to_error = errno;
  const UniqueIconv from_utf16(iconv_open(charset, "UTF-16LE"));
  const int from_error = errno;
  if (!to_utf16 || !from_utf16) {
    error_ = std::string("no conversion of code page 932 (iconv \"") + charset + "\"): " +
             std::strerror(!to_utf16 ? to_error : from_error);
    return;
  }
  {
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
  {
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
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  return DecodeAroundAscii(bytes, first, [this, src, n](std::size_t i, char16_t*& dst) {
    const unsigned char b = src[i];
    if (lead_[b] && i + 1 < n && src[i + 1] != 0) {
      // A lead byte takes the next byte whatever it is, except U+0000,
      // exactly as Windows does; an invalid pair becomes one U+30FB.
      *dst++ = pair_[b * 256u + src[i + 1]];
      return i + 2;
    }
    *dst++ = single_[b];
    return i + 1;
  });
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

namespace detail {

bool IdentityOf(const std::u16string& path, FileIdentity& identity) {
  struct stat st;
  if (stat(NativePath(path).c_str(), &st) != 0) return false;
  identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

bool PlaceOf(const std::u16string& path, FilePlace& place) {
  const std::string native = NativePath(path);
  const std::size_t slash = native.rfind('/');
  const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  // "." and ".." are folders, never a file to be made.
  if (name.empty() || name == "." || name == "..") return false;
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(folder.c_str(), nullptr), &std::free);
  place.folder = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  place.folder_path = resolved ? textcodec::Utf8ToUtf16(resolved.get()) : std::u16string();
  place.name = textcodec::Utf8ToUtf16(name);
  return true;
}

// POSIX file systems tell names apart byte for byte.
bool SameEntryName(std::u16string_view a, std::u16string_view b) { return a == b; }

void KeepError() { KeepError(errno); }
int DiskFullCode() { return ENOSPC; }
int InvalidNameCode() { return EINVAL; }
int HeldFileCode() { return EBUSY; }
int ReadFaultCode() { return EIO; }

// POSIX lets a rename replace an open file; only a file in use as a mount
// point or a running program's text refuses for a while.
bool ErrorMayPass(int code) { return code == EBUSY || code == ETXTBSY; }

void PauseMilliseconds(unsigned ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

namespace {

// Opens a regular file to read it and gives its size; the error kept when
// it is missing, not a regular file, or cannot be opened.
bool OpenRegularFile(const std::u16string& path, UniqueFd& fd, struct stat& st) {
  if (!UsablePath(path)) return false;
  // Without O_NONBLOCK, opening a pipe would wait for a writer; the flag
  // changes nothing for the regular files that are read.
  fd = UniqueFd(open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    KeepError();
    return false;
  }
  if (fstat(fd.get(), &st) != 0) {
    KeepError();
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_size < 0) {
    KeepError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return false;
  }
  return true;
}

}  // namespace

// POSIX has no sharing modes: sharing changes nothing here.
bool ReadRegularFile(const std::u16string& path, FileBytes& bytes, std::size_t spare_eighths,
                     std::size_t max_bytes, bool& too_large, ReadSharing) {
  bytes = FileBytes{};
  too_large = false;
  UniqueFd fd;
  struct stat st;
  if (!OpenRegularFile(path, fd, st)) return false;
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

}  // namespace detail

struct PieceReader::Handle {
  UniqueFd fd;
};

PieceReader::PieceReader() = default;
PieceReader::~PieceReader() = default;

bool PieceReader::Open(const std::u16string& path) {
  auto handle = std::make_unique<Handle>();
  struct stat st;
  if (!OpenRegularFile(path, handle->fd, st)) return false;
  if (static_cast<unsigned long long>(st.st_size) > std::numeric_limits<std::size_t>::max()) {
    KeepError(EFBIG);
    return false;
  }
  handle_ = std::move(handle);
  size_ = static_cast<std::size_t>(st.st_size);
  read_ = 0;
  failed_ = false;
  return true;
}

std::size_t PieceReader::Read(char* to, std::size_t n) {
  n = std::min({n, size_ - read_, kReadChunk});
  if (!handle_ || failed_ || n == 0) return 0;
  if (ReadFails(read_)) {
    failed_ = true;
    return 0;
  }
  for (;;) {
    const ssize_t got = ::read(handle_->fd.get(), to, n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      KeepError();
      failed_ = true;
      return 0;
    }
    read_ += static_cast<std::size_t>(got);
    if (got == 0) read_ = size_;  // the file became shorter meanwhile
    return static_cast<std::size_t>(got);
  }
}

std::u16string LastFileErrorText() {
  const int error = KeptError();
  if (error == 0) return std::u16string();
  char buffer[256] = {};
  // The GNU strerror_r gives its text back; the XSI one fills buffer.
  const auto text = [&](auto result) -> const char* {
    if constexpr (std::is_same_v<decltype(result), int>) {
      return result == 0 ? buffer : "";
    } else {
      return result;
    }
  }(strerror_r(error, buffer, sizeof buffer));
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
  int error = 0;  // the system's code of the first step that failed

  void Failed() {
    if (error == 0) error = KeptError();
    ok = false;
  }
};

namespace {

void RemoveTemporary(const std::string& temp) {
  TriedAgainWhileHeld([&temp] {
    if (unlink(temp.c_str()) == 0) return true;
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
  s.target = NativePath(path);
  RemoveStaleTemporaries(path);
  s.temp = NativePath(TempNameFor(path, static_cast<unsigned long>(getpid())));
  if (StepFails(WriteStep::Create)) {
    s.Failed();
    return;  // nothing was created
  }
  s.fd = UniqueFd(open(s.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!s.fd) {
    KeepError();
    s.Failed();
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
  const int kept = KeptError();
  RemoveTemporary(s.temp);
  KeepError(kept);
}

bool ReplacingFile::ok() const { return state_->ok; }

bool ReplacingFile::Write(std::string_view bytes) {
  State& s = *state_;
  const bool written = WriteInChunks(bytes, s.written, s.ok, [&s](const char* data, std::size_t size, std::size_t& put) {
    for (;;) {
      const ssize_t done = ::write(s.fd.get(), data, size);
      if (done >= 0) {
        put = static_cast<std::size_t>(done);
        return true;
      }
      if (errno != EINTR) {
        KeepError();
        return false;
      }
    }
  });
  if (!written) s.Failed();
  return written;
}

bool ReplacingFile::Commit() {
  State& s = *state_;
  if (!s.fd || s.committed) {
    if (s.error != 0) KeepError(s.error);
    return false;
  }
  s.committed = true;
  // The system's reason for the first step that fails is kept.
  const auto failed = [&s] {
    KeepError();
    s.Failed();
  };
  if (s.ok && StepFails(WriteStep::Flush)) s.Failed();
  if (s.ok && fsync(s.fd.get()) != 0) failed();
  if (!s.fd.Close() && s.ok) failed();
  if (s.ok && !TriedAgainWhileHeld([&s] {
        if (StepFails(WriteStep::Replace)) return false;
        if (rename(s.temp.c_str(), s.target.c_str()) == 0) return true;
        KeepError();
        return false;
      })) {
    s.Failed();
  }
  if (!s.ok) {
    RemoveTemporary(s.temp);
    KeepError(s.error);
    return false;
  }
  // Make the new name itself durable; a failure here loses nothing, and
  // running out of memory here must not tell of a file not replaced.
  try {
    const std::size_t slash = s.target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : s.target.substr(0, slash);
    const UniqueFd folder_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd) fsync(folder_fd.get());
  } catch (const std::bad_alloc&) {
  }
  return true;
}

unsigned AnsiCodePage() { return 932; }

void SetAnsiCodePageForTesting(unsigned) {}

std::string AnsiTablesErrorForTesting(const char* charset) { return CodePage932::BuildError(charset); }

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
  if (const KeyStateSource source = EscapeKeySourceForTesting()) return source();
  return false;
}

void DefaultBeep() {}

}  // namespace platform
