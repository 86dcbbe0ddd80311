// The drawing window's model without any window: what each entity kind is
// drawn as, fitting, zoom and pan with their bounds, hit testing, the
// picking out of grid rows, the colours before and after the mapping, and
// hostile selections.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../tools/SelectionWriter.h"
#include "DrawingModel.h"
#include "DrawingRaster.h"
#include "DrawingScene.h"
#include "DrawingView.h"
#include "FormTestKit.h"
#include "TestSupport.h"

namespace {

using drawing::TBox;
using testsupport::U8;
using drawing::TPoint;
using drawing::TScreenPoint;

// The lines go straight to the parser, with no file in between. The container lives on the heap,
// so its address stays the same when the pointer is handed on, and a scene made from it can be
// used as long as the caller holds the pointer.
std::unique_ptr<TJGdata> Parsed(const std::vector<std::u16string>& lines) {
  auto d = std::make_unique<TJGdata>();
  TJGdataProbe probe(*d);
  for (const std::u16string& line : lines) probe.ParseTempLine(line);
  return d;
}

// Everything EmitEntity sends, as words and numbers.
struct Recorder final : drawing::TShapeSink {
  // shapes and points run side by side: points[k] belongs to shapes[k]. Parts are listed apart
  // from them. The spans are views into the sender's memory, so everything is copied before the
  // call returns. The text fields hold the last text sent.
  std::vector<drawing::TPart> parts;
  std::vector<std::string> shapes;
  std::vector<std::vector<TPoint>> points;
  double text_height = 0.0, text_angle = 0.0;
  std::u16string text, font;
  void Part(const drawing::TPart& p) override { parts.push_back(p); }
  void Path(std::span<const TPoint> p, bool closed) override {
    shapes.push_back(closed ? "closed path" : "path");
    points.emplace_back(p.begin(), p.end());
  }
  void Fill(std::span<const TPoint> p) override {
    shapes.push_back("fill");
    points.emplace_back(p.begin(), p.end());
  }
  void Dot(TPoint p) override {
    shapes.push_back("dot");
    points.push_back({p});
  }
  void Cross(TPoint p) override {
    shapes.push_back("cross");
    points.push_back({p});
  }
  void Text(TPoint at, double h, double a, std::u16string_view f, std::u16string_view t) override {
    shapes.push_back("text");
    points.push_back({at});
    text_height = h;
    text_angle = a;
    font = f;
    text = t;
  }
  // Joined in the order sent, so a dimension reads "path, text" and an entity that draws nothing
  // gives an empty string.
  std::string Shapes() const {
    std::string s;
    for (const std::string& w : shapes) s += (s.empty() ? "" : ", ") + w;
    return s;
  }
};

// px_per_unit tells the emitter how large the entity will appear, which decides how finely curves
// are cut. At the default of 1 a unit is a pixel.
Recorder Emitted(const TJGdata& d, int i, double px_per_unit = 1.0) {
  Recorder r;
  drawing::EmitEntity(d, i, px_per_unit, r);
  return r;
}

// The tolerance holds for each axis on its own. A NaN coordinate makes the comparison false, so it
// cannot pass as near.
bool Near(TPoint a, TPoint b, double eps = 1e-9) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps;
}

// ------------------------------------------------------------- primitives

TEST(DrawingPrimitives, EachKindBecomesItsShapes) {
  struct Case {
    const char* name;
    std::vector<std::u16string> lines;
    const char* shapes;
    TPoint first;  // the first point of the first shape
  };
  // A full circle starts at angle 0, so the one around (5, 5) with radius 2 begins at (7, 5); the
  // rings likewise begin at (4, 0) on their radius of 4. The same "pt" command gives a dot or a
  // cross depending on the numbers after the point.
  const Case test_data[] = {
      {"line", {u"lc102", u"lt32", u"0 0 10 5"}, "path", {0, 0}},
      {"polyline segments", {u"pl", u"0 0 1 0", u"1 0 1 1", u"#"}, "path", {0, 0}},
      {"circle", {u"ci 5 5 2"}, "closed path", {7, 5}},
      {"arc", {u"ci 0 0 10 0 90 1 0"}, "path", {10, 0}},
      {"text", {u"ch 1 2 11 2 \"abc"}, "text", {1, 2}},
      {"point", {u"pt 3 4"}, "dot", {3, 4}},
      {"mark", {u"pt 3 4 1 0 2"}, "cross", {3, 4}},
      {"dimension", {u"msg", u"0 0 10 0", u"cs 1 1 11 1 \"10"}, "path, text", {0, 0}},
      {"two-point solid", {u"sl 0 0 5 5"}, "path", {0, 0}},
      {"three-point solid", {u"sl 0 0 5 0 5 5"}, "fill", {0, 0}},
      {"four-point solid", {u"sl 0 0 5 0 5 5 0 5"}, "fill", {0, 0}},
      {"sector", {u"sc 0 0 4 1 0 0 90 0"}, "fill", {0, 0}},
      {"sector se", {u"se 0 0 4 1 0 0 90 0"}, "fill", {0, 0}},
      {"ring", {u"so 0 0 4 1 0 0 360 2"}, "fill", {4, 0}},
      {"ring sg", {u"sg 0 0 4 1 0 0 180 2"}, "fill", {4, 0}},
      {"block", {u"BL 0 0 name"}, "", {0, 0}},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    auto d = Parsed(c.lines);
    ASSERT_GE(d->EntN, 1);
    // Entry 0 stands for the whole row. Both polyline segments are entries of their own, while the
    // line and the text of the dimension share one.
    const Recorder r = Emitted(*d, 0);
    EXPECT_EQ(r.Shapes(), c.shapes);
    // The block sends no shape and so has no first point; its coordinates in the table are not
    // compared.
    if (!r.points.empty()) {
      EXPECT_TRUE(Near(r.points[0][0], c.first, 1e-9))
          << r.points[0][0].x << ", " << r.points[0][0].y;
    }
  }
}

TEST(DrawingPrimitives, ArcsReadAnglesInDegreesCounterClockwiseWithRatioAndTilt) {
  struct Case {
    const char* name;
    std::u16string line;
    TPoint first, last;
  };
  // The angle is applied first, then the ratio on y, then the tilt, then the centre. With radius
  // 10, ratio 0.5 and tilt 90, the start (10, 0) turns to (0, 10) and the end (0, 5) turns to (-5,
  // 0). Changing this order would move the ends of flattened arcs.
  const Case test_data[] = {
      {"quarter", u"ci 0 0 10 0 90 1 0", {10, 0}, {0, 10}},
      {"end before start goes round", u"ci 0 0 10 90 0 1 0", {0, 10}, {10, 0}},
      {"half flattened", u"ci 0 0 10 0 90 0.5 0", {10, 0}, {0, 5}},
      {"tilted 90", u"ci 0 0 10 0 90 0.5 90", {0, 10}, {-5, 0}},
      {"centre moved", u"ci 100 200 1 180 270 1 0", {99, 200}, {100, 199}},
      {"ratio 0 is a line", u"ci 0 0 10 0 180 0 0", {10, 0}, {-10, 0}},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    auto d = Parsed({c.line});
    const Recorder r = Emitted(*d, 0);
    ASSERT_EQ(r.points.size(), 1u);
    // The points come from sines and cosines, so exact equality would fail on results such as
    // 6e-16 in place of 0.
    EXPECT_TRUE(Near(r.points[0].front(), c.first, 1e-9));
    EXPECT_TRUE(Near(r.points[0].back(), c.last, 1e-9))
        << r.points[0].back().x << ", " << r.points[0].back().y;
  }
}

// With radius 10 the two scales make the circle 0.1 and 1000 pixels in radius, far enough apart to
// meet both limits. A path of n segments has n + 1 points, hence the odd numbers.
TEST(DrawingPrimitives, CurvesAreCutFinerWhenLarger) {
  auto d = Parsed({u"ci 0 0 10"});
  const std::size_t small = Emitted(*d, 0, 0.01).points[0].size();
  const std::size_t large = Emitted(*d, 0, 100.0).points[0].size();
  EXPECT_EQ(small, 9u);   // 8 segments at least
  EXPECT_EQ(large, 257u);  // 256 at most
}

