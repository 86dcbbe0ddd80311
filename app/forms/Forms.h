// A small form layer: a form, aligned panels, buttons, labels, a splitter
// and a string grid. The controls keep all their state here (captions,
// bounds, cells, focus), so the dialog's logic runs the same with or without
// windows. A platform backend attaches a peer to each control and is told
// when the state changes; without a backend the layer is purely in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

using TColor = std::uint32_t;                  // 0x00BBGGRR, as a Win32 COLORREF
constexpr TColor clMoneyGreen = 0x00C0DCC0;    // red 192, green 220, blue 192
constexpr TColor clWhite = 0x00FFFFFF;
constexpr TColor clWindowText = 0x00000000;
constexpr TColor clBtnFace = 0x00F0F0F0;

enum class TAlign { alNone, alTop, alBottom, alLeft, alClient };
enum class TBevelCut { bvNone, bvLowered, bvRaised };

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Span(Left, Right); }
  int Height() const { return Span(Top, Bottom); }
  bool operator==(const TRect&) const = default;

 private:
  // b - a without overflow (saturated to the int range).
  static int Span(int a, int b) {
    const long long d = static_cast<long long>(b) - a;
    return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : static_cast<int>(d);
  }
};

class TControl;
class TWinControl;
class TForm;

// What a backend attaches to a control. Every call tells the peer that the
// model has changed; the peer reads the new state from its control.
class TControlPeer {
 public:
  virtual ~TControlPeer() = default;
  virtual void BoundsChanged() {}
  virtual void CaptionChanged() {}
  virtual void Invalidate() {}   // repaint when convenient
  virtual void RepaintNow() {}   // repaint before returning (long loops)
  virtual void FocusGained() {}  // the control became the focused one
  virtual void ContentChanged() {}  // grid cells, current cell, column widths
  virtual void Reveal() {}          // a form: show the window and paint it now
  // A grid: the non-fixed rows that fit wholly into its window as drawn at
  // the display's scale, or 0 when the peer has no window to tell.
  virtual int VisibleRows() const { return 0; }
  // A grid: the width in units right of its left edge in which a column
  // ends inside its window as drawn at the display's scale (each column's
  // width and line are scaled on their own), or 0 when the peer has no
  // window to tell.
  virtual int VisibleWidth() const { return 0; }
};

// One item of a context menu: the caption with its access key after "&",
// the shortcut shown beside it, whether it can act now, and what it does.
// An item without a caption is a separator.
struct TMenuItem {
  std::u16string caption;
  std::u16string shortcut;
  bool enabled = true;
  std::function<void()> action;
  bool Separator() const { return caption.empty(); }
};

// What the system's Save or Open dialog is asked for.
struct TFileRequest {
  enum class Kind { Save, Open } kind = Kind::Open;
  std::u16string folder;             // where it starts
  std::u16string file_name;          // the name it proposes
  std::u16string filter_name;        // "CSV (*.csv)"
  std::u16string filter_pattern;     // "*.csv"
  std::u16string default_extension;  // added to a name typed without one
};

enum class TMessageKind { Warning, Error };

// Shows the form layer: creates each control's peer, and answers what the
// controls ask of the system (file dialogs, message boxes, the clipboard,
// queued Escape keys, the screen's work area). The methods with a body are
// what the in-memory layer answers. One backend per program run.
class TBackend {
 public:
  virtual ~TBackend() = default;
  virtual std::unique_ptr<TControlPeer> CreatePeer(TControl& control) = 0;
  // The system's file dialog over the form: the chosen path, or nothing
  // when the user cancels it. In memory nobody answers.
  virtual std::optional<std::u16string> ChooseFile(const TFileRequest&) { return std::nullopt; }
  // A message box with an OK button over the form, shown until it is
  // closed: an error for a failure that ends the program, a warning for a
  // file that could not be used.
  virtual void ShowMessage(const std::u16string& /*caption*/, const std::u16string& /*text*/,
                           TMessageKind /*kind*/) {}
  // The clipboard's text.
  virtual bool ClipboardHasText() { return false; }
  // Calls use with the clipboard's text where it lies (it may be of any
  // size); nothing is called when there is none.
  virtual void UseClipboardText(const std::function<void(std::u16string_view)>& /*use*/) {}
  // Puts text on the clipboard; false when it is busy.
  virtual bool PutClipboardText(const std::u16string& /*text*/) { return false; }
  // Drops Escape key presses that are queued but not yet handled, so that a
  // press that stopped a long loop does not also cancel the dialog.
  virtual void DiscardQueuedEscapeKeys() {}
  // Returns the outer window rectangle to use for outer: unchanged when it
  // lies on a monitor, otherwise moved onto the primary monitor's work area.
  virtual TRect PlaceOnScreen(const TRect& outer) { return outer; }
};

