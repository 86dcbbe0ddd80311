// The writing side of the drawing-data container: the command buffer and
// the output file, the attribute commands with their change-only rule, the
// geometry commands, and the re-emission of whole drawings.
//
// Every command is one line of the buffer. The host reads these lines back
// character by character, so their texts are fixed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "JwwGaibu.h"
#include "JwwValueRules.h"
#include "MyFunc.h"
#include "Platform.h"
#include "TextCodec.h"

using jwwrules::Coincide;
using jwwrules::FallBackToCurrentTextType;
using jwwrules::FoldSolid4;
using jwwrules::FontValue;
using jwwrules::IsArcSolidCode;
using jwwrules::IsBlankText;
using jwwrules::IsDegenerateArcSolid;
using jwwrules::IsDegenerateRing;
using jwwrules::IsDegenerateTriangle;
using jwwrules::IsDroppedDim;
using jwwrules::IsDroppedText;
using jwwrules::IsSeSolidCode;
using jwwrules::IsZeroRadius;
using jwwrules::IsZeroValue;
using jwwrules::MarkCode;
using jwwrules::MarkSize;
using jwwrules::Solid4Fold;
using jwwrules::SolidColourValue;
using jwwrules::TextCcValue;
using jwwrules::TextVariantValue;
using jwwrules::WidthValue;

namespace {

// The attribute flags "z1" to "z5" apply to the one entity that follows
// them. A geometry command that drops its degenerate shape takes back the
// flags sent for it, so that they do not pass to the next entity. Only
// lines that are really stored are looked at: after DataFree the count
// outlives the lines. Only a line of two units is read back, so that a long
// last line costs nothing however many shapes are dropped after it.
void DropTrailingFlags(TCommandBuffer& mem, int& count) {
  while (count > 0 && static_cast<std::size_t>(count) == mem.lines()) {
    if (mem.UnitsOf(mem.lines() - 1) != 2) return;
    const std::u16string last = mem[mem.lines() - 1];
    if (last.size() != 2 || last[0] != u'z' || last[1] < u'1' || last[1] > u'5') return;
    mem.PopBack();
    --count;
  }
}

// The line under construction. It is built on the stack and copied into the
// command buffer: no allocation per line or per number.
// Lines longer than the stack room (long texts) continue on the heap.
class Command {
 public:
  explicit Command(std::u16string_view keyword) { Put(keyword); }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // A real field; the first field of a keyword-less line has no blank.
  Command& Num(double x) {
    if (!spilled_ && n_ + 1 + kFStrRoom <= kInline) {
      // Written in place: the common case.
      char16_t* p = inline_ + n_;
      if (n_ > 0) *p++ = u' ';
      n_ = static_cast<std::size_t>(PutFStr(p, x) - inline_);
      return *this;
    }
    char16_t number[kFStrRoom];
    const char16_t* const end = PutFStr(number, x);
    if (!Empty()) Put(u" ");
    Put(std::u16string_view(number, static_cast<std::size_t>(end - number)));
    return *this;
  }
  Command& Int(int n) {
    if (!Empty()) Put(u" ");
    return GlueInt(n);
  }
  // A number glued to the keyword: IStr's digits.
  Command& GlueInt(int n) {
    char16_t buf[12];
    char16_t* const end = buf + 12;
    const std::int64_t v = n;
    char16_t* p = PutDecimalDigits(end, static_cast<std::uint64_t>(v < 0 ? -v : v));
    if (v < 0) *--p = u'-';
    Put(std::u16string_view(p, static_cast<std::size_t>(end - p)));
    return *this;
  }
  // Upper-case hexadecimal glued to the keyword; a negative number is
  // written as its 32-bit two's complement.
  Command& GlueHex(int n) {
    char16_t buf[8];
    char16_t* const end = buf + 8;
    char16_t* p = end;
    auto v = static_cast<std::uint32_t>(n);
    do {
      *--p = u"0123456789ABCDEF"[v & 0xF];
      v >>= 4;
    } while (v != 0);
    Put(std::u16string_view(p, static_cast<std::size_t>(end - p)));
    return *this;
  }
  Command& Glue(std::u16string_view text) {
    Put(text);
    return *this;
  }
  // The closing text field: a blank, a double quote, the text as it is.
  Command& Text(std::u16string_view text) {
    Put(u" \"");
    Put(text);
    return *this;
  }
  void SendTo(TJGdata& d) {
    d.SendLine(spilled_ ? std::u16string_view(long_) : std::u16string_view(inline_, n_));
  }

 private:
  static constexpr std::size_t kInline = 240;

