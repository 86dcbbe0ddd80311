// The form layer's model: layout, focus, grid state and keyboard roles, all
// as plain state. Peers are only told about changes.
#include "Forms.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "CellText.h"
#include "Platform.h"

namespace forms {

namespace {

const std::u16string kEmpty;

// A column width that was never set follows DefaultColWidth. Any other value,
// negative ones included, is kept as set, so that stored widths round-trip.
constexpr int kDefaultWidth = std::numeric_limits<int>::min();

// Coordinates computed in 64 bits and brought back into int range, so that
// absurd sizes from a settings file cannot overflow.
int Saturate(long long v) {
  return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

TWinControl* AsContainer(TControl* control) {
  return control != nullptr && control->IsContainer() ? static_cast<TWinControl*>(control)
                                                      : nullptr;
}

TStringGrid* AsGrid(TControl* control) {
  return control != nullptr && control->Kind() == TControlKind::StringGrid
             ? static_cast<TStringGrid*>(control)
             : nullptr;
}

TButton* AsButton(TControl* control) {
  return control != nullptr && control->Kind() == TControlKind::Button
             ? static_cast<TButton*>(control)
             : nullptr;
}

// Children ordered by TabOrder; equal orders keep creation order.
std::vector<TControl*> ByTabOrder(const std::vector<TControl*>& children) {
  std::vector<TControl*> sorted = children;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
  return sorted;
}

void CollectTabOrder(const TWinControl& parent, std::vector<TControl*>& out) {
  for (TControl* child : ByTabOrder(parent.Children())) {
    out.push_back(child);
    if (const TWinControl* container = AsContainer(child)) CollectTabOrder(*container, out);
  }
}

void CollectAll(const TWinControl& parent, std::vector<TControl*>& out) {
  for (TControl* child : parent.Children()) {
    out.push_back(child);
    if (const TWinControl* container = AsContainer(child)) CollectAll(*container, out);
  }
}

// The first button in tab order that passes the test, or nullptr.
template <typename Test>
TButton* FirstButton(const TWinControl& form, Test test) {
  std::vector<TControl*> ordered;
  CollectTabOrder(form, ordered);
  for (TControl* c : ordered) {
    if (TButton* button = AsButton(c); button != nullptr && test(*button)) return button;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- TControl

TControl::TControl(TControlKind kind, TWinControl* parent, std::u16string name)
    : kind_(kind), parent_(parent), name_(std::move(name)) {
  if (parent_ != nullptr) parent_->AddChild(this);
}

TControl::~TControl() = default;

TForm* TControl::OwnerForm() {
  TControl* control = this;
  while (control->parent_ != nullptr) control = control->parent_;
  return control->kind_ == TControlKind::Form ? static_cast<TForm*>(control) : nullptr;
}

void TControl::SetBounds(int left, int top, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (left == bounds_.Left && top == bounds_.Top && width == width_ && height == height_) return;
  bounds_ = TRect{left, top, Saturate(static_cast<long long>(left) + width),
                  Saturate(static_cast<long long>(top) + height)};
  const bool resized = width != width_ || height != height_;
  width_ = width;
  height_ = height;
  // The peer takes the new bounds first: a grid's rows in view are counted
  // on its window.
  Notify(&TControlPeer::BoundsChanged);
  if (resized) Resized();
  // While the parent is placing its children it realigns them itself.
  if (parent_ != nullptr && parent_->aligning_) return;
  if (parent_ != nullptr && Align != TAlign::alNone) {
    parent_->Realign();
  } else if (TWinControl* container = AsContainer(this)) {
    container->Realign();
  }
}

void TControl::SetCaption(std::u16string caption) {
  if (caption == caption_) return;
  caption_ = std::move(caption);
  Notify(&TControlPeer::CaptionChanged);
}

bool TControl::Focused() const {
  // OwnerForm is not const; walking up does not change anything.
  TForm* form = const_cast<TControl*>(this)->OwnerForm();
  return form != nullptr && form->ActiveControl() == this;
}

void TControl::SetFocus() {
  if (TForm* form = OwnerForm()) form->SetActiveControl(this);
}

void TControl::Repaint() { Notify(&TControlPeer::RepaintNow); }

void TControl::Invalidate() { Notify(&TControlPeer::Invalidate); }

void TControl::Notify(void (TControlPeer::*what)()) {
  if (peer_) (peer_.get()->*what)();
  const bool state = what == &TControlPeer::ContentChanged || what == &TControlPeer::FocusGained;
  if (state && OnStateChange) OnStateChange();
}

// ------------------------------------------------------------- TWinControl

TRect TWinControl::ClientRect() const { return TRect{0, 0, Width(), Height()}; }

void TWinControl::Realign() {
  aligning_ = true;
  const TRect area = AlignRect();
  long long left = area.Left, top = area.Top, right = area.Right, bottom = area.Bottom;
  const auto place = [](TControl* c, long long l, long long t, long long w, long long h) {
    c->SetBounds(Saturate(l), Saturate(t), Saturate(std::max(w, 0LL)), Saturate(std::max(h, 0LL)));
  };
  for (TControl* c : children_) {
    if (c->Align != TAlign::alTop) continue;
    place(c, left, top, right - left, c->Height());
    top += c->Height();
  }
  for (TControl* c : children_) {
    if (c->Align != TAlign::alBottom) continue;
    place(c, left, bottom - c->Height(), right - left, c->Height());
    bottom -= c->Height();
  }
  for (TControl* c : children_) {
    if (c->Align != TAlign::alLeft) continue;
    place(c, left, top, c->Width(), bottom - top);
    left += c->Width();
  }
  for (TControl* c : children_) {
    if (c->Align != TAlign::alClient) continue;
    place(c, left, top, right - left, bottom - top);
  }
  aligning_ = false;
  for (TControl* c : children_) {
    if (TWinControl* container = AsContainer(c)) container->Realign();
  }
}

// ------------------------------------------------------------------ TPanel

TRect TPanel::AlignRect() const {
  TRect r = ClientRect();
  if (BevelOuter != TBevelCut::bvNone) {
    r.Left += BevelWidth;
    r.Top += BevelWidth;
    r.Right -= BevelWidth;
    r.Bottom -= BevelWidth;
  }
  return r;
}

// --------------------------------------------------------------- TSplitter

int TSplitter::ClampedWidth(int target_width) const {
  long long limit = target_width;
  if (Parent() != nullptr) {
    // Room left for Target: the parent's aligning width less the other left
    // aligned controls, the splitter itself and MinSize for the client one.
    long long others = 0;
    for (const TControl* c : Parent()->Children()) {
      if (c != Target && c != this && c->Align == TAlign::alLeft) others += c->Width();
    }
    const TRect area = Parent()->AlignRect();
    limit = static_cast<long long>(area.Right) - area.Left - others - Width() - MinSize;
  }
  return Saturate(std::max<long long>(MinSize, std::min<long long>(target_width, limit)));
}

void TSplitter::MoveTo(int target_width) {
  if (Target == nullptr) return;
  Target->SetWidth(ClampedWidth(target_width));
}

// ------------------------------------------------------------- TStringGrid

void TStringGrid::SetSize(int col_count, int row_count, int fixed_cols, int fixed_rows) {
  col_count_ = std::max(col_count, 0);
  row_count_ = std::max(row_count, 0);
  fixed_cols_ = std::clamp(fixed_cols, 0, col_count_);
  fixed_rows_ = std::clamp(fixed_rows, 0, row_count_);
  cells_.assign(static_cast<std::size_t>(col_count_) * static_cast<std::size_t>(row_count_),
                std::u16string());
  col_widths_.assign(static_cast<std::size_t>(col_count_), kDefaultWidth);
  col_ = fixed_cols_;
  row_ = fixed_rows_;
  anchor_ = fixed_rows_;
  top_row_ = fixed_rows_;
  left_offset_ = 0;
  editing_ = false;
  edit_text_.clear();
  ForgetEditSteps();
  Notify(&TControlPeer::ContentChanged);
}

const std::u16string& TStringGrid::Cell(int col, int row) const {
  if (col < 0 || col >= col_count_ || row < 0 || row >= row_count_) return kEmpty;
  return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(col_count_) +
                static_cast<std::size_t>(col)];
}

void TStringGrid::SetCell(int col, int row, std::u16string text) {
  if (col < 0 || col >= col_count_ || row < 0 || row >= row_count_) return;
  std::u16string& cell = cells_[static_cast<std::size_t>(row) *
                                    static_cast<std::size_t>(col_count_) +
                                static_cast<std::size_t>(col)];
  if (cell == text) return;
  cell = std::move(text);
  Notify(&TControlPeer::ContentChanged);
}

bool TStringGrid::CellEditable(int col, int row) const {
  return col >= fixed_cols_ && col < col_count_ && row >= fixed_rows_ && row < row_count_;
}

int TStringGrid::ColWidth(int col) const {
  if (col < 0 || col >= col_count_) return DefaultColWidth;
  const int width = col_widths_[static_cast<std::size_t>(col)];
  return width == kDefaultWidth ? DefaultColWidth : width;
}

void TStringGrid::SetColWidth(int col, int width) {
  if (col < 0 || col >= col_count_) return;
  int& stored = col_widths_[static_cast<std::size_t>(col)];
  if (stored == width) return;
  stored = width;
  left_offset_ = std::clamp(left_offset_, 0, MaxLeftOffset());
  ScrollToCurrentCol();
  Notify(&TControlPeer::ContentChanged);
}

void TStringGrid::SetRow(int row) { MoveCurrent(row, false); }

void TStringGrid::ExtendTo(int row) { MoveCurrent(row, true); }

void TStringGrid::MoveCurrent(int row, bool extend) {
  if (row_count_ <= fixed_rows_) return;
  row = std::clamp(row, fixed_rows_, row_count_ - 1);
  const int anchor = extend ? anchor_ : row;
  if (row == row_ && anchor == anchor_) return;
  if (editing_ && row != row_) EndEdit();
  row_ = row;
  anchor_ = anchor;
  ScrollToCurrent();
  Notify(&TControlPeer::ContentChanged);
}

void TStringGrid::ScrollToCurrent() {
  if (row_ < top_row_) {
    top_row_ = row_;
  } else if (row_ >= top_row_ + VisibleRowCount()) {
    top_row_ = row_ - VisibleRowCount() + 1;
  }
  top_row_ = std::clamp(top_row_, fixed_rows_, MaxTopRow());
}

void TStringGrid::SetCol(int col) {
  if (col_count_ <= fixed_cols_) return;
  col = std::clamp(col, fixed_cols_, col_count_ - 1);
  if (col == col_ && anchor_ == row_) return;
  if (editing_ && col != col_) EndEdit();
  col_ = col;
  anchor_ = row_;
  Notify(&TControlPeer::ContentChanged);
}

namespace {

int ClampedTarget(int from, int delta, int first, int last) {
  return static_cast<int>(std::clamp<long long>(static_cast<long long>(from) + delta, first,
                                                std::max(last, first)));
}

}  // namespace

void TStringGrid::MoveRow(int delta) {
  SetRow(ClampedTarget(row_, delta, fixed_rows_, row_count_ - 1));
}

void TStringGrid::ExtendBy(int delta) {
  ExtendTo(ClampedTarget(row_, delta, fixed_rows_, row_count_ - 1));
}

bool TStringGrid::JumpRow(bool down) {
  if (!OnJumpTarget) return false;
  const TJump jump = OnJumpTarget(*this, down);
  SetRow(jump.row);
  return jump.beep;
}

std::u16string TStringGrid::SelectedText() const {
  std::u16string text;
  for (int row = SelectionTop(); row <= SelectionBottom(); ++row) {
    text += Cell(col_, row);
    text += u"\r\n";
  }
  return text;
}

namespace {

// The lines of a pasted column, one at a time, as the values they give:
// CR LF, LF or a lone CR end a line, and a line's value is its text up to
// the first tab (a spreadsheet puts one between the cells of a row, and the
// first is the one for the grid's one value column). Nothing after the last
// line end is no line.
class PastedLines {
 public:
  explicit PastedLines(std::u16string_view text) : rest_(text) {}
  bool Next(std::u16string_view& value) {
    if (done_ || rest_.empty()) return false;
    std::size_t end = Stop(0, true);
    value = rest_.substr(0, end);
    if (end < rest_.size() && rest_[end] == u'\t') end = Stop(end, false);
    if (end == rest_.size()) {
      done_ = true;
      return true;
    }
    const bool crlf = rest_[end] == u'\r' && end + 1 < rest_.size() && rest_[end + 1] == u'\n';
    rest_.remove_prefix(end + (crlf ? 2 : 1));
    return true;
  }

 private:
  // The first line end from at on (or tab, when tab is set), or the end.
  // The search is for the units below U+000E, where the three stops lie and
  // nearly no other unit does, so that it runs as fast as one for a single
  // unit on a long line.
  std::size_t Stop(std::size_t at, bool tab) const {
    const auto low = [](char16_t c) { return c <= u'\r'; };
    auto p = rest_.begin() + static_cast<std::ptrdiff_t>(at);
    for (;; ++p) {
      p = std::find_if(p, rest_.end(), low);
      if (p == rest_.end() || *p == u'\n' || *p == u'\r' || (tab && *p == u'\t')) break;
    }
    return static_cast<std::size_t>(p - rest_.begin());
  }

  std::u16string_view rest_;
  bool done_ = false;
};

}  // namespace

bool TStringGrid::HasControlCharacters(std::u16string_view text) { return forms::HasControlCharacters(text); }

bool TStringGrid::SeveralLines(std::u16string_view text) {
  PastedLines lines(text);
  std::u16string_view value;
  return lines.Next(value) && lines.Next(value);
}

std::u16string_view TStringGrid::FirstValue(std::u16string_view text) {
  PastedLines lines(text);
  std::u16string_view value;
  return lines.Next(value) ? value : std::u16string_view();
}

bool TStringGrid::Paste(std::u16string_view text) {
  if (!CellEditable(col_, row_)) return true;
  EndEdit();
  RevealCurrentCell();
  const int first = HasRange() ? SelectionTop() : row_;
  const int last = HasRange() ? SelectionBottom() : row_count_ - 1;
  // The values for the rows first..last: at most one per row is read, and
  // each is checked before any cell changes.
  std::vector<std::u16string_view> values;
  PastedLines lines(text);
  std::u16string_view value;
  while (values.size() <= static_cast<std::size_t>(last - first) && lines.Next(value)) {
    if (TooLong((NumericCells ? TrimmedBlanks(value) : value).size()) || HasControlCharacters(value)) return false;
    values.push_back(value);
  }
  if (values.empty()) return true;
  // One line into a range fills all of it.
  const bool fill = HasRange() && values.size() == 1;
  UserChange([&] {
    for (int row = first; row <= last; ++row) {
      const std::size_t k = static_cast<std::size_t>(row - first);
      if (!fill && k >= values.size()) break;
      SetCell(col_, row, CellInput(values[fill ? 0 : k]));
    }
  });
  return true;
}

bool TStringGrid::CopyToClipboard() {
  const TForm* form = OwnerForm();
  TBackend* backend = form != nullptr ? form->Backend() : nullptr;
  if (backend != nullptr && backend->PutClipboardText(SelectedText())) return true;
  platform::DefaultBeep();
  return false;
}

bool TStringGrid::PasteClipboard(const std::function<bool(std::u16string_view value)>& into_editor) {
  const TForm* form = OwnerForm();
  TBackend* backend = form != nullptr ? form->Backend() : nullptr;
  if (backend == nullptr) return true;
  bool pasted = true;
  backend->UseClipboardText([&](std::u16string_view text) {
    if (!into_editor || SeveralLines(text)) {
      pasted = Paste(text);
    } else if (!text.empty()) {
      const std::u16string_view value = FirstValue(text);
      pasted = !HasControlCharacters(value) && into_editor(value);
    }
  });
  // The one beep for a refused paste, from the keys, the editor or the menu.
  if (!pasted) platform::DefaultBeep();
  return pasted;
}

void TStringGrid::PointForMenu(int col, int row) {
  if (!CellEditable(col, row) || Selected(col, row)) return;
  SetRow(row);
  SetCol(col);
}

void TStringGrid::ClearSelected() {
  if (!CellEditable(col_, row_)) return;
  EndEdit();
  RevealCurrentCell();
  UserChange([&] {
    for (int row = SelectionTop(); row <= SelectionBottom(); ++row) SetCell(col_, row, {});
  });
}

void TStringGrid::UserChange(const std::function<void()>& change) {
  if (OnUserChange) {
    OnUserChange(change);
  } else {
    change();
  }
}

bool TStringGrid::TooLong(std::size_t length) const {
  return MaxLength >= 0 && length > static_cast<std::size_t>(MaxLength);
}

std::u16string TStringGrid::EditorText(std::u16string text) const {
  std::erase_if(text, IsControlCharacter);
  if (TooLong(text.size())) text.resize(static_cast<std::size_t>(MaxLength));
  return text;
}

std::u16string TStringGrid::NormalizedNumber(std::u16string_view text) { return forms::NormalizedNumber(text); }

std::u16string TStringGrid::CellInput(std::u16string_view text) const {
  return NumericCells ? NormalizedNumber(text) : std::u16string(text);
}

void TStringGrid::BeginEdit() {
  if (editing_ || !CellEditable(col_, row_)) return;
  BeginEditWith(Cell(col_, row_));
}

void TStringGrid::BeginEditWith(std::u16string text) {
  if (editing_ || !CellEditable(col_, row_)) return;
  editing_ = true;
  edit_text_ = EditorText(std::move(text));
  // Typing over a cell: undo goes back to the cell's text first.
  edit_steps_.assign(1, EditorText(Cell(col_, row_)));
  if (edit_text_ != edit_steps_.front()) edit_steps_.push_back(edit_text_);
  edit_step_ = edit_steps_.size() - 1;
  RevealCurrentCell();
  Notify(&TControlPeer::ContentChanged);
}

void TStringGrid::SetEditText(std::u16string text) {
  if (!editing_) return;
  text = EditorText(std::move(text));
  if (text == edit_text_) return;
  edit_text_ = std::move(text);
  // A change after an undo drops the texts that were undone.
  edit_steps_.resize(edit_step_ + 1);
  if (edit_steps_.size() >= kEditSteps) edit_steps_.erase(edit_steps_.begin() + 1);
  edit_steps_.push_back(edit_text_);
  edit_step_ = edit_steps_.size() - 1;
  Notify(&TControlPeer::ContentChanged);
}

bool TStringGrid::UndoEditText() {
  if (!CanUndoEditText()) return false;
  edit_text_ = edit_steps_[--edit_step_];
  Notify(&TControlPeer::ContentChanged);
  return true;
}

bool TStringGrid::RedoEditText() {
  if (!editing_ || edit_step_ + 1 >= edit_steps_.size()) return false;
  edit_text_ = edit_steps_[++edit_step_];
  Notify(&TControlPeer::ContentChanged);
  return true;
}

void TStringGrid::ForgetEditSteps() {
  edit_steps_.clear();
  edit_step_ = 0;
}

void TStringGrid::EndEdit() {
  if (!editing_) return;
  editing_ = false;
  ForgetEditSteps();
  std::u16string text = CellInput(edit_text_);
  edit_text_.clear();
  const bool unchanged = text == Cell(col_, row_);
  if (unchanged) {
    // SetCell would tell nothing; the editor's end is a change too.
    Notify(&TControlPeer::ContentChanged);
    return;
  }
  UserChange([&] { SetCell(col_, row_, std::move(text)); });
}

void TStringGrid::CancelEdit() {
  if (!editing_) return;
  editing_ = false;
  ForgetEditSteps();
  edit_text_.clear();
  Notify(&TControlPeer::ContentChanged);
}

int TStringGrid::RowsFitting(bool horizontal_bar) const {
  const long long pitch = static_cast<long long>(DefaultRowHeight) + GridLineWidth;
  if (pitch <= 0) return 1;
  const long long room = static_cast<long long>(Height()) - 2LL * BorderWidth -
                         (horizontal_bar ? ScrollBarSize : 0) - fixed_rows_ * pitch;
  return Saturate(std::max(1LL, room / pitch));
}

int TStringGrid::ViewWidthBeside(bool vertical_bar) const {
  return Saturate(std::max(0LL, static_cast<long long>(Width()) - 2LL * BorderWidth -
                                    (vertical_bar ? ScrollBarSize : 0)));
}

int TStringGrid::ContentWidth() const {
  return Saturate(std::max(0LL, ColumnLeft(col_count_)));
}

// A bar is shown when its page is smaller than what it scrolls; a shown bar
// takes room from the other direction, so one can bring the other.
TStringGrid::TBars TStringGrid::Bars() const {
  const int rows = row_count_ - fixed_rows_;
  const int content = ContentWidth();
  TBars bars;
  bars.vertical = RowsFitting(false) < rows;
  bars.horizontal = ViewWidthBeside(bars.vertical) < content;
  if (bars.horizontal) {
    bars.vertical = RowsFitting(true) < rows;
    bars.horizontal = ViewWidthBeside(bars.vertical) < content;
  }
  return bars;
}

int TStringGrid::VisibleRowCount() const {
  // A window's rows are as many as its pixels hold, which rounding at a
  // scale can make differ from the count in units.
  if (Peer() != nullptr) {
    if (const int shown = Peer()->VisibleRows(); shown > 0) return shown;
  }
  return RowsFitting(Bars().horizontal);
}

int TStringGrid::ViewWidth() const {
  const int width = ViewWidthBeside(Bars().vertical);
  // Scaled columns can end a pixel or two further right than their width
  // in units says: the narrower width keeps a column brought into view
  // whole.
  if (Peer() != nullptr) {
    if (const int shown = Peer()->VisibleWidth(); shown > 0) return std::min(width, shown);
  }
  return width;
}

int TStringGrid::MaxTopRow() const {
  return std::max(fixed_rows_, row_count_ - VisibleRowCount());
}

int TStringGrid::MaxLeftOffset() const { return std::max(0, ContentWidth() - ViewWidth()); }

long long TStringGrid::ColumnLeft(int col) const {
  long long left = 0;
  for (int c = 0; c < col && c < col_count_; ++c) {
    left += std::max(ColWidth(c), 0) + static_cast<long long>(GridLineWidth);
  }
  return left;
}

int TStringGrid::FrozenColsShown() const {
  const int frozen = std::clamp(FrozenCols, 0, col_count_);
  if (frozen == 0 || col_ < frozen) return frozen;
  // The frozen columns, then the current one with its line.
  const long long needed =
      ColumnLeft(frozen) + std::max(ColWidth(col_), 0) + static_cast<long long>(GridLineWidth);
  return needed <= ViewWidth() ? frozen : 0;
}

int TStringGrid::FrozenWidth() const { return Saturate(ColumnLeft(FrozenColsShown())); }

bool TStringGrid::CurrentCellShown() const {
  if (row_ < top_row_ || row_ >= top_row_ + VisibleRowCount()) return false;
  const long long left = ColumnLeft(col_) - (col_ < FrozenColsShown() ? 0 : left_offset_);
  const long long start = col_ < FrozenColsShown() ? 0 : FrozenWidth();
  return left + std::max(ColWidth(col_), 0) > start && left < ViewWidth();
}

void TStringGrid::SetTopRow(int row) {
  row = std::clamp(row, fixed_rows_, MaxTopRow());
  if (row == top_row_) return;
  top_row_ = row;
  if (editing_ && !CurrentCellShown()) EndEdit();
  Notify(&TControlPeer::ContentChanged);
}

void TStringGrid::SetLeftOffset(int offset) {
  offset = std::clamp(offset, 0, MaxLeftOffset());
  if (offset == left_offset_) return;
  left_offset_ = offset;
  if (editing_ && !CurrentCellShown()) EndEdit();
  Notify(&TControlPeer::ContentChanged);
}

void TStringGrid::ScrollToCurrentCol() {
  if (col_ < FrozenColsShown()) return;
  // The room right of the frozen columns, in content coordinates.
  const long long frozen = FrozenWidth();
  const long long left = ColumnLeft(col_) - frozen;
  const long long right = left + std::max(ColWidth(col_), 0);
  const long long view = ViewWidth() - frozen;
  long long offset = left_offset_;
  // A cell wider than the view shows its left part.
  if (left < offset) {
    offset = left;
  } else if (right > offset + view) {
    offset = std::min(left, right - view);
  }
  left_offset_ = std::clamp(Saturate(offset), 0, MaxLeftOffset());
}

void TStringGrid::RevealCurrentCell() {
  const int top = top_row_, offset = left_offset_;
  ScrollToCurrent();
  ScrollToCurrentCol();
  if (top != top_row_ || offset != left_offset_) Notify(&TControlPeer::ContentChanged);
}

void TStringGrid::Resized() {
  const int top = top_row_, offset = left_offset_;
  // The room for the rows and the columns may have grown.
  top_row_ = std::clamp(top_row_, fixed_rows_, MaxTopRow());
  left_offset_ = std::clamp(left_offset_, 0, MaxLeftOffset());
  // The editor stays on its cell, and its cell in view; the current
  // column stays in view across in any case.
  if (editing_) ScrollToCurrent();
  ScrollToCurrentCol();
  if (top != top_row_ || offset != left_offset_) Notify(&TControlPeer::ContentChanged);
}

void TStringGrid::DragExtendTo(int row) {
  const int shown_last = top_row_ + VisibleRowCount() - 1;
  ExtendTo(std::clamp(row, top_row_ - 1, shown_last + 1));
}

// ------------------------------------------------------------------- TForm

TRect TForm::ClientRect() const {
  return TRect{0, 0, Saturate(std::max(0LL, static_cast<long long>(Width()) - 2LL * FrameWidth)),
               Saturate(std::max(0LL, static_cast<long long>(Height()) - CaptionHeight - FrameWidth))};
}

void TForm::SetClientSize(int width, int height) {
  SetBounds(Left(), Top(), Saturate(static_cast<long long>(width) + 2LL * FrameWidth),
            Saturate(static_cast<long long>(height) + CaptionHeight + FrameWidth));
}

void TForm::SetActiveControl(TControl* control) {
  if (control == active_) return;
  // Leaving a grid ends its edit: the typed value stays in the cell.
  if (TStringGrid* grid = AsGrid(active_)) grid->EndEdit();
  active_ = control;
  if (active_ != nullptr) active_->Notify(&TControlPeer::FocusGained);
}

void TForm::Show() {
  if (shown_) return;
  shown_ = true;
  if (OnShow) OnShow();
}

void TForm::RevealNow() { Notify(&TControlPeer::Reveal); }

void TForm::Close() {
  if (closed_) return;
  closed_ = true;
  if (OnClose) OnClose();
}

std::vector<TControl*> TForm::AllControls() {
  std::vector<TControl*> all;
  CollectAll(*this, all);
  return all;
}

std::vector<TControl*> TForm::TabStops() {
  std::vector<TControl*> ordered;
  CollectTabOrder(*this, ordered);
  std::vector<TControl*> stops;
  for (TControl* c : ordered) {
    if (c->TabStop) stops.push_back(c);
  }
  return stops;
}

TButton* TForm::DefaultButton() {
  return FirstButton(*this, [](const TButton& b) { return b.Default; });
}

TButton* TForm::CancelButton() {
  return FirstButton(*this, [](const TButton& b) { return b.Cancel; });
}

void TForm::PressEnter() {
  if (TStringGrid* grid = AsGrid(active_)) grid->EndEdit();
  if (TButton* focused = AsButton(active_)) {
    focused->Click();
  } else if (TButton* button = DefaultButton()) {
    button->Click();
  }
}

void TForm::PressEscape() {
  // The cancel button closes the dialog; a half-typed value does not count.
  if (TStringGrid* grid = AsGrid(active_)) grid->CancelEdit();
  if (TButton* button = CancelButton()) button->Click();
}

void TForm::PressTab(bool backwards) {
  const std::vector<TControl*> stops = TabStops();
  if (stops.empty()) return;
  const auto it = std::find(stops.begin(), stops.end(), active_);
  std::size_t next = 0;
  if (it == stops.end()) {
    next = backwards ? stops.size() - 1 : 0;
  } else {
    const std::size_t at = static_cast<std::size_t>(it - stops.begin());
    next = backwards ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
  }
  SetActiveControl(stops[next]);
}

void TForm::AttachBackend(TBackend& backend) {
  backend_ = &backend;
  AttachPeer(backend.CreatePeer(*this));
  for (TControl* c : AllControls()) c->AttachPeer(backend.CreatePeer(*c));
}

}  // namespace forms
