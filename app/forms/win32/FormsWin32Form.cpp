// The form's window: the dialog's frame, its focus as a dialog keeps it,
// and the commands and notifications of the controls inside.
#include "FormsWin32Peer.h"

#include <algorithm>

namespace forms::win32 {

namespace {

class FormPeer final : public Win32Peer {
 public:
  using Win32Peer::Win32Peer;

  static constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  static constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;

  TForm& Form() const { return static_cast<TForm&>(control_); }

  void Create() {
    CreateCustom(kFormClass, kStyle, kExStyle, nullptr);
    CaptionChanged();
    // The window is on a monitor now: its scale from here on.
    const int dpi = WindowDpi(Hwnd());
    if (dpi != impl_.scale.Dpi()) static_cast<void>(impl_.UseDpi(dpi));
    TakeFrame();
    // The design's client area stays what it was, inside the real frame.
    if (Form().ClientWidth > 0 && Form().ClientHeight > 0) {
      Form().SetClientSize(Form().ClientWidth, Form().ClientHeight);
    }
    Win32Peer::BoundsChanged();
    created_ = true;
    SyncBoundsFromWindow();
    Form().Realign();
  }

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
        // At 96 dpi pixels are units, and the model's realignment has
        // placed the children already; at another scale a new size in
        // pixels can leave the size in units as it was.
        if (created_ && !impl_.scale.IsDesign() &&
            (reinterpret_cast<const WINDOWPOS*>(lp)->flags & SWP_NOSIZE) == 0) {
          PlaceChildren();
        }
        return 0;
      case WM_DPICHANGED:
        ScaleChanged(LOWORD(wp), *reinterpret_cast<const RECT*>(lp));
        return 0;
      case WM_GETMINMAXINFO:
        KeepMinimumSize(*reinterpret_cast<MINMAXINFO*>(lp));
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
      case WM_NOTIFY:
        return impl_.TooltipNotify(lp);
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
  // The model turns outer bounds into the client area with the frame's
  // thickness, in units.
  void TakeFrame() {
    const RECT frame = FrameAt(kStyle, kExStyle, impl_.scale.Dpi());
    Form().FrameWidth = impl_.scale.Units(-frame.left);
    Form().CaptionHeight = impl_.scale.Units(-frame.top);
  }

  // The form's smallest client area at the window's scale, inside the
  // frame at that scale. The system holds the window there when the user
  // drags its edges and when the program sets a smaller size.
  void KeepMinimumSize(MINMAXINFO& info) const {
    const RECT frame = FrameAt(kStyle, kExStyle, impl_.scale.Dpi());
    const TForm& form = Form();
    if (form.MinClientWidth > 0) {
      info.ptMinTrackSize.x = std::max<LONG>(
          info.ptMinTrackSize.x, impl_.scale.Px(form.MinClientWidth) + frame.right - frame.left);
    }
    if (form.MinClientHeight > 0) {
      info.ptMinTrackSize.y = std::max<LONG>(
          info.ptMinTrackSize.y, impl_.scale.Px(form.MinClientHeight) + frame.bottom - frame.top);
    }
  }

  // Copies the window's outer rectangle into the form (moves, resizes,
  // maximising); the form realigns its children when the size changed.
  // The position is in screen pixels; the size goes into units, and a
  // size in pixels that shows the form's size in units leaves it as it is,
  // so that a size the user did not change never drifts by rounding.
  void SyncBoundsFromWindow() {
    if (!created_ || !Hwnd() || IsIconic(Hwnd())) return;
    RECT r;
    if (!GetWindowRect(Hwnd(), &r)) return;
    const int width_px = r.right - r.left, height_px = r.bottom - r.top;
    const TDpiScale& scale = impl_.scale;
    const int width = width_px == shown_.cx && Form().Width() == shown_width_
                          ? shown_width_
                          : scale.UnitsKeeping(width_px, Form().Width());
    const int height = height_px == shown_.cy && Form().Height() == shown_height_
                           ? shown_height_
                           : scale.UnitsKeeping(height_px, Form().Height());
    FlagScope syncing(syncing_bounds_);
    Form().SetBounds(r.left, r.top, width, height);
  }

  // WM_DPICHANGED: the window went to a monitor of another scale, or the
  // scale changed. The form keeps its size in units and takes the
  // rectangle the system suggests; fonts, frame, every window's place and
  // the grids' geometry follow the new scale. Cells, selection, an open
  // edit and the scroll positions are the model's and stay.
  void ScaleChanged(int dpi, const RECT& suggested) {
    UniqueFont earlier = impl_.UseDpi(dpi);
    TakeFrame();
    // The suggested size shows the form's present size in units.
    shown_ = SIZE{suggested.right - suggested.left, suggested.bottom - suggested.top};
    shown_width_ = Form().Width();
    shown_height_ = Form().Height();
    SetWindowPos(Hwnd(), nullptr, suggested.left, suggested.top, shown_.cx, shown_.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The frame's thickness in units changed with the scale, and with it
    // the client area the children share.
    Form().Realign();
    for (TControl* control : Form().AllControls()) {
      if (Win32Peer* peer = PeerOf(control)) peer->DpiChanged();
    }
    // No window uses the earlier font any more.
    earlier.reset();
    RedrawWindow(Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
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
  // The window's size in pixels as the system chose it at the last change
  // of scale, and the form's size in units that it shows.
  SIZE shown_{-1, -1};
  int shown_width_ = 0, shown_height_ = 0;
  HWND saved_focus_ = nullptr;  // not owned: a child of the form
};

}  // namespace

std::unique_ptr<Win32Peer> NewFormPeer(TWin32Backend::Impl& impl, TControl& control) {
  return NewPeer<FormPeer>(impl, control);
}

}  // namespace forms::win32
