// The dialog on real windows through the Win32 backend: window geometry
// from the layout, tab order, command ids, Enter, Escape, accelerators and
// the close box through dialog navigation, in-place editing, grid keys,
// dropping queued Escape presses, the grids' tooltips and Ctrl+Up/Down,
// the grid's paints after cell changes, placement on the screen, and a
// handler's exception. Input is posted as window messages and handled by
// the backend's own message loop. Windows need a desktop to live on (under
// Wine an X display); without one the tests are skipped.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <algorithm>
#include <cwchar>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DpiScale.h"
#include "DrawingModel.h"
#include "FormTestKit.h"
#include "FormsWin32.h"
#include "HandleOwners.h"
#include "SxfCatalog.h"
#include "TextCodec.h"

namespace {

using formkit::DialogFolder;

using platform::UniqueWindow;

bool CanCreateWindows() {
  const UniqueWindow probe(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                           nullptr, GetModuleHandleW(nullptr), nullptr));
  return probe != nullptr;
}

#define Q274_NEED_WINDOWS()                                                      \
  if (!CanCreateWindows()) GTEST_SKIP() << "no desktop to create windows on"

HWND Window(const forms::TControl& control) {
  return static_cast<HWND>(forms::TWin32Backend::NativeHandle(control));
}

// Ends a loop that the posted input failed to end, so that a broken key
// path fails its test instead of hanging it.
class Watchdog {
 public:
  explicit Watchdog(HWND form) {
    form_ = form;
    timer_ = SetTimer(nullptr, 0, 15000, &Fire);
  }
  ~Watchdog() { KillTimer(nullptr, timer_); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  static void CALLBACK Fire(HWND, UINT, UINT_PTR, DWORD) { PostMessageW(form_, WM_CLOSE, 0, 0); }
  static inline HWND form_ = nullptr;
  UINT_PTR timer_ = 0;
};

const std::vector<std::string> kSelection = {"lc101", "lt31", "0 0 100 0", "lc105", "lt46",
                                             "0 10 100 10"};

// The dialog shown on a small selection in its own folder. The backend
// outlives the form, the folder both.
struct ShownDialog {
  DialogFolder folder;
  forms::TWin32Backend backend;
  std::unique_ptr<TForm1> form;

  explicit ShownDialog(const std::string& settings = {}) {
    folder.WriteExchange(kSelection);
    if (!settings.empty()) folder.WriteSettings(settings);
    form = folder.ShownForm(&backend);
  }
  int Run() {
    Watchdog watchdog(Window(*form));
    return backend.Run(*form);
  }
};

enum class Target { SG1, SG2, Form };

struct Input {
  Target target;
  UINT msg;
  WPARAM wp;
  LPARAM lp = 0;
};

constexpr LPARAM kAltDown = LPARAM{1} << 29;

Input Key(UINT vk) { return {Target::SG1, WM_KEYDOWN, vk, 1}; }
Input Char(wchar_t c) { return {Target::SG1, WM_CHAR, static_cast<WPARAM>(c), 1}; }
Input AltKey(wchar_t c) { return {Target::SG1, WM_SYSCHAR, static_cast<WPARAM>(c), kAltDown | 1}; }

void Post(TForm1& form, const Input& input) {
  const forms::TControl& target = input.target == Target::SG1   ? form.SG1
                                  : input.target == Target::SG2 ? form.SG2
                                                                : static_cast<forms::TControl&>(form);
  PostMessageW(Window(target), input.msg, input.wp, input.lp);
}

TEST(Win32Forms, WindowsFollowTheLayout) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  TForm1& f = *d.form;
  RECT outer;
  ASSERT_TRUE(GetWindowRect(Window(f), &outer));
  EXPECT_EQ(outer.left, 50);
  EXPECT_EQ(outer.top, 50);
  EXPECT_EQ(outer.right - outer.left, 610);
  EXPECT_EQ(outer.bottom - outer.top, 448);
  RECT client;
  ASSERT_TRUE(GetClientRect(Window(f), &client));
  EXPECT_EQ(client.right, f.ClientRect().Width());
  EXPECT_EQ(client.bottom, f.ClientRect().Height());
  EXPECT_TRUE(IsWindowVisible(Window(f)));

  const forms::TControl* controls[] = {&f.Panel1, &f.Panel2, &f.Panel3, &f.Panel4, &f.Panel5,
                                       &f.Panel6, &f.Button1, &f.Button2, &f.Button3, &f.Button4,
                                       &f.LabelM, &f.Label1, &f.Label2, &f.Splitter1, &f.SG1,
                                       &f.SG2};
  for (const forms::TControl* c : controls) {
    SCOPED_TRACE(formkit::U8(c->Name()));
    const HWND hwnd = Window(*c);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(GetParent(hwnd), Window(*c->Parent()));
    RECT r;
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, c->Left());
    EXPECT_EQ(r.top, c->Top());
    EXPECT_EQ(r.right - r.left, c->Width());
    EXPECT_EQ(r.bottom - r.top, c->Height());
  }
  wchar_t caption[64] = {};
  GetWindowTextW(Window(f), caption, 64);
  EXPECT_EQ(std::wstring(caption), L"q274－SXF→通常・線色線種変更２");
  GetWindowTextW(Window(f.Button3), caption, 64);
  EXPECT_EQ(std::wstring(caption), L"デフォルト設定 (&D)");
}

