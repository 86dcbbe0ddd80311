// In-memory appends: setters of the working attributes, and one append per
// entity kind that adds a record and its index entry. Appends refuse
// degenerate geometry with the same tolerance as the output commands.
#include <string>
#include <vector>

#include "JwwGaibu.h"
#include "JwwValueRules.h"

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
using jwwrules::TakeTextSize;
using jwwrules::TextCcValue;
using jwwrules::TextVariantValue;
using jwwrules::WidthValue;

namespace {

// The fields that arc solids and ring solids share: colour, centre, radius,
// height and the three angle values.
template <typename RoundSolid>
void SetRoundSolid(RoundSolid& r, int colour, double x, double y, double radius, double height,
                   double ka, double sa, double da) {
  // These eight members exist in both TJwwEntSldC and TJwwEntSldD, so the template serves either
  // type. The ninth value, fl or ri, differs between them and is left to the caller. The last
  // three parameters are all doubles, so a swapped pair would compile unnoticed.
  r.Color = colour;
  r.cx = x;
  r.cy = y;
  r.cr = radius;
  r.he = height;
  r.ka = ka;
  r.sa = sa;
  r.da = da;
}

}  // namespace

// ---------------------------------------------------------------------------
// Attribute setters

void TJGdata::A_LGrp(int lgrp) { w_LGrp = lgrp; }

// The number is stored without a range check. A lookup in the layer tables uses group * 16 +
// layer, so group 2 with layer 5 means slot 37, and must check its own index.
void TJGdata::A_Lay(int lay) { w_Lay = lay; }

void TJGdata::A_Col(int col, int mode) {
  // Conversion comes first, so w_Col and aCol are both derived from the same converted number. In
  // any other mode the number is taken as given.
  if (mode == kConvertNumber) col = ConvCol(col);
  w_Col = col;
  aCol = PenColorRGB(col);
}

void TJGdata::A_Ltp(int ltp, int mode) {
  if (mode == kConvertNumber) ltp = ConvLtp(ltp);
  w_Ltp = ltp;
}

// CurWid is the drawing's default, which the reader takes from the first "lw" line, so the result
// can depend on what was read before.
void TJGdata::A_Wid(int wid) { w_Wid = WidthValue(wid, CurWid); }

void TJGdata::A_Mjs(int mjs, double mw, double mh, double md, int col, int mode) {
  if (mode == kConvertNumber) col = ConvCol(col);
  // ConvCol has already run here, so it sees the caller's colour and not one that this fallback
  // may put in its place. The five values are stored after the call because it may change them.
  FallBackToCurrentTextType(*this, mjs, mw, mh, md, col);
  w_MjsW = mw;
  w_MjsH = mh;
  w_MjsD = md;
  w_MjsC = col;
  w_Mjs = mjs;
  // aCol is shared with A_Col and A_PCol: whichever of the three setters ran last decides it.
  aCol = PenColorRGB(col);
}

void TJGdata::A_Mbs(int mbs) { w_Mbs = TextCcValue(mbs); }

void TJGdata::A_Font(const std::u16string& fnt) { w_Font = FontValue(fnt, CurFont); }

void TJGdata::A_PCol(int col, int mode) {
  if (mode == kConvertNumber) col = ConvCol(col);
  // Points and marks take their colour from w_PtCol, so this leaves w_Col, and with it the colour
  // of lines, as it was.
  w_PtCol = col;
  aCol = PenColorRGB(col);
}

// Solids are filled with w_SlCol, not w_Col, so A_Col has no effect on their Color field.
void TJGdata::A_SCol(int col) { w_SlCol = aSCol = SolidColourValue(col); }

void TJGdata::A_SColRGB(int r, int g, int b) { w_SlCol = aSCol = SolidColourValue(r, g, b); }

