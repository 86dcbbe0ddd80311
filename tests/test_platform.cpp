// The platform layer on real files, and code page 932 exactly as Windows
// decodes and encodes it (the same table runs natively and on Windows).

#include "Platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "HandleOwners.h"
#include "Pacer.h"
#include "PlatformShared.h"
#include "RowTests.h"
#include "TestSupport.h"
#include "TextCodec.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::Hex;
// Names of everything in a folder, to see that no temporary file stays.
using testsupport::Listing;
using testsupport::ScopedTempDir;
using testsupport::Units;

// A folder name outside ASCII. Tests put it into paths so that a platform function which narrowed
// a path to bytes of the wrong encoding would miss the file.
const std::u16string kJapaneseFolder = u"\u56F3\u9762\u30C4\u30FC\u30EB";  // 図面ツール

// ------------------------------------------------------------ The executable

TEST(ExecutablePath, NamesThisTest) {
  // The expected stem is the name of this test's own program file, so giving the test program
  // another name makes this test fail. The UTF-8 conversions are there to print the path when a
  // check fails.
  const std::u16string path = platform::ExecutablePath();
  ASSERT_FALSE(path.empty());
  const fs::path p(path);
  EXPECT_TRUE(p.is_absolute()) << textcodec::Utf16ToUtf8(path);
  EXPECT_EQ(p.stem().u16string(), u"test_platform") << textcodec::Utf16ToUtf8(path);
#ifdef _WIN32
  EXPECT_EQ(p.extension().u16string(), u".exe");
#endif
  EXPECT_TRUE(platform::FileExists(path));
  // A caller can find the program's folder by cutting the path at its last separator, which needs
  // the path to use the separator that PathSeparator names.
  EXPECT_NE(path.rfind(platform::PathSeparator()), std::u16string::npos);
}

TEST(PathSeparator, IsThePlatformsOwn) {
#ifdef _WIN32
  EXPECT_EQ(platform::PathSeparator(), u'\\');
#else
  EXPECT_EQ(platform::PathSeparator(), u'/');
  // Outside Windows the code page is fixed at 932, so the tests of that code page, which skip
  // themselves under another one, do run here.
  EXPECT_EQ(platform::AnsiCodePage(), 932u);
#endif
}

// ----------------------------------------------------------- Existence, delete

TEST(FileExists, FilesFoldersAndMissingNames) {
  ScopedTempDir dir;
  fs::create_directories(dir.path() / fs::path(kJapaneseFolder));
  const std::u16string folder = dir.File(kJapaneseFolder);
  const std::u16string file = testsupport::ToU16(fs::path(folder) / fs::path(u"JWC_TEMP.TXT"));
  testsupport::WriteBytes(file, "hq\r\n");
  // The last row gives the length 2 explicitly, because a string built from u"\0x" without it
  // would stop at the zero and leave just the name of the existing file. The zero has to reach
  // FileExists, where a system call that takes a zero-terminated name would otherwise see the
  // existing file and answer true.
  const struct {
    std::u16string path;
    bool expected;
  } test_data[] = {
      {u"", false},
      {file, true},
      {folder, false},
      {testsupport::ToU16(dir.path()), false},
      {dir.File(u"missing.txt"), false},
      {testsupport::ToU16(fs::path(folder) / fs::path(u"missing") / fs::path(u"x.txt")), false},
      {file + std::u16string(u"\0x", 2), false},  // a name never ends early
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(platform::FileExists(t.path), t.expected) << textcodec::Utf16ToUtf8(t.path);
  }
}

