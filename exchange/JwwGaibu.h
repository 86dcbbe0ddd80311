// The drawing-data container: typed entity lists filled from the exchange
// file JWC_TEMP.TXT, the entity index that keeps their order, the header
// values, the working attributes, and the output side that turns entities
// back into exchange-file commands.
//
// Reading lives in JwwGaibuRead.cpp, writing in JwwGaibuWrite.cpp, the
// in-memory appends in JwwGaibuAppend.cpp.
//
// q274.exe calls the reader, S_Init, the attribute and geometry commands,
// the polyline bracket, the entity index and the saves. The rest has no
// caller in the tool and is kept on purpose as the container's public
// interface, tested like the rest: the whole-drawing re-emission (S_EntAll,
// S_EntAllp; tests/test_reemission.cpp), the in-memory appends (A_*;
// tests/test_appends.cpp), S_Comment, S_Area, the buffered polyline
// (S_PLine, S_PLineSet, S_PLineReset), ConvCol and ConvLtp and the two other
// forms of S_Attr (tests/test_writer_commands.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "CommandBuffer.h"
#include "Platform.h"

namespace textcodec {
class LineReader;
}

// What SaveTempFile did: the file holds the new bytes whole, or, when not
// written, it is exactly as it was before the call and reason says why (the
// system's words, or the container's own for a save it refuses).
struct TSaveResult {
  bool written = false;
  std::u16string reason;
  explicit operator bool() const { return written; }
};

// Entity kind codes, the same in the index, the count and the re-emission.
enum TJwwKind : int {
  kKindLine = 1,
  kKindCircle = 2,
  kKindArc = 3,
  kKindText = 4,
  kKindPoint = 5,
  kKindMark = 6,
  kKindDim = 7,
  kKindBlock = 8,
  kKindSolid2 = 9,
  kKindSolid3 = 10,
  kKindSolid4 = 11,
  kKindSolidC = 12,
  kKindSolidE = 13,
  kKindSolidO = 14,
  kKindSolidG = 15,
};

// The kind of an index entry as a type, so that a visitor tells apart the
// kinds that share a record type (the round solids).
template <int Kind>
using TJwwKindTag = std::integral_constant<int, Kind>;

// A visitor made of one lambda per kind: TJwwVisit{[](TJwwKindTag<..>, ...) {...}, ...}.
template <typename... Handlers>
struct TJwwVisit : Handlers... {
  using Handlers::operator()...;
};
template <typename... Handlers>
TJwwVisit(Handlers...) -> TJwwVisit<Handlers...>;

// The mode of S_Col, S_Ltp, S_Mjs, S_PCol and their A_ twins: kConvertNumber
// converts the number first (ConvCol, ConvLtp); kNumberAsGiven, like any
// other value, takes it unchanged.
inline constexpr int kNumberAsGiven = 0;
inline constexpr int kConvertNumber = 1;

struct TJwwIndPoint {
  bool flg = false;
  double x = 0.0;
  double y = 0.0;
  int sta = 0;  // suffix of the "hp" keyword: 0 none, 1 "-", 2 "ln", 3 "ci", 4 "ch"
};

struct TJwwEntNo {
  int yn = 0;  // kind code
  int no = 0;  // zero-based position in the list of that kind
};

struct TJwwEntAttr {
  int IPNo = 0;
  int LGrp = 0;
  int Lay = 0;
  int Col = 0;
  int Ltp = 0;
  int Wid = 0;
  int Attr = 0;
};

// The attributes as an entity record holds them, 8 bytes shorter than
// TJwwEntAttr: layer group, layer and flags share one word (a byte, a byte
// and 15 bits), which holds every value the reader stores (0..15, 0..15 and
// 0..31). Other values, which only the appends give, are kept exactly in one
// table for the whole program, and the word names their row; the table only
// grows, by each combination not met before, and is used from the
// user-interface thread alone, like the container. A zeroed record reads as
// all zero. Converts to and from TJwwEntAttr both ways without a cast:
// records take attributes by assignment and hand them wherever a
// TJwwEntAttr is read.
class TJwwPackedAttr {
 public:
  int IPNo = 0;
  int Col = 0;
  int Ltp = 0;
  int Wid = 0;

