// The command buffer of the drawing-data container: the output lines kept
// end to end in one growing byte buffer, each followed by CR LF, with an
// index of line starts, so that a million lines are not a million strings.
//
// A line of ASCII units only (nearly every command) is kept as its bytes,
// which are also its encoded form in UTF-8 and in the ANSI code page; any
// other line is kept as its UTF-16 units, to be encoded when written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

//
// Lines can be written out as they come (DropHeld): they then still count,
// but only the lines since the last drop are held, and a line no longer
// held reads as empty.
class TCommandBuffer {
 public:
  // Line k as it was sent; empty past the last line and for a line that is
  // no longer held.
  std::u16string operator[](std::size_t k) const;
  // The number of units of line k; 0 where operator[] reads an empty line.
  std::size_t UnitsOf(std::size_t k) const;
  // Units copied out of the buffer so far as whole lines (operator[] and the
  // writes of lines kept as units): the work of reading lines back.
  std::size_t UnitsCopied() const { return units_copied_; }
  // Slots the buffer counts: the line count rounded up to whole blocks of
  // 1000, 0 for no lines.
  std::size_t size() const { return (lines() + 999) / 1000 * 1000; }
  bool empty() const { return lines() == 0; }
  // Lines stored, those no longer held included.
  std::size_t lines() const { return dropped_ + starts_.size(); }
  // Bytes of the lines held.
  std::size_t HeldBytes() const { return size_; }
  // True while every line stored is held (none was dropped).
  bool HoldsAll() const { return dropped_ == 0; }

  // Appends one line.
  void Append(std::u16string_view line);
  // Appends empty lines up to n lines.
  void PadTo(std::size_t n);
  // Drops the last line if it is held.
  void PopBack();
  // Forgets the lines held (once they are written out): they still count,
  // and their storage serves the next lines.
  void DropHeld();
  // Counts count lines that went out by another way as lines no longer
  // held; only after DropHeld (no line held).
  void CountDropped(std::size_t count) { dropped_ += count; }
  // Forgets every line, the storage kept for the next ones.
  void Clear() {
    dropped_ = 0;
    starts_.clear();
    size_ = 0;
  }
  // Releases every line and the storage.
  void Release();
  // Room of the storage in bytes.
  std::size_t Capacity() const { return capacity_; }
  // Gives up storage much larger than bytes, for fresh storage of bytes,
  // when no line is held.
  void ShrinkTo(std::size_t bytes);
  // Makes room for about bytes of text in about lines lines, so that a
  // selection of a known size grows without copying.
  void Reserve(std::size_t bytes, std::size_t lines);
  // Takes storage of capacity bytes, whose first touched bytes the process
  // has already written (a file just read), as the room for bytes of text,
  // when no line is stored yet, the room is smaller than bytes, and the
  // storage is no smaller and its touched part no larger: pages in use
  // instead of fresh ones, and never more memory held. Otherwise the
  // storage is freed. True when it was taken.
  bool AdoptStorage(std::unique_ptr<char[]> storage, std::size_t touched, std::size_t capacity, std::size_t bytes);

  // Hands the first count lines to write as runs of bytes: runs of ASCII
  // lines straight from the buffer (CR LF included), the other lines through
  // write_wide(units) which writes them with their CR LF. A run takes its
  // first line whatever its length, then further lines as long as it stays
  // within max_run bytes. Stops at the first false and answers
  // false then. Of the lines no longer held nothing is handed.
  template <typename WriteBytes, typename WriteWide>
  bool ForEachRun(std::size_t count, std::size_t max_run, WriteBytes&& write, WriteWide&& write_wide) const {
    count = count <= dropped_ ? 0 : std::min(count - dropped_, starts_.size());
    std::u16string units;  // one line's units at a time, in one allocation
    std::size_t k = 0;
    while (k < count) {
      if (IsWide(k)) {
        UnitsInto(k, units);
        if (!write_wide(std::as_const(units))) return false;
        ++k;
        continue;
      }
      const std::size_t first = Offset(k);
      std::size_t end = k + 1;
      while (end < count && !IsWide(end) && End(end) - first <= max_run) ++end;
      if (!write(std::string_view(bytes_.get() + first, End(end - 1) - first))) return false;
      k = end;
    }
    return true;
  }

 private:
  // The helpers below take k among the lines held. Each entry is the
  // line's byte offset shifted left by one, its lowest bit set for a line
  // kept as UTF-16 units.
  bool IsWide(std::size_t k) const { return (starts_[k] & 1) != 0; }
  std::size_t Offset(std::size_t k) const { return static_cast<std::size_t>(starts_[k] >> 1); }
  // The end of line k, its CR LF included.
  std::size_t End(std::size_t k) const { return k + 1 < starts_.size() ? Offset(k + 1) : size_; }
  std::u16string Units(std::size_t k) const;
  // The same into units, reusing its storage.
  void UnitsInto(std::size_t k, std::u16string& units) const;
  // Room for more bytes after the stored ones.
  void Grow(std::size_t more);
  // Moves the bytes into storage of capacity bytes.
  void Relocate(std::size_t capacity);

  // The text, not zero-filled: only the first size_ bytes hold lines.
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::uint64_t> starts_;  // of the lines held
  std::size_t dropped_ = 0;            // lines before them, no longer held
  mutable std::size_t units_copied_ = 0;
};