TEST(DrawingPrimitives, TextsRunFromTheirFirstPointTowardsTheSecondAtTheirHeight) {
  struct Case {
    std::u16string line;
    double angle;
  };
  // The direction is the angle from the first point to the second in degrees: from (5, 5) to (0,
  // 0) gives -135. Two equal points have no direction and count as 0.
  const Case test_data[] = {
      {u"ch 0 0 10 0 \"a", 0.0},   {u"ch 0 0 0 10 \"a", 90.0}, {u"ch 5 5 0 0 \"a", -135.0},
      {u"ch 1 1 1 1 \"a", 0.0},
  };
  for (const Case& c : test_data) {
    auto d = Parsed({u"cn0 2 7 0 3", c.line});
    const Recorder r = Emitted(*d, 0);
    ASSERT_EQ(r.Shapes(), "text");
    EXPECT_NEAR(r.text_angle, c.angle, 1e-9) << U8(c.line);
    // The height is the 7 of the "cn0" line in every row, although the distance between the two
    // points varies from 0 to 10. It must not be derived from that distance.
    EXPECT_DOUBLE_EQ(r.text_height, 7.0);
    EXPECT_EQ(r.text, u"a");
    EXPECT_EQ(r.font, u"<ＭＳ ゴシック>");
  }
}

TEST(DrawingPrimitives, PartsCarryColourLineTypeAndSolidRgb) {
  struct Case {
    const char* name;
    std::vector<std::u16string> lines;
    std::vector<drawing::TPart> parts;
  };
  // A part is colour, line type and own RGB value, with 0 where the entity has none. The text
  // keeps colour 2 although 105 was set before it, and so does the text of a dimension, whose line
  // does take the colour and type set. Two parts are the most a row here has.
  const Case test_data[] = {
      {"line", {u"lc102", u"lt33", u"0 0 1 1"}, {{102, 33, 0}}},
      {"text takes its text type's colour", {u"lc105", u"ch 0 0 1 0 \"a"}, {{2, 0, 0}}},
      {"point colour", {u"pn103", u"pt 1 1"}, {{103, 0, 0}}},
      {"dimension line and text",
       {u"lc104", u"lt35", u"msg", u"0 0 1 0", u"cs 0 0 1 0 \"1"},
       {{104, 35, 0}, {2, 0, 0}}},
      {"solid with own colour", {u"lc10 255", u"sl 0 0 1 0 1 1"}, {{10, 0, 255}}},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    auto d = Parsed(c.lines);
    EXPECT_EQ(Emitted(*d, 0).parts, c.parts);
    std::array<drawing::TPart, 2> parts{};
    // EntityParts gives the parts without emitting any shape. Both ways must agree, or an entity
    // would be picked out by one colour and drawn in another.
    const int n = drawing::EntityParts(*d, 0, parts);
    ASSERT_EQ(static_cast<std::size_t>(n), c.parts.size());
    for (int k = 0; k < n; ++k) EXPECT_EQ(parts[static_cast<std::size_t>(k)], c.parts[static_cast<std::size_t>(k)]);
  }
}

// ------------------------------------------------------------- the view

TEST(DrawingView, FitsZoomsAndPansWithinBounds) {
  struct Case {
    const char* name;
    TBox bounds;
    std::vector<std::string> steps;  // "zoom F X Y", "pan DX DY", "fit"
    double scale;
    TPoint centre;
  };
  // The window of 1040 x 540 less a margin of 20 on each side leaves 1000 x 500. The wide box
  // allows 10 pixels a unit across and 50 upwards, and the smaller wins. A single point is fitted
  // as if it were one unit large, giving 500. Zooming is held between a hundredth and a million
  // times the fitted scale: here 0.1 and 1e7.
  const Case test_data[] = {
      {"wide", {0, 0, 100, 10, false}, {}, 10.0, {50, 5}},
      {"tall", {0, 0, 10, 100, false}, {}, 5.0, {5, 50}},
      {"one point", {7, 7, 7, 7, false}, {}, 500.0, {7, 7}},
      {"nothing", {}, {}, 500.0, {0, 0}},
      {"zoom at middle", {0, 0, 100, 10, false}, {"zoom 2 520 270"}, 20.0, {50, 5}},
      {"zoom keeps the point under the pointer", {0, 0, 100, 10, false}, {"zoom 2 20 270"}, 20.0, {25, 5}},
      {"zoom in is bounded", {0, 0, 100, 10, false}, {"zoom 1e300 520 270"}, 1e7, {50, 5}},
      {"zoom out is bounded", {0, 0, 100, 10, false}, {"zoom 1e-300 520 270"}, 0.1, {50, 5}},
      {"pan", {0, 0, 100, 10, false}, {"pan 100 0"}, 10.0, {40, 5}},
      {"pan stays within the bounds", {0, 0, 100, 10, false}, {"pan 1e300 -1e300"}, 10.0, {0, 0}},
      {"fit again", {0, 0, 100, 10, false}, {"zoom 8 0 0", "pan 5 5", "fit"}, 10.0, {50, 5}},
      // Beyond the smallest scale the drawing shows larger than the window.
      {"huge", {-1e308, -1e308, 1e308, 1e308, false}, {}, 1e-300, {0, 0}},
      {"huge zoomed", {-1e308, -1e308, 1e308, 1e308, false}, {"zoom 1e9 520 270"}, 1e-294, {0, 0}},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    // Zooming by 2 at x 20 shows why the centre moves: the pointer is 500 pixels left of the
    // middle, over drawing x 50 - 500 / 10 = 0. At scale 20 that point stays under the pointer if
    // the centre is 0 + 500 / 20 = 25.
    drawing::TView view;
    view.SetWindow(1040, 540, 20);
    view.SetBounds(c.bounds);
    for (const std::string& step : c.steps) {
      double a = 0, b = 0, f = 0;
      // The word in the format has to match before any number is read, so a "pan" step falls
      // through to the next branch and everything else means a fit. The text gives the factor
      // first, whereas ZoomAt takes it last.
      if (std::sscanf(step.c_str(), "zoom %lf %lf %lf", &f, &a, &b) == 3) view.ZoomAt(a, b, f);
      else if (std::sscanf(step.c_str(), "pan %lf %lf", &a, &b) == 2) view.PanBy(a, b);
      else view.Fit();
    }
    // The scales run from 1e-300 to 1e7, so their ratio is compared; a fixed difference would
    // accept anything near the lower end.
    EXPECT_NEAR(view.Scale() / c.scale, 1.0, 1e-9);
    // The tolerance grows with the centre and with the units in a pixel. At scale 1e-300 one pixel
    // is 1e300 units, so the last term allows 1e288 units, still a tiny fraction of a pixel.
    EXPECT_TRUE(Near(view.Centre(), c.centre, std::fabs(c.centre.x) * 1e-12 + 1e-9 + 1e-12 / view.Scale()))
        << view.Centre().x << ", " << view.Centre().y;
    const TPoint s = view.ToScreen(view.Centre());
    EXPECT_DOUBLE_EQ(s.x, 520.0);
    EXPECT_DOUBLE_EQ(s.y, 270.0);
    // The widest box runs from -1e308 to 1e308 and its width overflows a double. The corner must
    // still come out finite: at the zoomed scale of 1e-294 it lies some 1e14 pixels away.
    const TPoint corner = view.ToScreen({c.bounds.left, c.bounds.bottom});
    EXPECT_TRUE(std::isfinite(corner.x) && std::isfinite(corner.y));
  }
}

// What is kept is the zoom relative to the fit, not the scale. Ten units in 100 pixels fit at 10,
// zoomed by 4 they show at 40; in 200 pixels the fit is 20, and the same zoom gives 80.
TEST(DrawingView, ResizingKeepsZoomAndCentre) {
  drawing::TView view;
  view.SetWindow(100, 100, 0);
  view.SetBounds({0, 0, 10, 10, false});
  view.ZoomAt(50, 50, 4.0);
  view.SetWindow(200, 200, 0);
  EXPECT_DOUBLE_EQ(view.Scale(), 80.0);
  EXPECT_TRUE(Near(view.Centre(), {5, 5}));
}

// ------------------------------------------------------------- painting

struct Op {
  // For texts this holds the word, the pixel height and the length, as in "text 12 3", so a test
  // can read the height back from it.
  std::string what;
  drawing::TRgb colour = 0;
  int width = 0;
  std::vector<TScreenPoint> points;
};

