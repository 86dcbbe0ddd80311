// Panels and labels: windows of their own classes that draw their colour,
// bevel and caption from the control's state.
#include "FormsWin32Peer.h"

#include <chrono>
#include <string>
#include <string_view>

#include "Pacer.h"

namespace forms::win32 {

namespace {

class PanelPeer final : public Win32Peer {
 public:
  using Win32Peer::Win32Peer;

  TPanel& Panel() const { return static_cast<TPanel&>(control_); }

  void Create(HWND parent) {
    // A control parent, so that dialog navigation tabs through its children.
    CreateDrawn(kPanelClass, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                 WS_EX_CONTROLPARENT, parent);
  }

  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wp));
        return 0;
      case WM_COMMAND:
        impl_.Command(wp);
        return 0;
      case WM_SIZE:
        // At 96 dpi pixels are units, and the model's realignment has
        // placed the children already.
        if (!impl_.scale.IsDesign()) PlaceChildren();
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
  void Paint(HDC dc) override {
    RECT rc = FillClient(dc, impl_.Brush(control_.Color));
    const UINT edge = Panel().BevelOuter == TBevelCut::bvLowered  ? BDR_SUNKENOUTER
                      : Panel().BevelOuter == TBevelCut::bvRaised ? BDR_RAISEDINNER
                                                                  : 0;
    if (edge != 0) {
      // The bevel's 1 px lines as thick as the scale's lines.
      RECT ring = rc;
      for (int k = 0; k < impl_.scale.LineWidth(); ++k) {
        DrawEdge(dc, &ring, edge, BF_RECT);
        InflateRect(&ring, -1, -1);
      }
    }
    DrawCaption(dc, rc, DT_CENTER | DT_VCENTER);
  }
};

// ------------------------------------------------------------------- label

class LabelPeer final : public Win32Peer {
 public:
  using Win32Peer::Win32Peer;

  void Create(HWND parent) {
    CreateDrawn(kLabelClass, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, parent);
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
      case WM_NCHITTEST:
        return HTTRANSPARENT;
      default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
  }

 private:
  void Paint(HDC dc) override {
    // A label shows its parent's colour behind the text.
    RECT rc = FillClient(dc, ParentBrush());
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

}  // namespace

std::unique_ptr<Win32Peer> NewPanelPeer(TWin32Backend::Impl& impl, TControl& control,
                                        HWND parent) {
  return NewPeer<PanelPeer>(impl, control, parent);
}

std::unique_ptr<Win32Peer> NewLabelPeer(TWin32Backend::Impl& impl, TControl& control,
                                        HWND parent) {
  return NewPeer<LabelPeer>(impl, control, parent);
}

}  // namespace forms::win32
