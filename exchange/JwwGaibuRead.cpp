// Reading side of the container: loading the exchange file, cutting each line
// into tokens and applying header, layer, attribute, indexed-point and entity
// lines in one linear pass.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "JwwGaibu.h"
#include "JwwValueRules.h"
#include "MyFunc.h"
#include "PlainNumber.h"
#include "Platform.h"
#include "TextCodec.h"

namespace {

using View = std::u16string_view;

// Tokens kept per line for the rules that read tokens by position; the
// widest such rule ("hs") reads token 16. Lines with more tokens are still
// counted exactly, and the two rules that need every token ("hrgb", the name
// lines) cut the line a second time.
constexpr int kKeptTokens = 20;

// Values an "hrgb" line can store: RGB slots 1..356.
constexpr int kRgbSlots = 356;

// Separators and the two units that switch literal mode on: the blank, the
// tab, the quote character and the equals sign, as bits of one mask.
constexpr std::uint64_t kSpecialUnits =
    (std::uint64_t{1} << u'\t') | (std::uint64_t{1} << u' ') | (std::uint64_t{1} << u'"') | (std::uint64_t{1} << u'=');

bool IsSpecial(char16_t c) { return c <= u'=' && ((kSpecialUnits >> c) & 1) != 0; }
bool IsSeparator(char16_t c) { return c == u' ' || c == u'\t'; }

// Cuts a line into tokens and calls on_token(index, token, number) for
// each, in order. Returns the token count N, 0 for an empty line.
//
// Blanks, and tabs outside literal mode, separate tokens; leading and
// repeated separators make no empty tokens, but separators after the last
// token leave one final empty token. The first quote character (dropped) or
// equals sign (kept) turns the whole rest of the line into the current
// token. Every other unit, surrogate pairs and half-width katakana included,
// stays in its token, so a token is a slice of the line unless a quote
// character interrupts it; only then is it assembled in composed. Token 0
// is never empty: a line whose first token would be (nothing but
// separators, or those and one quote character) has no tokens.
//
// A token is first scanned as a plain number (sign, digits, point): most
// tokens are numbers, and so each is read in the pass that finds its end.
// number points at that scan when it covers the whole token, and is null
// otherwise.
template <typename OnToken>
int Tokenize(View line, std::u16string& composed, OnToken&& on_token) {
  const std::size_t n = line.size();
  const char16_t* const units = line.data();
  int index = 0;
  std::size_t p = 0;
  plainnumber::Decimal number;
  for (;;) {
    while (p < n && IsSeparator(units[p])) ++p;
    if (p == n) break;
    const std::size_t start = p;  // a token starts here
    // The sign, digits and point that the scan takes are never special.
    p = static_cast<std::size_t>(plainnumber::Scan(units + p, units + n, number) - units);
    if (p == n) {
      on_token(index, line.substr(start), &number);
      return index + 1;
    }
    if (IsSeparator(units[p])) {
      on_token(index, line.substr(start, p - start), &number);
      ++index;
      continue;
    }
    while (p < n && !IsSpecial(units[p])) ++p;
    if (p == n) {
      on_token(index, line.substr(start), nullptr);
      return index + 1;
    }
    const char16_t c = units[p];
    if (c == u'"') {
      if (p == start) {
        const View rest = line.substr(p + 1);
        if (index == 0 && rest.empty()) return 0;  // nothing but separators and a quote
        on_token(index, rest, nullptr);
      } else {
        composed.assign(line.substr(start, p - start));
        composed.append(line.substr(p + 1));
        on_token(index, View(composed), nullptr);
      }
      return index + 1;
    }
    if (c == u'=') {
      on_token(index, line.substr(start), nullptr);
      return index + 1;
    }
    on_token(index, line.substr(start, p - start), nullptr);  // ended by a separator
    ++index;
  }
  if (index == 0) return 0;
  on_token(index, View(), nullptr);  // the empty token after trailing separators
  return index + 1;
}

// One token as the rules read it: its text, and the plain-number scan of
// it when that covers the whole token.
struct Token {
  Token() = default;
  Token(View t, const plainnumber::Decimal* n = nullptr) : text(t), number(n) {}  // NOLINT: any text is a token

  View text;
  const plainnumber::Decimal* number = nullptr;
  // Read ahead on another thread: the quick values, where they exist.
  bool has_f = false, has_i = false;
  double f = 0.0;
  int i = 0;

  operator View() const { return text; }  // NOLINT: a token reads as its text
  bool empty() const { return text.empty(); }
  std::size_t size() const { return text.size(); }
  char16_t operator[](std::size_t k) const { return text[k]; }
};

// One kept token of a line: plain pointer/length pairs, left uninitialised
// until the tokenizer fills them (zeroing them for every line cost more
// than cutting the line).
struct Slice {
  const char16_t* data;
  std::size_t size;
  bool plain;  // number holds the scan of the whole token
  plainnumber::Decimal number;
};

// A kept token read ahead: where it lies in its line, and its quick values
// (which exist where the line's masks say), so that the thread that
// applies the line reads one small slot per number.
struct Quick {
  std::uint16_t offset;
  std::uint16_t size;
  std::int32_t i;
  double f;
};

// The tokens of one line as the rules read them: the kept slots, or those
// read ahead, and N.
struct Tokens {
  const Slice* kept = nullptr;
  const Quick* quick = nullptr;
  const char16_t* line = nullptr;  // with quick: the line's units, null when no rule reads them
  std::uint32_t has_f = 0, has_i = 0;
  int count = 0;  // N

  // Token k, or an empty token past the line's end.
  Token operator[](int k) const {
    if (k >= count || k >= kKeptTokens) return Token{};
    if (kept != nullptr) {
      const Slice& slot = kept[k];
      return Token{View(slot.data, slot.size), slot.plain ? &slot.number : nullptr};
    }
    const Quick& q = quick[k];
    Token t{line != nullptr ? View(line + q.offset, q.size) : View()};
    t.has_f = ((has_f >> k) & 1) != 0;
    t.has_i = ((has_i >> k) & 1) != 0;
    t.f = q.f;
    t.i = q.i;
    return t;
  }
};

// Cuts a line into slots (the first kKeptTokens tokens kept) and returns N.
// A token that a quote character interrupts is assembled in composed.
int CutTokens(View line, std::u16string& composed, Slice* slots) {
  return Tokenize(line, composed, [slots](int k, View token, const plainnumber::Decimal* number) {
    if (k >= kKeptTokens) return;
    Slice& slot = slots[k];
    slot.data = token.data();
    slot.size = token.size();
    slot.plain = number != nullptr;
    if (number) slot.number = *number;
  });
}

// F(t) and I(t): the tokens' numbers as StrToFloatZ and StrToIntZ read them,
// from the tokenizer's scan when it covers the token.
double F(const Token& t) {
  double value;
  if (t.number ? plainnumber::QuickValue(*t.number, value) : t.has_f) return t.number ? value : t.f;
  return StrToFloatZ(t.text);
}
int I(const Token& t) {
  int value;
  if (t.number ? plainnumber::QuickInt(*t.number, value) : t.has_i) return t.number ? value : t.i;
  return StrToIntZ(t.text);
}

// Token from a position on; empty when the token is shorter.
View From(View t, std::size_t pos) { return pos < t.size() ? t.substr(pos) : View(); }

// Hexadecimal digit of an "lg" or "ly" line (position 2 of token 0), 0 when
// missing or not a digit.
int LayerDigit(View t0) {
  if (t0.size() < 3) return 0;
  const char16_t c = t0[2];
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return 0;
}

// A point of a solid.
struct Pt {
  double x, y;
};

// Two points coincide when both coordinate differences are at most 1e-12.
bool Near(Pt a, Pt b) { return std::fabs(a.x - b.x) <= 1e-12 && std::fabs(a.y - b.y) <= 1e-12; }

// Position of a text keyword in the list "ch" 0 … "c2" 9, or -1.
int TextVariant(View t0) {
  if (t0.size() != 2 || t0[0] != u'c') return -1;
  static constexpr char16_t kSecondUnits[] = u"hvsroptkz2";
  for (int k = 0; k < 10; ++k) {
    if (t0[1] == kSecondUnits[k]) return k;
  }
  return -1;
}

// Rebuilds a name from the tokens of a name line: token 0 from position 3,
// then every further token after one blank.
std::u16string NameFromLine(View line) {
  std::u16string name;
  std::u16string composed;
  Tokenize(line, composed, [&name](int index, View token, const plainnumber::Decimal*) {
    if (index == 0) {
      name.assign(From(token, 3));
    } else {
      name.push_back(u' ');
      name.append(token);
    }
  });
  return name;
}

// Table entry at index, or nullptr when the table is shorter.
template <typename T>
T* TableEntryOrNull(std::vector<T>& table, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= table.size()) return nullptr;
  return &table[static_cast<std::size_t>(index)];
}