  bool Empty() const { return spilled_ ? long_.empty() : n_ == 0; }
  void Put(std::u16string_view text) {
    if (!spilled_) {
      if (n_ + text.size() <= kInline) {
        // Mostly a few units: a plain loop beats a library copy here.
        for (const char16_t c : text) inline_[n_++] = c;
        return;
      }
      long_.reserve(n_ + text.size());
      long_.assign(inline_, n_);
      spilled_ = true;
    }
    long_.append(text);
  }
  char16_t inline_[kInline];
  std::size_t n_ = 0;
  bool spilled_ = false;
  std::u16string long_;
};

// The bytes of the exchange file, handed to write in pieces of some tens of
// KB: the UTF-8 mark when the file is UTF-8, then every line with CR LF,
// ASCII lines as the buffer holds them, the others encoded one by one.
// with_mark false leaves the mark out, for lines that continue a file.
template <typename Write>
bool EncodeInPieces(const TCommandBuffer& lines, std::size_t count, bool utf8, bool with_mark, Write&& write) {
  constexpr std::size_t kPiece = 64 * 1024;
  const bool as_utf8 = utf8 || platform::AnsiCodePage() == 65001;
  std::string piece;
  piece.reserve(2 * kPiece);
  if (as_utf8 && with_mark) piece = "\xEF\xBB\xBF";
  const auto flush_when_full = [&] {
    if (piece.size() < kPiece) return true;
    const bool ok = write(piece);
    piece.clear();
    return ok;
  };
  const bool all_taken = lines.ForEachRun(
      count, kPiece,
      [&](std::string_view bytes) {
        piece.append(bytes);
        return flush_when_full();
      },
      [&](const std::u16string& units) {
        if (as_utf8) {
          textcodec::AppendUtf8(piece, units);
          piece.append("\r\n");
        } else {
          platform::AppendAnsiLines(piece, std::span<const std::u16string>(&units, 1));
        }
        return flush_when_full();
      });
  return all_taken && (piece.empty() || write(piece));
}

// The keyword of a text line by its stored variant number.
std::u16string_view TextKeyword(int no) {
  static constexpr std::u16string_view kKeywords[] = {u"ch", u"cv", u"cs", u"cr", u"co",
                                                      u"cp", u"ct", u"ck", u"cz", u"c2"};
  return kKeywords[TextVariantValue(no)];
}

int OwnLayer(int override_value, int own) { return (override_value >= 0 && override_value <= 15) ? override_value : own; }
int OwnValue(int override_value, int own) { return override_value != -1 ? override_value : own; }

}  // namespace

// ---------------------------------------------------------------------------
// Command buffer and output file

void TJGdata::SendMem(const std::u16string& s) { SendLine(s); }

namespace {

// Bytes of lines the streamed output writes at once.
constexpr std::size_t kStreamPiece = std::size_t{1} << 20;

// The attribute flags "z1" to "z5", which a dropped geometry takes back.
bool IsFlagLine(std::u16string_view s) { return s.size() == 2 && s[0] == u'z' && s[1] >= u'1' && s[1] <= u'5'; }

}  // namespace

// Line k of the buffer is line k of the count: lines released while the
// count was kept come back as empty lines first. Streamed, a full piece is
// written as soon as its last line cannot be taken back.
void TJGdata::SendLine(std::u16string_view s) {
  t_Mem.PadTo(static_cast<std::size_t>(std::max(t_MemN, 0)));
  t_Mem.Append(s);
  ++t_MemN;
  if (stream_ && t_Mem.HeldBytes() >= kStreamPiece && !IsFlagLine(s)) WriteHeldLines();
}

void TJGdata::StreamTempFile(const std::u16string& fn) {
  EndStream();
  stream_ = std::make_unique<platform::ReplacingFile>(fn);
  stream_path_ = fn;
  stream_started_ = false;
  // Only a piece is held from now on: storage much larger goes back.
  t_Mem.ShrinkTo(2 * kStreamPiece);
}

// The lines held go to the temporary file and are dropped. After a failed
// write they are dropped all the same: the save then fails.
void TJGdata::WriteHeldLines() {
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(t_MemN, 0)), t_Mem.lines());
  EncodeInPieces(t_Mem, count, MojiCode, !stream_started_, [this](std::string_view piece) { return stream_->Write(piece); });
  stream_started_ = true;
  t_Mem.DropHeld();
}

// Back to the buffered mode; a temporary file not committed is removed.
void TJGdata::EndStream() {
  stream_.reset();
  stream_path_.clear();
  stream_started_ = false;
}

TJGdata::SendState TJGdata::SavedSendState() const {
  return SendState{w_FlgLGrp, w_FlgLay, w_FlgCol, w_FlgLtp, w_FlgWid, w_FlgMjs, w_FlgMbs, w_FlgFont,
                   w_FlgPCol, w_FlgSCol, w_LGrp,   w_Lay,    w_Col,    w_Ltp,    w_Wid,     w_Mjs,
                   w_MjsW,    w_MjsH,    w_MjsD,   w_MjsC,   w_Mbs,    w_Font,   w_PtCol,   w_SlCol};
}

void TJGdata::RestoreSendState(const SendState& s) {
  w_FlgLGrp = s.flg_lgrp;
  w_FlgLay = s.flg_lay;
  w_FlgCol = s.flg_col;
  w_FlgLtp = s.flg_ltp;
  w_FlgWid = s.flg_wid;
  w_FlgMjs = s.flg_mjs;
  w_FlgMbs = s.flg_mbs;
  w_FlgFont = s.flg_font;
  w_FlgPCol = s.flg_pcol;
  w_FlgSCol = s.flg_scol;
  w_LGrp = s.lgrp;
  w_Lay = s.lay;
  w_Col = s.col;
  w_Ltp = s.ltp;
  w_Wid = s.wid;
  w_Mjs = s.mjs;
  w_MjsW = s.mjs_w;
  w_MjsH = s.mjs_h;
  w_MjsD = s.mjs_d;
  w_MjsC = s.mjs_c;
  w_Mbs = s.mbs;
  w_Font = s.font;
  w_PtCol = s.pt_col;
  w_SlCol = s.sl_col;
}

void TJGdata::TakeSendRules(const TJGdata& source) {
  MojiCode = source.MojiCode;
  WidF = source.WidF;
  CurCol = source.CurCol;
  CurLtp = source.CurLtp;
  CurWid = source.CurWid;
  CurMjs = source.CurMjs;
  CurMjsW = source.CurMjsW;
  CurMjsH = source.CurMjsH;
  CurMjsD = source.CurMjsD;
  CurMjsC = source.CurMjsC;
  CurFont = source.CurFont;
  EndStream();
  t_MemN = 0;
  t_Mem.Clear();
}

