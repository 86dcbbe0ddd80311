// The grids' context menu: a right click points at a cell, then the menu
// (TrackPopupMenu) shows the items the grid's owner gives and runs the one
// chosen.
#include "FormsWin32Grid.h"

#include <windowsx.h>

#include <string>
#include <vector>

namespace forms::win32 {

namespace {

// The item's caption with its shortcut after a tab, where menus show it.
std::wstring MenuText(const TMenuItem& item) {
  std::wstring text = Wide(item.caption);
  if (!item.shortcut.empty()) text += L"\t" + Wide(item.shortcut);
  return text;
}

}  // namespace

bool GridPeer::MenuMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_RBUTTONDOWN: {
      tip_.PutAway();
      int col = -1, row = -1;
      CellAt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), col, row);
      if (GetFocus() != hwnd) SetFocus(hwnd);
      Grid().PointForMenu(col, row);
      return true;
    }
    case WM_CONTEXTMENU:
      // -1: from the keyboard, as the system sends it.
      if (lp == -1) {
        OpenMenuFromKeyboard();
      } else {
        OpenMenu(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      }
      return true;
    case WM_SYSKEYDOWN:
      if (wp != VK_F10 || !KeyDown(VK_SHIFT)) return false;
      OpenMenuFromKeyboard();
      return true;
    case WM_KEYDOWN:
      // The system's own handling of the press would open a second menu.
      return wp == VK_APPS;
    case WM_KEYUP:
      // The menu key opens the menu when it is let go, as the system's
      // own handling does.
      if (wp != VK_APPS) return false;
      OpenMenuFromKeyboard();
      return true;
    default:
      return false;
  }
}

void GridPeer::OpenMenuFromKeyboard() {
  RECT cell;
  POINT at{0, 0};
  if (CellRect(Grid().Col(), Grid().Row(), cell)) at = POINT{cell.left, cell.bottom};
  ClientToScreen(Hwnd(), &at);
  OpenMenu(at);
}

void GridPeer::OpenMenu(POINT screen) {
  if (menu_open_) return;
  FlagScope open(menu_open_);
  tip_.PutAway();
  const std::vector<TMenuItem> items = Grid().ContextMenu();
  if (items.empty()) return;
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TMenuItem& item = items[i];
    if (item.Separator()) {
      AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const std::wstring text = MenuText(item);
    const UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
    // Ids start at 1: 0 is TrackPopupMenu's answer for no choice.
    AppendMenuW(menu.get(), flags, i + 1, text.c_str());
  }
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(
      menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, screen.x, screen.y, 0,
      Hwnd(), nullptr));
  if (chosen == 0 || chosen > items.size()) return;
  const TMenuItem& item = items[chosen - 1];
  if (item.enabled && item.action) item.action();
}

}  // namespace forms::win32