// Slot of a layer in the tables kept by group * 16 + layer. The appends can
// set any group and layer number, so the sum is taken in 64 bits, where it
// cannot overflow; TableEntryOrNull then finds no slot for it.
std::int64_t LayerSlot(int lgrp, int lay) { return std::int64_t{lgrp} * 16 + lay; }

// How a rule tests token 0.
enum class KeywordTest : std::uint8_t {
  kEquals,      // the whole token is the text
  kBeginsWith,  // the token starts with the text; the rest carries a value
  kContains,    // the text occurs anywhere in the token
};

// The token count of a rule without an upper bound.
constexpr int kAnyCount = 1 << 30;

// One rule of the reader: which lines it takes and what it does with them.
struct Rule {
  using Handler = void (*)(TJGdata& d, const Tokens& t, View line);
  KeywordTest test;
  View text;
  int min_count;  // the rule takes lines of min_count to max_count tokens
  int max_count;
  Handler handler;
};

// The first n units of a and b are the same. Keywords are a few units long,
// so a plain loop beats a call to the library's comparison.
bool SameUnits(const char16_t* a, const char16_t* b, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// The rules hashed by the first two units of token 0, so that a line meets
// only the one or two keywords that can match it. A slot lists its rules in
// the order of the table; the "contains" rules, which can match any token,
// stand apart and are tried wherever they come before the rule found.
// Which rule wins is the same as trying the whole table from the top.
template <std::size_t RuleCount>
struct RuleIndex {
  static constexpr std::size_t kSlots = 256;
  // A keyword rule as the slots hold it, all that a line is tested against
  // in one place: its first two units packed, its length and test, and its
  // token counts.
  struct Keyword {
    std::uint32_t head = 0;
    std::uint8_t rule = 0;
    std::uint8_t size = 0;
    bool exact = false;  // "equals": the token is the keyword and no longer
    int min_count = 0;
    int max_count = 0;
  };

  const Rule* table;  // the rules, RuleCount of them
  std::array<Keyword, RuleCount> entries{};            // by slot
  std::array<std::uint8_t, kSlots + 1> starts{};       // slot k is entries[starts[k]..starts[k+1])
  std::array<std::uint8_t, RuleCount> contains_ids{};  // the "contains" rules, in order
  std::size_t contains_count = 0;

  // The first two units of a token, the second 0 when there is none.
  static constexpr std::uint32_t HeadOf(View t) {
    return std::uint32_t{t[0]} | (t.size() > 1 ? std::uint32_t{t[1]} << 16 : 0);
  }
  // With this hash no token of digits, signs and points (the segment lines,
  // most of a file) shares a slot with a keyword.
  static constexpr std::size_t SlotOf(std::uint32_t head) {
    return ((head & 0xFFFF) * 2 + (head >> 16)) % kSlots;
  }

  constexpr explicit RuleIndex(const Rule (&rules)[RuleCount]) : table(rules) {
    std::array<std::size_t, kSlots> sizes{};
    for (const Rule& rule : rules) {
      if (rule.test != KeywordTest::kContains) ++sizes[SlotOf(HeadOf(rule.text))];
    }
    for (std::size_t k = 0; k < kSlots; ++k) {
      starts[k + 1] = static_cast<std::uint8_t>(starts[k] + sizes[k]);
    }
    std::array<std::size_t, kSlots> filled{};
    for (std::size_t r = 0; r < RuleCount; ++r) {
      const Rule& rule = rules[r];
      const auto id = static_cast<std::uint8_t>(r);
      if (rule.test == KeywordTest::kContains) {
        contains_ids[contains_count++] = id;
        continue;
      }
      const std::uint32_t head = HeadOf(rule.text);
      const std::size_t slot = SlotOf(head);
      const auto size = static_cast<std::uint8_t>(rule.text.size());
      const bool exact = rule.test == KeywordTest::kEquals;
      entries[starts[slot] + filled[slot]++] =
          Keyword{head, id, size, exact, rule.min_count, rule.max_count};
    }
  }

  // At most 255 rules, so that a rule's number and a slot's start fit in
  // their byte. Keywords are short and not empty, and one of a single unit
  // is tested with "equals" only: with "begins with" it would match tokens
  // of any second unit, which the packed first two units cannot find.
  constexpr bool KeywordsFitTheIndex() const {
    if (RuleCount > 0xFF) return false;
    for (std::size_t r = 0; r < RuleCount; ++r) {
      const Rule& rule = table[r];
      if (rule.test == KeywordTest::kContains) continue;
      if (rule.text.empty() || rule.text.size() > 0xFF) return false;
      if (rule.test == KeywordTest::kBeginsWith && rule.text.size() < 2) return false;
    }
    return true;
  }

  // The first rule of the table that takes the line, or nullptr.
  const Rule* Find(View t0, int count) const {
    const std::uint32_t head = HeadOf(t0);
    const std::size_t slot = SlotOf(head);
    const std::size_t size = t0.size();
    std::size_t found = RuleCount;
    for (std::size_t k = starts[slot]; k < starts[slot + 1]; ++k) {
      const Keyword& e = entries[k];
      if (e.head != head || (e.exact ? size != e.size : size < e.size)) continue;
      if (count < e.min_count || count > e.max_count) continue;
      if (e.size > 2 && !SameUnits(t0.data() + 2, table[e.rule].text.data() + 2, e.size - 2u)) {
        continue;
      }
      found = e.rule;
      break;
    }
    for (std::size_t k = 0; k < contains_count && contains_ids[k] < found; ++k) {
      const Rule& rule = table[contains_ids[k]];
      if (count >= rule.min_count && count <= rule.max_count &&
          t0.find(rule.text) != View::npos) {
        return &rule;
      }
    }
    return found < RuleCount ? &table[found] : nullptr;
  }
};

}  // namespace