enum class TControlKind { Form, Panel, Button, Label, Splitter, StringGrid };

// The base of every control. A control is created with its parent and adds
// itself to the parent's children, so creation order is child order.
class TControl {
 public:
  TControl(TControlKind kind, TWinControl* parent, std::u16string name);
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  TControlKind Kind() const { return kind_; }
  const std::u16string& Name() const { return name_; }
  TWinControl* Parent() const { return parent_; }
  TForm* OwnerForm();
  // True for the kinds that hold children (form, panel).
  bool IsContainer() const { return kind_ == TControlKind::Form || kind_ == TControlKind::Panel; }

  // Bounds in the parent's client coordinates (for a form: the outer window
  // on the screen). A change realigns the parent when the control is
  // aligned, and the control's own children when it holds any. Sizes are
  // at least 0 and kept as set; Bounds() saturates Right and Bottom.
  int Left() const { return bounds_.Left; }
  int Top() const { return bounds_.Top; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const TRect& Bounds() const { return bounds_; }
  void SetBounds(int left, int top, int width, int height);
  void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
  void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }

  TAlign Align = TAlign::alNone;
  TColor Color = clBtnFace;
  int TabOrder = 0;
  bool TabStop = false;

  const std::u16string& Caption() const { return caption_; }
  void SetCaption(std::u16string caption);

  // Focus is the owner form's active control.
  bool Focused() const;
  void SetFocus();
  void Repaint();  // at once, even inside a long loop
  void Invalidate();  // when convenient

  // Told after the peer whenever the control's content (cells, current
  // cell, selection, edit) changes or it gains the focus: for a window that
  // follows the control, such as the drawing window.
  std::function<void()> OnStateChange;

  TControlPeer* Peer() const { return peer_.get(); }
  void AttachPeer(std::unique_ptr<TControlPeer> peer) { peer_ = std::move(peer); }

 protected:
  void Notify(void (TControlPeer::*what)());
  // The size has changed; runs after the peer is told.
  virtual void Resized() {}

 private:
  friend class TForm;  // tells the control that gains the focus
  TControlKind kind_;
  TWinControl* parent_;
  std::u16string name_;
  TRect bounds_;
  int width_ = 0, height_ = 0;
  std::u16string caption_;
  std::unique_ptr<TControlPeer> peer_;
};

// A control that holds other controls and lays out its aligned children:
// top ones in order from the top, bottom ones in order from the bottom, left
// ones from the left, and the client one in what is left.
class TWinControl : public TControl {
 public:
  using TControl::TControl;
  const std::vector<TControl*>& Children() const { return children_; }
  void AddChild(TControl* child) { children_.push_back(child); }
  // Client rectangle in own coordinates (0, 0, width, height less borders).
  virtual TRect ClientRect() const;
  // The part of the client rectangle that aligned children share (a panel
  // keeps its bevels free).
  virtual TRect AlignRect() const { return ClientRect(); }
  // Places every aligned child, then realigns the children's children.
  void Realign();

 private:
  friend class TControl;
  std::vector<TControl*> children_;
  bool aligning_ = false;
};

class TPanel : public TWinControl {
 public:
  TPanel(TWinControl* parent, std::u16string name)
      : TWinControl(TControlKind::Panel, parent, std::move(name)) {}
  TBevelCut BevelOuter = TBevelCut::bvRaised;  // caption is drawn centred
  static constexpr int BevelWidth = 1;
  TRect AlignRect() const override;
};

