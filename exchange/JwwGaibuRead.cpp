// Reading side of the container: loading the exchange file, cutting each line
// into tokens and applying header, layer, attribute, indexed-point and entity
// lines in one linear pass.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "JwwGaibu.h"
#include "JwwGeometry.h"
#include "MyFunc.h"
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

// Cuts a line into tokens and calls on_token(index, token) for each, in
// order. Returns the token count N, 0 for an empty line.
//
// Blanks, and tabs outside literal mode, separate tokens; leading and
// repeated separators make no empty tokens, but separators after the last
// token leave one final empty token. The first quote character (dropped) or
// equals sign (kept) turns the whole rest of the line into the current
// token. Every other unit, surrogate pairs and half-width katakana included,
// stays in its token, so a token is a slice of the line unless a quote
// character interrupts it; only then is it assembled in composed.
// Separators and the two units that switch literal mode on: the blank, the
// tab, the quote character and the equals sign, as bits of one mask.
constexpr std::uint64_t kSpecialUnits =
    (std::uint64_t{1} << u'\t') | (std::uint64_t{1} << u' ') | (std::uint64_t{1} << u'"') | (std::uint64_t{1} << u'=');

bool IsSpecial(char16_t c) { return c <= u'=' && ((kSpecialUnits >> c) & 1) != 0; }
bool IsSeparator(char16_t c) { return c == u' ' || c == u'\t'; }

template <typename OnToken>
int Tokenize(View line, std::u16string& composed, OnToken&& on_token) {
  const std::size_t n = line.size();
  const char16_t* const units = line.data();
  int index = 0;
  std::size_t p = 0;
  for (;;) {
    while (p < n && IsSeparator(units[p])) ++p;
    if (p == n) break;
    const std::size_t start = p;  // a token starts here
    while (p < n && !IsSpecial(units[p])) ++p;
    if (p == n) {
      on_token(index, line.substr(start));
      return index + 1;
    }
    const char16_t c = units[p];
    if (c == u'"') {
      if (p == start) {
        const View rest = line.substr(p + 1);
        if (index == 0 && rest.empty()) return 0;  // nothing but separators and a quote
        on_token(index, rest);
      } else {
        composed.assign(line.substr(start, p - start));
        composed.append(line.substr(p + 1));
        on_token(index, View(composed));
      }
      return index + 1;
    }
    if (c == u'=') {
      on_token(index, line.substr(start));
      return index + 1;
    }
    on_token(index, line.substr(start, p - start));  // ended by a separator
    ++index;
  }
  if (index == 0) return 0;
  on_token(index, View());  // the empty token after trailing separators
  return index + 1;
}

// The tokens of one line as the rules read them. The slots are plain
// pointer/length pairs left uninitialised: zeroing them for every line cost
// more than cutting the line.
struct Tokens {
  struct Slice {
    const char16_t* data;
    std::size_t size;
  };
  Slice kept[kKeptTokens];
  int count = 0;  // N

  void Keep(int k, View token) {
    if (k < kKeptTokens) kept[k] = Slice{token.data(), token.size()};
  }
  // Token k, or an empty token past the line's end.
  View operator[](int k) const {
    return k < count && k < kKeptTokens ? View(kept[k].data, kept[k].size) : View();
  }
};

double F(View t) { return StrToFloatZ(t); }
int I(View t) { return StrToIntZ(t); }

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

// Position of the first occurrence of sub in t, or npos.
std::size_t Find(View t, View sub) { return t.find(sub); }

// Two points coincide when both coordinate differences are at most 1e-12.
bool Near(double ax, double ay, double bx, double by) {
  return std::fabs(ax - bx) <= 1e-12 && std::fabs(ay - by) <= 1e-12;
}

// True when token t begins with, or is, the keyword: a short ASCII literal,
// compared unit by unit (the compiler unrolls these).
template <std::size_t N>
bool Begins(View t, const char16_t (&keyword)[N]) {
  if (t.size() < N - 1) return false;
  for (std::size_t k = 0; k + 1 < N; ++k) {
    if (t[k] != keyword[k]) return false;
  }
  return true;
}
template <std::size_t N>
bool Is(View t, const char16_t (&keyword)[N]) {
  return t.size() == N - 1 && Begins(t, keyword);
}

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
  Tokenize(line, composed, [&name](int index, View token) {
    if (index == 0) {
      name.assign(From(token, 3));
    } else {
      name.push_back(u' ');
      name.append(token);
    }
  });
  return name;
}

