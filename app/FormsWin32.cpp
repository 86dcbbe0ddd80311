// Win32 windows for the form layer's controls. The controls keep their
// state; each peer owns one window, draws it from that state and turns the
// user's input back into calls on the control. Buttons and the grid's
// in-place editor are the system's BUTTON and EDIT classes; the form,
// panels, labels, the splitter and the grid are window classes of their own.
#include "FormsWin32.h"

#include <windows.h>
#include <windowsx.h>
#include <commctrl.h>
#include <imm.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Pacer.h"
#include "Resource.h"

namespace forms {

namespace {

// ------------------------------------------------------------ handle owners

struct WindowDestroyer {
  void operator()(HWND hwnd) const noexcept { DestroyWindow(hwnd); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

template <class Handle>
struct GdiObjectDeleter {
  void operator()(Handle object) const noexcept { DeleteObject(object); }
};
template <class Handle>
using UniqueGdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter<Handle>>;
using UniqueFont = UniqueGdiObject<HFONT>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;

struct MemoryDcDeleter {
  void operator()(HDC dc) const noexcept { DeleteDC(dc); }
};
using UniqueMemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;

// The device context of one WM_PAINT, from BeginPaint to EndPaint.
class PaintScope {
 public:
  explicit PaintScope(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_)) {}
  ~PaintScope() { EndPaint(hwnd_, &ps_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC Dc() const { return dc_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

// Selects an object into a device context and puts the earlier one back.
class SelectScope {
 public:
  SelectScope(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  ~SelectScope() { SelectObject(dc_, old_); }
  SelectScope(const SelectScope&) = delete;
  SelectScope& operator=(const SelectScope&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// The clipboard, open from construction to destruction when Opened().
class ClipboardScope {
 public:
  explicit ClipboardScope(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
  ~ClipboardScope() {
    if (open_) CloseClipboard();
  }
  ClipboardScope(const ClipboardScope&) = delete;
  ClipboardScope& operator=(const ClipboardScope&) = delete;
  bool Opened() const { return open_; }

 private:
  bool open_;
};

struct GlobalMemoryDeleter {
  void operator()(HGLOBAL memory) const noexcept { GlobalFree(memory); }
};
using UniqueGlobalMemory = std::unique_ptr<std::remove_pointer_t<HGLOBAL>, GlobalMemoryDeleter>;

// The address of a global memory block from GlobalLock to GlobalUnlock.
class GlobalLockScope {
 public:
  explicit GlobalLockScope(HGLOBAL memory) : memory_(memory), data_(GlobalLock(memory)) {}
  ~GlobalLockScope() {
    if (data_ != nullptr) GlobalUnlock(memory_);
  }
  GlobalLockScope(const GlobalLockScope&) = delete;
  GlobalLockScope& operator=(const GlobalLockScope&) = delete;
  void* Data() const { return data_; }

 private:
  HGLOBAL memory_;
  void* data_;
};

// A window's input context, from ImmGetContext to ImmReleaseContext.
class ImeContextScope {
 public:
  explicit ImeContextScope(HWND hwnd) : hwnd_(hwnd), context_(ImmGetContext(hwnd)) {}
  ~ImeContextScope() {
    if (context_ != nullptr) ImmReleaseContext(hwnd_, context_);
  }
  ImeContextScope(const ImeContextScope&) = delete;
  ImeContextScope& operator=(const ImeContextScope&) = delete;
  HIMC Context() const { return context_; }

 private:
  HWND hwnd_;
  HIMC context_;
};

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

// ------------------------------------------------------------------ helpers

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::u16string Utf16(const std::wstring& text) {
  return std::u16string(text.begin(), text.end());
}

std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

// Puts text on the clipboard as CF_UNICODETEXT; false when it is busy.
bool PutClipboardText(HWND owner, const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!memory) return false;
  {
    GlobalLockScope lock(memory.get());
    if (lock.Data() == nullptr) return false;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<wchar_t*>(lock.Data()));
  }
  ClipboardScope clipboard(owner);
  if (!clipboard.Opened() || !EmptyClipboard()) return false;
  if (SetClipboardData(CF_UNICODETEXT, memory.get()) == nullptr) return false;
  // The clipboard owns the block now.
  static_cast<void>(memory.release());
  return true;
}

// The clipboard's CF_UNICODETEXT, or empty when there is none.
std::wstring ClipboardText(HWND owner) {
  ClipboardScope clipboard(owner);
  if (!clipboard.Opened()) return std::wstring();
  // Owned by the clipboard: only locked here.
  const HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return std::wstring();
  GlobalLockScope lock(data);
  if (lock.Data() == nullptr) return std::wstring();
  const auto* chars = static_cast<const wchar_t*>(lock.Data());
  const std::size_t limit = GlobalSize(data) / sizeof(wchar_t);
  return std::wstring(chars, std::find(chars, chars + limit, L'\0'));
}

// Grid coordinates are summed in 64 bits and brought into this range:
// beyond every screen, and within what GDI and window positions take.
constexpr long long kCoordLimit = 1 << 24;
int ToCoord(long long v) { return static_cast<int>(std::clamp(v, -kCoordLimit, kCoordLimit)); }

bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

bool IsSelfOrChild(HWND parent, HWND hwnd) {
  return hwnd != nullptr && (hwnd == parent || IsChild(parent, hwnd));
}

// Paints hwnd (and with RDW_ALLCHILDREN its children) before returning, for
// a long loop that pumps no messages. Wine passes paints on to the X server
// only when the program looks at its input; a wait of zero time for input,
// which handles no message, does that, and costs nothing on Windows.
void PaintNow(HWND hwnd, UINT extra_flags) {
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | extra_flags);
  MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0);
}

constexpr wchar_t kFormClass[] = L"q274.Form";
constexpr wchar_t kPanelClass[] = L"q274.Panel";
constexpr wchar_t kLabelClass[] = L"q274.Label";
constexpr wchar_t kSplitterClass[] = L"q274.Splitter";
constexpr wchar_t kGridClass[] = L"q274.StringGrid";

// Subclass ids: a peer's own system-class window, and a grid's editor.
constexpr UINT_PTR kControlSubclass = 1;
constexpr UINT_PTR kEditorSubclass = 2;

// Command ids of buttons that have no role.
constexpr int kFirstButtonId = 1000;

// Grid line colours: darker between fixed cells than between value cells.
constexpr COLORREF kFixedLineColor = RGB(112, 128, 112);
constexpr COLORREF kCellLineColor = RGB(150, 168, 150);
// The fixed cells' gradient runs from this colour down to FixedColor.
constexpr COLORREF kGradientTopColor = RGB(255, 255, 255);

LRESULT CALLBACK PeerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK PeerSubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                  DWORD_PTR ref);

class Win32Peer;
class FormPeer;
class ButtonPeer;
class GridPeer;

}  // namespace

// ------------------------------------------------------------ backend state

struct TWin32Backend::Impl {
  explicit Impl(TWin32Backend& owner);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  TWin32Backend& owner;
  HINSTANCE instance = nullptr;
  TForm* form = nullptr;
  FormPeer* form_peer = nullptr;
  std::vector<ButtonPeer*> buttons;
  std::vector<GridPeer*> grids;
  UniqueFont font;
  std::map<TColor, UniqueBrush> brushes;
  // Set once the windows are being destroyed: no more calls into controls.
  bool tearing_down = false;
  // Set while a focus change of the windows is copied into the controls.
  bool syncing_focus = false;
  // Set after a long loop stopped on Escape while the key is still held:
  // its auto-repeats must not cancel the dialog.
  bool swallow_escape_repeats = false;
  std::exception_ptr pending;

  std::unique_ptr<TControlPeer> CreatePeer(TControl& control);
  HBRUSH Brush(TColor color);
  HFONT Font() const { return font.get(); }
  HWND FormWindow() const;
  HWND ParentWindow(const TControl& control) const;
  void OrderSiblings(const TControl& fresh, HWND fresh_window) const;

  void FocusFromWindow(TControl& control);
  void UpdateDefaultLook(const TControl* focused);
  HWND InitialFocusWindow() const;
  void Command(WPARAM wp);
  void ButtonPressed(ButtonPeer& button);
  void EndGridEdits();
  bool PreTranslate(const MSG& msg);
  void DiscardQueuedEscapeKeys();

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

namespace {

// ------------------------------------------------------------ peer base

class Win32Peer : public TControlPeer {
 public:
  Win32Peer(TWin32Backend::Impl& impl, TControl& control) : impl_(impl), control_(control) {}
  ~Win32Peer() override {
    impl_.tearing_down = true;
    Detach();
  }
  Win32Peer(const Win32Peer&) = delete;
  Win32Peer& operator=(const Win32Peer&) = delete;

  HWND Hwnd() const { return window_.get(); }
  TControl& Control() const { return control_; }
  TWin32Backend::Impl& Backend() const { return impl_; }
  // The window that takes the keyboard focus for this control.
  virtual HWND FocusTarget() const { return Hwnd(); }

  // Messages of the own window class.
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

  void BoundsChanged() override {
    if (!Hwnd()) return;
    const TRect& b = control_.Bounds();
    SetWindowPos(Hwnd(), nullptr, b.Left, b.Top, b.Width(), b.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void CaptionChanged() override {
    if (!Hwnd()) return;
    SetWindowTextW(Hwnd(), Wide(control_.Caption()).c_str());
    InvalidateRect(Hwnd(), nullptr, FALSE);
  }
  void Invalidate() override {
    if (Hwnd()) InvalidateRect(Hwnd(), nullptr, FALSE);
  }
  // Paints before returning: the long loops call this without pumping.
  void RepaintNow() override {
    if (Hwnd()) PaintNow(Hwnd(), 0);
  }
  void FocusGained() override {
    if (impl_.syncing_focus || impl_.tearing_down || !Hwnd()) return;
    const HWND top = impl_.FormWindow();
    // Before the form is shown the focus is given when it appears.
    if (top == nullptr || !IsWindowVisible(top)) return;
    if (IsSelfOrChild(Hwnd(), GetFocus())) return;
    SetFocus(FocusTarget());
  }

 protected:
  // A window of one of the own classes; its messages come to Handle.
  void CreateCustom(const wchar_t* window_class, DWORD style, DWORD ex_style, HWND parent) {
    CreateAtBounds(ex_style, window_class, style, parent, nullptr, static_cast<Win32Peer*>(this));
  }
  // A window of a system class; its messages come to HandleSubclassed.
  void CreateSystem(const wchar_t* window_class, DWORD style, HWND parent, int id) {
    const HWND hwnd = CreateAtBounds(0, window_class, style, parent,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(impl_.Font()), FALSE);
    SetWindowSubclass(hwnd, PeerSubclassProc, kControlSubclass,
                      reinterpret_cast<DWORD_PTR>(static_cast<Win32Peer*>(this)));
    subclassed_ = true;
  }
  // After this no message of the own window reaches the peer; the window
  // itself is destroyed by its owner.
  void Detach() {
    if (!window_) return;
    if (subclassed_) {
      RemoveWindowSubclass(window_.get(), PeerSubclassProc, kControlSubclass);
      subclassed_ = false;
    } else {
      SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
    }
  }
  HBRUSH ParentBrush() const {
    const TControl* parent = control_.Parent();
    return impl_.Brush(parent != nullptr ? parent->Color : control_.Color);
  }
  // Draws the caption in the form's font on one line over what is there.
  void DrawCaption(HDC dc, RECT& rc, UINT format) const {
    const std::wstring caption = Wide(control_.Caption());
    if (caption.empty()) return;
    SelectScope font(dc, impl_.Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &rc,
              format | DT_SINGLELINE | DT_NOPREFIX);
  }

  TWin32Backend::Impl& impl_;
  TControl& control_;
  UniqueWindow window_;

 private:
  // Creates the control's window with its caption at its bounds and owns it.
  HWND CreateAtBounds(DWORD ex_style, const wchar_t* window_class, DWORD style, HWND parent,
                      HMENU menu, void* param) {
    const TRect& b = control_.Bounds();
    const HWND hwnd =
        CreateWindowExW(ex_style, window_class, Wide(control_.Caption()).c_str(), style, b.Left,
                        b.Top, b.Width(), b.Height(), parent, menu, impl_.instance, param);
    if (hwnd == nullptr) throw std::runtime_error("CreateWindowExW failed");
    window_.reset(hwnd);
    return hwnd;
  }

  bool subclassed_ = false;
};

// -------------------------------------------------------------------- form

class FormPeer final : public Win32Peer {
 public:
  using Win32Peer::Win32Peer;

  TForm& Form() const { return static_cast<TForm&>(control_); }

  void Create() {
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    const DWORD ex_style = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
    CreateCustom(kFormClass, style, ex_style, nullptr);
    CaptionChanged();
    // The model turns outer bounds into the client area with these.
    RECT frame{0, 0, 0, 0};
    if (AdjustWindowRectEx(&frame, style, FALSE, ex_style)) {
      Form().FrameWidth = -frame.left;
      Form().CaptionHeight = -frame.top;
    }
    // The design's client area stays what it was, inside the real frame.
    if (Form().ClientWidth > 0 && Form().ClientHeight > 0) {
      Form().SetClientSize(Form().ClientWidth, Form().ClientHeight);
    }
    created_ = true;
    SyncBoundsFromWindow();
    Form().Realign();
  }

  void DestroyNow() { window_.reset(); }

  // Bounds that came from the window itself need not go back to it.
  void BoundsChanged() override {
    if (!syncing_bounds_) Win32Peer::BoundsChanged();
  }

  void CaptionChanged() override {
    if (!Hwnd()) return;
    const std::u16string& caption =
        control_.Caption().empty() ? impl_.owner.ApplicationTitle : control_.Caption();
    SetWindowTextW(Hwnd(), Wide(caption).c_str());
  }

  void RepaintNow() override {
    if (Hwnd()) PaintNow(Hwnd(), RDW_ERASE | RDW_ALLCHILDREN);
  }

  // Shows the window and paints all of it now, so that it is complete while
  // a long loop runs without pumping messages.
  void Reveal() override {
    if (!Hwnd()) return;
    if (!IsWindowVisible(Hwnd())) ShowWindow(Hwnd(), SW_SHOW);
    RepaintNow();
    if (!IsSelfOrChild(Hwnd(), GetFocus()) || GetFocus() == Hwnd()) RestoreFocus();
  }

  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_CLOSE:
        // The form decides; the window is destroyed when the loop ends.
        Form().Close();
        return 0;
      case WM_ENDSESSION:
        if (wp) Form().Close();
        return 0;
      case WM_WINDOWPOSCHANGED:
        SyncBoundsFromWindow();
        return 0;
      case WM_ACTIVATE:
        // Leaving, the focused control is remembered; coming back (not
        // minimised), it gets the focus again, as in a dialog.
        if (LOWORD(wp) == WA_INACTIVE) {
          const HWND focus = GetFocus();
          if (focus != hwnd && IsSelfOrChild(hwnd, focus)) saved_focus_ = focus;
        } else if (HIWORD(wp) == 0) {
          RestoreFocus();
        }
        return 0;
      case WM_SETFOCUS:
        RestoreFocus();
        return 0;
      case WM_COMMAND:
        impl_.Command(wp);
        return 0;
      case DM_GETDEFID:
        // The default button carries IDOK (see ButtonPeer).
        return Form().DefaultButton() != nullptr ? MAKELRESULT(IDOK, DC_HASDEFID) : 0;
      case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(reinterpret_cast<HDC>(wp), &rc, impl_.Brush(control_.Color));
        return 1;
      }
      default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
  }

 private:
  // Copies the window's outer rectangle into the form (moves, resizes,
  // maximising); the form realigns its children when the size changed.
  void SyncBoundsFromWindow() {
    if (!created_ || !Hwnd() || IsIconic(Hwnd())) return;
    RECT r;
    if (!GetWindowRect(Hwnd(), &r)) return;
    FlagScope syncing(syncing_bounds_);
    Form().SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }

  void RestoreFocus() {
    HWND target = saved_focus_;
    if (target == nullptr || !IsWindow(target) || !IsWindowVisible(target) ||
        !IsChild(Hwnd(), target)) {
      target = impl_.InitialFocusWindow();
    }
    saved_focus_ = nullptr;
    if (target != nullptr) SetFocus(target);
  }

  bool created_ = false;
  bool syncing_bounds_ = false;
  HWND saved_focus_ = nullptr;  // not owned: a child of the form
};

// ------------------------------------------------------------------- panel

class PanelPeer final : public Win32Peer {
 public:
  using Win32Peer::Win32Peer;

  TPanel& Panel() const { return static_cast<TPanel&>(control_); }

  void Create(HWND parent) {
    // A control parent, so that dialog navigation tabs through its children.
    CreateCustom(kPanelClass, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                 WS_EX_CONTROLPARENT, parent);
  }

  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT: {
        PaintScope paint(hwnd);
        Paint(paint.Dc());
        return 0;
      }
      case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wp));
        return 0;
      case WM_COMMAND:
        impl_.Command(wp);
        return 0;
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORSTATIC:
        SetBkColor(reinterpret_cast<HDC>(wp), control_.Color);
        return reinterpret_cast<LRESULT>(impl_.Brush(control_.Color));
      default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
  }

 private:
  void Paint(HDC dc) {
    RECT rc;
    GetClientRect(Hwnd(), &rc);
    FillRect(dc, &rc, impl_.Brush(control_.Color));
    switch (Panel().BevelOuter) {
      case TBevelCut::bvLowered:
        DrawEdge(dc, &rc, BDR_SUNKENOUTER, BF_RECT);
        break;
      case TBevelCut::bvRaised:
        DrawEdge(dc, &rc, BDR_RAISEDINNER, BF_RECT);
        break;
      case TBevelCut::bvNone:
        break;
    }
    DrawCaption(dc, rc, DT_CENTER | DT_VCENTER);
  }
};

// ------------------------------------------------------------------ button

// Command ids carry the roles: the default button is IDOK and the cancel
// button IDCANCEL, the ids that dialog navigation sends for Enter and
// Escape, so that a click and the key take the same way through the form.
class ButtonPeer final : public Win32Peer {
 public:
  using Win32Peer::Win32Peer;
  ~ButtonPeer() override {
    impl_.buttons.erase(std::remove(impl_.buttons.begin(), impl_.buttons.end(), this),
                        impl_.buttons.end());
  }

  TButton& Button() const { return static_cast<TButton&>(control_); }
  int Id() const { return id_; }

  void Create(HWND parent, int id, bool default_look) {
    id_ = id;
    default_look_ = default_look;
    DWORD style = WS_CHILD | WS_VISIBLE | (default_look ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    if (control_.TabStop) style |= WS_TABSTOP;
    CreateSystem(L"BUTTON", style, parent, id);
  }

  void SetDefaultLook(bool on) {
    if (on == default_look_ || !Hwnd()) return;
    default_look_ = on;
    SendMessageW(Hwnd(), BM_SETSTYLE, on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  }

  LRESULT HandleSubclassed(UINT_PTR, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_SETFOCUS: {
        const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
        impl_.FocusFromWindow(control_);
        return result;
      }
      case BM_CLICK:
        // An accelerator (Alt+letter) clicks the button where it is: the
        // focus stays, as the form's keyboard rules expect.
        impl_.ButtonPressed(*this);
        return 0;
      default:
        return DefSubclassProc(hwnd, msg, wp, lp);
    }
  }

 private:
  int id_ = 0;
  bool default_look_ = false;
};

// ------------------------------------------------------------------- label

class LabelPeer final : public Win32Peer {
 public:
  using Win32Peer::Win32Peer;

  void Create(HWND parent) {
    CreateCustom(kLabelClass, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, parent);
  }

  // A long loop sets a progress text every 100 entities, thousands of times
  // a second, and each text sent to the window (its text, invalidation and
  // paint, all round trips to the window system) costs far more than the
  // work in between. A text that differs from the one last sent only in its
  // digits is therefore sent at most once per kProgressInterval and
  // otherwise held back; every other text is sent at once, so a loop's first
  // text and the one after the loop always reach the screen. A paint draws
  // the control's current text, held back or not.
  void CaptionChanged() override {
    if (!Hwnd()) return;
    const std::u16string& caption = control_.Caption();
    if (!DiffersOnlyInDigits(caption, sent_)) pacer_.Restart();
    held_back_ = !pacer_.Due(platform::Pacer::Clock::now());
    if (held_back_) return;
    sent_ = caption;
    Win32Peer::CaptionChanged();
  }

  void RepaintNow() override {
    if (Hwnd() && !held_back_) PaintNow(Hwnd(), 0);
  }

  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT: {
        PaintScope paint(hwnd);
        Paint(paint.Dc());
        return 0;
      }
      case WM_NCHITTEST:
        return HTTRANSPARENT;
      default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
  }

 private:
  void Paint(HDC dc) {
    RECT rc;
    GetClientRect(Hwnd(), &rc);
    // A label shows its parent's colour behind the text.
    FillRect(dc, &rc, ParentBrush());
    const UINT align = static_cast<TLabel&>(control_).Centered ? DT_CENTER : DT_LEFT;
    DrawCaption(dc, rc, align | DT_TOP);
  }

  // True when a and b are equal once their digits are left out.
  static bool DiffersOnlyInDigits(std::u16string_view a, std::u16string_view b) {
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
      while (i < a.size() && digit(a[i])) ++i;
      while (j < b.size() && digit(b[j])) ++j;
      if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
      if (a[i++] != b[j++]) return false;
    }
  }

  static constexpr std::chrono::milliseconds kProgressInterval{50};
  platform::Pacer pacer_{kProgressInterval};
  std::u16string sent_;
  bool held_back_ = false;
};

// ---------------------------------------------------------------- splitter

class SplitterPeer final : public Win32Peer {
 public:
  using Win32Peer::Win32Peer;

