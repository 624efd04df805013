// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/plot_scale.h"
#include "tests/support/comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quirel {
namespace {

// NaN and the two infinities are passed to every function under test, to check what each one
// returns for input that is not finite.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct SplitCase {
  float x;
  float mantissa;
  int exponent;
};

// Each SplitCase runs once through GivesMantissaAndExponent.
class NumSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(NumSplitTest, GivesMantissaAndExponent) {
  const SplitCase c = GetParam();
  // Both outputs start at 99, so a call that leaves them unwritten fails the checks below.
  float m = 99;
  int p = 99;
  Num_Split(c.x, m, p);
  // The mantissa is compared within 1e-5, so the float rounding of an input such as 0.036f does
  // not fail the case.
  EXPECT_NEAR(m, c.mantissa, 1e-5) << c.x;
  EXPECT_EQ(p, c.exponent) << c.x;
}

// Zero, NaN and both infinities all give mantissa 0 and exponent -100. The smallest subnormal,
// 1.4e-45f, gives 1.4013 and -45. 9.99 stays at exponent 0, while 10 moves up to 1 with mantissa
// 1.
INSTANTIATE_TEST_SUITE_P(Cases, NumSplitTest,
                         ::testing::Values(SplitCase{0.036f, 3.6f, -2}, SplitCase{-250, -2.5f, 2},
                                           SplitCase{0, 0, -100}, SplitCase{1, 1, 0}, SplitCase{9.99f, 9.99f, 0},
                                           SplitCase{10, 1, 1}, SplitCase{1e-30f, 1, -30}, SplitCase{1.4e-45f, 1.4013f, -45},
                                           SplitCase{3e38f, 3, 38}, SplitCase{kNaN, 0, -100},
                                           SplitCase{kInf, 0, -100}, SplitCase{-kInf, 0, -100}));

// The name is only printed with a failing check, to tell the cases apart.
struct NiceCase {
  const char* name;
  float min, max;
  float first, newmax, step, sub;
};

class NiceScaleTest : public ::testing::TestWithParam<NiceCase> {};

TEST_P(NiceScaleTest, RoundsToNiceSteps) {
  const NiceCase c = GetParam();
  float min = c.min, max = c.max, first = 0, step = 0, sub = 0;
  ASSERT_TRUE(Nice_Scale(min, max, first, step, sub)) << c.name;
  EXPECT_FLOAT_EQ(min, c.min) << c.name;  // never changed
  EXPECT_FLOAT_EQ(first, c.first) << c.name;
  EXPECT_FLOAT_EQ(max, c.newmax) << c.name;
  EXPECT_FLOAT_EQ(step, c.step) << c.name;
  EXPECT_FLOAT_EQ(sub, c.sub) << c.name;
}

// The first value is min rounded down to a multiple of the step, for example 13 to 10. The new max
// lies strictly above the old one: 0..100 ends at 120, not 100. In every case here sub is a fifth
// or a half of step, for example 100 and 20, or 20 and 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, NiceScaleTest,
    ::testing::Values(NiceCase{"furnace 0..700", 0, 700, 0, 800, 100, 20},
                      NiceCase{"k default -200..0", -200, 0, -200, 50, 50, 10},
                      NiceCase{"cryostat -200..50", -200, 50, -200, 100, 50, 10},
                      NiceCase{"max already a multiple moves up", 0, 100, 0, 120, 20, 10},
                      NiceCase{"min off the grid", 13, 87, 10, 90, 10, 2},
                      NiceCase{"tenths without float noise", 0.3f, 1.0f, 0.3f, 1.1f, 0.1f, 0.02f},
                      NiceCase{"negative range", -2500, 500, -2500, 1000, 500, 100},
                      NiceCase{"reciprocal default", -0.005f, 0, -0.005f, 0.0005f, 0.0005f, 0.0001f},
                      NiceCase{"zero width uses 1e-6", 0, 0, 0, 0.000001f, 0.000001f, 0.0000005f},
                      NiceCase{"reversed still ends", 100, 0, 100, 20, 20, 10}));