class TButton : public TControl {
 public:
  TButton(TWinControl* parent, std::u16string name)
      : TControl(TControlKind::Button, parent, std::move(name)) {
    TabStop = true;
  }
  bool Default = false;  // Enter
  bool Cancel = false;   // Escape (the first cancel button in tab order wins)
  std::function<void()> OnClick;
  void Click() {
    if (OnClick) OnClick();
  }
};

class TLabel : public TControl {
 public:
  TLabel(TWinControl* parent, std::u16string name)
      : TControl(TControlKind::Label, parent, std::move(name)) {}
  bool Centered = false;
};

// A vertical splitter: dragging it sets the width of the control aligned
// left just before it.
class TSplitter : public TControl {
 public:
  TSplitter(TWinControl* parent, std::u16string name)
      : TControl(TControlKind::Splitter, parent, std::move(name)) {}
  TControl* Target = nullptr;
  int MinSize = 30;
  // Moves the splitter so that Target gets the new width, clamped so that
  // Target and the client control beside it keep at least MinSize.
  void MoveTo(int target_width);
  // The width MoveTo would give Target for target_width.
  int ClampedWidth(int target_width) const;
};

class TStringGrid : public TControl {
 public:
  TStringGrid(TWinControl* parent, std::u16string name)
      : TControl(TControlKind::StringGrid, parent, std::move(name)) {
    TabStop = true;
  }
  // Sets the dimensions; cells become empty, widths default, the current
  // cell the first non-fixed one.
  void SetSize(int col_count, int row_count, int fixed_cols, int fixed_rows);
  int ColCount() const { return col_count_; }
  int RowCount() const { return row_count_; }
  int FixedCols() const { return fixed_cols_; }
  int FixedRows() const { return fixed_rows_; }

  // Cells outside the grid read as empty and ignore writes.
  const std::u16string& Cell(int col, int row) const;
  void SetCell(int col, int row, std::u16string text);
  // True for the non-fixed cells: they can be current and edited.
  bool CellEditable(int col, int row) const;

  int ColWidth(int col) const;
  void SetColWidth(int col, int width);
  int DefaultColWidth = 40;
  int DefaultRowHeight = 24;
  TColor FixedColor = clMoneyGreen;  // gradient end colour of the fixed cells
  int GridLineWidth = 1;
  int BorderWidth = 2;  // sunken client edge on each side

  // The current cell; only non-fixed cells can be current. Setting it
  // clamps into the non-fixed range, ends an edit in progress when the cell
  // changes, scrolls the new row into view and collapses the selection to
  // the current cell.
  int Row() const { return row_; }
  int Col() const { return col_; }
  void SetRow(int row);
  void SetCol(int col);
  // Moves the current row by delta rows (keys, wheel), clamped.
  void MoveRow(int delta);

  // The selection: the rows from the anchor to the current row, in the
  // current column. ExtendTo and ExtendBy move the current row as SetRow
  // and MoveRow do but keep the anchor, so the range grows or shrinks.
  int SelectionTop() const { return std::min(anchor_, row_); }
  int SelectionBottom() const { return std::max(anchor_, row_); }
  bool HasRange() const { return anchor_ != row_; }
  bool Selected(int col, int row) const {
    return col == col_ && row >= SelectionTop() && row <= SelectionBottom();
  }
  void ExtendTo(int row);
  void ExtendBy(int delta);