TEST(Win32Forms, TabOrderAndCommandIds) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  TForm1& f = *d.form;
  const HWND form = Window(f);
  const HWND cycle[] = {Window(f.SG1), Window(f.SG2), Window(f.Button1), Window(f.Button2)};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(GetNextDlgTabItem(form, cycle[i], FALSE), cycle[(i + 1) % 4]) << "forward " << i;
    EXPECT_EQ(GetNextDlgTabItem(form, cycle[(i + 1) % 4], TRUE), cycle[i]) << "backward " << i;
  }
  EXPECT_EQ(GetDlgCtrlID(Window(f.Button1)), IDOK);
  EXPECT_EQ(GetDlgCtrlID(Window(f.Button2)), IDCANCEL);
  EXPECT_NE(GetDlgCtrlID(Window(f.Button3)), GetDlgCtrlID(Window(f.Button4)));
  EXPECT_EQ(SendMessageW(form, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
  EXPECT_EQ(GetWindowLongPtrW(Window(f.Button1), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(GetWindowLongPtrW(Window(f.Button3), GWL_STYLE) & WS_TABSTOP, 0);
  EXPECT_EQ(SendMessageW(Window(f.SG1), WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS | DLGC_WANTCHARS);
}

struct KeyCase {
  const char* name;
  std::vector<Input> inputs;
  bool ok;               // the dialog closed through a valid OK
  int cl101;             // the stored mapping of SXF colour 101
  const char16_t* cell;  // SG1 value cell of row 1 afterwards
};

TEST(Win32Forms, KeyboardRoles) {
  Q274_NEED_WINDOWS();
  const KeyCase cases[] = {
      {"Enter", {Key(VK_RETURN)}, true, 0, u"0"},
      {"Escape", {Key(VK_ESCAPE)}, false, 0, u"0"},
      {"typed value, Enter", {Char(L'5'), Key(VK_RETURN)}, true, 5, u"5"},
      {"typed value, Escape", {Char(L'5'), Key(VK_ESCAPE)}, false, 0, u"0"},
      {"F2 edit, Enter", {Key(VK_F2), Char(L'7'), Key(VK_RETURN)}, true, 7, u"7"},
      {"Alt+D, Enter", {AltKey(L'd'), Key(VK_RETURN)}, true, 2, u"2"},
      {"Alt+D, Alt+Z, Alt+Y", {AltKey(L'd'), AltKey(L'z'), AltKey(L'y')}, true, 0, u"0"},
      {"Alt+D, Alt+N", {AltKey(L'd'), AltKey(L'n')}, false, 0, u"2"},
      {"invalid value stays, then Escape",
       {Char(L'1'), Char(L'2'), Key(VK_RETURN), Key(VK_ESCAPE)}, false, 0, u"12"},
      {"close box", {{Target::Form, WM_CLOSE, 0, 0}}, false, 0, u"0"},
      // Row 1 holds 2 after Alt+D: typing "25" over it is 25, not 5.
      {"typing over an equal value",
       {AltKey(L'd'), Char(L'2'), Char(L'5'), Key(VK_RETURN), Key(VK_ESCAPE)}, false, 0, u"25"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShownDialog d;
    for (const Input& input : c.inputs) Post(*d.form, input);
    EXPECT_EQ(d.Run(), 0);
    EXPECT_TRUE(d.form->Closed());
    EXPECT_EQ(d.form->OKflag, c.ok);
    EXPECT_EQ(d.form->cl[101], c.cl101);
    EXPECT_EQ(d.form->SG1.Cell(7, 1), c.cell);
    const std::string exchange = d.folder.ReadExchange();
    if (c.ok) {
      EXPECT_EQ(exchange.substr(0, 4), "hd\r\n");
    } else {
      EXPECT_EQ(exchange, formkit::Joined(kSelection));
    }
    EXPECT_TRUE(testsupport::Exists(d.folder.Settings()));
  }
}

struct GridKeyCase {
  const char* name;
  std::vector<Input> inputs;
  int row;
};

TEST(Win32Forms, GridKeysMoveTheCurrentRow) {
  Q274_NEED_WINDOWS();
  const GridKeyCase cases[] = {
      {"Down Down", {Key(VK_DOWN), Key(VK_DOWN)}, 3},
      {"End", {Key(VK_END)}, 256},
      {"End Up", {Key(VK_END), Key(VK_UP)}, 255},
      {"Next", {Key(VK_NEXT)}, -1},  // one page: the grid's visible rows
      {"End Home", {Key(VK_END), Key(VK_HOME)}, 1},
      {"Tab is not a grid key", {Key(VK_TAB)}, 1},
  };
  for (const GridKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShownDialog d;
    for (const Input& input : c.inputs) Post(*d.form, input);
    Post(*d.form, Key(VK_ESCAPE));
    d.Run();
    const int expected = c.row > 0 ? c.row : 1 + d.form->SG1.VisibleRowCount();
    EXPECT_EQ(d.form->SG1.Row(), expected);
    EXPECT_GE(d.form->SG1.Row(), d.form->SG1.TopRow());
    EXPECT_LT(d.form->SG1.Row(), d.form->SG1.TopRow() + d.form->SG1.VisibleRowCount());
  }
}

// Stored widths far out of range: the grid still draws and hits its cells
// where they are, and a click on a row's value cell edits that row.
TEST(Win32Forms, HugeStoredColumnWidthKeepsClicksOnTheirRows) {
  Q274_NEED_WINDOWS();
  const std::vector<int> geometry = {50, 50, 610, 448, 355, 2147483647, 2147483647};
  ShownDialog d(formkit::SettingsBytes(formkit::SettingsValues(geometry, {}, {})));
  TForm1& f = *d.form;
  ASSERT_EQ(f.SG1.ColWidth(7), 2147483647);
  // Row 5's value cell: right of seven 40-wide columns and their lines.
  const int x = 7 * 41 + 10, y = 25 + 4 * 25 + 12;
  for (const Input& input : std::vector<Input>{
           {Target::SG1, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)},
           {Target::SG1, WM_LBUTTONUP, 0, MAKELPARAM(x, y)},
           Char(L'5'),
           {Target::SG2, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4 * 41 + 10, 25 + 2 * 25 + 12)},
           {Target::SG2, WM_LBUTTONUP, 0, MAKELPARAM(4 * 41 + 10, 25 + 2 * 25 + 12)},
           {Target::SG2, WM_CHAR, L'7', 1},
           Key(VK_RETURN)}) {
    Post(f, input);
  }
  EXPECT_EQ(d.Run(), 0);
  EXPECT_TRUE(f.OKflag);
  EXPECT_EQ(f.cl[105], 5);
  EXPECT_EQ(f.cl[101], 0);
  EXPECT_EQ(f.tp[33], 7);
  EXPECT_EQ(f.tp[31], 0);
}

TEST(Win32Forms, QueuedEscapeKeysAreDropped) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  const HWND grid = Window(d.form->SG1);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  PostMessageW(grid, WM_KEYDOWN, VK_ESCAPE, 1);
  PostMessageW(grid, WM_CHAR, 0x1B, 1);
  PostMessageW(grid, WM_KEYDOWN, 'A', 1);
  PostMessageW(grid, WM_KEYUP, VK_ESCAPE, 1);
  PostMessageW(grid, WM_CHAR, L'a', 1);
  d.backend.DiscardQueuedEscapeKeys();
  std::vector<std::pair<UINT, WPARAM>> left;
  while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    left.emplace_back(msg.message, msg.wParam);
  }
  const std::vector<std::pair<UINT, WPARAM>> expected = {{WM_KEYDOWN, 'A'}, {WM_CHAR, L'a'}};
  EXPECT_EQ(left, expected);
  Post(*d.form, Key(VK_ESCAPE));
  d.Run();
}

std::u16string WindowTextOf(HWND hwnd) {
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  return std::u16string(text, text + wcslen(text));
}

// Texts of another form than the one on the window reach it at once; texts
// that differ from it only in their digits at most once per 50 ms.
TEST(Win32Forms, ProgressTextsArePaced) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  forms::TLabel& label = d.form->LabelM;
  const HWND window = Window(label);
  const struct {
    std::u16string text;
  } at_once[] = {
      {u"カウント中(ESC:中断)：1／500"},
      {u"処理中(ESC:中断)：1／500"},
      {u"書込み中"},
      {u""},
      {u"処理中(ESC:中断)：101／500"},
  };
  for (const auto& t : at_once) {
    label.SetCaption(t.text);
    label.Repaint();
    EXPECT_EQ(textcodec::Utf16ToUtf8(WindowTextOf(window)), textcodec::Utf16ToUtf8(t.text));
  }
  // A burst of digit-only changes: the window gets few of them.
  const auto start = std::chrono::steady_clock::now();
  int sent = 0;
  std::u16string on_window = WindowTextOf(window);
  for (int i = 1; i <= 2000; ++i) {
    label.SetCaption(u"処理中(ESC:中断)：" + textcodec::Utf8ToUtf16(std::to_string(i)) + u"／2000");
    label.Repaint();
    const std::u16string now_on_window = WindowTextOf(window);
    if (now_on_window != on_window) ++sent;
    on_window = now_on_window;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_LE(sent, 1 + elapsed.count() / 50) << elapsed.count() << " ms";
  // Once 50 ms have passed, the next digit-only change is sent; the model
  // always holds the newest text.
  Sleep(60);
  label.SetCaption(u"処理中(ESC:中断)：1999／2000");
  EXPECT_EQ(textcodec::Utf16ToUtf8(WindowTextOf(window)), "処理中(ESC:中断)：1999／2000");
  label.SetCaption(u"処理中(ESC:中断)：2000／2000");
  EXPECT_EQ(textcodec::Utf16ToUtf8(label.Caption()), "処理中(ESC:中断)：2000／2000");
  Post(*d.form, Key(VK_ESCAPE));
  d.Run();
}

// Handles what is queued, as the backend's loop would.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

struct ToolSearch {
  HWND grid;
  HWND tooltip = nullptr;
};

// The tooltip whose tool is grid.
HWND TooltipOf(HWND grid) {
  ToolSearch search{grid};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM lp) -> BOOL {
        auto& s = *reinterpret_cast<ToolSearch*>(lp);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        TTTOOLINFOW info{};
        info.cbSize = TTTOOLINFOW_V2_SIZE;
        if (std::wstring(name) == TOOLTIPS_CLASSW &&
            SendMessageW(hwnd, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&info)) &&
            info.hwnd == s.grid) {
          s.tooltip = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.tooltip;
}

std::wstring TipText(HWND tooltip, HWND grid) {
  wchar_t text[256] = {};
  TTTOOLINFOW info{};
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.hwnd = grid;
  info.lpszText = text;
  SendMessageW(tooltip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&info));
  return text;
}