std::size_t TJGdata::TakeEncodedLines(std::string& out) {
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(t_MemN, 0)), t_Mem.lines());
  EncodeInPieces(t_Mem, count, MojiCode, false, [&out](std::string_view piece) {
    out.append(piece);
    return true;
  });
  t_MemN = 0;
  t_Mem.Clear();
  return count;
}

// After a failed write the lines count all the same: the save then fails.
void TJGdata::SendEncodedLines(std::string_view bytes, std::size_t count) {
  if (!stream_) return;
  WriteHeldLines();
  if (!bytes.empty()) stream_->Write(bytes);
  t_Mem.CountDropped(count);
  t_MemN += static_cast<int>(count);
}

void TJGdata::StopJwwGaibu() {
  EndStream();
  t_MemN = 0;
  t_Mem.Release();
}

void TJGdata::S_Init() {
  w_FlgLGrp = w_FlgLay = w_FlgCol = w_FlgLtp = w_FlgWid = true;
  w_FlgMjs = w_FlgMbs = w_FlgFont = w_FlgPCol = w_FlgSCol = true;
  w_LGrp = 0;
  w_Lay = 0;
  w_Col = 1;
  w_Ltp = 1;
  w_Wid = 0;
  w_Mjs = 1;
  w_MjsW = 2.0;
  w_MjsH = 2.0;
  w_MjsD = 0.0;
  w_MjsC = 1;
  w_Mbs = 0;
  // Full-width "ＭＳ", a half-width blank, then "ゴシック", in angle brackets.
  w_Font = u"<\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF>";
  w_PtCol = 1;
  w_SlCol = 0;
}

void TJGdata::S_Comment(const std::u16string& s) { Command(u"h#").Glue(s).SendTo(*this); }

void TJGdata::S_Area() { Command(u"hn").Num(AreaX1).Num(AreaY1).Num(AreaX2).Num(AreaY2).SendTo(*this); }

bool TJGdata::WriteTempBytes(const platform::PieceWriter& write) const {
  // Lines written out by a streamed save are no longer held: without them
  // the bytes would start in the middle of the drawing.
  if (!t_Mem.HoldsAll()) return false;
  // Only lines really stored count; none at all is the command "hq".
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(t_MemN, 0)), t_Mem.lines());
  TCommandBuffer empty_run;
  if (count == 0) empty_run.Append(u"hq");
  const TCommandBuffer& lines = count == 0 ? empty_run : t_Mem;
  return EncodeInPieces(lines, std::max<std::size_t>(count, 1), MojiCode, true, write);
}

namespace {

// The container's own reasons for a save that does not happen.
const std::u16string kStreamedToAnotherFile = u"出力は別のファイルへ書き出している途中です。";
const std::u16string kLinesNoLongerHeld =
    u"出力の一部は前の保存でファイルに書き出し済みでもう保持していないため、全体を書き出せません。";
const std::u16string kNotEncoded = u"書き込むデータを作成できませんでした。";

TSaveResult Written() { return TSaveResult{true, {}}; }
TSaveResult NotWritten(const std::u16string& reason) { return TSaveResult{false, reason}; }
// The system refused a step: its words for the first that failed.
TSaveResult SystemRefused() { return TSaveResult{false, platform::LastFileErrorText()}; }

}  // namespace

// The host must never find a partly written file: the bytes go to a
// temporary file beside fn that then replaces it in one step. Whatever
// fails, fn is left alone: until the replace it is the host's own file,
// whole, and the host reads it back unchanged.
TSaveResult TJGdata::SaveTempFile(const std::u16string& fn) {
  if (stream_) {
    // The stream ends here, whatever happens; a throw removes its file.
    const std::unique_ptr<platform::ReplacingFile> stream = std::move(stream_);
    const bool same_file = stream_path_ == fn;
    const bool started = stream_started_;
    EndStream();
    if (!same_file) return NotWritten(kStreamedToAnotherFile);
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(t_MemN, 0)), t_Mem.lines());
    if (count > 0) {
      try {
        EncodeInPieces(t_Mem, count, MojiCode, !started,
                       [&stream](std::string_view piece) { return stream->Write(piece); });
      } catch (const std::bad_alloc&) {
        throw;  // fn stays as it was, and the caller tells the user
      } catch (const std::exception&) {
        return NotWritten(kNotEncoded);
      }
      return stream->Commit() ? Written() : SystemRefused();
    }
    // Nothing to stream: the empty run below, written whole.
  }
  if (!t_Mem.HoldsAll()) return NotWritten(kLinesNoLongerHeld);
  bool written = false;
  try {
    // Written a piece at a time: the bytes are never held whole.
    written = platform::WriteFileReplacingInPieces(
        fn, [this](const platform::PieceWriter& write) { return WriteTempBytes(write); });
  } catch (const std::bad_alloc&) {
    throw;  // fn stays as it was, and the caller tells the user
  } catch (const std::exception&) {
    return NotWritten(kNotEncoded);
  }
  return written ? Written() : SystemRefused();
}

// ---------------------------------------------------------------------------
// Attribute commands

namespace {

// The change-only rule: true when value has to be sent, because the change
// flag is set or the value differs from the one last sent. The value is then
// remembered as sent and the flag cleared.
template <typename T>
bool Changed(bool& flag, T& last_sent, const T& value) {
  if (!flag && value == last_sent) return false;
  last_sent = value;
  flag = false;
  return true;
}

}  // namespace

void TJGdata::S_LGrp(int lgrp) {
  if (!Changed(w_FlgLGrp, w_LGrp, lgrp)) return;
  Command(u"lg").GlueHex(lgrp).SendTo(*this);
  // A layer number means nothing without its group: resend it.
  w_FlgLay = true;
}

void TJGdata::S_Lay(int lay) {
  if (Changed(w_FlgLay, w_Lay, lay)) Command(u"ly").GlueHex(lay).SendTo(*this);
}