// Each refusal returns false and leaves the outputs at the sentinel 7. The last pair is finite,
// but its width of 6e38 is more than a float can hold.
TEST(NiceScale, RefusesNonFiniteAndOverflow) {
  struct {
    float min, max;
  } bad[] = {{kNaN, 1}, {0, kNaN}, {-kInf, 0}, {0, kInf}, {-3e38f, 3e38f}};
  for (auto b : bad) {
    float min = b.min, max = b.max, first = 7, step = 7, sub = 7;
    EXPECT_FALSE(Nice_Scale(min, max, first, step, sub)) << b.min << " " << b.max;
    EXPECT_EQ(first, 7);
    EXPECT_EQ(step, 7);
  }
}

// With ±1e30 the width is still finite, so the call must succeed and still give a range that
// covers the input.
TEST(NiceScale, HugeButFiniteRangesEnd) {
  float min = -1e30f, max = 1e30f, first = 0, step = 0, sub = 0;
  ASSERT_TRUE(Nice_Scale(min, max, first, step, sub));
  EXPECT_GT(max, 1e30f);
  EXPECT_LE(first, min);
}

struct DataCase {
  const char* name;
  std::vector<float> values;
  bool atleast10;
  float minmag;
  float min, max, step, sub;  // expected (start values are -1, -1, -1, -1)
};

// The outputs start at -1, and a case that expects -1 everywhere means Data_Scale wrote nothing.
// That happens for an empty array, for only non-finite values, for values below minmag with
// atleast10 off, and for all zeros with minmag 0.
class DataScaleTest : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataScaleTest, FitsTheValues) {
  const DataCase c = GetParam();
  float min = -1, max = -1, step = -1, sub = -1;
  Data_Scale(c.values.data(), c.values.size(), min, max, step, sub, c.atleast10, c.minmag);
  EXPECT_FLOAT_EQ(min, c.min) << c.name;
  EXPECT_FLOAT_EQ(max, c.max) << c.name;
  EXPECT_FLOAT_EQ(step, c.step) << c.name;
  EXPECT_FLOAT_EQ(sub, c.sub) << c.name;
}

// In "one point", the single value 583 gives a range that starts at 0 and reaches 600 in steps of
// 100. In "non-finite ignored", NaN and Inf are skipped, so only 20 and 40 set the range 20..45.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataScaleTest,
    ::testing::Values(DataCase{"k 0..80", {0, 40, 80}, true, 10, 0, 90, 10, 2},
                      DataCase{"all equal 300", {300, 300, 300}, true, 10, 0, 350, 50, 10},
                      DataCase{"all equal negative", {-300, -300}, false, 10, -300, 50, 50, 10},
                      DataCase{"small values left alone", {0.001f, 0.004f}, false, 10, -1, -1, -1, -1},
                      DataCase{"atleast10 lifts small k", {0, 2}, true, 10, 0, 12, 2, 1},
                      DataCase{"no magnitude floor", {0.001f, 0.01f}, false, 0, 0.001f, 0.011f, 0.001f, 0.0002f},
                      DataCase{"non-finite ignored", {kNaN, 20, kInf, 40}, false, 10, 20, 45, 5, 1},
                      DataCase{"only non-finite", {kNaN, kInf}, false, 10, -1, -1, -1, -1},
                      DataCase{"empty", {}, false, 10, -1, -1, -1, -1},
                      DataCase{"all zero without floor", {0, 0}, false, 0, -1, -1, -1, -1},
                      DataCase{"one point", {583}, false, 10, 0, 600, 100, 20}));

// The bounds may come in either order. A value just past the upper bound, 10.0000005, still counts
// as inside, but 10.00001 does not. NaN is never inside.
TEST(Range, InRangeHasTolerance) {
  EXPECT_TRUE(In_Range(5, 0, 10));
  EXPECT_TRUE(In_Range(5, 10, 0));
  EXPECT_TRUE(In_Range(10.0000005, 0, 10));
  EXPECT_FALSE(In_Range(10.00001, 0, 10));
  EXPECT_FALSE(In_Range(std::nan(""), 0, 10));
  EXPECT_TRUE(In_Rect(0, 0, -1, -1, 1, 1));
  EXPECT_FALSE(In_Rect(0, 2, -1, -1, 1, 1));
}

// Only x is out of order here, so x0 and x1 swap while y0 and y1 stay as given.
TEST(Range, CornerOrder) {
  float x0 = 5, y0 = -1, x1 = 2, y1 = 3;
  Corner_Order(x0, y0, x1, y1);
  EXPECT_EQ(x0, 2);
  EXPECT_EQ(x1, 5);
  EXPECT_EQ(y0, -1);
  EXPECT_EQ(y1, 3);
}