// Files from this size on get room in their lists from their start; for
// smaller ones the copies while growing cost next to nothing.
constexpr std::size_t kRoomFromBytes = std::size_t{1} << 20;

// Room in list for count records of the first read bytes projected onto
// total bytes, and an eighth more; a list never gets less room than it has.
template <typename T>
void ReserveProjected(std::vector<T>& list, int count, std::size_t read, std::size_t total) {
  if (count <= 0 || read == 0) return;
  const double projected = static_cast<double>(count) * (static_cast<double>(total) / static_cast<double>(read)) * 1.125;
  if (projected <= static_cast<double>(list.capacity()) || projected >= static_cast<double>(list.max_size())) return;
  list.reserve(static_cast<std::size_t>(projected));
}

// Table entry at index, or nullptr when the table is shorter.
template <typename T>
T* Entry(std::vector<T>& table, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return nullptr;
  return &table[static_cast<std::size_t>(index)];
}

}  // namespace

bool TJGdata::OpenTempFile(const std::u16string& fn) {
  MojiCode = false;
  if (fn.empty() || !platform::FileExists(fn)) return false;
  platform::FileBytes bytes;
  // An eighth more room: the storage becomes the command buffer's once the
  // lines are parsed (see below), and that reserves as much.
  if (!platform::ReadWholeFile(fn, bytes, 1)) return false;
  // Decoding cannot fail; it runs a piece at a time beside the parsing, so
  // the decoded text is never held whole.
  textcodec::LineReader reader(bytes.view());
  MojiCode = reader.encoding() == textcodec::Encoding::Utf8;
  const bool wide = reader.encoding() == textcodec::Encoding::Utf16LE || reader.encoding() == textcodec::Encoding::Utf16BE;
  ReserveForText(wide ? bytes.size / 2 : bytes.size);
  // Once a sixteenth of a large file is parsed, the lists get room for what
  // the whole file holds if the rest is like its start.
  const std::size_t total = bytes.size;
  bool room_made = total < kRoomFromBytes;
  View line;
  while (reader.Next(line)) {
    ParseTempLine(line);
    if (!room_made && reader.BytesLeft() <= total - total / 16) {
      ReserveLikeTheStart(total - reader.BytesLeft(), total);
      room_made = true;
    }
  }
  // The file's pages are in memory already; written over by the output
  // they cost no fresh pages, and the file's storage is not freed and then
  // fetched again.
  t_Mem.AdoptStorage(std::move(bytes.data), bytes.size, bytes.capacity);
  return false;
}

// Room for what a selection of that many characters usually holds, so that
// the longest lists and the command buffer grow without copying. Only what
// is used is ever touched; a selection of other shapes grows as it needs.
void TJGdata::ReserveForText(std::size_t chars) {
  // Measured on generated selections: about 47 characters per entity, 70
  // per segment, 24 per command line, and as many output bytes as input
  // characters.
  try {
    EntNo.reserve(std::max(EntNo.size(), chars / 40));
    EntLine.reserve(std::max(EntLine.size(), chars / 60));
    t_Mem.Reserve(chars + chars / 8, chars / 20);
  } catch (const std::bad_alloc&) {
    // Without the room the lists grow step by step.
  }
}

// Lists that did not grow yet keep their room; the others are not copied
// again and again while they grow. Only what is used is ever touched.
void TJGdata::ReserveLikeTheStart(std::size_t read, std::size_t total) {
  try {
    ReserveProjected(EntNo, EntN, read, total);
    ReserveProjected(EntLine, EntLineN, read, total);
    ReserveProjected(EntCirc, EntCircN, read, total);
    ReserveProjected(EntArc, EntArcN, read, total);
    ReserveProjected(EntText, EntTextN, read, total);
    ReserveProjected(EntPnt, EntPntN, read, total);
    ReserveProjected(EntMark, EntMarkN, read, total);
    ReserveProjected(EntDim, EntDimN, read, total);
    ReserveProjected(EntBlk, EntBlkN, read, total);
    ReserveProjected(EntSld2, EntSld2N, read, total);
    ReserveProjected(EntSld3, EntSld3N, read, total);
    ReserveProjected(EntSld4, EntSld4N, read, total);
    ReserveProjected(EntSldC, EntSldCN, read, total);
    ReserveProjected(EntSldE, EntSldEN, read, total);
    ReserveProjected(EntSldO, EntSldON, read, total);
    ReserveProjected(EntSldG, EntSldGN, read, total);
  } catch (const std::bad_alloc&) {
    // Without the room the lists grow step by step.
  }
}

