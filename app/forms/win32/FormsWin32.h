// The Win32 backend of the form layer: one real window per control, drawn
// from the control's state, and the message loop of the form. Wide (W) API
// only. The header keeps <windows.h> out of the form's code.
#pragma once

#include <memory>
#include <optional>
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
  // The system's Save and Open dialogs and message box
  // (FormsWin32FileDialog.cpp), and the clipboard (FormsWin32Clipboard.cpp).
  std::optional<std::u16string> ChooseFile(const TFileRequest& request) override;
  void ShowMessage(const std::u16string& caption, const std::u16string& text, TMessageKind kind) override;
  bool ClipboardHasText() override;
  void UseClipboardText(const std::function<void(std::u16string_view)>& use) override;
  bool PutClipboardText(const std::u16string& text) override;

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
