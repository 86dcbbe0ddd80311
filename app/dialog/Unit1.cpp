// The main dialog: layout, the count at show, the settings file's load and
// save, the four buttons and the conversion pass at close.
#include "Unit1.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "BenchBuild.h"
#include "DrawingModel.h"
#include "MyFunc.h"
#include "Platform.h"
#include "SettingsFile.h"
#include "SxfCatalog.h"

using forms::TAlign;
using forms::TBevelCut;
using forms::TColor;
using forms::TControl;

namespace {

constexpr TColor clMoneyGreen = forms::clMoneyGreen;
constexpr TColor clWhite = forms::clWhite;
constexpr TColor clBtnFace = forms::clBtnFace;

using dialogfacts::kColours;
using dialogfacts::kLineTypes;
constexpr int kColourRows = kColours.rows;  // SG1 rows 1..256: colours 101..356
constexpr int kLtpRows = kLineTypes.rows;   // SG2 rows 1..32: line types 31..62
constexpr int kColourValueCol = kColours.value_col;
constexpr int kLtpValueCol = kLineTypes.value_col;
constexpr int kFirstColour = kColours.first_code, kLastColour = kColours.LastCode();
constexpr int kFirstLtp = kLineTypes.first_code, kLastLtp = kLineTypes.LastCode();

// The smallest client area: the buttons whole (Button4 ends at 510, with
// Button1's margin of 4 after it), and beside the splitter's default place
// both grids wide enough for their SXF-No column and their value column,
// and high enough for the header row and three rows with the help lines
// below.
constexpr int kMinClientWidth = 514;
constexpr int kMinClientHeight = 240;

constexpr int kProgressStep = 100;

const std::u16string kTitle = u"q274－SXF→通常・線色線種変更２";
const std::u16string kCountingText = u"カウント中(ESC:中断)：";
const std::u16string kConvertingText = u"処理中(ESC:中断)：";
const std::u16string kWritingText = u"ファイル生成中です";

// What the user is told when the selection does not fit in memory; the
// size of the exchange file (named exchange) stands for the size of the
// selection.
std::u16string OutOfMemoryText(const std::u16string& exchange, std::uint64_t bytes) {
  const auto digits = [](std::uint64_t v) {
    std::u16string out;
    do {
      out.insert(out.begin(), static_cast<char16_t>(u'0' + v % 10));
      v /= 10;
    } while (v != 0);
    return out;
  };
  const std::uint64_t tenths = bytes / 100000 + (bytes % 100000 >= 50000 ? 1 : 0);
  return u"メモリが足りないため、選択された図形データ（" + exchange + u"、" + digits(tenths / 10) + u"." +
         digits(tenths % 10) + u" MB、" + digits(bytes) + u" バイト）を処理できませんでした。\n" + exchange +
         u" も設定ファイルも変更していません。";
}

// The one message after a close that could not write a file: which file
// and the system's reason, what stays as it was, and what to try.
std::u16string WriteFailureText(const std::optional<TForm1::TWriteFailure>& exchange,
                                const std::optional<TForm1::TWriteFailure>& settings) {
  std::u16string text;
  const auto add = [&text](const std::u16string& what, const TForm1::TWriteFailure& failure) {
    if (!text.empty()) text += u"\n\n";
    text += what + u"\n\n" + failure.path;
    if (!failure.reason.empty()) text += u"\n" + failure.reason;
  };
  if (exchange) add(u"図面データを書き込めませんでした。図面は変更されていません。", *exchange);
  if (settings) add(u"設定ファイルを書き込めませんでした。今回の設定は保存されていません。", *settings);
  text += u"\n\nディスクの空き領域を増やすか、q274 を別のフォルダーに置いて、もう一度実行してください。"
          u"ほかのプログラムがファイルを使用中の場合は、少し待ってからもう一度実行してください。";
  return text;
}

const char16_t* const kSG1Headers[] = {u"SXF-No", u"線数", u"円弧", u"文字",
                                       u"点マ",   u"寸法", u"ｿﾘｯﾄﾞ", u"値"};
const char16_t* const kSG2Headers[] = {u"SXF-No", u"線数", u"円弧", u"寸法", u"値"};

// Default mapping: value for each SG1 row 1..256 (rows 17.. share 2).
int DefaultColour(int row) {
  static constexpr int first_rows[] = {2, 8, 3, 6, 4, 5, 1, 2, 5, 4, 4, 3, 6, 5, 2, 2};
  return row <= 16 ? first_rows[row - 1] : 2;
}

// Default mapping: value for each SG2 row 1..32.
int DefaultLtp(int row) {
  static constexpr int first_rows[] = {1, 4, 3, 5, 7, 7, 2, 6, 8, 6, 6};
  if (row <= 11) return first_rows[row - 1];
  return row <= 15 ? 8 : 1;
}

// Folder part of path, with the final separator.
std::u16string FolderOf(const std::u16string& path) {
  const std::u16string separators{platform::PathSeparator(), u'/'};
  const std::size_t at = path.find_last_of(separators);
  return at == std::u16string::npos ? std::u16string() : path.substr(0, at + 1);
}

// path with its extension (from the last dot of the file name) replaced.
std::u16string WithExtension(const std::u16string& path, std::u16string_view extension) {
  const std::u16string separators{platform::PathSeparator(), u'/'};
  const std::size_t name_at = path.find_last_of(separators);
  const std::size_t dot = path.find_last_of(u'.');
  const bool has_extension =
      dot != std::u16string::npos && (name_at == std::u16string::npos || dot > name_at);
  std::u16string out = has_extension ? path.substr(0, dot) : path;
  out += extension;
  return out;
}

// ------------------------------------------------ what the grids show more

using TStringGrid = forms::TStringGrid;

TColor ColourOf(const sxfcatalog::Rgb& c) {
  return static_cast<TColor>(c.r) | static_cast<TColor>(c.g) << 8 | static_cast<TColor>(c.b) << 16;
}

TStringGrid::TCellHint HintOf(const sxfcatalog::Tip& tip) {
  TStringGrid::TCellHint hint{tip.text, std::nullopt};
  if (tip.swatch) hint.swatch = ColourOf(*tip.swatch);
  return hint;
}

// SG1's number cells show the SXF predefined colour of their row; its value
// cells the normal pen colour OK would store, in the drawing's own screen
// colour (nothing for no change or a value OK refuses).
TStringGrid::TCellMark ColourMark(const TStringGrid& grid, int col, int row) {
  if (row < grid.FixedRows() || row >= grid.RowCount()) return {};
  if (col == kColourValueCol) {
    const int value = sxfcatalog::ColourValueOf(grid.Cell(col, row)).value_or(0);
    if (value == 0) return {};
    return {TStringGrid::TCellMark::Kind::Swatch, drawing::ScreenColour(value, 0), {}};
  }
  const std::optional<sxfcatalog::Colour> colour = sxfcatalog::ColourOfRow(row);
  if (col != 0 || !colour) return {};
  return {TStringGrid::TCellMark::Kind::Swatch, ColourOf(colour->rgb), {}};
}

// SG2's number cells show a sample of the SXF predefined line type; its
// value cells one of the normal line type OK would store, with the dashes
// the drawing draws it with.
TStringGrid::TCellMark LineTypeMark(const TStringGrid& grid, int col, int row) {
  if (row < grid.FixedRows() || row >= grid.RowCount()) return {};
  if (col == kLtpValueCol) {
    const int value = sxfcatalog::LineTypeValueOf(grid.Cell(col, row)).value_or(0);
    if (value == 0) return {};
    return {TStringGrid::TCellMark::Kind::LineSample, 0, drawing::Dashes(value)};
  }
  const std::optional<sxfcatalog::LineType> type = sxfcatalog::LineTypeOfRow(row);
  if (col != 0 || !type) return {};
  return {TStringGrid::TCellMark::Kind::LineSample, 0, type->dashes};
}

// The tip of a number cell tells the row's SXF colour or line type, that of
// a value cell what OK makes of the value.
TStringGrid::TCellHint GridHint(const TStringGrid& grid, int col, int row,
                                sxfcatalog::Tip (*row_tip)(int),
                                sxfcatalog::Tip (*value_tip)(std::u16string_view)) {
  if (row < grid.FixedRows() || row >= grid.RowCount()) return {};
  if (col == 0) return HintOf(row_tip(row));
  if (col == grid.ColCount() - 1) return HintOf(value_tip(grid.Cell(col, row)));
  return {};
}

// Ctrl+Down / Ctrl+Up: to the next or previous row that shows a count.
TStringGrid::TJump JumpTarget(const TStringGrid& grid, bool down) {
  const sxfcatalog::RowJump jump = sxfcatalog::JumpToRowInUse(
      grid, down ? sxfcatalog::Direction::kDown : sxfcatalog::Direction::kUp);
  return {jump.row, jump.Beeps()};
}

}  // namespace