void TJGdata::S_Col(int col, int mode) {
  const int value = mode == kConvertNumber ? ConvCol(col) : col;
  if (!Changed(w_FlgCol, w_Col, value)) return;
  Command(u"lc").GlueInt(value).SendTo(*this);
  w_FlgSCol = false;
}

void TJGdata::S_Ltp(int ltp, int mode) {
  const int value = mode == kConvertNumber ? ConvLtp(ltp) : ltp;
  if (Changed(w_FlgLtp, w_Ltp, value)) Command(u"lt").GlueInt(value).SendTo(*this);
}

void TJGdata::S_Wid(int wid) {
  if (!WidF) return;  // the input had no widths: the output has none either
  const int value = WidthValue(wid, CurWid);
  if (Changed(w_FlgWid, w_Wid, value)) Command(u"lw").GlueInt(value).SendTo(*this);
}

void TJGdata::S_Mjs(int mjs, double mw, double mh, double md, int col, int mode) {
  if (mode == kConvertNumber) col = ConvCol(col);
  FallBackToCurrentTextType(*this, mjs, mw, mh, md, col);
  const bool free_size_changed =
      mjs == 0 && (mw != w_MjsW || mh != w_MjsH || md != w_MjsD || col != w_MjsC);
  if (!w_FlgMjs && mjs == w_Mjs && !free_size_changed) return;
  if (mjs != 0) {
    Command(u"cn").GlueInt(mjs).SendTo(*this);
  } else {
    Command(u"cn0").Num(mw).Num(mh).Num(md).Num(static_cast<double>(col)).SendTo(*this);
    w_MjsW = mw;
    w_MjsH = mh;
    w_MjsD = md;
    w_MjsC = col;
  }
  w_Mjs = mjs;
  w_FlgMjs = false;
}

void TJGdata::S_Mbs(int mbs) {
  const int value = TextCcValue(mbs);
  if (Changed(w_FlgMbs, w_Mbs, value)) Command(u"cc").GlueInt(value).SendTo(*this);
}

void TJGdata::S_Font(const std::u16string& fnt) {
  const std::u16string& font = FontValue(fnt, CurFont);
  if (Changed(w_FlgFont, w_Font, font)) Command(u"cn\"$").Glue(font).SendTo(*this);
}

void TJGdata::S_PCol(int col, int mode) {
  const int value = mode == kConvertNumber ? ConvCol(col) : col;
  if (Changed(w_FlgPCol, w_PtCol, value)) Command(u"pn").GlueInt(value).SendTo(*this);
}

void TJGdata::S_SCol(int col) {
  const int value = SolidColourValue(col);
  if (!w_FlgCol && w_Col == 10 && !w_FlgSCol && value == w_SlCol) return;
  Command(u"lc10").Int(value).SendTo(*this);
  w_SlCol = value;
  w_FlgSCol = false;
  // The solid colour line is also the line colour 10.
  w_Col = 10;
  w_FlgCol = false;
}

void TJGdata::S_SColRGB(int r, int g, int b) {
  const int value = SolidColourValue(r, g, b);
  if (Changed(w_FlgSCol, w_SlCol, value)) Command(u"lc10").Int(value).SendTo(*this);
}

void TJGdata::S_Attr(int att) {
  S_Attr((att & 1) != 0, (att & 2) != 0, (att & 4) != 0, (att & 8) != 0, (att & 16) != 0);
}

void TJGdata::S_Attr(bool at1, bool at2, bool at3, bool at4, bool at5) {
  if (at1) SendLine(u"z1");
  if (at2) SendLine(u"z2");
  if (at3) SendLine(u"z3");
  // Bit 16 stands for bit 8 as well: only one of the two lines goes out.
  if (at4 && !at5) SendLine(u"z4");
  if (at5) SendLine(u"z5");
}

void TJGdata::S_Attr(int at1, int at2, int at3, int at4, int at5) {
  S_Attr(at1 != 0, at2 != 0, at3 != 0, at4 != 0, at5 != 0);
}

namespace {

// 32-bit addition that wraps around instead of overflowing, so that even
// absurd numbers convert without undefined behaviour.
int WrappingAdd(int value, int add) {
  return static_cast<int>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(add));
}

}  // namespace

int TJGdata::ConvCol(int col) {
  if (col <= 0) return CurCol;
  if (col <= 9) return col;
  return WrappingAdd(col, 91);  // 10..265 are the SXF colours 101..356
}

int TJGdata::ConvLtp(int ltp) {
  if (ltp <= 0) return CurLtp;
  if (ltp <= 9) return ltp;
  if (ltp <= 18) return ltp + 1;  // 11..19
  return WrappingAdd(ltp, 12);    // 19.. are the SXF line types 31..
}

int TJGdata::PenColorRGB(int col) {
  struct Rgb {
    int r, g, b;
  };
  // Pen colours 1..9, then the SXF colours 101..116 that have a fixed value.
  static constexpr Rgb kPen[] = {{0, 192, 192}, {0, 0, 0},     {0, 192, 0},
                                 {192, 192, 0}, {192, 0, 192}, {0, 0, 255},
                                 {0, 128, 128}, {255, 0, 128}, {255, 128, 255}};
  static constexpr Rgb kSxf[] = {{0, 0, 0},       {255, 0, 0},     {0, 255, 0},     {0, 0, 255},
                                 {255, 255, 0},   {255, 0, 255},   {0, 255, 255},   {0, 0, 0},
                                 {192, 0, 128},   {192, 128, 64},  {255, 128, 0},   {128, 192, 128},
                                 {0, 128, 255},   {128, 64, 255},  {192, 192, 192}, {128, 128, 128}};
  const Rgb* c = nullptr;
  if (col >= 1 && col <= 9) c = &kPen[col - 1];
  if (col >= 101 && col <= 116) c = &kSxf[col - 101];
  return c ? MakeRGB(c->r, c->g, c->b) : 0;
}

