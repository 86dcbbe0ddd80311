// The grids' context menu and the mapping files of the dialog: export
// through the Save dialog, import through the Open dialog.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MappingFile.h"
#include "Platform.h"
#include "Unit1.h"

namespace {

using forms::TFileRequest;
using forms::TMenuItem;
using forms::TStringGrid;

const std::u16string kDefaultFileName = u"マッピング.csv";
const std::u16string kNotWritten = u"マッピングを書き出せませんでした。";
const std::u16string kNotRead = u"マッピングを読み込めませんでした。";
// After a failed write: what stays, and what to try.
const std::u16string kOldFileKept =
    u"同じ名前のファイルがあった場合は、元のまま残っています。"
    u"ディスクの空き領域を増やすか、別の場所や名前を選ぶか、ほかのプログラムがそのファイルを開いている場合は閉じてから、もう一度書き出してください。";

// The grid's one editable column is its last.
int ValueCol(const TStringGrid& grid) { return grid.ColCount() - 1; }

std::vector<std::u16string> ValueTexts(const TStringGrid& grid, int rows) {
  std::vector<std::u16string> texts;
  texts.reserve(static_cast<std::size_t>(rows));
  for (int r = 1; r <= rows; ++r) texts.push_back(grid.Cell(ValueCol(grid), r));
  return texts;
}

bool AnySelectedText(const TStringGrid& grid) {
  for (int r = grid.SelectionTop(); r <= grid.SelectionBottom(); ++r) {
    if (!grid.Cell(grid.Col(), r).empty()) return true;
  }
  return false;
}

// The message for a failure: what failed, on which file, and why.
std::u16string FailureText(const std::u16string& what, const std::u16string& path,
                           const std::u16string& why) {
  std::u16string text = what + u"\n\n" + path;
  if (!why.empty()) text += u"\n\n" + why;
  return text;
}

// The same file name, as Windows compares names: ASCII letters in either
// case, either slash.
bool SamePath(std::u16string_view a, std::u16string_view b) {
  const auto folded = [](char16_t c) -> char16_t {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
    return c == u'/' ? u'\\' : c;
  };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<TMenuItem> TForm1::GridMenu(TStringGrid& grid) {
  EndGridEdits();
  forms::TBackend* desktop = Backend();
  const bool on_value = grid.CellEditable(grid.Col(), grid.Row());
  const bool can_paste = on_value && desktop != nullptr && desktop->ClipboardHasText();
  // Copied and pasted as Ctrl+C and Ctrl+V do.
  const auto copy = [&grid] { grid.CopyToClipboard(); };
  const auto paste = [&grid] { grid.PasteClipboard(); };
  const auto clear = [this, &grid] { ChangeValueCells([&] { grid.ClearSelected(); }); };
  return {
      {u"元に戻す(&U)", u"Ctrl+Z", CanUndo(), [this] { Undo(); }},
      {u"やり直し(&R)", u"Ctrl+Y", CanRedo(), [this] { Redo(); }},
      {},
      {u"コピー(&C)", u"Ctrl+C", on_value, copy},
      {u"貼り付け(&P)", u"Ctrl+V", can_paste, paste},
      {u"削除(&D)", u"Del", on_value && AnySelectedText(grid), clear},
      {},
      {u"マッピングを書き出す(&E)…", u"", true, [this] { ExportMapping(); }},
      {u"マッピングを読み込む(&I)…", u"", true, [this] { ImportMapping(); }},
      {},
      {u"図面を表示(&V)", u"", true, [this] { ShowDrawing(); }},
  };
}

void TForm1::ShowDrawing() {
  if (OnShowDrawing) OnShowDrawing();
}

TFileRequest TForm1::MappingFileRequest(TFileRequest::Kind kind) const {
  TFileRequest request;
  request.kind = kind;
  request.folder = AppPath;
  if (kind == TFileRequest::Kind::Save) request.file_name = kDefaultFileName;
  request.filter_name = u"CSV (*.csv)";
  request.filter_pattern = u"*.csv";
  request.default_extension = u"csv";
  return request;
}

void TForm1::ShowMappingMessage(const std::u16string& text) {
  if (Backend() != nullptr) Backend()->ShowMessage(Caption(), text, forms::TMessageKind::Warning);
}

bool TForm1::IsToolsOwnFile(const std::u16string& path) const {
  for (const std::u16string& own : {AppPath + kExchangeFile, DatFile, exe_path_}) {
    // By name first; then the files themselves, which another spelling of
    // the name reaches too (a short name, a link, a trailing dot).
    if (SamePath(path, own) || platform::SameFile(path, own)) return true;
  }
  return false;
}

void TForm1::ExportMapping() {
  EndGridEdits();
  if (Backend() == nullptr) return;
  const std::optional<std::u16string> path = Backend()->ChooseFile(MappingFileRequest(TFileRequest::Kind::Save));
  if (!path) return;
  // The host's exchange file, the settings file and the tool itself are not
  // the user's to overwrite: the drawing or the stored mapping would be lost.
  if (IsToolsOwnFile(*path)) {
    ShowMappingMessage(FailureText(kNotWritten, *path, u"q274 が使うファイルには書き出せません"));
    return;
  }
  const std::string bytes = mappingfile::Write(ValueTexts(SG1, mappingfile::kColourRows),
                                               ValueTexts(SG2, mappingfile::kLineTypeRows));
  // Through a temporary file: a failed write leaves an earlier file whole.
  if (!platform::WriteFileReplacing(*path, bytes)) {
    ShowMappingMessage(FailureText(kNotWritten, *path, platform::LastFileErrorText()) + u"\n\n" + kOldFileKept);
  }
}

void TForm1::ImportMapping() {
  EndGridEdits();
  if (Backend() == nullptr) return;
  const std::optional<std::u16string> path = Backend()->ChooseFile(MappingFileRequest(TFileRequest::Kind::Open));
  if (!path) return;
  std::string bytes;
  bool too_large = false;
  // A spreadsheet that shows the file holds it open for writing; it is read
  // all the same.
  if (!platform::ReadFileUpTo(*path, mappingfile::kMaxFileBytes, bytes, too_large, platform::ReadSharing::kAnyone)) {
    const std::u16string why = too_large ? mappingfile::TooLargeMessage() : platform::LastFileErrorText();
    ShowMappingMessage(FailureText(kNotRead, *path, why));
    return;
  }
  const mappingfile::ReadResult read = mappingfile::Read(bytes);
  if (!read.ok()) {
    ShowMappingMessage(FailureText(kNotRead, *path, read.error));
    return;
  }
  // Only the cells change, as with デフォルト設定; OK stores them.
  ChangeValueCells([&] {
    for (const mappingfile::Change& change : read.changes) {
      TStringGrid& grid = change.table == mappingfile::Table::Colour ? SG1 : SG2;
      grid.SetCell(ValueCol(grid), change.row, change.value);
    }
  });
}
