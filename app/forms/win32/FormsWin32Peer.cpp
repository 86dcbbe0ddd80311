// The base of the Win32 peers: one window per control, created at the
// control's bounds and owned by the peer, and the window procedures that
// hand a window's messages to its peer.
#include "FormsWin32Peer.h"

#include <stdexcept>
#include <string>

namespace forms::win32 {

namespace {

// Turns the messages Windows sends to a control's window into calls on the peer that owns it. A
// window of an own class carries its peer pointer in GWLP_USERDATA and goes through PeerWindowProc
// to Receive; a system-class window is subclassed after creation and goes through PeerSubclassProc
// to HandleSubclassed. Both routes run the peer inside Guarded, so an exception is kept in the
// backend's pending and does not unwind through Windows. Both stop delivering once
// messages_stopped is set, except that WM_NCDESTROY still makes the peer give up its handle.
LRESULT CALLBACK PeerSubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                  DWORD_PTR ref) {
  auto* peer = reinterpret_cast<Win32Peer*>(ref);
  // Tested before messages_stopped, because ownership has to be given up even during shutdown;
  // otherwise the peer would later destroy a handle that is already gone.
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, PeerSubclassProc, id);
    peer->WindowGone(id);
    return DefSubclassProc(hwnd, msg, wp, lp);
  }
  if (peer->Backend().messages_stopped) return DefSubclassProc(hwnd, msg, wp, lp);
  return peer->Backend().Guarded([&] { return peer->HandleSubclassed(id, hwnd, msg, wp, lp); }, 0);
}

}  // namespace

bool IsSelfOrChild(HWND parent, HWND hwnd) {
  return hwnd != nullptr && (hwnd == parent || IsChild(parent, hwnd));
}

// Wine passes paints on to the X server only when the program looks at its
// input; a wait of zero time for input, which handles no message, does that,
// and costs nothing on Windows.
void PaintNow(HWND hwnd, UINT extra_flags) {
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | extra_flags);
  MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0);
}

void ThrowLastError(const char* call) {
  // Read first: building the message allocates, which could overwrite the thread's last error.
  const DWORD error = GetLastError();
  throw std::runtime_error(std::string(call) + " failed (error " + std::to_string(error) + ")");
}

LRESULT CALLBACK PeerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
    // lpCreateParams is the pointer CreateCustom passed. Messages that arrive before WM_NCCREATE
    // find no peer and get default handling below.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* peer = reinterpret_cast<Win32Peer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    if (peer != nullptr) peer->OwnWindowGone();
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  if (peer == nullptr || peer->Backend().messages_stopped) {
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  return peer->Backend().Guarded([&] { return peer->Receive(hwnd, msg, wp, lp); }, 0);
}

Win32Peer* PeerOf(const TControl* control) {
  return control != nullptr ? static_cast<Win32Peer*>(control->Peer()) : nullptr;
}

// ------------------------------------------------------------ peer base

Win32Peer::~Win32Peer() {
  // The flag belongs to the whole backend, so destroying one peer silences the others too. It is
  // set before Detach, and window_ destroys the window only after this body has run.
  impl_.messages_stopped = true;
  Detach();
}

LRESULT Win32Peer::Receive(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Nonzero tells Windows the background is done, so Paint has to cover the whole client area.
  if (drawn_ && msg == WM_ERASEBKGND) return 1;
  if (drawn_ && msg == WM_PAINT) {
    PaintScope paint(hwnd);
    Paint(paint.Dc());
    return 0;
  }
  return Handle(hwnd, msg, wp, lp);
}