TForm1::TForm1(std::u16string exe_path) : forms::TForm(u"Form1"), exe_path_(std::move(exe_path)) {
  // The form as designed: every component with its alignment, design
  // bounds (96 dpi, client coordinates of its parent), tab order, colour and
  // caption. The form's client area is 593 x 449.
  struct Design {
    TControl* control;
    TAlign align;
    int left, top, width, height;
    int tab_order;
    TColor colour;
    const char16_t* caption;
  };
  const Design design[] = {
      {&Panel1, TAlign::alClient, 0, 0, 593, 408, 0, clMoneyGreen, u""},
      {&Panel2, TAlign::alBottom, 0, 408, 593, 41, 1, clMoneyGreen, u""},
      {&Button1, TAlign::alNone, 4, 4, 85, 35, 0, clBtnFace, u"ＯＫ (&Y)"},
      {&Button2, TAlign::alNone, 100, 4, 130, 35, 1, clBtnFace, u"キャンセル (&N)"},
      {&Button3, TAlign::alNone, 240, 4, 130, 35, 2, clBtnFace, u"デフォルト設定 (&D)"},
      {&Button4, TAlign::alNone, 380, 4, 130, 35, 3, clBtnFace, u"設定クリア (&Z)"},
      {&Panel3, TAlign::alLeft, 1, 1, 353, 358, 0, clWhite, u""},
      {&Panel5, TAlign::alTop, 1, 1, 351, 24, 0, clMoneyGreen, u"SXF線色変更設定"},
      {&SG1, TAlign::alClient, 1, 25, 351, 332, 1, clMoneyGreen, u""},
      {&Splitter1, TAlign::alLeft, 354, 1, 3, 358, 0, clMoneyGreen, u""},
      {&Panel4, TAlign::alClient, 357, 1, 235, 358, 1, clWhite, u""},
      {&Panel6, TAlign::alTop, 0, 0, 235, 25, 0, clMoneyGreen, u"SXF線種変更設定"},
      {&SG2, TAlign::alClient, 0, 25, 235, 333, 1, clMoneyGreen, u""},
      {&Label1, TAlign::alBottom, 1, 359, 591, 16, 0, clMoneyGreen, kColours.help},
      {&Label2, TAlign::alBottom, 1, 375, 591, 16, 0, clMoneyGreen, kLineTypes.help},
      {&LabelM, TAlign::alBottom, 1, 391, 591, 16, 0, clMoneyGreen, u"LabelM"},
  };

  SetCaption(kTitle);
  Color = clMoneyGreen;
  FontName = u"Tahoma";
  FontHeight = 13;
  ClientWidth = 593;
  ClientHeight = 449;
  SetClientSize(ClientWidth, ClientHeight);
  MinClientWidth = kMinClientWidth;
  MinClientHeight = kMinClientHeight;
  for (const Design& d : design) {
    d.control->Align = d.align;
    d.control->TabOrder = d.tab_order;
    d.control->Color = d.colour;
    d.control->SetCaption(d.caption);
    d.control->SetBounds(d.left, d.top, d.width, d.height);
  }

  Panel3.BevelOuter = TBevelCut::bvLowered;
  Panel4.BevelOuter = TBevelCut::bvNone;
  Splitter1.Target = &Panel3;
  LabelM.Centered = true;

  // Enter clicks Button1; Escape clicks Button2, the first of the three
  // cancel buttons in tab order.
  Button1.Default = true;
  Button2.Cancel = true;
  Button3.Cancel = true;
  Button4.Cancel = true;
  Button3.TabStop = false;
  Button4.TabStop = false;

  SG1.SetSize(kColours.columns, kColourRows + 1, kColourValueCol, 1);
  SG2.SetSize(kLineTypes.columns, kLtpRows + 1, kLtpValueCol, 1);
  for (forms::TStringGrid* grid : {&SG1, &SG2}) {
    grid->DefaultColWidth = 40;
    grid->DefaultRowHeight = 24;
    grid->FixedColor = clMoneyGreen;
    grid->NumericCells = true;
    grid->MaxLength = dialogfacts::kValueMaxLength;
    // The SXF-No column stays in view: the user sees which row is typed in.
    grid->FrozenCols = 1;
    grid->OnJumpTarget = JumpTarget;
    grid->OnUserChange = [this](const std::function<void()>& change) { ChangeValueCells(change); };
    grid->OnUndo = [this] { Undo(); };
    grid->OnRedo = [this] { Redo(); };
  }
  SG1.OnContextMenu = [this] { return GridMenu(SG1); };
  SG2.OnContextMenu = [this] { return GridMenu(SG2); };
  SG1.OnCellMark = [this](int col, int row) { return ColourMark(SG1, col, row); };
  SG2.OnCellMark = [this](int col, int row) { return LineTypeMark(SG2, col, row); };
  SG1.OnCellHint = [this](int col, int row) {
    return GridHint(SG1, col, row, sxfcatalog::ColourRowTip, sxfcatalog::ColourValueTip);
  };
  SG2.OnCellHint = [this](int col, int row) {
    return GridHint(SG2, col, row, sxfcatalog::LineTypeRowTip, sxfcatalog::LineTypeValueTip);
  };

  OnShow = [this] { FormShow(); };
  OnClose = [this] { FormClose(); };
  Button1.OnClick = [this] { Button1Click(); };
  Button2.OnClick = [this] { Button2Click(); };
  Button3.OnClick = [this] { Button3Click(); };
  Button4.OnClick = [this] { Button4Click(); };

  Realign();
}