TEST(FileExists, FollowsLinks) {
  ScopedTempDir dir;
  testsupport::WriteBytes(dir.File(u"target.txt"), "x");
  fs::create_directories(dir.path() / "folder");
  std::error_code ec;
  fs::create_symlink(dir.path() / "target.txt", dir.path() / "to-file", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  fs::create_directory_symlink(dir.path() / "folder", dir.path() / "to-folder", ec);
  // A link can be made without its target, and gone.txt is not created here. FileExists has to
  // answer for what a link leads to: true for a file, false for a folder and false for nothing at
  // all.
  fs::create_symlink(dir.path() / "gone.txt", dir.path() / "dangling", ec);
  EXPECT_TRUE(platform::FileExists(dir.File(u"to-file")));
  EXPECT_FALSE(platform::FileExists(dir.File(u"to-folder")));
  EXPECT_FALSE(platform::FileExists(dir.File(u"dangling")));
}

TEST(FileDelete, RemovesFilesOnly) {
  ScopedTempDir dir;
  fs::create_directories(dir.path() / fs::path(kJapaneseFolder));
  const std::u16string folder = dir.File(kJapaneseFolder);
  const std::u16string file = testsupport::ToU16(fs::path(folder) / fs::path(u"\u56F3.txt"));
  testsupport::WriteBytes(file, "x");

  EXPECT_TRUE(platform::FileDelete(file));
  EXPECT_FALSE(testsupport::Exists(file));
  // The order matters for the second row: the same name was deleted just above, so a second delete
  // has to report false and not treat a missing file as done.
  const struct {
    std::u16string path;
  } refused[] = {
      {u""},
      {file},  // already gone
      {folder},
      {dir.File(u"missing-folder/x.txt")},
  };
  for (const auto& t : refused) EXPECT_FALSE(platform::FileDelete(t.path)) << textcodec::Utf16ToUtf8(t.path);
  // The refusal has to leave the folder in place. The folder is empty by now, so a call that also
  // removes empty folders would succeed and show up here.
  EXPECT_TRUE(fs::is_directory(fs::path(folder)));
}

TEST(FileDelete, AFileInUseIsRefusedOnWindows) {
  ScopedTempDir dir;
  const std::u16string file = dir.File(u"JWC_TEMP.TXT");
  testsupport::WriteBytes(file, "hq\r\n");
  // The result is kept outside the block so that the stream is closed before the file is looked
  // for. On POSIX a delete takes the name away even while the file is open; on Windows the open
  // handle, which does not share deletion, makes the delete fail.
  bool deleted = false;
  {
    std::ifstream open_for_reading(fs::path(file), std::ios::binary);
    ASSERT_TRUE(open_for_reading.is_open());
    deleted = platform::FileDelete(file);
  }
#ifdef _WIN32
  EXPECT_FALSE(deleted);  // opened without FILE_SHARE_DELETE
  EXPECT_TRUE(testsupport::Exists(file));
#else
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(testsupport::Exists(file));
#endif
}

// ------------------------------------------------------------- Same file

// The tool's folder as a host may name it: a long name (which has a short
// one on Windows), reached also through a link and through "..". q274.dat
// is not there yet; other/JWC_TEMP.TXT is another file of the same name.
class SameFileFolder {
 public:
  // Builds the folder tree that the SameFile tests ask about. The body can use dir_ because
  // members are initialised before it runs. The settings file is left out on purpose, since
  // several rows need a name whose file does not exist.
  SameFileFolder() {
    fs::create_directories(Tool() / "sub");
    fs::create_directories(dir_.path() / "other");
    testsupport::WriteBytes(File(u"JWC_TEMP.TXT"), "hd\r\n");
    testsupport::WriteBytes(File(u"mapping.csv"), "x");
    testsupport::WriteBytes(testsupport::ToU16(dir_.path() / "other" / "JWC_TEMP.TXT"), "hd\r\n");
    // Each link has its own error code, because a call that succeeds clears the code it is given
    // and would hide the failure of the one before.
    std::error_code folder_link, file_link;
    fs::create_directory_symlink(Tool(), dir_.path() / "link", folder_link);
    fs::create_symlink(Tool() / "JWC_TEMP.TXT", Tool() / "file-link", file_link);
    // Links count as available when both were made. Some systems refuse to make them, on Windows
    // for want of a privilege for example, and the rows that need them are then left out instead
    // of failing.
    links_ = !folder_link && !file_link;
  }
  // The name has blanks, non-ASCII letters and more than eight characters, so it does not fit the
  // 8.3 form and Windows gives it a separate short name where the volume keeps such names.
  fs::path Tool() const { return dir_.path() / fs::path(u"long folder \u56F3\u9762"); }
  std::u16string File(std::u16string_view name) const { return testsupport::ToU16(Tool() / fs::path(name)); }
  // The folder is taken relative to the temporary folder, not to Tool(). So In(u"link", name)
  // reaches the same file as File(name), but through the link.
  std::u16string In(std::u16string_view folder, std::u16string_view name) const {
    return testsupport::ToU16(dir_.path() / fs::path(folder) / fs::path(name));
  }
  bool Links() const { return links_; }

 private:
  ScopedTempDir dir_;
  bool links_ = false;
};

TEST(SameFile, ComparesTheFilesNotTheirSpelling) {
  SameFileFolder f;
  const std::u16string exchange = f.File(u"JWC_TEMP.TXT");
  const std::u16string settings = f.File(u"q274.dat");  // missing
  const std::u16string sep(1, platform::PathSeparator());
  const std::u16string tool = testsupport::ToU16(f.Tool());
  // Each row holds the answer for both systems. Windows ignores case and drops trailing dots and
  // blanks, so "jwc_temp.txt" names JWC_TEMP.TXT there, while on POSIX it is another name. Rows
  // with q274.dat have no file to identify, so the folder and the name must decide. In the row
  // with the missing folder both spellings are equal and the answer is still false: without the
  // folder nothing can be shown to be the same.
  const struct {
    const char* what;
    std::u16string path, other;
    bool posix, windows;  // the answer on each system
    bool needs_links = false;
  } test_data[] = {
      {"the same name", exchange, exchange, true, true},
      {"through \"..\"", tool + sep + u"sub" + sep + u".." + sep + u"JWC_TEMP.TXT", exchange, true, true},
      {"a missing file through \"..\"", tool + sep + u"sub" + sep + u".." + sep + u"q274.dat", settings, true, true},
      {"another file in the folder", f.File(u"mapping.csv"), exchange, false, false},
      {"a missing file beside an existing one", settings, exchange, false, false},
      {"two missing names", f.File(u"new.csv"), settings, false, false},
      {"the same name in another folder", f.In(u"other", u"JWC_TEMP.TXT"), exchange, false, false},
      {"the folder itself", tool, exchange, false, false},
      {"a folder that is not there", f.In(u"gone", u"q274.dat"), f.In(u"gone", u"q274.dat"), false, false},
      {"the other case", f.File(u"jwc_temp.txt"), exchange, false, true},
      {"the other case, missing", f.File(u"Q274.DAT"), settings, false, true},
      {"a trailing dot", exchange + u".", exchange, false, true},
      {"trailing blanks and dots", exchange + u" . ", exchange, false, true},
      {"a trailing dot, missing", settings + u".", settings, false, true},
      {"a stream of the file", exchange + u":x", exchange, false, true},
      {"the folder through a link", f.In(u"link", u"JWC_TEMP.TXT"), exchange, true, true, true},
      {"a missing file through a link", f.In(u"link", u"q274.dat"), settings, true, true, true},
      {"a link to the file", f.File(u"file-link"), exchange, true, true, true},
      {"a trailing dot through a link", f.In(u"link", u"q274.dat."), settings, false, true, true},
  };
#ifdef _WIN32
  const bool windows = true;
#else
  const bool windows = false;
#endif
  for (const auto& t : test_data) {
    SCOPED_TRACE(t.what);
    // A row that needs links is passed over when they could not be made; the line printed after
    // the loop says so, so the gap in the run is visible.
    if (t.needs_links && !f.Links()) continue;
    const bool expected = windows ? t.windows : t.posix;
    EXPECT_EQ(platform::SameFile(t.path, t.other), expected) << textcodec::Utf16ToUtf8(t.path);
    // The answer must not depend on which path comes first. This matters when one of the two is
    // missing or spelled oddly, since the two arguments could then take different ways through the
    // function.
    EXPECT_EQ(platform::SameFile(t.other, t.path), expected) << "the other way round";
  }
  if (!f.Links()) std::cout << "no symbolic links here: their rows were left out\n";
}

#ifdef _WIN32
// A host may start the tool through the short name of its folder.
TEST(SameFile, AShortNameIsTheSameFile) {
  SameFileFolder f;
  std::wstring tool = f.Tool().wstring();
  std::wstring shorter(MAX_PATH, L'\0');
  // GetShortPathNameW returns the length without the terminating zero on success, the room it
  // needs when the buffer is too small, and 0 on failure. The two checks below rule out the last
  // two cases before the buffer is cut to n.
  const DWORD n = GetShortPathNameW(tool.c_str(), shorter.data(), MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
  shorter.resize(n);
  // A volume that keeps no short names gives the long name back. The rows would then compare a
  // path with itself and prove nothing, so the test stops here.
  ASSERT_NE(shorter, tool) << "the folder has a short name";
  // Copied unit by unit: on Windows wchar_t and char16_t both hold one UTF-16 unit.
  const std::u16string short_tool(shorter.begin(), shorter.end());
  const struct {
    const char* what;
    std::u16string path, other;
    bool same;
  } test_data[] = {
      {"the exchange file", short_tool + u"\\JWC_TEMP.TXT", f.File(u"JWC_TEMP.TXT"), true},
      {"the missing settings file", short_tool + u"\\q274.dat", f.File(u"q274.dat"), true},
      {"with a trailing dot", short_tool + u"\\q274.dat.", f.File(u"q274.dat"), true},
      {"with slashes", short_tool + u"/JWC_TEMP.TXT", f.File(u"JWC_TEMP.TXT"), true},
      {"another file", short_tool + u"\\mapping.csv", f.File(u"JWC_TEMP.TXT"), false},
  };
  for (const auto& t : test_data) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(platform::SameFile(t.path, t.other), t.same);
    EXPECT_EQ(platform::SameFile(t.other, t.path), t.same);
  }
}
#endif

TEST(SameFile, KeepsTheWhyOfTheLastFailure) {
  SameFileFolder f;
  std::string bytes;
  bool too_large = false;
  // This failed read leaves the reason that the rest of the test watches. SameFile meets errors of
  // its own below, on a missing folder and on an empty name, and must not put them in its place,
  // or a message shown afterwards would give the wrong cause.
  ASSERT_FALSE(platform::ReadFileUpTo(f.File(u"missing.txt"), 100, bytes, too_large));
  const std::u16string why = platform::LastFileErrorText();
  EXPECT_FALSE(platform::SameFile(f.In(u"gone", u"x"), f.File(u"JWC_TEMP.TXT")));
  EXPECT_FALSE(platform::SameFile(u"", f.File(u"JWC_TEMP.TXT")));
  EXPECT_EQ(platform::LastFileErrorText(), why);
}

// ---------------------------------------------------------------- Reading

TEST(ReadWholeFile, ExactBytes) {
  ScopedTempDir dir;
  fs::create_directories(dir.path() / fs::path(kJapaneseFolder));
  std::string every_byte;
  // All 256 byte values, CR, LF, zero and 0x1A among them, so a file opened in text mode or a
  // string cut at a zero byte would give other bytes.
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  std::string large;
  // The term k / 251 shifts the pattern as it goes on, so the content does not simply repeat every
  // 256 bytes. A block read twice, left out or put in the wrong place then changes the result.
  for (int k = 0; k < (3 << 20); ++k) large.push_back(static_cast<char>(k * 7 + k / 251));
  const struct {
    std::u16string name;
    std::string bytes;
  } test_data[] = {
      {u"empty.txt", ""},
      {u"every.bin", every_byte},
      {kJapaneseFolder + u"/JWC_TEMP.TXT", "\xEF\xBB\xBF" "hd\r\n"},
      {u"large.bin", large},
  };
  for (const auto& t : test_data) {
    const std::u16string path = dir.File(t.name);
    testsupport::WriteBytes(path, t.bytes);
    // The string starts with old content because the read has to replace what is there. Appending
    // to it would pass with an empty string and fail here.
    std::string read = "stale";
    ASSERT_TRUE(platform::ReadWholeFile(path, read)) << textcodec::Utf16ToUtf8(t.name);
    EXPECT_EQ(read.size(), t.bytes.size());
    // Compared inside EXPECT_TRUE, so that a difference in the 3 MiB row does not print both
    // strings.
    EXPECT_TRUE(read == t.bytes) << textcodec::Utf16ToUtf8(t.name);
  }
}

TEST(ReadWholeFile, FailsOnMissingNamesAndFolders) {
  ScopedTempDir dir;
  const std::u16string test_data[] = {u"", dir.File(u"missing.txt"), testsupport::ToU16(dir.path())};
  for (const auto& path : test_data) {
    std::string read = "stale";
    EXPECT_FALSE(platform::ReadWholeFile(path, read)) << textcodec::Utf16ToUtf8(path);
    // A failed read empties the string, so a caller that overlooks the result does not go on with
    // the bytes of an earlier file.
    EXPECT_TRUE(read.empty());
  }
}

TEST(PieceReader, ReadsTheFileInPiecesOfAnySize) {
  ScopedTempDir dir;
  fs::create_directories(dir.path() / fs::path(kJapaneseFolder));
  std::string large;
  for (int k = 0; k < (3 << 20); ++k) large.push_back(static_cast<char>(k * 7 + k / 251));
  const struct {
    std::u16string name;
    std::string bytes;
    // The size of the buffer handed to each Read. 65537 does not divide the 3145728 bytes of the
    // large file, so its last piece is shorter than the buffer; 1 << 30 is larger than the whole
    // file, and that row needs 1 GiB of memory for its buffer.
    std::size_t piece;
  } test_data[] = {
      {u"empty.txt", "", 10},
      {u"one.bin", "x", 1},
      {kJapaneseFolder + u"/JWC_TEMP.TXT", "\xEF\xBB\xBF" "hd\r\n", 2},
      {u"large.bin", large, 65537},
      {u"large1.bin", large, std::size_t{1} << 30},
  };
  for (const auto& t : test_data) {
    const std::u16string path = dir.File(t.name);
    testsupport::WriteBytes(path, t.bytes);
    platform::PieceReader file;
    ASSERT_TRUE(file.Open(path)) << textcodec::Utf16ToUtf8(t.name);
    EXPECT_EQ(file.Size(), t.bytes.size());
    std::string read;
    std::string piece(t.piece, '?');
    // Read returns the number of bytes it put into the buffer, and just that many are appended.
    // The rest of the buffer still holds '?' or bytes of the piece before, so appending it whole
    // would spoil the last piece.
    for (std::size_t n; (n = file.Read(piece.data(), piece.size())) != 0;) read.append(piece, 0, n);
    // A return of 0 ends the loop at the end of the file and after an error alike; Failed tells
    // the two apart, so a caller has to ask it after the loop.
    EXPECT_FALSE(file.Failed());
    EXPECT_TRUE(read == t.bytes) << textcodec::Utf16ToUtf8(t.name);
    EXPECT_EQ(file.Read(piece.data(), piece.size()), 0u);
  }
}

TEST(PieceReader, RefusesMissingNamesAndFolders) {
  ScopedTempDir dir;
  const std::u16string test_data[] = {u"", dir.File(u"missing.txt"), testsupport::ToU16(dir.path())};
  for (const auto& path : test_data) {
    platform::PieceReader file;
    EXPECT_FALSE(file.Open(path)) << textcodec::Utf16ToUtf8(path);
    char byte = 0;
    // After a refused Open a Read gives 0 bytes, so a loop like the one in the test above ends at
    // once on a file that was not opened.
    EXPECT_EQ(file.Read(&byte, 1), 0u);
  }
}

TEST(ReadFileUpTo, ReadsUpToTheLimitAndTellsATooLargeFile) {
  ScopedTempDir dir;
  const std::u16string path = dir.File(u"ten.bin");
  testsupport::WriteBytes(path, "0123456789");
  // The limit itself is still allowed: the ten bytes are read with a limit of 10 and refused as
  // too large with 9. The limit 0 means no bytes at all, not "no limit".
  const struct {
    std::size_t max_bytes;
    bool read, too_large;
  } test_data[] = {{10, true, false}, {11, true, false}, {9, false, true}, {0, false, true}};
  for (const auto& t : test_data) {
    std::string bytes = "stale";
    // The flag starts as the opposite of what is expected, so the call has to set it in both
    // directions and cannot pass by leaving it alone.
    bool too_large = !t.too_large;
    EXPECT_EQ(platform::ReadFileUpTo(path, t.max_bytes, bytes, too_large), t.read) << t.max_bytes;
    EXPECT_EQ(too_large, t.too_large) << t.max_bytes;
    EXPECT_EQ(bytes, t.read ? "0123456789" : "") << t.max_bytes;
  }
}

TEST(LastFileErrorText, SaysWhyAReadOrAReplaceFailed) {
  ScopedTempDir dir;
  // Both helpers return true when the operation failed, so each row of the table can demand the
  // same answer.
  const auto failed_read = [&](const std::u16string& path) {
    std::string bytes;
    bool too_large = false;
    return !platform::ReadFileUpTo(path, 100, bytes, too_large);
  };
  const auto failed_write = [&](const std::u16string& path) { return !platform::WriteFileReplacing(path, "x"); };
  // The calls run while the table is being built, in the order of the rows, because a braced list
  // is evaluated from left to right. The text checked after the loop therefore comes from the last
  // row, the write into a missing folder.
  const struct {
    const char* what;
    bool failed;
  } test_data[] = {
      {"a missing file", failed_read(dir.File(u"missing.txt"))},
      {"a folder", failed_read(testsupport::ToU16(dir.path()))},
      {"an empty name", failed_read(u"")},
      {"a missing folder to write into", failed_write(dir.File(u"missing/x.csv"))},
  };
  for (const auto& t : test_data) EXPECT_TRUE(t.failed) << t.what;
  // Each failure leaves its own why; the last one stands.
  EXPECT_FALSE(platform::LastFileErrorText().empty());
  std::string bytes;
  bool too_large = false;
  ASSERT_FALSE(platform::ReadFileUpTo(dir.File(u"missing.txt"), 100, bytes, too_large));
  const std::u16string missing = platform::LastFileErrorText();
  ASSERT_FALSE(platform::ReadFileUpTo(testsupport::ToU16(dir.path()), 100, bytes, too_large));
  EXPECT_FALSE(platform::LastFileErrorText().empty());
  // With 0 the write fails before its first byte and with -1 the fault is off. The setting
  // outlives the call, so it is taken back right after the write; otherwise later writes in this
  // program would fail too.
  platform::SetWriteFaultForTesting(0);
  EXPECT_FALSE(platform::WriteFileReplacing(dir.File(u"full.csv"), "x"));
  platform::SetWriteFaultForTesting(-1);
  const std::u16string full = platform::LastFileErrorText();
  EXPECT_FALSE(full.empty());
  EXPECT_NE(full, missing) << "the fault reads as a full disk, not as a missing file";
}

#ifdef _WIN32
// A file that another program holds open (as a spreadsheet holds the file it
// shows) is read when the holder lets others read, as the user's own files
// are; the tool's own files are not read while anybody may write them.
TEST(ReadFileUpTo, AFileHeldOpenElsewhereIsReadWhenTheHolderAllowsReading) {
  ScopedTempDir dir;
  const std::u16string path = dir.File(u"mapping.csv");
  testsupport::WriteBytes(path, "x,1,2\r\n");
  const auto& kAnyone = platform::ReadSharing::kAnyone;
  const auto& kNoWriters = platform::ReadSharing::kNoWriters;
  // A Windows open succeeds when each side's share mode covers the access of the other. A holder
  // that reads and writes but shares reading alone can be read, provided the reader tolerates a
  // writer, as kAnyone does. With kNoWriters the same kind of holder blocks the read even if it
  // shares everything asked for, since it may still write. The row held to delete needs the reader
  // to share deletion as well.
  const struct {
    const char* what;
    DWORD access, share;
    platform::ReadSharing sharing;
    bool read;
  } test_data[] = {
      {"held to read and write, sharing both", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
       kAnyone, true},
      {"held to read and write, sharing reading", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, kAnyone, true},
      {"held to read and write, sharing writing", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, kAnyone, false},
      {"held to read and write, sharing all", GENERIC_READ | GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kAnyone, true},
      {"held to read, sharing reading", GENERIC_READ, FILE_SHARE_READ, kAnyone, true},
      {"held to delete, sharing all", DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kAnyone, true},
      {"held for its own use", GENERIC_READ | GENERIC_WRITE, 0, kAnyone, false},
      {"a file of the tool, held to write", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
       kNoWriters, false},
      {"a file of the tool, held to read", GENERIC_READ, FILE_SHARE_READ, kNoWriters, true},
  };
  for (const auto& t : test_data) {
    SCOPED_TRACE(t.what);
    const platform::UniqueFile holder(CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), t.access,
                                                  t.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    std::string bytes;
    // Starts as true, so the call has to clear it. A file that is refused because of sharing must
    // not be reported as too large, which would give the user the wrong reason.
    bool too_large = true;
    EXPECT_EQ(platform::ReadFileUpTo(path, 100, bytes, too_large, t.sharing), t.read);
    EXPECT_FALSE(too_large);
    EXPECT_EQ(bytes, t.read ? "x,1,2\r\n" : "");
    if (!t.read) {
      // The system's own words for a sharing violation.
      SetLastError(ERROR_SHARING_VIOLATION);
      wchar_t text[512] = {};
      // The system's message for the same error code is the reference, so the check holds in
      // whichever language Windows runs. The message ends in a line break, and the loop below
      // trims it because LastFileErrorText gives the words without one.
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_SHARING_VIOLATION, 0,
                     text, 512, nullptr);
      std::u16string expected(reinterpret_cast<const char16_t*>(text));
      while (!expected.empty() && (expected.back() == u'\n' || expected.back() == u'\r' || expected.back() == u' ')) {
        expected.pop_back();
      }
      EXPECT_EQ(textcodec::Utf16ToUtf8(platform::LastFileErrorText()), textcodec::Utf16ToUtf8(expected));
    }
  }
}
#endif

