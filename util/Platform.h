// The one place where the tool touches the operating system: the
// executable's path, files on Unicode paths, the ANSI code page, the Escape
// key and the beep. Platform.cpp holds what is the same everywhere,
// PlatformWin32.cpp the Windows and PlatformPosix.cpp the POSIX
// implementation. On POSIX the ANSI code page is 932 (Japanese Shift JIS, as
// Windows has it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Full path of the running executable.
std::u16string ExecutablePath();

// The path separator of this platform: u'\\' on Windows, u'/' on POSIX.
char16_t PathSeparator();

// True when path names an existing file (not a folder), links followed.
bool FileExists(const std::u16string& path);

// The size in bytes of the file path, 0 when it cannot be found out.
std::uint64_t FileSize(const std::u16string& path);

// Deletes the file path; false on any refusal.
bool FileDelete(const std::u16string& path);

// True when writing path would reach the file that other names, however
// each is spelt: through links, short names, "..", on Windows also in
// either case, with trailing dots or blanks, or as a stream of the file.
// Two existing files are the same when the system gives them one identity
// (volume and file index; device and inode); where either cannot be opened,
// when their folders are one (identity or final path) and their names the
// same as the system stores them. False when the folders cannot be opened.
bool SameFile(const std::u16string& path, const std::u16string& other);

// The bytes of a whole file, in storage that is not zero-filled first and
// may hold room after them.
struct FileBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;  // size and the room after the bytes
  std::string_view view() const { return std::string_view(data.get(), size); }
};

// Reads the whole regular file into bytes, as long as it was when opened.
// False when it is missing, is not a regular file (a folder, a pipe, a
// device), or cannot be opened or read; std::bad_alloc when its bytes do
// not fit in memory, so that the caller can tell the user. Other writers
// are locked out while it is read where the platform can. spare_eighths
// asks for room after the bytes, in eighths of the file's size, for a
// caller that reuses the storage; without the memory for it the bytes come
// without room.
bool ReadWholeFile(const std::u16string& path, FileBytes& bytes, std::size_t spare_eighths = 0);
// The same into a string; false also when the bytes do not fit.
bool ReadWholeFile(const std::u16string& path, std::string& bytes);
// Who else may have a file open while it is read.
enum class ReadSharing {
  kNoWriters,  // refused while another program has it open to write or delete (the tool's own files)
  kAnyone,     // read also while another program has it open to write or delete, as a spreadsheet
               // holds the file it shows; refused only where a holder allows no reading
};

// The same for a file of at most max_bytes: a larger one is not read, and
// too_large tells it apart from other failures.
bool ReadFileUpTo(const std::u16string& path, std::size_t max_bytes, std::string& bytes, bool& too_large,
                  ReadSharing sharing = ReadSharing::kNoWriters);

// A regular file read from its start in pieces, opened as ReadWholeFile
// opens it (the same refusals, and other writers locked out while it is
// open where the platform can), for a reader that never holds it whole.
class PieceReader {
 public:
  PieceReader();
  ~PieceReader();
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // False when the file is missing, is not a regular file, or cannot be
  // opened.
  bool Open(const std::u16string& path);
  // Its size when opened; no more than that is read.
  std::size_t Size() const { return size_; }
  // Reads up to n of the next bytes to to: how many, 0 at the end. After a
  // failed read it answers 0 from then on and Failed() is true.
  std::size_t Read(char* to, std::size_t n);
  bool Failed() const { return failed_; }

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::size_t size_ = 0;
  std::size_t read_ = 0;
  bool failed_ = false;
};

// Gives the system back the whole pages within [begin, begin + bytes) of
// the process's own memory (for example file bytes already parsed): they
// leave the working set at once, stay valid, and read afterwards as zero
// or as before. Writing them again is fine.
void DiscardPages(void* begin, std::size_t bytes);

// bytes in storage as ReadWholeFile gives it, for callers that hold a file's
// bytes already. Throws std::bad_alloc without the memory.
FileBytes CopyToFileBytes(std::string_view bytes, std::size_t spare_eighths = 0);

// Replaces path with exactly bytes, so that nobody ever sees a partial file:
// the bytes go to a temporary file in the same folder, are flushed, and the
// temporary file then replaces path. A replace that another process's open
// handle refuses (a virus scanner, the search indexer or a sync client
// reading the file just written) is tried again for about 2 s. On failure
// the temporary file is removed and false is returned; path is then as it
// was before the call, and LastFileErrorText tells why.
bool WriteFileReplacing(const std::u16string& path, std::string_view bytes);

