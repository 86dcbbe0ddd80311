// The value rules that the output commands and the appends share: which
// shapes, texts and dimensions are dropped, and what a mark's size and code
// and the codes of the arc solids and a text's variant number become.

#include "JwwValueRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace jwwrules;

constexpr double kNear = 1e-11;  // within the tolerance
constexpr double kFar = 1e-9;    // beyond it

TEST(ValueRules, IsDegenerateTriangle) {
  const struct {
    double x1, y1, x2, y2, x3, y3;
    bool degenerate;
  } test_data[] = {
      {0, 0, 1, 0, 0, 1, false},
      {0, 0, 0, 0, 0, 1, true},            // first and second coincide
      {0, 0, 1, 0, 1, 0, true},            // second and third
      {0, 0, 1, 0, 0, 0, true},            // third and first
      {0, 0, kNear, kNear, 0, 1, true},    // within the tolerance
      {0, 0, kFar, 0, 0, 1, false},        // beyond it
      {0, 0, 1, 1, 2, 2, false},           // collinear but distinct corners
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(IsDegenerateTriangle(t.x1, t.y1, t.x2, t.y2, t.x3, t.y3), t.degenerate)
        << t.x1 << "," << t.y1 << " " << t.x2 << "," << t.y2 << " " << t.x3 << "," << t.y3;
  }
}

TEST(ValueRules, IsDegenerateArcSolid) {
  const struct {
    double r, h;
    bool degenerate;
  } test_data[] = {
      {1, 1, false},  {1, -1, false},    {0, 1, true},    {-1, 1, true}, {kNear, 1, true},
      {kFar, 1, false}, {1, 0, true},    {1, kNear, true}, {1, -kNear, true}, {1, -kFar, false},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(IsDegenerateArcSolid(t.r, t.h), t.degenerate) << t.r << " " << t.h;
  }
}

TEST(ValueRules, SolidCodes) {
  const struct {
    int cod;
    bool arc_solid;  // "sc"
    bool se_solid;   // "se"
  } test_data[] = {
      {-2, false, false}, {-1, true, false},  {0, true, true},     {1, false, false},
      {4, false, false},  {5, true, false},   {6, false, false},   {99, false, false},
      {100, true, true},  {101, false, false}, {-100, false, false},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(IsArcSolidCode(t.cod), t.arc_solid) << t.cod;
    EXPECT_EQ(IsSeSolidCode(t.cod), t.se_solid) << t.cod;
  }
}

TEST(ValueRules, MarkSize) {
  const struct {
    double bai, expected;
  } test_data[] = {
      {0, 1}, {kNear, 1}, {-kNear, 1}, {kFar, kFar}, {-kFar, -kFar}, {2.5, 2.5}, {-3, -3},
  };
  for (const auto& t : test_data) EXPECT_EQ(MarkSize(t.bai), t.expected) << t.bai;
}

TEST(ValueRules, MarkCode) {
  const struct {
    int cod, expected;
  } test_data[] = {
      {-8, -3}, {-7, -7}, {-3, -3}, {0, 0}, {1, 1}, {11, 11}, {12, -3}, {-1000, -3}, {1000, -3},
  };
  for (const auto& t : test_data) EXPECT_EQ(MarkCode(t.cod), t.expected) << t.cod;
}

TEST(ValueRules, TextVariantValue) {
  const struct {
    int no, expected;
  } test_data[] = {
      {-1, 0}, {0, 0}, {1, 1}, {2, 2}, {9, 9}, {10, 0}, {-1000, 0}, {1000, 0},
  };
  for (const auto& t : test_data) EXPECT_EQ(TextVariantValue(t.no), t.expected) << t.no;
}

TEST(ValueRules, IsDroppedText) {
  const struct {
    double x2, y2;
    std::u16string text;
    bool dropped;
  } test_data[] = {
      {1, 0, u"a", false},
      {0, 1, u"a", false},
      {0, 0, u"a", true},               // no direction
      {kNear, -kNear, u"a", true},      // within the tolerance
      {kFar, 0, u"a", false},           // beyond it
      {1, 0, u"", true},                // empty
      {1, 0, u" \u3000\t", true},       // blanks and control units only
      {1, 0, u" a ", false},
      {1, 0, u"\u00A0", false},         // a no-break space is not blank
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(IsDroppedText(t.x2, t.y2, t.text), t.dropped)
        << t.x2 << "," << t.y2 << " text of " << t.text.size() << " units";
  }
}

TEST(ValueRules, IsDroppedDim) {
  const struct {
    double lx1, ly1, lx2, ly2, tx2, ty2;
    bool dropped;
  } test_data[] = {
      {0, 0, 10, 0, 1, 0, false},
      {0, 0, 10, 0, 0, -1, false},
      {5, 5, 5, 5, 1, 0, true},               // a line without length
      {0, 0, kNear, kNear, 1, 0, true},       // within the tolerance
      {0, 0, kFar, 0, 1, 0, false},           // beyond it
      {0, 0, 10, 0, 0, 0, true},              // a text without direction
      {0, 0, 10, 0, kNear, -kNear, true},
      {0, 0, 10, 0, 0, kFar, false},
  };
  for (const auto& t : test_data) {
    EXPECT_EQ(IsDroppedDim(t.lx1, t.ly1, t.lx2, t.ly2, t.tx2, t.ty2), t.dropped)
        << t.lx1 << "," << t.ly1 << " " << t.lx2 << "," << t.ly2 << " " << t.tx2 << ","
        << t.ty2;
  }
}

}  // namespace