struct RecordingCanvas final : drawing::TCanvas {
  // The calls are kept in order, because a later one covers an earlier one. The points of all runs
  // in one call stand together; where each run ends is not recorded, nor are the font and angle of
  // a text.
  std::vector<Op> ops;
  void Lines(const drawing::TStroke& s, std::span<const TScreenPoint> p, std::span<const int>) override {
    ops.push_back({"lines", s.colour, s.width, {p.begin(), p.end()}});
  }
  void Fills(drawing::TRgb c, std::span<const TScreenPoint> p, std::span<const int>) override {
    ops.push_back({"fills", c, 0, {p.begin(), p.end()}});
  }
  void Text(drawing::TRgb c, TScreenPoint at, int h, double, std::u16string_view, std::u16string_view t) override {
    ops.push_back({"text " + std::to_string(h) + " " + std::to_string(t.size()), c, 0, {at}});
  }
  // Texts start at most text_pad away: they may run into the window.
  bool AllInside(int w, int h, int pad, int text_pad = 10000) const {
    // A search that may begin at position 0 alone is a test for the start of the string. Texts get
    // the wider limit, and their one point is where they begin.
    for (const Op& op : ops) {
      if (op.what.rfind("text", 0) == 0) {
        const TScreenPoint& p = op.points[0];
        if (p.x < -text_pad || p.y < -text_pad || p.x > w + text_pad || p.y > h + text_pad) return false;
        continue;
      }
      for (const TScreenPoint& p : op.points) {
        if (p.x < -pad || p.y < -pad || p.x > w + pad || p.y > h + pad) return false;
      }
    }
    return true;
  }
};

// The known selection of the window's screenshot test: a long horizontal
// line in SXF colour 2 and a shorter vertical one in SXF colour 3.
std::unique_ptr<TJGdata> TwoLines() {
  return Parsed({u"lc102", u"0 0 1000 0", u"lc103", u"800 0 800 300"});
}

TEST(DrawingPaint, DrawsEachColourAtItsPlaceAndPicksOutOnTop) {
  auto d = TwoLines();
  drawing::TScene scene(*d);
  drawing::TView view;
  view.SetWindow(1020, 320, 10);
  view.SetBounds(scene.Bounds());
  struct Case {
    const char* name;
    bool highlight;
    drawing::TPickSet picks;
    std::vector<std::pair<drawing::TRgb, int>> lines;  // colour and width, in order
  };
  // Without highlighting there is one call for each colour. With it, the entities not picked come
  // first in the dimmed colour, and the picked ones follow two pixels wide so that nothing dimmed
  // covers them. If no entity is picked, both lines share the dimmed colour and width and go out
  // in a single call.
  const Case test_data[] = {
      {"plain", false, {}, {{0x0000FF, 1}, {0x00FF00, 1}}},
      {"colour 3 picked", true, drawing::PickColourRows(3, 3), {{drawing::kDimmedColour, 1}, {0x00FF00, 2}}},
      {"colour 2 picked", true, drawing::PickColourRows(2, 2), {{drawing::kDimmedColour, 1}, {0x0000FF, 2}}},
      {"nothing in use picked", true, drawing::PickColourRows(9, 9),
       {{drawing::kDimmedColour, 1}}},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    drawing::TLook look;
    look.highlight = c.highlight;
    look.picks = c.picks;
    RecordingCanvas canvas;
    scene.Paint(view, look, canvas);
    ASSERT_EQ(canvas.ops.size(), c.lines.size());
    for (std::size_t k = 0; k < c.lines.size(); ++k) {
      EXPECT_EQ(canvas.ops[k].colour, c.lines[k].first) << k;
      EXPECT_EQ(canvas.ops[k].width, c.lines[k].second) << k;
    }
  }
  drawing::TLook look;
  look.highlight = false;
  RecordingCanvas canvas;
  scene.Paint(view, look, canvas);
  // The point checks below index the two calls directly, so their number has to be right first.
  ASSERT_EQ(canvas.ops.size(), 2u);
  // 1000 units across 1000 px: the red run from 10 to 1010, the green one
  // 300 px up at x 810.
  EXPECT_EQ(canvas.ops[0].points, (std::vector<TScreenPoint>{{10, 310}, {1010, 310}}));
  EXPECT_EQ(canvas.ops[1].points, (std::vector<TScreenPoint>{{810, 310}, {810, 10}}));
}

TEST(DrawingPaint, AfterTheMappingPartsTakeTheirNewColours) {
  struct Case {
    const char* name;
    int row, value;
    drawing::TRgb first;
  };
  // A value of 0 leaves the colour as it is. Grid row 2 stands for colour 102, which is why the
  // index below is the row plus 100, and why a change in row 5 must leave the first line red.
  const Case test_data[] = {
      {"no change", 2, 0, 0x0000FF},
      {"SXF 2 to pen 7", 2, 7, static_cast<drawing::TRgb>(TJGdata::PenColorRGB(7))},
      {"SXF 2 to pen 2", 2, 2, static_cast<drawing::TRgb>(TJGdata::PenColorRGB(2))},
      {"another row", 5, 7, 0x0000FF},
  };
  auto d = TwoLines();
  drawing::TScene scene(*d);
  drawing::TView view;
  view.SetWindow(1020, 320, 10);
  view.SetBounds(scene.Bounds());
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    // A fresh look for each row keeps one row's mapping from reaching the next.
    drawing::TLook look;
    look.highlight = false;
    look.stage = drawing::TStage::kAfter;
    look.mapping.cl[static_cast<std::size_t>(c.row + 100)] = c.value;
    RecordingCanvas canvas;
    scene.Paint(view, look, canvas);
    ASSERT_FALSE(canvas.ops.empty());
    EXPECT_EQ(canvas.ops[0].colour, c.first);
  }
}

TEST(DrawingColours, BeforeAndAfterTheMapping) {
  drawing::TMapping mapping;
  // One entry is set in each table and the rest stay 0. Colour 103 therefore becomes 5 after the
  // mapping, while 104, 3 and 10 have no entry and pass through unchanged.
  mapping.cl[103] = 5;
  mapping.tp[32] = 2;
  struct Case {
    int col;
    drawing::TStage stage;
    int expected;
  };
  const Case test_data[] = {
      {103, drawing::TStage::kBefore, 103}, {103, drawing::TStage::kAfter, 5},
      {104, drawing::TStage::kAfter, 104},  {3, drawing::TStage::kAfter, 3},
      {10, drawing::TStage::kAfter, 10},
  };
  for (const Case& c : test_data) EXPECT_EQ(drawing::ColourAt(c.col, c.stage, mapping), c.expected) << c.col;
  EXPECT_EQ(drawing::LineTypeAt(32, drawing::TStage::kAfter, mapping), 2);
  EXPECT_EQ(drawing::LineTypeAt(32, drawing::TStage::kBefore, mapping), 32);
  EXPECT_EQ(drawing::ScreenColour(108, 0), 0u);         // white drawn dark on white paper
  EXPECT_EQ(drawing::ScreenColour(102, 0), 0x0000FFu);  // red
  // Colour 10 is the one that brings its own value, given as the second argument; for the other
  // colours here that argument is 0.
  EXPECT_EQ(drawing::ScreenColour(10, 0x123456), 0x123456u);
  EXPECT_EQ(drawing::ScreenColour(200, 0), 0u);
  // An empty list means a continuous line, so line types 1 and 31 have no dashes. Otherwise the
  // numbers alternate between dash and gap, and two of them are one of each.
  EXPECT_TRUE(drawing::Dashes(31).empty());
  EXPECT_EQ(drawing::Dashes(32).size(), 2u);
  EXPECT_EQ(drawing::Dashes(2).size(), 2u);
  EXPECT_TRUE(drawing::Dashes(1).empty());
}