// The room the lists get as they grow while one file is parsed. Until a
// sixteenth of a large file is parsed, a full list doubles as it would
// anyway; after that it gets room for what the whole file holds if the rest
// is like what this read has parsed so far (records of an earlier read do
// not count), and an eighth more. Either way no list gets more room than
// the rest of the file can fill: its bytes left divided by the smallest
// line that makes a record of that kind. Room is only reserved; what is not
// used is never touched.
struct TJGdata::ReadRoom {
  // Files from this size on are projected; for smaller ones the copies
  // while growing cost next to nothing.
  static constexpr std::size_t kProjectFromBytes = std::size_t{1} << 20;
  // Units of the shortest line that makes one record, its line break
  // included, by kind; slot 0 is the entity index (a point, "pt 0 ").
  static constexpr std::array<int, 16> kShortestLine = {
      6,   // index
      7,   // segment "0 0 0 "
      8,   // circle "ci 0 0 "
      16,  // arc: eight tokens
      12,  // text: six tokens
      6,   // point "pt 0 "
      12,  // mark: six tokens
      12,  // dimension: its "cs" line
      8,   // block "BL 0 0 "
      10,  // two-point solid "sl 0 0 0 "
      14,  // three-point solid: seven tokens
      18,  // four-point solid: nine tokens
      18, 18, 18, 18,  // round solids: nine tokens
  };

  const textcodec::LineReader& reader;
  std::size_t total = 0;       // the file's bytes
  std::size_t unit_bytes = 1;  // bytes of one unit at least: 2 in UTF-16
  std::array<int, 16> counts_at_start{};  // by kind; slot 0 the index
  // While helper threads read ahead: the reader's bytes consumed as they
  // were when the line being applied was handed out. Null: ask the reader.
  const std::size_t* consumed_seen = nullptr;

  std::size_t Consumed() const { return consumed_seen != nullptr ? *consumed_seen : reader.BytesConsumed(); }

  // Called ahead of the append that makes count + 1 records of kind.
  template <typename T>
  void BeforeAppend(std::vector<T>& list, int count, int kind) const {
    const auto next = static_cast<std::size_t>(count) + 1;
    if (next % 1000 != 1 || list.capacity() >= next + 999) return;  // no growth due
    const std::size_t needed = next + 999;
    const std::size_t consumed = std::min(Consumed(), total);
    const std::size_t rest_lines = ((total - consumed) / unit_bytes + 1) / static_cast<std::size_t>(kShortestLine[static_cast<std::size_t>(kind)]);
    const double most = static_cast<double>(needed) + static_cast<double>(rest_lines);
    double wanted = 2.0 * static_cast<double>(list.capacity());
    if (total >= kProjectFromBytes && consumed >= total / 16 && consumed > 0) {
      const int start = counts_at_start[static_cast<std::size_t>(kind)];
      const double read_here = static_cast<double>(count - start);
      wanted = static_cast<double>(start) + read_here * (static_cast<double>(total) / static_cast<double>(consumed)) * 1.125;
    }
    wanted = std::min(wanted, most);
    if (wanted <= static_cast<double>(needed) || wanted >= static_cast<double>(list.max_size())) return;
    try {
      list.reserve(static_cast<std::size_t>(wanted));
    } catch (const std::bad_alloc&) {
      // Without the room the list grows by its block alone.
    }
  }
};

namespace {

// The system's words for a failed read, or ours when it gave none.
std::u16string ReadFailureText() {
  std::u16string why = platform::LastFileErrorText();
  return why.empty() ? u"ファイルを読み込めませんでした。" : why;
}

}  // namespace

bool TJGdata::OpenTempFile(const std::u16string& fn) {
  MojiCode = false;
  read_failure_.clear();
  if (fn.empty() || !platform::FileExists(fn)) return false;
  // The file is read in pieces as the lines need them, into one small
  // window: its bytes are never held whole, and no storage for them is
  // touched for the first time (a fault per page; under Wine ReadFile
  // touches a fresh buffer twice). A read that fails part way ends the
  // lines there, and ReadFailure says so.
  platform::PieceReader file;
  if (!file.Open(fn)) {
    read_failure_ = ReadFailureText();
    return false;
  }
  // The system keeps its words for a failure per thread: they are taken on
  // the thread that read, which may be a helper of the parse.
  std::u16string why;
  textcodec::LineReader reader(file.Size(), [&file, &why](char* to, std::size_t n) {
    const std::size_t got = file.Read(to, n);
    if (file.Failed() && why.empty()) why = ReadFailureText();
    return got;
  });
  MojiCode = reader.encoding() == textcodec::Encoding::Utf8;
  const bool wide = reader.encoding() == textcodec::Encoding::Utf16LE || reader.encoding() == textcodec::Encoding::Utf16BE;
  ParseTempLines(reader, file.Size(), nullptr);
  if (file.Failed()) read_failure_ = why.empty() ? ReadFailureText() : why;
  ReserveOutputRoom(file.Size(), wide, nullptr);
  return false;
}

bool TJGdata::OpenTempBytes(platform::FileBytes bytes) {
  // Decoding cannot fail; it runs a piece at a time beside the parsing, so
  // the decoded text is never held whole.
  textcodec::LineReader reader(bytes.view());
  MojiCode = reader.encoding() == textcodec::Encoding::Utf8;
  const bool wide = reader.encoding() == textcodec::Encoding::Utf16LE || reader.encoding() == textcodec::Encoding::Utf16BE;
  ParseTempLines(reader, bytes.size, &bytes);
  ReserveOutputRoom(bytes.size, wide, &bytes);
  return false;
}

void TJGdata::ReserveOutputRoom(std::size_t total, bool wide, platform::FileBytes* bytes) {
  // Output of about as many bytes as the file has characters, an eighth
  // more, in lines of about 20 characters (measured on generated
  // selections). The file's own storage, when it was read whole, serves as
  // that room when it fits, rather than being freed only for as much to be
  // fetched again.
  const std::size_t chars = wide ? total / 2 : total;
  const std::size_t output_room = chars + chars / 8;
  if (bytes != nullptr) t_Mem.AdoptStorage(std::move(bytes->data), total, bytes->capacity, output_room);
  try {
    t_Mem.Reserve(output_room, chars / 20);
  } catch (const std::bad_alloc&) {
    // Without the room the buffer grows step by step.
  }
}

// The reader's rules, one row per rule in the order in which they are tried,
// and beside them one small handler per line kind.
struct TJGdata::LineRules {
  // --- header lines ---
  static void DrawingFileName(TJGdata& d, const Tokens& t, View) {
    d.ZumenFile.assign(From(t[0], 5));
  }
  static void AxisAngle(TJGdata& d, const Tokens& t, View) { d.Jikukaku = F(t[1]); }
  static void LayerGroupScales(TJGdata& d, const Tokens& t, View) {
    for (int k = 0; k < 16; ++k) d.LGrpScale[static_cast<std::size_t>(k)] = F(t[k + 1]);
  }
  static void DrawingSize(TJGdata& d, const Tokens& t, View) {
    d.ZumenXsize = F(t[1]);
    d.ZumenYsize = F(t[2]);
  }
  // "hcw", "hch", "hcd", "hcc": one value of each of the text types 1 to 10.
  template <auto Field, auto Read>
  static void TextTypeValues(TJGdata& d, const Tokens& t, View) {
    for (int k = 1; k <= 10; ++k) d.Mojisyu[static_cast<std::size_t>(k)].*Field = Read(t[k]);
  }
  static void ZusunMarker(TJGdata& d, const Tokens&, View) { d.Zusun = true; }
  static void Area(TJGdata& d, const Tokens& t, View) {
    d.AreaX1 = F(t[1]);
    d.AreaY1 = F(t[2]);
    d.AreaX2 = F(t[3]);
    d.AreaY2 = F(t[4]);
  }
  // Every value of the line, so the line is cut again; values past slot 356
  // are ignored.
  static void RgbTable(TJGdata& d, const Tokens&, View line) {
    std::u16string composed;
    Tokenize(line, composed, [&d](int index, View token, const plainnumber::Decimal* number) {
      if (index >= 1 && index <= kRgbSlots) d.RGB[static_cast<std::size_t>(index)] = I(Token{token, number});
    });
  }