  TJwwPackedAttr() = default;
  TJwwPackedAttr(const TJwwEntAttr& a)
      : IPNo(a.IPNo), Col(a.Col), Ltp(a.Ltp), Wid(a.Wid),
        layers_(PackLayers(a.LGrp, a.Lay, a.Attr)) {}
  operator TJwwEntAttr() const {
    return TJwwEntAttr{IPNo, LGrp(), Lay(), Col, Ltp, Wid, Attr()};
  }

  int LGrp() const { return IsWide() ? WideRow().LGrp : static_cast<int>(layers_ & 0xFF); }
  int Lay() const { return IsWide() ? WideRow().Lay : static_cast<int>(layers_ >> 8 & 0xFF); }
  int Attr() const { return IsWide() ? WideRow().Attr : static_cast<int>(layers_ >> 16 & 0x7FFF); }
  void SetLGrp(int lgrp) { layers_ = PackLayers(lgrp, Lay(), Attr()); }
  void SetLay(int lay) { layers_ = PackLayers(LGrp(), lay, Attr()); }
  void SetAttr(int attr) { layers_ = PackLayers(LGrp(), Lay(), attr); }

 private:
  struct Wide {
    int LGrp, Lay, Attr;
  };
  static constexpr std::uint32_t kWide = 0x80000000u;

  static std::uint32_t PackLayers(int lgrp, int lay, int attr) {
    const bool narrow = static_cast<unsigned>(lgrp) <= 0xFF && static_cast<unsigned>(lay) <= 0xFF &&
                        static_cast<unsigned>(attr) <= 0x7FFF;
    if (!narrow) return kWide | WideRowOf(lgrp, lay, attr);
    return static_cast<std::uint32_t>(lgrp) | static_cast<std::uint32_t>(lay) << 8 |
           static_cast<std::uint32_t>(attr) << 16;
  }
  bool IsWide() const { return (layers_ & kWide) != 0; }
  const Wide& WideRow() const { return WideRowAt(layers_ & ~kWide); }
  // The shared table of values outside the word, in JwwGaibu.cpp.
  struct WideTable;
  static WideTable& Table();
  static std::uint32_t WideRowOf(int lgrp, int lay, int attr);
  static const Wide& WideRowAt(std::uint32_t row);

  std::uint32_t layers_ = 0;
};

struct TJwwEntLine {
  TJwwPackedAttr att;
  int CrvNo = 0;  // polyline number, 0 for a lone segment
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
};

struct TJwwEntCircle {
  TJwwPackedAttr att;
  double cx = 0.0, cy = 0.0, cr = 0.0;
};

struct TJwwEntArc {
  TJwwPackedAttr att;
  double cx = 0.0, cy = 0.0, cr = 0.0;
  double sa = 0.0, ea = 0.0, he = 0.0, ka = 0.0;
};

struct TJwwEntText {
  TJwwPackedAttr att;
  int no = 0;  // keyword: 0 "ch", 1 "cv", 2 "cs", ... 9 "c2"
  int cc = 0;
  int cn = 0;  // text type number
  double mw = 0.0, mh = 0.0, md = 0.0;
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  std::u16string fo;  // font name
  std::u16string st;  // the text
};

struct TJwwEntPnt {
  TJwwPackedAttr att;
  double px = 0.0, py = 0.0;
};

struct TJwwEntMark {
  TJwwPackedAttr att;
  double px = 0.0, py = 0.0;
  double bai = 0.0;
  double ang = 0.0;
  int cod = 0;
};

struct TJwwEntDim {
  TJwwPackedAttr att;
  TJwwEntLine lin;
  TJwwEntText txt;
};

struct TJwwEntBlk {
  TJwwPackedAttr att;
  double px = 0.0, py = 0.0;
  std::u16string nam;
};

struct TJwwEntSld2 {
  TJwwPackedAttr att;
  int Color = 0;
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
};

struct TJwwEntSld3 {
  TJwwPackedAttr att;
  int Color = 0;
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0, x3 = 0.0, y3 = 0.0;
};

struct TJwwEntSld4 {
  TJwwPackedAttr att;
  int Color = 0;
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0, x3 = 0.0, y3 = 0.0, x4 = 0.0, y4 = 0.0;
};

struct TJwwEntSldC {
  TJwwPackedAttr att;
  int Color = 0;
  double cx = 0.0, cy = 0.0, cr = 0.0, he = 0.0, ka = 0.0, sa = 0.0, da = 0.0;
  int fl = 0;
};

struct TJwwEntSldD {
  TJwwPackedAttr att;
  int Color = 0;
  double cx = 0.0, cy = 0.0, cr = 0.0, he = 0.0, ka = 0.0, sa = 0.0, da = 0.0;
  double ri = 0.0;
};