TForm1::~TForm1() = default;

// ------------------------------------------------------------------- show

void TForm1::FormShow() {
  try {
    ShowAndCount();
  } catch (const std::bad_alloc&) {
    GiveUpOutOfMemory();
  }
}

void TForm1::ShowAndCount() {
  AppPath = FolderOf(exe_path_);
  DatFile = WithExtension(exe_path_, u".dat");
  // A run killed while writing may have left temporary files beside both.
  platform::RemoveStaleTemporaries(AppPath + kExchangeFile);
  platform::RemoveStaleTemporaries(DatFile);
  OpenDatFile();
  LabelM.SetCaption(u"");
  OKflag = false;

  for (int c = 0; c < kColours.columns; ++c) SG1.SetCell(c, 0, kSG1Headers[c]);
  for (int r = 1; r <= kColourRows; ++r) {
    SG1.SetCell(0, r, IStr(r));
    for (int c = 1; c <= kColours.CountCols(); ++c) SG1.SetCell(c, r, u"");
    SG1.SetCell(kColourValueCol, r, IStr(cl[kColours.CodeOfRow(r)]));
  }
  for (int c = 0; c < kLineTypes.columns; ++c) SG2.SetCell(c, 0, kSG2Headers[c]);
  for (int r = 1; r <= kLtpRows; ++r) {
    SG2.SetCell(0, r, IStr(r));
    for (int c = 1; c <= kLineTypes.CountCols(); ++c) SG2.SetCell(c, r, u"");
    SG2.SetCell(kLtpValueCol, r, IStr(tp[kLineTypes.CodeOfRow(r)]));
    if (r == 16) SG2.SetCell(0, r, u"---");
  }

  JG = std::make_unique<TJGdata>();

  // The window is visible while the selection is read and counted, so that
  // the progress text can be seen.
  RevealNow();
  benchbuild::Mark("window");
  JG->OpenTempFile(AppPath + kExchangeFile);
  JG->S_Init();
  benchbuild::Mark("read");
  TellUnreadExchange();
  CountEntities();
  benchbuild::Mark("count");
}

// A selection that could not be read whole is never converted: what was
// read is not the drawing, and ＯＫ would write it back without the rest.
void TForm1::TellUnreadExchange() {
  exchange_unread_ = !JG->ReadFailure().empty();
  if (!exchange_unread_ || Backend() == nullptr) return;
  Backend()->ShowMessage(kTitle,
                         u"図面データを読み込めませんでした。ＯＫ を押しても図面は変更されません。\n\n" +
                             AppPath + kExchangeFile + u"\n" + JG->ReadFailure() +
                             u"\n\nほかのプログラムがこのファイルを使用していないか確かめて、"
                             u"CAD プログラムからもう一度実行してください。",
                         forms::TMessageKind::Error);
}

void TForm1::GiveUpOutOfMemory() {
  out_of_memory_ = true;
  JG.reset();  // a streamed output's temporary file goes with it
  LabelM.SetCaption(u"");
  if (Backend() != nullptr) {
    const std::uint64_t bytes = platform::FileSize(FolderOf(exe_path_) + kExchangeFile);
    Backend()->ShowMessage(kTitle, OutOfMemoryText(kExchangeFile, bytes), forms::TMessageKind::Error);
  }
  Close();
}

int RunMainForm(forms::TBackend& backend, const std::function<int(TForm1&)>& run,
                const std::u16string& exe_path) {
  std::unique_ptr<TForm1> form;
  try {
    form = exe_path.empty() ? std::make_unique<TForm1>() : std::make_unique<TForm1>(exe_path);
    form->AttachBackend(backend);
    return run(*form);
  } catch (const std::bad_alloc&) {
    // Handled below, out of the handler's stack.
  }
  // A form that has closed has had its end: it told the user, or wrote both
  // files before the failure.
  if (form && form->Closed()) return 1;
  try {
    if (form) {
      form->GiveUpOutOfMemory();
    } else {
      // Not even the form could be made; what it holds is given back.
      const std::u16string exchange =
          FolderOf(exe_path.empty() ? platform::ExecutablePath() : exe_path) + TForm1::kExchangeFile;
      backend.ShowMessage(kTitle, OutOfMemoryText(TForm1::kExchangeFile, platform::FileSize(exchange)),
                          forms::TMessageKind::Error);
    }
  } catch (const std::bad_alloc&) {
    // Not even the message fits; both files are as they were all the same.
  }
  return 0;
}

void TForm1::ShowProgress(const std::u16string& prefix, int i, int count) {
  std::u16string text = prefix;
  AppendIStr(text, i + 1);
  text += u'／';
  AppendIStr(text, count);
  LabelM.SetCaption(std::move(text));
  LabelM.Repaint();
}