void TJGdata::A_Attr(int att) {
  // Unknown bits are dropped. Bit 8 is missing from this mask because it counts only without 16:
  // att 9 gives 1 here and ends as 9, while att 24 gives 16 and stays 16.
  int bits = att & (1 | 2 | 4 | 16);
  // Bit 16 includes bit 8, as the "z4" and "z5" lines do.
  if ((att & 8) != 0 && (att & 16) == 0) bits |= 8;
  // This replaces the earlier bits, whereas the reader's "z" lines add theirs one at a time.
  w_Attr = bits;
}

// ---------------------------------------------------------------------------
// Entity appends with the working attributes

void TJGdata::A_Line(double ax1, double ay1, double ax2, double ay2) {
  // The test has to come before NewEntity: a refused line must leave the list, its count and the
  // index untouched. The overload with explicit attributes recognises a refusal by the unchanged
  // count.
  if (Coincide(ax1, ay1, ax2, ay2)) return;
  // The reference points into the vector, so it must not be kept across a later append, which may
  // move the records.
  TJwwEntLine& r = NewEntity(kKindLine, EntLine, EntLineN);
  r.x1 = ax1;
  r.y1 = ay1;
  r.x2 = ax2;
  r.y2 = ay2;
}

void TJGdata::A_Ten(double ax, double ay) {
  TJwwEntPnt& r = NewEntity(kKindPoint, EntPnt, EntPntN);
  r.px = ax;
  r.py = ay;
  // NewEntity has stamped the working attributes, including the line colour, so the point colour
  // must be written after it.
  r.att.Col = w_PtCol;
}

void TJGdata::A_Mark(double ax, double ay, double abai, double aang, int acod) {
  TJwwEntMark& r = NewEntity(kKindMark, EntMark, EntMarkN);
  r.px = ax;
  r.py = ay;
  r.att.Col = w_PtCol;
  // Size and code pass through the value rules here, while the reader's Mark stores the numbers of
  // its line directly.
  r.bai = MarkSize(abai);
  r.ang = aang;
  r.cod = MarkCode(acod);
}

void TJGdata::A_Circle(double ax, double ay, double ar) {
  if (IsZeroRadius(ar)) return;
  TJwwEntCircle& r = NewEntity(kKindCircle, EntCirc, EntCircN);
  r.cx = ax;
  r.cy = ay;
  r.cr = ar;
}

void TJGdata::A_Arc(double ax, double ay, double ar, double asa, double aea, double ah,
                    double aka) {
  if (IsZeroRadius(ar)) return;
  TJwwEntArc& r = NewEntity(kKindArc, EntArc, EntArcN);
  r.cx = ax;
  r.cy = ay;
  r.cr = ar;
  r.sa = asa;
  r.ea = aea;
  // A height that counts as zero is stored as 1.0, so an ah of 0 does not flatten the arc.
  r.he = IsZeroValue(ah) ? 1.0 : ah;
  r.ka = aka;
}

void TJGdata::A_Text(int ano, double ax1, double ay1, double ax2, double ay2,
                     const std::u16string& am) {
  // The test looks at the second point and the string; the first point plays no part in it.
  if (IsDroppedText(ax2, ay2, am)) return;
  TJwwEntText& r = NewEntity(kKindText, EntText, EntTextN);
  r.no = TextVariantValue(ano);
  r.cc = w_Mbs;
  r.cn = w_Mjs;
  // The call gets the record but no separate type number, so r.cn has to be set before it. The
  // w_Mjs values supply the size and colour of a free text.
  TakeTextSize(r, Mojisyu, w_MjsW, w_MjsH, w_MjsD, w_MjsC);
  r.x1 = ax1;
  r.y1 = ay1;
  r.x2 = ax2;
  r.y2 = ay2;
  r.fo = w_Font;
  r.st = am;
}

