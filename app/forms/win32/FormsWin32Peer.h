// What the Win32 peers share: the backend's state, the base peer that owns
// one window, the window classes and a few helpers. Only the FormsWin32*.cpp
// files include this; the rest of the program sees FormsWin32.h.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DpiScale.h"
#include "FormsWin32.h"
#include "HandleOwners.h"

namespace forms {

namespace win32 {

using platform::ClipboardScope;
using platform::GlobalLockScope;
using platform::ImeContextScope;
using platform::PaintScope;
using platform::SelectScope;
using platform::UniqueBitmap;
using platform::UniqueBrush;
using platform::UniqueFont;
using platform::UniqueGlobalMemory;
using platform::UniqueMemoryDc;
using platform::UniqueMenu;
using platform::UniqueWindow;
using platform::WindowDcScope;

// Sets a flag for the lifetime of the scope.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = old_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

inline std::wstring Wide(const std::u16string& text) {
  return std::wstring(text.begin(), text.end());
}

bool IsSelfOrChild(HWND parent, HWND hwnd);

// Paints hwnd (and with RDW_ALLCHILDREN its children) before returning, for
// a long loop that pumps no messages.
void PaintNow(HWND hwnd, UINT extra_flags);

// The dpi a window is drawn for: GetDpiForWindow where the system has it
// (Windows 10 1607 and later), else the screen's (system-aware on older
// systems).
int WindowDpi(HWND hwnd);
// The outer frame around a client area of a window of style and ex_style
// at dpi (AdjustWindowRectExForDpi where the system has it).
RECT FrameAt(DWORD style, DWORD ex_style, int dpi);
// The thickness of a vertical scroll bar at dpi, in pixels
// (GetSystemMetricsForDpi where the system has it).
int ScrollBarThickness(int dpi);

// Throws the failure of a Win32 call, with GetLastError's code.
[[noreturn]] void ThrowLastError(const char* call);

constexpr wchar_t kFormClass[] = L"q274.Form";
constexpr wchar_t kPanelClass[] = L"q274.Panel";
constexpr wchar_t kLabelClass[] = L"q274.Label";
constexpr wchar_t kSplitterClass[] = L"q274.Splitter";
constexpr wchar_t kGridClass[] = L"q274.StringGrid";

// Subclass ids: a peer's own system-class window, a grid's editor and its
// tooltip.
constexpr UINT_PTR kControlSubclass = 1;
constexpr UINT_PTR kEditorSubclass = 2;
constexpr UINT_PTR kTooltipSubclass = 3;

LRESULT CALLBACK PeerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

class Win32Peer;
class ButtonPeer;
class GridPeer;

Win32Peer* PeerOf(const TControl* control);

}  // namespace win32

// ------------------------------------------------------------ backend state

struct TWin32Backend::Impl {
  explicit Impl(TWin32Backend& owner);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  TWin32Backend& owner;
  HINSTANCE instance = nullptr;
  TForm* form = nullptr;
  win32::Win32Peer* form_peer = nullptr;
  std::vector<win32::ButtonPeer*> buttons;
  std::vector<win32::GridPeer*> grids;
  // The scale of the form's window. Every geometry of the design (bounds,
  // grid cells, lines, marks, margins, the font) is in 96-dpi units and
  // reaches the screen through it; PixelBounds places the windows.
  TDpiScale scale;
  win32::UniqueFont font;
  std::map<TColor, win32::UniqueBrush> brushes;
  // Set once the windows start to go (the message loop has ended, or a peer
  // is being destroyed): from then on no window message reaches a peer and
  // no focus change passes between the windows and the controls.
  bool messages_stopped = false;
  // Set while a focus change of the windows is copied into the controls.
  bool syncing_focus = false;
  // Set after a long loop stopped on Escape while the key is still held:
  // its auto-repeats must not cancel the dialog.
  bool swallow_escape_repeats = false;
  std::exception_ptr pending;

  std::unique_ptr<TControlPeer> CreatePeer(TControl& control);
  // Takes dpi as the scale and makes the form's font for it. The earlier
  // font is returned, for the caller to keep until no window uses it.
  win32::UniqueFont UseDpi(int dpi);
  // A control's window rectangle in pixels: the form's outer rectangle
  // (position on the screen as it is, size scaled), a child's in its
  // parent's client area. An edge that its alignment ties to the parent's
  // far side keeps its scaled distance from that side, so that the aligned
  // controls fill the parent's real client area exactly at every scale.
  RECT PixelBounds(const TControl& control) const;
  HBRUSH Brush(TColor colour);
  HFONT Font() const { return font.get(); }
  HWND FormWindow() const;
  HWND ParentWindow(const TControl& control) const;
  void OrderSiblings(const TControl& fresh, HWND fresh_window) const;

  void FocusFromWindow(TControl& control);
  void UpdateDefaultLook(const TControl* focused);
  HWND InitialFocusWindow() const;
  void Command(WPARAM wp);
  void ButtonPressed(win32::ButtonPeer& button);
  void EndGridEdits();
  bool PreTranslate(const MSG& msg);
  void DiscardQueuedEscapeKeys();
  // A grid tooltip's notification, which comes to the tooltip's owner (the
  // form) or to the grid, depending on the comctl32 version.
  LRESULT TooltipNotify(LPARAM lp);

