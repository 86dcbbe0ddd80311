// The command buffer: one byte buffer of lines and the index of their starts.
#include "CommandBuffer.h"

#include <algorithm>
#include <cstring>

#include "TextCodec.h"

namespace {

constexpr std::size_t kLineBreak = 2;  // CR LF after every line

}  // namespace

std::u16string TCommandBuffer::operator[](std::size_t k) const {
  // The index counts from the first line ever stored, so the dropped lines are taken off before
  // starts_ is read: with 1000 dropped and 5 held, k = 1002 reads held entry 2.
  if (k < dropped_ || k >= lines()) return std::u16string();
  k -= dropped_;
  if (IsWide(k)) return Units(k);
  const std::size_t first = Offset(k);
  const std::size_t n = End(k) - kLineBreak - first;
  std::u16string line(n, u'\0');
  units_copied_ += n;
  for (std::size_t i = 0; i < n; ++i) line[i] = static_cast<unsigned char>(bytes_[first + i]);
  return line;
}

std::size_t TCommandBuffer::UnitsOf(std::size_t k) const {
  if (k < dropped_ || k >= lines()) return 0;
  k -= dropped_;
  const std::size_t bytes = End(k) - kLineBreak - Offset(k);
  // A wide line of 3 units fills 8 bytes with its CR LF: (8 - 2) / 2 = 3.
  return IsWide(k) ? bytes / sizeof(char16_t) : bytes;
}

std::u16string TCommandBuffer::Units(std::size_t k) const {
  std::u16string units;
  UnitsInto(k, units);
  return units;
}

void TCommandBuffer::UnitsInto(std::size_t k, std::u16string& units) const {
  const std::size_t first = Offset(k);
  const std::size_t n = (End(k) - kLineBreak - first) / sizeof(char16_t);
  units.resize(n);
  units_copied_ += n;
  // Copied as bytes because a wide line can start at an odd offset, right after an ASCII line,
  // where reading char16_t in place would be misaligned.
  if (n > 0) std::memcpy(units.data(), bytes_.get() + first, n * sizeof(char16_t));
}

void TCommandBuffer::Relocate(std::size_t capacity) {
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(grown.get(), bytes_.get(), size_);
  bytes_ = std::move(grown);
  capacity_ = capacity;
}

void TCommandBuffer::Grow(std::size_t more) {
  // Half as much again, not twice: the old and the new storage are held
  // together while the bytes move.
  const std::size_t needed = size_ + more;
  // With a capacity of 1000, a need of 1001 gives 1500, while a need of 2000 gives exactly 2000.
  if (needed > capacity_) Relocate(std::max(needed, capacity_ + capacity_ / 2));
}

void TCommandBuffer::Append(std::u16string_view line) {
  const std::size_t at = size_;
  const std::size_t n = line.size();
  Grow(n + kLineBreak);
  std::size_t length = n;
  // Narrows straight into the free room past size_, which stays unchanged until the line is
  // complete, so a failed attempt is simply overwritten by the units.
  const bool narrow = textcodec::NarrowAscii(line.data(), n, bytes_.get() + at) == n;
  if (!narrow) {
    Grow(n * sizeof(char16_t) + kLineBreak);  // the units take twice the room
    length = n * sizeof(char16_t);
    std::memcpy(bytes_.get() + at, line.data(), length);
  }
  // Taken only after the last Grow, which may have moved the storage.
  char* const end = bytes_.get() + at + length;
  end[0] = '\r';
  end[1] = '\n';
  size_ = at + length + kLineBreak;
  // A wide line at byte 10 is stored as 21, an ASCII line there as 20.
  starts_.push_back((static_cast<std::uint64_t>(at) << 1) | (narrow ? 0u : 1u));
}

void TCommandBuffer::PadTo(std::size_t n) {
  while (lines() < n) Append(std::u16string_view());
}

void TCommandBuffer::DropHeld() {
  dropped_ += starts_.size();
  starts_.clear();
  size_ = 0;
}

void TCommandBuffer::ShrinkTo(std::size_t bytes) {
  if (!starts_.empty() || capacity_ <= 2 * bytes) return;
  bytes_.reset();
  capacity_ = 0;
  // The old storage is already freed, so the two are never held together; size_ is 0 with no line
  // held, so nothing is copied.
  Relocate(bytes);
  std::vector<std::uint64_t>().swap(starts_);
}

void TCommandBuffer::PopBack() {
  if (starts_.empty()) return;
  // The removed line's start becomes the new end, 0 when it was the only one held.
  size_ = Offset(starts_.size() - 1);
  starts_.pop_back();
}

void TCommandBuffer::Release() {
  bytes_.reset();
  dropped_ = 0;
  size_ = 0;
  capacity_ = 0;
  std::vector<std::uint64_t>().swap(starts_);
}

void TCommandBuffer::Reserve(std::size_t bytes, std::size_t lines) {
  starts_.reserve(lines);
  if (bytes > capacity_) Relocate(bytes);
}

bool TCommandBuffer::AdoptStorage(std::unique_ptr<char[]> storage, std::size_t touched, std::size_t capacity,
                                  std::size_t bytes) {
  if (!storage || !starts_.empty() || bytes <= capacity_ || capacity < bytes || touched > bytes) return false;
  // No held line lives in the old storage, so it is freed without copying; dropped_ keeps its
  // count.
  bytes_ = std::move(storage);
  size_ = 0;
  capacity_ = capacity;
  return true;
}