void TJGdata::A_Dim(double lx1, double ly1, double lx2, double ly2, double tx1, double ty1,
                    double tx2, double ty2, const std::u16string& m) {
  // The string is not tested, because a blank one is no reason to drop the dimension: it is
  // replaced by the distance below.
  if (IsDroppedDim(lx1, ly1, lx2, ly2, tx2, ty2)) return;
  TJwwEntDim& r = NewEntity(kKindDim, EntDim, EntDimN);
  // NewEntity stamps the dimension's own attributes; the line and the text inside it carry
  // separate ones, which are filled here and below.
  GetWorkAttr(r.lin.att);
  // Zero marks a line that belongs to no polyline.
  r.lin.CrvNo = 0;
  r.lin.x1 = lx1;
  r.lin.y1 = ly1;
  r.lin.x2 = lx2;
  r.lin.y2 = ly2;
  TJwwEntText& t = r.txt;
  GetWorkAttr(t.att);
  // 2 is the position of "cs" in the reader's list of text keywords, the variant it also gives to
  // dimension texts.
  t.no = 2;
  t.cc = w_Mbs;
  t.cn = w_Mjs;
  TakeTextSize(t, Mojisyu, w_MjsW, w_MjsH, w_MjsD, w_MjsC);
  t.x1 = tx1;
  t.y1 = ty1;
  t.x2 = tx2;
  t.y2 = ty2;
  t.fo = w_Font;
  t.st = IsBlankText(m) ? jwwrules::DistanceText(lx1, ly1, lx2, ly2) : m;
}

void TJGdata::A_Solid2(double ax1, double ay1, double ax2, double ay2) {
  if (Coincide(ax1, ay1, ax2, ay2)) return;
  TJwwEntSld2& r = NewEntity(kKindSolid2, EntSld2, EntSld2N);
  r.Color = w_SlCol;
  r.x1 = ax1;
  r.y1 = ay1;
  r.x2 = ax2;
  r.y2 = ay2;
}

void TJGdata::A_Solid3(double ax1, double ay1, double ax2, double ay2, double ax3, double ay3) {
  // A degenerate triangle is dropped whole; no two-point solid is made from it.
  if (IsDegenerateTriangle(ax1, ay1, ax2, ay2, ax3, ay3)) return;
  TJwwEntSld3& r = NewEntity(kKindSolid3, EntSld3, EntSld3N);
  r.Color = w_SlCol;
  r.x1 = ax1;
  r.y1 = ay1;
  r.x2 = ax2;
  r.y2 = ay2;
  r.x3 = ax3;
  r.y3 = ay3;
}

void TJGdata::A_Solid4(double ax1, double ay1, double ax2, double ay2, double ax3, double ay3,
                       double ax4, double ay4) {
  // The same reduction as the four-point solid command.
  switch (FoldSolid4(ax1, ay1, ax2, ay2, ax3, ay3, ax4, ay4)) {
    case Solid4Fold::kNothing: return;
    // The remaining points keep their order. A_Solid3 applies its own test to them, so even a
    // folded solid can end up adding nothing.
    case Solid4Fold::kWithoutSecond: return A_Solid3(ax1, ay1, ax3, ay3, ax4, ay4);
    case Solid4Fold::kWithoutThird: return A_Solid3(ax1, ay1, ax2, ay2, ax4, ay4);
    case Solid4Fold::kWithoutFourth: return A_Solid3(ax1, ay1, ax2, ay2, ax3, ay3);
    case Solid4Fold::kAllFour: break;
  }
  TJwwEntSld4& r = NewEntity(kKindSolid4, EntSld4, EntSld4N);
  r.Color = w_SlCol;
  r.x1 = ax1;
  r.y1 = ay1;
  r.x2 = ax2;
  r.y2 = ay2;
  r.x3 = ax3;
  r.y3 = ay3;
  r.x4 = ax4;
  r.y4 = ay4;
}

void TJGdata::A_SolidC(double ax, double ay, double ar, double ah, double aka, double asa,
                       double ada, int acod) {
  // Both the shape and the code must pass before anything is added. A_SolidD differs in its code
  // test and in its target list.
  if (IsDegenerateArcSolid(ar, ah) || !IsArcSolidCode(acod)) return;
  TJwwEntSldC& r = NewEntity(kKindSolidC, EntSldC, EntSldCN);
  SetRoundSolid(r, w_SlCol, ax, ay, ar, ah, aka, asa, ada);
  r.fl = acod;
}