void TForm1::CountCol(int ACol, int code) {
  if (kColours.HasCode(code)) ++col_counts_[kColours.RowOfCode(code)][ACol];
}

void TForm1::CountLtp(int ACol, int code) {
  if (kLineTypes.HasCode(code)) ++ltp_counts_[kLineTypes.RowOfCode(code)][ACol];
}

// Counts the entities per SXF colour and line type as integers and writes
// the cells once at the end.
void TForm1::CountEntities() {
  col_counts_ = {};
  ltp_counts_ = {};
  const TJGdata& d = *JG;
  // Columns: 1 lines, 2 circles and arcs, 3 texts, 4 points and marks,
  // 5 dimensions, 6 solids; only lines, circles, arcs and dimension lines
  // have a line type that counts.
  const auto pen = [this](int column, const TJwwPackedAttr& att) {
    CountCol(column, att.Col);
    CountLtp(column, att.Ltp);
  };
  const auto solid = [this](const TJwwPackedAttr& att) { CountCol(6, att.Col); };
  // One handler per kind, so that a kind without one does not compile.
  const TJwwVisit counter{
      [&](TJwwKindTag<kKindLine>, const TJwwEntLine& l) { pen(1, l.att); },
      [&](TJwwKindTag<kKindCircle>, const TJwwEntCircle& c) { pen(2, c.att); },
      [&](TJwwKindTag<kKindArc>, const TJwwEntArc& a) { pen(2, a.att); },
      [this](TJwwKindTag<kKindText>, const TJwwEntText& t) { CountCol(3, t.att.Col); },
      [this](TJwwKindTag<kKindPoint>, const TJwwEntPnt& p) { CountCol(4, p.att.Col); },
      [this](TJwwKindTag<kKindMark>, const TJwwEntMark& m) { CountCol(4, m.att.Col); },
      [this](TJwwKindTag<kKindDim>, const TJwwEntDim& m) {
        CountCol(5, m.lin.att.Col);
        CountLtp(3, m.lin.att.Ltp);
        CountCol(5, m.txt.att.Col);
      },
      [&](TJwwKindTag<kKindSolid2>, const TJwwEntSld2& s) { solid(s.att); },
      [&](TJwwKindTag<kKindSolid3>, const TJwwEntSld3& s) { solid(s.att); },
      [&](TJwwKindTag<kKindSolid4>, const TJwwEntSld4& s) { solid(s.att); },
      [&](TJwwKindTag<kKindSolidC>, const TJwwEntSldC& s) { solid(s.att); },
      [&](TJwwKindTag<kKindSolidE>, const TJwwEntSldC& s) { solid(s.att); },
      [&](TJwwKindTag<kKindSolidO>, const TJwwEntSldD& s) { solid(s.att); },
      [&](TJwwKindTag<kKindSolidG>, const TJwwEntSldD& s) { solid(s.att); },
  };
  bool stopped = false;
  for (int i = 0; i < d.EntN; ++i) {
    if (i % kProgressStep == 0) {
      ShowProgress(kCountingText, i, d.EntN);
      if (EscPressed()) {
        stopped = true;
        break;
      }
    }
    d.VisitEntry(i, counter);
  }
  WriteCounts();
  LabelM.SetCaption(u"");
  LabelM.Repaint();
  // The press that stopped the count must not also cancel the dialog.
  if (stopped && Backend() != nullptr) Backend()->DiscardQueuedEscapeKeys();
}

void TForm1::WriteCounts() {
  for (int r = 1; r <= kColourRows; ++r) {
    for (int c = 1; c <= kColours.CountCols(); ++c) {
      if (col_counts_[r][c] > 0) SG1.SetCell(c, r, IStr(col_counts_[r][c]));
    }
  }
  for (int r = 1; r <= kLtpRows; ++r) {
    for (int c = 1; c <= kLineTypes.CountCols(); ++c) {
      if (ltp_counts_[r][c] > 0) SG2.SetCell(c, r, IStr(ltp_counts_[r][c]));
    }
  }
}

// --------------------------------------------------------- settings file

void TForm1::OpenDatFile() {
  dat_unreadable_ = false;
  // A failed allocation goes up to the show, which tells the user; read as
  // missing, the file would be written over with the defaults at close.
  platform::FileBytes bytes;
  if (FileExistsZ(DatFile) && !platform::ReadWholeFile(DatFile, bytes)) {
    dat_unreadable_ = true;
    bytes = platform::FileBytes{};
  }
  OpenDatBytes(bytes.view());
}

void TForm1::OpenDatBytes(std::string_view bytes) {
  int given = 0;
  const settingsfile::Settings settings = settingsfile::Read(bytes, &given);
  // The defaults, then each geometry line the file gave, one step at a time
  // in the file's order: the window system may move or size the window
  // after each step (a size beyond the screen, a place off it), and the
  // window's bounds come back into the form before the next.
  const settingsfile::Settings defaults;
  SetBounds(defaults.left, defaults.top, defaults.width, defaults.height);
  Panel3.SetWidth(defaults.panel3_width);
  SG1.SetColWidth(kColourValueCol, defaults.colour_value_width);
  SG2.SetColWidth(kLtpValueCol, defaults.line_type_value_width);
  if (given >= 1) SetBounds(settings.left, Top(), Width(), Height());
  if (given >= 2) SetBounds(Left(), settings.top, Width(), Height());
  if (given >= 3) SetBounds(Left(), Top(), settings.width, Height());
  if (given >= 4) SetBounds(Left(), Top(), Width(), settings.height);
  if (given >= 5) Panel3.SetWidth(settings.panel3_width);
  if (given >= 6) SG1.SetColWidth(kColourValueCol, settings.colour_value_width);
  if (given >= 7) SG2.SetColWidth(kLtpValueCol, settings.line_type_value_width);
  cl.fill(0);
  tp.fill(0);
  for (int r = 1; r <= kColourRows; ++r) cl[kColours.CodeOfRow(r)] = settings.colours[r - 1];
  for (int r = 1; r <= kLtpRows; ++r) tp[kLineTypes.CodeOfRow(r)] = settings.line_types[r - 1];
  raised_width_.reset();
  raised_height_.reset();
  const int stored_width = settings.width, stored_height = settings.height;

  // A position saved on a monitor that is gone is brought back on screen.
  if (Backend() != nullptr) {
    const forms::TRect r = Backend()->PlaceOnScreen(Bounds());
    if (!(r == Bounds())) SetBounds(r.Left, r.Top, r.Width(), r.Height());
  }
  // A window whose stored size is below its minimum opens at the minimum;
  // the file keeps the stored size until the user resizes the window.
  if (stored_width < Width()) raised_width_ = TRaisedSize{stored_width, Width()};
  if (stored_height < Height()) raised_height_ = TRaisedSize{stored_height, Height()};
}