  TSplitter& Splitter() const { return static_cast<TSplitter&>(control_); }

  void Create(HWND parent) {
    CreateCustom(kSplitterClass, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, parent);
  }

  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT: {
        PaintScope paint(hwnd);
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(paint.Dc(), &rc, ParentBrush());
        return 0;
      }
      case WM_LBUTTONDOWN:
        if (Splitter().Target != nullptr) {
          SetCapture(hwnd);
          drag_start_x_ = ScreenX(hwnd, lp);
          start_width_ = Splitter().Target->Width();
          dragging_ = true;
        }
        return 0;
      case WM_MOUSEMOVE:
        // Screen coordinates: the splitter itself moves while it is dragged.
        if (dragging_) Splitter().MoveTo(start_width_ + ScreenX(hwnd, lp) - drag_start_x_);
        return 0;
      case WM_LBUTTONUP:
        if (dragging_) ReleaseCapture();
        return 0;
      case WM_CAPTURECHANGED:
        dragging_ = false;
        return 0;
      default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
  }

 private:
  static int ScreenX(HWND hwnd, LPARAM lp) {
    POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    ClientToScreen(hwnd, &pt);
    return pt.x;
  }

  bool dragging_ = false;
  int drag_start_x_ = 0;
  int start_width_ = 0;
};

// ------------------------------------------------------------- string grid

class GridPeer final : public Win32Peer {
 public:
  using Win32Peer::Win32Peer;
  ~GridPeer() override {
    impl_.tearing_down = true;
    impl_.grids.erase(std::remove(impl_.grids.begin(), impl_.grids.end(), this),
                      impl_.grids.end());
    if (editor_) RemoveWindowSubclass(editor_.get(), PeerSubclassProc, kEditorSubclass);
    Detach();
  }