void TJGdata::A_SolidD(double ax, double ay, double ar, double ah, double aka, double asa,
                       double ada, int acod) {
  if (IsDegenerateArcSolid(ar, ah) || !IsSeSolidCode(acod)) return;
  // The record goes into EntSldE, the list that the reader fills from "se" lines, although its
  // type is TJwwEntSldC. TJwwEntSldD is the type of the ring solids.
  TJwwEntSldC& r = NewEntity(kKindSolidE, EntSldE, EntSldEN);
  SetRoundSolid(r, w_SlCol, ax, ay, ar, ah, aka, asa, ada);
  r.fl = acod;
}

void TJGdata::A_SolidO(double ax, double ay, double ar, double ah, double aka, double asa,
                       double ada, double ari) {
  if (IsDegenerateRing(ar, ah, ari)) return;
  TJwwEntSldD& r = NewEntity(kKindSolidO, EntSldO, EntSldON);
  SetRoundSolid(r, w_SlCol, ax, ay, ar, ah, aka, asa, ada);
  // ri is the inner radius, which has already been tested together with the outer radius and the
  // height.
  r.ri = ari;
}

void TJGdata::A_SolidG(double ax, double ay, double ar, double ah, double aka, double asa,
                       double ada, double ari) {
  if (IsDegenerateRing(ar, ah, ari)) return;
  TJwwEntSldD& r = NewEntity(kKindSolidG, EntSldG, EntSldGN);
  SetRoundSolid(r, w_SlCol, ax, ay, ar, ah, aka, asa, ada);
  r.ri = ari;
}

// ---------------------------------------------------------------------------
// Entity appends with explicit attributes: the working-attribute append,
// then its new record, if one was made, takes the given attributes.

namespace {

// Gives the record appended since count_before the attributes at.
template <typename T>
void StampAppended(std::vector<T>& list, int count, int count_before, const TJwwEntAttr& at) {
  // A count that rose from 4 to 5 means the new record is list[4]; a refused append leaves 4 and
  // nothing is touched. The position comes from the counter and not from back(), since the vector
  // may be longer than the count.
  if (count > count_before) list[static_cast<std::size_t>(count - 1)].att = at;
}

}  // namespace

void TJGdata::A_Line(TJwwEntAttr at, double ax1, double ay1, double ax2, double ay2) {
  const int before = EntLineN;
  // Without the leading attribute argument this resolves to the four-coordinate overload, so it is
  // no recursion.
  A_Line(ax1, ay1, ax2, ay2);
  StampAppended(EntLine, EntLineN, before, at);
}

void TJGdata::A_Ten(TJwwEntAttr at, double ax, double ay) {
  const int before = EntPntN;
  A_Ten(ax, ay);
  // The whole attribute record is replaced, so at.Col also overrides the w_PtCol colour that A_Ten
  // has just set.
  StampAppended(EntPnt, EntPntN, before, at);
}

void TJGdata::A_Mark(TJwwEntAttr at, double ax, double ay, double abai, double aang, int acod) {
  const int before = EntMarkN;
  A_Mark(ax, ay, abai, aang, acod);
  StampAppended(EntMark, EntMarkN, before, at);
}

void TJGdata::A_Circle(TJwwEntAttr at, double ax, double ay, double ar) {
  const int before = EntCircN;
  A_Circle(ax, ay, ar);
  StampAppended(EntCirc, EntCircN, before, at);
}

void TJGdata::A_Arc(TJwwEntAttr at, double ax, double ay, double ar, double asa, double aea,
                    double ah, double aka) {
  const int before = EntArcN;
  A_Arc(ax, ay, ar, asa, aea, ah, aka);
  StampAppended(EntArc, EntArcN, before, at);
}

void TJGdata::A_Text(TJwwEntAttr at, int ano, double ax1, double ay1, double ax2, double ay2,
                     const std::u16string& am) {
  const int before = EntTextN;
  A_Text(ano, ax1, ay1, ax2, ay2, am);
  // Type, size, font and placement still come from the working values; at replaces the att member
  // alone.
  StampAppended(EntText, EntTextN, before, at);
}