int TForm1::SavedSize(const std::optional<TRaisedSize>& raised, int shown) {
  return raised && raised->opened == shown ? raised->stored : shown;
}

std::optional<TForm1::TWriteFailure> TForm1::SaveDatFile() {
  if (DatFile.empty()) return std::nullopt;
  // A file that is there but could not be read keeps what it holds, and the
  // user is told that this run's settings were not stored.
  if (dat_unreadable_) return TWriteFailure{DatFile, u"開いたときに読み込めなかったため、上書きしていません。"};
  // Written through a temporary file: a failed write, for want of memory
  // too, keeps the earlier file and with it the user's mapping.
  try {
    if (platform::WriteFileReplacing(DatFile, DatBytes())) return std::nullopt;
    return TWriteFailure{DatFile, platform::LastFileErrorText()};
  } catch (const std::bad_alloc&) {
  }
  try {
    return TWriteFailure{DatFile, u"メモリが不足しています。"};
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // not even the words fit
  }
}

settingsfile::Settings TForm1::StoredSettings() const {
  settingsfile::Settings settings;
  settings.left = Left();
  settings.top = Top();
  settings.width = SavedSize(raised_width_, Width());
  settings.height = SavedSize(raised_height_, Height());
  settings.panel3_width = Panel3.Width();
  settings.colour_value_width = SG1.ColWidth(kColourValueCol);
  settings.line_type_value_width = SG2.ColWidth(kLtpValueCol);
  for (int r = 1; r <= kColourRows; ++r) settings.colours[r - 1] = cl[kColours.CodeOfRow(r)];
  for (int r = 1; r <= kLtpRows; ++r) settings.line_types[r - 1] = tp[kLineTypes.CodeOfRow(r)];
  return settings;
}

std::string TForm1::DatBytes() const { return settingsfile::Write(StoredSettings()); }

// ----------------------------------------------------------------- buttons

// A value typed into a cell counts even when the editor is still open.
void TForm1::EndGridEdits() {
  SG1.EndEdit();
  SG2.EndEdit();
}

void TForm1::Button1Click() {
  EndGridEdits();
  // An invalid value is answered with a beep and the focus on its row.
  const auto refuse = [](forms::TStringGrid& grid, int row) {
    platform::DefaultBeep();
    grid.SetRow(row);
    grid.SetFocus();
  };
  for (int r = 1; r <= kColourRows; ++r) {
    const int v = StrToIntZ(SG1.Cell(kColourValueCol, r));
    if (!ColourValueAccepted(v)) return refuse(SG1, r);
  }
  for (int r = 1; r <= kLtpRows; ++r) {
    const int v = StrToIntZ(SG2.Cell(kLtpValueCol, r));
    if (!LtpValueAccepted(v)) return refuse(SG2, r);
  }
  for (int r = 1; r <= kColourRows; ++r) cl[kColours.CodeOfRow(r)] = StrToIntZ(SG1.Cell(kColourValueCol, r));
  for (int r = 1; r <= kLtpRows; ++r) tp[kLineTypes.CodeOfRow(r)] = StrToIntZ(SG2.Cell(kLtpValueCol, r));
  OKflag = true;
  Close();
}

void TForm1::Button2Click() {
  OKflag = false;
  Close();
}

void TForm1::Button3Click() {
  ChangeValueCells([this] {
    for (int r = 1; r <= kColourRows; ++r) SG1.SetCell(kColourValueCol, r, IStr(DefaultColour(r)));
    for (int r = 1; r <= kLtpRows; ++r) SG2.SetCell(kLtpValueCol, r, IStr(DefaultLtp(r)));
  });
}

void TForm1::Button4Click() {
  ChangeValueCells([this] {
    for (int r = 1; r <= kColourRows; ++r) SG1.SetCell(kColourValueCol, r, u"0");
    for (int r = 1; r <= kLtpRows; ++r) SG2.SetCell(kLtpValueCol, r, u"0");
  });
}

// ------------------------------------------------------------ undo, redo

std::vector<std::u16string> TForm1::ValueCells() const {
  std::vector<std::u16string> cells;
  cells.reserve(kColourRows + kLtpRows);
  for (int r = 1; r <= kColourRows; ++r) cells.push_back(SG1.Cell(kColourValueCol, r));
  for (int r = 1; r <= kLtpRows; ++r) cells.push_back(SG2.Cell(kLtpValueCol, r));
  return cells;
}

std::vector<TGridPlace> TForm1::GridPlaces() const {
  std::vector<TGridPlace> places;
  for (const forms::TStringGrid* grid : {&SG1, &SG2}) {
    const int anchor = grid->Row() == grid->SelectionTop() ? grid->SelectionBottom()
                                                           : grid->SelectionTop();
    places.push_back({grid->Row(), anchor, grid->Col()});
  }
  return places;
}

forms::TStringGrid& TForm1::GridOfCell(int cell, int& col, int& row) {
  if (cell < kColourRows) {
    col = kColourValueCol;
    row = cell + 1;
    return SG1;
  }
  col = kLtpValueCol;
  row = cell - kColourRows + 1;
  return SG2;
}

void TForm1::ChangeValueCells(const std::function<void()>& change) {
  // A change inside a change is part of the outer one.
  if (changing_ > 0) {
    change();
    return;
  }
  // An open edit is a change of its own, before this one.
  EndGridEdits();
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  };
  const std::vector<std::u16string> before = ValueCells();
  TUndoStep step;
  step.before = GridPlaces();
  {
    Depth depth(changing_);
    change();
  }
  std::vector<std::u16string> after = ValueCells();
  for (std::size_t k = 0; k < after.size(); ++k) {
    if (after[k] != before[k]) {
      step.cells.push_back({static_cast<int>(k), before[k], std::move(after[k])});
    }
  }
  if (step.cells.empty()) return;
  step.after = GridPlaces();
  history_.Record(std::move(step));
}

