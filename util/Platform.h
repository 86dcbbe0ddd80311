// The one place where the tool touches the operating system: the
// executable's path, files on Unicode paths, the ANSI code page, the Escape
// key and the beep. Platform.cpp holds a Windows and a POSIX implementation.
// On POSIX the ANSI code page is 932 (Japanese Shift JIS, as Windows has it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Full path of the running executable.
std::u16string ExecutablePath();

// The path separator of this platform: u'\\' on Windows, u'/' on POSIX.
char16_t PathSeparator();

// True when path names an existing file (not a folder), links followed.
bool FileExists(const std::u16string& path);

// Deletes the file path; false on any refusal.
bool FileDelete(const std::u16string& path);

// Reads the whole file into bytes. False when it cannot be opened or read;
// other writers are locked out while it is read where the platform can.
bool ReadWholeFile(const std::u16string& path, std::string& bytes);

// Replaces path with exactly bytes, so that nobody ever sees a partial file:
// the bytes go to a temporary file in the same folder, are flushed, and the
// temporary file then replaces path. On failure the temporary file is
// removed and false is returned; path is then as it was before the call.
bool WriteFileReplacing(const std::u16string& path, std::string_view bytes);

// The system's ANSI code page (GetACP on Windows, 932 on POSIX).
unsigned AnsiCodePage();

// Decodes bytes in the ANSI code page. Never fails: a sequence the code page
// cannot decode becomes U+30FB, as Windows decodes code page 932.
std::u16string AnsiToUtf16(std::string_view bytes);

// Encodes text in the ANSI code page, without best-fit mappings: every
// character the code page cannot represent becomes one "?" (a surrogate
// pair is one character).
std::string Utf16ToAnsi(std::u16string_view text);
// Appends the ANSI code page form of text to out, as Utf16ToAnsi encodes it.
void AppendAnsi(std::string& out, std::u16string_view text);

// True while the Escape key is held down at the moment of the call.
bool EscapeKeyDown();

// The default beep (MessageBeep(0xFFFF) on Windows, nothing on POSIX).
void DefaultBeep();

// Test seam: replaces the Escape key reading (nullptr restores the real key).
using KeyStateSource = bool (*)();
void SetEscapeKeySourceForTesting(KeyStateSource source);

// Test seam: makes the next WriteFileReplacing calls fail after writing
// fail_after_bytes bytes of the temporary file (negative: never fail).
void SetWriteFaultForTesting(long long fail_after_bytes);

}  // namespace platform