  TStringGrid& Grid() const { return static_cast<TStringGrid&>(control_); }

  void Create(HWND parent) {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    if (control_.TabStop) style |= WS_TABSTOP;
    CreateCustom(kGridClass, style, WS_EX_CLIENTEDGE, parent);
    UpdateScrollBar();
  }

  HWND FocusTarget() const override { return editor_shown_ ? editor_.get() : Hwnd(); }

  void WindowGone(UINT_PTR subclass) override {
    if (subclass == kEditorSubclass) {
      static_cast<void>(editor_.release());
      editor_shown_ = false;
    }
  }

  void ContentChanged() override {
    if (!Hwnd()) return;
    UpdateScrollBar();
    SyncEditor();
    InvalidateWhole();
  }

  void BoundsChanged() override {
    Win32Peer::BoundsChanged();
    ContentChanged();
  }

  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_GETDLGCODE:
        // Arrows and characters are the grid's; Tab, Enter and Escape stay
        // with dialog navigation.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT: {
        whole_invalid_ = false;
        PaintScope paint(hwnd);
        Paint(paint.Dc());
        return 0;
      }
      case WM_SETFOCUS:
        impl_.FocusFromWindow(control_);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      case WM_KILLFOCUS:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      case WM_KEYDOWN:
        if (GridKey(static_cast<UINT>(wp))) return 0;
        return DefWindowProcW(hwnd, msg, wp, lp);
      case WM_CHAR:
        // During an edit the editor types; otherwise a character typed into
        // a value cell starts an edit with just that character.
        if (editor_shown_) return SendMessageW(editor_.get(), msg, wp, lp);
        if (wp >= 0x20 && wp != 0x7F && wp <= 0xFFFF) {
          FlagScope typing(typing_over_);
          Grid().BeginEditWith(std::u16string(1, static_cast<char16_t>(wp)));
        }
        return 0;
      case WM_LBUTTONDOWN:
        Click(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), false, (wp & MK_SHIFT) != 0);
        return 0;
      case WM_LBUTTONDBLCLK:
        Click(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), true, false);
        return 0;
      case WM_MOUSEMOVE:
        if (dragging_) DragTo(GET_Y_LPARAM(lp));
        return 0;
      case WM_LBUTTONUP:
        if (dragging_) ReleaseCapture();
        return 0;
      case WM_CAPTURECHANGED:
        dragging_ = false;
        return 0;
      case WM_MOUSEWHEEL: {
        wheel_delta_ += GET_WHEEL_DELTA_WPARAM(wp);
        const int notches = wheel_delta_ / WHEEL_DELTA;
        wheel_delta_ -= notches * WHEEL_DELTA;
        if (notches != 0) Grid().MoveRow(-notches);
        return 0;
      }
      case WM_VSCROLL:
        Scroll(LOWORD(wp));
        return 0;
      case WM_COMMAND:
        if (reinterpret_cast<HWND>(lp) == editor_.get() && HIWORD(wp) == EN_CHANGE &&
            !setting_editor_text_) {
          Grid().SetEditText(Utf16(WindowText(editor_.get())));
        }
        return 0;
      case WM_CTLCOLOREDIT:
        SetBkColor(reinterpret_cast<HDC>(wp), RGB(255, 255, 255));
        SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(impl_.Brush(clWhite));
      default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
  }

  // The in-place editor.
  LRESULT HandleSubclassed(UINT_PTR, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_SETFOCUS: {
        const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
        impl_.FocusFromWindow(control_);
        return result;
      }
      case WM_KILLFOCUS: {
        const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
        // Another control of the form takes the focus: the typed value
        // stays in the cell. Leaving the program keeps the edit open.
        const HWND next = reinterpret_cast<HWND>(wp);
        const HWND top = impl_.FormWindow();
        if (Grid().Editing() && top != nullptr && IsSelfOrChild(top, next)) Grid().EndEdit();
        return result;
      }
      case WM_KEYDOWN:
        if (wp == VK_UP || wp == VK_DOWN || wp == VK_PRIOR || wp == VK_NEXT) {
          Navigate(static_cast<UINT>(wp), KeyDown(VK_SHIFT));
          return 0;
        }
        return DefSubclassProc(hwnd, msg, wp, lp);
      case WM_MOUSEWHEEL:
        return SendMessageW(Hwnd(), msg, wp, lp);
      default:
        return DefSubclassProc(hwnd, msg, wp, lp);
    }
  }

 private:
  int Pitch() const { return Grid().DefaultRowHeight + Grid().GridLineWidth; }
  int FixedHeight() const { return Grid().FixedRows() * Pitch(); }

  // Widths from a settings file can be anything: a column is drawn at
  // least 0 wide, and positions are summed in 64 bits.
  int DrawnWidth(int col) const { return std::max(Grid().ColWidth(col), 0); }

  long long ColLeft(int col) const {
    long long x = 0;
    for (int c = 0; c < col; ++c) x += DrawnWidth(c) + Grid().GridLineWidth;
    return x;
  }

  // Top of a row in client coordinates; false when it is scrolled away.
  bool RowTop(int row, int& top) const {
    const TStringGrid& grid = Grid();
    if (row < grid.FixedRows()) {
      top = row * Pitch();
      return true;
    }
    if (row < grid.TopRow() || row >= grid.RowCount()) return false;
    top = FixedHeight() + (row - grid.TopRow()) * Pitch();
    return true;
  }

  bool CellRect(int col, int row, RECT& rc) const {
    int top = 0;
    if (col < 0 || col >= Grid().ColCount() || !RowTop(row, top)) return false;
    const long long left = ColLeft(col);
    rc = RECT{ToCoord(left), top, ToCoord(left + DrawnWidth(col)), top + Grid().DefaultRowHeight};
    return true;
  }

  // The cell under a client point, or -1 for what is outside every cell.
  void CellAt(int x, int y, int& col, int& row) const {
    const TStringGrid& grid = Grid();
    col = -1;
    row = -1;
    if (x < 0 || y < 0) return;
    const int r = y < FixedHeight() ? y / Pitch() : grid.TopRow() + (y - FixedHeight()) / Pitch();
    if (r >= grid.RowCount()) return;
    long long left = 0;
    for (int c = 0; c < grid.ColCount(); ++c) {
      const long long right = left + DrawnWidth(c) + grid.GridLineWidth;
      if (x < right) {
        col = c;
        row = r;
        return;
      }
      left = right;
    }
  }

  // Keys of the grid while no edit is open; true when the key is used.
  bool GridKey(UINT key) {
    if (Navigate(key, KeyDown(VK_SHIFT))) return true;
    const bool ctrl = KeyDown(VK_CONTROL);
    switch (key) {
      case VK_F2:
        Grid().BeginEdit();
        return true;
      case VK_DELETE:
        Grid().ClearSelected();
        return true;
      case 'C':
        if (ctrl) CopySelection();
        return ctrl;
      case 'V':
        if (ctrl) PasteClipboard();
        return ctrl;
      default:
        return false;
    }
  }

  void CopySelection() {
    if (!PutClipboardText(Hwnd(), Wide(Grid().SelectedText()))) MessageBeep(0xFFFF);
  }

  void PasteClipboard() { Grid().Paste(Utf16(ClipboardText(Hwnd()))); }

  // Moves the current row; with extend (Shift) the selection follows.
  bool Navigate(UINT key, bool extend) {
    TStringGrid& grid = Grid();
    const auto by = [&](int delta) { extend ? grid.ExtendBy(delta) : grid.MoveRow(delta); };
    const auto to = [&](int row) { extend ? grid.ExtendTo(row) : grid.SetRow(row); };
    switch (key) {
      case VK_UP:
        by(-1);
        return true;
      case VK_DOWN:
        by(1);
        return true;
      case VK_PRIOR:
        by(-grid.VisibleRowCount());
        return true;
      case VK_NEXT:
        by(grid.VisibleRowCount());
        return true;
      // One value column: Home and End, with or without Ctrl, go to the
      // first and the last row.
      case VK_HOME:
        to(grid.FixedRows());
        return true;
      case VK_END:
        to(grid.RowCount() - 1);
        return true;
      case VK_LEFT:
        grid.SetCol(grid.Col() - 1);
        return true;
      case VK_RIGHT:
        grid.SetCol(grid.Col() + 1);
        return true;
      default:
        return false;
    }
  }

  // A click selects the row's value cell and starts a drag that selects
  // rows; Shift+click selects the range up to the row. A second click on
  // the current value cell, or a double click, starts an edit.
  void Click(HWND hwnd, int x, int y, bool double_click, bool extend) {
    TStringGrid& grid = Grid();
    int col = -1, row = -1;
    CellAt(x, y, col, row);
    const bool on_current = row == grid.Row() && col == grid.Col();
    if (grid.Editing() && on_current) return;
    const bool had_focus = GetFocus() == hwnd;
    SetFocus(hwnd);
    if (row < grid.FixedRows()) return;
    if (extend) {
      grid.ExtendTo(row);
    } else if ((on_current && had_focus && !grid.HasRange()) ||
               (double_click && row == grid.Row())) {
      grid.BeginEdit();
      return;
    } else {
      grid.SetRow(row);
      if (grid.CellEditable(col, row)) grid.SetCol(col);
    }
    SetCapture(hwnd);
    dragging_ = true;
  }

  // Dragging selects up to the row under the mouse; above or below the
  // rows shown, the grid scrolls by one row per move.
  void DragTo(int y) {
    TStringGrid& grid = Grid();
    const int row = y < FixedHeight() ? grid.TopRow() - 1
                                      : grid.TopRow() + (y - FixedHeight()) / Pitch();
    grid.ExtendTo(row);
  }

  void Scroll(WORD code) {
    TStringGrid& grid = Grid();
    grid.EndEdit();
    switch (code) {
      case SB_LINEUP:
        grid.SetTopRow(grid.TopRow() - 1);
        break;
      case SB_LINEDOWN:
        grid.SetTopRow(grid.TopRow() + 1);
        break;
      case SB_PAGEUP:
        grid.SetTopRow(grid.TopRow() - grid.VisibleRowCount());
        break;
      case SB_PAGEDOWN:
        grid.SetTopRow(grid.TopRow() + grid.VisibleRowCount());
        break;
      case SB_TOP:
        grid.SetTopRow(grid.FixedRows());
        break;
      case SB_BOTTOM:
        grid.SetTopRow(grid.MaxTopRow());
        break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_TRACKPOS;
        if (GetScrollInfo(Hwnd(), SB_VERT, &si)) grid.SetTopRow(si.nTrackPos);
        break;
      }
      default:
        break;
    }
  }

  // Filling a grid changes its cells thousands of times, and under Wine
  // each invalidation is a round trip to the window system: while the whole
  // grid waits for its paint anyway, a further change asks for nothing more.
  void InvalidateWhole() {
    if (whole_invalid_) return;
    InvalidateRect(Hwnd(), nullptr, FALSE);
    whole_invalid_ = IsWindowVisible(Hwnd()) != FALSE;
  }

  void UpdateScrollBar() {
    const TStringGrid& grid = Grid();
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = grid.FixedRows();
    si.nMax = std::max(grid.FixedRows(), grid.RowCount() - 1);
    si.nPage = static_cast<UINT>(grid.VisibleRowCount());
    si.nPos = grid.TopRow();
    // The cells change thousands of times while a grid is filled; the bar
    // is set only when it moves.
    if (scroll_known_ && si.nMin == scroll_.nMin && si.nMax == scroll_.nMax &&
        si.nPage == scroll_.nPage && si.nPos == scroll_.nPos) {
      return;
    }
    scroll_ = si;
    scroll_known_ = true;
    SetScrollInfo(Hwnd(), SB_VERT, &si, TRUE);
  }

  void CreateEditor() {
    const HWND hwnd = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_LEFT | ES_AUTOHSCROLL, 0, 0,
                                      0, 0, Hwnd(), nullptr, impl_.instance, nullptr);
    if (hwnd == nullptr) return;
    editor_.reset(hwnd);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(impl_.Font()), FALSE);
    SendMessageW(hwnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    SetWindowSubclass(hwnd, PeerSubclassProc, kEditorSubclass,
                      reinterpret_cast<DWORD_PTR>(static_cast<Win32Peer*>(this)));
  }

  // Shows, moves, fills or hides the editor after the grid's state.
  void SyncEditor() {
    const TStringGrid& grid = Grid();
    if (!grid.Editing()) {
      if (!editor_shown_) return;
      editor_shown_ = false;
      RestoreInputMethod();
      if (GetFocus() == editor_.get()) SetFocus(Hwnd());
      ShowWindow(editor_.get(), SW_HIDE);
      return;
    }
    if (!editor_) CreateEditor();
    if (!editor_) return;
    const bool starting = !editor_shown_;
    const std::wstring text = Wide(grid.EditText());
    if (WindowText(editor_.get()) != text) {
      FlagScope setting(setting_editor_text_);
      SetWindowTextW(editor_.get(), text.c_str());
      if (!starting) {
        const auto end = static_cast<WPARAM>(text.size());
        SendMessageW(editor_.get(), EM_SETSEL, end, static_cast<LPARAM>(end));
      }
    }
    RECT cell;
    if (!CellRect(grid.Col(), grid.Row(), cell)) cell = RECT{-1000, -1000, -960, -976};
    // A column wider than the grid: the editor ends at the grid's edge.
    RECT client;
    GetClientRect(Hwnd(), &client);
    const LONG right = std::max(std::min(cell.right, client.right), cell.left + 4);
    const int height = std::min<int>(cell.bottom - cell.top, impl_.form->FontHeight + 6);
    const int top = cell.top + (cell.bottom - cell.top - height) / 2;
    SetWindowPos(editor_.get(), HWND_TOP, cell.left + 3, top, right - cell.left - 4, height,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (starting) {
      editor_shown_ = true;
      // Typing over a cell goes on after the typed character; otherwise the
      // whole text is selected, so that typing replaces it.
      if (typing_over_) {
        const auto end = static_cast<WPARAM>(text.size());
        SendMessageW(editor_.get(), EM_SETSEL, end, static_cast<LPARAM>(end));
      } else {
        SendMessageW(editor_.get(), EM_SETSEL, 0, -1);
      }
      if (grid.NumericCells) SwitchInputMethodOff();
      if (GetFocus() == Hwnd()) SetFocus(editor_.get());
    }
  }

  // Numbers are typed with the input method off; its state from before the
  // edit comes back when the edit ends.
  void SwitchInputMethodOff() {
    ImeContextScope ime(editor_.get());
    if (ime.Context() == nullptr) return;
    input_method_was_open_ = ImmGetOpenStatus(ime.Context()) != FALSE;
    if (input_method_was_open_) ImmSetOpenStatus(ime.Context(), FALSE);
  }

  void RestoreInputMethod() {
    if (!input_method_was_open_) return;
    input_method_was_open_ = false;
    ImeContextScope ime(editor_.get());
    if (ime.Context() != nullptr) ImmSetOpenStatus(ime.Context(), TRUE);
  }

  void Paint(HDC target) {
    RECT client;
    GetClientRect(Hwnd(), &client);
    const int width = std::max<int>(client.right, 1);
    const int height = std::max<int>(client.bottom, 1);
    UniqueMemoryDc dc(CreateCompatibleDC(target));
    UniqueBitmap bitmap(CreateCompatibleBitmap(target, width, height));
    if (!dc || !bitmap) return;
    {
      SelectScope select_bitmap(dc.get(), bitmap.get());
      SelectScope select_font(dc.get(), impl_.Font());
      SetBkMode(dc.get(), TRANSPARENT);
      FillRect(dc.get(), &client, impl_.Brush(control_.Color));
      const TStringGrid& grid = Grid();
      int y = 0;
      for (int row = 0; row < grid.FixedRows() && y < height; ++row, y += Pitch()) {
        PaintRow(dc.get(), row, y, width);
      }
      for (int row = grid.TopRow(); row < grid.RowCount() && y < height; ++row, y += Pitch()) {
        PaintRow(dc.get(), row, y, width);
      }
      BitBlt(target, 0, 0, width, height, dc.get(), 0, 0, SRCCOPY);
    }
  }

  void PaintRow(HDC dc, int row, int top, int client_width) {
    const TStringGrid& grid = Grid();
    const int line = grid.GridLineWidth;
    const int cell_height = grid.DefaultRowHeight;
    const bool focused = IsSelfOrChild(Hwnd(), GetFocus());
    long long left = 0;
    for (int col = 0; col < grid.ColCount() && left < client_width; ++col) {
      const int cell_width = DrawnWidth(col);
      // A column reaching past the grid is drawn up to the grid's edge.
      RECT cell{ToCoord(left), top, ToCoord(std::min<long long>(left + cell_width, client_width)),
                top + cell_height};
      const bool fixed = col < grid.FixedCols() || row < grid.FixedRows();
      const bool current = !fixed && row == grid.Row() && col == grid.Col();
      const bool selected = !fixed && grid.Selected(col, row);
      COLORREF text_color = GetSysColor(COLOR_WINDOWTEXT);
      if (fixed) {
        PaintGradient(dc, cell, grid.FixedColor);
      } else if (current && grid.Editing()) {
        FillRect(dc, &cell, impl_.Brush(clWhite));
      } else if (selected) {
        FillRect(dc, &cell, GetSysColorBrush(COLOR_HIGHLIGHT));
        text_color = GetSysColor(COLOR_HIGHLIGHTTEXT);
      }
      if (!(current && grid.Editing())) {
        const std::wstring text = Wide(grid.Cell(col, row));
        if (!text.empty()) {
          RECT text_rect{cell.left + 3, cell.top, cell.right - 2, cell.bottom};
          // Header texts are centred where they fit; a wider one starts at
          // the left edge, as all other cell texts do, and is cut off.
          UINT align = DT_LEFT;
          SIZE extent{};
          if (row < grid.FixedRows() &&
              GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent) &&
              extent.cx <= text_rect.right - text_rect.left) {
            align = DT_CENTER;
          } else if (row < grid.FixedRows()) {
            text_rect.left = cell.left + 1;
          }
          SetTextColor(dc, text_color);
          DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &text_rect,
                    align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
      }
      if (current && focused && !grid.Editing()) {
        RECT focus_rect{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
        DrawFocusRect(dc, &focus_rect);
      }
      if (line > 0) {
        const TColor line_color = fixed ? kFixedLineColor : kCellLineColor;
        RECT right{cell.right, cell.top, cell.right + line, cell.bottom + line};
        RECT bottom{cell.left, cell.bottom, cell.right + line, cell.bottom + line};
        FillRect(dc, &right, impl_.Brush(line_color));
        FillRect(dc, &bottom, impl_.Brush(line_color));
      }
      left += cell_width + line;
    }
  }

  static void PaintGradient(HDC dc, const RECT& rc, TColor bottom_color) {
    const auto channel = [](unsigned value) { return static_cast<COLOR16>(value << 8); };
    TRIVERTEX vertices[2]{};
    vertices[0].x = rc.left;
    vertices[0].y = rc.top;
    vertices[0].Red = channel(GetRValue(kGradientTopColor));
    vertices[0].Green = channel(GetGValue(kGradientTopColor));
    vertices[0].Blue = channel(GetBValue(kGradientTopColor));
    vertices[1].x = rc.right;
    vertices[1].y = rc.bottom;
    vertices[1].Red = channel(GetRValue(bottom_color));
    vertices[1].Green = channel(GetGValue(bottom_color));
    vertices[1].Blue = channel(GetBValue(bottom_color));
    GRADIENT_RECT span{0, 1};
    GradientFill(dc, vertices, 2, &span, 1, GRADIENT_FILL_RECT_V);
  }

  UniqueWindow editor_;
  bool editor_shown_ = false;
  bool setting_editor_text_ = false;
  bool typing_over_ = false;
  bool input_method_was_open_ = false;
  bool dragging_ = false;
  int wheel_delta_ = 0;
  SCROLLINFO scroll_{};
  bool scroll_known_ = false;
  bool whole_invalid_ = false;  // invalidated whole, its paint not begun yet
};

// ------------------------------------------------------- window procedures

LRESULT CALLBACK PeerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* peer = reinterpret_cast<Win32Peer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    if (peer != nullptr) peer->OwnWindowGone();
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  if (peer == nullptr || peer->Backend().tearing_down) return DefWindowProcW(hwnd, msg, wp, lp);
  return peer->Backend().Guarded([&] { return peer->Handle(hwnd, msg, wp, lp); }, 0);
}

