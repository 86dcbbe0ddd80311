// The dialog's model on arbitrary sequences of user actions, through the
// in-memory form layer: keys with Shift and Ctrl, typing, clicks on cells,
// clipboard texts pasted, copy, Delete, Ctrl+Down/Up, the wheel and the
// scroll bar, tooltips, デフォルト設定, 設定クリア, the splitter, a resize, Tab, Enter,
// Escape, and ＯＫ at the end. Keys reach the model as the Win32 grid peer
// and its in-place editor hand them on (FormsWin32Grid.cpp,
// FormsWin32GridEditor.cpp); that mapping is repeated here.
//
// Checked after every action: the grids keep their size, their current
// cell and selection stay in range; no cell changes except in the value
// column and in the rows the action names (the cell being edited, the rows
// pasted into or cleared, every row for the two fill buttons). For every
// state of the value cells: none holds a control character, and the
// export imported again gives the same cells, or a refusal on the line of
// the first typed value that is no integer ＯＫ accepts. At the end:
// when ＯＫ closed the dialog, the mapping it stored and the settings file it
// wrote hold each value cell as the settings reader reads a line; when it
// refused, the first refused value has the focus; after cancel the mapping
// read at show is kept and saved unchanged.
//
// Time and memory per input are bounded by libFuzzer (-timeout and
// -rss_limit_mb, see dialog.options); an input has at most kMaxActions.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "MappingFile.h"
#include "MyFunc.h"
#include "TextCodec.h"
#include "Unit1.h"

namespace {

using forms::TStringGrid;

constexpr std::size_t kMaxActions = 64;

// Longest clipboard text an action pastes, in UTF-16 units: the longest
// text an input encodes. A value cell holds at most 32 characters, so a long
// text pasted into many rows changes nothing.
constexpr std::size_t kMaxClipboardUnits = 0xFFFF;

// The input, with the user's values read from it.
class Input : public fuzzsupport::InputReader {
 public:
  using InputReader::InputReader;
  // A count or size: mostly small, now and then anywhere in int's range.
  int Extent() {
    const std::uint8_t kind = Byte();
    if (kind < 0xF0) return Signed16();
    const unsigned low = Word();
    return static_cast<int>(low | Word() << 16);
  }