#ifndef _WIN32
// A pipe or a device passes FileExists but is no file to read: opening a
// pipe would wait for a writer, and /dev/zero never ends.
TEST(ReadWholeFile, FailsOnPipesAndDevices) {
  ScopedTempDir dir;
  const std::u16string fifo = dir.File(u"fifo");
  ASSERT_EQ(mkfifo(textcodec::Utf16ToUtf8(fifo).c_str(), 0600), 0);
  const std::u16string test_data[] = {fifo, u"/dev/zero", u"/dev/null"};
  for (const auto& path : test_data) {
    // All three names count as existing, so ReadWholeFile cannot lean on FileExists and has to
    // look at the kind of file itself. If it opened the pipe in the ordinary blocking way, this
    // test would hang instead of failing.
    ASSERT_TRUE(platform::FileExists(path)) << textcodec::Utf16ToUtf8(path);
    std::string read = "stale";
    EXPECT_FALSE(platform::ReadWholeFile(path, read)) << textcodec::Utf16ToUtf8(path);
    EXPECT_TRUE(read.empty());
    // The overload that fills a FileBytes has to refuse the same names and leave a size of 0, as
    // the string overload leaves an empty string.
    platform::FileBytes bytes;
    EXPECT_FALSE(platform::ReadWholeFile(path, bytes)) << textcodec::Utf16ToUtf8(path);
    EXPECT_EQ(bytes.size, 0u);
  }
}
#endif

// ---------------------------------------------------------------- Writing

TEST(WriteFileReplacing, CreatesAndReplaces) {
  ScopedTempDir dir;
  fs::create_directories(dir.path() / fs::path(kJapaneseFolder));
  const std::u16string target = testsupport::ToU16(dir.path() / fs::path(kJapaneseFolder) / "JWC_TEMP.TXT");
  // The rows build on each other, since all of them write the same target. The first creates it
  // with 100000 bytes and the second replaces these by 6, which would leave 99994 old bytes behind
  // if the file were overwritten in place without being cut.
  const std::string test_data[] = {
      std::string(100000, 'a'),      // new file
      "hq\r\n",                      // shorter: nothing of the old content survives
      "",                            // empty
      std::string("\0\r\n\xFF", 4),  // raw bytes
  };
  for (const auto& bytes : test_data) {
    ASSERT_TRUE(platform::WriteFileReplacing(target, bytes));
    // The lengths are compared first, because their two numbers make a readable failure; the line
    // below then compares the bytes without printing them.
    EXPECT_EQ(Hex(testsupport::ReadBytes(target)).size(), Hex(bytes).size());
    EXPECT_TRUE(testsupport::ReadBytes(target) == bytes);
    EXPECT_EQ(Listing(dir.path() / fs::path(kJapaneseFolder)), std::vector<std::string>{"JWC_TEMP.TXT"});
  }
}