LRESULT CALLBACK PeerSubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                  DWORD_PTR ref) {
  auto* peer = reinterpret_cast<Win32Peer*>(ref);
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, PeerSubclassProc, id);
    peer->WindowGone(id);
    return DefSubclassProc(hwnd, msg, wp, lp);
  }
  if (peer->Backend().tearing_down) return DefSubclassProc(hwnd, msg, wp, lp);
  return peer->Backend().Guarded([&] { return peer->HandleSubclassed(id, hwnd, msg, wp, lp); }, 0);
}

Win32Peer* PeerOf(const TControl* control) {
  return control != nullptr ? static_cast<Win32Peer*>(control->Peer()) : nullptr;
}

}  // namespace

// ---------------------------------------------------------- backend methods

TWin32Backend::Impl::Impl(TWin32Backend& backend)
    : owner(backend), instance(GetModuleHandleW(nullptr)) {
  const HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APPLICATION_ICON));
  const auto small_icon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(IDI_APPLICATION_ICON), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  const struct {
    const wchar_t* name;
    UINT style;
    HCURSOR cursor;
    bool icon;
  } classes[] = {
      {kFormClass, CS_HREDRAW | CS_VREDRAW, arrow, true},
      {kPanelClass, CS_HREDRAW | CS_VREDRAW, arrow, false},
      {kLabelClass, CS_HREDRAW | CS_VREDRAW, arrow, false},
      {kSplitterClass, 0, LoadCursorW(nullptr, IDC_SIZEWE), false},
      {kGridClass, CS_DBLCLKS, arrow, false},
  };
  for (const auto& c : classes) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = c.style;
    wc.lpfnWndProc = PeerWindowProc;
    wc.hInstance = instance;
    wc.hCursor = c.cursor;
    wc.lpszClassName = c.name;
    if (c.icon) {
      wc.hIcon = icon;
      wc.hIconSm = small_icon;
    }
    RegisterClassExW(&wc);
  }
}