struct MapCase {
  double u, v, x, y;
};

class PointMapTest : public ::testing::TestWithParam<MapCase> {};

// The unit square is mapped onto pixels 110..700 across and 450..80 down, so y is flipped. For
// example, u 0.45 gives 110 + 0.45·590 = 375.5. Values outside the square map past the frame: v
// 1.08 gives 450 − 1.08·370 = 50.4.
TEST_P(PointMapTest, FrameCornersToPixels) {
  const MapCase c = GetParam();
  double X = 0, Y = 0;
  ASSERT_TRUE(Point_Map(c.u, c.v, 0, 0, 1, 1, 110, 450, 700, 80, X, Y));
  EXPECT_DOUBLE_EQ(X, c.x);
  EXPECT_DOUBLE_EQ(Y, c.y);
}

INSTANTIATE_TEST_SUITE_P(Corners, PointMapTest,
                         ::testing::Values(MapCase{0, 0, 110, 450}, MapCase{1, 0, 700, 450}, MapCase{0, 1, 110, 80},
                                           MapCase{1, 1, 700, 80}, MapCase{0.5, 0.5, 405, 265},
                                           MapCase{0.45, 1.08, 375.5, 50.4}));

// This is the inverse direction: the frame's top right pixel, (700, 80), maps back to the data
// limits (800, 50).
TEST(PointMap, PixelsBackToDataUnits) {
  double x = 0, y = 0;
  ASSERT_TRUE(Point_Map(700, 80, 110, 450, 700, 80, 0, -200, 800, 50, x, y));
  EXPECT_DOUBLE_EQ(x, 800);
  EXPECT_DOUBLE_EQ(y, 50);
}

// The first call has a source of zero width (x 5..5) and the second one of zero height (y 5..5).
// Both return false and leave X and Y at their sentinels.
TEST(PointMap, ZeroWidthSourceIsRefused) {
  double X = 42, Y = 43;
  EXPECT_FALSE(Point_Map(1, 1, 5, 0, 5, 1, 0, 0, 1, 1, X, Y));
  EXPECT_FALSE(Point_Map(1, 1, 0, 5, 1, 5, 0, 0, 1, 1, X, Y));
  EXPECT_EQ(X, 42);
  EXPECT_EQ(Y, 43);
}

struct ClipCase {
  const char* name;
  std::vector<double> xs, ys;
  std::vector<double> outx, outy;
};

class PolyClipTest : public ::testing::TestWithParam<ClipCase> {};

// Poly_Clip keeps every input point, inside or out, and inserts a crossing wherever a segment cuts
// a side of the 0..10 square. The check is with 1e-12, so the crossings must be computed, not
// rounded.
TEST_P(PolyClipTest, InsertsCrossingsInOrder) {
  const ClipCase c = GetParam();
  std::vector<double> ox, oy;
  Poly_Clip(c.xs, c.ys, 0, 0, 10, 10, ox, oy);
  ASSERT_EQ(ox.size(), c.outx.size()) << c.name;
  for (std::size_t i = 0; i < ox.size(); ++i) {
    EXPECT_NEAR(ox[i], c.outx[i], 1e-12) << c.name << " #" << i;
    EXPECT_NEAR(oy[i], c.outy[i], 1e-12) << c.name << " #" << i;
  }
}

// Take "across a corner": (-2,6)→(4,12) cuts x = 0 at y 8 and y = 10 at x 2, and both are inserted
// in path order. In "two segments", the return (15,5)→(5,6) cuts x = 10 at y 5.5. A segment lying
// on a side gains no points.
INSTANTIATE_TEST_SUITE_P(
    Edges, PolyClipTest,
    ::testing::Values(ClipCase{"inside only", {1, 9}, {1, 9}, {1, 9}, {1, 9}},
                      ClipCase{"out through left", {5, -5}, {5, 5}, {5, 0, -5}, {5, 5, 5}},
                      ClipCase{"out through right", {5, 15}, {2, 2}, {5, 10, 15}, {2, 2, 2}},
                      ClipCase{"out through bottom", {3, 3}, {5, -5}, {3, 3, 3}, {5, 0, -5}},
                      ClipCase{"out through top", {3, 5}, {5, 15}, {3, 4, 5}, {5, 10, 15}},
                      ClipCase{"in from outside", {-5, 5}, {5, 5}, {-5, 0, 5}, {5, 5, 5}},
                      ClipCase{"straight across", {-5, 15}, {5, 5}, {-5, 0, 10, 15}, {5, 5, 5, 5}},
                      ClipCase{"across a corner", {-2, 4}, {6, 12}, {-2, 0, 2, 4}, {6, 8, 10, 12}},
                      ClipCase{"corner reversed", {4, -2}, {12, 6}, {4, 2, 0, -2}, {12, 10, 8, 6}},
                      ClipCase{"outside all along", {-5, -5}, {-5, 15}, {-5, -5}, {-5, 15}},
                      ClipCase{"along a side adds nothing", {0, 0}, {2, 8}, {0, 0}, {2, 8}},
                      ClipCase{"two segments", {5, 15, 5}, {5, 5, 6}, {5, 10, 15, 10, 5}, {5, 5, 5, 5.5, 6}},
                      ClipCase{"single point", {5}, {5}, {5}, {5}}));