  // A character as a user types or pastes it: digits, signs and blanks in
  // both widths, a few letters, or any unit.
  char16_t Unit() {
    static constexpr char16_t kAlphabet[] = u"0123456789-+ .,e\uFF10\uFF11\uFF15\uFF19\uFF0D\uFF0B\u3000\tax\u00E9\u30A2";
    constexpr std::size_t kCount = std::size(kAlphabet) - 1;
    const std::uint8_t b = Byte();
    if (b < 0xE0) return kAlphabet[b % kCount];
    if (b < 0xE8) return u"\r\n\r\n\0\x7F\x1B\b"[b - 0xE0];
    return static_cast<char16_t>(Word());
  }
  std::u16string Text(std::size_t max_units) {
    std::size_t n = Byte();
    if (n == 0xFF) {
      const std::size_t high = Byte();
      n = high << 8 | Byte();
    }
    n = std::min(n, max_units);
    std::u16string text;
    for (std::size_t k = 0; k < n && !Empty(); ++k) text += Unit();
    return text;
  }
};

// Where the dialog runs: its folder in the scratch folder, with the
// exchange file and the settings file of the chosen start.
struct Start {
  const char* exchange;  // nullptr: no file
  const char* settings;  // nullptr: no file
};

// Entities of every kind in a few SXF colours and line types, so that some
// rows show counts, the jumps have somewhere to go and ＯＫ converts each
// kind.
constexpr char kSelection[] =
    "lc101\r\nlt31\r\n0 0 1 1\r\nlc150\r\nlt40\r\nci 0 0 5\r\nci 0 0 5 0 90 1 0\r\n"
    "lc356\r\nlt62\r\nch 0 0 1 0 \"a\r\ncn2\r\ncs 0 0 1 0 \"b\r\nlc200\r\npt 1 2\r\npt 1 2 0 45 12\r\n"
    "lc120\r\nlt33\r\nmsg\r\n0 0 3 4\r\ncs 1 1 1 0 \"5\r\nlc130\r\nsl 0 0 1 1\r\nsl 0 0 1 0 1 1\r\n"
    "sl 0 0 1 0 1 1 0 1\r\nsc 0 0 5 1 0 0 360 100\r\nse 0 0 5 1 0 0 360 0\r\nso 0 0 5 1 0 0 360 4\r\n"
    "sg 0 0 5 1 0 0 360 4\r\nlc10 255\r\nsl 0 0 2 2\r\npl\r\n0 0 1 0\r\n1 0 1 1\r\n#\r\n"
    "lc9\r\nlt9\r\n0 0 2 2\r\n";

std::string SettingsWith(int colour_value, int ltp_value) {
  std::string out = "\xEF\xBB\xBF" "50\r\n50\r\n610\r\n448\r\n355\r\n40\r\n40\r\n";
  for (int c = 101; c <= 356; ++c) out += std::to_string(c % 7 == 0 ? colour_value : c % 10) + "\r\n";
  for (int t = 31; t <= 62; ++t) out += std::to_string(t % 5 == 0 ? ltp_value : t % 9) + "\r\n";
  return out;
}

const std::string& AcceptedSettings() {
  static const std::string bytes = SettingsWith(3, 16);
  return bytes;
}
const std::string& RefusedSettings() {
  static const std::string bytes = SettingsWith(12, 10);  // 12 and 10 are refused by ＯＫ
  return bytes;
}

void Prepare(int start) {
  static const std::u16string exchange = fuzzsupport::ScratchFile("JWC_TEMP.TXT");
  static const std::u16string settings = fuzzsupport::ScratchFile("q274.dat");
  const bool with_selection = (start & 1) != 0;
  if (with_selection) {
    fuzzsupport::WriteBytes(exchange, kSelection);
  } else {
    platform::FileDelete(exchange);
  }
  switch ((start >> 1) % 3) {
    case 0: platform::FileDelete(settings); break;
    case 1: fuzzsupport::WriteBytes(settings, AcceptedSettings()); break;
    default: fuzzsupport::WriteBytes(settings, RefusedSettings()); break;
  }
}

// Every cell of a grid, row by row.
std::vector<std::u16string> Snapshot(const TStringGrid& g) {
  std::vector<std::u16string> cells;
  cells.reserve(static_cast<std::size_t>(g.ColCount() * g.RowCount()));
  for (int r = 0; r < g.RowCount(); ++r) {
    for (int c = 0; c < g.ColCount(); ++c) cells.push_back(g.Cell(c, r));
  }
  return cells;
}

// The value-column rows of a grid an action may write.
struct Allowed {
  std::vector<bool> rows;
  void Add(int row) {
    if (row >= 0 && row < static_cast<int>(rows.size())) rows[static_cast<std::size_t>(row)] = true;
  }
  void AddRange(int first, int last) {
    for (int r = first; r <= last; ++r) Add(r);
  }
};

class Session {
 public:
  explicit Session(TForm1& form) : form_(form) {}

  void Run(Input& in) {
    form_.Show();
    shown_cl_ = form_.cl;
    shown_tp_ = form_.tp;
    for (int g = 0; g < 2; ++g) {
      shown_[g] = Snapshot(Grid(g));
      for (int r = 0; r < Grid(g).RowCount(); ++r) values_[g].push_back(Grid(g).Cell(Grid(g).ColCount() - 1, r));
    }
    CheckGrid(form_.SG1, 8, 257);
    CheckGrid(form_.SG2, 5, 33);
    CheckExportThenImport();
    for (std::size_t k = 0; k < kMaxActions && !in.Empty() && !form_.Closed(); ++k) {
      allowed_[0] = Allowed{std::vector<bool>(257)};
      allowed_[1] = Allowed{std::vector<bool>(33)};
      for (int g = 0; g < 2; ++g) {
        if (Grid(g).Editing()) allowed_[g].Add(Grid(g).Row());
      }
      Act(in);
      CheckAfterAction();
    }
    if (!form_.Closed()) ClickButton(form_.Button1);  // ＯＫ
    CheckEnd();
  }

 private:
  TStringGrid& Grid(int g) { return g == 0 ? form_.SG1 : form_.SG2; }
  int GridIndex(const TStringGrid& grid) const { return &grid == &form_.SG1 ? 0 : 1; }
  TStringGrid* FocusedGrid() {
    if (form_.SG1.Focused()) return &form_.SG1;
    if (form_.SG2.Focused()) return &form_.SG2;
    return nullptr;
  }

