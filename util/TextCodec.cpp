// Text files as the tool reads and writes them.

#include "TextCodec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Platform.h"

namespace textcodec {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool IsTrail(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes UTF-8 into dst (room for one unit per byte suffices) and returns
// the end of the written units.
char16_t* DecodeUtf8(const unsigned char* src, std::size_t n, char16_t* dst) {
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii = WidenAscii(src + i, n - i, dst);
    i += ascii;
    dst += ascii;
    if (i == n) break;
    const unsigned char b0 = src[i];
    // Length and the allowed range of the second byte (which excludes
    // overlong forms, surrogates and values beyond U+10FFFF). The same
    // ranges stand in IsWellFormedUtf8: one shared rule made this decoding
    // slower (docs/performance.md, "Tried and dropped in this round").
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      *dst++ = kReplacement;  // a stray trail byte or a byte never used
      ++i;
      continue;
    }
    // Take as many bytes as fit; a break ends one maximal invalid subpart.
    std::uint32_t cp = b0 & (0xFF >> (len + 1));
    int taken = 1;
    if (i + 1 < n && src[i + 1] >= lo && src[i + 1] <= hi) {
      cp = (cp << 6) | (src[i + 1] & 0x3F);
      taken = 2;
      while (taken < len && i + taken < n && IsTrail(src[i + taken])) {
        cp = (cp << 6) | (src[i + taken] & 0x3F);
        ++taken;
      }
    }
    i += static_cast<std::size_t>(taken);
    if (taken < len) {
      *dst++ = kReplacement;
    } else if (cp < 0x10000) {
      *dst++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *dst++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *dst++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  return dst;
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Number of UTF-8 bytes of text (a lone surrogate counts as U+FFFD).
std::size_t Utf8Length(std::u16string_view text) {
  std::size_t len = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    if constexpr (std::endian::native == std::endian::little) {
      if (i + 4 <= n) {
        std::uint64_t v;
        std::memcpy(&v, text.data() + i, sizeof v);
        if ((v & 0xFF80FF80FF80FF80ull) == 0) {  // four ASCII units
          len += 4;
          i += 3;
          continue;
        }
      }
    }
    const char16_t c = text[i];
    if (c < 0x80) {
      len += 1;
    } else if (c < 0x800) {
      len += 2;
    } else if (IsHigh(c) && i + 1 < n && IsLow(text[i + 1])) {
      len += 4;
      ++i;
    } else {
      len += 3;
    }
  }
  return len;
}

// Writes the UTF-8 form of text at dst; returns the end.
char* EncodeUtf8(std::u16string_view text, char* dst) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t ascii = NarrowAscii(text.data() + i, n - i, dst);
    i += ascii;
    dst += ascii;
    if (i == n) break;
    std::uint32_t c = text[i];
    if (c < 0x800) {
      *dst++ = static_cast<char>(0xC0 | (c >> 6));
      *dst++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (IsHigh(static_cast<char16_t>(c)) && i + 1 < n && IsLow(text[i + 1])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
        ++i;
        *dst++ = static_cast<char>(0xF0 | (c >> 18));
        *dst++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *dst++ = static_cast<char>(0x80 | (c & 0x3F));
        continue;
      }
      c = kReplacement;  // a lone surrogate has no UTF-8 form
    }
    *dst++ = static_cast<char>(0xE0 | (c >> 12));
    *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *dst++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return dst;
}

// Decodes bytes.size() / 2 units of UTF-16 into dst; an odd last byte is
// ignored.
void DecodeUtf16Into(std::string_view bytes, bool big_endian, char16_t* dst) {
  const std::size_t n = bytes.size() / 2;
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const int hi = big_endian ? 0 : 1;
  for (std::size_t k = 0; k < n; ++k) {
    dst[k] = static_cast<char16_t>((src[2 * k + hi] << 8) | src[2 * k + (1 - hi)]);
  }
}

std::u16string DecodeUtf16(std::string_view bytes, bool big_endian) {
  std::u16string out(bytes.size() / 2, u'\0');
  DecodeUtf16Into(bytes, big_endian, out.data());
  return out;
}

// Position of the first CR, LF or U+0000 in units [from, to), or to.
std::size_t FindBreak(const char16_t* units, std::size_t from, std::size_t to) {
  std::size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    // Four units at a time: the test flags the units below U+000E, exactly
    // for the first of them (a borrow only disturbs the lanes above it).
    while (i + 4 <= to) {
      std::uint64_t v;
      std::memcpy(&v, units + i, sizeof v);
      const std::uint64_t low = (v - 0x000E000E000E000Eull) & ~v & 0x8000800080008000ull;
      if (low == 0) {
        i += 4;
        continue;
      }
      i += static_cast<std::size_t>(std::countr_zero(low)) / 16;
      const char16_t c = units[i];
      if (c == u'\n' || c == u'\r' || c == u'\0') return i;
      ++i;  // a tab or another control unit
    }
  }
  for (; i < to; ++i) {
    const char16_t c = units[i];
    if (c == u'\n' || c == u'\r' || c == u'\0') return i;
  }
  return to;
}