TEST(WriteFileReplacing, RemovesTemporariesOfProcessesThatNoLongerRun) {
  // A tool killed in the middle of a write leaves its temporary file; the
  // next write beside the same target removes it, and only such files.
  ScopedTempDir dir;
  const std::u16string target = dir.File(u"JWC_TEMP.TXT");
  // Names that look close to a temporary file of this target but miss one part of the form
  // "target.process.counter.tmp". The write must leave them where they are, as they may belong to
  // the user or to the write of another file.
  const std::string left_alone[] = {
      "JWC_TEMP.TXT.backup.tmp",  // not a temporary name of ours
      "JWC_TEMP.TXT.12.tmp",      // no counter
      "OTHER.TXT.4000000000.0.tmp",  // another target
  };
  for (const auto& name : left_alone) testsupport::WriteBytes(testsupport::ToU16(dir.path() / name), "x");
  // No process has a number this large.
  testsupport::WriteBytes(testsupport::ToU16(dir.path() / "JWC_TEMP.TXT.4000000000.7.tmp"), "half a file");
  ASSERT_TRUE(platform::WriteFileReplacing(target, "hd\r\n"));
  std::vector<std::string> expected{std::begin(left_alone), std::end(left_alone)};
  expected.push_back("JWC_TEMP.TXT");
  // The folder's names are compared in sorted order, so the expected list is sorted as well after
  // the target has been added.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(dir.path()), expected);
}

// What the clean-up takes for a temporary file of JWC_TEMP.TXT, and whose.
struct TemporaryNameRow {
  const char* name;
  bool temporary;
  unsigned long pid;  // when temporary
};

std::string RowWords(const TemporaryNameRow& row) { return row.name; }

// Checks one file name: whether it is taken for a temporary file of JWC_TEMP.TXT and, if so, which
// process number is read from it.
void RunTemporaryNameRow(const TemporaryNameRow& row) {
  // A value that no row expects, so a call that accepts a name without setting the number is
  // noticed.
  unsigned long pid = 12345;
  const bool temporary =
      platform::detail::TemporaryOf(textcodec::Utf8ToUtf16(row.name), u"JWC_TEMP.TXT.", pid);
  if (temporary != row.temporary) rowtests::FailRow(std::string(row.name) + (temporary ? " taken" : " not taken"));
  // The number is compared just for names that are rightly accepted. What a refusal leaves in it
  // is not tested, so callers should not read it then.
  if (temporary && row.temporary && pid != row.pid) rowtests::FailRow("pid " + std::to_string(pid));
}

Q274_ROW_TESTS(TemporaryOf, ReadsTheProcessOfATemporaryName, TemporaryNameRow, RunTemporaryNameRow) {
  // Process numbers go up to 4294967295, the largest 32-bit value, and 4294967296 is refused
  // instead of wrapping round to 0, which could be the number of another process. The counter has
  // no such limit at 32 bits: 20 digits are accepted. Letters must match in case, both in the
  // target's name and in ".tmp". The table is static because the function hands it back, and a
  // local array would be gone by then.
  static const TemporaryNameRow test_data[] = {
      {"JWC_TEMP.TXT.123.0.tmp", true, 123},
      {"JWC_TEMP.TXT.0.0.tmp", true, 0},
      {"JWC_TEMP.TXT.4000000000.7.tmp", true, 4000000000UL},
      {"JWC_TEMP.TXT.4294967295.12345678901234567890.tmp", true, 4294967295UL},
      {"JWC_TEMP.TXT.4294967296.1.tmp", false, 0},  // above 32 bits
      {"JWC_TEMP.TXT.99999999999999999999.1.tmp", false, 0},
      {"JWC_TEMP.TXT.12.tmp", false, 0},  // no counter
      {"JWC_TEMP.TXT..1.tmp", false, 0},  // no process
      {"JWC_TEMP.TXT.12..tmp", false, 0},
      {"JWC_TEMP.TXT.1.2.3.tmp", false, 0},
      {"JWC_TEMP.TXT.-1.2.tmp", false, 0},
      {"JWC_TEMP.TXT.1 .2.tmp", false, 0},
      {"JWC_TEMP.TXT.\xef\xbc\x91.2.tmp", false, 0},  // a full-width digit
      {"JWC_TEMP.TXT.backup.tmp", false, 0},
      {"JWC_TEMP.TXT.1.2.TMP", false, 0},
      {"JWC_TEMP.TXT.1.2.tmp.txt", false, 0},
      {"JWC_TEMP.TXT.tmp", false, 0},
      {"JWC_TEMP.TXT.", false, 0},
      {"JWC_TEMP.TXT", false, 0},
      {"OTHER.TXT.1.2.tmp", false, 0},
      {"jwc_temp.txt.1.2.tmp", false, 0},
  };
  return test_data;
}

TEST(TemporaryOf, ReadsBackTheNamesTempNameForMakes) {
  for (const unsigned long pid : {0UL, 7UL, 4294967295UL}) {
    // TempNameFor takes the bare file name, while TemporaryOf takes the name with its dot, the
    // part in front of the process number. The two have to agree: if the form of the name is
    // changed in one alone, files left by a stopped process would no longer be recognised and
    // would pile up.
    const std::u16string name = platform::detail::TempNameFor(u"JWC_TEMP.TXT", pid);
    unsigned long read = 12345;
    EXPECT_TRUE(platform::detail::TemporaryOf(name, u"JWC_TEMP.TXT.", read)) << pid;
    EXPECT_EQ(read, pid);
  }
}

#ifndef _WIN32
TEST(WriteFileReplacing, KeepsThePermissionsOfTheReplacedFile) {
  ScopedTempDir dir;
  const std::u16string target = dir.File(u"settings.dat");
  testsupport::WriteBytes(target, "old");
  // The modes 0600 and 0744. A replacing write puts a newly made file in the old one's place, so
  // the mode has to be carried over. The first would become readable for others under common
  // defaults, and the second has an execute bit that new files do not usually get.
  const fs::perms test_data[] = {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read};
  for (const fs::perms wanted : test_data) {
    fs::permissions(fs::path(target), wanted);
    ASSERT_TRUE(platform::WriteFileReplacing(target, "new"));
    EXPECT_EQ(fs::status(fs::path(target)).permissions(), wanted);
    EXPECT_EQ(testsupport::ReadBytes(target), "new");
  }
}
#endif

TEST(WriteFileReplacing, FaultKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::string old_bytes = "old content\r\n";
  const std::string new_bytes = std::string(5000, 'n');
  const struct {
    // The number of bytes that get through before the write fails. With 5000 bytes to write, 4999
    // strikes at the last byte, and 5000 is the first value that lets the whole file pass. A
    // negative number means no fault.
    long long fail_after;
    bool expected_ok;
  } test_data[] = {
      {0, false},
      {1, false},
      {4999, false},
      {5000, true},  // the fault point is never reached
      {100000, true},
      {-1, true},
  };
  for (const auto& t : test_data) {
    ScopedTempDir dir;
    const std::u16string target = dir.File(u"JWC_TEMP.TXT");
    testsupport::WriteBytes(target, old_bytes);
    platform::SetWriteFaultForTesting(t.fail_after);
    const bool ok = platform::WriteFileReplacing(target, new_bytes);
    // Taken back before the checks, so that the setting does not reach the next row or another
    // test, whatever the checks find.
    platform::SetWriteFaultForTesting(-1);
    EXPECT_EQ(ok, t.expected_ok) << "fault after " << t.fail_after;
    EXPECT_TRUE(testsupport::ReadBytes(target) == (t.expected_ok ? new_bytes : old_bytes)) << t.fail_after;
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"}) << t.fail_after;
  }
}

TEST(WriteFileReplacing, FaultOnANewFileCreatesNothing) {
  ScopedTempDir dir;
  platform::SetWriteFaultForTesting(10);
  // Ten of the hundred bytes go through before the fault. They must not show under the final name,
  // nor in a temporary file left beside it.
  EXPECT_FALSE(platform::WriteFileReplacing(dir.File(u"new.txt"), std::string(100, 'x')));
  platform::SetWriteFaultForTesting(-1);
  EXPECT_TRUE(Listing(dir.path()).empty());
}