TEST(DrawingPicking, GridSelectionsPickOutTheirEntities) {
  auto d = Parsed({u"lc102", u"lt31", u"0 0 1 0", u"lc103", u"lt33", u"0 1 1 1", u"pn104", u"pt 5 5",
                   u"lc105", u"lt34", u"msg", u"0 0 1 0", u"cs 0 0 1 0 \"1", u"lc10 99",
                   u"sl 0 0 1 0 1 1"});
  drawing::TScene scene(*d);
  struct Case {
    const char* name;
    drawing::TPickSet picks;
    std::vector<bool> picked;  // per entry
  };
  // Row n of the first grid stands for colour 100 + n, row n of the second for line type 30 + n.
  // The dimension's text has colour 2, not 102, so row 2 does not pick the dimension. Rows 1 to 32
  // of the line types leave out the point and the solid, which have no line type.
  const Case test_data[] = {
      {"SG1 row 2", drawing::PickColourRows(2, 2), {true, false, false, false, false}},
      {"SG1 rows 2-4", drawing::PickColourRows(2, 4), {true, true, true, false, false}},
      {"SG1 row 5: the dimension", drawing::PickColourRows(5, 5), {false, false, false, true, false}},
      {"SG2 row 3", drawing::PickLineTypeRows(3, 3), {false, true, false, false, false}},
      {"SG2 row 4: the dimension line", drawing::PickLineTypeRows(4, 4), {false, false, false, true, false}},
      {"SG2 rows 1-32", drawing::PickLineTypeRows(1, 32), {true, true, false, true, false}},
      {"nothing", {}, {false, false, false, false, false}},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    // The expectations go by entry number, so the count is checked before they are used as
    // indices.
    ASSERT_EQ(d->EntN, static_cast<int>(c.picked.size()));
    for (int i = 0; i < d->EntN; ++i) EXPECT_EQ(scene.EntryPicked(i, c.picks), c.picked[static_cast<std::size_t>(i)]) << i;
  }
}

TEST(DrawingHitTest, ClicksFindTheEntityDrawnLast) {
  // A horizontal line, a vertical one over it, a filled triangle, a mark, a
  // text, in a 1000 x 1000 unit drawing shown 1:1 (margin 0).
  auto d = Parsed({u"lc102", u"0 500 1000 500", u"lc103", u"500 0 500 1000", u"sl 100 100 200 100 100 200",
                   u"pn104", u"pt 900 700 1 0 1", u"cn0 10 20 0 2", u"ch 700 100 710 100 \"abcd",
                   u"900 0 1000 100"});
  drawing::TScene scene(*d);
  drawing::TView view;
  view.SetWindow(1000, 1000, 0);
  view.SetBounds({0, 0, 1000, 1000, false});
  drawing::TLook look;
  struct Case {
    TPoint click;  // pixels
    int entry;
  };
  // The window's y runs down, so drawing y is 1000 less the click's: (120, 880) is the drawing's
  // (120, 120), inside the triangle. With a tolerance of 3 pixels the horizontal line answers at
  // 503 and no longer at 504. Where the two lines cross at (500, 500), the later entry wins
  // because it is the one seen on top.
  const Case test_data[] = {
      {{250, 500}, 0},  {{250, 503}, 0},  {{250, 504}, -1}, {{500, 500}, 1},  {{500, 250}, 1},
      {{120, 880}, 2},  {{150, 860}, 2},  {{900, 300}, 3},  {{903, 300}, 3},  {{710, 890}, 4},
      {{950, 950}, 5},  {{600, 600}, -1}, {{990, 10}, -1},   {{100, 100}, -1},
  };
  for (const Case& c : test_data) {
    EXPECT_EQ(scene.HitTest(view, look, c.click, 3.0), c.entry) << c.click.x << ", " << c.click.y;
  }
}

// A ring whose inner radius is the larger is drawn between its radii all
// the same: its box reaches the larger one, so that a click there finds it
// and a band of the window that only that part reaches draws it.
TEST(DrawingHitTest, ARingReachesItsLargerRadius) {
  struct Case {
    const char* name;
    std::u16string ring;
  };
  const Case test_data[] = {
      {"outer radius larger", u"so 500 500 400 1 0 0 360 100"},
      {"inner radius larger", u"so 500 500 100 1 0 0 360 400"},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    auto d = Parsed({c.ring});
    const TBox box = drawing::EntityBox(*d, 0);
    // The larger radius of 400 around (500, 500) reaches from 100 to 900. The box may be larger
    // than that but not smaller, since a click or a window band outside the box does not look at
    // the ring itself.
    EXPECT_LE(box.left, 100.0);
    EXPECT_GE(box.top, 900.0);
    drawing::TScene scene(*d);
    drawing::TView view;
    view.SetWindow(1000, 1000, 0);
    view.SetBounds({0, 0, 1000, 1000, false});
    drawing::TLook look;
    EXPECT_EQ(scene.HitTest(view, look, {800, 500}, 3.0), 0);   // 300 from the centre
    EXPECT_EQ(scene.HitTest(view, look, {500, 250}, 3.0), 0);
    EXPECT_EQ(scene.HitTest(view, look, {950, 500}, 3.0), -1);  // 450
  }
}

TEST(DrawingTips, KindColourAndLineTypeAsTheGridsSayThem) {
  struct Case {
    const char* name;
    std::vector<std::u16string> lines;
    std::u16string tip;
  };
  // A colour value has red in its lowest byte: 66051 is 0x010203 and so reads RGB(3, 2, 1). A
  // dimension names the colour of its line and of its text apart, and a block, which draws
  // nothing, has no tip.
  const Case test_data[] = {
      {"SXF line", {u"lc102", u"lt32", u"0 0 1 1"},
       u"線\nSXF-No 2 (線色番号 102) red RGB(255, 0, 0)\nSXF-No 2 (線種番号 32) dashed"},
      {"normal circle", {u"lc9", u"lt3", u"ci 0 0 1"}, u"円\n線色 9 (補助色)\n線種 3"},
      {"user-defined SXF colour", {u"lc200", u"lt50", u"ci 0 0 1 0 90 1 0"}, u"円弧\nユーザ定義線色\nユーザ定義線種"},
      {"text", {u"ch 0 0 1 0 \"a"}, u"文字\n線色 2"},
      {"dimension", {u"lc3", u"lt1", u"msg", u"0 0 1 0", u"cs 0 0 1 0 \"1"}, u"寸法\n線: 線色 3\n線種 1\n文字: 線色 2"},
      {"solid of its own colour", {u"lc10 66051", u"sl 0 0 1 0 1 1"}, u"ソリッド\nRGB(3, 2, 1)"},
      {"block", {u"BL 0 0 a"}, u""},
  };
  for (const Case& c : test_data) {
    auto d = Parsed(c.lines);
    // Both texts are turned to UTF-8 so that a failure prints them readably.
    EXPECT_EQ(U8(drawing::EntityTip(*d, 0)), U8(c.tip)) << c.name;
  }
}

// A paint made in steps, as the window makes it between its messages,
// gives the canvas exactly what one paint gives: the same calls in the same
// order, so the same pixels, whatever the steps' sizes. The generated
// selection has every kind and enough entities of one pen that batches go
// to the canvas before the end.
TEST(DrawingPaint, InStepsGivesWhatOnePaintGives) {
  testsupport::ScopedTempDir dir;
  const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
  testsupport::WriteBytes(fn, selection::Generate(40000, selection::FileEncoding::Utf8, 29));
  TJGdata d;
  d.OpenTempFile(fn);
  // The comparison means little on a small drawing: enough entities have to be read for batches to
  // fill up before the paint ends.
  ASSERT_GT(d.EntN, 30000);
  drawing::TScene scene(d);
  struct Case {
    const char* name;
    double zoom;
    std::size_t step;
  };
  const Case test_data[] = {
      {"fitted, one entry a step", 1.0, 1},        {"fitted, 7 a step", 1.0, 7},
      {"fitted, 4096 a step", 1.0, 4096},          {"zoomed in, 13 a step", 6.0, 13},
      {"zoomed in, all in one step", 6.0, 1u << 30},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    drawing::TView view;
    view.SetWindow(400, 300, 10);
    view.SetBounds(scene.Bounds());
    view.ZoomAt(150, 100, c.zoom);
    drawing::TLook look;
    look.picks = drawing::PickColourRows(2, 3);
    RecordingCanvas once, stepped;
    std::vector<std::uint32_t> once_pixels(400 * 300), stepped_pixels(400 * 300);
    // Each raster draws into its own pixel block and has its own canvas behind it, so the two
    // paints share nothing but the scene, the view and the look.
    drawing::TRaster once_raster(once_pixels, 400, 300, &once), stepped_raster(stepped_pixels, 400, 300, &stepped);
    scene.Paint(view, look, once_raster);
    once_raster.Finish();
    drawing::TPaintJob job(scene, view, look, stepped_raster);
    std::size_t steps = 0;
    // Step returns true once the walk is complete, so the loop counts the calls that left
    // something to do. Between steps Done must agree with that answer.
    while (!job.Step(c.step)) {
      ++steps;
      EXPECT_FALSE(job.Done());
      ASSERT_LE(job.Walked(), job.Total());
    }
    EXPECT_TRUE(job.Done());
    EXPECT_TRUE(job.Step(1));  // a finished job stays finished and gives nothing more
    stepped_raster.Finish();
    // The finishing call is not counted. A total of 100 in steps of 7 takes 14 unfinished calls,
    // (100 - 1) / 7, and then the last one; a total of 14 takes one, since the second step already
    // ends the walk.
    EXPECT_EQ(steps, (job.Total() - 1) / std::min(c.step, job.Total()));
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both blocks of 120000
    // pixels.
    EXPECT_TRUE(once_pixels == stepped_pixels);
    ASSERT_EQ(once.ops.size(), stepped.ops.size());
    for (std::size_t k = 0; k < once.ops.size(); ++k) {
      EXPECT_EQ(once.ops[k].what, stepped.ops[k].what) << k;
      EXPECT_EQ(once.ops[k].points, stepped.ops[k].points) << k;
    }
    // And the same calls as the canvas itself gets from one paint.
    RecordingCanvas direct, direct_stepped;
    scene.Paint(view, look, direct);
    // With no raster in between, strokes and fills are recorded as calls as well. Pixels could
    // hide a changed order or a split batch; this comparison, which includes the colours, cannot.
    drawing::TPaintJob job2(scene, view, look, direct_stepped);
    while (!job2.Step(c.step)) {
    }
    ASSERT_EQ(direct.ops.size(), direct_stepped.ops.size());
    for (std::size_t k = 0; k < direct.ops.size(); ++k) {
      EXPECT_EQ(direct.ops[k].what, direct_stepped.ops[k].what) << k;
      EXPECT_EQ(direct.ops[k].colour, direct_stepped.ops[k].colour) << k;
      EXPECT_EQ(direct.ops[k].points, direct_stepped.ops[k].points) << k;
    }
  }
}

