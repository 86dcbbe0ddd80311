// The Win32 backend of the form layer: one real window per control, drawn
// from the control's state, and the message loop of the form. Wide (W) API
// only. The header keeps <windows.h> out of the form's code.
#pragma once

#include <memory>
#include <string>

#include "Forms.h"

namespace forms {

class TWin32Backend final : public TBackend {
 public:
  TWin32Backend();
  ~TWin32Backend() override;
  TWin32Backend(const TWin32Backend&) = delete;
  TWin32Backend& operator=(const TWin32Backend&) = delete;

  // The form window's text while the form has no caption of its own.
  std::u16string ApplicationTitle;

  // The window (HWND) of a control attached to a TWin32Backend, or null.
  static void* NativeHandle(const TControl& control);

  std::unique_ptr<TControlPeer> CreatePeer(TControl& control) override;
  void DiscardQueuedEscapeKeys() override;
  TRect PlaceOnScreen(const TRect& outer) override;
  void ShowFailure(const std::u16string& title, const std::u16string& text) override;

  // Shows form (runs its OnShow, then makes it visible if OnShow has not),
  // handles its messages until it is closed and destroys its windows.
  // Returns the program's exit code. An exception thrown by a handler ends
  // the loop and is rethrown here.
  int Run(TForm& form);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace forms