  // A mouse click on a button takes the focus, then clicks.
  void ClickButton(forms::TButton& button) {
    if (&button == &form_.Button3 || &button == &form_.Button4) AllowAllValues();
    button.SetFocus();
    button.Click();
  }
  // A paste fills the selected rows, or the rows from the current one down.
  void AllowPaste(const TStringGrid& grid) {
    const int first = grid.HasRange() ? grid.SelectionTop() : grid.Row();
    const int last = grid.HasRange() ? grid.SelectionBottom() : grid.RowCount() - 1;
    allowed_[GridIndex(grid)].AddRange(first, last);
  }
  void AllowAllValues() {
    allowed_[0].AddRange(1, 256);
    allowed_[1].AddRange(1, 32);
  }

  // Each action's operands are read in order, one statement or declarator
  // at a time (the order of a call's arguments is the compiler's choice).
  void Act(Input& in) {
    const std::uint8_t op = in.Byte();
    switch (op % 20) {
      case 0: case 1: case 2: {
        const std::uint8_t key = in.Byte();
        Key(key, in.Byte());
        break;
      }
      case 3: case 4: Type(in.Unit()); break;
      case 5: EditorText(in.Text(kMaxClipboardUnits)); break;
      case 6: {
        const std::uint8_t which = in.Byte(), col = in.Byte(), slot = in.Byte();
        Click(which, col, slot, in.Byte());
        break;
      }
      case 7: {
        const std::uint8_t which = in.Byte(), col = in.Byte();
        Hover(which, col, in.Byte());
        break;
      }
      case 8: case 9:
        clipboard_ = in.Text(kMaxClipboardUnits);
        Key(11, 2);  // Ctrl+V
        break;
      case 10: Key(10, 2); break;  // Ctrl+C
      case 11: Wheel(in.Byte()); break;
      case 12: {
        const std::uint8_t which = in.Byte();
        Scroll(which, in.Byte());
        break;
      }
      case 13: ClickButton(form_.Button3); break;  // デフォルト設定
      case 14: ClickButton(form_.Button4); break;  // 設定クリア
      case 15: form_.Splitter1.MoveTo(in.Extent()); break;
      case 16: {
        const int width = in.Extent();
        form_.SetBounds(form_.Left(), form_.Top(), width, in.Extent());
        break;
      }
      case 17: form_.PressTab((in.Byte() & 1) != 0); break;
      case 18: Enter(); break;
      default: {
        // Escape now and then; otherwise the focus goes to a grid.
        const std::uint8_t b = in.Byte();
        if ((b & 7) == 0) {
          form_.PressEscape();
        } else {
          Grid((b >> 3) & 1).SetFocus();
        }
        break;
      }
    }
  }

  // Enter clicks the focused button, else ＯＫ.
  void Enter() {
    const forms::TControl* active = form_.ActiveControl();
    if (active == &form_.Button3 || active == &form_.Button4) AllowAllValues();
    form_.PressEnter();
  }

  // A key pressed with modifiers (bit 0 Shift, bit 1 Ctrl), as the grid or
  // its open editor gets it.
  enum : int { kUp, kDown, kPageUp, kPageDown, kHome, kEnd, kLeft, kRight, kF2, kDelete, kC, kV, kZ, kY, kKeys };
  void Key(std::uint8_t key_byte, std::uint8_t modifiers) {
    TStringGrid* grid = FocusedGrid();
    if (grid == nullptr) return;
    const int key = key_byte % kKeys;
    const bool shift = (modifiers & 1) != 0, ctrl = (modifiers & 2) != 0;
    if (grid->Editing()) {
      // The editor hands on the vertical moves; the other keys are its own.
      if (key <= kPageDown) {
        Navigate(*grid, key, shift, ctrl);
      } else if (key == kV && ctrl) {
        // A column ends the edit and goes to the cells from the edited row
        // down; one line goes into the editor unless it would hold more
        // than a cell does.
        if (TStringGrid::SeveralLines(clipboard_)) {
          AllowPaste(*grid);
          grid->Paste(clipboard_);
        } else {
          const std::u16string_view value = TStringGrid::FirstValue(clipboard_);
          if (grid->EditText().size() + value.size() <= static_cast<std::size_t>(grid->MaxLength) &&
              !TStringGrid::HasControlCharacters(value)) {
            grid->SetEditText(grid->EditText() + std::u16string(value));
          }
        }
      } else if (key == kDelete && !grid->EditText().empty()) {
        grid->SetEditText(grid->EditText().substr(1));
      }
      return;
    }
    if (Navigate(*grid, key, shift, ctrl)) return;
    switch (key) {
      case kF2: grid->BeginEdit(); break;
      case kDelete:
        allowed_[GridIndex(*grid)].AddRange(grid->SelectionTop(), grid->SelectionBottom());
        grid->ClearSelected();
        break;
      case kC:
        if (ctrl) clipboard_ = grid->SelectedText();
        break;
      case kZ:
      case kY:
        // Undo and redo may give any value cell back its earlier text.
        if (ctrl) {
          AllowAllValues();
          const bool redo = key == kY || shift;
          if (redo && grid->OnRedo) grid->OnRedo();
          if (!redo && grid->OnUndo) grid->OnUndo();
        }
        break;
      case kV:
        if (ctrl) {
          AllowPaste(*grid);
          grid->Paste(clipboard_);
        }
        break;
      default: break;
    }
  }

