// The display's scale: the one rule between 96-dpi units and pixels, the
// line rule, and the settings file's geometry stored in units at every
// scale without drift, on a simulated window that shows the form at a dpi.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "DpiScale.h"
#include "FormTestKit.h"

namespace {

using forms::TDpiScale;
using formkit::DialogFolder;
using formkit::SettingsBytes;
using formkit::SettingsValues;

constexpr int kDpis[] = {96, 120, 144, 168, 192, 288};

struct ScaleCase {
  int dpi;
  // Px of 1, 610 (width), 448 (height), 355 (Panel3), 40 (value column),
  // 2147483647; LineWidth.
  int px1, px610, px448, px355, px40, px_max;
  int line;
};

const ScaleCase kScaleCases[] = {
    {96, 1, 610, 448, 355, 40, INT_MAX, 1},
    {120, 1, 763, 560, 444, 50, INT_MAX, 1},    // 762.5 and 443.75 rounded
    {144, 2, 915, 672, 533, 60, INT_MAX, 2},    // 1.5 and 532.5 rounded up
    {168, 2, 1068, 784, 621, 70, INT_MAX, 2},   // 1067.5 up, 621.25 down
    {192, 2, 1220, 896, 710, 80, INT_MAX, 2},
    {288, 3, 1830, 1344, 1065, 120, INT_MAX, 2},  // lines stay 2 px
};

TEST(DpiScale, PixelsOfUnits) {
  for (const ScaleCase& c : kScaleCases) {
    SCOPED_TRACE(c.dpi);
    const TDpiScale s(c.dpi);
    EXPECT_EQ(s.Px(0), 0);
    EXPECT_EQ(s.Px(1), c.px1);
    EXPECT_EQ(s.Px(610), c.px610);
    EXPECT_EQ(s.Px(448), c.px448);
    EXPECT_EQ(s.Px(355), c.px355);
    EXPECT_EQ(s.Px(40), c.px40);
    EXPECT_EQ(s.Px(INT_MAX), c.px_max) << "saturated, not MulDiv's -1";
    EXPECT_EQ(s.Px(-1), -c.px1) << "half away from zero on both sides";
    EXPECT_EQ(s.LineWidth(), c.line);
    EXPECT_EQ(s.Line(1), c.line);
    EXPECT_EQ(s.Line(0), 0);
  }
}

TEST(DpiScale, LineRuleChangesAt144) {
  const struct {
    int dpi, line;
  } test_data[] = {{96, 1}, {120, 1}, {143, 1}, {144, 2}, {192, 2}, {480, 2}};
  for (const auto& c : test_data) EXPECT_EQ(TDpiScale(c.dpi).LineWidth(), c.line) << c.dpi;
  EXPECT_EQ(TDpiScale(0).Dpi(), 96) << "an unknown dpi is the design's";
  EXPECT_EQ(TDpiScale(-5).Dpi(), 96);
}

// Every value a size can have, shown at a scale and read back, keeps its
// exact value: no drift from rounding.
TEST(DpiScale, UnitsShownAndReadBackKeepTheirValue) {
  const int values[] = {0, 1, 2, 3, 7, 40, 355, 448, 610, 4095, 1 << 20, INT_MAX - 1, INT_MAX};
  for (int dpi : kDpis) {
    const TDpiScale s(dpi);
    for (int v : values) {
      EXPECT_EQ(s.UnitsKeeping(s.Px(v), v), v) << dpi << " dpi, " << v;
      // Without the kept value, the plain rule comes back too wherever the
      // pixels do not saturate (scales of 96 dpi and more).
      if (s.Px(v) < INT_MAX) {
        EXPECT_EQ(s.Units(s.Px(v)), v) << dpi << " dpi, " << v;
      }
    }
    // A size the user changed goes into units by the plain rule.
    EXPECT_EQ(s.UnitsKeeping(s.Px(610) + 30, 610), s.Units(s.Px(610) + 30)) << dpi;
  }
  EXPECT_EQ(TDpiScale(192).Units(INT_MAX), 1073741824);
  EXPECT_EQ(TDpiScale(120).Units(763), 610);
  EXPECT_EQ(TDpiScale(120).Units(764), 611);
}

// ------------------------------------------------- a window at a scale

// A backend whose form peer stands for a window at a dpi: placing the form
// gives the window its size in pixels, and the window's size comes back
// into the form in units, as the Win32 backend does it.
class ScaledScreen : public forms::TBackend {
 public:
  explicit ScaledScreen(int dpi) : scale(dpi) {}
  TDpiScale scale;
  int width_px = 0, height_px = 0;

  std::unique_ptr<forms::TControlPeer> CreatePeer(forms::TControl& control) override {
    if (control.Kind() != forms::TControlKind::Form) return std::make_unique<forms::TControlPeer>();
    auto peer = std::make_unique<WindowPeer>(*this, control);
    form_peer_ = peer.get();
    return peer;
  }
  // The user drags the window's border to a size in pixels.
  void UserResizes(int width, int height) {
    width_px = width;
    height_px = height;
    form_peer_->SyncFromWindow();
  }