// The paint on worker threads, the buffer in bands of rows each drawn
// apart, gives the same pixels and the same text calls as one paint in the
// window's thread, for any number of threads: on a generated selection
// (every kind, many colours over each other), on lines of every colour
// crossing at one place where the order decides what shows, zoomed and
// panned, picked out or not, at 96 and 144 dpi.
TEST(DrawingPaint, BandsOnThreadsGiveWhatOnePaintGives) {
  // Widens byte by byte, which is right for ASCII alone; the one Japanese character below is
  // therefore written as a UTF-16 literal.
  const auto Ascii = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
  testsupport::ScopedTempDir dir;
  const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
  testsupport::WriteBytes(fn, selection::Generate(30000, selection::FileEncoding::Utf8, 7));
  TJGdata generated;
  generated.OpenTempFile(fn);
  ASSERT_GT(generated.EntN, 20000);
  std::vector<std::u16string> crossing;
  // The lines are diameters of one circle, turned by 0.0105 each time, so 300 of them make about
  // half a turn and all meet at the origin. Their colours cycle through 40 values, and every third
  // line is dashed so that what lies beneath shows through the gaps. Circles, solids and texts are
  // mixed in at other intervals.
  for (int k = 0; k < 300; ++k) {
    crossing.push_back(u"lc" + Ascii((std::to_string(101 + k % 40))));
    crossing.push_back(u"lt" + Ascii((std::to_string(k % 3 == 0 ? 33 : 1))));
    const double a = k * 0.0105;
    crossing.push_back(Ascii((std::to_string(-100 * std::cos(a)) + " " + std::to_string(-100 * std::sin(a)) +
                                         " " + std::to_string(100 * std::cos(a)) + " " +
                                         std::to_string(100 * std::sin(a)))));
    if (k % 7 == 0) crossing.push_back(Ascii(("ci 0 0 " + std::to_string(10 + k % 90))));
    if (k % 11 == 0) crossing.push_back(Ascii(("sl -5 -5 " + std::to_string(k % 50) + " 0 0 40")));
    if (k % 13 == 0) crossing.push_back(u"ch 0 0 3 0 \"字" + Ascii((std::to_string(k))));
  }
  auto crossed = Parsed(crossing);
  struct Case {
    const char* name;
    const TJGdata* data;
    double zoom;
    double pan_x, pan_y;
    bool highlight;
    int rows_from, rows_to;
    bool after;
    int line_width, mark_size;
  };
  const Case test_data[] = {
      {"generated, fitted, colour 2 and 3 picked", &generated, 1.0, 0, 0, true, 2, 3, false, 1, 3},
      {"generated, zoomed and panned, nothing dimmed", &generated, 5.0, 37, -23, false, 1, 1, false, 1, 3},
      {"generated, after the mapping, 144 dpi", &generated, 2.0, -11, 9, true, 1, 40, true, 2, 5},
      {"crossing lines, fitted, plain", crossed.get(), 1.0, 0, 0, false, 1, 1, false, 1, 3},
      {"crossing lines, zoomed, every other colour picked", crossed.get(), 30.0, 3, 5, true, 1, 20, false, 2, 5},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    drawing::TScene scene(*c.data);
    // 299 rows cannot be divided evenly by 2, 3 or 7, so the bands get unequal heights and an
    // error at a band's edge has a chance to show.
    constexpr int kW = 401, kH = 299;
    drawing::TView view;
    view.SetWindow(kW, kH, 10);
    view.SetBounds(scene.Bounds());
    view.ZoomAt(150, 100, c.zoom);
    view.PanBy(c.pan_x, c.pan_y);
    drawing::TLook look;
    look.highlight = c.highlight;
    look.picks = drawing::PickColourRows(c.rows_from, c.rows_to);
    look.line_width = look.dash_scale = c.line_width;
    look.mark_size = c.mark_size;
    if (c.after) {
      look.stage = drawing::TStage::kAfter;
      // Every third row gets a new pen, so changed and unchanged colours stand side by side. Rows
      // 1, 4 and 7 become pens 2, 5 and 8, and row 10 starts again with 2; the last row, 256, uses
      // index 356.
      for (int r = 1; r <= 256; r += 3) look.mapping.cl[static_cast<std::size_t>(100 + r)] = 1 + r % 9;
    }
    RecordingCanvas once_texts;
    std::vector<std::uint32_t> once(kW * kH);
    // This paint without threads is the reference for all the thread counts below. Both buffers
    // are cleared to paper first, so the comparison covers the untouched pixels too.
    drawing::TRaster once_raster(once, kW, kH, &once_texts);
    once_raster.Clear(drawing::kPaperColour);
    scene.Paint(view, look, once_raster);
    once_raster.Finish();
    // One thread is tried as well, so that the case of a single band gives the same picture.
    for (const int threads : {1, 2, 3, 7}) {
      SCOPED_TRACE(threads);
      RecordingCanvas texts;
      std::vector<std::uint32_t> pixels(kW * kH);
      drawing::TRaster raster(pixels, kW, kH, &texts);
      raster.Clear(drawing::kPaperColour);
      drawing::TPaintJob job(scene, view, look, raster, threads);
      while (!job.Step(4096)) {
      }
      EXPECT_TRUE(job.Done());
      raster.Finish();
      EXPECT_TRUE(pixels == once);
      // Texts do not end up in the pixel block but go to the canvas behind the raster. Their order
      // must not depend on which band is finished first.
      ASSERT_EQ(texts.ops.size(), once_texts.ops.size());
      for (std::size_t k = 0; k < texts.ops.size(); ++k) {
        EXPECT_EQ(texts.ops[k].what, once_texts.ops[k].what) << k;
        EXPECT_EQ(texts.ops[k].points, once_texts.ops[k].points) << k;
      }
    }
  }
}

// A paint on worker threads given up before it is done (the view changed)
// stops its threads and leaves nothing running; one of an empty selection
// or a buffer of one row is done at once.
TEST(DrawingPaint, BandsGivenUpOrEmptyEndAtOnce) {
  testsupport::ScopedTempDir dir;
  const std::u16string fn = dir.File(u"JWC_TEMP.TXT");
  testsupport::WriteBytes(fn, selection::Generate(20000, selection::FileEncoding::Utf8, 3));
  TJGdata d;
  d.OpenTempFile(fn);
  drawing::TScene scene(d);
  auto none = Parsed({});
  drawing::TScene empty(*none);
  struct Case {
    const char* name;
    const drawing::TScene* scene;
    int width, height;
    // If set, the job is destroyed without a single step, while its threads may be in the middle
    // of the drawing.
    bool give_up;
  };
  const Case test_data[] = {
      {"given up at once", &scene, 800, 600, true},
      {"nothing to draw", &empty, 800, 600, false},
      {"one row", &scene, 300, 1, false},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    drawing::TView view;
    view.SetWindow(c.width, c.height, 0);
    view.SetBounds(c.scene->Bounds());
    drawing::TLook look;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.width) * c.height);
    drawing::TRaster raster(pixels, c.width, c.height, nullptr);
    // The clock runs until after the inner block, so it includes the job's destructor, which has
    // to stop and join the threads before the scene and the pixels can go away.
    const auto start = std::chrono::steady_clock::now();
    {
      // Eight threads are more than the single row of the last case can use.
      drawing::TPaintJob job(*c.scene, view, look, raster, 8);
      if (!c.give_up) {
        while (!job.Step(1)) {
        }
      }
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
  }
}