// The tool of each grid's tooltip is the cell under the mouse, with the
// dialog's text for it; while a value is typed it has none.
TEST(Win32Forms, TooltipTextFollowsTheMouse) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  TForm1& f = *d.form;
  f.RevealNow();
  f.Button3Click();
  Pump();
  struct {
    bool sg1;
    int col, row;
    const wchar_t* text;
  } test_data[] = {
      {true, 0, 2, L"SXF-No 2 (線色番号 102) red RGB(255, 0, 0)"},
      {true, 3, 2, L""},
      {true, 7, 5, L"→ 線色 4"},
      {true, 0, 0, L""},
      {false, 0, 7, L"SXF-No 7 (線種番号 37) dotted"},
      {false, 4, 1, L"→ 線種 1"},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(testing::Message() << (c.sg1 ? "SG1 " : "SG2 ") << c.col << " " << c.row);
    const HWND grid = Window(c.sg1 ? static_cast<forms::TControl&>(f.SG1) : f.SG2);
    const HWND tooltip = TooltipOf(grid);
    ASSERT_NE(tooltip, nullptr);
    SendMessageW(grid, WM_MOUSEMOVE, 0, MAKELPARAM(41 * c.col + 20, 25 * c.row + 12));
    EXPECT_EQ(TipText(tooltip, grid), c.text);
    TTTOOLINFOW info{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    ASSERT_TRUE(SendMessageW(tooltip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(info.rect.left, 41 * c.col);
    EXPECT_EQ(info.rect.top, 25 * c.row);
  }
  const HWND sg1 = Window(f.SG1);
  SendMessageW(sg1, WM_MOUSEMOVE, 0, MAKELPARAM(20, 25 * 2 + 12));
  f.SG1.BeginEditWith(u"5");
  EXPECT_EQ(TipText(TooltipOf(sg1), sg1), L"");
  f.SG1.CancelEdit();
  EXPECT_EQ(TipText(TooltipOf(sg1), sg1), L"SXF-No 2 (線色番号 102) red RGB(255, 0, 0)");
  // A click or a key puts the tip away until the mouse is on another cell.
  SendMessageW(sg1, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 25 * 2 + 12));
  SendMessageW(sg1, WM_LBUTTONUP, 0, MAKELPARAM(20, 25 * 2 + 12));
  EXPECT_EQ(TipText(TooltipOf(sg1), sg1), L"");
  SendMessageW(sg1, WM_MOUSEMOVE, 0, MAKELPARAM(22, 25 * 2 + 14));
  EXPECT_EQ(TipText(TooltipOf(sg1), sg1), L"");
  SendMessageW(sg1, WM_MOUSEMOVE, 0, MAKELPARAM(20, 25 * 3 + 12));
  EXPECT_EQ(TipText(TooltipOf(sg1), sg1), L"SXF-No 3 (線色番号 103) green RGB(0, 255, 0)");
  SendMessageW(sg1, WM_KEYDOWN, VK_DOWN, 1);
  EXPECT_EQ(TipText(TooltipOf(sg1), sg1), L"");
  Post(f, Key(VK_ESCAPE));
  d.Run();
}

// Ctrl+Down and Ctrl+Up through the grid's window: the selection uses SXF
// colours 101 and 105 (rows 1 and 5).
TEST(Win32Forms, CtrlDownAndUpGoToTheRowsInUse) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  TForm1& f = *d.form;
  const HWND sg1 = Window(f.SG1);
  BYTE keys[256] = {};
  ASSERT_TRUE(GetKeyboardState(keys));
  const BYTE control = keys[VK_CONTROL];
  const struct {
    UINT key;
    int row;
  } test_data[] = {{VK_DOWN, 5}, {VK_DOWN, 1}, {VK_UP, 5}, {VK_UP, 1}};
  for (const auto& c : test_data) {
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(sg1, WM_KEYDOWN, c.key, 1);
    keys[VK_CONTROL] = control;
    SetKeyboardState(keys);
    EXPECT_EQ(f.SG1.Row(), c.row) << c.key;
  }
  // Without Ctrl the arrows move by one row.
  SendMessageW(sg1, WM_KEYDOWN, VK_DOWN, 1);
  EXPECT_EQ(f.SG1.Row(), 2);
  Post(f, Key(VK_ESCAPE));
  d.Run();
}

// Cell changes ask the grid's window for a paint: a burst of them for one
// paint, and every change after a paint for the next one, so that no
// change is left off the screen.
TEST(Win32Forms, CellChangesAskForAPaintAfterEachPaint) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  forms::TStringGrid& grid = d.form->SG1;
  const HWND window = Window(grid);
  ASSERT_TRUE(IsWindowVisible(window));
  const struct {
    const char* name;
    int cells;  // changed between two paints
  } test_data[] = {{"one cell", 1}, {"a burst", 300}, {"one cell after the burst", 1}};
  int value = 1000;
  for (const auto& t : test_data) {
    UpdateWindow(window);
    ASSERT_FALSE(GetUpdateRect(window, nullptr, FALSE)) << t.name << ": painted before the changes";
    for (int k = 0; k < t.cells; ++k) grid.SetCell(1 + k % 6, 1 + k / 6, textcodec::Utf8ToUtf16(std::to_string(++value)));
    EXPECT_TRUE(GetUpdateRect(window, nullptr, FALSE)) << t.name;
  }
  Post(*d.form, Key(VK_ESCAPE));
  d.Run();
}

// The grid's window as painted: pixels read back through its DC after a
// paint has run.
class PaintedGrid {
 public:
  explicit PaintedGrid(HWND grid) : grid_(grid) {
    RedrawWindow(grid, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  COLORREF At(int x, int y) const {
    const platform::WindowDcScope dc(grid_);
    return GetPixel(dc.Dc(), x, y) & 0x00FFFFFFu;
  }
  // Pixels x in [left, right) of line y.
  std::vector<COLORREF> Line(int y, int left, int right) const {
    std::vector<COLORREF> out;
    for (int x = left; x < right; ++x) out.push_back(At(x, y));
    return out;
  }

 private:
  HWND grid_;
};

// What a line sample of dashes in colour looks like across width pixels
// against background: each dash and gap scaled on its own, at least 1 px.
std::vector<COLORREF> ExpectedSample(std::span<const int> dashes, int width, COLORREF colour,
                                     COLORREF background, const forms::TDpiScale& s) {
  std::vector<COLORREF> out;
  if (dashes.empty()) return std::vector<COLORREF>(static_cast<std::size_t>(width), colour);
  for (std::size_t k = 0; static_cast<int>(out.size()) < width; k = (k + 1) % dashes.size()) {
    for (int n = std::max(s.Px(dashes[k]), 1); n > 0 && static_cast<int>(out.size()) < width; --n) {
      out.push_back(k % 2 == 0 ? colour : background);
    }
  }
  return out;
}

// The value cells show a swatch of the pen colour (SG1) or a sample of the
// line type (SG2) that OK would store, in the drawing's colours and dash
// patterns, and the value beside the swatch or above the sample; nothing
// for no change, an empty cell or a value OK refuses, and nothing while the
// cell is edited. At 96 and at 144 dpi.
TEST(Win32Forms, ValueCellsShowTheColourOrLineTypeOfTheirValue) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  TForm1& f = *d.form;
  const struct {
    bool sg1;
    int row;
    const char16_t* value;
  } test_data[] = {
      {true, 2, u"5"},   {true, 3, u"9"},    {true, 4, u"0"},    {true, 5, u""},
      {true, 6, u"12"},  {true, 7, u"abc"},  {true, 8, u"1"},    {false, 2, u"1"},
      {false, 3, u"2"},  {false, 4, u"16"},  {false, 5, u"0"},   {false, 6, u"20"},
      {false, 7, u"13"}, {false, 8, u"19"},  {false, 9, u"-3"},
  };
  for (const auto& c : test_data) (c.sg1 ? f.SG1 : f.SG2).SetCell(c.sg1 ? 7 : 4, c.row, c.value);
  const COLORREF mark_line = RGB(48, 48, 48);
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    const forms::TDpiScale s(dpi);
    if (dpi != 96) {
      RECT suggested{40, 40, 40 + s.Px(610), 40 + s.Px(448)};
      SendMessageW(Window(f), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    }
    const int pitch = s.Px(24) + s.LineWidth();
    const int col_pitch = s.Px(40) + s.LineWidth();
    const PaintedGrid sg1(Window(f.SG1)), sg2(Window(f.SG2));
    ASSERT_EQ(f.SG1.LeftOffset(), 0);
    ASSERT_EQ(f.SG2.LeftOffset(), 0);
    for (const auto& c : test_data) {
      SCOPED_TRACE(testing::Message() << (c.sg1 ? "SG1 row " : "SG2 row ") << c.row << " "
                                      << formkit::U8(c.value));
      const int left = (c.sg1 ? 7 : 4) * col_pitch;
      const int top = c.row * pitch;
      if (c.sg1) {
        const int value = sxfcatalog::ColourValueOf(c.value).value_or(0);
        // The swatch: a square of Px(9) 3 units into the cell, centred.
        const int square_left = left + s.Px(3);
        const int square_top = top + (s.Px(24) - s.Px(9)) / 2;
        const int centre_x = square_left + s.Px(9) / 2, centre_y = square_top + s.Px(9) / 2;
        if (value == 0) {
          EXPECT_EQ(sg1.At(centre_x, centre_y), forms::clMoneyGreen);
          EXPECT_EQ(sg1.At(square_left, square_top), forms::clMoneyGreen);
          continue;
        }
        EXPECT_EQ(sg1.At(centre_x, centre_y), drawing::ScreenColour(value, 0));
        EXPECT_EQ(sg1.At(square_left, square_top), mark_line);
        // The value stands right of the square, not under it: a gap of
        // background between them, then the digits.
        bool gap_clear = true, digits = false;
        for (int y = top; y < top + s.Px(24); ++y) {
          for (int x = square_left + s.Px(9); x < square_left + s.Px(12); ++x) {
            gap_clear = gap_clear && sg1.At(x, y) == forms::clMoneyGreen;
          }
          for (int x = square_left + s.Px(12); x < left + s.Px(38); ++x) {
            digits = digits || sg1.At(x, y) != forms::clMoneyGreen;
          }
        }
        EXPECT_TRUE(gap_clear);
        EXPECT_TRUE(digits);
      } else {
        const std::optional<int> value = sxfcatalog::LineTypeValueOf(c.value);
        // The sample: Px(4) above the cell's bottom, 3 units in from each side.
        const int y = top + s.Px(24) - s.Px(4);
        const int x0 = left + s.Px(3), x1 = left + s.Px(40) - s.Px(3);
        const std::vector<COLORREF> line = sg2.Line(y, x0, x1);
        if (value.value_or(0) == 0) {
          EXPECT_EQ(line, std::vector<COLORREF>(line.size(), forms::clMoneyGreen));
          continue;
        }
        EXPECT_EQ(line, ExpectedSample(drawing::Dashes(*value), x1 - x0, mark_line,
                                       forms::clMoneyGreen, s));
        // The digits stay above it.
        bool digits = false;
        for (int yy = top; yy < y - s.LineWidth(); ++yy) {
          for (int x = x0; x < x1; ++x) digits = digits || sg2.At(x, yy) != forms::clMoneyGreen;
        }
        EXPECT_TRUE(digits);
      }
    }
  }

  // The current cell of a focused grid: highlighted, the sample in the
  // highlight's text colour. While it is edited, the editor covers it, the
  // cell is white and no sample or swatch shows; when the edit ends they
  // come back.
  const forms::TDpiScale s(144);
  const int pitch = s.Px(24) + s.LineWidth();
  const int col_pitch = s.Px(40) + s.LineWidth();
  f.SG2.SetFocus();
  f.SG2.SetRow(2);
  const int sample_y = 2 * pitch + s.Px(24) - s.Px(4);
  const int sample_x0 = 4 * col_pitch + s.Px(3), sample_x1 = 4 * col_pitch + s.Px(40) - s.Px(3);
  {
    const std::vector<COLORREF> line = PaintedGrid(Window(f.SG2)).Line(sample_y, sample_x0, sample_x1);
    EXPECT_EQ(line, std::vector<COLORREF>(line.size(), GetSysColor(COLOR_HIGHLIGHTTEXT) & 0x00FFFFFFu));
  }
  f.SG2.BeginEdit();
  {
    const std::vector<COLORREF> line = PaintedGrid(Window(f.SG2)).Line(sample_y, sample_x0, sample_x1);
    EXPECT_EQ(line, std::vector<COLORREF>(line.size(), forms::clWhite)) << "the editor's white";
  }
  f.SG2.EndEdit();
  f.SG1.SetFocus();
  f.SG1.SetRow(2);
  f.SG1.BeginEdit();
  const int centre_x = 7 * col_pitch + s.Px(3) + s.Px(9) / 2;
  const int centre_y = 2 * pitch + (s.Px(24) - s.Px(9)) / 2 + s.Px(9) / 2;
  EXPECT_NE(PaintedGrid(Window(f.SG1)).At(centre_x, centre_y), drawing::ScreenColour(5, 0));
  f.SG1.EndEdit();
  EXPECT_EQ(PaintedGrid(Window(f.SG1)).At(centre_x, centre_y), drawing::ScreenColour(5, 0));

  Post(f, Key(VK_ESCAPE));
  d.Run();
}

// Runs body with the given keys held down as far as the thread's key state
// goes (what the grid asks with GetKeyState).
void WithKeysDown(const std::vector<BYTE>& keys, const std::function<void()>& body) {
  BYTE state[256] = {};
  ASSERT_TRUE(GetKeyboardState(state));
  BYTE held[256];
  std::copy(std::begin(state), std::end(state), held);
  for (BYTE key : keys) held[key] = 0x80;
  SetKeyboardState(held);
  body();
  SetKeyboardState(state);
}

// Puts text on the clipboard as CF_UNICODETEXT.
void SetClipboardText(HWND owner, const std::u16string& text) {
  const platform::ClipboardScope clipboard(owner);
  ASSERT_TRUE(clipboard.Opened());
  EmptyClipboard();
  platform::UniqueGlobalMemory memory(
      GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t)));
  ASSERT_NE(memory.get(), nullptr);
  {
    const platform::GlobalLockScope lock(memory.get());
    auto* chars = static_cast<wchar_t*>(lock.Data());
    ASSERT_NE(chars, nullptr);
    std::copy(text.begin(), text.end(), chars);
    chars[text.size()] = L'\0';
  }
  // The clipboard owns the block once it has taken it.
  const HANDLE taken = SetClipboardData(CF_UNICODETEXT, memory.get());
  EXPECT_NE(taken, nullptr);
  if (taken != nullptr) static_cast<void>(memory.release());
}

