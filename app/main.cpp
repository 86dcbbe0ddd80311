// Program entry: the main form, shown through the Win32 backend, and its
// message loop. Closing the form ends the program.
#include <windows.h>

#include "BenchBuild.h"
#include "DrawingWindowWin32.h"
#include "FormsWin32.h"
#include "Unit1.h"

namespace {

// The same text as the form's caption. The form is the program's only
// top-level window and has its own taskbar button.
constexpr char16_t kApplicationTitle[] = u"q274－SXF→通常・線色線種変更２";

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    forms::TWin32Backend backend;  // outlives the form and its windows
    backend.ApplicationTitle = kApplicationTitle;
    benchbuild::Mark("start");
    // Memory that runs out in the form or in its handlers is told there.
    return RunMainForm(backend, [&backend](TForm1& form) {
      drawingwindow::Attach(form);
      benchbuild::PressDefaultsThenOk(form);
      const int code = backend.Run(form);
      benchbuild::Mark("close");
      benchbuild::WriteMarks();
      return code;
    });
  } catch (...) {
    // The exchange file is written only as the last step of a conversion,
    // so the host still finds what it wrote.
    return 1;
  }
}