bool TForm1::CanUndo() const { return history_.CanUndo(); }

bool TForm1::CanRedo() const { return history_.CanRedo(); }

void TForm1::Undo() {
  EndGridEdits();
  if (const TUndoStep* step = history_.Undo()) ApplyStep(*step, false);
}

void TForm1::Redo() {
  EndGridEdits();
  if (const TUndoStep* step = history_.Redo()) ApplyStep(*step, true);
}

void TForm1::ApplyStep(const TUndoStep& step, bool forward) {
  for (const TCellChange& change : step.cells) {
    int col = 0, row = 0;
    GridOfCell(change.cell, col, row).SetCell(col, row, forward ? change.after : change.before);
  }
  const std::vector<TGridPlace>& places = forward ? step.after : step.before;
  forms::TStringGrid* grids[] = {&SG1, &SG2};
  for (std::size_t g = 0; g < places.size() && g < 2; ++g) {
    grids[g]->SetCol(places[g].col);
    grids[g]->SetRow(places[g].anchor);
    grids[g]->ExtendTo(places[g].row);
  }
}

// ------------------------------------------------------------------ close

void TForm1::FormClose() {
  if (OnCloseDrawing) OnCloseDrawing();  // it draws from JG, which goes below
  benchbuild::Mark("dialog");
  if (out_of_memory_) return;  // given up at show: neither file is written
  std::optional<TWriteFailure> exchange_failure;
  try {
    if (OKflag && JG && !exchange_unread_) exchange_failure = Convert();
  } catch (const std::bad_alloc&) {
    GiveUpOutOfMemory();
    return;
  }
  JG.reset();
  const std::optional<TWriteFailure> settings_failure = SaveDatFile();
  TellWriteFailures(exchange_failure, settings_failure);
}

void TForm1::TellWriteFailures(const std::optional<TWriteFailure>& exchange,
                               const std::optional<TWriteFailure>& settings) {
  if ((!exchange && !settings) || Backend() == nullptr) return;
  try {
    Backend()->ShowMessage(kTitle, WriteFailureText(exchange, settings), forms::TMessageKind::Error);
  } catch (const std::bad_alloc&) {
    // Without the memory for the words the files are still as they were.
  }
}

void TForm1::SendCol(TJGdata& out, int col) {
  if (col <= 9) {
    out.S_Col(col, kNumberAsGiven);
  } else if (col >= kFirstColour && col <= kLastColour) {
    out.S_Col(cl[col] != 0 ? cl[col] : col, kNumberAsGiven);
  }
}

void TForm1::SendLtp(TJGdata& out, int ltp) {
  if (ltp <= 19) {
    out.S_Ltp(ltp, kNumberAsGiven);
  } else if (ltp >= kFirstLtp && ltp <= kLastLtp) {
    out.S_Ltp(tp[ltp] != 0 ? tp[ltp] : ltp, kNumberAsGiven);
  }
}

// A mapped SXF text colour is sent with text type 0, so that the text keeps
// its own sizes with the new colour.
void TForm1::SendTextColour(TJGdata& out, int col, int cn, double mw, double mh, double md) {
  if (col <= 9) {
    out.S_Mjs(cn, mw, mh, md, col, kNumberAsGiven);
  } else if (col >= kFirstColour && col <= kLastColour) {
    if (cl[col] != 0) {
      out.S_Mjs(0, mw, mh, md, cl[col], kNumberAsGiven);
    } else {
      out.S_Mjs(cn, mw, mh, md, col, kNumberAsGiven);
    }
  }
}

void TForm1::SendPointColour(TJGdata& out, int col) {
  if (col <= 9) {
    out.S_PCol(col, kNumberAsGiven);
  } else if (col >= kFirstColour && col <= kLastColour) {
    out.S_PCol(cl[col] != 0 ? cl[col] : col, kNumberAsGiven);
  }
}

// Colour 10 marks a solid whose colour is its own RGB value.
void TForm1::SendSolidColour(TJGdata& out, int col, int rgb) {
  if (col == 10) {
    out.S_SCol(rgb);
  } else {
    SendCol(out, col);
  }
}

void TForm1::SendLayers(TJGdata& out, const TJwwPackedAttr& att) {
  out.S_LGrp(att.LGrp());
  out.S_Lay(att.Lay());
}

// Colour and line type through the mapping, then the width.
void TForm1::SendPen(TJGdata& out, const TJwwPackedAttr& att) {
  SendCol(out, att.Col);
  SendLtp(out, att.Ltp);
  out.S_Wid(att.Wid);
}

void TForm1::SendTextAttributes(TJGdata& out, const TJwwEntText& t) {
  SendTextColour(out, t.att.Col, t.cn, t.mw, t.mh, t.md);
  out.S_Mbs(t.cc);
  out.S_Font(t.fo);
}

// Everything a solid sends ahead of its geometry; only some kinds of solid
// carry a width.
void TForm1::SendSolidAttributes(TJGdata& out, const TJwwPackedAttr& att, int rgb, bool with_width) {
  SendLayers(out, att);
  SendSolidColour(out, att.Col, rgb);
  if (with_width) out.S_Wid(att.Wid);
  out.S_Attr(att.Attr());
}