struct TJwwPLine {
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
};

// One row of the text-type table: width, height, third size value, colour.
struct TJwwMojisyu {
  double mw = 0.0;
  double mh = 0.0;
  double md = 0.0;
  int mc = 0;
};

// Resizes a list to count + 999 slots when count mod 1000 is 1, so that its
// length is always count rounded up to a multiple of 1000. The capacity grows
// geometrically underneath, so a long file does not copy its lists over and
// over.
template <typename T>
void GrowInBlocks(std::vector<T>& list, int count) {
  if (count % 1000 != 1) return;
  const std::size_t wanted = static_cast<std::size_t>(count) + 999;
  if (list.capacity() < wanted) list.reserve(std::max(wanted, list.capacity() * 2));
  list.resize(wanted);
}

// Counts one more record and returns its slot, growing the list in blocks of
// 1000. A list whose storage was released while its count was kept is grown
// back first, so nothing is ever written past its end. Records are never
// removed and a count goes back to 0 only with its list's storage, so the
// slot is still the value-initialised one (T{}) the growth made.
template <typename T>
T& AppendInBlocks(std::vector<T>& list, int& count) {
  ++count;
  GrowInBlocks(list, count);
  const auto needed = static_cast<std::size_t>(count);
  if (list.size() < needed) list.resize((needed + 999) / 1000 * 1000);
  return list[needed - 1];
}

class TJGdataProbe;  // test access to the private working state

class TJGdata {
  friend class TJGdataProbe;

 private:
  // Change flags: true while that attribute has not been set in this pass.
  bool w_FlgLGrp = false, w_FlgLay = false, w_FlgCol = false, w_FlgLtp = false, w_FlgWid = false;
  bool w_FlgMjs = false, w_FlgMbs = false, w_FlgFont = false, w_FlgPCol = false, w_FlgSCol = false;
  int w_IPNo = 0;
  int w_LGrp = 0;
  int w_Lay = 0;
  int w_Col = 0;
  int w_Ltp = 0;
  int w_Wid = 0;
  int w_Mjs = 0;
  double w_MjsW = 0.0;
  double w_MjsH = 0.0;
  double w_MjsD = 0.0;
  int w_MjsC = 0;
  int w_Mbs = 0;
  std::u16string w_Font;
  int w_Attr = 0;
  int w_CrvNo = 0;
  bool w_CrvFl = false;
  bool w_DimFl = false;
  int w_PtCol = 0;
  int w_SlCol = 0;

 public:
  bool MojiCode = false;  // the input was UTF-8; write UTF-8 too
  double Jikukaku = 0.0;
  std::u16string ZumenFile;
  std::array<double, 16> LGrpScale{};
  double ZumenXsize = 0.0;
  double ZumenYsize = 0.0;
  std::array<TJwwMojisyu, 11> Mojisyu{};  // rows 1..10; row 0 unused
  std::array<int, 357> RGB{};             // slots 1..356; slot 0 unused
  bool Zusun = false;
  double AreaX1 = 0.0, AreaY1 = 0.0, AreaX2 = 0.0, AreaY2 = 0.0;
  int CurLGrp = 0;
  int CurLay = 0;
  int CurCol = 0;
  int CurLtp = 0;
  int CurWid = 0;
  int CurMjs = 0;
  double CurMjsW = 0.0;
  double CurMjsH = 0.0;
  double CurMjsD = 0.0;
  int CurMjsC = 0;
  std::u16string CurFont;
  std::vector<TJwwIndPoint> IPoints;  // 100 entries; the reader uses 1..99
  int IPointN = 0;
  bool WidF = false;
  std::vector<int> LGrpStat;             // 16, by layer group
  std::vector<std::u16string> LGrpName;  // 16, by layer group
  std::vector<int> LayStat;              // 256, by group * 16 + layer
  std::vector<std::u16string> LayName;   // 256, by group * 16 + layer
  int EntN = 0;
  std::vector<TJwwEntNo> EntNo;
  int EntLineN = 0;
  std::vector<TJwwEntLine> EntLine;
  TJwwEntLine EntSunLine;
  int EntCircN = 0;
  std::vector<TJwwEntCircle> EntCirc;
  int EntArcN = 0;
  std::vector<TJwwEntArc> EntArc;
  int EntTextN = 0;
  std::vector<TJwwEntText> EntText;
  int EntPntN = 0;
  std::vector<TJwwEntPnt> EntPnt;
  int EntMarkN = 0;
  std::vector<TJwwEntMark> EntMark;
  int EntDimN = 0;
  std::vector<TJwwEntDim> EntDim;
  int EntBlkN = 0;
  std::vector<TJwwEntBlk> EntBlk;
  int EntSld2N = 0;
  std::vector<TJwwEntSld2> EntSld2;
  int EntSld3N = 0;
  std::vector<TJwwEntSld3> EntSld3;
  int EntSld4N = 0;
  std::vector<TJwwEntSld4> EntSld4;
  int EntSldCN = 0;
  std::vector<TJwwEntSldC> EntSldC;
  int EntSldEN = 0;
  std::vector<TJwwEntSldC> EntSldE;
  int EntSldON = 0;
  std::vector<TJwwEntSldD> EntSldO;
  int EntSldGN = 0;
  std::vector<TJwwEntSldD> EntSldG;
  int t_MemN = 0;
  TCommandBuffer t_Mem;
  int t_PLineN = 0;
  std::vector<TJwwPLine> t_PLine;
  int aCol = 0;
  int aSCol = 0;