// Writes the next piece of a file; false once the writing has failed.
using PieceWriter = std::function<bool(std::string_view piece)>;

// A file that replaces path only once it is complete, written as its bytes
// come: they go to a temporary file beside path, and Commit flushes that
// file and puts it in path's place. Until then path is as it was; a writer
// destroyed without a successful Commit removes its temporary file.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::u16string& path);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // False once anything has failed: the temporary file could not be made,
  // or a write did not go through.
  bool ok() const;
  // Appends bytes to the temporary file; false once anything has failed.
  bool Write(std::string_view bytes);
  // Flushes the temporary file and replaces path with it, trying the
  // replace again as WriteFileReplacing does; false (path as it was, the
  // temporary file removed, LastFileErrorText the reason of the first step
  // that failed) when that or anything before failed. Once only.
  bool Commit();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The same, with the bytes handed over piece by piece so that they are never
// held whole: produce writes the pieces in order through the writer it gets
// and answers true when it has written all of them. It should stop as soon
// as the writer answers false. When produce answers false or throws, path
// stays as it was and the temporary file is removed (the exception then
// reaches the caller).
bool WriteFileReplacingInPieces(const std::u16string& path, const std::function<bool(const PieceWriter&)>& produce);

// Why the last failed read or replace of a file on this thread failed, in
// the system's words; empty when nothing failed yet.
std::u16string LastFileErrorText();

// Removes the temporary files that WriteFileReplacing left beside path in a
// process that no longer runs (a tool killed in the middle of a write cannot
// remove its own). WriteFileReplacing calls it itself before writing.
void RemoveStaleTemporaries(const std::u16string& path);

// The system's ANSI code page (GetACP on Windows, 932 on POSIX).
unsigned AnsiCodePage();

// Decodes bytes in the ANSI code page. Never fails: a sequence the code page
// cannot decode becomes U+30FB, as Windows decodes code page 932.
std::u16string AnsiToUtf16(std::string_view bytes);

// The same into dst, which has room for bytes.size() units (no code page
// gives more units than bytes); returns the number of units written. Bytes
// cut right after a line feed byte decode piece by piece to the same text
// as whole, since the byte after a line feed always starts a character.
std::size_t AnsiToUtf16(std::string_view bytes, char16_t* dst);

// Encodes text in the ANSI code page, without best-fit mappings: every
// character the code page cannot represent becomes one "?" (a surrogate
// pair is one character).
std::string Utf16ToAnsi(std::u16string_view text);
// Appends the ANSI code page form of text to out, as Utf16ToAnsi encodes it.
void AppendAnsi(std::string& out, std::u16string_view text);
// Appends every line, followed by CR LF, to out, as AppendAnsi encodes it.
void AppendAnsiLines(std::string& out, std::span<const std::u16string> lines);

// True while the Escape key is held down. On Windows the system is asked at
// most once per 10 ms; its answer serves the calls in between.
bool EscapeKeyDown();

// The default beep (MessageBeep(0xFFFF) on Windows, nothing on POSIX).
void DefaultBeep();

// Test seam: replaces the Escape key reading (nullptr restores the real key).
using KeyStateSource = bool (*)();
void SetEscapeKeySourceForTesting(KeyStateSource source);

// Test seam: on Windows, makes the conversions above and AnsiCodePage use
// code_page instead of the system's ANSI code page (0 restores it). POSIX
// has code page 932 only and ignores it.
void SetAnsiCodePageForTesting(unsigned code_page);

// Test seam (POSIX): why the code page 932 tables cannot be built from
// iconv's charset; empty when they can. The conversions above raise that
// error (std::runtime_error) rather than decode without the tables.
std::string AnsiTablesErrorForTesting(const char* charset);

// Test seam: makes the next WriteFileReplacing calls fail after writing
// fail_after_bytes bytes of the temporary file (negative: never fail).
void SetWriteFaultForTesting(long long fail_after_bytes);

// Test seam: makes every PieceReader read that starts at or after
// fail_after_bytes of its file fail, as the system fails a read of a bad
// sector (negative: never fail).
void SetReadFaultForTesting(long long fail_after_bytes);

// The steps of a replacing write besides the bytes, for the seam below.
enum class WriteStep { Create, Flush, Replace };

// Test seam: makes step fail the next times times it is taken by a
// replacing write (negative: every time; 0 ends the fault), as the system
// fails it: with its disk-full error, or with held set the error of a file
// that another process holds open, which a replace tries again.
void SetStepFaultForTesting(WriteStep step, int times, bool held = false);

}  // namespace platform
