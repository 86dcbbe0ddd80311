// The Win32 backend of the form layer: the window classes, the form's scale
// and font, where each control's window is placed, which peer each control
// gets, the focus between windows and controls, the keys seen before dialog
// navigation, and the message loop of the form. Each peer lives in a file
// of its own: FormsWin32Form.cpp, FormsWin32Panel.cpp (panels and labels),
// FormsWin32Button.cpp, FormsWin32Splitter.cpp and FormsWin32Grid*.cpp
// (the grid, its paint, and its editor and tooltip of their own), with the
// grids' context menu in FormsWin32Menu.cpp; their base and what they share
// are in FormsWin32Peer.h. The backend's other answers are in
// FormsWin32Clipboard.cpp (the clipboard) and FormsWin32FileDialog.cpp (the
// Save and Open dialogs, the message box).
#include "FormsWin32.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "FormsWin32Grid.h"
#include "FormsWin32Peer.h"
#include "Resource.h"

namespace forms {

// The backend's methods use the peers' names unqualified.
using namespace win32;

namespace win32 {

namespace {

// A function of user32 that older systems lack, or null.
template <class Function>
Function User32Function(const char* name) {
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
  return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

}  // namespace

int WindowDpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi_for_window = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
  if (get_dpi_for_window != nullptr && hwnd != nullptr) {
    if (const UINT dpi = get_dpi_for_window(hwnd); dpi > 0) return static_cast<int>(dpi);
  }
  WindowDcScope screen(nullptr);
  return screen.Dc() != nullptr ? GetDeviceCaps(screen.Dc(), LOGPIXELSY)
                                : TDpiScale::kDesignDpi;
}

RECT FrameAt(DWORD style, DWORD ex_style, int dpi) {
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = User32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, 0, 0};
  if (adjust_for_dpi != nullptr &&
      adjust_for_dpi(&frame, style, FALSE, ex_style, static_cast<UINT>(dpi))) {
    return frame;
  }
  frame = RECT{0, 0, 0, 0};
  if (!AdjustWindowRectEx(&frame, style, FALSE, ex_style)) frame = RECT{0, 0, 0, 0};
  return frame;
}

int ScrollBarThickness(int dpi) {
  using MetricsForDpiFn = int(WINAPI*)(int, UINT);
  static const auto metrics_for_dpi = User32Function<MetricsForDpiFn>("GetSystemMetricsForDpi");
  if (metrics_for_dpi != nullptr) return metrics_for_dpi(SM_CXVSCROLL, static_cast<UINT>(dpi));
  return GetSystemMetrics(SM_CXVSCROLL);
}

}  // namespace win32

// ---------------------------------------------------------- backend methods

TWin32Backend::Impl::Impl(TWin32Backend& backend)
    : owner(backend), instance(GetModuleHandleW(nullptr)) {
  // The grids' tooltips.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  const HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APPLICATION_ICON));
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
    UnregisterClassW(name, instance);
  }
}