  bool Navigate(TStringGrid& grid, int key, bool extend, bool ctrl) {
    if ((key == kDown || key == kUp) && !extend && ctrl) {
      grid.JumpRow(key == kDown);
      return true;
    }
    const auto by = [&](int delta) { extend ? grid.ExtendBy(delta) : grid.MoveRow(delta); };
    const auto to = [&](int row) { extend ? grid.ExtendTo(row) : grid.SetRow(row); };
    switch (key) {
      case kUp: by(-1); return true;
      case kDown: by(1); return true;
      case kPageUp: by(-grid.VisibleRowCount()); return true;
      case kPageDown: by(grid.VisibleRowCount()); return true;
      case kHome: to(grid.FixedRows()); return true;
      case kEnd: to(grid.RowCount() - 1); return true;
      case kLeft: grid.SetCol(grid.Col() - 1); return true;
      case kRight: grid.SetCol(grid.Col() + 1); return true;
      default: return false;
    }
  }

  // A typed character: the editor takes it, or it starts an edit with it.
  // Characters below U+0020 and U+007F never arrive as typed text.
  void Type(char16_t c) {
    TStringGrid* grid = FocusedGrid();
    if (grid == nullptr) return;
    if (grid->Editing()) {
      if (c == u'\b') {
        std::u16string text = grid->EditText();
        if (!text.empty()) text.pop_back();
        grid->SetEditText(std::move(text));
      } else if (c >= 0x20 && c != 0x7F) {
        grid->SetEditText(grid->EditText() + c);
      }
      return;
    }
    if (c >= 0x20 && c != 0x7F) grid->BeginEditWith(std::u16string(1, c));
  }

  // The editor's whole text replaced (selected and typed over, or an input
  // method's result); a single-line editor holds no line breaks.
  void EditorText(std::u16string text) {
    TStringGrid* grid = FocusedGrid();
    if (grid == nullptr || !grid->Editing()) return;
    std::erase_if(text, [](char16_t c) { return c == u'\r' || c == u'\n'; });
    grid->SetEditText(std::move(text));
  }

  // A click on a visible cell (row slot 0: the header row; past the last
  // row: no cell), as GridPeer::Click handles it.
  void Click(std::uint8_t which, std::uint8_t col_byte, std::uint8_t slot, std::uint8_t flags) {
    TStringGrid& grid = Grid(which & 1);
    const bool extend = (flags & 1) != 0, double_click = (flags & 2) != 0;
    const int col = col_byte % grid.ColCount();
    const int k = slot % (grid.VisibleRowCount() + 1);
    int row = k == 0 ? 0 : grid.TopRow() + k - 1;
    if (row >= grid.RowCount()) row = -1;
    const bool on_current = row == grid.Row() && col == grid.Col();
    if (grid.Editing() && on_current) return;
    const bool had_focus = grid.Focused() && !grid.Editing();
    grid.SetFocus();
    if (row < grid.FixedRows()) return;
    if (extend) {
      grid.ExtendTo(row);
    } else if ((on_current && had_focus && !grid.HasRange()) || (double_click && row == grid.Row())) {
      grid.BeginEdit();
    } else {
      grid.SetRow(row);
      if (grid.CellEditable(col, row)) grid.SetCol(col);
    }
  }

  // The mouse resting on a visible cell: its tooltip, and the picture
  // painted beside a number.
  void Hover(std::uint8_t which, std::uint8_t col_byte, std::uint8_t slot) {
    const TStringGrid& grid = Grid(which & 1);
    const int col = col_byte % grid.ColCount();
    const int k = slot % (grid.VisibleRowCount() + 1);
    const int row = k == 0 ? 0 : grid.TopRow() + k - 1;
    const TStringGrid::TCellHint hint = grid.CellHint(col, row);
    const TStringGrid::TCellMark mark = grid.CellMark(col, row);
    FUZZ_CHECK(hint.text.size() < 4096 && mark.dashes.size() < 64);
  }