// Every step of a replacing write that can fail, failing as the system
// fails it: the old file stays byte for byte, no temporary file is left,
// and the system's reason is kept.
TEST(WriteFileReplacing, EachStepThatFailsKeepsTheOldFile) {
  using platform::WriteStep;
  // The length is given because the text holds a zero byte; without it the string would end after
  // "old " and the comparison would not cover what follows.
  const std::string old_bytes("old \0content\r\n", 15);
  const std::string new_bytes = std::string(200000, 'n');
  // A row uses one of two faults. When fail_after is not negative it sets the byte fault and the
  // row's step is not used to make the failure; otherwise the named step fails once. The byte
  // values strike before anything is written, at byte 65536 in the middle, and at the last of the
  // 200000 bytes.
  const struct {
    const char* what;
    WriteStep step;
    long long fail_after;  // the byte fault instead, when not negative
  } test_data[] = {
      {"creating the temporary file", WriteStep::Create, -1},
      {"the first byte", WriteStep::Create, 0},
      {"a later chunk", WriteStep::Create, 65536},
      {"the last byte", WriteStep::Create, 199999},
      {"the flush", WriteStep::Flush, -1},
      {"the replace", WriteStep::Replace, -1},
  };
  for (const auto& t : test_data) {
    ScopedTempDir dir;
    const std::u16string target = dir.File(u"JWC_TEMP.TXT");
    testsupport::WriteBytes(target, old_bytes);
    if (t.fail_after >= 0) {
      platform::SetWriteFaultForTesting(t.fail_after);
    } else {
      platform::SetStepFaultForTesting(t.step, 1);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::WriteFileReplacing(target, new_bytes)) << t.what;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    platform::SetWriteFaultForTesting(-1);
    // Both faults are switched off whichever of them the row used; switching off one that was not
    // set changes nothing, and it saves a second case distinction.
    platform::SetStepFaultForTesting(t.step, 0);
    EXPECT_TRUE(testsupport::ReadBytes(target) == old_bytes) << t.what;
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"}) << t.what;
    // A full disk does not pass by waiting: nothing is tried again.
    EXPECT_LT(seconds, 1.5) << t.what;
    // Fetches the system's words for a full disk to compare with. The write goes to another name,
    // so the target's old bytes stay out of it, but it replaces the stored reason, which is why
    // the row's own fault has to be repeated before the texts are compared.
    platform::SetWriteFaultForTesting(0);
    ASSERT_FALSE(platform::WriteFileReplacing(dir.File(u"other.txt"), "x"));
    platform::SetWriteFaultForTesting(-1);
    const std::u16string disk_full = platform::LastFileErrorText();
    ASSERT_FALSE(disk_full.empty());
    // The same fault again, for its words.
    if (t.fail_after >= 0) {
      platform::SetWriteFaultForTesting(t.fail_after);
    } else {
      platform::SetStepFaultForTesting(t.step, 1);
    }
    EXPECT_FALSE(platform::WriteFileReplacing(target, new_bytes));
    platform::SetWriteFaultForTesting(-1);
    platform::SetStepFaultForTesting(t.step, 0);
    EXPECT_TRUE(platform::LastFileErrorText() == disk_full) << t.what;
    // Once the fault is gone the same write goes through.
    EXPECT_TRUE(platform::WriteFileReplacing(target, new_bytes)) << t.what;
    EXPECT_TRUE(testsupport::ReadBytes(target) == new_bytes) << t.what;
  }
}

// A replace that another process's handle refuses is tried again: a holder
// that lets go within about 2 s costs only the wait, one that holds on
// longer makes the write fail after about 2 s, the old file whole.
TEST(WriteFileReplacing, AHeldTargetIsTriedAgainForAboutTwoSeconds) {
  using platform::WriteStep;
  const struct {
    const char* what;
    // How many tries of the replace are refused before one goes through: with 9 the tenth
    // succeeds. The upper limits on the time leave room for a slow machine, the lower ones show
    // that the write did wait between its tries.
    int refusals;  // negative: every try
    bool expected_ok;
    double least_seconds, most_seconds;
  } test_data[] = {
      {"let go after one try", 1, true, 0.2, 1.5},
      {"let go after nine tries", 9, true, 1.9, 3.5},
      {"held for longer", -1, false, 1.9, 3.5},
  };
  for (const auto& t : test_data) {
    ScopedTempDir dir;
    const std::u16string target = dir.File(u"JWC_TEMP.TXT");
    testsupport::WriteBytes(target, "old");
    // The third argument marks the refusal as one caused by another process's handle. The test
    // above sets its replace fault without it and expects no waiting, so it is this kind of
    // failure, not every failed replace, that is tried again.
    platform::SetStepFaultForTesting(WriteStep::Replace, t.refusals, true);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = platform::WriteFileReplacing(target, "new");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Needed above all for the row with -1, which would go on refusing each later replace in this
    // program.
    platform::SetStepFaultForTesting(WriteStep::Replace, 0);
    EXPECT_EQ(ok, t.expected_ok) << t.what;
    EXPECT_GE(seconds, t.least_seconds) << t.what;
    EXPECT_LE(seconds, t.most_seconds) << t.what;
    EXPECT_EQ(testsupport::ReadBytes(target), ok ? "new" : "old") << t.what;
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"}) << t.what;
    if (!ok) {
      EXPECT_FALSE(platform::LastFileErrorText().empty()) << t.what;
    }
  }
}

// The same for a file written as its bytes come: a commit that fails keeps
// the old file and tells the reason of the first step that failed.
TEST(ReplacingFile, FailedCommitKeepsTheOldFileAndTheFirstReason) {
  using platform::WriteStep;
  for (const WriteStep step : {WriteStep::Create, WriteStep::Flush, WriteStep::Replace}) {
    ScopedTempDir dir;
    const std::u16string target = dir.File(u"JWC_TEMP.TXT");
    testsupport::WriteBytes(target, "old");
    // The fault is set before the object is made, because the constructor already creates the
    // temporary file. With the Create step ok() is therefore false at once, and the calls after it
    // must cope with an object that has no file.
    platform::SetStepFaultForTesting(step, 1);
    platform::ReplacingFile file(target);
    EXPECT_EQ(file.ok(), step != WriteStep::Create);
    file.Write("new");
    // A read that fails meanwhile does not change the reason told.
    std::string bytes;
    bool too_large = false;
    EXPECT_FALSE(platform::ReadFileUpTo(dir.File(u"missing"), 10, bytes, too_large));
    // The failed read has now replaced the reason stored for the whole layer. Commit has to put
    // back the one its own file kept; for the Create step that one dates from the constructor,
    // before the read.
    const std::u16string missing = platform::LastFileErrorText();
    EXPECT_FALSE(file.Commit());
    platform::SetStepFaultForTesting(step, 0);
    EXPECT_NE(platform::LastFileErrorText(), missing) << static_cast<int>(step);
    EXPECT_EQ(testsupport::ReadBytes(target), "old");
    // Checked while the object still exists: a failed Commit removes the temporary file itself and
    // does not leave that to the destructor.
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"});
  }
}

TEST(WriteFileReplacing, RefusedTargets) {
  ScopedTempDir dir;
  fs::create_directories(dir.path() / "folder");
  testsupport::WriteBytes(dir.File(u"folder/inside.txt"), "keep");
  EXPECT_FALSE(platform::WriteFileReplacing(u"", "x"));
  // A folder of that name stays as it is.
  EXPECT_FALSE(platform::WriteFileReplacing(dir.File(u"folder"), "x"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
  EXPECT_EQ(testsupport::ReadBytes(dir.File(u"folder/inside.txt")), "keep");
  // A missing folder is not created.
  EXPECT_FALSE(platform::WriteFileReplacing(dir.File(u"missing/x.txt"), "x"));
  // One name in the listing covers both refusals above it: no temporary file stays beside the
  // folder, and the missing folder was not made on the way.
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"folder"});
}

TEST(WriteFileReplacingInPieces, PiecesMakeTheFile) {
  // No piece at all and one empty piece both have to give an empty file in place of "old". The row
  // with 70000 bytes and a zero byte shows that pieces may be long and are not treated as
  // zero-terminated text.
  const std::vector<std::string> test_data[] = {
      {},
      {""},
      {"a", "", "bc"},
      {std::string(70000, 'x'), std::string("\0\r\n", 3), std::string(3, 'y')},
  };
  for (const auto& pieces : test_data) {
    ScopedTempDir dir;
    const std::u16string target = dir.File(u"JWC_TEMP.TXT");
    testsupport::WriteBytes(target, "old");
    std::string expected;
    for (const auto& piece : pieces) expected += piece;
    // The function passes a writer to the producer and replaces the target when the producer
    // returns true. The producer stops as soon as the writer refuses a piece and hands the false
    // on, so that nothing incomplete takes the target's place.
    ASSERT_TRUE(platform::WriteFileReplacingInPieces(target, [&pieces](const platform::PieceWriter& write) {
      for (const auto& piece : pieces) {
        if (!write(piece)) return false;
      }
      return true;
    }));
    EXPECT_TRUE(testsupport::ReadBytes(target) == expected) << pieces.size() << " pieces";
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"});
  }
}