  // Clipboard text of the selected cells, top row first, each ended by
  // CR LF: what spreadsheets take as a column.
  std::u16string SelectedText() const;
  // Pastes a column (lines ended by CR LF, LF or a lone CR, the last line
  // end optional) from the current row down, or into the selection when it
  // is a range (one value then fills all of it). A line's value is its
  // text up to the first tab: of a block of several spreadsheet columns,
  // the first. Rows past the grid's end or the range's end are left out and
  // never read, so the text may be of any size. Ends an edit in progress
  // first and brings the current cell into view. A value longer than
  // MaxLength (as stored) or with a control character changes nothing:
  // false, for the caller to beep.
  bool Paste(std::u16string_view text);
  // The clipboard, one path each way for the keys (Ctrl+C, Ctrl+V), an
  // open editor's paste and the copy and paste items of the owner's context
  // menu, through the owner form's backend.
  // CopyToClipboard puts SelectedText there; false, after a beep, when the
  // clipboard does not take it or there is no backend. PasteClipboard
  // pastes its text as Paste does; false, after a beep, when Paste refuses
  // it. With into_editor (an open in-place editor), a column still goes to
  // the cells, an empty text changes nothing, and one line's value goes to
  // into_editor, which puts it where the editor's caret is and answers
  // false when the editor cannot hold it; a value with a control character
  // is refused before. Without a backend or a text nothing is pasted.
  bool CopyToClipboard();
  bool PasteClipboard(const std::function<bool(std::u16string_view value)>& into_editor = {});
  // Empties the selected cells (the current one when there is no range),
  // after bringing the current cell into view.
  void ClearSelected();
  // True when text is more than one line as Paste reads it: while editing,
  // such a paste goes to the cells, and a single line into the editor.
  static bool SeveralLines(std::u16string_view text);
  // The value of text's first line as Paste reads it: up to its first tab
  // or line end.
  static std::u16string_view FirstValue(std::u16string_view text);
  // True when text holds a character below U+0020 or U+007F
  // (forms::HasControlCharacters of CellText.h). No editable cell holds
  // one: the editor drops them, and a paste with one changes nothing.
  static bool HasControlCharacters(std::u16string_view text);

  // Characters an editable cell holds at most: the editor stops there, and
  // a paste with a longer value is refused. This also bounds what a paste
  // or an edit can cost, whatever the clipboard holds. Negative: no limit.
  int MaxLength = 32;

  // Runs a change of the cells made by the user (the end of an edit, a
  // paste, Delete): through OnUserChange when it is set, so that the grid's
  // owner can record the change as one step, else directly.
  std::function<void(const std::function<void()>& change)> OnUserChange;
  // Ctrl+Z, and Ctrl+Y or Ctrl+Shift+Z, on the grid while no edit is open
  // (in an open editor they are the editor's own): the owner's undo and
  // redo.
  std::function<void()> OnUndo, OnRedo;

  // The editable cells take numbers: text typed or pasted into them gets
  // NormalizedNumber, and a backend's editor keeps the input method off.
  bool NumericCells = false;
  // text with the full-width digits, minus and plus signs as ASCII and
  // the blanks around it (space, ideographic space, tab) removed
  // (forms::NormalizedNumber of CellText.h).
  static std::u16string NormalizedNumber(std::u16string_view text);

  // In-place editing of the current cell. While editing, the editor's text
  // lives in EditText (without control characters, and at most MaxLength
  // characters: longer texts are cut);
  // EndEdit stores it into the cell, CancelEdit drops it. SetEditText
  // notifies only when the text differs, so a peer that echoes the user's
  // typing back sees no change. Starting an edit brings the current cell
  // into view, and so do a resize while editing; BeginEditWith starts one
  // whose text replaces the cell's (typing over a cell).
  bool Editing() const { return editing_; }
  const std::u16string& EditText() const { return edit_text_; }
  void BeginEdit();
  void BeginEditWith(std::u16string text);
  void SetEditText(std::u16string text);
  void EndEdit();
  void CancelEdit();
  // Ctrl+Z and Ctrl+Y (Ctrl+Shift+Z) in an open editor: the edit text goes
  // back one text at a time through what was typed since the edit began,
  // down to the cell's text before it, and forward again until the next
  // change. False (nothing changes) when there is no such step.
  bool UndoEditText();
  bool RedoEditText();
  bool CanUndoEditText() const { return editing_ && edit_step_ > 0; }
  // Texts an edit keeps for UndoEditText, the cell's own included; past
  // that the oldest typed ones go, never the cell's.
  static constexpr std::size_t kEditSteps = 256;

  // What the grid's owner knows about its rows beyond the cells. The grid
  // asks; without a handler there is nothing to show and nowhere to jump.