// ---------------------------------------------------------------------------
// Geometry commands

void TJGdata::S_Line(double x1, double y1, double x2, double y2) {
  if (Coincide(x1, y1, x2, y2)) return DropTrailingFlags(t_Mem, t_MemN);
  Command(u"").Num(x1).Num(y1).Num(x2).Num(y2).SendTo(*this);
}

void TJGdata::S_PLineStart() { SendLine(u"pl"); }

void TJGdata::S_PLineEnd() { SendLine(u"#"); }

void TJGdata::S_PLine() {
  const int n = std::min(t_PLineN, static_cast<int>(t_PLine.size()));
  if (n <= 0) return;
  if (n == 1) {
    const TJwwPLine& s = t_PLine[0];
    S_Line(s.x1, s.y1, s.x2, s.y2);
    return;
  }
  S_PLineStart();
  for (int k = 0; k < n; ++k) {
    const TJwwPLine& s = t_PLine[k];
    S_Line(s.x1, s.y1, s.x2, s.y2);
  }
  S_PLineEnd();
}

void TJGdata::S_PLineReset() {
  t_PLineN = 0;
  t_PLine.clear();
}

void TJGdata::S_PLineSet(double px1, double py1, double px2, double py2) {
  ++t_PLineN;
  t_PLine.resize(static_cast<std::size_t>(t_PLineN));
  t_PLine.back() = TJwwPLine{px1, py1, px2, py2};
}

void TJGdata::S_Ten(double x, double y) { Command(u"pt").Num(x).Num(y).SendTo(*this); }

void TJGdata::S_Mark(double x, double y, double bai, double ang, int cod) {
  Command(u"pt").Num(x).Num(y).Num(MarkSize(bai)).Num(ang).Int(MarkCode(cod)).SendTo(*this);
}

void TJGdata::S_Circle(double x, double y, double r) {
  if (IsZeroRadius(r)) return DropTrailingFlags(t_Mem, t_MemN);
  Command(u"ci").Num(x).Num(y).Num(r).SendTo(*this);
}

void TJGdata::S_Arc(double x, double y, double r, double sa, double ea, double h, double ka) {
  if (IsZeroRadius(r) || IsZeroValue(h)) return DropTrailingFlags(t_Mem, t_MemN);
  Command(u"ci").Num(x).Num(y).Num(r).Num(sa).Num(ea).Num(h).Num(ka).SendTo(*this);
}

void TJGdata::S_Text(int no, double x1, double y1, double x2, double y2, const std::u16string& m) {
  if (IsDroppedText(x2, y2, m)) return DropTrailingFlags(t_Mem, t_MemN);
  Command(TextKeyword(no)).Num(x1).Num(y1).Num(x2).Num(y2).Text(m).SendTo(*this);
}

void TJGdata::S_Dim(double lx1, double ly1, double lx2, double ly2, double tx1, double ty1,
                    double tx2, double ty2, const std::u16string& m) {
  if (IsDroppedDim(lx1, ly1, lx2, ly2, tx2, ty2)) return DropTrailingFlags(t_Mem, t_MemN);
  SendLine(u"msg");
  Command(u"").Num(lx1).Num(ly1).Num(lx2).Num(ly2).SendTo(*this);
  Command text(u"cs");
  text.Num(tx1).Num(ty1).Num(tx2).Num(ty2);
  if (IsBlankText(m)) {
    text.Text(jwwrules::DistanceText(lx1, ly1, lx2, ly2));
  } else {
    text.Text(m);
  }
  text.SendTo(*this);
}

void TJGdata::S_Solid2(double x1, double y1, double x2, double y2) {
  if (Coincide(x1, y1, x2, y2)) return DropTrailingFlags(t_Mem, t_MemN);
  Command(u"sl").Num(x1).Num(y1).Num(x2).Num(y2).SendTo(*this);
}

void TJGdata::S_Solid3(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (IsDegenerateTriangle(x1, y1, x2, y2, x3, y3)) return DropTrailingFlags(t_Mem, t_MemN);
  Command(u"sl").Num(x1).Num(y1).Num(x2).Num(y2).Num(x3).Num(y3).SendTo(*this);
}

void TJGdata::S_Solid4(double x1, double y1, double x2, double y2, double x3, double y3,
                       double x4, double y4) {
  switch (FoldSolid4(x1, y1, x2, y2, x3, y3, x4, y4)) {
    case Solid4Fold::kNothing: return DropTrailingFlags(t_Mem, t_MemN);
    case Solid4Fold::kWithoutSecond: return S_Solid3(x1, y1, x3, y3, x4, y4);
    case Solid4Fold::kWithoutThird: return S_Solid3(x1, y1, x2, y2, x4, y4);
    case Solid4Fold::kWithoutFourth: return S_Solid3(x1, y1, x2, y2, x3, y3);
    case Solid4Fold::kAllFour: break;
  }
  Command(u"sl").Num(x1).Num(y1).Num(x2).Num(y2).Num(x3).Num(y3).Num(x4).Num(y4).SendTo(*this);
}

void TJGdata::S_SolidC(double x, double y, double r, double h, double ka, double sa, double da,
                       int cod) {
  if (IsDegenerateArcSolid(r, h) || !IsArcSolidCode(cod)) return DropTrailingFlags(t_Mem, t_MemN);
  Command(u"sc").Num(x).Num(y).Num(r).Num(h).Num(ka).Num(sa).Num(da).Int(cod).SendTo(*this);
}