// Sends index entry i of JG to out with its colours and line types mapped.
// open_curve is the curve number of the open polyline bracket, 0 for none.
// Without geometry only the attribute commands go out (their state is what
// the next entities depend on; a solid's flags come with them): no
// brackets and no shapes.
//
// The container's re-emission (TJGdata::SendEnt*, exchange/JwwGaibuWrite.cpp)
// walks the same kinds with the same commands; where they differ, each as
// its callers need (table in docs/development.md, "The two emitters"):
// colours and line types go through cl and tp here, and the numbers 10..100
// and above 356 (20..30 and above 62 for line types) send no command, while
// the re-emission applies uniform overrides and sends every value; a point
// sends no width here; a dimension sends its line's colour, line type and
// width before its text type here, and its text type between colour and
// line type there; line segments are always bracketed here in index order.
template <bool kWithGeometry>
void TForm1::ConvertEntity(TJGdata& out, int i, int& open_curve) {
  const TJGdata& d = *JG;
  d.VisitEntry(i, TJwwVisit{
    [&](TJwwKindTag<kKindLine>, const TJwwEntLine& l) {
      SendLayers(out, l.att);
      SendPen(out, l.att);
      if constexpr (kWithGeometry) {
        out.OpenCurveBracket(l.CrvNo, open_curve);
        out.S_Attr(l.att.Attr());
        out.S_Line(l.x1, l.y1, l.x2, l.y2);
        out.CloseCurveBracketUnlessNext(d, i + 1, open_curve);
      }
    },
    [&](TJwwKindTag<kKindCircle>, const TJwwEntCircle& c) {
      SendLayers(out, c.att);
      SendPen(out, c.att);
      if constexpr (kWithGeometry) {
        out.S_Attr(c.att.Attr());
        out.S_Circle(c.cx, c.cy, c.cr);
      }
    },
    [&](TJwwKindTag<kKindArc>, const TJwwEntArc& a) {
      SendLayers(out, a.att);
      SendPen(out, a.att);
      if constexpr (kWithGeometry) {
        out.S_Attr(a.att.Attr());
        out.S_Arc(a.cx, a.cy, a.cr, a.sa, a.ea, a.he, a.ka);
      }
    },
    [&](TJwwKindTag<kKindText>, const TJwwEntText& t) {
      SendLayers(out, t.att);
      SendTextAttributes(out, t);
      if constexpr (kWithGeometry) {
        out.S_Attr(t.att.Attr());
        out.S_Text(t.no, t.x1, t.y1, t.x2, t.y2, t.st);
      }
    },
    // Points have no width (TJGdata::SendEntPnt sends one).
    [&](TJwwKindTag<kKindPoint>, const TJwwEntPnt& p) {
      SendLayers(out, p.att);
      SendPointColour(out, p.att.Col);
      if constexpr (kWithGeometry) {
        out.S_Attr(p.att.Attr());
        out.S_Ten(p.px, p.py);
      }
    },
    [&](TJwwKindTag<kKindMark>, const TJwwEntMark& m) {
      SendLayers(out, m.att);
      SendPointColour(out, m.att.Col);
      out.S_Wid(m.att.Wid);
      if constexpr (kWithGeometry) {
        out.S_Attr(m.att.Attr());
        out.S_Mark(m.px, m.py, m.bai, m.ang, m.cod);
      }
    },
    // Layers and flags are the dimension's, pen values its line's; the text
    // type comes after the whole pen (TJGdata::SendEntDim sends it between
    // the colour and the line type).
    [&](TJwwKindTag<kKindDim>, const TJwwEntDim& m) {
      const TJwwEntText& t = m.txt;
      SendLayers(out, m.att);
      SendPen(out, m.lin.att);
      SendTextAttributes(out, t);
      if constexpr (kWithGeometry) {
        out.S_Attr(m.att.Attr());
        out.S_Dim(m.lin.x1, m.lin.y1, m.lin.x2, m.lin.y2, t.x1, t.y1, t.x2, t.y2, t.st);
      }
    },
    [&](TJwwKindTag<kKindSolid2>, const TJwwEntSld2& s) {
      SendSolidAttributes(out, s.att, s.Color, true);
      if constexpr (kWithGeometry) out.S_Solid2(s.x1, s.y1, s.x2, s.y2);
    },
    [&](TJwwKindTag<kKindSolid3>, const TJwwEntSld3& s) {
      SendSolidAttributes(out, s.att, s.Color, false);
      if constexpr (kWithGeometry) out.S_Solid3(s.x1, s.y1, s.x2, s.y2, s.x3, s.y3);
    },
    [&](TJwwKindTag<kKindSolid4>, const TJwwEntSld4& s) {
      SendSolidAttributes(out, s.att, s.Color, false);
      if constexpr (kWithGeometry) out.S_Solid4(s.x1, s.y1, s.x2, s.y2, s.x3, s.y3, s.x4, s.y4);
    },
    [&](TJwwKindTag<kKindSolidC>, const TJwwEntSldC& s) {
      SendSolidAttributes(out, s.att, s.Color, false);
      if constexpr (kWithGeometry) out.S_SolidC(s.cx, s.cy, s.cr, s.he, s.ka, s.sa, s.da, s.fl);
    },
    [&](TJwwKindTag<kKindSolidE>, const TJwwEntSldC& s) {
      SendSolidAttributes(out, s.att, s.Color, true);
      if constexpr (kWithGeometry) out.S_SolidD(s.cx, s.cy, s.cr, s.he, s.ka, s.sa, s.da, s.fl);
    },
    [&](TJwwKindTag<kKindSolidO>, const TJwwEntSldD& s) {
      SendSolidAttributes(out, s.att, s.Color, false);
      if constexpr (kWithGeometry) out.S_SolidO(s.cx, s.cy, s.cr, s.he, s.ka, s.sa, s.da, s.ri);
    },
    [&](TJwwKindTag<kKindSolidG>, const TJwwEntSldD& s) {
      SendSolidAttributes(out, s.att, s.Color, false);
      if constexpr (kWithGeometry) out.S_SolidG(s.cx, s.cy, s.cr, s.he, s.ka, s.sa, s.da, s.ri);
    },
  });
}

namespace {

// Entities a writer formats at once, and ranges in flight per writer: a
// few hundred KB each, so that a few MB are held however large the file.
constexpr int kConvertRange = 2048;
constexpr int kRangesPerWriter = 2;

// Writers by the machine: as the reader's threads, none below four cores,
// and no more than eight; small selections on the calling thread.
int PickConvertThreads(int wanted, int entities) {
  if (wanted > 0) return wanted;
  if (entities < 4 * kConvertRange) return 1;
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores < 4) return 1;
  return static_cast<int>(std::min(cores, 8U));
}

// The polyline bracket open ahead of entry i: the bracket of line i - 1
// stays open only while entry i is a line of the same curve.
int OpenCurveAhead(const TJGdata& d, int i) {
  const TJwwEntLine* before = d.LineAt(i - 1);
  const TJwwEntLine* line = d.LineAt(i);
  const bool open = before != nullptr && before->CrvNo > 0 && line != nullptr && line->CrvNo == before->CrvNo;
  return open ? before->CrvNo : 0;
}

}  // namespace