// A polyline's dash pattern goes on along its whole length, round every
// corner, as one polyline of the pixel walk draws it; another polyline and
// a lone segment start their own. At one pixel per unit on whole pixels
// the walk's steps are the segments' runs, so the pixels are exact.
TEST(DrawingPaint, PolylineDashesGoOnRoundEveryCorner) {
  using Points = std::vector<TScreenPoint>;
  struct Case {
    const char* name;
    std::vector<std::u16string> lines;
    std::vector<Points> polylines;  // as the window shows them: x + 10, 81 - y
  };
  // The three runs are the same in each row, and only their grouping differs. In the first row the
  // pattern reaches the corner at (107, 81) after 97 steps and goes on from there; the lone
  // segments begin it anew at each corner.
  const Case test_data[] = {
      {"one polyline",
       {u"pl", u"0 0 97 0", u"97 0 97 41", u"97 41 30 71", u"#"},
       {{{10, 81}, {107, 81}, {107, 40}, {40, 10}}}},
      {"two polylines",
       {u"pl", u"0 0 97 0", u"97 0 97 41", u"#", u"pl", u"97 41 30 71", u"30 71 0 71", u"#"},
       {{{10, 81}, {107, 81}, {107, 40}}, {{107, 40}, {40, 10}, {10, 10}}}},
      {"lone segments",
       {u"0 0 97 0", u"97 0 97 41", u"97 41 30 71"},
       {{{10, 81}, {107, 81}}, {{107, 81}, {107, 40}}, {{107, 40}, {40, 10}}}},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    std::vector<std::u16string> lines = {u"lc102", u"lt33"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    auto d = Parsed(lines);
    drawing::TScene scene(*d);
    // 97 x 71 units and a margin of 10 on each side make exactly 117 x 91 pixels, so the fitted
    // scale is 1 and the corners fall on whole pixels. Any other size would round them and the
    // expected pixels would no longer match; the assertions below guard this.
    constexpr int kW = 117, kH = 91;
    drawing::TView view;
    view.SetWindow(kW, kH, 10);
    view.SetBounds(scene.Bounds());
    ASSERT_EQ(view.Scale(), 1.0);
    ASSERT_TRUE(Near(view.ToScreen({0, 0}), {10, 81}));
    drawing::TLook look;
    look.highlight = false;
    std::vector<std::uint32_t> drawn(kW * kH), expected(kW * kH);
    drawing::TRaster raster(drawn, kW, kH, nullptr), plain(expected, kW, kH, nullptr);
    raster.Clear(drawing::kPaperColour);
    plain.Clear(drawing::kPaperColour);
    scene.Paint(view, look, raster);
    const drawing::TStroke stroke{0x0000FF, 1, drawing::Dashes(33), 1};
    ASSERT_FALSE(stroke.dashes.empty());
    // Each polyline goes out in a call of its own with one run, so the pattern starts at its
    // beginning for each of them, as the scene is expected to do.
    for (const Points& p : c.polylines) {
      const int count[] = {static_cast<int>(p.size())};
      plain.Lines(stroke, p, count);
    }
    EXPECT_TRUE(drawn == expected);
  }
}

// The picture shown at once after a pan or a zoom, while the new one is
// drawn: the old pixels moved, or scaled by the nearest pixel, paper where
// the old picture does not reach.
TEST(DrawingRaster, RemapMovesAndScalesThePictureShown) {
  constexpr std::uint32_t kInk = 0x000000, kPaper = 0xFFFFFF;
  // A 4 x 3 picture: column x of row y holds y * 4 + x + 1.
  std::vector<std::uint32_t> from(12);
  // The values run from 1 to 12 and leave 0 free to mean paper in the table.
  for (std::size_t k = 0; k < from.size(); ++k) from[k] = static_cast<std::uint32_t>(k + 1);
  struct Case {
    const char* name;
    int width, height;
    double scale, dx, dy;
    std::vector<std::uint32_t> to;  // 0: paper
  };
  // Scale and offset lead from a new pixel back to the old one: new x takes old x * scale + dx. At
  // scale 0.5 the columns 0 to 3 give 0, 0.5, 1 and 1.5, halves go up, and the old columns are 0,
  // 1, 1 and 2. An offset of -1 therefore moves the picture right, and column 0 finds nothing.
  const Case test_data[] = {
      {"unmoved", 4, 3, 1.0, 0.0, 0.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"panned right and down by 1", 4, 3, 1.0, -1.0, -1.0, {0, 0, 0, 0, 0, 1, 2, 3, 0, 5, 6, 7}},
      {"panned left by 2", 4, 3, 1.0, 2.0, 0.0, {3, 4, 0, 0, 7, 8, 0, 0, 11, 12, 0, 0}},
      {"zoomed in twice around the top left", 4, 3, 0.5, 0.0, 0.0, {1, 2, 2, 3, 5, 6, 6, 7, 5, 6, 6, 7}},
      {"zoomed out twice", 4, 3, 2.0, 0.0, 0.0, {1, 3, 0, 0, 9, 11, 0, 0, 0, 0, 0, 0}},
      {"a larger window", 5, 4, 1.0, 0.0, 0.0, {1, 2, 3, 4, 0, 5, 6, 7, 8, 0, 9, 10, 11, 12, 0, 0, 0, 0, 0, 0}},
      {"far away", 4, 3, 1.0, 1e300, -1e300, std::vector<std::uint32_t>(12, 0)},
      {"not a number", 4, 3, std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, std::vector<std::uint32_t>(12, 0)},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    // The target starts as ink, which no expected picture contains, so a pixel that Remap does not
    // write is found, also where paper is due.
    std::vector<std::uint32_t> to(static_cast<std::size_t>(c.width * c.height), kInk);
    drawing::TRaster::Remap(from, 4, 3, to, c.width, c.height, c.scale, c.dx, c.dy, drawing::kPaperColour);
    std::vector<std::uint32_t> want = c.to;
    for (std::uint32_t& v : want) {
      if (v == 0) v = kPaper;
    }
    EXPECT_EQ(to, want);
  }
}

TEST(DrawingRaster, LinesDashesWidthsAndFillsAsGdiDrawsThem) {
  constexpr drawing::TRgb kRed = 0x0000FF;
  static constexpr int kDash[] = {2, 1};
  struct Case {
    const char* name;
    bool fill;
    std::vector<TScreenPoint> points;
    int width;
    std::span<const int> dashes;
    std::vector<std::string> rows;  // the top 4 rows of 8 pixels: '#' drawn
  };
  // A line leaves out its last pixel, so x 1 to 6 draws five. The pattern of 2 and 1 gives two
  // drawn pixels and one gap. A line two wide takes the row beneath as well. The rectangle from
  // (1, 1) to (5, 3) fills x 1 to 4 and y 1 to 2, without its right and lower edges, so neighbours
  // sharing an edge do not overlap.
  const Case test_data[] = {
      {"line, end not drawn", false, {{1, 1}, {6, 1}}, 1, {}, {"........", ".#####..", "........", "........"}},
      {"dashed", false, {{0, 1}, {8, 1}}, 1, kDash, {"........", "##.##.##", "........", "........"}},
      {"two wide", false, {{1, 1}, {6, 1}}, 2, {}, {"........", ".#####..", ".#####..", "........"}},
      {"vertical", false, {{2, 0}, {2, 3}}, 1, {}, {"..#.....", "..#.....", "..#.....", "........"}},
      {"outside is cut", false, {{-16, 2}, {24, 2}}, 1, {}, {"........", "........", "########", "........"}},
      {"filled rectangle", true, {{1, 1}, {5, 1}, {5, 3}, {1, 3}}, 1, {}, {"........", ".####...", ".####...", "........"}},
      {"filled beyond the edges", true, {{-16, -16}, {24, -16}, {24, 2}, {-16, 2}}, 1, {},
       {"########", "########", "........", "........"}},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> pixels(8 * 8);
    drawing::TRaster raster(pixels, 8, 8, nullptr);
    raster.Clear(drawing::kPaperColour);
    // The counts say how many points each run or outline has. Here one run takes all the points.
    const int count[] = {static_cast<int>(c.points.size())};
    if (c.fill) raster.Fills(kRed, c.points, count);
    else raster.Lines({kRed, c.width, c.dashes, 1}, c.points, count);
    for (int y = 0; y < 4; ++y) {
      std::string row;
      // Reading through At gives the colour in the same byte order as kRed, whatever order the
      // pixel block uses.
      for (int x = 0; x < 8; ++x) row += raster.At(x, y) == kRed ? '#' : '.';
      EXPECT_EQ(row, c.rows[static_cast<std::size_t>(y)]) << "row " << y;
    }
  }
}

// Fills by the plain rule, all crossings of an outline in one sorted list,
// to hold the raster's quicker ways to.
std::vector<std::uint32_t> ReferenceFill(const std::vector<TScreenPoint>& poly, int size) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size * size), 0);
  std::vector<double> crossings;
  const std::size_t n = poly.size();
  // j trails i by one point and starts at the last, so the closing edge from the last point to the
  // first is included without the outline repeating its start.
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const TScreenPoint& p = poly[i];
    const TScreenPoint& q = poly[j];
    // A level edge crosses no row's middle line, and its slope would divide by zero.
    if (p.y == q.y) continue;
    const TScreenPoint& lo = p.y < q.y ? p : q;
    const TScreenPoint& hi = p.y < q.y ? q : p;
    // The lower end belongs to the edge and the upper one does not, so a corner between two edges
    // counts once when the outline passes through and twice or not at all at a peak. This keeps
    // the number of crossings in each row even, which the pairing below relies on.
    const int first = std::max(lo.y, 0), last = std::min(hi.y - 1, size - 1);
    const double slope = static_cast<double>(hi.x - lo.x) / (hi.y - lo.y);
    for (int y = first; y <= last; ++y) {
      const double x = lo.x + (y + 0.5 - lo.y) * slope;
      // Row and x are packed into one number so that a plain sort orders by row and then by x. For
      // a size of 48, x is held between -100 and 148 and becomes 100 to 348 after the 200 is
      // added, far below the 65536 of a row. Holding x back moves only crossings that lie outside
      // the block anyway.
      crossings.push_back(static_cast<double>(y) * 65536.0 + std::clamp(x, -100.0, size + 100.0) + 200.0);
    }
  }
  std::sort(crossings.begin(), crossings.end());
  // Within a row the inside runs from the first crossing to the second, from the third to the
  // fourth and so on, so an area covered twice stays empty. The check that both ends have the same
  // row would fail if a row had an odd number.
  for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
    const int y = static_cast<int>(crossings[k] / 65536.0);
    EXPECT_EQ(static_cast<int>(crossings[k + 1] / 65536.0), y);
    const double xa = crossings[k] - y * 65536.0 - 200.0, xb = crossings[k + 1] - y * 65536.0 - 200.0;
    // A pixel belongs to the run if its centre lies in it, the left end included and the right end
    // not. From 1 to 5 this gives ceil(0.5) = 1 and ceil(4.5) - 1 = 4, the same four pixels as in
    // the rectangle test above.
    const int x0 = std::max(0, static_cast<int>(std::ceil(xa - 0.5)));
    const int x1 = std::min(size - 1, static_cast<int>(std::ceil(xb - 0.5)) - 1);
    for (int x = x0; x <= x1; ++x) pixels[static_cast<std::size_t>(y * size + x)] = 1;
  }
  return pixels;
}

