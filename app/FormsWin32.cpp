// The Win32 backend of the form layer: the window classes, the peer of each
// control, and the message loop of the form. Each peer lives in a file of
// its own: FormsWin32Form.cpp, FormsWin32Panel.cpp (panels and labels),
// FormsWin32Button.cpp, FormsWin32Splitter.cpp and FormsWin32Grid*.cpp; their
// base and what they share are in FormsWin32Peer.h.
#include "FormsWin32.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "FormsWin32Grid.h"
#include "FormsWin32Peer.h"
#include "Resource.h"

namespace forms {

// The backend's methods use the peers' names unqualified.
using namespace win32;

// ---------------------------------------------------------- backend methods

TWin32Backend::Impl::Impl(TWin32Backend& backend)
    : owner(backend), instance(GetModuleHandleW(nullptr)) {
  // The grids' tooltips.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  const HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APPLICATION_ICON));
  // Loaded at the system's small icon size, so the title bar need not scale the large one down.
  // LR_SHARED leaves the handle to the system, so nothing here destroys it.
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
    // The zeroed structure leaves hbrBackground null, so the system erases no background for these
    // windows. Their own painting has to cover it, as the form does in WM_ERASEBKGND.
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
    // A class that another backend of this process still holds has the same
    // procedure and module, and serves as it is.
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      ThrowLastError("RegisterClassExW");
    }
  }
}

TWin32Backend::Impl::~Impl() {
  for (const wchar_t* name : {kFormClass, kPanelClass, kLabelClass, kSplitterClass, kGridClass}) {
    // This fails while a window of the class still exists, which keeps a class that another
    // backend is using. The result is therefore ignored.
    UnregisterClassW(name, instance);
  }
}

// Creates a brush at the first use of a colour and hands out the same one afterwards. The map
// keeps ownership, so callers must not delete the handle. TColor has the layout of COLORREF and
// goes to GDI unchanged.
HBRUSH TWin32Backend::Impl::Brush(TColor colour) {
  auto found = brushes.find(colour);
  if (found == brushes.end()) {
    found = brushes.emplace(colour, UniqueBrush(CreateSolidBrush(colour))).first;
  }
  return found->second.get();
}

// Null until the form's peer is attached; ShowFailure then opens its message box without an owner.
HWND TWin32Backend::Impl::FormWindow() const {
  return form != nullptr && PeerOf(form) != nullptr ? PeerOf(form)->Hwnd() : nullptr;
}

// A child window can't be created without its parent's, so peers have to be attached from the form
// downwards. A wrong order throws here.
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
  // Sorts a copy, because the order of Children() itself decides how aligned siblings are laid
  // out.
  std::vector<TControl*> ordered = fresh.Parent()->Children();
  // The stable sort keeps siblings with equal TabOrder in the order they were added.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
  // Each window goes to the bottom in turn, so the last one ends lowest. Tab orders 2, 0, 1 are
  // sorted to 0, 1, 2 and stand that way from top to bottom.
  for (const TControl* child : ordered) {
    HWND hwnd = nullptr;
    if (child == &fresh) {
      hwnd = fresh_window;
    } else if (const Win32Peer* peer = PeerOf(child)) {
      hwnd = peer->Hwnd();
    }
    // A sibling without a window yet is passed over; it gets its place when its own peer is
    // created and this runs again.
    if (hwnd == nullptr) continue;
    SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}


std::unique_ptr<TControlPeer> TWin32Backend::Impl::CreatePeer(TControl& control) {
  if (control.Kind() == TControlKind::Form) {
    auto& the_form = static_cast<TForm&>(control);
    form = &the_form;
    // A negative height asks for the character height without internal leading: FontHeight 13 is
    // passed as -13.
    font.reset(CreateFontW(-the_form.FontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                           Wide(the_form.FontName).c_str()));
    auto peer = NewFormPeer(*this, control);
    // A borrowed pointer: the caller receives the peer and owns it. Run needs it to destroy the
    // windows.
    form_peer = peer.get();
    return peer;
  }
  const HWND parent = ParentWindow(control);
  std::unique_ptr<Win32Peer> created;
  switch (control.Kind()) {
    case TControlKind::Panel:
      created = NewPanelPeer(*this, control, parent);
      break;
    case TControlKind::Button:
      created = NewButtonPeer(*this, control, parent);
      break;
    case TControlKind::Label:
      created = NewLabelPeer(*this, control, parent);
      break;
    case TControlKind::Splitter:
      created = NewSplitterPeer(*this, control, parent);
      break;
    case TControlKind::StringGrid: {
      auto peer = NewPeer<GridPeer>(*this, control, parent);
      // The list borrows the peer, which belongs to the control, so that tooltip notifications and
      // pending edits can be matched to their grid.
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
  // Destroying windows moves the focus about; those moves must not reach the form's model.
  if (tearing_down) return;
  UpdateDefaultLook(&control);
  // Ends the round trip: a focus change that began in the model comes back here through the window
  // and must not start another one.
  if (control.Focused()) return;
  FlagScope syncing(syncing_focus);
  control.SetFocus();
}

// Picks the form's active control, or else its first tab stop. The result is null without a form,
// a tab stop or a peer, and FormPeer then leaves the focus alone.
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


LRESULT TWin32Backend::Impl::TooltipNotify(LPARAM lp) {
  const auto* header = reinterpret_cast<const NMHDR*>(lp);
  // For a custom draw notification, 0 also means default drawing, so the final return suits a
  // tooltip that no grid claims.
  if (header->code != NM_CUSTOMDRAW) return 0;
  for (GridPeer* grid : grids) {
    if (grid->Tooltip() != nullptr && header->hwndFrom == grid->Tooltip()) {
      return grid->TooltipCustomDraw(*reinterpret_cast<const NMTTCUSTOMDRAW*>(lp));
    }
  }
  return 0;
}

void TWin32Backend::Impl::EndGridEdits() {
  // Walks a copy, so the loop stays valid if ending an edit changes the list.
  for (GridPeer* grid : std::vector<GridPeer*>(grids)) grid->Grid().EndEdit();
}

// Runs before dialog navigation sees a message; true when it is used up.
bool TWin32Backend::Impl::PreTranslate(const MSG& msg) {
  // Set when Escape was still held down after the queue was purged. Repeats of that press are
  // dropped, and its release is dropped too and clears the flag. If the release went elsewhere,
  // the next fresh press clears it and passes through.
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
      // True when the focus is inside the grid but not on the grid itself, which means on its
      // editor.
      if (focus != nullptr && focus != grid->Hwnd() && IsSelfOrChild(grid->Hwnd(), focus)) {
        grid->Grid().EndEdit();
      }
    }
  }
  // Tab is not used up here: Run passes it on to IsDialogMessageW, which moves the focus.
  return false;
}