void TJGdata::S_SolidD(double x, double y, double r, double h, double ka, double sa, double da,
                       int cod) {
  if (IsDegenerateArcSolid(r, h) || !IsSeSolidCode(cod)) return DropTrailingFlags(t_Mem, t_MemN);
  Command(u"se").Num(x).Num(y).Num(r).Num(h).Num(ka).Num(sa).Num(da).Int(cod).SendTo(*this);
}

void TJGdata::S_SolidO(double x, double y, double r, double h, double ka, double sa, double da,
                       double ri) {
  if (IsDegenerateRing(r, h, ri)) return DropTrailingFlags(t_Mem, t_MemN);
  Command(u"so").Num(x).Num(y).Num(r).Num(h).Num(ka).Num(sa).Num(da).Num(ri).SendTo(*this);
}

void TJGdata::S_SolidG(double x, double y, double r, double h, double ka, double sa, double da,
                       double ri) {
  if (IsDegenerateRing(r, h, ri)) return DropTrailingFlags(t_Mem, t_MemN);
  Command(u"sg").Num(x).Num(y).Num(r).Num(h).Num(ka).Num(sa).Num(da).Num(ri).SendTo(*this);
}

// ---------------------------------------------------------------------------
// Re-emission: one emitter per kind, all in the same order of commands.
//
// The tool's conversion pass (TForm1::ConvertEntity, app/Unit1.cpp) walks
// the same kinds with the same commands and differs where each must (table
// in docs/development.md, "The two emitters"): here uniform overrides and
// every value sent as it is, there colours and line types mapped per SXF
// number and other numbers not sent; here a point sends its width, there
// none; here a dimension's text type goes between its colour and its line
// type, there after its width; here S_EntAll sends no polyline bracket and
// S_EntAllp brackets with the segments last, there every curve is bracketed
// in index order.

namespace {

// Layer group and layer: an override that names one of the 16, else the
// entity's own.
void SendLayers(TJGdata& d, const TJwwPackedAttr& own, int lgrp, int lay) {
  d.S_LGrp(OwnLayer(lgrp, own.LGrp()));
  d.S_Lay(OwnLayer(lay, own.Lay()));
}

// Line colour, line type and width: each override unless it is -1.
void SendPen(TJGdata& d, const TJwwPackedAttr& own, int col, int ltp, int wid) {
  d.S_Col(OwnValue(col, own.Col), kNumberAsGiven);
  d.S_Ltp(OwnValue(ltp, own.Ltp), kNumberAsGiven);
  d.S_Wid(OwnValue(wid, own.Wid));
}

// The text type with the text's sizes. A colour override needs the free
// text type 0, which carries a colour.
void SendTextType(TJGdata& d, const TJwwEntText& t, int tcol) {
  if (tcol == -1) {
    d.S_Mjs(t.cn, t.mw, t.mh, t.md, t.att.Col, kNumberAsGiven);
  } else {
    d.S_Mjs(0, t.mw, t.mh, t.md, tcol, kNumberAsGiven);
  }
}

// The "cc" value and the font of a text.
void SendTextStyle(TJGdata& d, const TJwwEntText& t, int tcc) {
  d.S_Mbs(OwnValue(tcc, t.cc));
  d.S_Font(t.fo);
}

// The colour of a solid: its own value when its colour number is 10, the
// overriding solid colour for the override 10, a line colour otherwise.
template <typename Solid>
void SendSolidColour(TJGdata& d, const Solid& e, int col, int scol) {
  if (col == -1) {
    if (e.att.Col == 10) {
      d.S_SCol(e.Color);
    } else {
      d.S_Col(e.att.Col, kNumberAsGiven);
    }
  } else if (col == 10) {
    d.S_SCol(scol);
  } else {
    d.S_Col(col, kNumberAsGiven);
  }
}

// What every solid sends ahead of its width: layers and colour.
template <typename Solid>
void SendSolidHead(TJGdata& d, const Solid& e, int lgrp, int lay, int col, int scol) {
  SendLayers(d, e.att, lgrp, lay);
  SendSolidColour(d, e, col, scol);
}

}  // namespace

void TJGdata::SendEntLine(const TJwwEntLine& e, int lgrp, int lay, int col, int ltp, int wid) {
  SendLayers(*this, e.att, lgrp, lay);
  SendPen(*this, e.att, col, ltp, wid);
  S_Attr(e.att.Attr());
  S_Line(e.x1, e.y1, e.x2, e.y2);
}

// next is the index entry that may hold the next segment of the curve, so
// the bracket stays open exactly while the curve has more segments.
bool TJGdata::SendEntLineP(const TJwwEntLine& e, int next, int& cur, int lgrp, int lay, int col,
                           int ltp, int wid) {
  SendLayers(*this, e.att, lgrp, lay);
  SendPen(*this, e.att, col, ltp, wid);
  OpenCurveBracket(e.CrvNo, cur);
  S_Attr(e.att.Attr());
  S_Line(e.x1, e.y1, e.x2, e.y2);
  return CloseCurveBracketUnlessNext(next, cur);
}

void TJGdata::SendEntCirc(const TJwwEntCircle& e, int lgrp, int lay, int col, int ltp, int wid) {
  SendLayers(*this, e.att, lgrp, lay);
  SendPen(*this, e.att, col, ltp, wid);
  S_Attr(e.att.Attr());
  S_Circle(e.cx, e.cy, e.cr);
}

void TJGdata::SendEntArc(const TJwwEntArc& e, int lgrp, int lay, int col, int ltp, int wid) {
  SendLayers(*this, e.att, lgrp, lay);
  SendPen(*this, e.att, col, ltp, wid);
  S_Attr(e.att.Attr());
  S_Arc(e.cx, e.cy, e.cr, e.sa, e.ea, e.he, e.ka);
}