  // Create: constructs the container and sets every default.
  TJGdata();
  // Destroy: releases every list.
  virtual ~TJGdata();
  TJGdata(const TJGdata&) = delete;
  TJGdata& operator=(const TJGdata&) = delete;

  void DataInit();
  void DataFree();

  // --- output buffer and file (writing side) ---
  // Every output command ends as one line of the command buffer t_Mem
  // (SendMem). S_Init resets the working attributes and change flags before
  // the first command; StopJwwGaibu throws every buffered line away.
  //
  // Two modes. Buffered, the default: every line stays in t_Mem and nothing
  // reaches the disk before SaveTempFile, so t_Mem[k] reads back every
  // line, and the re-emission, the appends and the tests see them all.
  // Streamed, from StreamTempFile(fn) on (the conversion pass): once the
  // lines held make a full piece, they go to a temporary file beside fn in
  // the file's encoding and are dropped from t_Mem. t_MemN still counts
  // every line, but only the lines since the last piece are held: they are
  // what DropTrailingFlags takes back ("z" flags are never the last line of
  // a piece), and t_Mem[k] reads an earlier line as empty. SaveTempFile(fn)
  // writes the rest and only then replaces fn; StopJwwGaibu, an error or
  // the container's end removes the temporary file and returns to the
  // buffered mode. The bytes written are the same in both modes. Once lines
  // were streamed, the buffer no longer holds them: a later save refuses
  // (fn stays as it is) until StopJwwGaibu empties the buffer.
  void StopJwwGaibu();
  // Loads and parses the exchange file at fn. Always returns false.
  bool OpenTempFile(const std::u16string& fn);
  // Threads that OpenTempFile and OpenTempBytes parse with: 1 parses on the
  // calling thread alone; more let helper threads read, cut and tokenize
  // the lines while the calling thread applies them in order, with the
  // same records, the same failures and the same room. 0 (the default)
  // picks by the machine's cores and the file's size.
  void SetReadThreads(int threads) { read_threads_ = threads; }
  // Why the last OpenTempFile could not read the whole of a file that is
  // there, in the system's words; empty when it read it or found none. The
  // lines before a failed read are parsed, so the records are not the
  // drawing: writing them back would lose the rest.
  const std::u16string& ReadFailure() const { return read_failure_; }
  // Streams the following commands to a temporary file for fn (above).
  void StreamTempFile(const std::u16string& fn);
  // Parses the bytes of an exchange file as OpenTempFile does once it has
  // read them; the storage may become the command buffer's. Always returns
  // false.
  bool OpenTempBytes(platform::FileBytes bytes);
  // Writes the command buffer as the exchange file fn, through a temporary
  // file beside it that replaces fn in one step, so that the host finds
  // either the whole new file or its own file untouched, never a partial
  // one. When anything fails (the temporary file cannot be made, a write,
  // the encoding or the replace fails), fn stays exactly as it was, the
  // temporary file is removed, and the result says why. It refuses, with fn
  // as it was, after StreamTempFile with another path and once lines no
  // longer held would be missing (a save after a streamed one). Out of
  // memory throws std::bad_alloc, fn as it was.
  TSaveResult SaveTempFile(const std::u16string& fn);
  // Hands the bytes that SaveTempFile writes to write, piece by piece; false
  // when write refused a piece or lines are no longer held.
  bool WriteTempBytes(const platform::PieceWriter& write) const;
  void CopyEntAttr(TJwwEntAttr& a1, const TJwwEntAttr& a2);
  void S_Init();
  void SendMem(const std::u16string& s);
  // SendMem of a line that is not a string of its own.
  void SendLine(std::u16string_view s);
  void S_Comment(const std::u16string& s);
  void S_Area();

