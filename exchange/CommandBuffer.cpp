// The command buffer: one byte buffer of lines and the index of their starts.
#include "CommandBuffer.h"

#include <algorithm>
#include <cstring>

#include "TextCodec.h"

namespace {

constexpr std::size_t kLineBreak = 2;  // CR LF after every line

}  // namespace

std::u16string TCommandBuffer::operator[](std::size_t k) const {
  if (k >= starts_.size()) return std::u16string();
  if (IsWide(k)) return Units(k);
  const std::size_t first = Offset(k);
  const std::size_t n = End(k) - kLineBreak - first;
  std::u16string line(n, u'\0');
  for (std::size_t i = 0; i < n; ++i) line[i] = static_cast<unsigned char>(bytes_[first + i]);
  return line;
}

std::u16string TCommandBuffer::Units(std::size_t k) const {
  const std::size_t first = Offset(k);
  const std::size_t n = (End(k) - kLineBreak - first) / sizeof(char16_t);
  std::u16string units(n, u'\0');
  if (n > 0) std::memcpy(units.data(), bytes_.data() + first, n * sizeof(char16_t));
  return units;
}

void TCommandBuffer::Grow(std::size_t more) {
  // Half as much again, not twice: the old and the new storage are held
  // together while the bytes move.
  const std::size_t needed = bytes_.size() + more;
  if (needed > bytes_.capacity()) bytes_.reserve(std::max(needed, bytes_.capacity() + bytes_.capacity() / 2));
}

void TCommandBuffer::Append(std::u16string_view line) {
  const std::size_t at = bytes_.size();
  const std::size_t n = line.size();
  Grow(n + kLineBreak);
  bytes_.resize(at + n + kLineBreak);
  const bool narrow = textcodec::NarrowAscii(line.data(), n, bytes_.data() + at) == n;
  if (!narrow) {
    Grow(n + kLineBreak);  // the units take twice the room
    bytes_.resize(at + n * sizeof(char16_t) + kLineBreak);
    std::memcpy(bytes_.data() + at, line.data(), n * sizeof(char16_t));
  }
  char* const end = bytes_.data() + bytes_.size();
  end[-2] = '\r';
  end[-1] = '\n';
  starts_.push_back((static_cast<std::uint64_t>(at) << 1) | (narrow ? 0u : 1u));
}

void TCommandBuffer::PadTo(std::size_t n) {
  while (starts_.size() < n) Append(std::u16string_view());
}

void TCommandBuffer::PopBack() {
  if (starts_.empty()) return;
  bytes_.resize(Offset(starts_.size() - 1));
  starts_.pop_back();
}

void TCommandBuffer::Release() {
  std::vector<char>().swap(bytes_);
  std::vector<std::uint64_t>().swap(starts_);
}

void TCommandBuffer::Reserve(std::size_t bytes, std::size_t lines) {
  bytes_.reserve(bytes);
  starts_.reserve(lines);
}