// A fault in a later piece, a producer that gives up and one that throws all
// leave the old file and no temporary file.
TEST(WriteFileReplacingInPieces, FailuresKeepTheOldFile) {
  const std::string old_bytes = "old content\r\n";
  enum class Ending { kAllWritten, kGivesUp, kThrows };
  // Each run offers three pieces of 1000 bytes. With the fault after 2500 bytes two pieces pass
  // and the third, which would end at 3000, is refused, so 2 are taken. With 1000 the first piece
  // fits exactly and the second is refused, so 1 is taken. The last two rows fail after all three
  // pieces were accepted, when the temporary file is already complete.
  const struct {
    long long fail_after;
    Ending ending;
    bool expected_ok;
    int expected_pieces_taken;  // pieces the writer accepted
  } test_data[] = {
      {-1, Ending::kAllWritten, true, 3},
      {2500, Ending::kAllWritten, false, 2},  // the fault strikes in the third piece
      {1000, Ending::kAllWritten, false, 1},
      {-1, Ending::kGivesUp, false, 3},
      {-1, Ending::kThrows, false, 3},
  };
  for (const auto& t : test_data) {
    ScopedTempDir dir;
    const std::u16string target = dir.File(u"JWC_TEMP.TXT");
    testsupport::WriteBytes(target, old_bytes);
    platform::SetWriteFaultForTesting(t.fail_after);
    int taken = 0;
    bool ok = false;
    bool thrown = false;
    try {
      ok = platform::WriteFileReplacingInPieces(target, [&](const platform::PieceWriter& write) {
        for (int k = 0; k < 3; ++k) {
          if (!write(std::string(1000, static_cast<char>('a' + k)))) return false;
          ++taken;
        }
        // Thrown after the last piece, so the temporary file exists and is full. The exception has
        // to reach the caller unchanged, and the file has to be removed on its way out; ok stays
        // false because the call does not return.
        if (t.ending == Ending::kThrows) throw std::runtime_error("no memory");
        return t.ending == Ending::kAllWritten;
      });
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    platform::SetWriteFaultForTesting(-1);
    EXPECT_EQ(ok, t.expected_ok) << t.fail_after;
    EXPECT_EQ(thrown, t.ending == Ending::kThrows);
    EXPECT_EQ(taken, t.expected_pieces_taken) << t.fail_after;
    if (!t.expected_ok) {
      EXPECT_EQ(testsupport::ReadBytes(target), old_bytes) << t.fail_after;
    }
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"JWC_TEMP.TXT"}) << t.fail_after;
  }
}

// ------------------------------------------------------------- Key and beep

bool g_key_down = false;

TEST(EscapeKey, TestSourceReplacesTheKey) {
  // The source is asked anew at each call of EscapeKeyDown: the flag changes between the calls,
  // and an answer kept from the time before would fail the second row.
  platform::SetEscapeKeySourceForTesting([] { return g_key_down; });
  const bool test_data[] = {true, false, true};
  for (const bool down : test_data) {
    g_key_down = down;
    EXPECT_EQ(platform::EscapeKeyDown(), down);
  }
  // A null source brings back the real key, so later callers do not depend on the flag of this
  // test.
  platform::SetEscapeKeySourceForTesting(nullptr);
#ifndef _WIN32
  EXPECT_FALSE(platform::EscapeKeyDown());
#endif
}

TEST(DefaultBeep, Returns) { platform::DefaultBeep(); }

TEST(Pacer, LetsTheActionRunOncePerInterval) {
  using std::chrono::milliseconds;
  // Times in milliseconds with an interval of 10. The action runs at 0, 10 and 25. At 19 just 9
  // have passed since 10, and 25 comes 15 after it, so the count starts again from 25 and not from
  // a grid of tens. The restart before 26 lets that call through after 1 ms; from there 27 is too
  // early and 36 is due.
  const struct {
    int at_ms;
    bool restart_before;
    bool due;
  } test_data[] = {
      {0, false, true},   // the first time always
      {0, false, false},  {9, false, false}, {10, false, true}, {19, false, false},
      {25, false, true},  // the interval counts from the last run
      {26, true, true},   // a restart lets the next one through at once
      {27, false, false}, {36, false, true},
  };
  platform::Pacer pacer(milliseconds(10));
  // The pacer is given its times, so the test needs no waiting. The start is the clock's zero
  // point, and a pacer that used zero as the time of its last run would refuse the first row,
  // having 0 ms behind it instead of 10.
  const platform::Pacer::Clock::time_point start{};
  for (const auto& t : test_data) {
    if (t.restart_before) pacer.Restart();
    EXPECT_EQ(pacer.Due(start + milliseconds(t.at_ms)), t.due) << t.at_ms << " ms";
  }
}

// ------------------------------------------------------------ Handle owners