TWin32Backend::Impl::~Impl() {
  for (const wchar_t* name : {kFormClass, kPanelClass, kLabelClass, kSplitterClass, kGridClass}) {
    UnregisterClassW(name, instance);
  }
}

HBRUSH TWin32Backend::Impl::Brush(TColor color) {
  auto found = brushes.find(color);
  if (found == brushes.end()) {
    found = brushes.emplace(color, UniqueBrush(CreateSolidBrush(color))).first;
  }
  return found->second.get();
}

HWND TWin32Backend::Impl::FormWindow() const {
  return form != nullptr && PeerOf(form) != nullptr ? PeerOf(form)->Hwnd() : nullptr;
}

HWND TWin32Backend::Impl::ParentWindow(const TControl& control) const {
  const Win32Peer* parent = PeerOf(control.Parent());
  if (parent == nullptr || parent->Hwnd() == nullptr) {
    throw std::logic_error("a control's parent has no window");
  }
  return parent->Hwnd();
}

// Dialog navigation follows the windows' z-order: keep each parent's
// children in tab order. The fresh control's peer is not attached yet.
void TWin32Backend::Impl::OrderSiblings(const TControl& fresh, HWND fresh_window) const {
  if (fresh.Parent() == nullptr) return;
  std::vector<TControl*> ordered = fresh.Parent()->Children();
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
  for (const TControl* child : ordered) {
    HWND hwnd = nullptr;
    if (child == &fresh) {
      hwnd = fresh_window;
    } else if (const Win32Peer* peer = PeerOf(child)) {
      hwnd = peer->Hwnd();
    }
    if (hwnd == nullptr) continue;
    SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

namespace {

// A peer for control whose window Create(args...) makes.
template <class Peer, class... Args>
std::unique_ptr<Peer> NewPeer(TWin32Backend::Impl& impl, TControl& control, Args... args) {
  auto peer = std::make_unique<Peer>(impl, control);
  peer->Create(args...);
  return peer;
}

}  // namespace

std::unique_ptr<TControlPeer> TWin32Backend::Impl::CreatePeer(TControl& control) {
  if (control.Kind() == TControlKind::Form) {
    auto& the_form = static_cast<TForm&>(control);
    form = &the_form;
    font.reset(CreateFontW(-the_form.FontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                           Wide(the_form.FontName).c_str()));
    auto peer = NewPeer<FormPeer>(*this, control);
    form_peer = peer.get();
    return peer;
  }
  const HWND parent = ParentWindow(control);
  std::unique_ptr<Win32Peer> created;
  switch (control.Kind()) {
    case TControlKind::Panel:
      created = NewPeer<PanelPeer>(*this, control, parent);
      break;
    case TControlKind::Button: {
      auto& button = static_cast<TButton&>(control);
      int id = kFirstButtonId + static_cast<int>(buttons.size());
      if (form != nullptr && form->DefaultButton() == &button) {
        id = IDOK;
      } else if (form != nullptr && form->CancelButton() == &button) {
        id = IDCANCEL;
      }
      auto peer = NewPeer<ButtonPeer>(*this, control, parent, id, id == IDOK);
      buttons.push_back(peer.get());
      created = std::move(peer);
      break;
    }
    case TControlKind::Label:
      created = NewPeer<LabelPeer>(*this, control, parent);
      break;
    case TControlKind::Splitter:
      created = NewPeer<SplitterPeer>(*this, control, parent);
      break;
    case TControlKind::StringGrid: {
      auto peer = NewPeer<GridPeer>(*this, control, parent);
      grids.push_back(peer.get());
      created = std::move(peer);
      break;
    }
    case TControlKind::Form:
      break;
  }
  if (created) OrderSiblings(control, created->Hwnd());
  return created;
}

// A window took the focus (click, Tab, activation): the form follows.
void TWin32Backend::Impl::FocusFromWindow(TControl& control) {
  if (tearing_down) return;
  UpdateDefaultLook(&control);
  if (control.Focused()) return;
  FlagScope syncing(syncing_focus);
  control.SetFocus();
}

// As in dialogs, a focused button looks like the default one; elsewhere the
// default button does.
void TWin32Backend::Impl::UpdateDefaultLook(const TControl* focused) {
  const TControl* look = focused;
  if (look == nullptr || look->Kind() != TControlKind::Button) {
    look = form != nullptr ? form->DefaultButton() : nullptr;
  }
  for (ButtonPeer* button : buttons) button->SetDefaultLook(&button->Control() == look);
}

HWND TWin32Backend::Impl::InitialFocusWindow() const {
  if (form == nullptr) return nullptr;
  TControl* control = form->ActiveControl();
  if (control == nullptr) {
    const std::vector<TControl*> stops = form->TabStops();
    if (!stops.empty()) control = stops.front();
  }
  const Win32Peer* peer = PeerOf(control);
  return peer != nullptr ? peer->FocusTarget() : nullptr;
}

// Clicks of buttons and dialog navigation's Enter (IDOK) and Escape
// (IDCANCEL) come here.
void TWin32Backend::Impl::Command(WPARAM wp) {
  if (form == nullptr || HIWORD(wp) != BN_CLICKED) return;
  const int id = LOWORD(wp);
  if (id == IDOK) {
    EndGridEdits();
    form->PressEnter();
  } else if (id == IDCANCEL) {
    form->PressEscape();
  } else {
    for (ButtonPeer* button : buttons) {
      if (button->Id() == id) {
        ButtonPressed(*button);
        return;
      }
    }
  }
}

void TWin32Backend::Impl::ButtonPressed(ButtonPeer& button) {
  // A value being typed counts, as when the focus leaves the grid.
  EndGridEdits();
  button.Button().Click();
}

void TWin32Backend::Impl::EndGridEdits() {
  for (GridPeer* grid : std::vector<GridPeer*>(grids)) grid->Grid().EndEdit();
}

// Runs before dialog navigation sees a message; true when it is used up.
bool TWin32Backend::Impl::PreTranslate(const MSG& msg) {
  if (swallow_escape_repeats) {
    const bool escape_key = (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) &&
                            msg.wParam == VK_ESCAPE;
    if (escape_key && msg.message == WM_KEYUP) {
      swallow_escape_repeats = false;
      return true;
    }
    // Bit 30: the key was already down, an auto-repeat of the same press.
    if (escape_key && (msg.lParam & (1L << 30)) != 0) return true;
    if (escape_key) swallow_escape_repeats = false;  // a new press counts
  }
  // Tab from an in-place editor: the edit ends and navigation starts from
  // the grid, not from the editor inside it.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB) {
    const HWND focus = GetFocus();
    for (GridPeer* grid : std::vector<GridPeer*>(grids)) {
      if (focus != nullptr && focus != grid->Hwnd() && IsSelfOrChild(grid->Hwnd(), focus)) {
        grid->Grid().EndEdit();
      }
    }
  }
  return false;
}

void TWin32Backend::Impl::DiscardQueuedEscapeKeys() {
  std::vector<MSG> kept;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    const bool escape =
        ((msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_SYSKEYDOWN ||
          msg.message == WM_SYSKEYUP) &&
         msg.wParam == VK_ESCAPE) ||
        ((msg.message == WM_CHAR || msg.message == WM_SYSCHAR) && msg.wParam == 0x1B);
    if (!escape) kept.push_back(msg);
  }
  // Other keys typed meanwhile keep their order.
  for (const MSG& key : kept) PostMessageW(key.hwnd, key.message, key.wParam, key.lParam);
  if ((GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0) swallow_escape_repeats = true;
}

// ----------------------------------------------------------------- backend

TWin32Backend::TWin32Backend() : impl_(std::make_unique<Impl>(*this)) {}

TWin32Backend::~TWin32Backend() = default;

std::unique_ptr<TControlPeer> TWin32Backend::CreatePeer(TControl& control) {
  return impl_->CreatePeer(control);
}

void TWin32Backend::DiscardQueuedEscapeKeys() { impl_->DiscardQueuedEscapeKeys(); }

void* TWin32Backend::NativeHandle(const TControl& control) {
  const Win32Peer* peer = PeerOf(&control);
  return peer != nullptr ? peer->Hwnd() : nullptr;
}

TRect TWin32Backend::PlaceOnScreen(const TRect& outer) {
  const RECT wanted{outer.Left, outer.Top, outer.Right, outer.Bottom};
  if (MonitorFromRect(&wanted, MONITOR_DEFAULTTONULL) != nullptr) return outer;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!GetMonitorInfoW(primary, &info)) return outer;
  const RECT& work = info.rcWork;
  const int width = std::min<int>(outer.Width(), work.right - work.left);
  const int height = std::min<int>(outer.Height(), work.bottom - work.top);
  const int left = std::clamp<int>(outer.Left, work.left, work.right - width);
  const int top = std::clamp<int>(outer.Top, work.top, work.bottom - height);
  return TRect{left, top, left + width, top + height};
}

int TWin32Backend::Run(TForm& form) {
  Impl& impl = *impl_;
  if (impl.form != &form || impl.form_peer == nullptr) {
    throw std::logic_error("the form is not attached to this backend");
  }
  form.Show();
  if (impl.pending) std::rethrow_exception(impl.pending);
  if (!form.Closed()) form.RevealNow();
  const HWND window = impl.FormWindow();
  MSG msg;
  while (!form.Closed() && !impl.pending) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // Asked to quit: close as the close box would, so nothing is lost.
      form.Close();
      break;
    }
    if (impl.PreTranslate(msg)) continue;
    if (window != nullptr && IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  impl.tearing_down = true;
  impl.form_peer->DestroyNow();
  if (impl.pending) std::rethrow_exception(impl.pending);
  return 0;
}

}  // namespace forms