TEST(DrawingRaster, FillsDrawWhatThePlainRuleDraws) {
  constexpr int kSize = 48;
  std::uint32_t seed = 7;
  // A small generator of our own with a fixed start gives the same outlines on every run and
  // platform, so a failing round can be repeated. The low bits of such a generator are weak and
  // are shifted out; the unsigned product wraps by definition.
  const auto next = [&seed](int below) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(below));
  };
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const int n = 3 + next(round % 3 == 0 ? 60 : 8);
    // Every fourth round spreads the points from -20 to 67, beyond all four edges of the 48 pixel
    // block, to exercise the clipping. The number of points is 3 to 10, and in every third round
    // up to 62. The outlines cross themselves freely.
    const int reach = round % 4 == 0 ? kSize + 40 : kSize, off = round % 4 == 0 ? -20 : 0;
    std::vector<TScreenPoint> poly;
    for (int k = 0; k < n; ++k) poly.push_back({off + next(reach), off + next(reach)});
    std::vector<std::uint32_t> pixels(kSize * kSize);
    drawing::TRaster raster(pixels, kSize, kSize, nullptr);
    raster.Clear(0x000000);
    const int count[] = {n};
    raster.Fills(0xFFFFFF, poly, count);
    // The raster's pixels are reduced to 0 and 1, the form in which the reference gives its
    // result.
    for (std::uint32_t& v : pixels) v = v != 0 ? 1 : 0;
    ASSERT_TRUE(pixels == ReferenceFill(poly, kSize));
  }
}

// A polyline one pixel wide by Bresenham's walk, one pixel at a time, its
// dash pattern running on across the corners, the end not drawn; 1 where
// drawn.
std::vector<std::uint32_t> ReferenceDashedLine(const std::vector<TScreenPoint>& points, std::span<const int> dashes,
                                               int scale, int size) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size * size), 0);
  // walked counts the steps over all segments and is not reset at a corner; that alone makes the
  // pattern run on. One period is the sum of all dashes and gaps times the scale and must not be
  // 0, as it is divided by.
  long long walked = 0, period = 0;
  for (const int d : dashes) period += d * scale;
  for (std::size_t k = 1; k < points.size(); ++k) {
    const TScreenPoint a = points[k - 1], b = points[k];
    const int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int err = dx - dy, x = a.x, y = a.y;
    // Each segment draws its first pixel and stops before its last. The next segment begins there,
    // so a corner is drawn and counted once, and the end of the whole polyline stays undrawn.
    for (int n = std::max(dx, dy); n > 0; --n, ++walked) {
      // Finds the place within the period and then the dash or gap it falls in; even parts are
      // drawn. With 3, 2, 1, 2 at scale 1 the period is 8: step 12 is at 4, past the first dash by
      // 1, so in the gap.
      long long at = walked % period;
      std::size_t part = 0;
      while (at >= dashes[part] * scale) at -= dashes[part++] * scale;
      // A step outside the block is not drawn but still counts, so the pattern inside does not
      // depend on how much of the line is cut off.
      if (part % 2 == 0 && x >= 0 && y >= 0 && x < size && y < size) pixels[static_cast<std::size_t>(y * size + x)] = 1;
      // Both conditions test the error as it was before either correction, hence the copy. If both
      // hold, the walk takes a diagonal step.
      const int e2 = 2 * err;
      if (e2 > -dy) err -= dy, x += sx;
      if (e2 < dx) err += dx, y += sy;
    }
  }
  return pixels;
}

