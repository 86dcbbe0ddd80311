// The drawing window: a top-level window owned by the dialog with a menu
// bar, painted from a back buffer that is redrawn only when the view, the
// look or the grids change. The new picture is drawn into a second buffer
// in slices between the thread's messages, so that the dialog and this
// window answer while a big selection is drawn; the window shows the last
// complete picture until then (after a pan or zoom moved or scaled, at
// once). Each message is one small handler.
#include "DrawingWindowWin32.h"

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <memory>
#include <optional>

#include "DrawingCanvasWin32.h"
#include "DrawingRaster.h"
#include "DrawingScene.h"
#include "DrawingTooltipWin32.h"
#include "DrawingView.h"
#include "FormsWin32Peer.h"
#include "MappingFile.h"
#include "MyFunc.h"
#include "SxfCatalog.h"
#include "Unit1.h"

namespace drawingwindow {

namespace {

using forms::TDpiScale;
using forms::TStringGrid;

constexpr wchar_t kWindowClass[] = L"q274.Drawing";
constexpr wchar_t kTitle[] = L"図面 - q274";
constexpr wchar_t kNothingToDraw[] = L"図形がありません";

// Menu commands.
enum Command : UINT { kBefore = 1, kAfter, kHighlight, kFitAll };

// Geometry in 96-dpi units, scaled by the window's dpi.
constexpr int kMargin = 12;        // around the fitted drawing
constexpr int kHitTolerance = 3;   // a click this near to what is drawn hits it
constexpr int kMarkArm = 3;        // a mark's arms
constexpr int kMinWidth = 240, kMinHeight = 180;
// One wheel notch zooms by this.
constexpr double kWheelZoom = 1.25;

// The paint in slices: index entries laid out between two looks at the
// message queue, the work a slice does before it gives way to waiting
// input, and the longest slice whatever waits.
constexpr std::size_t kSliceEntries = 4096;
constexpr auto kSliceLeastTime = std::chrono::milliseconds(15);
constexpr auto kSliceMostTime = std::chrono::milliseconds(100);
constexpr UINT_PTR kPaintTimer = 1;
// Posted to go on at once when a slice ended with nothing waiting.
constexpr UINT kPaintStep = WM_APP + 1;

// A 32 bpp top-down DIB section selected into its own memory DC for its
// whole life.
class BackBuffer {
 public:
  BackBuffer(HDC like, SIZE size) : size_(size) {
    dc_.reset(CreateCompatibleDC(like));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_.reset(CreateDIBSection(like, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (dc_ && bitmap_ && bits != nullptr) {
      bits_ = static_cast<std::uint32_t*>(bits);
      select_.emplace(dc_.get(), bitmap_.get());
    }
  }
  bool Ready() const { return bits_ != nullptr; }
  HDC Dc() const { return dc_.get(); }
  SIZE Size() const { return size_; }
  std::span<std::uint32_t> Pixels() const {
    return {bits_, bits_ == nullptr ? 0 : static_cast<std::size_t>(size_.cx) * static_cast<std::size_t>(size_.cy)};
  }

 private:
  SIZE size_;
  platform::UniqueMemoryDc dc_;
  platform::UniqueBitmap bitmap_;
  std::uint32_t* bits_ = nullptr;
  std::optional<platform::SelectScope> select_;  // released before the bitmap and the DC
};

// A paint under way into a back buffer: the texts' GDI canvas on its DC,
// the pixels' canvas on its bits, and the scene's job feeding them on the
// worker threads (the paper laid before they start; the job, last, ends
// them first).
struct PaintUnderWay {
  PaintUnderWay(BackBuffer& target, const drawing::TScene& scene, const drawing::TView& view,
                const drawing::TLook& look, const std::wstring& face)
      : texts(target.Dc(), face), raster(target.Pixels(), target.Size().cx, target.Size().cy, &texts) {
    GdiFlush();
    raster.Clear(drawing::kPaperColour);
    job.emplace(scene, view, look, raster, drawing::TPaintJob::DefaultThreads());
  }
  GdiCanvas texts;
  drawing::TRaster raster;
  std::optional<drawing::TPaintJob> job;
};

int ValueCol(const TStringGrid& grid) { return grid.ColCount() - 1; }

// The value of a value cell as OK would store it; an open edit counts with
// its typed text. Values OK refuses change nothing.
int CellValue(const TStringGrid& grid, int row, bool colours) {
  std::u16string text = grid.Cell(ValueCol(grid), row);
  if (grid.Editing() && grid.Row() == row) text = TStringGrid::NormalizedNumber(grid.EditText());
  return (colours ? sxfcatalog::ColourValueOf(text) : sxfcatalog::LineTypeValueOf(text)).value_or(0);
}

drawing::TMapping MappingOf(const TForm1& form) {
  drawing::TMapping m;
  for (int r = 1; r <= mappingfile::kColourRows; ++r) m.cl[static_cast<std::size_t>(r + 100)] = CellValue(form.SG1, r, true);
  for (int r = 1; r <= mappingfile::kLineTypeRows; ++r) m.tp[static_cast<std::size_t>(r + 30)] = CellValue(form.SG2, r, false);
  return m;
}

class DrawingWindow {
 public:
  explicit DrawingWindow(TForm1& form);
  ~DrawingWindow();
  DrawingWindow(const DrawingWindow&) = delete;
  DrawingWindow& operator=(const DrawingWindow&) = delete;

  // The user closed it (Escape, the close box): hidden, to be made anew.
  bool Closed() const { return closed_; }
  void BringForward();

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);

  static void RegisterClassOnce(HINSTANCE instance);
  HMENU MakeMenuBar() const;
  RECT PlaceBesideDialog() const;
  void FollowGrids();
  void GridChanged(TStringGrid& grid);

  void OnPaint();
  void OnPaintStep();
  void OnSize();
  void OnCommand(UINT command);
  void OnKeyDown(WPARAM key);
  void OnWheel(WPARAM wp, LPARAM lp);
  void OnButtonDown(LPARAM lp, bool middle);
  void OnMouseMove(LPARAM lp);
  void OnButtonUp(LPARAM lp, bool middle);
  void OnDoubleClick(LPARAM lp);
  void OnDpiChanged(LPARAM lp);
  void OnHover(LPARAM lp);
  void CloseByUser();

  void Redraw();  // the picture anew, in slices from the next idle moment
  void RenderEmpty(HDC dc, int width, int height);
  bool PaintSlice();  // true once the paint is complete
  void ShowNewPicture();
  // The shown picture moved and scaled to the view as it is now, from the
  // view it was drawn for.
  void PreviewFrom(const drawing::TView& before);
  SIZE ClientSize() const;
  drawing::TLook Look() const;
  TDpiScale Scale() const { return TDpiScale(forms::win32::WindowDpi(hwnd_.get())); }
  void ClickAt(POINT p);
  void UpdateMenu();

  TForm1& form_;
  HWND owner_ = nullptr;
  platform::UniqueWindow hwnd_;
  std::optional<drawing::TScene> scene_;
  drawing::TView view_;
  drawing::TStage stage_ = drawing::TStage::kBefore;
  bool highlight_ = true;
  bool colour_grid_last_ = true;  // SG1 is the grid used last
  bool closed_ = false;
  bool dirty_ = true;
  // shown_: the picture the window shows (empty before the first one is
  // complete); next_: the one being drawn, while paint_ is under way.
  std::unique_ptr<BackBuffer> shown_, next_;
  std::optional<PaintUnderWay> paint_;
  // A press of the left or middle button: where, and whether it became a drag.
  bool pressed_ = false, dragging_ = false, middle_ = false;
  POINT press_{}, last_{};
  std::optional<HoverTip> tip_;
  POINT tip_at_{};
};

DrawingWindow::DrawingWindow(TForm1& form) : form_(form) {
  owner_ = static_cast<HWND>(forms::TWin32Backend::NativeHandle(form));
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterClassOnce(instance);
  colour_grid_last_ = !form.SG2.Focused();
  scene_.emplace(*form.JG);
  const RECT r = PlaceBesideDialog();
  // The window is hwnd_'s from its first message on (Proc).
  const HWND created = CreateWindowExW(0, kWindowClass, kTitle, WS_OVERLAPPEDWINDOW, r.left, r.top,
                                       r.right - r.left, r.bottom - r.top, owner_, MakeMenuBar(), instance, this);
  if (created == nullptr || !hwnd_) return;
  UpdateMenu();
  tip_.emplace(hwnd_.get());
  RECT client{};
  GetClientRect(hwnd_.get(), &client);
  view_.SetWindow(client.right, client.bottom, Scale().Px(kMargin));
  view_.SetBounds(scene_->Bounds());
  FollowGrids();
  ShowWindow(hwnd_.get(), SW_SHOWNORMAL);
  Redraw();
}

DrawingWindow::~DrawingWindow() {
  form_.SG1.OnStateChange = nullptr;
  form_.SG2.OnStateChange = nullptr;
  // The messages of its destruction find no window object any more.
  if (hwnd_) SetWindowLongPtrW(hwnd_.get(), GWLP_USERDATA, 0);
  tip_.reset();
  hwnd_.reset();
}

void DrawingWindow::RegisterClassOnce(HINSTANCE instance) {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = Proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.lpszClassName = kWindowClass;
  registered = RegisterClassExW(&wc) != 0;
}

HMENU DrawingWindow::MakeMenuBar() const {
  // The bar owns its popup, and the window owns the bar: both go with it.
  HMENU view = CreatePopupMenu();
  AppendMenuW(view, MF_STRING, kBefore, L"変換前(&B)");
  AppendMenuW(view, MF_STRING, kAfter, L"変換後(&A)");
  AppendMenuW(view, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(view, MF_STRING, kHighlight, L"使用箇所を強調(&H)");
  AppendMenuW(view, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(view, MF_STRING, kFitAll, L"全体を表示(&F)\tHome");
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), L"表示(&V)");
  return bar;
}

void DrawingWindow::UpdateMenu() {
  HMENU bar = GetMenu(hwnd_.get());
  if (bar == nullptr) return;
  CheckMenuRadioItem(bar, kBefore, kAfter, stage_ == drawing::TStage::kBefore ? kBefore : kAfter, MF_BYCOMMAND);
  CheckMenuItem(bar, kHighlight, MF_BYCOMMAND | (highlight_ ? MF_CHECKED : MF_UNCHECKED));
}

// Beside the dialog where the work area has room, on the right first, else
// over it; about as tall as the dialog.
RECT DrawingWindow::PlaceBesideDialog() const {
  RECT dialog{};
  GetWindowRect(owner_, &dialog);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(owner_, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT work = monitor.rcWork;
  const TDpiScale scale(forms::win32::WindowDpi(owner_));
  const int height = std::max<int>(dialog.bottom - dialog.top, scale.Px(kMinHeight));
  const int width = std::max<int>(height * 4 / 3, scale.Px(kMinWidth));
  int left = dialog.left;
  if (work.right - dialog.right >= width) left = dialog.right;
  else if (dialog.left - work.left >= width) left = dialog.left - width;
  left = std::max<int>(work.left, std::min<int>(left, work.right - width));
  const int top = std::max<int>(work.top, std::min<int>(dialog.top, work.bottom - height));
  return RECT{left, top, left + width, top + height};
}

void DrawingWindow::BringForward() {
  if (!hwnd_) return;
  if (IsIconic(hwnd_.get())) ShowWindow(hwnd_.get(), SW_RESTORE);
  SetForegroundWindow(hwnd_.get());
  SetActiveWindow(hwnd_.get());
}

// The grids tell each change of cells, current cell, selection and focus.
void DrawingWindow::FollowGrids() {
  form_.SG1.OnStateChange = [this] { GridChanged(form_.SG1); };
  form_.SG2.OnStateChange = [this] { GridChanged(form_.SG2); };
}

void DrawingWindow::GridChanged(TStringGrid& grid) {
  if (grid.Focused()) colour_grid_last_ = &grid == &form_.SG1;
  Redraw();
}

void DrawingWindow::Redraw() {
  dirty_ = true;
  paint_.reset();  // drawn for another view or look
  if (hwnd_) SetTimer(hwnd_.get(), kPaintTimer, USER_TIMER_MINIMUM, nullptr);
}

SIZE DrawingWindow::ClientSize() const {
  RECT client{};
  GetClientRect(hwnd_.get(), &client);
  return SIZE{std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom)};
}

drawing::TLook DrawingWindow::Look() const {
  drawing::TLook look;
  look.stage = stage_;
  look.highlight = highlight_;
  const TStringGrid& grid = colour_grid_last_ ? form_.SG1 : form_.SG2;
  look.picks = colour_grid_last_ ? drawing::PickColourRows(grid.SelectionTop(), grid.SelectionBottom())
                                 : drawing::PickLineTypeRows(grid.SelectionTop(), grid.SelectionBottom());
  if (stage_ == drawing::TStage::kAfter) look.mapping = MappingOf(form_);
  const TDpiScale scale = Scale();
  look.line_width = scale.LineWidth();
  look.dash_scale = scale.LineWidth();
  look.mark_size = scale.Px(kMarkArm);
  return look;
}

void DrawingWindow::RenderEmpty(HDC dc, int width, int height) {
  const RECT all{0, 0, width, height};
  const std::wstring face(form_.FontName.begin(), form_.FontName.end());
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  platform::UniqueFont font(CreateFontW(-Scale().Px(form_.FontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                        DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str()));
  platform::SelectScope select(dc, font.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT r = all;
  DrawTextW(dc, kNothingToDraw, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// Something the user or the system waits for: then a slice ends early.
bool InputWaiting() { return HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT | QS_SENDMESSAGE)) != 0; }

// Lays out the next entities into the new picture, for at least the
// slice's least time and then until input waits, the job is done or the
// slice's most time has passed.
bool DrawingWindow::PaintSlice() {
  const auto start = std::chrono::steady_clock::now();
  while (!paint_->job->Step(kSliceEntries)) {
    const auto spent = std::chrono::steady_clock::now() - start;
    if (spent >= kSliceMostTime || (spent >= kSliceLeastTime && InputWaiting())) return false;
  }
  paint_->raster.Finish();  // the texts, on top
  return true;
}

// The new picture replaces the shown one.
void DrawingWindow::ShowNewPicture() {
  paint_.reset();
  GdiFlush();
  std::swap(shown_, next_);
  dirty_ = false;
  InvalidateRect(hwnd_.get(), nullptr, FALSE);
}

// The timer or a posted step: the next slice of the paint, started anew
// for the window's size and the look as they are now.
void DrawingWindow::OnPaintStep() {
  if (!dirty_ || closed_ || !hwnd_) {
    KillTimer(hwnd_.get(), kPaintTimer);
    return;
  }
  if (!paint_) {
    const SIZE size = ClientSize();
    if (!next_ || next_->Size().cx != size.cx || next_->Size().cy != size.cy) {
      next_.reset();
      platform::WindowDcScope screen(hwnd_.get());
      next_ = std::make_unique<BackBuffer>(screen.Dc(), size);
    }
    if (!next_->Ready()) return;  // no memory for the buffer: tried again at the next tick
    if (!scene_ || scene_->Empty()) {
      RenderEmpty(next_->Dc(), size.cx, size.cy);
      KillTimer(hwnd_.get(), kPaintTimer);
      ShowNewPicture();
      return;
    }
    const std::wstring face(form_.FontName.begin(), form_.FontName.end());
    paint_.emplace(*next_, *scene_, view_, Look(), face);
  }
  if (PaintSlice()) {
    KillTimer(hwnd_.get(), kPaintTimer);
    ShowNewPicture();
    return;
  }
  // Waiting input goes first: the timer's tick comes after it. Otherwise
  // on at once.
  if (!InputWaiting()) PostMessageW(hwnd_.get(), kPaintStep, 0, 0);
}

void DrawingWindow::PreviewFrom(const drawing::TView& before) {
  if (!shown_ || !shown_->Ready()) return;
  paint_.reset();
  const SIZE size = ClientSize();
  if (!next_ || next_->Size().cx != size.cx || next_->Size().cy != size.cy) {
    next_.reset();
    platform::WindowDcScope screen(hwnd_.get());
    next_ = std::make_unique<BackBuffer>(screen.Dc(), size);
  }
  if (!next_->Ready()) return;
  // A pixel of the new view at s shows what the old one had at
  // before.ToScreen(view_.ToWorld(s)), an affine map with one scale.
  const drawing::TPoint origin = before.ToScreen(view_.ToWorld({0.0, 0.0}));
  const double scale = view_.Scale() > 0.0 ? before.Scale() / view_.Scale() : 1.0;
  GdiFlush();
  drawing::TRaster::Remap(shown_->Pixels(), shown_->Size().cx, shown_->Size().cy, next_->Pixels(), size.cx, size.cy,
                          scale, origin.x, origin.y, drawing::kPaperColour);
  std::swap(shown_, next_);
  InvalidateRect(hwnd_.get(), nullptr, FALSE);
}

void DrawingWindow::OnPaint() {
  forms::win32::PaintScope paint(hwnd_.get());
  const SIZE size = ClientSize();
  // The last complete picture, paper where it does not reach (before the
  // first one, and after the window grew).
  SIZE from{0, 0};
  if (shown_ && shown_->Ready()) {
    from = shown_->Size();
    BitBlt(paint.Dc(), 0, 0, std::min(from.cx, size.cx), std::min(from.cy, size.cy), shown_->Dc(), 0, 0, SRCCOPY);
  }
  const HBRUSH paper = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  if (from.cx < size.cx) {
    const RECT right{from.cx, 0, size.cx, size.cy};
    FillRect(paint.Dc(), &right, paper);
  }
  if (from.cy < size.cy) {
    const RECT below{0, from.cy, std::min(from.cx, size.cx), size.cy};
    FillRect(paint.Dc(), &below, paper);
  }
}

void DrawingWindow::OnSize() {
  RECT client{};
  GetClientRect(hwnd_.get(), &client);
  if (client.right <= 0 || client.bottom <= 0) return;  // minimised
  view_.SetWindow(client.right, client.bottom, Scale().Px(kMargin));
  Redraw();
}

void DrawingWindow::OnCommand(UINT command) {
  switch (command) {
    case kBefore: stage_ = drawing::TStage::kBefore; break;
    case kAfter: stage_ = drawing::TStage::kAfter; break;
    case kHighlight: highlight_ = !highlight_; break;
    case kFitAll: view_.Fit(); break;
    default: return;
  }
  UpdateMenu();
  Redraw();
}

void DrawingWindow::OnKeyDown(WPARAM key) {
  if (key == VK_ESCAPE) CloseByUser();
  if (key == VK_HOME) OnCommand(kFitAll);
}

void DrawingWindow::OnWheel(WPARAM wp, LPARAM lp) {
  POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  ScreenToClient(hwnd_.get(), &p);
  const int notches = GET_WHEEL_DELTA_WPARAM(wp);
  const drawing::TView before = view_;
  view_.ZoomAt(p.x, p.y, std::pow(kWheelZoom, notches / static_cast<double>(WHEEL_DELTA)));
  PreviewFrom(before);
  Redraw();
}

void DrawingWindow::OnButtonDown(LPARAM lp, bool middle) {
  pressed_ = true;
  dragging_ = middle;  // the middle button always pans
  middle_ = middle;
  press_ = last_ = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  SetCapture(hwnd_.get());
}

void DrawingWindow::OnMouseMove(LPARAM lp) {
  const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  // The tip goes once the mouse moves on; the next rest brings the next.
  if (tip_ && (!tip_->Shown() || std::abs(p.x - tip_at_.x) > 3 || std::abs(p.y - tip_at_.y) > 3)) {
    tip_->Hide();
    tip_->Arm();
  }
  if (!pressed_) return;
  // A left press moves the drawing only past the system's drag distance,
  // so that a click stays a click.
  if (!dragging_ && (std::abs(p.x - press_.x) > GetSystemMetrics(SM_CXDRAG) ||
                     std::abs(p.y - press_.y) > GetSystemMetrics(SM_CYDRAG))) {
    dragging_ = true;
  }
  if (!dragging_) return;
  const drawing::TView before = view_;
  view_.PanBy(p.x - last_.x, p.y - last_.y);
  last_ = p;
  PreviewFrom(before);
  Redraw();
}

void DrawingWindow::OnButtonUp(LPARAM lp, bool middle) {
  if (!pressed_ || middle != middle_) return;
  pressed_ = false;
  ReleaseCapture();
  if (!dragging_) ClickAt(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
  dragging_ = false;
}

void DrawingWindow::OnDoubleClick(LPARAM lp) {
  const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  const drawing::TLook look = Look();
  if (scene_ && scene_->HitTest(view_, look, {double(p.x), double(p.y)}, Scale().Px(kHitTolerance)) < 0) {
    OnCommand(kFitAll);
  }
}

// The row of the clicked entity's SXF colour (or line type, when SG2 is
// the grid used last) becomes current, and the dialog takes the focus on
// its value cell.
void DrawingWindow::ClickAt(POINT p) {
  if (!scene_) return;
  const int entry = scene_->HitTest(view_, Look(), {double(p.x), double(p.y)}, Scale().Px(kHitTolerance));
  std::array<drawing::TPart, 2> parts{};
  const int n = entry < 0 ? 0 : drawing::EntityParts(*form_.JG, entry, parts);
  int row = 0;
  for (int k = 0; k < n && row == 0; ++k) {
    const drawing::TPart& part = parts[static_cast<std::size_t>(k)];
    if (colour_grid_last_ && part.col >= 101 && part.col <= 356) row = part.col - 100;
    if (!colour_grid_last_ && part.ltp >= 31 && part.ltp <= 62) row = part.ltp - 30;
  }
  if (row == 0) {
    platform::DefaultBeep();
    return;
  }
  TStringGrid& grid = colour_grid_last_ ? form_.SG1 : form_.SG2;
  grid.EndEdit();
  grid.SetRow(row);
  SetActiveWindow(owner_);
  grid.SetFocus();
  if (HWND target = static_cast<HWND>(forms::TWin32Backend::NativeHandle(grid))) SetFocus(target);
  colour_grid_last_ = &grid == &form_.SG1;
  Redraw();
}

// The mouse rests: the tip of the entity under it, if any.
void DrawingWindow::OnHover(LPARAM lp) {
  if (!scene_ || !tip_ || pressed_) return;
  const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  const int entry = scene_->HitTest(view_, Look(), {double(p.x), double(p.y)}, Scale().Px(kHitTolerance));
  tip_at_ = p;
  POINT screen = p;
  ClientToScreen(hwnd_.get(), &screen);
  tip_->ShowAt(screen, entry < 0 ? std::u16string() : drawing::EntityTip(*form_.JG, entry));
}

void DrawingWindow::OnDpiChanged(LPARAM lp) {
  const RECT* suggested = reinterpret_cast<const RECT*>(lp);
  SetWindowPos(hwnd_.get(), nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  OnSize();
}

// Hidden at once and made anew when opened again; the scene's memory goes.
void DrawingWindow::CloseByUser() {
  closed_ = true;
  form_.SG1.OnStateChange = nullptr;
  form_.SG2.OnStateChange = nullptr;
  ShowWindow(hwnd_.get(), SW_HIDE);
  tip_.reset();
  KillTimer(hwnd_.get(), kPaintTimer);
  paint_.reset();
  scene_.reset();
  shown_.reset();
  next_.reset();
  if (IsWindowVisible(owner_)) SetActiveWindow(owner_);
}

LRESULT CALLBACK DrawingWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<DrawingWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_.reset(hwnd);
  }
  auto* self = reinterpret_cast<DrawingWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr || msg == WM_NCDESTROY) {
    if (self != nullptr) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      (void)self->hwnd_.release();  // the window is gone already
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  return self->Handle(msg, wp, lp);
}

LRESULT DrawingWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  const HWND hwnd = hwnd_.get();
  switch (msg) {
    case WM_PAINT: OnPaint(); return 0;
    case WM_TIMER:
      if (wp == kPaintTimer) OnPaintStep();
      return 0;
    case kPaintStep: OnPaintStep(); return 0;
    case WM_ERASEBKGND: return 1;  // the back buffer covers all of it
    case WM_SIZE: OnSize(); return 0;
    case WM_COMMAND: OnCommand(LOWORD(wp)); return 0;
    case WM_KEYDOWN: OnKeyDown(wp); return 0;
    case WM_MOUSEWHEEL: OnWheel(wp, lp); return 0;
    case WM_LBUTTONDOWN: OnButtonDown(lp, false); return 0;
    case WM_MBUTTONDOWN: OnButtonDown(lp, true); return 0;
    case WM_MOUSEMOVE: OnMouseMove(lp); return 0;
    case WM_LBUTTONUP: OnButtonUp(lp, false); return 0;
    case WM_MBUTTONUP: OnButtonUp(lp, true); return 0;
    case WM_LBUTTONDBLCLK: OnDoubleClick(lp); return 0;
    case WM_MOUSEHOVER: OnHover(lp); return 0;
    case WM_MOUSELEAVE:
      if (tip_) tip_->Hide();
      return 0;
    case WM_CAPTURECHANGED: pressed_ = dragging_ = false; return 0;
    case WM_DPICHANGED: OnDpiChanged(lp); return 0;
    case WM_CLOSE: CloseByUser(); return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize = {Scale().Px(kMinWidth), Scale().Px(kMinHeight)};
      return 0;
    }
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

void Attach(TForm1& form) {
  auto window = std::make_shared<std::unique_ptr<DrawingWindow>>();
  form.OnShowDrawing = [&form, window] {
    if (!form.JG) return;
    if (*window && !(*window)->Closed()) {
      (*window)->BringForward();
      return;
    }
    window->reset();  // one closed by the user goes before the new one
    *window = std::make_unique<DrawingWindow>(form);
  };
  form.OnCloseDrawing = [window] { window->reset(); };
}

}  // namespace drawingwindow