#ifdef _WIN32
// A failed CreateFileW gives INVALID_HANDLE_VALUE: its owner is empty. A
// handle is closed when its owner goes.
TEST(HandleOwners, KernelHandleIsClosedWithItsOwner) {
  // The two owners have different empty values: a failed CreateFileW gives INVALID_HANDLE_VALUE, a
  // failed CreateEventW gives null. Handing a handle to the wrong owner would make a failure look
  // like a valid handle.
  EXPECT_FALSE(platform::UniqueFile(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(platform::UniqueFile(CreateFileW(L"Z:\\no\\such\\file", GENERIC_READ, 0, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  DWORD flags = 0;
  {
    const platform::UniqueHandle owner(event);
    EXPECT_TRUE(GetHandleInformation(event, &flags));
  }
  // GetHandleInformation fails for a handle that is closed. No other handle is opened by this test
  // in between, since Windows may give a freed number out again and the check would then see the
  // new handle.
  EXPECT_FALSE(GetHandleInformation(event, &flags));
}

// A file's owner is empty by default and after a move; the file is closed
// once, by its last owner, and Close says whether closing worked.
TEST(HandleOwners, FileIsClosedOnceByItsLastOwner) {
  EXPECT_FALSE(platform::UniqueFile());
  EXPECT_EQ(platform::UniqueFile().get(), INVALID_HANDLE_VALUE);
  testsupport::ScopedTempDir dir;
  const std::u16string path = dir.File(u"owned.txt");
  testsupport::WriteBytes(path, "x");
  platform::UniqueFile first(CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ,
                                         FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(first);
  // The raw value is kept for the checks after the owners have changed; first no longer has it
  // after the move.
  const HANDLE file = first.get();
  DWORD flags = 0;
  {
    platform::UniqueFile second(std::move(first));
    // Looking at an owner that was moved from is intended here: it must be empty, or both
    // destructors would close the same handle.
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), file);
    EXPECT_TRUE(GetHandleInformation(file, &flags));
  }
  EXPECT_FALSE(GetHandleInformation(file, &flags));
  EXPECT_TRUE(first.Close());  // empty: nothing to close
}
#else
// A descriptor is closed once, by its last owner; Close says whether
// closing worked, and an empty owner has nothing to close.
TEST(HandleOwners, DescriptorIsClosedOnceByItsLastOwner) {
  // fcntl with F_GETFD changes nothing and fails on a number that is not an open descriptor, so it
  // can be used to see whether the owner has closed it.
  const auto is_open = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    platform::UniqueFd first(fd);
    // At the end of the block second is destroyed before first. The descriptor is closed by
    // second, and first has to be empty by then, as a second close could hit a file that was
    // opened under the same number meanwhile.
    platform::UniqueFd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), fd);
    EXPECT_TRUE(is_open(fd));
  }
  EXPECT_FALSE(is_open(fd));

  platform::UniqueFd owner(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(owner);
  EXPECT_TRUE(owner.Close());
  EXPECT_FALSE(owner);
  // The first Close empties the owner, so this one has nothing to do and counts as a success.
  // Calling Close again after it worked is therefore allowed.
  EXPECT_TRUE(owner.Close());
  // Descriptor 1048576 is not open in this program, so close fails on it, and Close has to pass
  // that failure on.
  platform::UniqueFd never_open(1 << 20);
  EXPECT_FALSE(never_open.Close());
}

// iconv_open's failure, (iconv_t)-1, is an empty owner.
TEST(HandleOwners, IconvConversionIsOwned) {
  EXPECT_FALSE(platform::UniqueIconv(iconv_open("no such code", "UTF-8")));
  platform::UniqueIconv conversion(iconv_open("UTF-16LE", "UTF-8"));
  ASSERT_TRUE(conversion);
  EXPECT_TRUE(conversion.Close());
  EXPECT_FALSE(conversion);
}
#endif

// ---------------------------------------------------------- Code page 932

// Measured with MultiByteToWideChar(932, 0, ...) and
// WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, ...); the POSIX tables must
// give the same, invalid and incomplete sequences included.
TEST(CodePage932, DecodesAsWindows) {
  if (platform::AnsiCodePage() != 932) GTEST_SKIP() << "ANSI code page is " << platform::AnsiCodePage();
  // A worked row: 81 0D 0A gives U+30FB and a line feed, because the lead byte takes the CR with
  // it and the LF stays on its own. In 81 81 81 the first two bytes are U+FF1D and the third is a
  // lead byte without a partner. Two codes may mean one character: 87 90 and 81 E0 both give
  // U+2252, so bytes that are decoded and encoded again need not come back the same.
  const struct {
    std::string bytes;
    std::u16string expected;
  } test_data[] = {
      {"", u""},
      {"abc\\~", u"abc\\~"},
      {Bytes({0x82, 0xA0}), u"\u3042"},
      {Bytes({0x81, 0x40}), u"\u3000"},
      {Bytes({0xA1, 0xB1, 0xDF}), u"\uFF61\uFF71\uFF9F"},
      {Bytes({0x90, 0x7D, 0x96, 0xCA}), u"\u56F3\u9762"},
      {Bytes({0x81, 0x5C, 0x81, 0x60, 0x81, 0x61, 0x81, 0x7C}), u"\u2015\uFF5E\u2225\uFF0D"},
      {Bytes({0x81, 0x91, 0x81, 0x92, 0x81, 0xCA}), u"\uFFE0\uFFE1\uFFE2"},
      {Bytes({0x87, 0x40, 0x87, 0x90, 0x81, 0xE0}), u"\u2460\u2252\u2252"},
      {Bytes({0xED, 0x40, 0xFA, 0x40, 0xFC, 0x4B}), u"\u7E8A\u2170\u9ED1"},
      {Bytes({0xF0, 0x40, 0xF9, 0xFC}), u"\uE000\uE757"},  // user-defined area
      // Single bytes that stand for no character of their own.
      {Bytes({0x80}), u"\u0080"},
      {Bytes({0xA0}), u"\uF8F0"},
      {Bytes({0xFD, 0xFE, 0xFF}), u"\uF8F1\uF8F2\uF8F3"},
      {Bytes({0x80, 0x40}), u"\u0080\u0040"},
      {Bytes({0xFD, 0x40}), u"\uF8F1\u0040"},
      // A lead byte takes the next byte, whatever it is, as one invalid pair...
      {Bytes({0x81, 0x20}), u"\u30FB"},
      {Bytes({0x81, 0x20, 0x41}), u"\u30FB\u0041"},
      {Bytes({0x81, 0x0A}), u"\u30FB"},
      {Bytes({0x81, 0x0D, 0x0A}), u"\u30FB\u000A"},
      {Bytes({0x81, 0x7F}), u"\u30FB"},
      {Bytes({0x81, 0xFD}), u"\u30FB"},
      {Bytes({0x81, 0xFF}), u"\u30FB"},
      {Bytes({0x81, 0xAD}), u"\u30FB"},  // an unassigned code
      {Bytes({0x85, 0x40}), u"\u30FB"},
      {Bytes({0xEA, 0xA5}), u"\u30FB"},
      {Bytes({0xFC, 0x4C}), u"\u30FB"},
      {Bytes({0x81, 0x81, 0x81}), u"\uFF1D\u30FB"},
      // ... except a zero byte, and there is none at the end.
      {Bytes({0x81, 0x00}), Units({0x30FB, 0x0000})},
      {Bytes({0x81, 0x00, 0x41}), Units({0x30FB, 0x0000, 0x0041})},
      {Bytes({0x81}), u"\u30FB"},
      {Bytes({0x41, 0x81}), u"\u0041\u30FB"},
      {Bytes({0x82, 0xA0, 0x82}), u"\u3042\u30FB"},
      {Bytes({0xE3, 0x81, 0x82}), u"\u7E3A\u30FB"},  // UTF-8 "あ" without its mark
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(Hex(platform::AnsiToUtf16(t.bytes)), Hex(t.expected)) << Hex(t.bytes);
  }
}

// Without iconv's conversions the tables are an error, not a code page of
// ASCII and half-width katakana alone that decodes every kanji as U+30FB.
TEST(CodePage932, TablesWithoutIconvAreAnError) {
#ifdef _WIN32
  GTEST_SKIP() << "the system converts code page 932 itself";
#else
  const struct {
    const char* charset;
    bool fails;
  } test_data[] = {{"CP932", false}, {"NO-SUCH-CHARSET-Q274", true}};
  for (const auto& t : test_data) {
    // An empty answer means that the tables could be built. Otherwise the text names the charset
    // that was asked for, so that a user of a system lacking the conversion can see what is
    // missing.
    const std::string error = platform::AnsiTablesErrorForTesting(t.charset);
    EXPECT_EQ(!error.empty(), t.fails) << t.charset << ": " << error;
    if (t.fails) {
      EXPECT_NE(error.find(t.charset), std::string::npos) << error;
    }
  }
  // The failed request above must not disturb the tables in use: a kanji still decodes after it.
  EXPECT_EQ(platform::AnsiToUtf16("\x88\x9F"), u"\u4E9C");
#endif
}

TEST(CodePage932, EncodesAsWindowsWithoutBestFit) {
  if (platform::AnsiCodePage() != 932) GTEST_SKIP() << "ANSI code page is " << platform::AnsiCodePage();
  // Where several codes exist, the one that Windows writes is expected: U+2252 becomes 81 E0, not
  // 87 90, and U+7E8A becomes FA 5C, not ED 40. A surrogate pair is one character and gives one
  // "?", a lone half gives one of its own, so D83D D83D DE00 gives two: one for the first half,
  // one for the pair behind it.
  const struct {
    std::u16string text;
    std::string expected;
  } test_data[] = {
      {u"", ""},
      {Units({0}), std::string(1, '\0')},
      {u"abc\\~", "abc\\~"},
      {u"\u3042\u3000\uFF71", Bytes({0x82, 0xA0, 0x81, 0x40, 0xB1})},
      {u"\u2015\uFF5E\u2225\uFFE2", Bytes({0x81, 0x5C, 0x81, 0x60, 0x81, 0x61, 0x81, 0xCA})},
      {u"\u2252\u2261\u221A\u2235", Bytes({0x81, 0xE0, 0x81, 0xDF, 0x81, 0xE3, 0x81, 0xE6})},
      {u"\u2160\u2170\u7E8A\uFFE4", Bytes({0x87, 0x54, 0xFA, 0x40, 0xFA, 0x5C, 0xFA, 0x55})},
      {u"\uE000", Bytes({0xF0, 0x40})},
      {u"\u0080\uF8F0\uF8F3", Bytes({0x80, 0xA0, 0xFF})},
      {u"\u30FB", Bytes({0x81, 0x45})},
      // No best fit: one "?" per character without a code.
      {u"\u00A5\u00A6\u00B7\u00E9", "????"},
      {u"\u301C\u2014\u2016\u2212", "????"},
      {u"\uFFFD", "?"},
      {u"\U0001F600", "?"},
      {u"\U00020B9F\u3042", "?\x82\xA0"},
      {Units({0xD83D}), "?"},
      {Units({0xDE00, 0xD83D}), "??"},
      {Units({0xD83D, 0xD83D, 0xDE00}), "??"},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(Hex(platform::Utf16ToAnsi(t.text)), Hex(t.expected)) << Hex(t.text);
  }
}

TEST(CodePage932, EveryEncodableCharacterDecodesBack) {
  if (platform::AnsiCodePage() != 932) GTEST_SKIP() << "ANSI code page is " << platform::AnsiCodePage();
  std::u16string all;
  // Each value of one UTF-16 unit is tried except zero and the surrogates, which are no characters
  // by themselves.
  for (unsigned u = 1; u < 0x10000; ++u) {
    if (u < 0xD800 || u > 0xDFFF) all.push_back(static_cast<char16_t>(u));
  }
  int encodable = 0;
  for (const char16_t c : all) {
    const std::u16string one(1, c);
    const std::string bytes = platform::Utf16ToAnsi(one);
    // A lone "?" is the sign for "no code", except for the question mark itself, which really has
    // that byte.
    if (bytes == "?" && c != u'?') continue;
    ++encodable;
    ASSERT_EQ(Hex(platform::AnsiToUtf16(bytes)), Hex(one)) << Hex(bytes);
  }
  // An encoder that answered "?" for nearly everything would pass the loop with hardly a check
  // made; this lower bound rules that out.
  EXPECT_GT(encodable, 7000);
}

// ------------------------------------------------- Conversions in pieces

// Texts that mix ASCII with every kind of non-ASCII run at random places:
// lead and trail bytes, bytes below 0x40 right after a lead byte, zero
// bytes, lone and paired surrogates, characters outside the code page.
// Lengths cross the converters' block of 16384 bytes.
std::vector<std::string> MixedBytes() {
  const std::vector<int> pool = {
      '0', '1', '9', ' ', '.', '-', 'l', 'c', 'A', 'z', '\\', '~', '@', 0x7F, '\r', '\n', 0x00, 0x20, 0x3F,
      0x40, 0x5C, 0x7E, 0x80, 0x81, 0x82, 0x88, 0x9F, 0xA0, 0xA1, 0xB1, 0xDF, 0xE0, 0xEA, 0xFC, 0xFD, 0xFF};
  // A fixed seed, and std::mt19937 yields the same numbers with every standard library, so a
  // failing text comes up again in the next run and on the other system.
  std::mt19937 random(274);
  std::vector<std::string> texts = {"", "a", Bytes({0x81}), Bytes({0x82, 0xA0})};
  // The lengths 16383, 16384 and 16385 end just before, on and just after the block's border, and
  // 40000 takes more than two blocks, so pairs of bytes can lie across a border.
  for (const std::size_t length : {3u, 17u, 200u, 16383u, 16384u, 16385u, 40000u}) {
    // The percentage of digits. With 0 every byte comes from the pool and ASCII runs stay short;
    // with 99 there are long runs of ASCII with a rare other byte, which exercises the change
    // between converting ASCII directly and converting the rest.
    for (int ascii_share : {0, 50, 90, 99}) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) {
        const bool ascii = static_cast<int>(random() % 100) < ascii_share;
        text.push_back(static_cast<char>(ascii ? '0' + random() % 10 : pool[random() % pool.size()]));
      }
      texts.push_back(text);
    }
  }
  return texts;
}

std::vector<std::u16string> MixedTexts() {
  // Both halves of surrogate pairs stand in the pool as separate units, so complete pairs, lone
  // halves and halves in the wrong order all come up by chance. U+AC00 and U+0E01 are characters
  // without a code in code page 932.
  const std::vector<char16_t> pool = {u'0', u' ', u'l', u'\\', u'~', 0x7F, u'\r', u'\n', 0x0000,
                                      0x0080, 0x00A5, 0x00E9, 0x0416, 0x0E01, 0x3000, 0x3042, 0x30FB,
                                      0x4E2D, 0x56F3, 0xAC00, 0xE000, 0xF8F0, 0xFF71, 0xFFFD,
                                      0xD83D, 0xDE00, 0xD842, 0xDF9F};
  std::mt19937 random(932);
  std::vector<std::u16string> texts = {u"", u"a", Units({0xD83D}), u"\U0001F600"};
  for (const std::size_t length : {3u, 17u, 200u, 8191u, 16383u, 16384u, 16385u, 40000u}) {
    for (int ascii_share : {0, 50, 90, 99}) {
      std::u16string text;
      for (std::size_t i = 0; i < length; ++i) {
        const bool ascii = static_cast<int>(random() % 100) < ascii_share;
        text.push_back(ascii ? static_cast<char16_t>(u'0' + random() % 10) : pool[random() % pool.size()]);
      }
      texts.push_back(text);
    }
  }
  return texts;
}