void Win32Peer::BoundsChanged() {
  if (!Hwnd()) return;
  const RECT r = impl_.PixelBounds(control_);
  SetWindowPos(Hwnd(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Peer::DpiChanged() {
  if (!Hwnd()) return;
  // Only system-class windows store a font; DrawCaption selects the current one at each paint.
  // UseFormFont asks for no redraw, which the InvalidateRect below brings.
  if (subclassed_) UseFormFont(Hwnd());
  BoundsChanged();
  InvalidateRect(Hwnd(), nullptr, TRUE);
}

void Win32Peer::PlaceChildren() const {
  if (!control_.IsContainer()) return;
  for (const TControl* child : static_cast<const TWinControl&>(control_).Children()) {
    if (Win32Peer* peer = PeerOf(child)) peer->BoundsChanged();
  }
}

void Win32Peer::CaptionChanged() {
  if (!Hwnd()) return;
  SetWindowTextW(Hwnd(), Wide(control_.Caption()).c_str());
  InvalidateRect(Hwnd(), nullptr, FALSE);
}

void Win32Peer::Invalidate() {
  if (Hwnd()) InvalidateRect(Hwnd(), nullptr, FALSE);
}

void Win32Peer::RepaintNow() {
  if (Hwnd()) PaintNow(Hwnd(), 0);
}

void Win32Peer::FocusGained() {
  // While syncing_focus is set the change came from the windows, and SetFocus here would send it
  // back to them.
  if (impl_.syncing_focus || impl_.messages_stopped || !Hwnd()) return;
  const HWND top = impl_.FormWindow();
  // Before the form is shown the focus is given when it appears.
  if (top == nullptr || !IsWindowVisible(top)) return;
  // Focus already on an inner window, such as a grid's editor, stays there.
  if (IsSelfOrChild(Hwnd(), GetFocus())) return;
  SetFocus(FocusTarget());
}

void Win32Peer::CreateCustom(const wchar_t* window_class, DWORD style, DWORD ex_style,
                             HWND parent) {
  // The cast matters: the pointer travels as void* and PeerWindowProc reads it back as exactly
  // Win32Peer*.
  CreateAtBounds(ex_style, window_class, style, parent, nullptr, static_cast<Win32Peer*>(this));
}

void Win32Peer::CreateDrawn(const wchar_t* window_class, DWORD style, DWORD ex_style,
                            HWND parent) {
  // Set before creation, since CreateWindowExW already sends messages that reach Receive.
  drawn_ = true;
  CreateCustom(window_class, style, ex_style, parent);
}

void Win32Peer::CreateSystem(const wchar_t* window_class, DWORD style, HWND parent, int id) {
  const HWND hwnd = CreateAtBounds(0, window_class, style, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr);
  UseFormFont(hwnd);
  Subclass(hwnd, kControlSubclass);
  subclassed_ = true;
}

void Win32Peer::Subclass(HWND hwnd, UINT_PTR id) {
  SetWindowSubclass(hwnd, PeerSubclassProc, id,
                    reinterpret_cast<DWORD_PTR>(static_cast<Win32Peer*>(this)));
}

void Win32Peer::Unsubclass(HWND hwnd, UINT_PTR id) {
  RemoveWindowSubclass(hwnd, PeerSubclassProc, id);
}

void Win32Peer::UseFormFont(HWND hwnd) const {
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(impl_.Font()), FALSE);
}

void Win32Peer::Detach() {
  if (!window_) return;
  if (subclassed_) {
    Unsubclass(window_.get(), kControlSubclass);
    subclassed_ = false;
  } else {
    // With the pointer cleared, PeerWindowProc treats the window as having no peer.
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
  }
}

HBRUSH Win32Peer::ParentBrush() const {
  const TControl* parent = control_.Parent();
  return impl_.Brush(parent != nullptr ? parent->Color : control_.Color);
}

RECT Win32Peer::FillClient(HDC dc, HBRUSH brush) const {
  RECT rc;
  GetClientRect(Hwnd(), &rc);
  FillRect(dc, &rc, brush);
  return rc;
}

void Win32Peer::DrawCaption(HDC dc, RECT& rc, UINT format) const {
  const std::wstring caption = Wide(control_.Caption());
  if (caption.empty()) return;
  SelectScope font(dc, impl_.Font());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  // DT_NOPREFIX draws an ampersand as itself. With DT_CALCRECT in format, rc comes back as the
  // measured size and nothing is drawn.
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &rc,
            format | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT Win32Peer::SubclassedFocusGained(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The system control finishes its own focus handling before the form's focus follows.
  const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
  impl_.FocusFromWindow(control_);
  return result;
}

HWND Win32Peer::CreateAtBounds(DWORD ex_style, const wchar_t* window_class, DWORD style,
                               HWND parent, HMENU menu, void* param) {
  const RECT r = impl_.PixelBounds(control_);
  // Windows takes a size, not far edges: left 10 and right 110 give a width of 100.
  const HWND hwnd = CreateWindowExW(ex_style, window_class, Wide(control_.Caption()).c_str(),
                                    style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                    parent, menu, impl_.instance, param);
  // On failure window_ is left as it was.
  if (hwnd == nullptr) ThrowLastError("CreateWindowExW");
  window_.reset(hwnd);
  return hwnd;
}

}  // namespace forms::win32