  // --- attribute commands ---
  // Each sends its line only when its value differs from the one it last
  // sent or its change flag is set; S_Attr sends its "z" lines on every call.
  // mode kConvertNumber converts the number first (ConvCol, ConvLtp); any
  // other mode sends it unchanged.
  void S_LGrp(int lgrp);
  void S_Lay(int lay);
  void S_Col(int col, int mode);
  void S_Ltp(int ltp, int mode);
  void S_Wid(int wid);
  void S_Mjs(int mjs, double mw, double mh, double md, int col, int mode);
  void S_Mbs(int mbs);
  void S_Font(const std::u16string& fnt);
  void S_PCol(int col, int mode);
  void S_SCol(int col);
  void S_SColRGB(int r, int g, int b);
  void S_Attr(int att);
  void S_Attr(bool at1, bool at2, bool at3, bool at4, bool at5);
  void S_Attr(int at1, int at2, int at3, int at4, int at5);

  // --- geometry commands ---
  // Each sends its line (a dimension three) unless its geometry is
  // degenerate within 1e-10, and then sends nothing; they keep no state but
  // the polyline buffer t_PLine.
  void S_Line(double x1, double y1, double x2, double y2);
  void S_PLineStart();
  void S_PLineEnd();
  void S_PLine();
  void S_PLineReset();
  void S_PLineSet(double px1, double py1, double px2, double py2);
  void S_Ten(double x, double y);
  void S_Mark(double x, double y, double bai, double ang, int cod);
  void S_Circle(double x, double y, double r);
  void S_Arc(double x, double y, double r, double sa, double ea, double h, double ka);
  void S_Text(int no, double x1, double y1, double x2, double y2, const std::u16string& m);
  void S_Dim(double lx1, double ly1, double lx2, double ly2, double tx1, double ty1, double tx2,
             double ty2, const std::u16string& m);
  void S_Solid2(double x1, double y1, double x2, double y2);
  void S_Solid3(double x1, double y1, double x2, double y2, double x3, double y3);
  void S_Solid4(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                double y4);
  void S_SolidC(double x, double y, double r, double h, double ka, double sa, double da, int cod);
  void S_SolidD(double x, double y, double r, double h, double ka, double sa, double da, int cod);
  void S_SolidO(double x, double y, double r, double h, double ka, double sa, double da, double ri);
  void S_SolidG(double x, double y, double r, double h, double ka, double sa, double da, double ri);

  // --- whole-drawing re-emission (public interface; no caller in q274.exe) ---
  // Send every entity of EntNo through the commands above, with uniform
  // overrides (-1, or for layer group and layer any value outside 0..15,
  // keeps each entity's own); S_EntAllp sends polyline segments last, as
  // polylines. In order: a1 layer group, a2 layer, a3 colour, a4 line type,
  // a5 width, a6 text colour, a7 the texts' "cc" value, a8 solid colour.
  void S_EntAll(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8);
  void S_EntAllp(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8);

  // --- in-memory appends: attribute setters (public interface; no caller in q274.exe) ---
  // Set the working attributes that the next appends stamp on their records;
  // they send nothing and leave the change flags alone. mode kConvertNumber
  // converts the number first (ConvCol, ConvLtp); any other mode stores it
  // unchanged.
  void A_LGrp(int lgrp);
  void A_Lay(int lay);
  void A_Col(int col, int mode);
  void A_Ltp(int ltp, int mode);
  void A_Wid(int wid);
  void A_Mjs(int mjs, double mw, double mh, double md, int col, int mode);
  void A_Mbs(int mbs);
  void A_Font(const std::u16string& fnt);
  void A_PCol(int col, int mode);
  void A_SCol(int col);
  void A_SColRGB(int r, int g, int b);
  void A_Attr(int att);