// Cut after every line feed, as the reader hands bytes over piece by piece.
std::u16string DecodeInPieces(std::string_view bytes) {
  // One unit per byte is enough room, as no byte of these code pages turns into more than one
  // UTF-16 unit. The string is cut to the units really written at the end.
  std::u16string out(bytes.size(), u'\0');
  std::size_t written = 0;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    // The cut falls behind the line feed, so a lead byte in front of it keeps it: 81 0A is one
    // U+30FB both in the whole text and in pieces. Cutting before the line feed would separate the
    // two and give another text.
    const std::size_t take = lf == std::string_view::npos ? bytes.size() : lf + 1;
    // This overload writes to the caller's memory and returns the number of units, which moves the
    // place for the next piece forward.
    written += platform::AnsiToUtf16(bytes.substr(0, take), out.data() + written);
    bytes.remove_prefix(take);
  }
  out.resize(written);
  return out;
}

#ifdef _WIN32

// The system's own conversion of the whole, as the tool did it before it
// learnt to convert ASCII itself.
std::u16string DecodeBySystem(unsigned cp, const std::string& bytes) {
  std::u16string out(bytes.size(), u'\0');
  const int n = static_cast<int>(bytes.size());
  // MultiByteToWideChar treats a length of 0 as an error, so empty input is answered without
  // calling it. The flags are 0, so invalid bytes are replaced and do not make the whole call
  // fail.
  const int got = n == 0 ? 0 : MultiByteToWideChar(cp, 0, bytes.data(), n, reinterpret_cast<wchar_t*>(out.data()), n);
  out.resize(static_cast<std::size_t>(got));
  return out;
}

// WideCharToMultiByte without best fit on everything between surrogates;
// a surrogate pair or a lone surrogate is one "?".
std::string EncodeBySystem(unsigned cp, std::u16string_view text) {
  std::string out;
  // Converts one run that is free of surrogates and appends it. Empty runs, as between two
  // neighbouring surrogates, are left out because the system call fails on a length of 0.
  const auto system = [&](std::u16string_view run) {
    if (run.empty()) return;
    const auto* src = reinterpret_cast<const wchar_t*>(run.data());
    const int n = static_cast<int>(run.size());
    std::string bytes(run.size() * 4, '\0');
    const int got = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, src, n, bytes.data(), static_cast<int>(bytes.size()), "?", nullptr);
    out.append(bytes, 0, static_cast<std::size_t>(got));
  };
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c < 0xD800 || c > 0xDFFF) {
      ++i;
      continue;
    }
    system(text.substr(start, i - start));
    out.push_back('?');
    // Steps over two units for a high half followed by a low one, otherwise over one, after a
    // single "?" was written for either. The check of i + 1 keeps a high half at the very end from
    // reading past the text.
    i += (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ? 2 : 1;
    start = i;
  }
  // The text behind the last surrogate, or all of it when there was none, has not been converted
  // by the loop.
  system(text.substr(start));
  return out;
}

// The system's code page and the usual ones of other countries: single
// byte, double byte, and code page 1252, whose 0x80 to 0x9F are letters.
TEST(AnsiConversion, EqualsTheSystemsOwnForEveryCodePage) {
  // The 0 stands for the system's own code page, which is why the check below compares it with
  // GetACP. The choice holds for the whole program and is set back to 0 after the loop.
  const unsigned test_data[] = {0, 932, 936, 949, 950, 874, 1250, 1251, 1252, 1253, 1255, 1256, 1258};
  const std::vector<std::string> bytes = MixedBytes();
  const std::vector<std::u16string> texts = MixedTexts();
  for (const unsigned chosen : test_data) {
    platform::SetAnsiCodePageForTesting(chosen);
    const unsigned cp = platform::AnsiCodePage();
    EXPECT_EQ(cp, chosen == 0 ? GetACP() : chosen);
    for (const std::string& b : bytes) {
      const std::u16string expected = DecodeBySystem(cp, b);
      ASSERT_EQ(Hex(platform::AnsiToUtf16(b)), Hex(expected)) << "code page " << cp << ", bytes " << Hex(b.substr(0, 64));
      ASSERT_EQ(Hex(DecodeInPieces(b)), Hex(expected)) << "code page " << cp << ", bytes " << Hex(b.substr(0, 64));
    }
    for (const std::u16string& t : texts) {
      const std::string expected = EncodeBySystem(cp, t);
      ASSERT_EQ(Hex(platform::Utf16ToAnsi(t)), Hex(expected)) << "code page " << cp << ", text " << Hex(t.substr(0, 64));
      // The string is not empty beforehand, so an append that overwrote it or counted from its
      // beginning would show.
      std::string appended = "x";
      platform::AppendAnsi(appended, t);
      ASSERT_EQ(Hex(appended), Hex("x" + expected)) << "code page " << cp;
    }
    // The same texts as lines of up to 97 units, each followed by CR LF.
    std::vector<std::u16string> lines;
    std::string expected_lines;
    for (const std::u16string& t : texts) {
      // The length of a line follows from its position: it starts with 1 unit at 0, 2 at 1, 4 at
      // 3, 8 at 7, and reaches at most 97. A cut may part a surrogate pair; each half is then a
      // "?" of its own line, and the expected text is encoded line by line as well, so both sides
      // agree.
      for (std::size_t at = 0; at < t.size(); at += 1 + at % 97) {
        lines.push_back(t.substr(at, 1 + at % 97));
        expected_lines += EncodeBySystem(cp, lines.back()) + "\r\n";
      }
    }
    std::string appended_lines = "x";
    platform::AppendAnsiLines(appended_lines, lines);
    ASSERT_EQ(appended_lines, "x" + expected_lines) << "code page " << cp;
  }
  platform::SetAnsiCodePageForTesting(0);
}

#endif

// Whole, cut after line feeds, or one character at a time: the same text.
TEST(AnsiConversion, PiecesConvertAsTheWhole) {
  for (const std::string& b : MixedBytes()) {
    ASSERT_EQ(Hex(DecodeInPieces(b)), Hex(platform::AnsiToUtf16(b))) << Hex(b.substr(0, 64));
  }
  for (const std::u16string& t : MixedTexts()) {
    std::string one_by_one;
    for (std::size_t i = 0; i < t.size(); ++i) {
      // A pair must be handed over as a whole: its halves converted singly would give two "?"
      // where the conversion of the whole text gives one.
      const bool pair = t[i] >= 0xD800 && t[i] <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF;
      platform::AppendAnsi(one_by_one, std::u16string_view(t).substr(i, pair ? 2 : 1));
      // The low half went along with the high one, so the loop passes over it.
      if (pair) ++i;
    }
    ASSERT_EQ(Hex(platform::Utf16ToAnsi(t)), Hex(one_by_one)) << Hex(t.substr(0, 64));
  }
}


// Pages given back stay valid: the bytes outside the whole pages keep their
// values, the pages inside read as zero or as before, and take new bytes.
TEST(DiscardPages, PagesGivenBackStayUsable) {
  constexpr std::size_t kSize = 1 << 20;
  auto bytes = std::make_unique<char[]>(kSize);
  // The values run from 1 to 251 and leave out zero, so a zero found later can have come from
  // nothing but a page that was given back.
  for (std::size_t k = 0; k < kSize; ++k) bytes[k] = static_cast<char>(k % 251 + 1);
  // Neither end lies on a page border by design, as only whole pages inside the range can be given
  // back and the bytes around them belong to data still in use.
  const std::size_t from = 1000, length = 300000;
  platform::DiscardPages(bytes.get() + from, length);
  platform::DiscardPages(bytes.get(), 0);  // nothing
  for (std::size_t k = 0; k < kSize; ++k) {
    const char before = static_cast<char>(k % 251 + 1);
    const auto address = reinterpret_cast<std::uintptr_t>(bytes.get() + k);
    // The start is rounded up and the end down to multiples of 4096. If the memory began on such a
    // border, the range from 1000 to 301000 would shrink to 4096 up to 299008. On a system with
    // larger pages fewer bytes are given back, and the check still holds because unchanged bytes
    // are accepted inside the range too.
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(bytes.get() + from) + 4095) & ~std::uintptr_t{4095};
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(bytes.get() + from + length) & ~std::uintptr_t{4095};
    if (address < first || address >= end) {
      ASSERT_EQ(bytes[k], before) << k;
    } else {
      // Both values are allowed because giving pages back is a hint: the system may take them at
      // once, later or not at all.
      ASSERT_TRUE(bytes[k] == before || bytes[k] == 0) << k;
    }
  }
  // Writes the whole buffer again, the returned pages included, and counts the result, since a
  // caller reuses the same memory without allocating it anew.
  for (std::size_t k = 0; k < kSize; ++k) bytes[k] = 'x';
  EXPECT_EQ(std::count(bytes.get(), bytes.get() + kSize, 'x'), static_cast<std::ptrdiff_t>(kSize));
}

}  // namespace