  void Wheel(std::uint8_t notches) {
    if (TStringGrid* grid = FocusedGrid()) grid->MoveRow(-static_cast<std::int8_t>(notches));
  }

  // The scroll bar of a grid, as GridPeer::Scroll handles it.
  void Scroll(std::uint8_t which, std::uint8_t code) {
    TStringGrid& grid = Grid(which & 1);
    grid.EndEdit();
    switch (code % 7) {
      case 0: grid.SetTopRow(grid.TopRow() - 1); break;
      case 1: grid.SetTopRow(grid.TopRow() + 1); break;
      case 2: grid.SetTopRow(grid.TopRow() - grid.VisibleRowCount()); break;
      case 3: grid.SetTopRow(grid.TopRow() + grid.VisibleRowCount()); break;
      case 4: grid.SetTopRow(grid.FixedRows()); break;
      case 5: grid.SetTopRow(grid.MaxTopRow()); break;
      default: grid.SetTopRow(code / 7 * 2); break;  // the thumb dragged
    }
  }

  static void CheckGrid(const TStringGrid& g, int cols, int rows) {
    FUZZ_CHECK(g.ColCount() == cols && g.RowCount() == rows);
    FUZZ_CHECK(g.FixedCols() == cols - 1 && g.FixedRows() == 1);
    FUZZ_CHECK(g.CellEditable(g.Col(), g.Row()));
    FUZZ_CHECK(g.SelectionTop() >= g.FixedRows() && g.SelectionBottom() < g.RowCount());
    FUZZ_CHECK(g.TopRow() >= g.FixedRows() && g.TopRow() < g.RowCount());
    FUZZ_CHECK(g.TopRow() <= g.MaxTopRow());
    FUZZ_CHECK(g.VisibleRowCount() >= 1);
  }

  // The value column is compared after every action; the other columns,
  // which nothing may write after show, once at the end.
  void CheckAfterAction() {
    CheckGrid(form_.SG1, 8, 257);
    CheckGrid(form_.SG2, 5, 33);
    bool changed = false;
    for (int g = 0; g < 2; ++g) {
      const TStringGrid& grid = Grid(g);
      const int col = grid.ColCount() - 1;
      for (int r = 0; r < grid.RowCount(); ++r) {
        std::u16string& was = values_[g][static_cast<std::size_t>(r)];
        const std::u16string& now = grid.Cell(col, r);
        if (now == was) continue;
        FUZZ_CHECK_MSG(allowed_[g].rows[static_cast<std::size_t>(r)],
                       std::string(g == 0 ? "SG1" : "SG2") + " row " + std::to_string(r) +
                           " written by an action that did not name it");
        was = now;
        changed = true;
      }
    }
    // A state of the value cells not seen before.
    if (changed) CheckExportThenImport();
  }

  // What the import takes of an exported value: an empty cell, or an
  // integer that ＯＫ reads as itself and accepts.
  static bool Importable(bool colour, const std::u16string& cell) {
    if (cell.empty()) return true;
    const std::optional<int> v = IntegerValue(cell);
    return v && (colour ? ColourValueAccepted(*v) : LtpValueAccepted(*v));
  }

  // No value cell holds a control character, and the value cells exported
  // and imported again are the same cells; when a typed value is no
  // integer (typing keeps any text), the import refuses, on that value's
  // line.
  void CheckExportThenImport() {
    std::array<std::vector<std::u16string>, 2> cells;
    int refused_line = 0;
    int line = 1;  // the header
    for (int g = 0; g < 2; ++g) {
      const TStringGrid& grid = Grid(g);
      for (int r = 1; r < grid.RowCount(); ++r) {
        const std::u16string& cell = grid.Cell(grid.ColCount() - 1, r);
        FUZZ_CHECK_MSG(!TStringGrid::HasControlCharacters(cell), std::string(g == 0 ? "SG1" : "SG2") + " row " +
                                                                    std::to_string(r) + " holds a control character");
        cells[static_cast<std::size_t>(g)].push_back(cell);
        ++line;
        if (refused_line == 0 && !Importable(g == 0, cell)) refused_line = line;
      }
    }
    const mappingfile::ReadResult read = mappingfile::Read(mappingfile::Write(cells[0], cells[1]));
    if (refused_line != 0) {
      FUZZ_CHECK(!read.ok() && read.error_line == refused_line);
      return;
    }
    FUZZ_CHECK_MSG(read.ok(), textcodec::Utf16ToUtf8(read.error));
    FUZZ_CHECK(read.changes.size() == cells[0].size() + cells[1].size());
    for (const mappingfile::Change& c : read.changes) {
      const std::size_t g = c.table == mappingfile::Table::Colour ? 0 : 1;
      FUZZ_CHECK(c.value == cells[g][static_cast<std::size_t>(c.row - 1)]);
    }
  }

