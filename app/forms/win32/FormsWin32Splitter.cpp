// The splitter: a bar that is dragged with the mouse to set the width of
// the control it sizes.
#include "FormsWin32Peer.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>

namespace forms::win32 {

namespace {

class SplitterPeer final : public Win32Peer {
 public:
  using Win32Peer::Win32Peer;

  TSplitter& Splitter() const { return static_cast<TSplitter&>(control_); }

  void Create(HWND parent) {
    CreateDrawn(kSplitterClass, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, parent);
  }

  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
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
        // The target's width follows the pointer pixel by pixel and goes
        // into units; where the pointer is back at the start, the width is
        // the one it had.
        if (dragging_) {
          const TDpiScale& scale = impl_.scale;
          const long long width_px =
              0LL + scale.Px(start_width_) + ScreenX(hwnd, lp) - drag_start_x_;
          const int clamped = static_cast<int>(std::clamp<long long>(width_px, INT_MIN, INT_MAX));
          Splitter().MoveTo(scale.UnitsKeeping(clamped, start_width_));
        }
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
  void Paint(HDC dc) override { FillClient(dc, ParentBrush()); }

  static int ScreenX(HWND hwnd, LPARAM lp) {
    POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    ClientToScreen(hwnd, &pt);
    return pt.x;
  }

  bool dragging_ = false;
  int drag_start_x_ = 0;
  int start_width_ = 0;
};

}  // namespace

std::unique_ptr<Win32Peer> NewSplitterPeer(TWin32Backend::Impl& impl, TControl& control,
                                           HWND parent) {
  return NewPeer<SplitterPeer>(impl, control, parent);
}

}  // namespace forms::win32