  // --- layer lines ---
  static void LayerGroupName(TJGdata& d, const Tokens&, View line) {
    if (std::u16string* name = TableEntryOrNull(d.LGrpName, d.w_LGrp)) *name = NameFromLine(line);
  }
  static void LayerName(TJGdata& d, const Tokens&, View line) {
    if (std::u16string* name = TableEntryOrNull(d.LayName, LayerSlot(d.w_LGrp, d.w_Lay))) {
      *name = NameFromLine(line);
    }
  }
  static void LayerGroup(TJGdata& d, const Tokens& t, View) {
    const int v = LayerDigit(t[0]);
    TakeFirstValue(d.w_FlgLGrp, d.CurLGrp, v);
    d.w_LGrp = v;
    if (t.count >= 2) {
      if (int* stat = TableEntryOrNull(d.LGrpStat, d.w_LGrp)) *stat = I(t[1]);
    }
    d.w_CrvFl = false;
  }
  static void Layer(TJGdata& d, const Tokens& t, View) {
    const int v = LayerDigit(t[0]);
    TakeFirstValue(d.w_FlgLay, d.CurLay, v);
    d.w_Lay = v;
    if (t.count >= 2) {
      if (int* stat = TableEntryOrNull(d.LayStat, LayerSlot(d.w_LGrp, d.w_Lay))) *stat = I(t[1]);
    }
    d.w_CrvFl = false;
  }

  // --- attribute lines ---
  // The first line of its kind also gives the drawing's default.
  template <typename T>
  static void TakeFirstValue(bool& first, T& default_value, const T& v) {
    if (!first) return;
    default_value = v;
    first = false;
  }
  static void Colour(TJGdata& d, const Tokens& t, View) {
    const int v = I(From(t[0], 2));
    TakeFirstValue(d.w_FlgCol, d.CurCol, v);
    d.w_Col = v;
    if (v == 10 && t.count >= 2) d.w_SlCol = I(t[1]);
    d.w_CrvFl = false;
  }
  static void LineType(TJGdata& d, const Tokens& t, View) {
    const int v = I(From(t[0], 2));
    TakeFirstValue(d.w_FlgLtp, d.CurLtp, v);
    d.w_Ltp = v;
    d.w_CrvFl = false;
  }
  static void LineWidth(TJGdata& d, const Tokens& t, View) {
    const int v = I(From(t[0], 2));
    TakeFirstValue(d.w_FlgWid, d.CurWid, v);
    d.w_Wid = v;
    d.w_CrvFl = false;
    d.WidF = true;
  }
  static void Font(TJGdata& d, const Tokens& t, View) {
    const View font = From(t[0], 3);
    if (d.CurFont.empty()) d.CurFont.assign(font);
    d.w_Font.assign(font);
    d.w_CrvFl = false;
  }
  // Type 0 with four values sets a free size; the first line also gives the
  // drawing's default type and size.
  static void TextType(TJGdata& d, const Tokens& t, View) {
    const int v = I(From(t[0], 2));
    const bool free_size = v == 0 && t.count >= 5;
    if (d.w_FlgMjs) {
      d.CurMjs = v;
      if (free_size) {
        d.CurMjsW = F(t[1]);
        d.CurMjsH = F(t[2]);
        d.CurMjsD = F(t[3]);
        d.CurMjsC = I(t[4]);
      }
      d.w_FlgMjs = false;
    }
    d.w_Mjs = v;
    if (free_size) {
      d.w_MjsW = F(t[1]);
      d.w_MjsH = F(t[2]);
      d.w_MjsD = F(t[3]);
      d.w_MjsC = I(t[4]);
    }
    d.w_CrvFl = false;
  }
  static void MbsValue(TJGdata& d, const Tokens& t, View) {
    const View t0 = t[0];
    const char16_t digit = t0.size() > 2 ? t0[2] : u'\0';
    d.w_Mbs = digit >= u'0' && digit <= u'8' ? digit - u'0' : 0;
    d.w_CrvFl = false;
  }
  // "z1" to "z5": the bits 1, 2, 4, 8 and 16 of the next entity's flags.
  static void AttributeBit(TJGdata& d, const Tokens& t, View) { d.w_Attr |= 1 << (t[0][1] - u'1'); }
  static void PointColour(TJGdata& d, const Tokens& t, View) {
    d.w_PtCol = I(From(t[0], 2));
    d.w_CrvFl = false;
  }

  // --- indexed-point lines ---
  // "hp" n [suffix] x y: the number runs up to the last suffix found, and the
  // suffix gives the point's kind.
  static void IndexedPointDefinition(TJGdata& d, const Tokens& t, View) {
    static constexpr std::array<View, 4> kSuffixes = {u"-", u"ln", u"ci", u"ch"};
    const View t0 = t[0];
    std::size_t end = View::npos;
    int sta = 0;
    for (std::size_t k = 0; k < kSuffixes.size(); ++k) {
      const std::size_t p = t0.find(kSuffixes[k]);
      if (p != View::npos) {
        end = p;
        sta = static_cast<int>(k) + 1;
      }
    }
    const int n = I(end == View::npos ? From(t0, 2) : t0.substr(2, end - 2));
    if (n < 1 || n > 99) return;
    if (TJwwIndPoint* p = TableEntryOrNull(d.IPoints, n)) {
      *p = TJwwIndPoint{true, F(t[1]), F(t[2]), sta};
      ++d.IPointN;
    }
  }
  // "hhp" n [suffix]: the next entity refers to indexed point n.
  static void IndexedPointReference(TJGdata& d, const Tokens& t, View) {
    const View t0 = t[0];
    std::size_t e = t0.size();
    for (const View suffix : {View(u"ln"), View(u"ci"), View(u"ch")}) {
      const std::size_t p = t0.find(suffix);
      if (p != View::npos && p >= 3) e = p - 3;
    }
    d.w_IPNo = I(From(t0, 3).substr(0, e));
  }