void TJGdata::ParseTempLine(std::u16string_view line) {
  Tokens t;
  std::u16string composed;
  t.count = Tokenize(line, composed, [&t](int index, View token) { t.Keep(index, token); });
  if (t.count == 0) return;
  const int N = t.count;
  const View t0 = t[0];
  if (t0.empty()) return;  // the tokenizer never yields this; the switch below relies on it

  // Resets after an entity: "z" bits and the indexed-point reference apply
  // to one entity; every entity except a line segment closes the framing.
  const auto end_entity = [this]() {
    w_Attr = 0;
    w_IPNo = 0;
    w_CrvFl = false;
    w_DimFl = false;
  };
  const auto end_segment = [this]() {
    w_Attr = 0;
    w_IPNo = 0;
  };
  // Steps 2 to 5 of a text: type, sizes, colour, placement, font and text.
  const auto fill_text = [this, &t](TJwwEntText& x) {
    x.cc = w_Mbs;
    x.cn = w_Mjs;
    jwwgeometry::TakeTextSize(x, Mojisyu, w_MjsW, w_MjsH, w_MjsD, w_MjsC);
    x.x1 = F(t[1]);
    x.y1 = F(t[2]);
    x.x2 = F(t[3]);
    x.y2 = F(t[4]);
    x.fo = w_Font;
    x.st.assign(t[5]);
  };
  const auto add_solid2 = [this](double x1, double y1, double x2, double y2) {
    AddEntNo(kKindSolid2, EntSld2N);
    TJwwEntSld2& s = AppendInBlocks(EntSld2, EntSld2N);
    GetWorkAttr(s.att);
    s.Color = w_SlCol;
    s.x1 = x1, s.y1 = y1, s.x2 = x2, s.y2 = y2;
  };
  const auto add_solid3 = [this](double x1, double y1, double x2, double y2, double x3, double y3) {
    AddEntNo(kKindSolid3, EntSld3N);
    TJwwEntSld3& s = AppendInBlocks(EntSld3, EntSld3N);
    GetWorkAttr(s.att);
    s.Color = w_SlCol;
    s.x1 = x1, s.y1 = y1, s.x2 = x2, s.y2 = y2, s.x3 = x3, s.y3 = y3;
  };
  // "sc"/"se" share TJwwEntSldC, "so"/"sg" share TJwwEntSldD.
  const auto add_solid_c = [this, &t](int kind, std::vector<TJwwEntSldC>& list, int& count) {
    AddEntNo(kind, count);
    TJwwEntSldC& s = AppendInBlocks(list, count);
    GetWorkAttr(s.att);
    s.Color = w_SlCol;
    s.cx = F(t[1]), s.cy = F(t[2]), s.cr = F(t[3]), s.he = F(t[4]);
    s.ka = F(t[5]), s.sa = F(t[6]), s.da = F(t[7]);
    s.fl = I(t[8]);
  };
  const auto add_solid_d = [this, &t](int kind, std::vector<TJwwEntSldD>& list, int& count) {
    AddEntNo(kind, count);
    TJwwEntSldD& s = AppendInBlocks(list, count);
    GetWorkAttr(s.att);
    s.Color = w_SlCol;
    s.cx = F(t[1]), s.cy = F(t[2]), s.cr = F(t[3]), s.he = F(t[4]);
    s.ka = F(t[5]), s.sa = F(t[6]), s.da = F(t[7]);
    s.ri = F(t[8]);
  };

  // Rules that take the line return true; a keyword whose count does not fit
  // falls through to the four-token rule at the end. Only rules that share
  // the first unit of token 0 can compete, so the switch keeps their order.
  const auto dispatch = [&]() -> bool {
    // Token 0 can only hold "=" when the line's literal mode began in it,
    // which leaves it the only token.
    if (N == 1 && Find(t0, u"file=") != View::npos) {
      ZumenFile.assign(From(t0, 5));
      return true;
    }
    switch (t0[0]) {
      case u'h':
        if (Is(t0, u"hk")) {
          if (N < 2) return false;
          Jikukaku = F(t[1]);
          return true;
        }
        if (Is(t0, u"hs")) {
          if (N < 17) return false;
          for (int k = 0; k < 16; ++k) LGrpScale[static_cast<std::size_t>(k)] = F(t[k + 1]);
          return true;
        }
        if (Is(t0, u"hzs")) {
          if (N < 3) return false;
          ZumenXsize = F(t[1]);
          ZumenYsize = F(t[2]);
          return true;
        }
        if (Is(t0, u"hcw") || Is(t0, u"hch") || Is(t0, u"hcd") || Is(t0, u"hcc")) {
          if (N < 11) return false;
          const char16_t which = t0[2];
          for (int k = 1; k <= 10; ++k) {
            TJwwMojisyu& row = Mojisyu[static_cast<std::size_t>(k)];
            if (which == u'w') row.mw = F(t[k]);
            if (which == u'h') row.mh = F(t[k]);
            if (which == u'd') row.md = F(t[k]);
            if (which == u'c') row.mc = I(t[k]);
          }
          return true;
        }
        if (Is(t0, u"hn")) {
          if (N < 5) return false;
          AreaX1 = F(t[1]);
          AreaY1 = F(t[2]);
          AreaX2 = F(t[3]);
          AreaY2 = F(t[4]);
          return true;
        }
        if (Is(t0, u"hrgb")) {
          if (N < 9) return false;
          // Values past slot 356 are ignored.
          std::u16string again;
          Tokenize(line, again, [this](int index, View token) {
            if (index >= 1 && index <= kRgbSlots) RGB[static_cast<std::size_t>(index)] = I(token);
          });
          return true;
        }
        if (Begins(t0, u"hp")) {
          if (N < 3) return false;
          std::size_t end = View::npos;
          int sta = 0;
          static constexpr std::array<View, 4> kSuffixes = {u"-", u"ln", u"ci", u"ch"};
          for (std::size_t k = 0; k < kSuffixes.size(); ++k) {
            const std::size_t p = Find(t0, kSuffixes[k]);
            if (p != View::npos) {
              end = p;
              sta = static_cast<int>(k) + 1;
            }
          }
          const View number = end == View::npos ? From(t0, 2) : t0.substr(2, end - 2);
          const int n = I(number);
          if (n >= 1 && n <= 99) {
            if (TJwwIndPoint* p = Entry(IPoints, n)) {
              *p = TJwwIndPoint{true, F(t[1]), F(t[2]), sta};
              ++IPointN;
            }
          }
          return true;
        }
        if (Begins(t0, u"hhp")) {
          std::size_t e = t0.size();
          for (const View suffix : {View(u"ln"), View(u"ci"), View(u"ch")}) {
            const std::size_t p = Find(t0, suffix);
            if (p != View::npos && p >= 3) e = p - 3;
          }
          w_IPNo = I(From(t0, 3).substr(0, e));
          return true;
        }
        return false;

      case u'b':
        if (Is(t0, u"bz")) {
          Zusun = true;
          return true;
        }
        return false;

      case u'l':
        if (Begins(t0, u"lgn")) {
          if (std::u16string* name = Entry(LGrpName, w_LGrp)) *name = NameFromLine(line);
          return true;
        }
        if (Begins(t0, u"lyn")) {
          if (std::u16string* name = Entry(LayName, w_LGrp * 16 + w_Lay)) {
            *name = NameFromLine(line);
          }
          return true;
        }
        if (Begins(t0, u"lg")) {
          const int v = LayerDigit(t0);
          if (w_FlgLGrp) {
            CurLGrp = v;
            w_FlgLGrp = false;
          }
          w_LGrp = v;
          if (N >= 2) {
            if (int* stat = Entry(LGrpStat, w_LGrp)) *stat = I(t[1]);
          }
          w_CrvFl = false;
          return true;
        }
        if (Begins(t0, u"ly")) {
          const int v = LayerDigit(t0);
          if (w_FlgLay) {
            CurLay = v;
            w_FlgLay = false;
          }
          w_Lay = v;
          if (N >= 2) {
            if (int* stat = Entry(LayStat, w_LGrp * 16 + w_Lay)) *stat = I(t[1]);
          }
          w_CrvFl = false;
          return true;
        }
        if (Begins(t0, u"lc")) {
          const int v = I(From(t0, 2));
          if (w_FlgCol) {
            CurCol = v;
            w_FlgCol = false;
          }
          w_Col = v;
          if (v == 10 && N >= 2) w_SlCol = I(t[1]);
          w_CrvFl = false;
          return true;
        }
        if (Begins(t0, u"lt")) {
          const int v = I(From(t0, 2));
          if (w_FlgLtp) {
            CurLtp = v;
            w_FlgLtp = false;
          }
          w_Ltp = v;
          w_CrvFl = false;
          return true;
        }
        if (Begins(t0, u"lw")) {
          const int v = I(From(t0, 2));
          if (w_FlgWid) {
            CurWid = v;
            w_FlgWid = false;
          }
          w_Wid = v;
          w_CrvFl = false;
          WidF = true;
          return true;
        }
        return false;

      case u'c': {
        if (Begins(t0, u"cn$")) {
          const View font = From(t0, 3);
          if (CurFont.empty()) CurFont.assign(font);
          w_Font.assign(font);
          w_CrvFl = false;
          return true;
        }
        if (Begins(t0, u"cn")) {
          const int v = I(From(t0, 2));
          const bool free_size = v == 0 && N >= 5;
          if (w_FlgMjs) {
            CurMjs = v;
            if (free_size) {
              CurMjsW = F(t[1]);
              CurMjsH = F(t[2]);
              CurMjsD = F(t[3]);
              CurMjsC = I(t[4]);
            }
            w_FlgMjs = false;
          }
          w_Mjs = v;
          if (free_size) {
            w_MjsW = F(t[1]);
            w_MjsH = F(t[2]);
            w_MjsD = F(t[3]);
            w_MjsC = I(t[4]);
          }
          w_CrvFl = false;
          return true;
        }
        if (Begins(t0, u"cc")) {
          const char16_t d = t0.size() > 2 ? t0[2] : u'\0';
          w_Mbs = d >= u'0' && d <= u'8' ? d - u'0' : 0;
          w_CrvFl = false;
          return true;
        }
        if (Is(t0, u"ci")) {
          if (N == 4) {
            AddEntNo(kKindCircle, EntCircN);
            TJwwEntCircle& c = AppendInBlocks(EntCirc, EntCircN);
            GetWorkAttr(c.att);
            c.cx = F(t[1]), c.cy = F(t[2]), c.cr = F(t[3]);
            end_entity();
            return true;
          }
          if (N >= 8) {
            AddEntNo(kKindArc, EntArcN);
            TJwwEntArc& a = AppendInBlocks(EntArc, EntArcN);
            GetWorkAttr(a.att);
            a.cx = F(t[1]), a.cy = F(t[2]), a.cr = F(t[3]);
            a.sa = F(t[4]), a.ea = F(t[5]), a.he = F(t[6]), a.ka = F(t[7]);
            end_entity();
            return true;
          }
          return false;
        }
        const int variant = TextVariant(t0);
        if (variant < 0 || N < 6) return false;
        if (variant == 2 && w_DimFl) {
          AddEntNo(kKindDim, EntDimN);
          TJwwEntDim& d = AppendInBlocks(EntDim, EntDimN);
          GetWorkAttr(d.att);
          d.lin = EntSunLine;
          d.lin.CrvNo = 0;
          GetWorkAttr(d.txt.att);
          d.txt.no = 2;
          fill_text(d.txt);
        } else {
          AddEntNo(kKindText, EntTextN);
          TJwwEntText& x = AppendInBlocks(EntText, EntTextN);
          GetWorkAttr(x.att);
          x.no = variant;
          fill_text(x);
        }
        end_entity();
        return true;
      }

      case u'z':
        if (t0.size() == 2 && t0[1] >= u'1' && t0[1] <= u'5') {
          w_Attr |= 1 << (t0[1] - u'1');
          return true;
        }
        return false;

      case u'p':
        if (Begins(t0, u"pn")) {
          w_PtCol = I(From(t0, 2));
          w_CrvFl = false;
          return true;
        }
        if (Is(t0, u"pl")) {
          ++w_CrvNo;
          w_CrvFl = true;
          w_DimFl = false;
          return true;
        }
        if (Is(t0, u"pt")) {
          if (N == 3) {
            AddEntNo(kKindPoint, EntPntN);
            TJwwEntPnt& p = AppendInBlocks(EntPnt, EntPntN);
            GetWorkAttr(p.att);
            p.px = F(t[1]), p.py = F(t[2]);
            p.att.Col = w_PtCol;
            end_entity();
            return true;
          }
          if (N >= 6) {
            AddEntNo(kKindMark, EntMarkN);
            TJwwEntMark& m = AppendInBlocks(EntMark, EntMarkN);
            GetWorkAttr(m.att);
            m.px = F(t[1]), m.py = F(t[2]);
            m.att.Col = w_PtCol;
            m.bai = F(t[3]), m.ang = F(t[4]), m.cod = I(t[5]);
            end_entity();
            return true;
          }
        }
        return false;

      case u'm':
        if (Is(t0, u"msg")) {
          w_DimFl = true;
          w_CrvFl = false;
          return true;
        }
        return false;

      case u'#':
        if (Is(t0, u"#")) {
          w_CrvFl = false;
          w_DimFl = false;
          return true;
        }
        return false;

      case u'B':
        if (Is(t0, u"BL") && N >= 4) {
          AddEntNo(kKindBlock, EntBlkN);
          TJwwEntBlk& b = AppendInBlocks(EntBlk, EntBlkN);
          GetWorkAttr(b.att);
          b.px = F(t[1]), b.py = F(t[2]);
          b.nam.assign(t[3]);
          end_entity();
          return true;
        }
        return false;

      case u's':
        if (Is(t0, u"sl")) {
          const double x1 = F(t[1]), y1 = F(t[2]), x2 = F(t[3]), y2 = F(t[4]);
          if (N == 5) {
            add_solid2(x1, y1, x2, y2);
          } else if (N == 7) {
            const double x3 = F(t[5]), y3 = F(t[6]);
            if (Near(x1, y1, x2, y2)) {
              add_solid2(x1, y1, x3, y3);
            } else if (Near(x2, y2, x3, y3)) {
              add_solid2(x1, y1, x2, y2);
            } else {
              add_solid3(x1, y1, x2, y2, x3, y3);
            }
          } else if (N >= 9) {
            const double x3 = F(t[5]), y3 = F(t[6]), x4 = F(t[7]), y4 = F(t[8]);
            const bool p12 = Near(x1, y1, x2, y2), p13 = Near(x1, y1, x3, y3);
            const bool p23 = Near(x2, y2, x3, y3), p24 = Near(x2, y2, x4, y4);
            const bool p34 = Near(x3, y3, x4, y4), p14 = Near(x1, y1, x4, y4);
            if (p12 && p13) {
              add_solid2(x1, y1, x4, y4);
            } else if (p23 && p24) {
              add_solid2(x1, y1, x2, y2);
            } else if (p12 && p34) {
              add_solid2(x1, y1, x3, y3);
            } else if (p14 || p24 || p34) {
              add_solid3(x1, y1, x2, y2, x3, y3);
            } else if (p13 || p23) {
              add_solid3(x1, y1, x2, y2, x4, y4);
            } else if (p12) {
              add_solid3(x1, y1, x3, y3, x4, y4);
            } else {
              AddEntNo(kKindSolid4, EntSld4N);
              TJwwEntSld4& s = AppendInBlocks(EntSld4, EntSld4N);
              GetWorkAttr(s.att);
              s.Color = w_SlCol;
              s.x1 = x1, s.y1 = y1, s.x2 = x2, s.y2 = y2;
              s.x3 = x3, s.y3 = y3, s.x4 = x4, s.y4 = y4;
            }
          } else {
            return false;
          }
          end_entity();
          return true;
        }
        if (N < 9) return false;
        if (Is(t0, u"sc")) {
          add_solid_c(kKindSolidC, EntSldC, EntSldCN);
        } else if (Is(t0, u"se")) {
          add_solid_c(kKindSolidE, EntSldE, EntSldEN);
        } else if (Is(t0, u"so")) {
          add_solid_d(kKindSolidO, EntSldO, EntSldON);
        } else if (Is(t0, u"sg")) {
          add_solid_d(kKindSolidG, EntSldG, EntSldGN);
        } else {
          return false;
        }
        end_entity();
        return true;

      default:
        return false;
    }
  };

  if (dispatch() || N != 4) return;

  // Four tokens, not taken above: a line segment, or the dimension line while
  // a dimension is open (token 0 is the first coordinate).
  if (w_DimFl) {
    GetWorkAttr(EntSunLine.att);
    EntSunLine.CrvNo = 0;
    EntSunLine.x1 = F(t[0]), EntSunLine.y1 = F(t[1]);
    EntSunLine.x2 = F(t[2]), EntSunLine.y2 = F(t[3]);
  } else {
    AddEntNo(kKindLine, EntLineN);
    TJwwEntLine& l = AppendInBlocks(EntLine, EntLineN);
    GetWorkAttr(l.att);
    l.CrvNo = w_CrvFl ? w_CrvNo : 0;
    l.x1 = F(t[0]), l.y1 = F(t[1]), l.x2 = F(t[2]), l.y2 = F(t[3]);
  }
  end_segment();
}