HWND EditorOf(HWND grid) { return FindWindowExW(grid, nullptr, L"EDIT", nullptr); }

std::u16string EditorText(HWND editor) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(editor)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(editor, text.data(), static_cast<int>(text.size()))));
  return std::u16string(text.begin(), text.end());
}

// A column pasted while a value is being typed goes into the cells from
// that row down, as without an edit; one line goes into the editor, if the
// editor can hold it.
TEST(Win32Forms, AColumnPastedIntoAnOpenEditorGoesToTheCells) {
  Q274_NEED_WINDOWS();
  const std::u16string long_line(33, u'4');
  const struct {
    const char* name;
    std::u16string clipboard;
    bool still_editing;
    std::u16string editor;           // while still editing
    std::vector<std::u16string> rows;  // SG1 rows 1.. afterwards
  } test_data[] = {
      {"a column", u"3\r\n4\r\n5\r\n", false, u"", {u"3", u"4", u"5", u"6"}},
      {"a column with LF line ends, none at the end", u"3\n\uFF14", false, u"", {u"3", u"4", u"3"}},
      {"one line", u"7\r\n", true, u"7", {u"2", u"8"}},
      {"one line too long for the editor", long_line + u"\r\n", true, u"2", {u"2", u"8"}},
      {"a column with a line too long", u"3\r\n" + long_line, false, u"", {u"2", u"8"}},
      {"two cells side by side: the first", u"1\t2", true, u"1", {u"2", u"8"}},
      {"a lone CR ends a line", u"5\r6", false, u"", {u"5", u"6", u"3"}},
      {"a control character: nothing", u"1\x01", true, u"2", {u"2", u"8"}},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    ShownDialog d;
    TForm1& f = *d.form;
    f.Button3Click();
    const HWND sg1 = Window(f.SG1);
    SetFocus(sg1);
    SendMessageW(sg1, WM_KEYDOWN, VK_F2, 1);
    const HWND editor = EditorOf(sg1);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(f.SG1.Editing());
    SetClipboardText(Window(f), c.clipboard);
    SendMessageW(editor, WM_PASTE, 0, 0);
    EXPECT_EQ(f.SG1.Editing(), c.still_editing);
    if (c.still_editing) {
      EXPECT_EQ(formkit::U8(EditorText(editor)), formkit::U8(c.editor));
      EXPECT_TRUE(IsWindowVisible(editor));
    }
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
      EXPECT_EQ(formkit::U8(f.SG1.Cell(7, static_cast<int>(k) + 1)), formkit::U8(c.rows[k]))
          << "row " << k + 1;
    }
    Post(f, Key(VK_ESCAPE));
    d.Run();
  }
}

// Control characters typed into the editor never reach it (Ctrl+Backspace's
// U+007F on Windows, for one); Backspace still deletes.
TEST(Win32Forms, TheEditorDropsTypedControlCharacters) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  TForm1& f = *d.form;
  const HWND sg1 = Window(f.SG1);
  SetFocus(sg1);
  SendMessageW(sg1, WM_KEYDOWN, VK_F2, 1);
  const HWND editor = EditorOf(sg1);
  ASSERT_NE(editor, nullptr);
  for (const wchar_t ch : {L'5', L'\x7F', L'\t', L'\x02', L'\x1B', L'6', L'7', L'\b'}) {
    SendMessageW(editor, WM_CHAR, ch, 1);
  }
  EXPECT_EQ(formkit::U8(EditorText(editor)), "56");
  EXPECT_EQ(formkit::U8(f.SG1.EditText()), "56");
  Post(f, Key(VK_ESCAPE));
  d.Run();
}