  // --- framing lines and entity lines ---
  static void PolylineStart(TJGdata& d, const Tokens&, View) {
    ++d.w_CrvNo;
    d.w_CrvFl = true;
    d.w_DimFl = false;
  }
  static void DimensionStart(TJGdata& d, const Tokens&, View) {
    d.w_DimFl = true;
    d.w_CrvFl = false;
  }
  static void FramingEnd(TJGdata& d, const Tokens&, View) {
    d.w_CrvFl = false;
    d.w_DimFl = false;
  }
  // A new record of one kind, with the working attributes stamped on it;
  // while a file is parsed, the index and the list take their room first.
  template <typename T>
  static T& NewReadEntity(TJGdata& d, int kind, std::vector<T>& list, int& count) {
    if (d.read_room_ != nullptr) {
      d.read_room_->BeforeAppend(d.EntNo, d.EntN, 0);
      d.read_room_->BeforeAppend(list, count, kind);
    }
    return d.NewEntity(kind, list, count);
  }
  // After an entity: "z" bits and the indexed-point reference apply to one
  // entity, and every entity except a line segment closes the framing.
  static void EndEntity(TJGdata& d) {
    d.w_Attr = 0;
    d.w_IPNo = 0;
    d.w_CrvFl = false;
    d.w_DimFl = false;
  }
  static void Circle(TJGdata& d, const Tokens& t, View) {
    TJwwEntCircle& c = NewReadEntity(d, kKindCircle, d.EntCirc, d.EntCircN);
    c.cx = F(t[1]);
    c.cy = F(t[2]);
    c.cr = F(t[3]);
    EndEntity(d);
  }
  static void Arc(TJGdata& d, const Tokens& t, View) {
    TJwwEntArc& a = NewReadEntity(d, kKindArc, d.EntArc, d.EntArcN);
    a.cx = F(t[1]);
    a.cy = F(t[2]);
    a.cr = F(t[3]);
    a.sa = F(t[4]);
    a.ea = F(t[5]);
    a.he = F(t[6]);
    a.ka = F(t[7]);
    EndEntity(d);
  }
  // Type, sizes, colour, placement, font and text of a text line.
  static void FillText(TJGdata& d, const Tokens& t, TJwwEntText& x) {
    x.cc = d.w_Mbs;
    x.cn = d.w_Mjs;
    jwwrules::TakeTextSize(x, d.Mojisyu, d.w_MjsW, d.w_MjsH, d.w_MjsD, d.w_MjsC);
    x.x1 = F(t[1]);
    x.y1 = F(t[2]);
    x.x2 = F(t[3]);
    x.y2 = F(t[4]);
    x.fo = d.w_Font;
    x.st.assign(t[5]);
  }
  // A "cs" text while a dimension is open completes the dimension with the
  // dimension line read since "msg"; every other text keyword is a text.
  static void TextOrDimension(TJGdata& d, const Tokens& t, View) {
    const int variant = TextVariant(t[0]);
    if (variant == 2 && d.w_DimFl) {
      TJwwEntDim& dim = NewReadEntity(d, kKindDim, d.EntDim, d.EntDimN);
      dim.lin = d.EntSunLine;
      dim.lin.CrvNo = 0;
      d.GetWorkAttr(dim.txt.att);
      dim.txt.no = 2;
      FillText(d, t, dim.txt);
    } else {
      TJwwEntText& x = NewReadEntity(d, kKindText, d.EntText, d.EntTextN);
      x.no = variant;
      FillText(d, t, x);
    }
    EndEntity(d);
  }
  static void Point(TJGdata& d, const Tokens& t, View) {
    TJwwEntPnt& p = NewReadEntity(d, kKindPoint, d.EntPnt, d.EntPntN);
    p.px = F(t[1]);
    p.py = F(t[2]);
    p.att.Col = d.w_PtCol;
    EndEntity(d);
  }
  static void Mark(TJGdata& d, const Tokens& t, View) {
    TJwwEntMark& m = NewReadEntity(d, kKindMark, d.EntMark, d.EntMarkN);
    m.px = F(t[1]);
    m.py = F(t[2]);
    m.att.Col = d.w_PtCol;
    m.bai = F(t[3]);
    m.ang = F(t[4]);
    m.cod = I(t[5]);
    EndEntity(d);
  }
  static void Block(TJGdata& d, const Tokens& t, View) {
    TJwwEntBlk& b = NewReadEntity(d, kKindBlock, d.EntBlk, d.EntBlkN);
    b.px = F(t[1]);
    b.py = F(t[2]);
    b.nam.assign(t[3]);
    EndEntity(d);
  }
  // A solid record of one kind with its points, in the order given.
  template <typename T>
  static T& NewSolid(TJGdata& d, int kind, std::vector<T>& list, int& count) {
    T& s = NewReadEntity(d, kind, list, count);
    s.Color = d.w_SlCol;
    return s;
  }
  static void AddSolid2(TJGdata& d, Pt a, Pt b) {
    TJwwEntSld2& s = NewSolid(d, kKindSolid2, d.EntSld2, d.EntSld2N);
    s.x1 = a.x;
    s.y1 = a.y;
    s.x2 = b.x;
    s.y2 = b.y;
  }
  static void AddSolid3(TJGdata& d, Pt a, Pt b, Pt c) {
    TJwwEntSld3& s = NewSolid(d, kKindSolid3, d.EntSld3, d.EntSld3N);
    s.x1 = a.x;
    s.y1 = a.y;
    s.x2 = b.x;
    s.y2 = b.y;
    s.x3 = c.x;
    s.y3 = c.y;
  }
  static void AddSolid4(TJGdata& d, Pt a, Pt b, Pt c, Pt e) {
    TJwwEntSld4& s = NewSolid(d, kKindSolid4, d.EntSld4, d.EntSld4N);
    s.x1 = a.x;
    s.y1 = a.y;
    s.x2 = b.x;
    s.y2 = b.y;
    s.x3 = c.x;
    s.y3 = c.y;
    s.x4 = e.x;
    s.y4 = e.y;
  }
  static Pt PointAt(const Tokens& t, int k) { return Pt{F(t[k]), F(t[k + 1])}; }
  static void SolidOf2Points(TJGdata& d, const Tokens& t, View) {
    AddSolid2(d, PointAt(t, 1), PointAt(t, 3));
    EndEntity(d);
  }
  // Three points, two of which coincide, make a two-point solid.
  static void SolidOf3Points(TJGdata& d, const Tokens& t, View) {
    const Pt p1 = PointAt(t, 1), p2 = PointAt(t, 3), p3 = PointAt(t, 5);
    if (Near(p1, p2)) {
      AddSolid2(d, p1, p3);
    } else if (Near(p2, p3)) {
      AddSolid2(d, p1, p2);
    } else {
      AddSolid3(d, p1, p2, p3);
    }
    EndEntity(d);
  }
  // Four points drop the ones that coincide; the first case that holds wins.
  static void SolidOf4Points(TJGdata& d, const Tokens& t, View) {
    const Pt p1 = PointAt(t, 1), p2 = PointAt(t, 3), p3 = PointAt(t, 5), p4 = PointAt(t, 7);
    const bool p12 = Near(p1, p2), p13 = Near(p1, p3), p14 = Near(p1, p4);
    const bool p23 = Near(p2, p3), p24 = Near(p2, p4), p34 = Near(p3, p4);
    if (p12 && p13) {
      AddSolid2(d, p1, p4);
    } else if (p23 && p24) {
      AddSolid2(d, p1, p2);
    } else if (p12 && p34) {
      AddSolid2(d, p1, p3);
    } else if (p14 || p24 || p34) {
      AddSolid3(d, p1, p2, p3);
    } else if (p13 || p23) {
      AddSolid3(d, p1, p2, p4);
    } else if (p12) {
      AddSolid3(d, p1, p3, p4);
    } else {
      AddSolid4(d, p1, p2, p3, p4);
    }
    EndEntity(d);
  }
  // "sc" and "se" end in a number, "so" and "sg" in an inner radius.
  template <int Kind, auto List, auto Count>
  static void CurvedSolid(TJGdata& d, const Tokens& t, View) {
    auto& s = NewSolid(d, Kind, d.*List, d.*Count);
    s.cx = F(t[1]);
    s.cy = F(t[2]);
    s.cr = F(t[3]);
    s.he = F(t[4]);
    s.ka = F(t[5]);
    s.sa = F(t[6]);
    s.da = F(t[7]);
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(s)>, TJwwEntSldC>) {
      s.fl = I(t[8]);
    } else {
      s.ri = F(t[8]);
    }
    EndEntity(d);
  }
  // The two points of a line from tokens 0 to 3.
  static void TakeSegmentPoints(TJwwEntLine& l, const Tokens& t) {
    l.x1 = F(t[0]);
    l.y1 = F(t[1]);
    l.x2 = F(t[2]);
    l.y2 = F(t[3]);
  }
  // Four tokens that no rule took: a line segment, or the dimension line
  // while a dimension is open (token 0 is the first coordinate).
  static void SegmentOrDimensionLine(TJGdata& d, const Tokens& t) {
    if (d.w_DimFl) {
      TJwwEntLine& l = d.EntSunLine;
      d.GetWorkAttr(l.att);
      l.CrvNo = 0;
      TakeSegmentPoints(l, t);
    } else {
      TJwwEntLine& l = NewReadEntity(d, kKindLine, d.EntLine, d.EntLineN);
      l.CrvNo = d.w_CrvFl ? d.w_CrvNo : 0;
      TakeSegmentPoints(l, t);
    }
    d.w_Attr = 0;  // a segment keeps the polyline open
    d.w_IPNo = 0;
  }

  static constexpr KeywordTest kIs = KeywordTest::kEquals;
  static constexpr KeywordTest kBegins = KeywordTest::kBeginsWith;
  static constexpr KeywordTest kHas = KeywordTest::kContains;
  static constexpr int kAny = kAnyCount;

  // The first rule whose test on token 0 and token count both hold takes the
  // line; a keyword whose count fits none of its rows falls through to the
  // later rows and, with four tokens, to the segment.
  static constexpr Rule kRules[] = {
      // The equals sign makes the rest of the line part of its token, so a
      // token 0 holding "file=" is always the line's only token.
      {kHas, u"file=", 1, 1, DrawingFileName},
      {kIs, u"hk", 2, kAny, AxisAngle},
      {kIs, u"hs", 17, kAny, LayerGroupScales},
      {kIs, u"hzs", 3, kAny, DrawingSize},
      {kIs, u"hcw", 11, kAny, TextTypeValues<&TJwwMojisyu::mw, F>},
      {kIs, u"hch", 11, kAny, TextTypeValues<&TJwwMojisyu::mh, F>},
      {kIs, u"hcd", 11, kAny, TextTypeValues<&TJwwMojisyu::md, F>},
      {kIs, u"hcc", 11, kAny, TextTypeValues<&TJwwMojisyu::mc, I>},
      {kIs, u"bz", 1, kAny, ZusunMarker},
      {kIs, u"hn", 5, kAny, Area},
      {kIs, u"hrgb", 9, kAny, RgbTable},
      {kBegins, u"lgn", 1, kAny, LayerGroupName},
      {kBegins, u"lyn", 1, kAny, LayerName},
      {kBegins, u"lg", 1, kAny, LayerGroup},
      {kBegins, u"ly", 1, kAny, Layer},
      {kBegins, u"lc", 1, kAny, Colour},
      {kBegins, u"lt", 1, kAny, LineType},
      {kBegins, u"lw", 1, kAny, LineWidth},
      {kBegins, u"cn$", 1, kAny, Font},
      {kBegins, u"cn", 1, kAny, TextType},
      {kBegins, u"cc", 1, kAny, MbsValue},
      {kIs, u"z1", 1, kAny, AttributeBit},
      {kIs, u"z2", 1, kAny, AttributeBit},
      {kIs, u"z3", 1, kAny, AttributeBit},
      {kIs, u"z4", 1, kAny, AttributeBit},
      {kIs, u"z5", 1, kAny, AttributeBit},
      {kBegins, u"pn", 1, kAny, PointColour},
      {kIs, u"pl", 1, kAny, PolylineStart},
      {kIs, u"msg", 1, kAny, DimensionStart},
      {kIs, u"#", 1, kAny, FramingEnd},
      {kBegins, u"hp", 3, kAny, IndexedPointDefinition},
      {kBegins, u"hhp", 1, kAny, IndexedPointReference},
      {kIs, u"ci", 4, 4, Circle},
      {kIs, u"ci", 8, kAny, Arc},
      {kIs, u"ch", 6, kAny, TextOrDimension},
      {kIs, u"cv", 6, kAny, TextOrDimension},
      {kIs, u"cs", 6, kAny, TextOrDimension},
      {kIs, u"cr", 6, kAny, TextOrDimension},
      {kIs, u"co", 6, kAny, TextOrDimension},
      {kIs, u"cp", 6, kAny, TextOrDimension},
      {kIs, u"ct", 6, kAny, TextOrDimension},
      {kIs, u"ck", 6, kAny, TextOrDimension},
      {kIs, u"cz", 6, kAny, TextOrDimension},
      {kIs, u"c2", 6, kAny, TextOrDimension},
      {kIs, u"pt", 3, 3, Point},
      {kIs, u"pt", 6, kAny, Mark},
      {kIs, u"BL", 4, kAny, Block},
      {kIs, u"sl", 5, 5, SolidOf2Points},
      {kIs, u"sl", 7, 7, SolidOf3Points},
      {kIs, u"sl", 9, kAny, SolidOf4Points},
      {kIs, u"sc", 9, kAny, CurvedSolid<kKindSolidC, &TJGdata::EntSldC, &TJGdata::EntSldCN>},
      {kIs, u"se", 9, kAny, CurvedSolid<kKindSolidE, &TJGdata::EntSldE, &TJGdata::EntSldEN>},
      {kIs, u"so", 9, kAny, CurvedSolid<kKindSolidO, &TJGdata::EntSldO, &TJGdata::EntSldON>},
      {kIs, u"sg", 9, kAny, CurvedSolid<kKindSolidG, &TJGdata::EntSldG, &TJGdata::EntSldGN>},
  };
  static constexpr RuleIndex kIndex{kRules};
  static_assert(kIndex.KeywordsFitTheIndex());

  // The rule that takes a line of tokens t (at least one), or null.
  static const Rule* RuleFor(const Tokens& t) { return kIndex.Find(t[0], t.count); }
  static void Apply(TJGdata& d, const Rule* rule, const Tokens& t, View line) {
    if (rule != nullptr) return rule->handler(d, t, line);
    if (t.count == 4) SegmentOrDimensionLine(d, t);
  }
};

