// The drawing-data container: construction, defaults, release, and the
// steps that every producer of entities shares.
#include "JwwGaibu.h"

#include <deque>
#include <map>
#include <tuple>
#include <utility>

namespace {

// Drops the elements and the storage of a list (clear() alone keeps the
// capacity).
template <typename T>
void Release(std::vector<T>& list) {
  std::vector<T>().swap(list);
}

// Gives a list exactly n value-initialised entries and nothing more.
template <typename T>
void ResetTo(std::vector<T>& list, std::size_t n) {
  Release(list);
  list.resize(n);
}

}  // namespace

// Layer groups, layers and flags outside a packed word: one row per
// combination met, never removed, so that a row number stays valid for every
// record that holds it. A deque keeps rows in place as it grows.
struct TJwwPackedAttr::WideTable {
  std::deque<Wide> rows;
  std::map<std::tuple<int, int, int>, std::uint32_t> row_of;
};

TJwwPackedAttr::WideTable& TJwwPackedAttr::Table() {
  static WideTable table;
  return table;
}

std::uint32_t TJwwPackedAttr::WideRowOf(int lgrp, int lay, int attr) {
  WideTable& table = Table();
  const auto row = static_cast<std::uint32_t>(table.rows.size());
  const auto [it, added] = table.row_of.try_emplace(std::make_tuple(lgrp, lay, attr), row);
  if (added) table.rows.push_back(Wide{lgrp, lay, attr});
  return it->second;
}

const TJwwPackedAttr::Wide& TJwwPackedAttr::WideRowAt(std::uint32_t row) {
  return Table().rows[row];
}

TJGdata::TJGdata() { DataInit(); }

TJGdata::~TJGdata() { DataFree(); }

void TJGdata::DataInit() {
  // The change flags and working attributes start as an output pass starts;
  // the reader's own working state starts empty.
  S_Init();
  w_IPNo = 0;
  w_Attr = 0;
  w_CrvNo = 0;
  w_CrvFl = false;
  w_DimFl = false;

  MojiCode = false;
  Jikukaku = 0.0;
  ZumenFile.clear();
  LGrpScale.fill(1.0);
  ZumenXsize = 1189.0;
  ZumenYsize = 841.0;
  Mojisyu[0] = TJwwMojisyu{};
  for (std::size_t row = 1; row < Mojisyu.size(); ++row)
    Mojisyu[row] = TJwwMojisyu{3.0, 3.0, 0.0, 2};
  RGB.fill(0);
  Zusun = false;
  AreaX1 = AreaY1 = AreaX2 = AreaY2 = 0.0;
  CurLGrp = 0;
  CurLay = 0;
  CurCol = 1;
  CurLtp = 1;
  CurWid = 0;
  CurMjs = 1;
  CurMjsW = 2.0;
  CurMjsH = 2.0;
  CurMjsD = 0.0;
  CurMjsC = 1;
  CurFont.clear();

  ResetTo(IPoints, 100);
  IPointN = 0;
  WidF = false;
  ResetTo(LGrpStat, 16);
  ResetTo(LGrpName, 16);
  ResetTo(LayStat, 256);
  ResetTo(LayName, 256);

  EntN = 0;
  Release(EntNo);
  EntLineN = 0;
  Release(EntLine);
  EntSunLine = TJwwEntLine{};
  EntSunLine.att.Col = 1;
  EntSunLine.att.Ltp = 1;
  EntSunLine.x2 = 1.0;
  EntCircN = 0;
  Release(EntCirc);
  EntArcN = 0;
  Release(EntArc);
  EntTextN = 0;
  Release(EntText);
  EntPntN = 0;
  Release(EntPnt);
  EntMarkN = 0;
  Release(EntMark);
  EntDimN = 0;
  Release(EntDim);
  EntBlkN = 0;
  Release(EntBlk);
  EntSld2N = 0;
  Release(EntSld2);
  EntSld3N = 0;
  Release(EntSld3);
  EntSld4N = 0;
  Release(EntSld4);
  EntSldCN = 0;
  Release(EntSldC);
  EntSldEN = 0;
  Release(EntSldE);
  EntSldON = 0;
  Release(EntSldO);
  EntSldGN = 0;
  Release(EntSldG);
  EndStream();
  t_MemN = 0;
  t_Mem.Release();
  t_PLineN = 0;
  Release(t_PLine);
  aCol = 0;
  aSCol = 0;
}

// Releases the storage only; the counts keep their values, as callers that
// look at the container after the release expect.
void TJGdata::DataFree() {
  Release(LGrpStat);
  Release(LGrpName);
  Release(LayStat);
  Release(LayName);
  Release(IPoints);
  Release(EntNo);
  Release(EntLine);
  Release(EntCirc);
  Release(EntArc);
  Release(EntText);
  Release(EntPnt);
  Release(EntMark);
  Release(EntDim);
  Release(EntBlk);
  Release(EntSld2);
  Release(EntSld3);
  Release(EntSld4);
  Release(EntSldC);
  Release(EntSldE);
  Release(EntSldO);
  Release(EntSldG);
  EndStream();
  t_Mem.Release();
  Release(t_PLine);
}

void TJGdata::CopyEntAttr(TJwwEntAttr& a1, const TJwwEntAttr& a2) { a1 = a2; }

void TJGdata::AddEntNo(int kind, int no) {
  AppendInBlocks(EntNo, EntN) = TJwwEntNo{kind, no};
}

void TJGdata::GetWorkAttr(TJwwEntAttr& att) {
  att.IPNo = w_IPNo;
  att.LGrp = w_LGrp;
  att.Lay = w_Lay;
  att.Col = w_Col;
  att.Ltp = w_Ltp;
  att.Wid = w_Wid;
  att.Attr = w_Attr;
}

void TJGdata::GetWorkAttr(TJwwPackedAttr& att) {
  att = TJwwEntAttr{w_IPNo, w_LGrp, w_Lay, w_Col, w_Ltp, w_Wid, w_Attr};
}
