// Shared test helpers: a private temporary folder, raw file access, texts
// and bytes for readable comparisons, the container's buffer and index as
// text, a scripted Escape key, and access to the container's private
// working state.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "JwwGaibu.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the scope.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Full path of name inside the folder, as the tool's UTF-16 text.
  std::u16string File(std::u16string_view name) const;

 private:
  std::filesystem::path path_;
};

std::u16string ToU16(const std::filesystem::path& p);
void WriteBytes(const std::u16string& path, std::string_view bytes);
std::string ReadBytes(const std::u16string& path);
bool Exists(const std::u16string& path);
// Names of everything in folder (UTF-8), sorted.
std::vector<std::string> Listing(const std::filesystem::path& folder);

// The text of a UTF-8 literal, and the UTF-8 bytes of a text.
std::u16string U(std::string_view utf8);
std::string U8(std::u16string_view text);
// Bytes as "82 A0 ", code units as "3042 ".
std::string Hex(std::string_view bytes);
std::string Hex(std::u16string_view text);
// Bytes and code units given as numbers.
std::string Bytes(std::initializer_list<int> values);
std::u16string Units(std::initializer_list<int> values);

// The lines of the container's command buffer, as UTF-8.
std::vector<std::string> Sent(const TJGdata& d);
// The kind codes of the entity index, separated by blanks ("1 1 4").
std::string Kinds(const TJGdata& d);

// The Escape key as a script: down from the check numbered down_from on
// (0-based; negative: never down). Restores the real key at the end.
class ScriptedEscape {
 public:
  explicit ScriptedEscape(int down_from);
  ~ScriptedEscape();
  ScriptedEscape(const ScriptedEscape&) = delete;
  ScriptedEscape& operator=(const ScriptedEscape&) = delete;
  // How often the key has been looked at.
  static int Checks() { return checks_; }
  // Changes the script while it is in force.
  static void DownFrom(int check) { down_from_ = check; }

 private:
  static bool Read();
  static inline int down_from_ = -1;
  static inline int checks_ = 0;
};

}  // namespace testsupport

// Reaches the container's private state; the container names it a friend.
class TJGdataProbe {
 public:
  explicit TJGdataProbe(TJGdata& d) : d_(d) {}

#define Q274_PROBE_FIELD(name) \
  auto& name() { return d_.name; }
  Q274_PROBE_FIELD(w_FlgLGrp)
  Q274_PROBE_FIELD(w_FlgLay)
  Q274_PROBE_FIELD(w_FlgCol)
  Q274_PROBE_FIELD(w_FlgLtp)
  Q274_PROBE_FIELD(w_FlgWid)
  Q274_PROBE_FIELD(w_FlgMjs)
  Q274_PROBE_FIELD(w_FlgMbs)
  Q274_PROBE_FIELD(w_FlgFont)
  Q274_PROBE_FIELD(w_FlgPCol)
  Q274_PROBE_FIELD(w_FlgSCol)
  Q274_PROBE_FIELD(w_IPNo)
  Q274_PROBE_FIELD(w_LGrp)
  Q274_PROBE_FIELD(w_Lay)
  Q274_PROBE_FIELD(w_Col)
  Q274_PROBE_FIELD(w_Ltp)
  Q274_PROBE_FIELD(w_Wid)
  Q274_PROBE_FIELD(w_Mjs)
  Q274_PROBE_FIELD(w_MjsW)
  Q274_PROBE_FIELD(w_MjsH)
  Q274_PROBE_FIELD(w_MjsD)
  Q274_PROBE_FIELD(w_MjsC)
  Q274_PROBE_FIELD(w_Mbs)
  Q274_PROBE_FIELD(w_Font)
  Q274_PROBE_FIELD(w_Attr)
  Q274_PROBE_FIELD(w_CrvNo)
  Q274_PROBE_FIELD(w_CrvFl)
  Q274_PROBE_FIELD(w_DimFl)
  Q274_PROBE_FIELD(w_PtCol)
  Q274_PROBE_FIELD(w_SlCol)
#undef Q274_PROBE_FIELD

  void AddEntNo(int kind, int no) { d_.AddEntNo(kind, no); }
  void GetWorkAttr(TJwwEntAttr& att) { d_.GetWorkAttr(att); }
  void ParseTempLine(std::u16string_view line) { d_.ParseTempLine(line); }
  int ConvCol(int col) { return d_.ConvCol(col); }
  int ConvLtp(int ltp) { return d_.ConvLtp(ltp); }
  int PenColorRGB(int col) { return d_.PenColorRGB(col); }

 private:
  TJGdata& d_;
};