// A value cell holds at most 32 characters: a longer paste changes nothing,
// and the editor stops at 32, so that F2 on the cell opens at once.
TEST(Win32Forms, ALongPasteChangesNothingAndTheEditorStopsAt32) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  TForm1& f = *d.form;
  const HWND sg1 = Window(f.SG1);
  SetFocus(sg1);
  SetClipboardText(Window(f), std::u16string(300'000, u'7'));
  WithKeysDown({VK_CONTROL}, [&] { SendMessageW(sg1, WM_KEYDOWN, 'V', 1); });
  ASSERT_EQ(f.SG1.Cell(7, 1), u"0");
  const auto start = std::chrono::steady_clock::now();
  SendMessageW(sg1, WM_KEYDOWN, VK_F2, 1);
  const HWND editor = EditorOf(sg1);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(SendMessageW(editor, EM_GETLIMITTEXT, 0, 0), 32);
  for (int k = 0; k < 40; ++k) SendMessageW(editor, WM_CHAR, L'1' + k % 9, 1);
  EXPECT_EQ(EditorText(editor).size(), 32U);
  EXPECT_EQ(f.SG1.EditText().size(), 32U);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  Post(f, Key(VK_ESCAPE));
  d.Run();
}

// The clipboard's CF_UNICODETEXT, or nothing when it holds none.
std::optional<std::u16string> ClipboardText(HWND owner) {
  const platform::ClipboardScope clipboard(owner);
  if (!clipboard.Opened()) return std::nullopt;
  const HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return std::nullopt;
  const platform::GlobalLockScope lock(data);
  const auto* chars = static_cast<const wchar_t*>(lock.Data());
  if (chars == nullptr) return std::nullopt;
  return std::u16string(chars, chars + wcslen(chars));
}

// How the user reaches the grid's clipboard: its keys, or its context menu.
enum class ClipboardWay { Keys, Menu };

const forms::TMenuItem& MenuItem(const std::vector<forms::TMenuItem>& menu,
                                 std::u16string_view caption) {
  const auto item = std::find_if(menu.begin(), menu.end(),
                                 [&](const forms::TMenuItem& i) { return i.caption == caption; });
  if (item == menu.end()) throw std::runtime_error("no such menu item");
  return *item;
}

// Runs act(form) on a shown dialog after デフォルト設定, with SG1 focused
// on row 2, and returns what it gives.
template <class Act>
auto OnSecondRow(Act act) {
  ShownDialog d;
  TForm1& f = *d.form;
  f.Button3Click();
  SetFocus(Window(f.SG1));
  f.SG1.SetRow(2);
  auto result = act(f);
  Post(f, Key(VK_ESCAPE));
  d.Run();
  return result;
}

// Ctrl+V on SG1's row 2, or 貼り付け there, with text on the clipboard:
// SG1's value cells afterwards.
std::vector<std::u16string> PastedThrough(ClipboardWay way, const std::u16string& text) {
  return OnSecondRow([&](TForm1& f) {
    SetClipboardText(Window(f), text);
    if (way == ClipboardWay::Keys) {
      WithKeysDown({VK_CONTROL}, [&] { SendMessageW(Window(f.SG1), WM_KEYDOWN, 'V', 1); });
    } else {
      const std::vector<forms::TMenuItem> menu = f.SG1.ContextMenu();
      const forms::TMenuItem& paste = MenuItem(menu, u"貼り付け(&P)");
      EXPECT_TRUE(paste.enabled);
      paste.action();
    }
    std::vector<std::u16string> cells;
    for (int r = 1; r <= 256; ++r) cells.push_back(f.SG1.Cell(7, r));
    return cells;
  });
}

// Ctrl+C on SG1's rows 2 to 4, or コピー there: the clipboard's text
// afterwards.
std::optional<std::u16string> CopiedThrough(ClipboardWay way) {
  return OnSecondRow([&](TForm1& f) {
    f.SG1.ExtendTo(4);
    SetClipboardText(Window(f), u"");
    if (way == ClipboardWay::Keys) {
      WithKeysDown({VK_CONTROL}, [&] { SendMessageW(Window(f.SG1), WM_KEYDOWN, 'C', 1); });
    } else {
      MenuItem(f.SG1.ContextMenu(), u"コピー(&C)").action();
    }
    const std::optional<std::u16string> copied = ClipboardText(Window(f));
    EXPECT_EQ(formkit::U8(copied.value_or(u"")), formkit::U8(f.SG1.SelectedText()));
    return copied;
  });
}

// Ctrl+V and 貼り付け take the grid's one paste path, Ctrl+C and コピー its
// one copy path: the same clipboard gives the same cells either way, and a
// text the grid refuses changes none.
TEST(Win32Forms, TheKeysAndTheMenuCopyAndPasteAlike) {
  Q274_NEED_WINDOWS();
  const struct {
    const char* name;
    std::u16string clipboard;
    std::vector<std::u16string> pasted;  // SG1 rows 2.. afterwards; none: refused
  } test_data[] = {
      {"a column", u"3\r\n4\r\n5\r\n", {u"3", u"4", u"5"}},
      {"LF lines, none at the end", u"6\n\uFF17", {u"6", u"7"}},
      {"cells side by side: the first", u"1\t2", {u"1"}},
      {"a lone CR ends a line", u"5\r6", {u"5", u"6"}},
      {"an empty text", u"", {}},
      {"a value too long for a cell", std::u16string(33, u'4'), {}},
      {"a control character", u"1\x01\r\n2\r\n", {}},
      {"a column with a line too long", u"3\r\n" + std::u16string(33, u'4'), {}},
  };
  const std::vector<std::u16string> untouched = PastedThrough(ClipboardWay::Keys, u"");
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    const std::vector<std::u16string> by_keys = PastedThrough(ClipboardWay::Keys, c.clipboard);
    const std::vector<std::u16string> by_menu = PastedThrough(ClipboardWay::Menu, c.clipboard);
    ASSERT_EQ(by_keys.size(), by_menu.size());
    for (std::size_t k = 0; k < by_keys.size(); ++k) {
      EXPECT_EQ(formkit::U8(by_keys[k]), formkit::U8(by_menu[k])) << "row " << k + 1;
      const std::size_t pasted = k >= 1 ? k - 1 : c.pasted.size();
      const std::u16string expected = pasted < c.pasted.size() ? c.pasted[pasted] : untouched[k];
      EXPECT_EQ(formkit::U8(by_keys[k]), formkit::U8(expected)) << "row " << k + 1;
    }
  }
  const std::optional<std::u16string> by_keys = CopiedThrough(ClipboardWay::Keys);
  ASSERT_TRUE(by_keys.has_value());
  EXPECT_FALSE(by_keys->empty());
  EXPECT_EQ(formkit::U8(by_keys.value_or(u"")),
            formkit::U8(CopiedThrough(ClipboardWay::Menu).value_or(u"")));
}

// The cell's rectangle in the grid window's client coordinates, and
// whether it lies inside the client area.
bool InsideClient(HWND child, HWND parent) {
  RECT r, client;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  GetClientRect(parent, &client);
  return r.left >= client.left && r.top >= client.top && r.right <= client.right &&
         r.bottom <= client.bottom;
}

// An editor open on the bottom row stays on its cell, and in sight, when
// the window gets lower or the splitter cuts off the value column.
TEST(Win32Forms, TheEditorFollowsItsCell) {
  Q274_NEED_WINDOWS();
  const struct {
    const char* name;
    void (*change)(TForm1&);
  } test_data[] = {
      {"a lower window", [](TForm1& f) { f.SetHeight(f.Height() - 150); }},
      {"the splitter dragged left", [](TForm1& f) { f.Splitter1.MoveTo(120); }},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    ShownDialog d;
    TForm1& f = *d.form;
    const HWND sg1 = Window(f.SG1);
    const int bottom = f.SG1.TopRow() + f.SG1.VisibleRowCount() - 1;
    f.SG1.SetRow(bottom);
    SetFocus(sg1);
    SendMessageW(sg1, WM_CHAR, L'8', 1);
    const HWND editor = EditorOf(sg1);
    ASSERT_NE(editor, nullptr);
    c.change(f);
    Pump();
    ASSERT_TRUE(f.SG1.Editing());
    EXPECT_TRUE(IsWindowVisible(editor));
    EXPECT_TRUE(InsideClient(editor, sg1));
    // What is typed now goes into the cell the editor is on.
    SendMessageW(editor, WM_CHAR, VK_BACK, 1);
    SendMessageW(editor, WM_CHAR, L'5', 1);
    Post(f, Key(VK_RETURN));
    d.Run();
    EXPECT_TRUE(f.OKflag);
    EXPECT_EQ(f.cl[100 + bottom], 5);
  }
}