  void CheckOtherColumns() {
    for (int g = 0; g < 2; ++g) {
      const std::vector<std::u16string> now = Snapshot(Grid(g));
      const int cols = Grid(g).ColCount();
      for (std::size_t k = 0; k < now.size(); ++k) {
        const bool value_column = static_cast<int>(k % static_cast<std::size_t>(cols)) == cols - 1;
        FUZZ_CHECK_MSG(value_column || now[k] == shown_[g][k], std::string(g == 0 ? "SG1" : "SG2") + " cell " +
                                                                   std::to_string(k % cols) + "," +
                                                                   std::to_string(k / cols) + " written");
      }
    }
  }

  // The value of a cell as the settings reader reads a line.
  static int LineValue(const std::u16string& cell) { return StrToIntZ(cell); }

  void CheckEnd() {
    CheckOtherColumns();
    std::string saved;
    const bool have_saved = form_.Closed() && fuzzsupport::ReadBytes(form_.DatFile, saved);
    if (form_.Closed()) FUZZ_CHECK(have_saved);
    std::vector<int> lines;
    textcodec::Encoding found{};
    textcodec::ForEachLine(textcodec::DecodeByMark(saved, found),
                           [&lines](std::u16string_view line) { lines.push_back(StrToIntZ(line)); });
    if (have_saved) FUZZ_CHECK(lines.size() == 295);

    if (form_.Closed() && form_.OKflag) {
      for (int r = 1; r <= 256; ++r) {
        const int v = LineValue(form_.SG1.Cell(7, r));
        FUZZ_CHECK(ColourValueAccepted(v));
        FUZZ_CHECK(form_.cl[static_cast<std::size_t>(r + 100)] == v);
        FUZZ_CHECK(lines[static_cast<std::size_t>(7 + r - 1)] == v);
      }
      for (int r = 1; r <= 32; ++r) {
        const int v = LineValue(form_.SG2.Cell(4, r));
        FUZZ_CHECK(LtpValueAccepted(v));
        FUZZ_CHECK(form_.tp[static_cast<std::size_t>(r + 30)] == v);
        FUZZ_CHECK(lines[static_cast<std::size_t>(263 + r - 1)] == v);
      }
      return;
    }
    // Not accepted: the mapping read at show stays, and is what is saved.
    FUZZ_CHECK(form_.cl == shown_cl_ && form_.tp == shown_tp_);
    if (have_saved) {
      for (int c = 101; c <= 356; ++c) FUZZ_CHECK(lines[static_cast<std::size_t>(7 + c - 101)] == shown_cl_[static_cast<std::size_t>(c)]);
      for (int t = 31; t <= 62; ++t) FUZZ_CHECK(lines[static_cast<std::size_t>(263 + t - 31)] == shown_tp_[static_cast<std::size_t>(t)]);
    }
    if (form_.Closed()) return;  // cancelled
    // ＯＫ refused: the first refused value is current and has the focus.
    for (int r = 1; r <= 256; ++r) {
      if (ColourValueAccepted(LineValue(form_.SG1.Cell(7, r)))) continue;
      FUZZ_CHECK(form_.SG1.Focused() && form_.SG1.Row() == r);
      return;
    }
    for (int r = 1; r <= 32; ++r) {
      if (LtpValueAccepted(LineValue(form_.SG2.Cell(4, r)))) continue;
      FUZZ_CHECK(form_.SG2.Focused() && form_.SG2.Row() == r);
      return;
    }
    FUZZ_CHECK_MSG(false, "OK refused valid values");
  }

  TForm1& form_;
  std::array<int, 357> shown_cl_{};
  std::array<int, 63> shown_tp_{};
  std::array<std::vector<std::u16string>, 2> shown_;   // every cell after show
  std::array<std::vector<std::u16string>, 2> values_;  // the value column after the last action
  std::array<Allowed, 2> allowed_;
  std::u16string clipboard_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Prepare(in.Byte());
  static const std::u16string exe = fuzzsupport::ScratchFile("q274.exe");
  TForm1 form(exe);
  Session(form).Run(in);
  return 0;
}