  // --- in-memory appends: entities (public interface; no caller in q274.exe) ---
  // Each adds one record and one entry of EntNo, with the working attributes
  // or the given at, and drops degenerate geometry (within 1e-10, or a blank
  // text) silently.
  void A_Line(double ax1, double ay1, double ax2, double ay2);
  void A_Line(TJwwEntAttr at, double ax1, double ay1, double ax2, double ay2);
  void A_Ten(double ax, double ay);
  void A_Ten(TJwwEntAttr at, double ax, double ay);
  void A_Mark(double ax, double ay, double abai, double aang, int acod);
  void A_Mark(TJwwEntAttr at, double ax, double ay, double abai, double aang, int acod);
  void A_Circle(double ax, double ay, double ar);
  void A_Circle(TJwwEntAttr at, double ax, double ay, double ar);
  void A_Arc(double ax, double ay, double ar, double asa, double aea, double ah, double aka);
  void A_Arc(TJwwEntAttr at, double ax, double ay, double ar, double asa, double aea, double ah,
             double aka);
  void A_Text(int ano, double ax1, double ay1, double ax2, double ay2, const std::u16string& am);
  void A_Text(TJwwEntAttr at, int ano, double ax1, double ay1, double ax2, double ay2,
              const std::u16string& am);
  void A_Dim(double lx1, double ly1, double lx2, double ly2, double tx1, double ty1, double tx2,
             double ty2, const std::u16string& m);
  void A_Dim(TJwwEntAttr at, double lx1, double ly1, double lx2, double ly2, double tx1, double ty1,
             double tx2, double ty2, const std::u16string& m);
  void A_Solid2(double ax1, double ay1, double ax2, double ay2);
  void A_Solid2(TJwwEntAttr at, double ax1, double ay1, double ax2, double ay2);
  void A_Solid3(double ax1, double ay1, double ax2, double ay2, double ax3, double ay3);
  void A_Solid3(TJwwEntAttr at, double ax1, double ay1, double ax2, double ay2, double ax3,
                double ay3);
  void A_Solid4(double ax1, double ay1, double ax2, double ay2, double ax3, double ay3, double ax4,
                double ay4);
  void A_Solid4(TJwwEntAttr at, double ax1, double ay1, double ax2, double ay2, double ax3,
                double ay3, double ax4, double ay4);
  void A_SolidC(double ax, double ay, double ar, double ah, double aka, double asa, double ada,
                int acod);
  void A_SolidC(TJwwEntAttr at, double ax, double ay, double ar, double ah, double aka, double asa,
                double ada, int acod);
  void A_SolidD(double ax, double ay, double ar, double ah, double aka, double asa, double ada,
                int acod);
  void A_SolidD(TJwwEntAttr at, double ax, double ay, double ar, double ah, double aka, double asa,
                double ada, int acod);
  void A_SolidO(double ax, double ay, double ar, double ah, double aka, double asa, double ada,
                double ari);
  void A_SolidO(TJwwEntAttr at, double ax, double ay, double ar, double ah, double aka, double asa,
                double ada, double ari);
  void A_SolidG(double ax, double ay, double ar, double ah, double aka, double asa, double ada,
                double ari);
  void A_SolidG(TJwwEntAttr at, double ax, double ay, double ar, double ah, double aka, double asa,
                double ada, double ari);

  // --- the conversion pass in ranges on several writers ---
  // What the attribute commands remember between entities: the values last
  // sent and their change flags. A writer started from the state another
  // left at entity i sends the lines that one would send from i on.
  struct SendState {
    bool flg_lgrp, flg_lay, flg_col, flg_ltp, flg_wid, flg_mjs, flg_mbs, flg_font, flg_pcol, flg_scol;
    int lgrp, lay, col, ltp, wid, mjs;
    double mjs_w, mjs_h, mjs_d;
    int mjs_c, mbs;
    std::u16string font;
    int pt_col, sl_col;
  };
  SendState SavedSendState() const;
  void RestoreSendState(const SendState& state);
  // Takes from source what the commands read besides their arguments and
  // the state above (the current values, whether widths are written, the
  // output encoding), so that this writer formats lines as source does.
  void TakeSendRules(const TJGdata& source);
  // Appends the lines held to out, encoded as the file holds them (without
  // the UTF-8 mark), and forgets them; the number of lines.
  std::size_t TakeEncodedLines(std::string& out);
  // Streamed: writes the lines held, then bytes, count lines that another
  // writer encoded, as if they had been sent here.
  void SendEncodedLines(std::string_view bytes, std::size_t count);

