// A small form layer: a form, aligned panels, buttons, labels, a splitter
// and a string grid. The controls keep all their state here (captions,
// bounds, cells, focus), so the dialog's logic runs the same with or without
// windows. A platform backend attaches a peer to each control and is told
// when the state changes; without a backend the layer is purely in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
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
};

// Creates peers; one backend per program run.
class TBackend {
 public:
  virtual ~TBackend() = default;
  virtual std::unique_ptr<TControlPeer> CreatePeer(TControl& control) = 0;
  // Drops Escape key presses that are queued but not yet handled, so that a
  // press that stopped a long loop does not also cancel the dialog.
  virtual void DiscardQueuedEscapeKeys() {}
};

enum class TControlKind { Form, Panel, Button, Label, Splitter, StringGrid };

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

  // Bounds in the parent's client coordinates (for a form: the outer window
  // on the screen).
  int Left() const { return bounds_.Left; }
  int Top() const { return bounds_.Top; }
  int Width() const { return bounds_.Width(); }
  int Height() const { return bounds_.Height(); }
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

  bool Focused() const;
  void SetFocus();
  void Repaint();  // at once, even inside a long loop

  TControlPeer* Peer() const { return peer_.get(); }
  void AttachPeer(std::unique_ptr<TControlPeer> peer) { peer_ = std::move(peer); }

 protected:
  void Notify(void (TControlPeer::*what)());

 private:
  TControlKind kind_;
  TWinControl* parent_;
  std::u16string name_;
  TRect bounds_;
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
  // Places every aligned child, then realigns the children's children.
  void Realign();

 private:
  std::vector<TControl*> children_;
};

class TPanel : public TWinControl {
 public:
  TPanel(TWinControl* parent, std::u16string name)
      : TWinControl(TControlKind::Panel, parent, std::move(name)) {}
  TBevelCut BevelOuter = TBevelCut::bvRaised;  // caption is drawn centred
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
  // Moves the splitter so that Target gets the new width (clamped).
  void MoveTo(int target_width);
};

class TStringGrid : public TControl {
 public:
  TStringGrid(TWinControl* parent, std::u16string name)
      : TControl(TControlKind::StringGrid, parent, std::move(name)) {
    TabStop = true;
  }
  void SetSize(int col_count, int row_count, int fixed_cols, int fixed_rows);
  int ColCount() const { return col_count_; }
  int RowCount() const { return row_count_; }
  int FixedCols() const { return fixed_cols_; }
  int FixedRows() const { return fixed_rows_; }

  const std::u16string& Cell(int col, int row) const;
  void SetCell(int col, int row, std::u16string text);

  int ColWidth(int col) const;
  void SetColWidth(int col, int width);
  int DefaultColWidth = 40;
  int DefaultRowHeight = 24;
  TColor FixedColor = clMoneyGreen;  // gradient end colour of the fixed cells

  // The current cell; only non-fixed cells can be current.
  int Row() const { return row_; }
  int Col() const { return col_; }
  void SetRow(int row);
  void SetCol(int col);

  // In-place editing of the current cell. While editing, the editor's text
  // lives in EditText; EndEdit stores it into the cell.
  bool Editing() const { return editing_; }
  const std::u16string& EditText() const { return edit_text_; }
  void BeginEdit();
  void SetEditText(std::u16string text);
  void EndEdit();

  // First visible non-fixed row (the vertical scroll position).
  int TopRow() const { return top_row_; }
  void SetTopRow(int row);

 private:
  int col_count_ = 0, row_count_ = 0, fixed_cols_ = 0, fixed_rows_ = 0;
  std::vector<std::u16string> cells_;  // row-major
  std::vector<int> col_widths_;
  int row_ = 1, col_ = 0, top_row_ = 1;
  bool editing_ = false;
  std::u16string edit_text_;
};

class TForm : public TWinControl {
 public:
  explicit TForm(std::u16string name) : TWinControl(TControlKind::Form, nullptr, std::move(name)) {}

  // Client area of the design and the outer frame around it.
  int ClientWidth = 0, ClientHeight = 0;
  TRect ClientRect() const override;
  // Outer frame thickness, for turning outer bounds into the client area.
  int FrameWidth = 8, CaptionHeight = 31;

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
  // Keyboard roles: Enter ends a grid edit, then clicks the focused button
  // or else the default button; Escape clicks the first cancel button; Tab
  // moves the focus through the tab stops in tab order.
  void PressEnter();
  void PressEscape();
  void PressTab(bool backwards);
  TBackend* Backend() const { return backend_; }
  void Close();
  bool Closed() const { return closed_; }

  // The controls created for this form, for the backend to walk.
  std::vector<TControl*> AllControls();

  // Attaches a peer from backend to the form and every control below it.
  void AttachBackend(TBackend& backend);

 private:
  TControl* active_ = nullptr;
  TBackend* backend_ = nullptr;
  bool shown_ = false;
  bool closed_ = false;
};

}  // namespace forms