// The encoding a file's byte-order mark names, and the length of the mark:
// EF BB BF UTF-8, FF FE UTF-16 LE, FE FF UTF-16 BE, else the ANSI code page.
std::size_t MarkLength(std::string_view bytes, Encoding& found) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) {
    found = Encoding::Utf8;
    return 3;
  }
  if (starts("\xFF\xFE")) {
    found = Encoding::Utf16LE;
    return 2;
  }
  if (starts("\xFE\xFF")) {
    found = Encoding::Utf16BE;
    return 2;
  }
  found = Encoding::Ansi;
  return 0;
}

// Bytes decoded per piece: the piece and its units stay in the cache while
// their lines are parsed.
constexpr std::size_t kPieceBytes = 64 * 1024;
// Bytes asked of a source at a time: a few pieces, so that the window stays
// small and the reads are few.
constexpr std::size_t kSourceReadBytes = 256 * 1024;

}  // namespace

LineReader::LineReader(std::string_view bytes) : file_size_(bytes.size()) {
  rest_ = bytes.substr(MarkLength(bytes, encoding_));
}

LineReader::LineReader(std::size_t file_size, ByteSource source)
    : file_size_(file_size), source_(std::move(source)), source_left_(file_size) {
  ReadMore(kSourceReadBytes);
  rest_.remove_prefix(MarkLength(rest_, encoding_));
}

void LineReader::ReadMore(std::size_t more) {
  const std::size_t kept = rest_.size();
  more = std::min(more, source_left_);
  // What fits behind a short rest is enough for this read; the window grows
  // only for a long line.
  if (kept + more > window_capacity_ && kept < window_capacity_ / 2) more = window_capacity_ - kept;
  if (kept + more > window_capacity_) {
    const std::size_t capacity = std::max(kept + more, 2 * window_capacity_);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (kept != 0) std::memcpy(grown.get(), rest_.data(), kept);
    window_ = std::move(grown);
    window_capacity_ = capacity;
  } else if (kept != 0 && rest_.data() != window_.get()) {
    std::memmove(window_.get(), rest_.data(), kept);
  }
  std::size_t got = 0;
  while (got < more) {
    const std::size_t n = source_(window_.get() + kept + got, more - got);
    if (n == 0 || n > more - got) {
      source_left_ = 0;  // the end, or the source cannot read on
      break;
    }
    got += n;
    source_left_ -= n;
  }
  rest_ = std::string_view(window_.get(), kept + got);
}

void LineReader::Fill(std::size_t target) {
  const bool utf16 = encoding_ == Encoding::Utf16LE || encoding_ == Encoding::Utf16BE;
  // Refill takes target bytes, then in UTF-8 and code pages on to the
  // first line feed at or after target - 1: the source hands over at least
  // that much, or all it has.
  std::size_t searched = target - 1;  // no line feed from here to rest_'s end
  while (source_left_ != 0) {
    if (rest_.size() >= target) {
      if (utf16) return;
      if (rest_.find('\n', searched) != std::string_view::npos) return;
      searched = rest_.size();
    }
    ReadMore(std::max(kSourceReadBytes, rest_.size()));
  }
}