void TJGdata::SendEntText(const TJwwEntText& e, int lgrp, int lay, int tcol, int tcc) {
  SendLayers(*this, e.att, lgrp, lay);
  SendTextType(*this, e, tcol);
  SendTextStyle(*this, e, tcc);
  S_Attr(e.att.Attr());
  S_Text(e.no, e.x1, e.y1, e.x2, e.y2, e.st);
}

// A point sends its width here (the conversion pass sends none).
void TJGdata::SendEntPnt(const TJwwEntPnt& e, int lgrp, int lay, int col, int wid) {
  SendLayers(*this, e.att, lgrp, lay);
  S_PCol(OwnValue(col, e.att.Col), kNumberAsGiven);
  S_Wid(OwnValue(wid, e.att.Wid));
  S_Attr(e.att.Attr());
  S_Ten(e.px, e.py);
}

void TJGdata::SendEntMark(const TJwwEntMark& e, int lgrp, int lay, int col, int wid) {
  SendLayers(*this, e.att, lgrp, lay);
  S_PCol(OwnValue(col, e.att.Col), kNumberAsGiven);
  S_Wid(OwnValue(wid, e.att.Wid));
  S_Attr(e.att.Attr());
  S_Mark(e.px, e.py, e.bai, e.ang, e.cod);
}

void TJGdata::SendEntDim(const TJwwEntDim& e, int lgrp, int lay, int col, int ltp, int wid,
                         int tcol, int tcc) {
  const TJwwEntText& t = e.txt;
  // Layer and flags are the dimension's, pen values its line's, the rest
  // its text's; the text type goes between the colour and the line type
  // (the conversion pass sends it after the width).
  SendLayers(*this, e.att, lgrp, lay);
  S_Col(OwnValue(col, e.lin.att.Col), kNumberAsGiven);
  SendTextType(*this, t, tcol);
  S_Ltp(OwnValue(ltp, e.lin.att.Ltp), kNumberAsGiven);
  S_Wid(OwnValue(wid, e.lin.att.Wid));
  SendTextStyle(*this, t, tcc);
  S_Attr(e.att.Attr());
  S_Dim(e.lin.x1, e.lin.y1, e.lin.x2, e.lin.y2, t.x1, t.y1, t.x2, t.y2, t.st);
}

// Only the two-point solids and the "se" solids carry a width.

void TJGdata::SendEntSld2(const TJwwEntSld2& e, int lgrp, int lay, int col, int scol, int wid) {
  SendSolidHead(*this, e, lgrp, lay, col, scol);
  S_Wid(OwnValue(wid, e.att.Wid));
  S_Attr(e.att.Attr());
  S_Solid2(e.x1, e.y1, e.x2, e.y2);
}

void TJGdata::SendEntSld3(const TJwwEntSld3& e, int lgrp, int lay, int col, int scol) {
  SendSolidHead(*this, e, lgrp, lay, col, scol);
  S_Attr(e.att.Attr());
  S_Solid3(e.x1, e.y1, e.x2, e.y2, e.x3, e.y3);
}

void TJGdata::SendEntSld4(const TJwwEntSld4& e, int lgrp, int lay, int col, int scol) {
  SendSolidHead(*this, e, lgrp, lay, col, scol);
  S_Attr(e.att.Attr());
  S_Solid4(e.x1, e.y1, e.x2, e.y2, e.x3, e.y3, e.x4, e.y4);
}

void TJGdata::SendEntSldC(const TJwwEntSldC& e, int lgrp, int lay, int col, int scol) {
  SendSolidHead(*this, e, lgrp, lay, col, scol);
  S_Attr(e.att.Attr());
  S_SolidC(e.cx, e.cy, e.cr, e.he, e.ka, e.sa, e.da, e.fl);
}

void TJGdata::SendEntSldE(const TJwwEntSldC& e, int lgrp, int lay, int col, int scol, int wid) {
  SendSolidHead(*this, e, lgrp, lay, col, scol);
  S_Wid(OwnValue(wid, e.att.Wid));
  S_Attr(e.att.Attr());
  S_SolidD(e.cx, e.cy, e.cr, e.he, e.ka, e.sa, e.da, e.fl);
}

void TJGdata::SendEntSldO(const TJwwEntSldD& e, int lgrp, int lay, int col, int scol) {
  SendSolidHead(*this, e, lgrp, lay, col, scol);
  S_Attr(e.att.Attr());
  S_SolidO(e.cx, e.cy, e.cr, e.he, e.ka, e.sa, e.da, e.ri);
}

void TJGdata::SendEntSldG(const TJwwEntSldD& e, int lgrp, int lay, int col, int scol) {
  SendSolidHead(*this, e, lgrp, lay, col, scol);
  S_Attr(e.att.Attr());
  S_SolidG(e.cx, e.cy, e.cr, e.he, e.ka, e.sa, e.da, e.ri);
}

// The overrides of S_EntAll and S_EntAllp by name, gathered once from their
// arguments in order.
struct TJGdata::Overrides {
  int lgrp, lay, col, ltp, wid, tcol, tcc, scol;

  static Overrides Of(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8) {
    return {.lgrp = a1, .lay = a2, .col = a3, .ltp = a4, .wid = a5, .tcol = a6, .tcc = a7,
            .scol = a8};
  }
};

// The emitter of each kind, with the uniform overrides of S_EntAll.
struct TJGdata::EntitySender {
  TJGdata& d;
  Overrides o;