  // --- the entity index ---
  // Calls visit(TJwwKindTag<kind>{}, record) with the record that index
  // entry i names; entries outside the index, blocks (never counted nor
  // written back), unknown kinds and entries that point past their list
  // call nothing.
  template <typename Visitor>
  void VisitEntry(int i, Visitor&& visit) const;
  // The line record of index entry i, or null when the entry is no stored
  // line.
  const TJwwEntLine* LineAt(int i) const;

  // --- polyline brackets around line segments ---
  // open_curve is the curve number of the open bracket, 0 for none. Ahead of
  // a segment of curve crv > 0 the bracket for crv opens unless it is open
  // already; after the segment it stays open while index entry next is a
  // line of the same curve, and closes otherwise. The second returns whether
  // it stays open.
  void OpenCurveBracket(int crv, int& open_curve);
  bool CloseCurveBracketUnlessNext(int next, int& open_curve);
  // The same with the index entries of entries (another writer's).
  bool CloseCurveBracketUnlessNext(const TJGdata& entries, int next, int& open_curve);

  // The host's RGB (0x00BBGGRR) of pen colour 1..9 and SXF colour 101..116;
  // 0 for any other colour number.
  static int PenColorRGB(int col);

 private:
  struct LineRules;     // the reader's rules, in JwwGaibuRead.cpp
  struct ReadRoom;      // the room the lists get while a file is parsed, in JwwGaibuRead.cpp
  struct ReadPipeline;  // the threads that cut and tokenize lines ahead, in JwwGaibuRead.cpp
  struct Overrides;     // the re-emission's a1..a8 by name, in JwwGaibuWrite.cpp
  struct EntitySender;  // the re-emission's visitor, in JwwGaibuWrite.cpp

  // Index entry i, or null outside the index.
  const TJwwEntNo* EntryAt(int i) const {
    const bool stored = i >= 0 && i < EntN && static_cast<std::size_t>(i) < EntNo.size();
    return stored ? &EntNo[static_cast<std::size_t>(i)] : nullptr;
  }
  // Record no of a list with count records, or null when it is not stored.
  template <typename Record>
  static const Record* RecordAt(const std::vector<Record>& list, int count, int no) {
    const bool stored = no >= 0 && no < count && static_cast<std::size_t>(no) < list.size();
    return stored ? &list[static_cast<std::size_t>(no)] : nullptr;
  }
  template <int Kind, typename Record, typename Visitor>
  static void VisitRecord(const std::vector<Record>& list, int count, int no, Visitor& visit) {
    if (const Record* record = RecordAt(list, count, no)) visit(TJwwKindTag<Kind>{}, *record);
  }

  void AddEntNo(int kind, int no);
  void GetWorkAttr(TJwwEntAttr& att);
  void GetWorkAttr(TJwwPackedAttr& att);
  // The one creation step of the reader and the appends: the index entry,
  // a new record at the end of its list, as AppendInBlocks hands it out, and
  // the working attributes on it.
  template <typename T>
  T& NewEntity(int kind, std::vector<T>& list, int& count) {
    AddEntNo(kind, count);
    T& record = AppendInBlocks(list, count);
    GetWorkAttr(record.att);
    return record;
  }
  void ParseTempLine(std::u16string_view line);
  // Parses every line of reader, a file of total bytes. With bytes (the
  // file in memory), their pages go back to the system as the reading
  // moves past them.
  void ParseTempLines(textcodec::LineReader& reader, std::size_t total, platform::FileBytes* bytes);
  // The command buffer's room for the conversion of a file of total bytes.
  void ReserveOutputRoom(std::size_t total, bool wide, platform::FileBytes* bytes);

  // Set while OpenTempFile parses: the lists take their room from it.
  const ReadRoom* read_room_ = nullptr;
  int read_threads_ = 0;  // see SetReadThreads
  std::u16string read_failure_;  // see ReadFailure

  // The streamed output: the temporary file, the path it is to replace,
  // and whether any bytes went to it yet.
  std::unique_ptr<platform::ReplacingFile> stream_;
  std::u16string stream_path_;
  bool stream_started_ = false;
  void WriteHeldLines();
  void EndStream();

  int ConvCol(int col);
  int ConvLtp(int ltp);