  // A small picture drawn in a cell beside its text: a colour square, or a
  // 1 px line sample (dashes: drawn, gap, drawn, ... in pixels; none is a
  // continuous line). A cell being edited shows none.
  struct TCellMark {
    enum class Kind { None, Swatch, LineSample } kind = Kind::None;
    TColor colour = 0;
    std::span<const int> dashes;
  };
  std::function<TCellMark(int col, int row)> OnCellMark;
  TCellMark CellMark(int col, int row) const {
    return OnCellMark ? OnCellMark(col, row) : TCellMark{};
  }

  // The tooltip of a cell: its text (empty: none) and the colour of a
  // swatch shown with it.
  struct TCellHint {
    std::u16string text;
    std::optional<TColor> swatch;
  };
  std::function<TCellHint(int col, int row)> OnCellHint;
  TCellHint CellHint(int col, int row) const {
    return OnCellHint ? OnCellHint(col, row) : TCellHint{};
  }

  // Ctrl+Down / Ctrl+Up: the row to jump to from the current one, and
  // whether the jump beeps (it went round, or there is nowhere to go).
  struct TJump {
    int row = 0;
    bool beep = false;
  };
  std::function<TJump(const TStringGrid& grid, bool down)> OnJumpTarget;
  // Makes the target the current row, scrolled into view; true when the
  // jump beeps. Nothing moves without OnJumpTarget.
  bool JumpRow(bool down);

  // The context menu (right click, Shift+F10, the menu key): the items the
  // grid's owner gives; none without a handler.
  std::function<std::vector<TMenuItem>()> OnContextMenu;
  std::vector<TMenuItem> ContextMenu() const {
    return OnContextMenu ? OnContextMenu() : std::vector<TMenuItem>{};
  }
  // A right click on a cell, before its menu opens: an unselected value
  // cell becomes the current one; a selected one keeps the range; other
  // cells change nothing.
  void PointForMenu(int col, int row);

  // First visible non-fixed row (the vertical scroll position), clamped so
  // that the last page stays full. Scrolling the current row out of view
  // ends an edit (the typed value stays).
  int TopRow() const { return top_row_; }
  void SetTopRow(int row);
  // Non-fixed rows that fit wholly into the grid's current height, less a
  // horizontal scroll bar when there is one (at least 1): as the peer draws
  // them when it has a window, otherwise in 96-dpi units.
  int VisibleRowCount() const;
  // The largest TopRow.
  int MaxTopRow() const;

  // Dragging a selection: extends it to row, but at most one row past the
  // rows shown, so that a pointer held above or below the grid scrolls one
  // row per move (or per tick of the backend's timer) at either edge.
  void DragExtendTo(int row);

  // Horizontal scrolling, in the same units as the column widths: the grid
  // scrolls sideways when its columns are wider than the room beside a
  // vertical scroll bar. The first FrozenCols columns stay in view at the
  // left, as a spreadsheet's frozen columns do, and the others scroll
  // beside them; a view too narrow for the frozen columns and the current
  // one lets all of them scroll, so that the current cell can be seen. A
  // resize or a new column width keeps the current column in view.
  int FrozenCols = 0;
  // The columns that stay in view now (FrozenCols or 0), and their width
  // with their grid lines.
  int FrozenColsShown() const;
  int FrozenWidth() const;
  // Thickness of a scroll bar (the backend sets the system's).
  int ScrollBarSize = 17;
  // Width of all columns with their grid lines.
  int ContentWidth() const;
  bool VerticalBarShown() const { return Bars().vertical; }
  bool HorizontalBarShown() const { return Bars().horizontal; }
  // Width the cells are shown in: inside the border, beside a vertical bar,
  // and no wider than the peer's window shows them.
  int ViewWidth() const;
  // How far the columns are scrolled left (0 to MaxLeftOffset). Scrolling
  // the current cell out of view ends an edit (the typed value stays).
  int LeftOffset() const { return left_offset_; }
  void SetLeftOffset(int offset);
  int MaxLeftOffset() const;

 protected:
  void Resized() override;