// A grid narrower than its columns has a horizontal scroll bar, and its
// cells move with it.
TEST(Win32Forms, NarrowGridsScrollSideways) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  TForm1& f = *d.form;
  forms::TStringGrid& g = f.SG1;
  const HWND sg1 = Window(g);
  RECT client;
  GetClientRect(sg1, &client);
  EXPECT_FALSE(g.HorizontalBarShown());
  EXPECT_EQ(client.bottom, g.Height() - 2 * g.BorderWidth);
  f.Splitter1.MoveTo(150);
  Pump();
  ASSERT_TRUE(g.HorizontalBarShown());
  GetClientRect(sg1, &client);
  EXPECT_EQ(client.right, g.ViewWidth());
  EXPECT_EQ(client.bottom, g.Height() - 2 * g.BorderWidth - g.ScrollBarSize);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(sg1, SB_HORZ, &si));
  EXPECT_EQ(si.nMax, g.ContentWidth() - 1);
  EXPECT_EQ(static_cast<int>(si.nPage), g.ViewWidth());
  SendMessageW(sg1, WM_HSCROLL, SB_RIGHT, 0);
  EXPECT_EQ(g.LeftOffset(), g.MaxLeftOffset());
  ASSERT_TRUE(GetScrollInfo(sg1, SB_HORZ, &si));
  EXPECT_EQ(si.nPos, g.LeftOffset());
  // A click on row 4's value cell where it is shown now.
  const int x = 7 * 41 - g.LeftOffset() + 10, y = 25 + 3 * 25 + 12;
  SendMessageW(sg1, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(sg1, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  EXPECT_EQ(g.Row(), 4);
  // Scrolled back, the value column is cut off; typing brings it back.
  SendMessageW(sg1, WM_HSCROLL, SB_LEFT, 0);
  EXPECT_EQ(g.LeftOffset(), 0);
  SendMessageW(sg1, WM_CHAR, L'6', 1);
  ASSERT_TRUE(g.Editing());
  // The cell's right edge at the view's, its grid line beyond.
  EXPECT_EQ(g.LeftOffset(), g.MaxLeftOffset() - g.GridLineWidth);
  EXPECT_TRUE(InsideClient(EditorOf(sg1), sg1));
  // Scrolling the edited cell away ends the edit; the value stays.
  SendMessageW(sg1, WM_HSCROLL, SB_LEFT, 0);
  EXPECT_FALSE(g.Editing());
  EXPECT_EQ(g.Cell(7, 4), u"6");
  Post(f, Key(VK_ESCAPE));
  d.Run();
}

// A drag held past the bottom or the top of the rows shown scrolls one row
// per move, and one per tick of the drag timer while the pointer stays.
TEST(Win32Forms, DraggingPastEitherEdgeScrollsOneRowPerMove) {
  Q274_NEED_WINDOWS();
  const struct {
    const char* name;
    bool down;
  } test_data[] = {{"past the bottom", true}, {"past the top", false}};
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    ShownDialog d;
    TForm1& f = *d.form;
    forms::TStringGrid& g = f.SG1;
    const HWND sg1 = Window(g);
    SetFocus(sg1);
    g.SetRow(c.down ? 5 : 210);
    g.SetTopRow(c.down ? 1 : 200);
    const int first = g.TopRow(), last = g.TopRow() + g.VisibleRowCount() - 1;
    const int start_row = c.down ? 2 : first;
    const int x = 7 * 41 + 10;
    const int start_y = 25 + (start_row - g.TopRow()) * 25 + 12;
    SendMessageW(sg1, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, start_y));
    RECT client;
    GetClientRect(sg1, &client);
    const int outside = c.down ? client.bottom + 80 : -80;
    for (int k = 0; k < 13; ++k) {
      SendMessageW(sg1, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, static_cast<WORD>(outside)));
    }
    const int moved = c.down ? last + 13 : first - 13;
    EXPECT_EQ(g.Row(), moved);
    SendMessageW(sg1, WM_TIMER, 1, 0);
    EXPECT_EQ(g.Row(), c.down ? moved + 1 : moved - 1);
    // Back inside: the row under the pointer, and the timer does nothing.
    SendMessageW(sg1, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 25 + 2 * 25 + 12));
    EXPECT_EQ(g.Row(), g.TopRow() + 2);
    SendMessageW(sg1, WM_TIMER, 1, 0);
    EXPECT_EQ(g.Row(), g.TopRow() + 2);
    SendMessageW(sg1, WM_LBUTTONUP, 0, MAKELPARAM(x, 25 + 2 * 25 + 12));
    EXPECT_EQ(g.SelectionTop(), c.down ? 2 : g.TopRow() + 2);
    EXPECT_EQ(g.SelectionBottom(), c.down ? g.TopRow() + 2 : first);
    Post(f, Key(VK_ESCAPE));
    d.Run();
  }
}

// Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z on a grid; in an open editor Ctrl+Z is
// the editor's own.
TEST(Win32Forms, UndoAndRedoKeys) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  TForm1& f = *d.form;
  const HWND sg1 = Window(f.SG1);
  SetFocus(sg1);
  f.Button3Click();
  const auto press = [&](const std::vector<BYTE>& keys, UINT key) {
    WithKeysDown(keys, [&] { SendMessageW(sg1, WM_KEYDOWN, key, 1); });
  };
  const struct {
    const char* name;
    std::vector<BYTE> keys;
    UINT key;
    const char16_t* row2;
  } test_data[] = {
      {"Ctrl+Z", {VK_CONTROL}, 'Z', u"0"},
      {"Ctrl+Y", {VK_CONTROL}, 'Y', u"8"},
      {"Ctrl+Z again", {VK_CONTROL}, 'Z', u"0"},
      {"Ctrl+Shift+Z", {VK_CONTROL, VK_SHIFT}, 'Z', u"8"},
      {"Z alone", {}, 'Z', u"8"},
  };
  for (const auto& c : test_data) {
    press(c.keys, c.key);
    EXPECT_EQ(formkit::U8(f.SG1.Cell(7, 2)), formkit::U8(c.row2)) << c.name;
  }
  SendMessageW(sg1, WM_CHAR, L'5', 1);
  const HWND editor = EditorOf(sg1);
  ASSERT_NE(editor, nullptr);
  SendMessageW(editor, WM_CHAR, 0x1A, 1);  // Ctrl+Z as the editor gets it
  EXPECT_TRUE(f.SG1.Editing());
  EXPECT_EQ(f.SG1.Cell(7, 2), u"8");
  Post(f, Key(VK_ESCAPE));
  d.Run();
}

TEST(Win32Forms, PlacementOnTheScreen) {
  Q274_NEED_WINDOWS();
  forms::TWin32Backend backend;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
  const RECT work = info.rcWork;
  struct {
    forms::TRect wanted;
    bool moved;
  } cases[] = {
      {{50, 50, 660, 498}, false},
      {{work.left - 600, work.top + 10, work.left - 10, work.top + 458}, true},
      {{100000, 100000, 100610, 100448}, true},
      {{-5000, -5000, -4390, -4552}, true},
  };
  for (const auto& c : cases) {
    const forms::TRect got = backend.PlaceOnScreen(c.wanted);
    SCOPED_TRACE(testing::Message() << c.wanted.Left << "," << c.wanted.Top);
    if (!c.moved) {
      EXPECT_EQ(got.Left, c.wanted.Left);
      EXPECT_EQ(got.Top, c.wanted.Top);
    }
    EXPECT_GE(got.Left, work.left);
    EXPECT_GE(got.Top, work.top);
    EXPECT_LE(got.Right, work.right);
    EXPECT_LE(got.Bottom, work.bottom);
    EXPECT_EQ(got.Width(), std::min<int>(c.wanted.Width(), work.right - work.left));
    EXPECT_EQ(got.Height(), std::min<int>(c.wanted.Height(), work.bottom - work.top));
  }
}

using Edges = std::vector<long>;

Edges EdgesOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// A control's window rectangle in its parent's client coordinates.
Edges WindowInParent(const forms::TControl& control) {
  const HWND hwnd = Window(control);
  RECT r{};
  GetWindowRect(hwnd, &r);
  MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return EdgesOf(r);
}