void TJGdata::ParseTempLine(std::u16string_view line) {
  Slice slots[kKeptTokens];
  std::u16string composed;
  const Tokens t{.kept = slots, .count = CutTokens(line, composed, slots)};
  if (t.count == 0) return;  // token 0, which the rules' index reads, is then not empty
  LineRules::Apply(*this, LineRules::RuleFor(t), t, line);
}

// The lines read ahead on helper threads. One thread reads the file and
// cuts it into lines; the lines are tokenized, their numbers read and their
// rules found there too, or, with more threads, on tokenizer threads that
// take the batches of lines in turn. The calling thread applies the batches
// in the file's order, so every line meets the working state of the lines
// before it exactly as on one thread. A failure on a helper thread (out of
// memory above all) is handed on at its line: the lines before it are
// applied, then it is thrown on the calling thread, as one thread would
// have thrown it there. At most a ring of batches of bounded size is in
// flight. A line longer than a batch is not copied: the calling thread cuts
// it in the reader's own window, which the reading thread leaves alone
// until then; so it does with the rare line whose token a quote character
// interrupts.
struct TJGdata::ReadPipeline {
  static constexpr std::size_t kBatchUnits = std::size_t{32} * 1024;  // below 65536: offsets fit Quick
  static constexpr std::size_t kBatchLines = 2048;
  static constexpr std::size_t kBatchSlots = 4 * kBatchLines;  // room for the usual; more when needed
  static constexpr int kCutByCaller = -1;  // a line's count: the calling thread cuts it
  // Yields before a wait sleeps: most waits are shorter than a sleep and a
  // wake-up, which under Wine go through the wineserver (measured: the read
  // phase 237 ms with no spin, 212 with 64, 180 with 1000).
  static constexpr int kSpins = 1000;