std::size_t LineReader::BytesConsumed() const {
  const std::size_t unit_bytes = encoding_ == Encoding::Utf16LE || encoding_ == Encoding::Utf16BE ? 2 : 1;
  const std::size_t behind = (end_ - begin_) * unit_bytes + BytesLeft();
  return behind < file_size_ ? file_size_ - behind : 0;
}

bool LineReader::Refill() {
  // The units not handed out yet move to the front.
  const std::size_t kept = end_ - begin_;
  if (source_) Fill(std::max(kPieceBytes, 2 * kept));
  if (rest_.empty()) return false;
  if (begin_ != 0) {
    std::memmove(units_.get(), units_.get() + begin_, kept * sizeof(char16_t));
    scanned_ -= begin_;
    begin_ = 0;
    end_ = kept;
  }
  // A piece at least as long as what is kept, so that a very long line
  // costs linear time.
  const std::size_t target = std::max(kPieceBytes, 2 * kept);
  std::size_t take = 0;
  std::size_t room = 0;  // units the piece can give at most
  const bool utf16 = encoding_ == Encoding::Utf16LE || encoding_ == Encoding::Utf16BE;
  if (utf16) {
    take = std::min(rest_.size(), target) & ~std::size_t{1};  // an odd last byte is ignored
    room = take / 2;
  } else {
    // Cut right after a line feed byte: no character of UTF-8 or of an ANSI
    // code page goes on past it.
    take = rest_.size();
    if (take > target) {
      const std::size_t lf = rest_.find('\n', target - 1);
      if (lf != std::string_view::npos) take = lf + 1;
    }
    room = take;  // never more units than bytes
  }
  if (end_ + room > capacity_) {
    const std::size_t capacity = std::max(end_ + room, 2 * capacity_);
    std::unique_ptr<char16_t[]> grown(new char16_t[capacity]);
    if (end_ != 0) std::memcpy(grown.get(), units_.get(), end_ * sizeof(char16_t));
    units_ = std::move(grown);
    capacity_ = capacity;
  }
  const std::string_view piece = rest_.substr(0, take);
  char16_t* const dst = units_.get() + end_;
  switch (encoding_) {
    case Encoding::Utf8:
      end_ = static_cast<std::size_t>(
          DecodeUtf8(reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), dst) - units_.get());
      break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
      DecodeUtf16Into(piece, encoding_ == Encoding::Utf16BE, dst);
      end_ += room;
      break;
    case Encoding::Ansi:
      end_ += platform::AnsiToUtf16(piece, dst);
      break;
  }
  rest_.remove_prefix(take);
  if (utf16 && BytesLeft() < 2) {  // an odd last byte is ignored
    rest_ = std::string_view();
    source_left_ = 0;
  }
  return true;
}

bool LineReader::Next(std::u16string_view& line) {
  for (;;) {
    const char16_t* const units = units_.get();
    const std::size_t q = FindBreak(units, scanned_, end_);
    if (q == end_) {
      scanned_ = end_;
      if (Refill()) continue;
      if (begin_ == end_) return false;
      line = std::u16string_view(units + begin_, end_ - begin_);  // the last line has no break
      begin_ = scanned_ = end_;
      return true;
    }
    const char16_t c = units[q];
    if (c == u'\0') {
      // The text ends here: what follows is never decoded (nor read).
      end_ = scanned_ = q;
      rest_ = std::string_view();
      source_left_ = 0;
      continue;
    }
    std::size_t next = q + 1;
    if (c == u'\r') {
      if (next == end_ && BytesLeft() != 0) {
        // Whether a line feed follows is only known with the next piece.
        scanned_ = q;
        Refill();
        continue;
      }
      if (next < end_ && units[next] == u'\n') ++next;
    }
    line = std::u16string_view(units + begin_, q - begin_);
    begin_ = scanned_ = next;
    return true;
  }
}