void TJGdata::A_Dim(TJwwEntAttr at, double lx1, double ly1, double lx2, double ly2, double tx1,
                    double ty1, double tx2, double ty2, const std::u16string& m) {
  const int before = EntDimN;
  A_Dim(lx1, ly1, lx2, ly2, tx1, ty1, tx2, ty2, m);
  // After a refused append, EntDimN - 1 would select the previous dimension, or no valid element
  // when there is none yet.
  if (EntDimN <= before) return;
  TJwwEntDim& r = EntDim[static_cast<std::size_t>(EntDimN - 1)];
  r.att = at;
  r.lin.att = at;
  r.txt.att = at;
  // A text type keeps its own colour; only a free text takes the given one.
  if (r.txt.cn >= 1 && r.txt.cn <= 10) r.txt.att.Col = Mojisyu[static_cast<std::size_t>(r.txt.cn)].mc;
}

void TJGdata::A_Solid2(TJwwEntAttr at, double ax1, double ay1, double ax2, double ay2) {
  const int before = EntSld2N;
  A_Solid2(ax1, ay1, ax2, ay2);
  // Color is not part of att, so the solid keeps the fill from w_SlCol whatever at holds.
  StampAppended(EntSld2, EntSld2N, before, at);
}

void TJGdata::A_Solid3(TJwwEntAttr at, double ax1, double ay1, double ax2, double ay2,
                       double ax3, double ay3) {
  const int before = EntSld3N;
  A_Solid3(ax1, ay1, ax2, ay2, ax3, ay3);
  StampAppended(EntSld3, EntSld3N, before, at);
}

// A four-point solid that folds into a three-point one takes the given
// attributes too: the caller asked for them, whatever the shape became.
void TJGdata::A_Solid4(TJwwEntAttr at, double ax1, double ay1, double ax2, double ay2,
                       double ax3, double ay3, double ax4, double ay4) {
  // Both counts are needed because the append may land in either list. If the solid folds while
  // EntSld3N is 7, that count becomes 8 and EntSld3[7] is stamped, while the call for EntSld4 does
  // nothing.
  const int before4 = EntSld4N;
  const int before3 = EntSld3N;
  A_Solid4(ax1, ay1, ax2, ay2, ax3, ay3, ax4, ay4);
  StampAppended(EntSld4, EntSld4N, before4, at);
  StampAppended(EntSld3, EntSld3N, before3, at);
}

void TJGdata::A_SolidC(TJwwEntAttr at, double ax, double ay, double ar, double ah, double aka,
                       double asa, double ada, int acod) {
  const int before = EntSldCN;
  A_SolidC(ax, ay, ar, ah, aka, asa, ada, acod);
  StampAppended(EntSldC, EntSldCN, before, at);
}

void TJGdata::A_SolidD(TJwwEntAttr at, double ax, double ay, double ar, double ah, double aka,
                       double asa, double ada, int acod) {
  // The count must belong to the list that A_SolidD fills. With EntSldCN no growth would be seen
  // and at would be lost.
  const int before = EntSldEN;
  A_SolidD(ax, ay, ar, ah, aka, asa, ada, acod);
  StampAppended(EntSldE, EntSldEN, before, at);
}

void TJGdata::A_SolidO(TJwwEntAttr at, double ax, double ay, double ar, double ah, double aka,
                       double asa, double ada, double ari) {
  const int before = EntSldON;
  A_SolidO(ax, ay, ar, ah, aka, asa, ada, ari);
  StampAppended(EntSldO, EntSldON, before, at);
}

void TJGdata::A_SolidG(TJwwEntAttr at, double ax, double ay, double ar, double ah, double aka,
                       double asa, double ada, double ari) {
  // Rings of this kind have their own list and count, separate from those of A_SolidO.
  const int before = EntSldGN;
  A_SolidG(ax, ay, ar, ah, aka, asa, ada, ari);
  StampAppended(EntSldG, EntSldGN, before, at);
}