  void SendEntLine(const TJwwEntLine& e, int lgrp, int lay, int col, int ltp, int wid);
  bool SendEntLineP(const TJwwEntLine& e, int next, int& cur, int lgrp, int lay, int col, int ltp,
                    int wid);
  void SendEntCirc(const TJwwEntCircle& e, int lgrp, int lay, int col, int ltp, int wid);
  void SendEntArc(const TJwwEntArc& e, int lgrp, int lay, int col, int ltp, int wid);
  void SendEntText(const TJwwEntText& e, int lgrp, int lay, int tcol, int tcc);
  void SendEntPnt(const TJwwEntPnt& e, int lgrp, int lay, int col, int wid);
  void SendEntMark(const TJwwEntMark& e, int lgrp, int lay, int col, int wid);
  void SendEntDim(const TJwwEntDim& e, int lgrp, int lay, int col, int ltp, int wid, int tcol,
                  int tcc);
  void SendEntSld2(const TJwwEntSld2& e, int lgrp, int lay, int col, int scol, int wid);
  void SendEntSld3(const TJwwEntSld3& e, int lgrp, int lay, int col, int scol);
  void SendEntSld4(const TJwwEntSld4& e, int lgrp, int lay, int col, int scol);
  void SendEntSldC(const TJwwEntSldC& e, int lgrp, int lay, int col, int scol);
  void SendEntSldE(const TJwwEntSldC& e, int lgrp, int lay, int col, int scol, int wid);
  void SendEntSldO(const TJwwEntSldD& e, int lgrp, int lay, int col, int scol);
  void SendEntSldG(const TJwwEntSldD& e, int lgrp, int lay, int col, int scol);
  void SendEntry(int i, const Overrides& o);
};

template <typename Visitor>
void TJGdata::VisitEntry(int i, Visitor&& visit) const {
  const TJwwEntNo* entry = EntryAt(i);
  if (entry == nullptr) return;
  const int no = entry->no;
  switch (entry->yn) {
    case kKindLine: return VisitRecord<kKindLine>(EntLine, EntLineN, no, visit);
    case kKindCircle: return VisitRecord<kKindCircle>(EntCirc, EntCircN, no, visit);
    case kKindArc: return VisitRecord<kKindArc>(EntArc, EntArcN, no, visit);
    case kKindText: return VisitRecord<kKindText>(EntText, EntTextN, no, visit);
    case kKindPoint: return VisitRecord<kKindPoint>(EntPnt, EntPntN, no, visit);
    case kKindMark: return VisitRecord<kKindMark>(EntMark, EntMarkN, no, visit);
    case kKindDim: return VisitRecord<kKindDim>(EntDim, EntDimN, no, visit);
    case kKindSolid2: return VisitRecord<kKindSolid2>(EntSld2, EntSld2N, no, visit);
    case kKindSolid3: return VisitRecord<kKindSolid3>(EntSld3, EntSld3N, no, visit);
    case kKindSolid4: return VisitRecord<kKindSolid4>(EntSld4, EntSld4N, no, visit);
    case kKindSolidC: return VisitRecord<kKindSolidC>(EntSldC, EntSldCN, no, visit);
    case kKindSolidE: return VisitRecord<kKindSolidE>(EntSldE, EntSldEN, no, visit);
    case kKindSolidO: return VisitRecord<kKindSolidO>(EntSldO, EntSldON, no, visit);
    case kKindSolidG: return VisitRecord<kKindSolidG>(EntSldG, EntSldGN, no, visit);
    default: return;  // blocks and unknown kinds
  }
}

inline const TJwwEntLine* TJGdata::LineAt(int i) const {
  const TJwwEntNo* entry = EntryAt(i);
  return entry != nullptr && entry->yn == kKindLine ? RecordAt(EntLine, EntLineN, entry->no)
                                                    : nullptr;
}

// Inline: the conversion pass runs these once per line segment.
inline void TJGdata::OpenCurveBracket(int crv, int& open_curve) {
  if (crv > 0 && crv != open_curve) {
    S_PLineStart();
    open_curve = crv;
  }
}

inline bool TJGdata::CloseCurveBracketUnlessNext(int next, int& open_curve) {
  return CloseCurveBracketUnlessNext(*this, next, open_curve);
}

inline bool TJGdata::CloseCurveBracketUnlessNext(const TJGdata& entries, int next, int& open_curve) {
  const TJwwEntLine* line = open_curve > 0 ? entries.LineAt(next) : nullptr;
  const bool stays_open = line != nullptr && line->CrvNo == open_curve;
  if (!stays_open) {
    if (open_curve > 0) S_PLineEnd();
    open_curve = 0;
  }
  return stays_open;
}
