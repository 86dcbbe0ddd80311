// Buttons: the system's BUTTON class, and the command ids that carry their
// roles through dialog navigation.
#include "FormsWin32Peer.h"

#include <algorithm>
#include <vector>

namespace forms::win32 {

// Command ids of buttons that have no role.
constexpr int kFirstButtonId = 1000;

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
      case WM_SETFOCUS:
        return SubclassedFocusGained(hwnd, msg, wp, lp);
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

std::unique_ptr<Win32Peer> NewButtonPeer(TWin32Backend::Impl& impl, TControl& control,
                                         HWND parent) {
  auto& button = static_cast<TButton&>(control);
  int id = kFirstButtonId + static_cast<int>(impl.buttons.size());
  if (impl.form != nullptr && impl.form->DefaultButton() == &button) {
    id = IDOK;
  } else if (impl.form != nullptr && impl.form->CancelButton() == &button) {
    id = IDCANCEL;
  }
  auto peer = NewPeer<ButtonPeer>(impl, control, parent, id, id == IDOK);
  impl.buttons.push_back(peer.get());
  return peer;
}

}  // namespace forms::win32

namespace forms {

// As in dialogs, a focused button looks like the default one; elsewhere the
// default button does.
void TWin32Backend::Impl::UpdateDefaultLook(const TControl* focused) {
  const TControl* look = focused;
  if (look == nullptr || look->Kind() != TControlKind::Button) {
    look = form != nullptr ? form->DefaultButton() : nullptr;
  }
  for (win32::ButtonPeer* button : buttons) button->SetDefaultLook(&button->Control() == look);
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
    for (win32::ButtonPeer* button : buttons) {
      if (button->Id() == id) {
        ButtonPressed(*button);
        return;
      }
    }
  }
}

void TWin32Backend::Impl::ButtonPressed(win32::ButtonPeer& button) {
  // A value being typed counts, as when the focus leaves the grid.
  EndGridEdits();
  button.Button().Click();
}

}  // namespace forms