UniqueFont TWin32Backend::Impl::UseDpi(int dpi) {
  scale = TDpiScale(dpi);
  UniqueFont earlier = std::move(font);
  if (form != nullptr) {
    // The design's face and character height, at the display's scale.
    font.reset(CreateFontW(-scale.Px(form->FontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                           Wide(form->FontName).c_str()));
  }
  return earlier;
}

namespace {

int ClampToInt(long long v) {
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

}  // namespace

RECT TWin32Backend::Impl::PixelBounds(const TControl& control) const {
  const TRect& b = control.Bounds();
  const auto px = [this](long long units) { return scale.Px(ClampToInt(units)); };
  if (control.Kind() == TControlKind::Form) {
    return RECT{b.Left, b.Top, ClampToInt(static_cast<long long>(b.Left) + px(control.Width())),
                ClampToInt(static_cast<long long>(b.Top) + px(control.Height()))};
  }
  const TWinControl* parent = control.Parent();
  const TRect area = parent != nullptr ? parent->ClientRect() : TRect{};
  long long width = px(area.Width()), height = px(area.Height());
  if (const Win32Peer* peer = PeerOf(parent); peer != nullptr && peer->Hwnd() != nullptr) {
    RECT client;
    if (GetClientRect(peer->Hwnd(), &client)) {
      width = client.right;
      height = client.bottom;
    }
  }
  const TAlign align = control.Align;
  const bool right_far = align == TAlign::alTop || align == TAlign::alBottom ||
                         align == TAlign::alClient;
  const bool top_far = align == TAlign::alBottom;
  const bool bottom_far = align == TAlign::alBottom || align == TAlign::alLeft ||
                          align == TAlign::alClient;
  const long long left = px(b.Left);
  const long long right = right_far ? width - px(static_cast<long long>(area.Right) - b.Right)
                                    : px(b.Right);
  const long long top = top_far ? height - px(static_cast<long long>(area.Bottom) - b.Top)
                                : px(b.Top);
  const long long bottom = bottom_far ? height - px(static_cast<long long>(area.Bottom) - b.Bottom)
                                      : px(b.Bottom);
  return RECT{ClampToInt(left), ClampToInt(top), ClampToInt(std::max(left, right)),
              ClampToInt(std::max(top, bottom))};
}

HBRUSH TWin32Backend::Impl::Brush(TColor colour) {
  auto found = brushes.find(colour);
  if (found == brushes.end()) {
    found = brushes.emplace(colour, UniqueBrush(CreateSolidBrush(colour))).first;
  }
  return found->second.get();
}

HWND TWin32Backend::Impl::FormWindow() const {
  return form != nullptr && PeerOf(form) != nullptr ? PeerOf(form)->Hwnd() : nullptr;
}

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
  std::vector<TControl*> ordered = fresh.Parent()->Children();
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
  for (const TControl* child : ordered) {
    HWND hwnd = nullptr;
    if (child == &fresh) {
      hwnd = fresh_window;
    } else if (const Win32Peer* peer = PeerOf(child)) {
      hwnd = peer->Hwnd();
    }
    if (hwnd == nullptr) continue;
    SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}


std::unique_ptr<TControlPeer> TWin32Backend::Impl::CreatePeer(TControl& control) {
  if (control.Kind() == TControlKind::Form) {
    auto& the_form = static_cast<TForm&>(control);
    form = &the_form;
    // The screen's scale until the window tells its own.
    static_cast<void>(UseDpi(WindowDpi(nullptr)));
    auto peer = NewFormPeer(*this, control);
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
    case TControlKind::StringGrid:
      created = NewGridPeer(*this, control, parent);
      break;
    case TControlKind::Form:
      break;
  }
  if (created) OrderSiblings(control, created->Hwnd());
  return created;
}

// A window took the focus (click, Tab, activation): the form follows.
void TWin32Backend::Impl::FocusFromWindow(TControl& control) {
  if (messages_stopped) return;
  UpdateDefaultLook(&control);
  if (control.Focused()) return;
  FlagScope syncing(syncing_focus);
  control.SetFocus();
}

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
  if (header->code != NM_CUSTOMDRAW) return 0;
  for (GridPeer* grid : grids) {
    if (grid->Tip().Hwnd() != nullptr && header->hwndFrom == grid->Tip().Hwnd()) {
      return grid->Tip().CustomDraw(*reinterpret_cast<const NMTTCUSTOMDRAW*>(lp));
    }
  }
  return 0;
}

void TWin32Backend::Impl::EndGridEdits() {
  for (GridPeer* grid : std::vector<GridPeer*>(grids)) grid->Grid().EndEdit();
}

// Runs before dialog navigation sees a message; true when it is used up.
bool TWin32Backend::Impl::PreTranslate(const MSG& msg) {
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
      if (focus != nullptr && focus != grid->Hwnd() && IsSelfOrChild(grid->Hwnd(), focus)) {
        grid->Grid().EndEdit();
      }
    }
  }
  return false;
}

void TWin32Backend::Impl::DiscardQueuedEscapeKeys() {
  std::vector<MSG> kept;
  MSG msg;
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
  if ((GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0) swallow_escape_repeats = true;
}

// ----------------------------------------------------------------- backend

TWin32Backend::TWin32Backend() : impl_(std::make_unique<Impl>(*this)) {}

TWin32Backend::~TWin32Backend() = default;

std::unique_ptr<TControlPeer> TWin32Backend::CreatePeer(TControl& control) {
  return impl_->CreatePeer(control);
}

void TWin32Backend::DiscardQueuedEscapeKeys() { impl_->DiscardQueuedEscapeKeys(); }

void* TWin32Backend::NativeHandle(const TControl& control) {
  const Win32Peer* peer = PeerOf(&control);
  return peer != nullptr ? peer->Hwnd() : nullptr;
}

// outer has the form's units: its position in screen pixels, its size in
// 96-dpi units.
TRect TWin32Backend::PlaceOnScreen(const TRect& outer) {
  const TDpiScale& scale = impl_->scale;
  const int outer_width = scale.Px(outer.Width());
  const int outer_height = scale.Px(outer.Height());
  const RECT wanted{outer.Left, outer.Top,
                    static_cast<LONG>(std::min<long long>(INT_MAX, 0LL + outer.Left + outer_width)),
                    static_cast<LONG>(std::min<long long>(INT_MAX, 0LL + outer.Top + outer_height))};
  if (MonitorFromRect(&wanted, MONITOR_DEFAULTTONULL) != nullptr) return outer;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!GetMonitorInfoW(primary, &info)) return outer;
  const RECT& work = info.rcWork;
  const int width = std::min<int>(outer_width, work.right - work.left);
  const int height = std::min<int>(outer_height, work.bottom - work.top);
  const int left = std::clamp<int>(outer.Left, work.left, work.right - width);
  const int top = std::clamp<int>(outer.Top, work.top, work.bottom - height);
  return TRect{left, top, left + scale.UnitsKeeping(width, outer.Width()),
               top + scale.UnitsKeeping(height, outer.Height())};
}

int TWin32Backend::Run(TForm& form) {
  Impl& impl = *impl_;
  if (impl.form != &form || impl.form_peer == nullptr) {
    throw std::logic_error("the form is not attached to this backend");
  }
  form.Show();
  if (impl.pending) std::rethrow_exception(impl.pending);
  if (!form.Closed()) form.RevealNow();
  const HWND window = impl.FormWindow();
  MSG msg;
  while (!form.Closed() && !impl.pending) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // Asked to quit: close as the close box would, so nothing is lost.
      form.Close();
      break;
    }
    if (impl.PreTranslate(msg)) continue;
    if (window != nullptr && IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  impl.messages_stopped = true;
  impl.form_peer->DestroyNow();
  if (impl.pending) std::rethrow_exception(impl.pending);
  return 0;
}

}  // namespace forms