 private:
  class WindowPeer : public forms::TControlPeer {
   public:
    WindowPeer(ScaledScreen& screen, forms::TControl& form) : screen_(screen), form_(form) {}
    void BoundsChanged() override {
      if (syncing_) return;
      screen_.width_px = screen_.scale.Px(form_.Width());
      screen_.height_px = screen_.scale.Px(form_.Height());
      SyncFromWindow();
    }
    void SyncFromWindow() {
      syncing_ = true;
      form_.SetBounds(form_.Left(), form_.Top(),
                      screen_.scale.UnitsKeeping(screen_.width_px, form_.Width()),
                      screen_.scale.UnitsKeeping(screen_.height_px, form_.Height()));
      syncing_ = false;
    }

   private:
    ScaledScreen& screen_;
    forms::TControl& form_;
    bool syncing_ = false;
  };
  WindowPeer* form_peer_ = nullptr;
};

// Opens the dialog in folder at dpi, lets change act on it, and closes it.
template <class Change>
void RunAt(const DialogFolder& folder, int dpi, Change change) {
  ScaledScreen screen(dpi);
  std::unique_ptr<TForm1> form = folder.ShownForm(&screen);
  change(*form, screen);
  form->Button2Click();
}

void RunUnchanged(const DialogFolder& folder, int dpi) {
  RunAt(folder, dpi, [](TForm1&, ScaledScreen&) {});
}

TEST(DpiSettings, AFileLoadedAndStoredAtAnyScaleKeepsItsBytes) {
  std::array<int, 357> cl{};
  std::array<int, 63> tp{};
  cl[101] = 3;
  tp[62] = 19;
  const struct {
    const char* name;
    std::vector<int> geometry;
  } test_data[] = {
      {"the defaults", {50, 50, 610, 448, 355, 40, 40}},
      {"odd sizes", {-7, 3, 611, 449, 353, 41, 39}},
      {"ones", {1, 1, 1, 1, 1, 1, 1}},
      {"the largest", {0, 0, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX}},
      {"a window on a left monitor", {-1913, 210, 765, 563, 400, 57, 63}},
  };
  for (const auto& c : test_data) {
    const std::string bytes = SettingsBytes(SettingsValues(c.geometry, cl, tp));
    for (int dpi : kDpis) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi) + " dpi");
      DialogFolder folder;
      folder.WriteSettings(bytes);
      RunUnchanged(folder, dpi);
      EXPECT_EQ(folder.ReadSettings(), bytes);
    }
    // One file through one scale after another, on the same machine.
    SCOPED_TRACE(std::string(c.name) + " at 120, 144, 96, 168, 288, 192 dpi");
    DialogFolder folder;
    folder.WriteSettings(bytes);
    for (int dpi : {120, 144, 96, 168, 288, 192}) RunUnchanged(folder, dpi);
    EXPECT_EQ(folder.ReadSettings(), bytes);
  }
}

TEST(DpiSettings, NoSettingsFileStoresTheDefaultsAtAnyScale) {
  const std::string defaults =
      SettingsBytes(SettingsValues({50, 50, 610, 448, 355, 40, 40}, {}, {}));
  for (int dpi : kDpis) {
    DialogFolder folder;
    RunUnchanged(folder, dpi);
    EXPECT_EQ(folder.ReadSettings(), defaults) << dpi << " dpi";
  }
}

TEST(DpiSettings, TheWindowShowsTheStoredSizeAtTheScale) {
  for (int dpi : kDpis) {
    DialogFolder folder;
    RunAt(folder, dpi, [&](TForm1& form, ScaledScreen& screen) {
      EXPECT_EQ(screen.width_px, TDpiScale(dpi).Px(610)) << dpi;
      EXPECT_EQ(screen.height_px, TDpiScale(dpi).Px(448)) << dpi;
      EXPECT_EQ(form.Width(), 610);
      EXPECT_EQ(form.Height(), 448);
    });
  }
}

// A size the user sets is stored in units, so that the window has the same
// proportions at another scale: within a pixel of its size times the ratio.
TEST(DpiSettings, ASizeTheUserSetKeepsItsProportionsAtOtherScales) {
  const struct {
    int dpi, width_px, height_px;
  } test_data[] = {{120, 801, 607}, {144, 1001, 700}, {168, 999, 777}, {192, 1301, 963},
                   {288, 2001, 1499}, {96, 700, 500}};
  for (const auto& c : test_data) {
    SCOPED_TRACE(c.dpi);
    DialogFolder folder;
    RunAt(folder, c.dpi, [&](TForm1&, ScaledScreen& screen) {
      screen.UserResizes(c.width_px, c.height_px);
    });
    const TDpiScale at(c.dpi);
    const std::vector<int> stored = [&] {
      std::vector<int> v;
      std::string text = folder.ReadSettings().substr(3);
      for (std::size_t at_line = 0; v.size() < 4;) {
        const std::size_t end = text.find("\r\n", at_line);
        v.push_back(std::stoi(text.substr(at_line, end - at_line)));
        at_line = end + 2;
      }
      return v;
    }();
    EXPECT_EQ(stored[2], at.Units(c.width_px));
    EXPECT_EQ(stored[3], at.Units(c.height_px));
    for (int other : kDpis) {
      RunAt(folder, other, [&](TForm1&, ScaledScreen& screen) {
        // Half a unit lost in storing, shown at the other scale, and half
        // a pixel in showing.
        const double ratio = static_cast<double>(other) / c.dpi;
        const double tolerance = 0.5 * other / 96 + 0.5;
        EXPECT_NEAR(screen.width_px, c.width_px * ratio, tolerance) << other << " dpi";
        EXPECT_NEAR(screen.height_px, c.height_px * ratio, tolerance) << other << " dpi";
      });
    }
  }
}

}  // namespace