  // A line of a batch: its units (null when no rule reads them), the bytes
  // consumed when it was handed out, its rule, and its tokens read ahead.
  struct Line {
    const char16_t* data;
    std::size_t consumed;
    const Rule* rule;
    std::uint32_t size;
    std::uint32_t first_slot;
    std::uint32_t has_f;
    std::uint32_t has_i;
    int count;
  };

  enum State : int { kFree, kCut, kTokenized };

  struct Batch {
    std::unique_ptr<char16_t[]> units;
    std::size_t units_used = 0;
    std::vector<Line> lines;
    std::vector<Quick> slots;
    std::u16string composed;
    std::exception_ptr failure;
    std::size_t failed_at = 0;  // with a failure: the lines before it apply
    bool last = false;
    bool borrowed = false;  // its one line lies in the reader's window
    View borrowed_line;
    std::uint64_t seq = 0;
    // Other threads poll the state while this batch is filled: it has a
    // cache line of its own, or every line stored would take it from them.
    alignas(64) std::atomic<int> state{kFree};
    char after_state[64 - sizeof(std::atomic<int>)];

    void Reset(std::uint64_t s) {
      units_used = 0;
      lines.clear();
      slots.clear();
      failure = nullptr;
      failed_at = 0;
      last = false;
      borrowed = false;
      seq = s;
    }
    bool Fits(std::size_t n) const { return units_used + n <= kBatchUnits && lines.size() < kBatchLines; }
    const char16_t* Copy(View text) {
      char16_t* const to = units.get() + units_used;
      std::copy(text.begin(), text.end(), to);
      units_used += text.size();
      return to;
    }
    static Line NewLine(const char16_t* data, std::size_t size, std::size_t consumed) {
      return Line{data, consumed, nullptr, static_cast<std::uint32_t>(size), 0, 0, 0, 0};
    }
    // The one line of the batch, left in the reader's window for the
    // calling thread to cut (its size may not fit the line's entry).
    void Borrow(View line, std::size_t consumed) {
      borrowed = true;
      borrowed_line = line;
      Line l = NewLine(nullptr, 0, consumed);
      l.count = kCutByCaller;
      lines.push_back(l);
    }
    void Fail(std::size_t at) {
      if (failure && failed_at <= at) return;  // the earlier failure stands
      failure = std::current_exception();
      failed_at = at;
      last = true;
    }
    // Tokens, quick values and rule of line from text (the line's units,
    // wherever they lie now).
    void TokenizeLine(Line& line, View text) {
      Slice cut[kKeptTokens];
      composed.clear();
      const int count = CutTokens(text, composed, cut);
      if (!composed.empty()) {
        line.count = kCutByCaller;  // a token that is not a slice of the line
        return;
      }
      line.count = count;
      if (count == 0) return;
      line.first_slot = static_cast<std::uint32_t>(slots.size());
      const int kept = std::min(count, kKeptTokens);
      std::uint32_t has_f = 0, has_i = 0;
      for (int k = 0; k < kept; ++k) {
        const Slice& c = cut[k];
        Quick q{c.size == 0 ? std::uint16_t{0} : static_cast<std::uint16_t>(c.data - text.data()),
                static_cast<std::uint16_t>(c.size), 0, 0.0};
        if (c.plain) {
          if (plainnumber::QuickValue(c.number, q.f)) has_f |= std::uint32_t{1} << k;
          if (plainnumber::QuickInt(c.number, q.i)) has_i |= std::uint32_t{1} << k;
        }
        slots.push_back(q);
      }
      line.has_f = has_f;
      line.has_i = has_i;
      line.rule = LineRules::RuleFor(Tokens{.kept = cut, .count = count});
    }
    // Whether the rules read the line's units: not for a line that makes
    // nothing, nor for a segment of four quick numbers.
    static bool NeedsUnits(const Line& line) {
      if (line.count == kCutByCaller) return true;
      if (line.count == 0 || line.rule == nullptr) return line.count == 4 && (line.has_f & 0xF) != 0xF;
      return true;
    }
    // Tokens of every line copied whole, up to a failure.
    void TokenizeAll() {
      const std::size_t n = failure ? failed_at : lines.size();
      for (std::size_t k = 0; k < n; ++k) {
        Line& line = lines[k];
        if (line.count == kCutByCaller) continue;
        try {
          TokenizeLine(line, View(line.data, line.size));
        } catch (...) {
          Fail(k);
          return;
        }
      }
    }
  };

  TJGdata& d;
  textcodec::LineReader& reader;
  std::size_t total;
  platform::FileBytes* bytes;
  int tokenizers;  // threads that only tokenize; 0: the reading thread does
  std::vector<std::unique_ptr<Batch>> ring;
  std::vector<std::thread> threads;
  std::size_t consumed = 0;  // of the line being applied, for the room
  std::exception_ptr broken;  // what stopped a helper thread; under mutex
  std::mutex mutex;
  std::condition_variable changed;
  // What the threads poll, apart from what they write.
  alignas(64) std::atomic<int> waiting{0};
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> applied{0};                  // batches applied
  std::atomic<std::uint64_t> end_seq{~std::uint64_t{0}};  // one past the last batch, once known
  char after_flags[64];

  ReadPipeline(TJGdata& data, textcodec::LineReader& r, std::size_t t, platform::FileBytes* b, int threads_in_all)
      : d(data), reader(r), total(t), bytes(b), tokenizers(std::max(0, threads_in_all - 2)) {}
  ReadPipeline(const ReadPipeline&) = delete;
  ReadPipeline& operator=(const ReadPipeline&) = delete;
  ~ReadPipeline() { Shutdown(); }