void TWin32Backend::Impl::DiscardQueuedEscapeKeys() {
  std::vector<MSG> kept;
  MSG msg;
  // The filter takes out keyboard messages for every window of this thread. The kept ones are
  // posted back after the loop, since posting them inside it would make it find them again without
  // end.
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
  // The high bit means that the key is down now. Its repeats would arrive after this purge, so
  // PreTranslate has to drop them.
  if ((GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0) swallow_escape_repeats = true;
}

// ----------------------------------------------------------------- backend

TWin32Backend::TWin32Backend() : impl_(std::make_unique<Impl>(*this)) {}

// Defaulted here, where Impl is complete; the header merely declares it, and unique_ptr could not
// delete it there.
TWin32Backend::~TWin32Backend() = default;

std::unique_ptr<TControlPeer> TWin32Backend::CreatePeer(TControl& control) {
  return impl_->CreatePeer(control);
}

void TWin32Backend::DiscardQueuedEscapeKeys() { impl_->DiscardQueuedEscapeKeys(); }

void* TWin32Backend::NativeHandle(const TControl& control) {
  const Win32Peer* peer = PeerOf(&control);
  return peer != nullptr ? peer->Hwnd() : nullptr;
}

// Returns bounds that touch some monitor unchanged and moves others into the primary work area.
// With a work area of 0, 0 to 1920, 1040, an 800 by 600 form at 3000, 200 moves to 1120, 200.
TRect TWin32Backend::PlaceOnScreen(const TRect& outer) {
  const RECT wanted{outer.Left, outer.Top, outer.Right, outer.Bottom};
  if (MonitorFromRect(&wanted, MONITOR_DEFAULTTONULL) != nullptr) return outer;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!GetMonitorInfoW(primary, &info)) return outer;
  const RECT& work = info.rcWork;
  // Cutting the size to the work area first keeps each upper limit below from falling under its
  // lower one, which std::clamp requires.
  const int width = std::min<int>(outer.Width(), work.right - work.left);
  const int height = std::min<int>(outer.Height(), work.bottom - work.top);
  const int left = std::clamp<int>(outer.Left, work.left, work.right - width);
  const int top = std::clamp<int>(outer.Top, work.top, work.bottom - height);
  return TRect{left, top, left + width, top + height};
}

void TWin32Backend::ShowFailure(const std::u16string& title, const std::u16string& text) {
  MessageBoxW(impl_->FormWindow(), reinterpret_cast<const wchar_t*>(text.c_str()),
              reinterpret_cast<const wchar_t*>(title.c_str()), MB_OK | MB_ICONERROR);
}

int TWin32Backend::Run(TForm& form) {
  Impl& impl = *impl_;
  if (impl.form != &form || impl.form_peer == nullptr) {
    throw std::logic_error("the form is not attached to this backend");
  }
  form.Show();
  if (impl.pending) std::rethrow_exception(impl.pending);
  // OnShow may already have closed the form, in which case it is not revealed and the loop is
  // skipped.
  if (!form.Closed()) form.RevealNow();
  const HWND window = impl.FormWindow();
  MSG msg;
  while (!form.Closed() && !impl.pending) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // 0 is WM_QUIT and -1 an error; neither leaves a message to dispatch.
    if (got == 0 || got == -1) {
      // Asked to quit: close as the close box would, so nothing is lost.
      form.Close();
      break;
    }
    // Has to come before IsDialogMessageW, which would turn Escape into a cancel command and Tab
    // into a focus move.
    if (impl.PreTranslate(msg)) continue;
    if (window != nullptr && IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Set before the windows go, so that FocusFromWindow ignores the focus changes this causes.
  impl.tearing_down = true;
  impl.form_peer->DestroyNow();
  // Rethrown after the windows are destroyed, so the caller handles the exception with no dialog
  // left on the screen.
  if (impl.pending) std::rethrow_exception(impl.pending);
  return 0;
}

}  // namespace forms