// The crossing is compared with EXPECT_EQ, not with a tolerance, so it must land on 800.0 exactly;
// In_Rect then accepts it.
TEST(PolyClip, CrossingsLieOnTheSideExactly) {
  std::vector<double> ox, oy;
  Poly_Clip({100.3, 900.7}, {-0.1, 0.31}, 0, -0.2, 800, 0.3, ox, oy);
  ASSERT_EQ(ox.size(), 3u);
  EXPECT_EQ(ox[1], 800.0);
  EXPECT_TRUE(In_Rect(ox[1], oy[1], 0, -0.2, 800, 0.3));
}

struct SigCase {
  float value;
  int n;
  const char* text;
};

class SigFormatTest : public ::testing::TestWithParam<SigCase> {};

TEST_P(SigFormatTest, ByteExact) {
  const SigCase c = GetParam();
  EXPECT_EQ(Sig_Format(c.value, c.n), c.text) << c.value << " n=" << c.n;
}

// A sign place (space or minus) comes first. The exponent is always a multiple of 3, so 0.5 is
// written "500.E-03". Rounding can move a value up a group: 999.96 with 3 digits becomes 1.00E+03.
INSTANTIATE_TEST_SUITE_P(
    Cases, SigFormatTest,
    ::testing::Values(SigCase{1500, 3, " 1.50E+03"}, SigCase{-0.00123f, 3, "-1.23E-03"},
                      SigCase{123.456f, 4, " 123.5E+00"}, SigCase{999.96f, 3, " 1.00E+03"},
                      SigCase{0.5f, 3, " 500.E-03"}, SigCase{0, 3, " 0.00E+00"}, SigCase{0, 4, " 0.000E+00"},
                      SigCase{2500, 3, " 2.50E+03"}, SigCase{200, 3, " 200.E+00"}, SigCase{1, 3, " 1.00E+00"},
                      SigCase{-45.678f, 4, "-45.68E+00"}, SigCase{150, 2, " 150E+00"}, SigCase{15, 2, " 15.E+00"},
                      SigCase{1.5f, 2, " 1.5E+00"}, SigCase{0.0005f, 3, " 500.E-06"},
                      SigCase{12345678, 4, " 12.35E+06"}, SigCase{kNaN, 3, " NaN"}, SigCase{-kInf, 3, "-Inf"}));

// The monitor file's susceptibility columns: a decimal point whatever the
// C library's locale.
TEST(SigFormat, IgnoresACommaLocale) {
  // When the comma locale can't be set up, the test is skipped rather than failed.
  testing::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  EXPECT_EQ(Sig_Format(0.001014f, 4), " 1.014E-03");
  EXPECT_EQ(Sig_Format(-0.00123f, 3), "-1.23E-03");
  EXPECT_EQ(Sig_Format(0.5f, 3), " 500.E-03");
}

// The exponent is the one Sig_Format writes, not the one from the raw value. So 999.96 gives 3
// after rounding, 250 gives 0 from "250.E+00", and NaN gives 0.
TEST(SigFormat, ExponentIsReadFromTheText) {
  EXPECT_EQ(Sig_Exponent(2500), 3);
  EXPECT_EQ(Sig_Exponent(250), 0);
  EXPECT_EQ(Sig_Exponent(0.005f), -3);
  EXPECT_EQ(Sig_Exponent(999.96f), 3);
  EXPECT_EQ(Sig_Exponent(kNaN), 0);
}

}  // namespace
}  // namespace quirel