// WM_DPICHANGED as Windows sends it when the window goes to a monitor of
// another scale: the dialog takes the suggested rectangle and lays itself
// out at the new scale, with fonts for it; the current cell, the selected
// range, the scroll position and an open edit stay; clicks land on the
// cell under them; the settings file keeps the sizes it was loaded with.
TEST(Win32Forms, AChangeOfScaleRelaysTheDialogAndKeepsItsState) {
  Q274_NEED_WINDOWS();
  // Above the window's minimum and small enough to fit on the test display
  // at 192 dpi: a window larger than the screen is made smaller by the
  // system.
  const std::vector<int> geometry = {60, 40, 600, 370, 400, 44, 48};
  ShownDialog d(formkit::SettingsBytes(formkit::SettingsValues(geometry, {}, {})));
  TForm1& f = *d.form;
  const HWND form = Window(f);
  const forms::TControl* controls[] = {&f.Panel1, &f.Panel2, &f.Panel3, &f.Panel4, &f.Panel5,
                                       &f.Panel6, &f.Button1, &f.Button2, &f.Button3, &f.Button4,
                                       &f.LabelM, &f.Label1, &f.Label2, &f.Splitter1, &f.SG1,
                                       &f.SG2};
  std::vector<Edges> at_96;
  for (const forms::TControl* c : controls) at_96.push_back(WindowInParent(*c));

  f.SG1.SetRow(40);
  f.SG1.ExtendTo(43);
  const int sg1_top = f.SG1.TopRow();
  f.SG2.SetFocus();
  f.SG2.SetRow(3);
  f.SG2.BeginEditWith(u"7");
  // SG2 is narrower than its columns here: the edit has brought its value
  // column into view, and the offset stays at every scale.
  const int sg2_offset = f.SG2.LeftOffset();
  ASSERT_GT(sg2_offset, 0);

  for (int dpi : {144, 120, 192, 96, 144}) {
    SCOPED_TRACE(dpi);
    const forms::TDpiScale s(dpi);
    RECT suggested{120, 80, 120 + s.Px(600), 80 + s.Px(370)};
    SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT outer;
    ASSERT_TRUE(GetWindowRect(form, &outer));
    EXPECT_EQ(EdgesOf(outer), EdgesOf(suggested));
    EXPECT_EQ((std::vector<int>{f.Left(), f.Top(), f.Width(), f.Height()}),
              (std::vector<int>{120, 80, 600, 370}));

    // Edges in units scaled; what is aligned to a far side keeps its
    // scaled distance to it, so the bottom panel ends at the client's end.
    RECT client;
    GetClientRect(form, &client);
    EXPECT_EQ(WindowInParent(f.Panel2),
              (Edges{0, client.bottom - s.Px(41), client.right, client.bottom}));
    EXPECT_EQ(WindowInParent(f.Button1), (Edges{s.Px(4), s.Px(4), s.Px(89), s.Px(39)}));
    EXPECT_EQ(WindowInParent(f.Button4), (Edges{s.Px(380), s.Px(4), s.Px(510), s.Px(39)}));
    const Edges panel3 = WindowInParent(f.Panel3);
    EXPECT_EQ(panel3[0], s.Px(1));
    EXPECT_EQ(panel3[2], s.Px(401));
    EXPECT_EQ(WindowInParent(f.Splitter1)[0], panel3[2]);
    EXPECT_EQ(WindowInParent(f.Splitter1)[2], WindowInParent(f.Panel4)[0]);

    // The grids: rows of Px(24) and a line of the scale's width.
    const int pitch = s.Px(24) + s.LineWidth();
    RECT grid;
    GetClientRect(Window(f.SG1), &grid);
    EXPECT_EQ(f.SG1.VisibleRowCount(), (grid.bottom - pitch) / pitch);
    EXPECT_EQ((std::vector<int>{f.SG1.Row(), f.SG1.SelectionTop(), f.SG1.TopRow()}),
              (std::vector<int>{43, 40, sg1_top}));
    ASSERT_TRUE(f.SG2.Editing());
    EXPECT_EQ(f.SG2.EditText(), u"7");
    const HWND editor = GetFocus();
    ASSERT_TRUE(IsChild(Window(f.SG2), editor));
    EXPECT_TRUE(IsWindowVisible(editor));
    RECT edit;
    GetWindowRect(editor, &edit);
    MapWindowPoints(nullptr, Window(f.SG2), reinterpret_cast<POINT*>(&edit), 2);
    // The client's width in units may round by one at another frame
    // thickness, and the offset with it.
    EXPECT_NEAR(f.SG2.LeftOffset(), sg2_offset, 1);
    const int cell_left = 4 * (s.Px(40) + s.LineWidth()) - s.Px(f.SG2.LeftOffset());
    const int cell_top = 3 * pitch;
    EXPECT_EQ(edit.left, cell_left + s.Px(3));
    EXPECT_GE(edit.top, cell_top);
    EXPECT_LE(edit.bottom, cell_top + s.Px(24));
    LOGFONTW font{};
    ASSERT_TRUE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(editor, WM_GETFONT, 0, 0)),
                           sizeof font, &font));
    EXPECT_EQ(font.lfHeight, -s.Px(13));
    ASSERT_TRUE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Window(f.Button1), WM_GETFONT, 0, 0)),
                           sizeof font, &font));
    EXPECT_EQ(font.lfHeight, -s.Px(13));

    if (dpi == 96) {
      for (std::size_t k = 0; k < std::size(controls); ++k) {
        EXPECT_EQ(WindowInParent(*controls[k]), at_96[k]) << formkit::U8(controls[k]->Name());
      }
    }
  }

  // At 144 dpi a window one pixel wider or higher can show the same size
  // in units (901 and 902 pixels are both 601 units): the children still
  // fill the client area.
  const forms::TDpiScale s(144);
  const int pitch = s.Px(24) + s.LineWidth();
  for (int width : {901, 902}) {
    SetWindowPos(form, nullptr, 0, 0, width, s.Px(370) + width - 900,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(form, &client);
    EXPECT_EQ(WindowInParent(f.Panel2),
              (Edges{0, client.bottom - s.Px(41), client.right, client.bottom}))
        << width;
    EXPECT_EQ(WindowInParent(f.Panel1)[2], client.right) << width;
  }
  EXPECT_EQ(f.Width(), 601);
  SetWindowPos(form, nullptr, 0, 0, s.Px(600), s.Px(370),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(f.Width(), 600);
  EXPECT_EQ(f.Height(), 370);

  // A row brought into view is shown whole at the bottom of the grid.
  RECT sg2_client;
  GetClientRect(Window(f.SG2), &sg2_client);
  f.SG2.EndEdit();
  f.SG2.SetRow(32);
  const int bottom = (1 + f.SG2.Row() - f.SG2.TopRow()) * pitch + s.Px(24);
  EXPECT_LE(bottom, sg2_client.bottom);
  EXPECT_GT(bottom + pitch, sg2_client.bottom) << "and the rows above it fill the grid";
  f.SG2.SetRow(3);
  f.SG2.BeginEditWith(u"7");

  // The tooltip's tool is the cell under the mouse as drawn.
  const HWND sg1 = Window(f.SG1);
  SendMessageW(sg1, WM_MOUSEMOVE, 0, MAKELPARAM(s.Px(20), 2 * pitch + pitch / 2));
  const HWND tooltip = TooltipOf(sg1);
  ASSERT_NE(tooltip, nullptr);
  const std::wstring tip = TipText(tooltip, sg1);
  EXPECT_EQ(std::u16string(tip.begin(), tip.end()), sxfcatalog::ColourRowTip(sg1_top + 1).text)
      << "the tip of the second row shown";
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  ASSERT_TRUE(SendMessageW(tooltip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
  EXPECT_EQ(EdgesOf(tool.rect), (Edges{0, 2 * pitch, s.Px(40), 2 * pitch + s.Px(24)}));

  // A click on the value cell of the third row shown edits it.
  const int x = 7 * (s.Px(40) + s.LineWidth()) + s.Px(20);
  const int y = pitch + 2 * pitch + pitch / 2;
  SendMessageW(sg1, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(sg1, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  EXPECT_EQ(f.SG1.Row(), sg1_top + 2);
  EXPECT_EQ(f.SG2.Cell(4, 3), u"7") << "the open edit ended into its cell";

  Post(f, Key(VK_ESCAPE));
  d.Run();
  const std::vector<int> stored = {120, 80, 600, 370, 400, 44, 48};
  std::vector<int> values = formkit::SettingsValues(stored, {}, {});
  EXPECT_EQ(d.folder.ReadSettings(), formkit::SettingsBytes(values));
}

// Ctrl+Z in an open editor takes back what was typed since the edit
// began, one text at a time, down to the value the cell had; Ctrl+Y and
// Ctrl+Shift+Z do it again, until something new is typed. The keys reach
// the editor as the characters the message loop makes of them.
TEST(Win32Forms, CtrlZInTheEditorTakesBackTheTypingStepByStep) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  TForm1& f = *d.form;
  const HWND sg1 = Window(f.SG1);
  f.Button3Click();  // SG1 row 1 holds 2
  SetFocus(sg1);
  SendMessageW(sg1, WM_CHAR, L'1', 1);  // typing over the cell opens the editor
  const HWND editor = EditorOf(sg1);
  ASSERT_NE(editor, nullptr);
  const auto type = [&](wchar_t c) { SendMessageW(editor, WM_CHAR, c, 1); };
  const auto ctrl = [&](std::vector<BYTE> keys, wchar_t c) {
    keys.push_back(VK_CONTROL);
    WithKeysDown(keys, [&] { SendMessageW(editor, WM_CHAR, c, 1); });
  };
  const struct {
    const char* name;
    std::function<void()> act;
    const char16_t* text;
  } test_data[] = {
      {"typed 1", [] {}, u"1"},
      {"typed 12", [&] { type(L'2'); }, u"12"},
      {"Ctrl+Z", [&] { ctrl({}, 0x1A); }, u"1"},
      {"Ctrl+Z again: the cell's value", [&] { ctrl({}, 0x1A); }, u"2"},
      {"Ctrl+Z with nothing left", [&] { ctrl({}, 0x1A); }, u"2"},
      {"Ctrl+Y", [&] { ctrl({}, 0x19); }, u"1"},
      {"Ctrl+Shift+Z", [&] { ctrl({VK_SHIFT}, 0x1A); }, u"12"},
      {"Ctrl+Y with nothing left", [&] { ctrl({}, 0x19); }, u"12"},
      {"WM_UNDO, as the editor's menu sends it", [&] { SendMessageW(editor, WM_UNDO, 0, 0); },
       u"1"},
      {"typed 5 after an undo", [&] { type(L'5'); }, u"15"},
      {"Ctrl+Y: the undone text is gone", [&] { ctrl({}, 0x19); }, u"15"},
      {"Backspace, then Ctrl+Z", [&] {
         type(VK_BACK);
         ctrl({}, 0x1A);
       }, u"15"},
  };
  for (const auto& c : test_data) {
    c.act();
    ASSERT_TRUE(f.SG1.Editing()) << c.name;
    EXPECT_EQ(formkit::U8(EditorText(editor)), formkit::U8(c.text)) << c.name;
    EXPECT_EQ(formkit::U8(f.SG1.EditText()), formkit::U8(c.text)) << c.name;
  }
  // Back to the cell's value, where there is nothing more to undo: ending
  // the edit changes nothing.
  EXPECT_TRUE(SendMessageW(editor, EM_CANUNDO, 0, 0));
  ctrl({}, 0x1A);
  ctrl({}, 0x1A);
  EXPECT_EQ(EditorText(editor), u"2");
  EXPECT_FALSE(SendMessageW(editor, EM_CANUNDO, 0, 0));
  Post(f, Key(VK_TAB));
  Post(f, Key(VK_RETURN));
  d.Run();
  EXPECT_TRUE(f.OKflag);
  EXPECT_EQ(f.cl[101], 2);
}

// The window keeps a minimum size at its scale: every button whole and
// both grids with their SXF-No column and their value column in view.
// Made 300 pixels wide and 150 high, it stays there.
TEST(Win32Forms, TheWindowKeepsItsMinimumSizeAtEachScale) {
  Q274_NEED_WINDOWS();
  // The minimum client area, 514 x 240 units, in pixels.
  const struct {
    int dpi, width, height;
  } test_data[] = {{96, 514, 240}, {144, 771, 360}, {192, 1028, 480}};
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.dpi);
    ShownDialog d;
    TForm1& f = *d.form;
    const HWND form = Window(f);
    const forms::TDpiScale s(c.dpi);
    if (c.dpi != 96) {
      RECT suggested{20, 20, 20 + s.Px(f.Width()), 20 + s.Px(f.Height())};
      SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi),
                   reinterpret_cast<LPARAM>(&suggested));
    }
    SetWindowPos(form, nullptr, 0, 0, 300, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Held at the smallest size the window itself names.
    MINMAXINFO limits{};
    SendMessageW(form, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    RECT outer;
    ASSERT_TRUE(GetWindowRect(form, &outer));
    EXPECT_EQ((std::vector<long>{outer.right - outer.left, outer.bottom - outer.top}),
              (std::vector<long>{limits.ptMinTrackSize.x, limits.ptMinTrackSize.y}));
    // The frame is the one of the scale (at 96 dpi the system's own).
    RECT client;
    ASSERT_TRUE(GetClientRect(form, &client));
    if (c.dpi == 96) {
      EXPECT_EQ((std::vector<long>{client.right, client.bottom}),
                (std::vector<long>{c.width, c.height}));
    }
    EXPECT_GE(client.right, c.width);
    EXPECT_GE(client.bottom, c.height);
    for (const forms::TControl* button : {&f.Button1, &f.Button2, &f.Button3, &f.Button4}) {
      RECT r;
      GetWindowRect(Window(*button), &r);
      MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
      EXPECT_TRUE(r.left >= 0 && r.right <= client.right && r.top >= 0 &&
                  r.bottom <= client.bottom)
          << formkit::U8(button->Name()) << " at " << r.left << ".." << r.right;
    }
    const int column = s.Px(40) + s.LineWidth();
    for (const forms::TStringGrid* grid : {&f.SG1, &f.SG2}) {
      SCOPED_TRACE(formkit::U8(grid->Name()));
      const HWND hwnd = Window(*grid);
      RECT outer;
      GetWindowRect(hwnd, &outer);
      MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&outer), 2);
      EXPECT_LE(outer.right, client.right);
      EXPECT_LE(outer.bottom, client.bottom);
      RECT inside;
      GetClientRect(hwnd, &inside);
      // The value column right of the SXF-No column, whole.
      const int value_col = grid->ColCount() - 1;
      const int left = value_col * column - s.Px(grid->LeftOffset());
      EXPECT_GE(left, column);
      EXPECT_LE(left + s.Px(40), inside.right);
      EXPECT_GE(grid->VisibleRowCount(), 3);
    }
    Post(f, Key(VK_ESCAPE));
    d.Run();
  }
}