  template <class Body>
  LRESULT Guarded(Body&& body, LRESULT on_error) {
    try {
      return body();
    } catch (...) {
      if (!pending) pending = std::current_exception();
      return on_error;
    }
  }
};

namespace win32 {

// ------------------------------------------------------------ peer base

class Win32Peer : public TControlPeer {
 public:
  Win32Peer(TWin32Backend::Impl& impl, TControl& control) : impl_(impl), control_(control) {}
  ~Win32Peer() override;
  Win32Peer(const Win32Peer&) = delete;
  Win32Peer& operator=(const Win32Peer&) = delete;

  HWND Hwnd() const { return window_.get(); }
  TControl& Control() const { return control_; }
  TWin32Backend::Impl& Backend() const { return impl_; }
  // The window that takes the keyboard focus for this control.
  virtual HWND FocusTarget() const { return Hwnd(); }

  // Messages of the own window class. A peer that draws itself has its
  // paints in Paint and the rest in Handle.
  LRESULT Receive(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  virtual LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  // Messages of a subclassed system-class window.
  virtual LRESULT HandleSubclassed(UINT_PTR, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefSubclassProc(hwnd, msg, wp, lp);
  }
  // The window was destroyed with its parent: nothing is left to destroy.
  virtual void WindowGone(UINT_PTR subclass) {
    if (subclass == kControlSubclass) static_cast<void>(window_.release());
  }
  void OwnWindowGone() { static_cast<void>(window_.release()); }
  void DestroyNow() { window_.reset(); }

  void BoundsChanged() override;
  // The form's window moved to another scale: font, place and paint anew.
  virtual void DpiChanged();
  void CaptionChanged() override;
  void Invalidate() override;
  // Paints before returning: the long loops call this without pumping.
  void RepaintNow() override;
  void FocusGained() override;

  // For the peer's own windows and for the windows of its parts (a grid's
  // editor and tooltip).
  // Sends hwnd's messages to HandleSubclassed with id, or no longer.
  void Subclass(HWND hwnd, UINT_PTR id);
  static void Unsubclass(HWND hwnd, UINT_PTR id);
  // Gives a system-class window the form's font.
  void UseFormFont(HWND hwnd) const;
  // WM_SETFOCUS of a subclassed window: the form's focus follows.
  LRESULT SubclassedFocusGained(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 protected:
  // A window of one of the own classes; its messages come to Handle.
  void CreateCustom(const wchar_t* window_class, DWORD style, DWORD ex_style, HWND parent);
  // The same for a window that draws all of itself in Paint: it is never
  // erased first, so nothing flickers.
  void CreateDrawn(const wchar_t* window_class, DWORD style, DWORD ex_style, HWND parent);
  // A window of a system class; its messages come to HandleSubclassed.
  void CreateSystem(const wchar_t* window_class, DWORD style, HWND parent, int id);
  // Places the children's windows again after this window's size changed
  // in pixels, which at a scale other than 96 dpi need not change its
  // size in units.
  void PlaceChildren() const;
  // After this no message of the own window reaches the peer; the window
  // itself is destroyed by its owner.
  void Detach();
  // The whole client area of a window made with CreateDrawn.
  virtual void Paint(HDC) {}
  HBRUSH ParentBrush() const;
  // Fills the client area with brush and returns it.
  RECT FillClient(HDC dc, HBRUSH brush) const;
  // Draws the caption in the form's font on one line over what is there.
  void DrawCaption(HDC dc, RECT& rc, UINT format) const;

  TWin32Backend::Impl& impl_;
  TControl& control_;
  UniqueWindow window_;

 private:
  // Creates the control's window with its caption at its bounds and owns it.
  HWND CreateAtBounds(DWORD ex_style, const wchar_t* window_class, DWORD style, HWND parent,
                      HMENU menu, void* param);

  bool subclassed_ = false;
  bool drawn_ = false;
};

// A peer for control whose window Create(args...) makes.
template <class Peer, class... Args>
std::unique_ptr<Peer> NewPeer(TWin32Backend::Impl& impl, TControl& control, Args... args) {
  auto peer = std::make_unique<Peer>(impl, control);
  peer->Create(args...);
  return peer;
}

// The peers of the form, of panels, labels and splitters, of buttons (which
// picks the button's command id from its role: see FormsWin32Button.cpp),
// and of grids (FormsWin32Grid.cpp).
std::unique_ptr<Win32Peer> NewFormPeer(TWin32Backend::Impl& impl, TControl& control);
std::unique_ptr<Win32Peer> NewPanelPeer(TWin32Backend::Impl& impl, TControl& control,
                                        HWND parent);
std::unique_ptr<Win32Peer> NewLabelPeer(TWin32Backend::Impl& impl, TControl& control,
                                        HWND parent);
std::unique_ptr<Win32Peer> NewSplitterPeer(TWin32Backend::Impl& impl, TControl& control,
                                           HWND parent);
std::unique_ptr<Win32Peer> NewButtonPeer(TWin32Backend::Impl& impl, TControl& control,
                                         HWND parent);
std::unique_ptr<Win32Peer> NewGridPeer(TWin32Backend::Impl& impl, TControl& control,
                                       HWND parent);

}  // namespace win32

}  // namespace forms
