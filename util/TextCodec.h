// Text files as the tool reads and writes them: decoding by byte-order mark,
// cutting into lines, and the UTF-8 forms. Portable; the ANSI code page is
// reached through the platform layer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace textcodec {

enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Widens the ASCII bytes at the start of src[0, n) to units at dst and
// returns how many there are. Both decoders run through ASCII this way,
// eight bytes at a time.
inline std::size_t WidenAscii(const unsigned char* src, std::size_t n, char16_t* dst) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 8 <= n) {
      std::uint64_t v;
      std::memcpy(&v, src + i, sizeof v);
      if ((v & 0x8080808080808080ull) != 0) break;
      // Each half spread to four 16-bit lanes, the first byte lowest.
      std::uint64_t lo = v & 0xFFFFFFFFull;
      std::uint64_t hi = v >> 32;
      lo = (lo | (lo << 16)) & 0x0000FFFF0000FFFFull;
      hi = (hi | (hi << 16)) & 0x0000FFFF0000FFFFull;
      lo = (lo | (lo << 8)) & 0x00FF00FF00FF00FFull;
      hi = (hi | (hi << 8)) & 0x00FF00FF00FF00FFull;
      std::memcpy(dst + i, &lo, sizeof lo);
      std::memcpy(dst + i + 4, &hi, sizeof hi);
      i += 8;
    }
  }
  while (i < n && src[i] < 0x80) {
    dst[i] = src[i];
    ++i;
  }
  return i;
}

// Narrows the ASCII units at the start of src[0, n) to bytes at dst and
// returns how many there are; the counterpart of WidenAscii for the
// encoders.
inline std::size_t NarrowAscii(const char16_t* src, std::size_t n, char* dst) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 4 <= n) {
      std::uint64_t v;
      std::memcpy(&v, src + i, sizeof v);
      if ((v & 0xFF80FF80FF80FF80ull) != 0) break;
      // The low bytes of the four lanes, the first unit lowest.
      v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
      v = (v | (v >> 16)) & 0x00000000FFFFFFFFull;
      const auto four = static_cast<std::uint32_t>(v);
      std::memcpy(dst + i, &four, sizeof four);
      i += 4;
    }
  }
  while (i < n && src[i] < 0x80) {
    dst[i] = static_cast<char>(src[i]);
    ++i;
  }
  return i;
}

// Decodes a whole file by its byte-order mark: EF BB BF UTF-8, FF FE UTF-16
// LE, FE FF UTF-16 BE (the mark is skipped), anything else the ANSI code
// page. Never fails: invalid UTF-8 becomes U+FFFD, an odd last byte of a
// UTF-16 file is ignored, undecodable ANSI bytes become U+30FB.
std::u16string DecodeByMark(std::string_view bytes, Encoding& found);

// True when bytes are well-formed UTF-8 (plain ASCII is).
bool IsWellFormedUtf8(std::string_view bytes);

// Decodes a file a spreadsheet may have saved: by its byte-order mark as
// DecodeByMark does; without a mark as UTF-8 when the bytes are well-formed
// UTF-8, otherwise in the ANSI code page.
std::u16string DecodeByMarkOrUtf8(std::string_view bytes, Encoding& found);

// Cuts text into lines: CR LF, lone CR and lone LF each end a line; U+0000
// ends the text; a final line break adds no empty line.
std::vector<std::u16string> SplitLines(std::u16string_view text);

// Calls on_line for every line of text, cut as SplitLines cuts it, without
// keeping the lines.
template <typename OnLine>
void ForEachLine(std::u16string_view text, OnLine&& on_line) {
  const std::size_t end = text.find(u'\0');
  if (end != std::u16string_view::npos) text = text.substr(0, end);
  std::size_t start = 0;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      on_line(text.substr(start, i - start));
      i += (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < n) on_line(text.substr(start));
}

// The lines of a whole file, decoded by its byte-order mark exactly as
// DecodeByMark decodes it and cut exactly as SplitLines cuts it, but a
// piece at a time, so that the decoded text is never held whole. The bytes
// must outlive the reader.
class LineReader {
 public:
  explicit LineReader(std::string_view bytes);
  // The same lines from a file of file_size bytes that source hands over in
  // order: source(to, n) writes up to n of the next bytes to to and answers
  // how many, 0 at the end (or when it cannot read on). The bytes are read
  // into one small window as the lines need them and decoded in the same
  // pieces as from memory, so the lines are the same and the file is never
  // held whole.
  using ByteSource = std::function<std::size_t(char* to, std::size_t n)>;
  LineReader(std::size_t file_size, ByteSource source);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  Encoding encoding() const { return encoding_; }
  // Bytes not decoded yet (in memory or still in the source); the lines
  // handed out lie before them.
  std::size_t BytesLeft() const { return rest_.size() + source_left_; }
  // Bytes of the file behind the lines handed out, the mark included. A
  // decoded unit not handed out yet counts as one byte (two in UTF-16), so
  // where characters take more bytes this is a little more than exact.
  std::size_t BytesConsumed() const;

  // The next line, valid until the next call; false after the last line.
  bool Next(std::u16string_view& line);

 private:
  // Decodes the next piece of bytes behind the units not handed out yet;
  // false when all bytes are decoded.
  bool Refill();
  // With a source: reads on until rest_ holds the piece that Refill cuts
  // for target, as it would cut it from the whole file.
  void Fill(std::size_t target);
  // Moves rest_ to the window's front and reads up to more bytes behind it.
  void ReadMore(std::size_t more);

  Encoding encoding_ = Encoding::Ansi;
  std::size_t file_size_ = 0;
  std::string_view rest_;  // bytes not decoded yet
  ByteSource source_;
  std::size_t source_left_ = 0;  // bytes the source has not handed over yet
  std::unique_ptr<char[]> window_;
  std::size_t window_capacity_ = 0;
  std::unique_ptr<char16_t[]> units_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;    // first unit not handed out
  std::size_t scanned_ = 0;  // units before this hold no line break
  std::size_t end_ = 0;      // decoded units
};

// UTF-8 to UTF-16; invalid sequences become U+FFFD (one per maximal
// invalid subpart, as Windows and the Unicode standard do).
std::u16string Utf8ToUtf16(std::string_view bytes);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Appends the UTF-8 form of text to out.
void AppendUtf8(std::string& out, std::u16string_view text);

// UTF-16 to the ANSI code page; with code page 65001 this is UTF-8.
std::string Utf16ToAnsi(std::u16string_view text);

// The bytes of a text file that the tool writes: every line followed by CR
// LF; UTF-8 with the mark EF BB BF when utf8 is set, otherwise the ANSI code
// page (which also gets the mark when the code page itself is UTF-8).
std::string EncodeLines(const std::vector<std::u16string>& lines, std::size_t count, bool utf8);

// The same bytes handed to write in order, in pieces of some tens of KB, so
// that they are never held whole. Stops at the first false from write and
// answers false then; true when every piece was taken.
bool EncodeLinesInPieces(const std::vector<std::u16string>& lines, std::size_t count, bool utf8,
                         const std::function<bool(std::string_view piece)>& write);

}  // namespace textcodec