  // Stops every thread and waits for it.
  void Shutdown() {
    stop.store(true);
    Notify();
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
  // Wakes the threads that wait for a change, if any.
  void Notify() {
    if (waiting.load() == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
  }
  // Waits until ready() holds; false when the pipeline stops first.
  template <typename Ready>
  bool WaitFor(Ready&& ready) {
    for (int k = 0; k < kSpins; ++k) {
      if (stop.load()) return false;
      if (ready()) return true;
      std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(mutex);
    waiting.fetch_add(1);
    changed.wait(lock, [&] { return stop.load() || ready(); });
    waiting.fetch_sub(1);
    return !stop.load();
  }
  void Publish(Batch& b, State s) {
    b.state.store(s);
    Notify();
  }

  // Makes the batches and starts the threads, none of which reads before
  // all are there. False, with nothing read, when they cannot be made.
  bool Start() {
    try {
      const std::size_t batches = tokenizers == 0 ? 4 : 2 * static_cast<std::size_t>(tokenizers) + 4;
      for (std::size_t k = 0; k < batches; ++k) {
        auto b = std::make_unique<Batch>();
        b->units.reset(new char16_t[kBatchUnits]);
        b->lines.reserve(kBatchLines);
        b->slots.reserve(kBatchSlots);
        ring.push_back(std::move(b));
      }
      threads.reserve(static_cast<std::size_t>(tokenizers) + 1);
      threads.emplace_back([this] { Guarded([this] { ReadLines(); }); });
      for (int w = 0; w < tokenizers; ++w) threads.emplace_back([this, w] { Guarded([this, w] { TokenizeBatches(w); }); });
    } catch (...) {
      Shutdown();  // the threads made so far have read nothing
      return false;
    }
    go.store(true);
    Notify();
    return true;
  }

  // Runs a thread's body; what escapes it (the waits' own failures, not
  // the lines', which go with their batch) stops the pipeline and is thrown
  // on the calling thread.
  template <typename Body>
  void Guarded(Body&& body) {
    try {
      body();
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!broken) broken = std::current_exception();
      }
      stop.store(true);
      std::lock_guard<std::mutex> lock(mutex);
      changed.notify_all();
    }
  }

  Batch& Slot(std::uint64_t seq) { return *ring[static_cast<std::size_t>(seq % ring.size())]; }

  // One line into batch b, which has room for it: tokenized at once when
  // this thread tokenizes, its units copied where the rules read them.
  // The line is stored only once it is complete, so that a failure leaves
  // the batch with the lines before it.
  void Take(Batch& b, View line, std::size_t consumed_then) {
    if (tokenizers != 0) {
      b.lines.push_back(Batch::NewLine(b.Copy(line), line.size(), consumed_then));
      return;
    }
    Line l = Batch::NewLine(nullptr, line.size(), consumed_then);
    b.TokenizeLine(l, line);
    if (Batch::NeedsUnits(l)) l.data = b.Copy(line);
    b.lines.push_back(l);
  }

  // The reading thread: lines into batches, in order.
  void ReadLines() {
    if (!WaitFor([this] { return go.load(); })) return;
    constexpr std::size_t kDiscardStep = std::size_t{1} << 20;
    std::size_t discarded = 0;
    View pending;
    std::size_t pending_consumed = 0;
    bool has_pending = false;
    for (std::uint64_t seq = 0;; ++seq) {
      Batch& b = Slot(seq);
      if (!WaitFor([&b] { return b.state.load() == kFree; })) return;
      b.Reset(seq);
      bool end = false;
      try {
        if (has_pending) {
          has_pending = false;
          if (pending.size() > kBatchUnits) {
            b.Borrow(pending, pending_consumed);
          } else {
            Take(b, pending, pending_consumed);
          }
        }
        View line;
        while (!b.borrowed) {
          if (!reader.Next(line)) {
            end = true;
            break;
          }
          const std::size_t consumed_then = reader.BytesConsumed();
          if (bytes != nullptr) {
            // The file's bytes behind the decoded ones are never read again.
            const std::size_t decoded = total - reader.BytesLeft();
            if (decoded - discarded >= kDiscardStep) {
              platform::DiscardPages(bytes->data.get() + discarded, decoded - discarded);
              discarded = decoded;
            }
          }
          if (line.empty()) continue;  // no tokens
          if (!b.Fits(line.size())) {
            pending = line;  // valid until the next Next
            pending_consumed = consumed_then;
            has_pending = true;
            break;
          }
          Take(b, line, consumed_then);
        }
      } catch (...) {
        b.Fail(b.lines.size());
      }
      if (b.failure) end = true;
      b.last = end;
      if (end) end_seq.store(seq + 1);
      Publish(b, tokenizers == 0 ? kTokenized : kCut);
      if (end) return;
      // A borrowed line lies in the reader's window until it is applied.
      if (b.borrowed && !WaitFor([this, seq] { return applied.load() > seq; })) return;
    }
  }

  // Tokenizer thread w of the others: batches w, w + others, …
  void TokenizeBatches(int w) {
    if (!WaitFor([this] { return go.load(); })) return;
    const auto step = static_cast<std::uint64_t>(tokenizers);
    for (std::uint64_t seq = static_cast<std::uint64_t>(w);; seq += step) {
      Batch& b = Slot(seq);
      const auto ours = [&b, seq] { return b.state.load() == kCut && b.seq == seq; };
      if (!WaitFor([&] { return seq >= end_seq.load() || ours(); })) return;
      if (!ours()) return;  // past the last batch
      b.TokenizeAll();
      const bool last = b.last;
      Publish(b, kTokenized);
      if (last) return;
    }
  }

  // The calling thread: every batch applied in order.
  void ApplyAll(ReadRoom& room) {
    room.consumed_seen = &consumed;
    for (std::uint64_t seq = 0;; ++seq) {
      Batch& b = Slot(seq);
      if (!WaitFor([&] { return b.state.load() == kTokenized && b.seq == seq; })) {
        std::lock_guard<std::mutex> lock(mutex);
        if (broken) std::rethrow_exception(broken);
        return;  // stopped by the destructor alone: not while this runs
      }
      const std::size_t n = b.failure ? b.failed_at : b.lines.size();
      for (std::size_t k = 0; k < n; ++k) {
        const Line& line = b.lines[k];
        if (line.count == 0) continue;
        consumed = line.consumed;
        const View text = b.borrowed ? b.borrowed_line : line.data != nullptr ? View(line.data, line.size) : View();
        if (line.count == kCutByCaller) {
          d.ParseTempLine(text);
          continue;
        }
        const Tokens t{.quick = b.slots.data() + line.first_slot,
                       .line = line.data,
                       .has_f = line.has_f,
                       .has_i = line.has_i,
                       .count = line.count};
        LineRules::Apply(d, line.rule, t, text);
      }
      if (b.failure) std::rethrow_exception(b.failure);
      const bool last = b.last;
      b.state.store(kFree);
      applied.store(seq + 1);
      Notify();
      if (last) return;
    }
  }
};

namespace {

// Threads for a file of total bytes when the caller left it to the machine:
// small files are parsed before a thread would have started.
int ReadThreadsFor(std::size_t total) {
  constexpr std::size_t kThreadsFromBytes = std::size_t{256} * 1024;
  if (total < kThreadsFromBytes) return 1;
  // One thread reads and cuts, two tokenize, the caller applies. With
  // fewer cores the threads would take turns: with two or three threads
  // the reading thread alone took as long as one thread for everything.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores >= 4 ? 4 : 1;
}

}  // namespace

void TJGdata::ParseTempLines(textcodec::LineReader& reader, std::size_t total, platform::FileBytes* bytes) {
  const bool wide = reader.encoding() == textcodec::Encoding::Utf16LE || reader.encoding() == textcodec::Encoding::Utf16BE;
  ReadRoom room{reader, total, wide ? std::size_t{2} : std::size_t{1},
                {EntN, EntLineN, EntCircN, EntArcN, EntTextN, EntPntN, EntMarkN, EntDimN, EntBlkN,
                 EntSld2N, EntSld3N, EntSld4N, EntSldCN, EntSldEN, EntSldON, EntSldGN}};
  struct RoomScope {  // also when a line throws
    TJGdata& d;
    ~RoomScope() { d.read_room_ = nullptr; }
  } scope{*this};
  read_room_ = &room;
  const int threads = std::min(read_threads_ > 0 ? read_threads_ : ReadThreadsFor(total), 8);
  if (threads >= 2) {
    // When the threads cannot be had, one thread reads it all, as below.
    ReadPipeline pipeline(*this, reader, total, bytes, threads);
    if (pipeline.Start()) {
      pipeline.ApplyAll(room);
      return;
    }
  }
  // The lines are cut from decoded pieces: the file's bytes behind them are
  // never read again. Bytes held in memory go back to the system as the
  // reading moves on, so that the file and the lists are not held whole at
  // once.
  constexpr std::size_t kDiscardStep = std::size_t{1} << 20;
  std::size_t discarded = 0;
  View line;
  while (reader.Next(line)) {
    ParseTempLine(line);
    if (bytes == nullptr) continue;
    const std::size_t decoded = total - reader.BytesLeft();
    if (decoded - discarded >= kDiscardStep) {
      platform::DiscardPages(bytes->data.get() + discarded, decoded - discarded);
      discarded = decoded;
    }
  }
}