// A stored size below the minimum opens at the minimum, and the settings
// file keeps the stored size until the user resizes the window.
TEST(Win32Forms, ASmallerStoredSizeOpensAtTheMinimum) {
  Q274_NEED_WINDOWS();
  const struct {
    const char* name;
    std::vector<int> stored;
    bool resize;  // to 700 x 480
    std::vector<int> saved;
  } test_data[] = {
      {"narrower and lower, not resized", {50, 50, 300, 150}, false, {50, 50, 300, 150}},
      {"narrower, not resized", {50, 50, 300, 448}, false, {50, 50, 300, 448}},
      {"zero, not resized", {50, 50, 0, 0}, false, {50, 50, 0, 0}},
      {"narrower, then resized", {50, 50, 300, 150}, true, {50, 50, 700, 480}},
  };
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.name);
    std::vector<int> geometry = c.stored;
    geometry.insert(geometry.end(), {355, 40, 40});
    ShownDialog d(formkit::SettingsBytes(formkit::SettingsValues(geometry, {}, {})));
    TForm1& f = *d.form;
    const HWND form = Window(f);
    RECT client;
    GetClientRect(form, &client);
    EXPECT_EQ(client.right, 514);
    if (c.stored[3] < 240) {
      EXPECT_EQ(client.bottom, 240);
    }
    if (c.resize) {
      SetWindowPos(form, nullptr, 0, 0, 700, 480, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Post(f, Key(VK_ESCAPE));
    d.Run();
    std::vector<int> saved = c.saved;
    saved.insert(saved.end(), {355, 40, 40});
    EXPECT_EQ(d.folder.ReadSettings(),
              formkit::SettingsBytes(formkit::SettingsValues(saved, {}, {})));
  }
}

TEST(Win32Forms, AHandlersExceptionEndsTheLoopAndIsRethrown) {
  Q274_NEED_WINDOWS();
  ShownDialog d;
  d.form->Button3.OnClick = [] { throw std::runtime_error("handler failed"); };
  Post(*d.form, AltKey(L'd'));
  EXPECT_THROW(d.Run(), std::runtime_error);
  EXPECT_EQ(d.folder.ReadExchange(), formkit::Joined(kSelection));
}

// Closes the first message box of this thread that shows, keeping its text,
// from a timer that also runs inside the box's own message loop.
class MessageBoxCloser {
 public:
  MessageBoxCloser() {
    text_.clear();
    timer_ = SetTimer(nullptr, 0, 20, &Look);
  }
  ~MessageBoxCloser() { KillTimer(nullptr, timer_); }
  MessageBoxCloser(const MessageBoxCloser&) = delete;
  MessageBoxCloser& operator=(const MessageBoxCloser&) = delete;
  // The text of the box closed, empty when none showed.
  static const std::wstring& Text() { return text_; }

 private:
  static void CALLBACK Look(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), &CloseIfMessageBox, 0);
  }
  static BOOL CALLBACK CloseIfMessageBox(HWND hwnd, LPARAM) {
    wchar_t class_name[16] = {};
    GetClassNameW(hwnd, class_name, 16);
    if (std::wstring(class_name) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
    wchar_t text[1024] = {};
    GetDlgItemTextW(hwnd, 0xFFFF, text, 1024);  // the box's static text
    text_ = text;
    PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
    return FALSE;
  }
  static inline std::wstring text_;
  UINT_PTR timer_ = 0;
};

// Memory that runs out in a handler while the message loop runs (here
// デフォルト設定 through Alt+D): the loop ends, the user is told in a message
// box, and neither file is written.
TEST(Win32Forms, OutOfMemoryInAHandlerIsTold) {
  Q274_NEED_WINDOWS();
  DialogFolder folder;
  folder.WriteExchange(kSelection);
  const std::string earlier = formkit::SettingsBytes(
      formkit::SettingsValues({120, 80, 700, 500, 360, 44, 46}, {}, {}));
  folder.WriteSettings(earlier);
  forms::TWin32Backend backend;
  MessageBoxCloser closer;
  const int code = RunMainForm(backend, [&backend](TForm1& form) {
    form.Button3.OnClick = [] { throw std::bad_alloc(); };
    Post(form, AltKey(L'd'));
    Watchdog watchdog(Window(form));
    return backend.Run(form);
  }, folder.ExePath());
  EXPECT_EQ(code, 0);
  const std::wstring size = std::to_wstring(formkit::Joined(kSelection).size()) + L" バイト";
  EXPECT_NE(MessageBoxCloser::Text().find(size), std::wstring::npos);
  EXPECT_EQ(folder.ReadExchange(), formkit::Joined(kSelection));
  EXPECT_EQ(folder.ReadSettings(), earlier);
}

}  // namespace

#endif  // _WIN32
