// The grid's tooltip: a standard tooltip over the grid whose one tool is
// the cell under the mouse, with the text the grid's owner gives for that
// cell and, drawn into its margin, the cell's colour square.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <string>

#include "Forms.h"
#include "HandleOwners.h"

namespace forms::win32 {

class GridPeer;

class GridTooltip {
 public:
  explicit GridTooltip(GridPeer& grid) : grid_(grid) {}
  ~GridTooltip();
  GridTooltip(const GridTooltip&) = delete;
  GridTooltip& operator=(const GridTooltip&) = delete;

  HWND Hwnd() const { return tooltip_.get(); }
  void Create();
  // The tooltip draws the swatch of a tip that has one into its margin.
  LRESULT CustomDraw(const NMTTCUSTOMDRAW& draw) const;
  // A click or a key puts the tip away until the mouse goes to another
  // cell: the user works on the cells, and the tip would cover them.
  void PutAway();
  // A mouse message of the grid, passed on as the tooltip wants it.
  void Relay(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) const;
  // The mouse moved over the grid to the client point in lp.
  void MouseMoved(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // Follows the cell under the mouse (and the cells' contents): a new cell
  // hides the tip, which comes back after the usual delay with the new
  // text. While a value is being typed, or a range dragged, there is no
  // tip, so that none covers the cells being worked on.
  void Update();
  // The form's font, made anew for a new scale.
  void UseFormFont() const;
  // The window was destroyed with the grid's.
  void WindowGone();

 private:
  // Where the tooltip draws a swatch: left of its text, in its margin.
  static constexpr int kSwatchLeftInTip = 4;

  GridPeer& grid_;
  platform::UniqueWindow tooltip_;
  // The mouse's last place over the grid, and the cell and tip shown for it.
  POINT mouse_{};
  bool mouse_seen_ = false;
  int tip_col_ = -1, tip_row_ = -1;
  std::wstring tip_text_;
  std::optional<TColor> tip_swatch_;
  bool tip_away_ = false;
};

}  // namespace forms::win32