// Thin lines inside the block and outlines of few points take shorter
// ways; they draw the very pixels of the general ones (a dash pattern whose
// first dash is longer than any line; the plain walk one pixel at a time;
// each outline point given three times, so more points than the short way
// takes).
TEST(DrawingRaster, ShortWaysDrawWhatTheGeneralOnesDraw) {
  // The first dash is over a million pixels. The polylines here have at most 8 points, no more
  // than 79 pixels apart on either axis, so its end is not reached and the line comes out
  // unbroken, though drawn as a dashed one.
  static constexpr int kAlwaysOn[] = {1 << 20, 1};
  constexpr int kSize = 48;
  std::uint32_t seed = 29;
  const auto next = [&seed](int below) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(below));
  };
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::uint32_t> quick(kSize * kSize), general(kSize * kSize);
    drawing::TRaster a(quick, kSize, kSize, nullptr), b(general, kSize, kSize, nullptr);
    a.Clear(drawing::kPaperColour);
    b.Clear(drawing::kPaperColour);
    const int n = 2 + next(7);
    std::vector<TScreenPoint> points, tripled;
    for (int k = 0; k < n; ++k) {
      // Mostly inside; some rounds reach out of the block.
      const int reach = round % 5 == 0 ? kSize + 32 : kSize;
      const int off = round % 5 == 0 ? -16 : 0;
      points.push_back({off + next(reach), off + next(reach)});
      // Repeating a point adds edges of no length, which change no pixel but raise the number of
      // points.
      tripled.insert(tripled.end(), 3, points.back());
    }
    const int count[] = {n}, count3[] = {3 * n};
    // Two rounds in four compare plain lines, one dashed lines against the reference walk, and the
    // last one fills.
    if (round % 4 == 0 || round % 4 == 1) {
      a.Lines({0x0000FF, 1, {}, 1}, points, count);
      b.Lines({0x0000FF, 1, kAlwaysOn, 1}, points, count);
    } else if (round % 4 == 2) {
      static constexpr int kPattern[] = {3, 2, 1, 2};
      // The scale follows the round and takes 1, 2 and 3 in turn; the reference gets the same one,
      // since it stretches dashes and gaps alike.
      a.Lines({0x0000FF, 1, kPattern, 1 + round % 3}, points, count);
      general = ReferenceDashedLine(points, kPattern, 1 + round % 3, kSize);
      for (std::uint32_t& v : quick) v = v == 0xFF0000 ? 1 : 0;  // the DIB's red, 0x00RRGGBB
    } else {
      a.Fills(0x0000FF, points, count);
      b.Fills(0x0000FF, tripled, count3);
    }
    ASSERT_TRUE(quick == general);
  }
}

// ------------------------------------------------------------- hostile

TEST(DrawingHostile, NoCrashNoHangNothingOutsideTheWindow) {
  const std::u16string long_text(100000, u'字');
  std::u16string control_text = u"a";
  // All control characters from 0 to 31 are appended, the zero character included, so the text
  // cannot be handled as one that ends at a zero.
  for (char16_t c = 0; c < 0x20; ++c) control_text += c;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  using Spoil = std::function<void(TJGdata&)>;
  struct Case {
    const char* name;
    std::vector<std::u16string> lines;
    int repeat = 1;  // the last line this many times
    // Runs after the parse and before the scene is made, so the scene's bounds already have to
    // deal with the spoiled values.
    Spoil spoil = nullptr;  // values the reader never gives
  };
  const Case test_data[] = {
      {"NaN", {u"2 2 1 1", u"ci 2 0 1", u"0 0 1 1"}, 1,
       [=](TJGdata& d) { d.EntLine[0].x1 = kNaN, d.EntCirc[0].cr = kNaN; }},
      {"infinity", {u"2 0 1 1", u"ci 0 0 3", u"ch 0 0 1 0 \"a", u"0 0 1 1"}, 1,
       [=](TJGdata& d) { d.EntLine[0].x1 = kInf, d.EntCirc[0].cr = -kInf, d.EntText[0].mh = kInf; }},
      {"huge text height", {u"ch 0 0 1 0 \"abc", u"0 0 1 1"}, 1, [](TJGdata& d) { d.EntText[0].mh = 1e300; }},
      {"1e308", {u"1e308 1e308 -1e308 -1e308", u"ci 1e308 1e308 1e308", u"0 0 1 1"}},
      {"every entity at one point", {u"5 5 5 5", u"ci 5 5 0", u"pt 5 5", u"sl 5 5 5 5 5 5 5 5"}},
      {"one entity", {u"0 0 1 1"}},
      {"none", {}},
      {"arc with ratio 0", {u"ci 0 0 10 0 360 0 45"}},
      {"arc of radius 1e300", {u"ci 0 0 1e300 0 90 1 0", u"0 0 1 1"}},
      {"huge angles", {u"ci 0 0 1 1e308 -1e308 1 1e308"}},
      {"long text", {u"ch 0 0 1 0 \"" + long_text}},
      {"control characters", {u"ch 0 0 1 0 \"" + control_text}},
      {"a million texts at one spot", {u"ch 0 0 1 0 \"abc"}, 1000000},
      {"rings inside out", {u"so 0 0 1 1 0 0 360 5", u"sg 0 0 1e300 1e300 1e300 1e300 1e300 1e300"}},
  };
  for (const Case& c : test_data) {
    SCOPED_TRACE(c.name);
    auto d = Parsed(c.lines);
    TJGdataProbe probe(*d);
    // Starts at 1 because Parsed has read the last line once. With no repeats the loop does not
    // run, so the case without lines does not ask for its last one.
    for (int k = 1; k < c.repeat; ++k) probe.ParseTempLine(c.lines.back());
    if (c.spoil) c.spoil(*d);
    drawing::TScene scene(*d);
    drawing::TView view;
    view.SetWindow(1200, 800, 10);
    view.SetBounds(scene.Bounds());
    drawing::TLook look;
    look.highlight = false;
    // The view is carried from step to step: the pans act on a view zoomed to its limits, not on a
    // fresh one, and the bounds have to hold after every combination.
    const std::vector<std::string> steps = {"fit", "zoom 1e300", "zoom 1e-300", "pan", "zoom 10", "pan"};
    for (const std::string& step : steps) {
      if (step == "fit") view.Fit();
      if (step == "zoom 1e300") view.ZoomAt(600, 400, 1e300);
      if (step == "zoom 1e-300") view.ZoomAt(0, 0, 1e-300);
      if (step == "zoom 10") view.ZoomAt(1199, 1, 10);
      if (step == "pan") view.PanBy(1e300, -1e300);
      const auto start = std::chrono::steady_clock::now();
      RecordingCanvas canvas;
      scene.Paint(view, look, canvas);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_LT(seconds, 10.0) << step;
      // A stroke may end up to 16 pixels outside the window. Further out it must have been cut,
      // however large the coordinates were, which keeps the numbers handed to the canvas small.
      EXPECT_TRUE(canvas.AllInside(1200, 800, 16)) << step;
      for (const Op& op : canvas.ops) {
        if (op.what.rfind("text", 0) == 0) {
          // The height follows the five characters of "text ", and the conversion stops at the
          // blank after it. Even a text 1e300 units high may ask for a font of 2000 pixels at
          // most.
          EXPECT_LE(std::stoi(op.what.substr(5)), 2000) << step;
        }
      }
      EXPECT_TRUE(std::isfinite(view.Scale()) && view.Scale() > 0.0) << step;
      (void)scene.HitTest(view, look, {600, 400}, 3.0);
      // On worker threads in bands: bounded too, and the pixels of one paint.
      std::vector<std::uint32_t> one(1200 * 800), bands(1200 * 800);
      // Both blocks start at zero and are not cleared to paper, which is enough as they are
      // compared with each other alone.
      drawing::TRaster one_raster(one, 1200, 800, nullptr), bands_raster(bands, 1200, 800, nullptr);
      scene.Paint(view, look, one_raster);
      const auto bands_start = std::chrono::steady_clock::now();
      {
        // The job ends with the inner block, so the time measured below includes the stopping of
        // its threads.
        drawing::TPaintJob job(scene, view, look, bands_raster, 4);
        while (!job.Step(4096)) {
        }
      }
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - bands_start).count(), 10.0) << step;
      EXPECT_TRUE(one == bands) << step;
    }
  }
}

TEST(DrawingHostile, NothingToDrawIsEmpty) {
  auto none = Parsed({});
  EXPECT_TRUE(drawing::TScene(*none).Empty());
  auto blocks = Parsed({u"BL 0 0 a", u"1 0 0 0"});
  // An infinite end leaves the line nothing that could be drawn, so a block and such a line
  // together still make an empty scene. A line of no length, below, does count, as it has a place
  // to be shown at.
  blocks->EntLine[0].y2 = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(drawing::TScene(*blocks).Empty());
  auto one = Parsed({u"0 0 0 0"});
  EXPECT_FALSE(drawing::TScene(*one).Empty());
}

TEST(DrawingMemory, SixteenBytesPerEntityBeyondTheContainer) {
  auto d = Parsed({u"0 0 1 1"});
  TJGdataProbe probe(*d);
  for (int k = 1; k < 1000; ++k) probe.ParseTempLine(u"0 0 1 1");
  drawing::TScene scene(*d);
  // The limit of 16 bytes for each of the 1000 entities leaves room for little more than a few
  // numbers per entry. Copying coordinates into the scene would break it: the four doubles of a
  // line alone take 32 bytes.
  EXPECT_LE(scene.Bytes(), 16u * 1000u);
}

}  // namespace