 private:
  struct TBars {
    bool vertical = false, horizontal = false;
  };
  TBars Bars() const;
  int RowsFitting(bool horizontal_bar) const;
  int ViewWidthBeside(bool vertical_bar) const;
  // Brings the current cell into view, down and across.
  void RevealCurrentCell();
  // Brings the current column into view across.
  void ScrollToCurrentCol();
  bool CurrentCellShown() const;
  // Left edge of a column with the grid scrolled to its start.
  long long ColumnLeft(int col) const;
  bool TooLong(std::size_t length) const;
  // Runs change as the user's (see OnUserChange).
  void UserChange(const std::function<void()>& change);
  // text as the editor holds it: control characters dropped, cut to
  // MaxLength.
  std::u16string EditorText(std::u16string text) const;

  int col_count_ = 0, row_count_ = 0, fixed_cols_ = 0, fixed_rows_ = 0;
  std::vector<std::u16string> cells_;  // row-major
  std::vector<int> col_widths_;
  // Makes row the current one; the anchor follows unless extend is set.
  void MoveCurrent(int row, bool extend);
  // Brings the current row into view.
  void ScrollToCurrent();
  // Text as stored into an editable cell.
  std::u16string CellInput(std::u16string_view text) const;

  int row_ = 1, col_ = 0, top_row_ = 1, anchor_ = 1;
  int left_offset_ = 0;
  bool editing_ = false;
  std::u16string edit_text_;
  // The edit's texts since it began, the cell's first, and which one
  // EditText is.
  std::vector<std::u16string> edit_steps_;
  std::size_t edit_step_ = 0;
  void ForgetEditSteps();
};

class TForm : public TWinControl {
 public:
  explicit TForm(std::u16string name) : TWinControl(TControlKind::Form, nullptr, std::move(name)) {}

  // Client area of the design and the outer frame around it. The outer
  // bounds are what is stored; ClientRect is derived from them through the
  // frame sizes (a backend sets them from the real window).
  int ClientWidth = 0, ClientHeight = 0;
  TRect ClientRect() const override;
  // Outer frame thickness, for turning outer bounds into the client area.
  int FrameWidth = 8, CaptionHeight = 31;
  // Outer size that gives the client size width x height.
  void SetClientSize(int width, int height);
  // The smallest client area, in units (0: no limit): a backend keeps its
  // window at least this large at the display's scale. The model itself
  // takes any size, as it is set.
  int MinClientWidth = 0, MinClientHeight = 0;

  std::u16string FontName = u"Tahoma";
  int FontHeight = 13;

  std::function<void()> OnShow;
  std::function<void()> OnClose;

  TControl* ActiveControl() const { return active_; }
  void SetActiveControl(TControl* control);

  // Show runs OnShow once; Close runs OnClose once and marks the form
  // closed (the backend then ends the message loop).
  void Show();
  // Makes the window visible and painted at once (in memory: nothing).
  void RevealNow();
  // Keyboard roles: Enter ends a grid edit (the typed value counts), then
  // clicks the focused button or else the default button; Escape drops a
  // grid edit and clicks the first cancel button; Tab moves the focus
  // through the tab stops in tab order, Shift+Tab (backwards) the other way.
  void PressEnter();
  void PressEscape();
  void PressTab(bool backwards);
  TBackend* Backend() const { return backend_; }
  void Close();
  bool Closed() const { return closed_; }

  // The controls created for this form, for the backend to walk: every
  // descendant, parents before children, in creation order (the form itself
  // is not included).
  std::vector<TControl*> AllControls();
  // The tab stops in tab order: a depth-first walk with siblings ordered by
  // TabOrder, keeping the controls whose TabStop is set.
  std::vector<TControl*> TabStops();
  // The first button in tab order with Default (or Cancel) set, or nullptr.
  TButton* DefaultButton();
  TButton* CancelButton();

  // Attaches a peer from backend to the form and every control below it,
  // parents first.
  void AttachBackend(TBackend& backend);

 private:
  TControl* active_ = nullptr;
  TBackend* backend_ = nullptr;
  bool shown_ = false;
  bool closed_ = false;
};

}  // namespace forms