std::u16string DecodeByMark(std::string_view bytes, Encoding& found) {
  const std::string_view text = bytes.substr(MarkLength(bytes, found));
  switch (found) {
    case Encoding::Utf8:
      return Utf8ToUtf16(text);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
      return DecodeUtf16(text, found == Encoding::Utf16BE);
    case Encoding::Ansi:
      break;
  }
  return platform::AnsiToUtf16(text);
}

bool IsWellFormedUtf8(std::string_view bytes) {
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b0 = src[i];
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    // The same ranges as DecodeUtf8: no overlong forms, no surrogates,
    // nothing beyond U+10FFFF. A copy on purpose: one shared rule made the
    // decoding slower (docs/performance.md, "Tried and dropped in this
    // round").
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i < len || src[i + 1] < lo || src[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (!IsTrail(src[i + k])) return false;
    }
    i += len;
  }
  return true;
}

std::u16string DecodeByMarkOrUtf8(std::string_view bytes, Encoding& found) {
  MarkLength(bytes, found);
  if (found == Encoding::Ansi && IsWellFormedUtf8(bytes)) {
    found = Encoding::Utf8;
    return Utf8ToUtf16(bytes);
  }
  return DecodeByMark(bytes, found);
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  ForEachLine(text, [&](std::u16string_view line) { lines.emplace_back(line); });
  return lines;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  char16_t* end = DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(out, text);
  return out;
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  const std::size_t at = out.size();
  out.resize(at + Utf8Length(text));
  EncodeUtf8(text, out.data() + at);
}

std::string Utf16ToAnsi(std::u16string_view text) { return platform::Utf16ToAnsi(text); }

std::string EncodeLines(const std::vector<std::u16string>& lines, std::size_t count, bool utf8) {
  if (count > lines.size()) count = lines.size();
  std::size_t units = 0;
  for (std::size_t k = 0; k < count; ++k) units += lines[k].size() + 2;
  std::string out;
  out.reserve(units + units / 4 + 3);  // grows further for much non-ASCII text
  EncodeLinesInPieces(lines, count, utf8, [&out](std::string_view piece) {
    out.append(piece);
    return true;
  });
  return out;
}

bool EncodeLinesInPieces(const std::vector<std::u16string>& lines, std::size_t count, bool utf8,
                         const std::function<bool(std::string_view piece)>& write) {
  if (count > lines.size()) count = lines.size();
  // Runs of whole lines of about half a piece in units are encoded at a
  // time (a longer line is a run of its own); a piece goes out when full.
  constexpr std::size_t kPiece = 64 * 1024;
  const bool as_utf8 = utf8 || platform::AnsiCodePage() == 65001;
  // Room for two pieces, or for the whole text when it is shorter: a short
  // file costs no large allocation.
  std::size_t room = 3;
  for (std::size_t j = 0; j < count && room < 2 * kPiece; ++j) room += lines[j].size() + 2;
  std::string piece;
  piece.reserve(std::min(room + room / 4, 2 * kPiece));
  if (as_utf8) piece = "\xEF\xBB\xBF";
  std::size_t k = 0;
  while (k < count) {
    std::size_t end = k;
    std::size_t units = 0;
    do {
      units += lines[end].size() + 2;
      ++end;
    } while (end < count && units + lines[end].size() + 2 <= kPiece / 2);
    if (as_utf8) {
      for (std::size_t j = k; j < end; ++j) {
        AppendUtf8(piece, lines[j]);
        piece.append("\r\n");
      }
    } else {
      platform::AppendAnsiLines(piece, std::span<const std::u16string>(lines.data() + k, end - k));
    }
    k = end;
    if (piece.size() >= kPiece) {
      if (!write(piece)) return false;
      piece.clear();
    }
  }
  return piece.empty() || write(piece);
}

}  // namespace textcodec