  void operator()(TJwwKindTag<kKindLine>, const TJwwEntLine& e) const {
    d.SendEntLine(e, o.lgrp, o.lay, o.col, o.ltp, o.wid);
  }
  void operator()(TJwwKindTag<kKindCircle>, const TJwwEntCircle& e) const {
    d.SendEntCirc(e, o.lgrp, o.lay, o.col, o.ltp, o.wid);
  }
  void operator()(TJwwKindTag<kKindArc>, const TJwwEntArc& e) const {
    d.SendEntArc(e, o.lgrp, o.lay, o.col, o.ltp, o.wid);
  }
  void operator()(TJwwKindTag<kKindText>, const TJwwEntText& e) const {
    d.SendEntText(e, o.lgrp, o.lay, o.tcol, o.tcc);
  }
  void operator()(TJwwKindTag<kKindPoint>, const TJwwEntPnt& e) const {
    d.SendEntPnt(e, o.lgrp, o.lay, o.col, o.wid);
  }
  void operator()(TJwwKindTag<kKindMark>, const TJwwEntMark& e) const {
    d.SendEntMark(e, o.lgrp, o.lay, o.col, o.wid);
  }
  void operator()(TJwwKindTag<kKindDim>, const TJwwEntDim& e) const {
    d.SendEntDim(e, o.lgrp, o.lay, o.col, o.ltp, o.wid, o.tcol, o.tcc);
  }
  void operator()(TJwwKindTag<kKindSolid2>, const TJwwEntSld2& e) const {
    d.SendEntSld2(e, o.lgrp, o.lay, o.col, o.scol, o.wid);
  }
  void operator()(TJwwKindTag<kKindSolid3>, const TJwwEntSld3& e) const {
    d.SendEntSld3(e, o.lgrp, o.lay, o.col, o.scol);
  }
  void operator()(TJwwKindTag<kKindSolid4>, const TJwwEntSld4& e) const {
    d.SendEntSld4(e, o.lgrp, o.lay, o.col, o.scol);
  }
  void operator()(TJwwKindTag<kKindSolidC>, const TJwwEntSldC& e) const {
    d.SendEntSldC(e, o.lgrp, o.lay, o.col, o.scol);
  }
  void operator()(TJwwKindTag<kKindSolidE>, const TJwwEntSldC& e) const {
    d.SendEntSldE(e, o.lgrp, o.lay, o.col, o.scol, o.wid);
  }
  void operator()(TJwwKindTag<kKindSolidO>, const TJwwEntSldD& e) const {
    d.SendEntSldO(e, o.lgrp, o.lay, o.col, o.scol);
  }
  void operator()(TJwwKindTag<kKindSolidG>, const TJwwEntSldD& e) const {
    d.SendEntSldG(e, o.lgrp, o.lay, o.col, o.scol);
  }
};

// Sends index entry i through the emitter of its kind; what VisitEntry
// passes over sends nothing.
void TJGdata::SendEntry(int i, const Overrides& o) { VisitEntry(i, EntitySender{*this, o}); }

void TJGdata::S_EntAll(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8) {
  const Overrides o = Overrides::Of(a1, a2, a3, a4, a5, a6, a7, a8);
  if (Zusun) SendLine(u"bz");
  const int count = std::min(EntN, static_cast<int>(EntNo.size()));
  for (int i = 0; i < count; ++i) {
    if (i % 100 == 0 && EscPressed()) {
      StopJwwGaibu();
      break;
    }
    SendEntry(i, o);
  }
  S_LGrp(CurLGrp);
  S_Lay(CurLay);
}

// Lines with a curve number wait until every other entity is out and then
// go as one bracket per curve number, in ascending curve number. The curve
// members are sorted once by (curve number, index position), so the cost is
// n log n in the number of entities, whatever the curve numbers are.
void TJGdata::S_EntAllp(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8) {
  const Overrides o = Overrides::Of(a1, a2, a3, a4, a5, a6, a7, a8);
  const EntitySender send{*this, o};
  if (Zusun) SendLine(u"bz");
  const int count = std::min(EntN, static_cast<int>(EntNo.size()));

  struct CurveSegment {
    int crv;  // curve number
    int pos;  // position in the entity index
  };
  std::vector<CurveSegment> held;
  int largest = 0;
  int open_curve = 0;
  bool stopped = false;

  for (int i = 0; i < count; ++i) {
    if (i % 100 == 0 && EscPressed()) {
      stopped = true;
      break;
    }
    VisitEntry(i, TJwwVisit{
                      [&](TJwwKindTag<kKindLine>, const TJwwEntLine& e) {
                        if (e.CrvNo > 0) {
                          held.push_back(CurveSegment{e.CrvNo, i});
                          largest = std::max(largest, e.CrvNo);
                        } else {
                          SendEntLineP(e, i + 1, open_curve, o.lgrp, o.lay, o.col, o.ltp, o.wid);
                        }
                      },
                      [&](auto kind, const auto& e) { send(kind, e); },
                  });
  }

  if (!stopped && largest > 0) {
    std::sort(held.begin(), held.end(), [](const CurveSegment& a, const CurveSegment& b) {
      return a.crv != b.crv ? a.crv < b.crv : a.pos < b.pos;
    });
    std::size_t k = 0;
    // One Escape poll per curve number, whether or not it has segments.
    for (int j = 1; j <= largest; ++j) {
      if (EscPressed()) {
        stopped = true;
        break;
      }
      open_curve = 0;
      for (; k < held.size() && held[k].crv == j; ++k) {
        // Handing over the entry before the next segment of the curve keeps
        // the bracket open up to the curve's last segment.
        const bool has_next = k + 1 < held.size() && held[k + 1].crv == j;
        const int next = has_next ? held[k + 1].pos : EntN;
        SendEntLineP(*LineAt(held[k].pos), next, open_curve, o.lgrp, o.lay, o.col, o.ltp, o.wid);
      }
      if (j == largest) break;  // keeps j + 1 from overflowing at the top of the range
    }
  }

  if (stopped) StopJwwGaibu();
  S_LGrp(CurLGrp);
  S_Lay(CurLay);
}