// The lines an entity sends depend on the attribute state the entities
// before it left, and on the bracket open ahead of it; "z" flags never
// outlive their entity. So the calling thread walks the attributes alone
// (no geometry is formatted) to know the state at the start of every
// range, and the writers format whole ranges from it, side by side, into
// bytes that go to the file in order.
std::optional<bool> TForm1::ConvertOnThreads(int threads) {
  TJGdata& d = *JG;
  const int entities = d.EntN;
  const int ranges = (entities + kConvertRange - 1) / kConvertRange;
  const int ring = threads * kRangesPerWriter;
  struct Job {
    int range;
    TJGdata::SendState state;
    int open_curve;
  };
  struct Piece {
    bool ready = false;
    std::string bytes;
    std::size_t lines = 0;
    std::exception_ptr failure;
  };
  std::vector<Piece> pieces(static_cast<std::size_t>(ring));
  std::deque<Job> jobs;
  std::mutex mutex;
  std::condition_variable job_queued;
  std::condition_variable piece_done;
  bool stop = false;

  std::vector<std::unique_ptr<TJGdata>> writers;
  for (int k = 0; k < threads; ++k) {
    writers.push_back(std::make_unique<TJGdata>());
    writers.back()->TakeSendRules(d);
  }
  const auto work = [&](TJGdata& out) {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex);
      job_queued.wait(lock, [&] { return stop || !jobs.empty(); });
      if (stop) return;
      const Job job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      Piece piece;
      try {
        out.RestoreSendState(job.state);
        int open_curve = job.open_curve;
        const int end = std::min(entities, (job.range + 1) * kConvertRange);
        for (int i = job.range * kConvertRange; i < end; ++i) ConvertEntity<true>(out, i, open_curve);
        piece.lines = out.TakeEncodedLines(piece.bytes);
      } catch (...) {
        piece.failure = std::current_exception();
      }
      piece.ready = true;
      lock.lock();
      pieces[static_cast<std::size_t>(job.range % ring)] = std::move(piece);
      lock.unlock();
      piece_done.notify_all();
    }
  };
  // One more thread writes the ranges to the file in order as they are
  // formatted. A failure (out of memory above all) stops the pass and is
  // thrown on the calling thread, the ranges before it written.
  int written = 0;
  std::exception_ptr failure;
  const auto write_in_order = [&] {
    for (;;) {
      Piece piece;
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (written == ranges) return;
        Piece& slot = pieces[static_cast<std::size_t>(written % ring)];
        piece_done.wait(lock, [&] { return stop || slot.ready; });
        if (stop) return;
        piece = std::move(slot);
        slot = Piece{};
      }
      if (!piece.failure) {
        try {
          d.SendEncodedLines(piece.bytes, piece.lines);
        } catch (...) {
          piece.failure = std::current_exception();
        }
      }
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (piece.failure) {
          failure = piece.failure;
          stop = true;
        } else {
          ++written;
        }
      }
      piece_done.notify_all();
      if (piece.failure) return;
    }
  };
  // Waits until the ring has room for range; throws a failure.
  const auto wait_for_room = [&](int range) {
    std::unique_lock<std::mutex> lock(mutex);
    piece_done.wait(lock, [&] { return stop || range - written < ring; });
    if (failure) std::rethrow_exception(failure);
  };

  // Whatever ends the pass (Escape, a failure, a throw), the writers stop
  // and are joined before the state they share goes.
  struct Joiner {
    std::vector<std::thread> threads;
    std::mutex& mutex;
    bool& stop;
    std::condition_variable& job_queued;
    std::condition_variable& piece_done;
    ~Joiner() {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        stop = true;
      }
      job_queued.notify_all();
      piece_done.notify_all();
      for (std::thread& t : threads) t.join();
    }
  } joiner{{}, mutex, stop, job_queued, piece_done};
  try {
    for (const std::unique_ptr<TJGdata>& writer : writers) {
      joiner.threads.emplace_back(work, std::ref(*writer));
    }
    joiner.threads.emplace_back(write_in_order);
  } catch (const std::system_error&) {
    return std::nullopt;  // nothing sent yet: the calling thread converts alone
  }

  TJGdata attributes;
  attributes.TakeSendRules(d);
  attributes.RestoreSendState(d.SavedSendState());
  std::string discarded;
  for (int range = 0; range < ranges; ++range) {
    wait_for_room(range);
    const int first = range * kConvertRange;
    const int end = std::min(entities, first + kConvertRange);
    Job job{range, attributes.SavedSendState(), OpenCurveAhead(d, first)};
    int no_curve = 0;
    for (int i = first; i < end; ++i) {
      if (i % kProgressStep == 0) {
        ShowProgress(kConvertingText, i, entities);
        if (EscPressed()) return false;
      }
      ConvertEntity<false>(attributes, i, no_curve);
    }
    discarded.clear();
    attributes.TakeEncodedLines(discarded);
    {
      const std::lock_guard<std::mutex> lock(mutex);
      jobs.push_back(std::move(job));
    }
    job_queued.notify_one();
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    piece_done.wait(lock, [&] { return stop || written == ranges; });
    if (failure) std::rethrow_exception(failure);
  }
  return true;
}

std::optional<TForm1::TWriteFailure> TForm1::Convert() {
  TJGdata& d = *JG;
  // The output goes to the disk in pieces while it is made, so that it is
  // never held whole; the file is replaced only by the save.
  d.StreamTempFile(AppPath + kExchangeFile);
  d.SendMem(u"hd");
  const int threads = PickConvertThreads(convert_threads_, d.EntN);
  const std::optional<bool> done = threads > 1 ? ConvertOnThreads(threads) : std::nullopt;
  if (done) {
    if (!*done) d.StopJwwGaibu();
  } else {
    int open_curve = 0;
    for (int i = 0; i < d.EntN; ++i) {
      if (i % kProgressStep == 0) {
        ShowProgress(kConvertingText, i, d.EntN);
        if (EscPressed()) {
          d.StopJwwGaibu();
          break;
        }
      }
      ConvertEntity<true>(d, i, open_curve);
    }
  }
  LabelM.SetCaption(kWritingText);
  LabelM.Repaint();
  benchbuild::Mark("convert");
  const std::u16string exchange = AppPath + kExchangeFile;
  const TSaveResult saved = d.SaveTempFile(exchange);
  benchbuild::Mark("save");
  if (saved) return std::nullopt;
  return TWriteFailure{exchange, saved.reason};
}
