// The form's window: the dialog's frame, its focus as a dialog keeps it,
// and the commands and notifications of the controls inside.
#include "FormsWin32Peer.h"

namespace forms::win32 {

namespace {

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

}  // namespace

std::unique_ptr<Win32Peer> NewFormPeer(TWin32Backend::Impl& impl, TControl& control) {
  return NewPeer<FormPeer>(impl, control);
}

}  // namespace forms::win32
