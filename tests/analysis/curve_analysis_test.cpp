// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/curve_analysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "sim/sim_physics.h"

namespace quirel {
namespace {

using ::testing::HasSubstr;

// A heat-hold-cool run: temperatures from t0 to tmax in steps of dt, a hold
// of nhold points wobbling by +-0.3 degC, then back down to tend.
std::vector<float> RunTemps(float t0, float tmax, float tend, float dt, int nhold) {
  std::vector<float> ts;
  for (float t = t0; t < tmax; t += dt) ts.push_back(t);
  for (int i = 0; i < nhold; ++i) ts.push_back(tmax + (i % 2 == 0 ? 0.3f : -0.3f));
  for (float t = tmax; t >= tend; t -= dt) ts.push_back(t);
  return ts;
}

PointStore Store(const std::vector<float>& ts, const std::function<double(double t, bool cooling)>& k) {
  PointStore s(ts.size() + 1);
  bool cooling = false;
  for (std::size_t i = 0; i < ts.size(); ++i) {
    if (i > 0 && ts[i] < ts[i - 1] - 1.0f) cooling = true;
    PointRecord& r = s[i + 1];
    r[1] = ts[i];
    r[2] = r[3] = static_cast<float>(k(ts[i], cooling));
    r[22] = r[25] = static_cast<float>(6 * i);
  }
  return s;
}

// The simulator's magnetite specimen driven through a furnace run: the
// original phase has its Curie point at 580 degC, the phase grown while hot
// at 575 degC; above both only a Curie-law paramagnet remains (1/k straight,
// meeting the temperature axis at -273.15 degC).
PointStore SimulatorRun(double noise) {
  sim::Physics ph{sim::PhysicsParams{}};
  ph.setFurnace(true);
  const std::vector<float> plan = RunTemps(25, 700, 40, 1.5f, 20);
  PointStore s(plan.size() + 1);
  std::uint32_t rnd = 777;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    ph.setTemp(plan[i]);
    ph.advanceTo(ph.now() + 6.0);  // time passes: the new phase grows while hot
    ph.setTemp(plan[i]);
    rnd = rnd * 1664525u + 1013904223u;
    const double k = ph.kRe(sim::Specimen::Magnetite, 1) * 1e6;
    PointRecord& r = s[i + 1];
    r[1] = plan[i];
    r[2] = r[3] = static_cast<float>(k * (1 + noise * ((rnd >> 8) / 16777216.0 - 0.5)));
    r[22] = r[25] = static_cast<float>(6 * i);
  }
  return s;
}

TEST(CurveBranches, HeatHoldCoolIsOneHeatingAndOneCoolingBranch) {
  const PointStore s = Store(RunTemps(25, 700, 40, 2, 30), [](double, bool) { return 1.0; });
  const int n = static_cast<int>(s.size()) - 1;
  const auto b = Curve_Branches(s, n);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].dir, 1);
  EXPECT_EQ(b[1].dir, -1);
  EXPECT_EQ(b[0].points.front(), 1);
  EXPECT_EQ(b[1].points.back(), n);
  EXPECT_EQ(b[0].points.back(), b[1].points.front()) << "the turning point belongs to both";
  EXPECT_NEAR(b[0].tmax, 700.3, 0.01);
  EXPECT_NEAR(b[1].tmin, 40, 1.0);
}

TEST(CurieEstimates, SimulatorMagnetiteCurve) {
  const PointStore s = SimulatorRun(0.004);
  const auto est = Curie_Estimates(s, static_cast<int>(s.size()) - 1);
  ASSERT_EQ(est.size(), 2u);
  const CurieEstimate& heat = est[0];
  const CurieEstimate& cool = est[1];
  ASSERT_EQ(heat.dir, 1);
  ASSERT_TRUE(heat.inflectionT.has_value()) << heat.note;
  ASSERT_TRUE(heat.hopkinsonT.has_value()) << heat.note;
  ASSERT_TRUE(heat.cwIntercept.has_value()) << heat.note;
  // Steepest drop just below the Curie point of 580 degC; the peak below it.
  EXPECT_NEAR(*heat.inflectionT, 577, 5);
  EXPECT_GT(*heat.hopkinsonT, 540);
  EXPECT_LT(*heat.hopkinsonT, *heat.inflectionT);
  EXPECT_NEAR(*heat.cwIntercept, -273.15, 25);

  ASSERT_EQ(cool.dir, -1);
  ASSERT_TRUE(cool.inflectionT.has_value()) << cool.note;
  EXPECT_NEAR(*cool.inflectionT, 575, 6);
  ASSERT_TRUE(cool.cwIntercept.has_value()) << cool.note;
  EXPECT_NEAR(*cool.cwIntercept, -273.15, 25);
}

struct Shape {
  const char* what;
  std::function<double(double)> k;
  std::optional<double> hopkinson, inflection, curieWeiss;
  double tol;
};

class CurieShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(CurieShapes, FindsTheKnownPoints) {
  const Shape& c = GetParam();
  // Heating only, 20..700 degC in 0.7 degC steps.
  std::vector<float> ts;
  for (float t = 20; t <= 700; t += 0.7f) ts.push_back(t);
  const PointStore s = Store(ts, [&](double t, bool) { return c.k(t); });
  const auto est = Curie_Estimates(s, static_cast<int>(s.size()) - 1);
  ASSERT_EQ(est.size(), 1u);
  const CurieEstimate& e = est[0];
  EXPECT_EQ(e.hopkinsonT.has_value(), c.hopkinson.has_value()) << e.note;
  if (c.hopkinson && e.hopkinsonT) {
    EXPECT_NEAR(*e.hopkinsonT, *c.hopkinson, c.tol);
  }
  EXPECT_EQ(e.inflectionT.has_value(), c.inflection.has_value()) << e.note;
  if (c.inflection && e.inflectionT) {
    EXPECT_NEAR(*e.inflectionT, *c.inflection, c.tol);
  }
  EXPECT_EQ(e.cwIntercept.has_value(), c.curieWeiss.has_value()) << e.note;
  if (c.curieWeiss && e.cwIntercept) {
    EXPECT_NEAR(*e.cwIntercept, *c.curieWeiss, c.tol);
  }
}

double Logistic(double t, double t0, double w) { return 1.0 / (1.0 + std::exp((t - t0) / w)); }

INSTANTIATE_TEST_SUITE_P(
    Shapes, CurieShapes,
    ::testing::Values(
        // A symmetric drop: steepest exactly at its middle; no peak inside.
        Shape{"logistic drop", [](double T) { return 50 + 900 * Logistic(T, 500, 8); }, std::nullopt, 500.0,
              std::nullopt, 1.0},
        // A drop to a Curie-Weiss paramagnet 1/k = (T - 400) / 20000.
        Shape{"drop onto a Curie-Weiss tail",
              [](double T) {
                return 900 * Logistic(T, 500, 3) + (1 - Logistic(T, 500, 3)) * 20000 / std::max(T - 400, 1.0);
              },
              std::nullopt, 500.0, 400.0, 2.0},
        // A peak at 400 degC over a drop at 550.
        Shape{"peak then drop",
              [](double T) { return (300 + 500 * std::exp(-std::pow((T - 400) / 40, 2))) * Logistic(T, 550, 6) + 5; },
              400.0, 550.0, std::nullopt, 1.5},
        // Flat: no peak, no drop.
        Shape{"flat", [](double) { return 100.0; }, std::nullopt, std::nullopt, std::nullopt, 1.0}));

// The dk/dT the plot draws is the one the inflection estimate searches: its
// minimum lies at the estimate (the parabola refines it by at most half a
// degree) with the estimate's slope, and at the known steepest point of a
// logistic drop within the smoothing's documented bias.
TEST(BranchSlopes, MinimumIsTheInflectionEstimate) {
  struct Case {
    const char* what;
    std::function<double(double)> k;
    double inflection, below, above;  // allowed: inflection - below .. inflection + above
  };
  const Case cases[] = {
      // Symmetric: the smoothing does not move its steepest point.
      {"logistic drop at 500", [](double T) { return 50 + 900 * Logistic(T, 500, 8); }, 500, 1, 1},
      // The README's bias: a sharp drop's inflection lies up to 2.5 degC below.
      {"peak then sharp drop at 550",
       [](double T) { return (300 + 500 * std::exp(-std::pow((T - 400) / 40, 2))) * Logistic(T, 550, 6) + 5; }, 550,
       2.5, 1},
  };
  for (const Case& c : cases) {
    for (const float dt : {0.7f, 3.0f, 6.5f}) {
      const PointStore s = Store(RunTemps(20, 700, 40, dt, 10), [&](double t, bool) { return c.k(t); });
      const int n = static_cast<int>(s.size()) - 1;
      const auto est = Curie_Estimates(s, n);
      const auto slopes = Branch_Slopes(s, n);
      ASSERT_EQ(slopes.size(), est.size()) << c.what;
      for (std::size_t b = 0; b < est.size(); ++b) {
        const SlopeSeries& d = slopes[b];
        ASSERT_EQ(d.dir, est[b].dir);
        ASSERT_GT(d.t.size(), 100u) << c.what;
        ASSERT_TRUE(est[b].inflectionT.has_value()) << c.what << " " << dt << ": " << est[b].note;
        // Measuring order: a cooling branch's temperatures fall.
        EXPECT_EQ(d.t.back() < d.t.front(), d.dir < 0) << c.what;
        const auto lowest = std::min_element(d.slope.begin(), d.slope.end()) - d.slope.begin();
        const float tmin = d.t[static_cast<std::size_t>(lowest)];
        EXPECT_NEAR(tmin, *est[b].inflectionT, 0.5) << c.what << " " << dt;
        EXPECT_FLOAT_EQ(d.slope[static_cast<std::size_t>(lowest)], *est[b].inflectionSlope) << c.what << " " << dt;
        EXPECT_GE(tmin, c.inflection - c.below - 0.5) << c.what << " " << dt;
        EXPECT_LE(tmin, c.inflection + c.above + 0.5) << c.what << " " << dt;
        // The series spans the branch but for the ends the estimate leaves out.
        const auto [lo, hi] = std::minmax_element(d.t.begin(), d.t.end());
        EXPECT_NEAR(*lo, est[b].tmin + 11, 1.5) << c.what;
        EXPECT_NEAR(*hi, est[b].tmax - 11, 1.5) << c.what;
      }
    }
  }
}

// Its smoothing follows the estimate's options: a wider window, a gentler
// (shallower) minimum, as the estimate reports it.
TEST(BranchSlopes, FollowTheEstimatesSmoothing) {
  std::vector<float> ts;
  for (float t = 20; t <= 700; t += 1) ts.push_back(t);
  const PointStore s = Store(ts, [](double T, bool) { return 50 + 900 * Logistic(T, 500, 3); });
  const int n = static_cast<int>(s.size()) - 1;
  CurieOptions wide;
  wide.smoothHalfWidth = 10;
  const auto narrow = Branch_Slopes(s, n), broad = Branch_Slopes(s, n, wide);
  const float a = *std::min_element(narrow[0].slope.begin(), narrow[0].slope.end());
  const float b = *std::min_element(broad[0].slope.begin(), broad[0].slope.end());
  EXPECT_LT(a, b);
  EXPECT_FLOAT_EQ(b, *Curie_Estimates(s, n, wide)[0].inflectionSlope);
}

// An empty holder's curve: flat, the bridge's scatter, the data file's 0.1
// resolution. Before the scatter's test the steepest wiggle of the smoothed
// noise counted as a drop; the fall it makes is within the scatter, so no
// inflection and no peak are reported. (The empty furnace's staircase of
// 0.1 steps, an inflection at 612 degC before: EmptyFurnaceHasNoInflection
// in tests/export.)
TEST(CurieEstimates, FlatNoisyCurveHasNoInflection) {
  int curves = 0, falseBefore = 0;
  for (const double sigma : {0.02, 0.05, 0.1, 0.3, 1.0}) {
    for (const float dt : {1.0f, 3.0f, 6.5f}) {
      for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        std::uint32_t rnd = seed * 2654435761u;
        auto gauss = [&rnd] {
          double sum = 0;  // the sum of twelve uniforms: near enough a normal scatter
          for (int i = 0; i < 12; ++i) {
            rnd = rnd * 1664525u + 1013904223u;
            sum += (rnd >> 8) / 16777216.0;
          }
          return sum - 6;
        };
        const PointStore s = Store(RunTemps(25, 757, 40, dt, 20), [&](double, bool) {
          return std::round((-0.2 + sigma * gauss()) * 10) / 10;
        });
        const int n = static_cast<int>(s.size()) - 1;
        const auto est = Curie_Estimates(s, n);
        ASSERT_EQ(est.size(), 2u);
        for (const CurieEstimate& e : est) {
          EXPECT_FALSE(e.inflectionT.has_value())
              << "sigma " << sigma << " dt " << dt << " seed " << seed << ": inflection " << *e.inflectionT;
          EXPECT_FALSE(e.hopkinsonT.has_value())
              << "sigma " << sigma << " dt " << dt << " seed " << seed << ": peak " << *e.hopkinsonT;
          EXPECT_FALSE(e.cwIntercept.has_value());
        }
        // Without the scatter's test (as before) the noise gave estimates.
        CurieOptions before;
        before.minDropNoise = 0;
        for (const CurieEstimate& e : Curie_Estimates(s, n, before)) falseBefore += e.inflectionT.has_value();
        ++curves;
      }
    }
  }
  EXPECT_EQ(curves, 5 * 3 * 8);
  std::printf("without the scatter's test: %d false inflections in %d branches\n", falseBefore, 2 * curves);
  EXPECT_GT(falseBefore, curves / 2) << "the fault this test stands for";
}

// A weak specimen's real drop, a few times its scatter at most per point but
// far above it as a fall, is still found.
TEST(CurieEstimates, WeakDropAboveTheScatterIsFound) {
  std::uint32_t rnd = 99;
  const PointStore s = Store(RunTemps(25, 700, 40, 5, 10), [&](double t, bool) {
    rnd = rnd * 1664525u + 1013904223u;
    return std::round((3.0 * Logistic(t, 580, 5) + 0.4 * ((rnd >> 8) / 16777216.0 - 0.5)) * 10) / 10;
  });
  const auto est = Curie_Estimates(s, static_cast<int>(s.size()) - 1);
  ASSERT_EQ(est.size(), 2u);
  for (const CurieEstimate& e : est) {
    ASSERT_TRUE(e.inflectionT.has_value()) << e.note;
    EXPECT_NEAR(*e.inflectionT, 580, 4);
  }
}

// k/k0: 1 at the chosen temperature, and two specimens of one material but
// different strength give the same normalised curve.
TEST(Normalisation, OneAtTheChosenTemperatureAndStrengthRemoved) {
  auto k = [](double t, bool cooling) { return 400 + 300 * Logistic(t, 580, 5) + (cooling ? 40 : 0) + 0.1 * t; };
  const PointStore weak = Store(RunTemps(25, 700, 40, 3.3f, 10), k);
  const PointStore strong = Store(RunTemps(25, 700, 40, 3.3f, 10), [&](double t, bool c) { return 7.5 * k(t, c); });
  const int n = static_cast<int>(weak.size()) - 1;
  for (const std::optional<float> t0 : {std::optional<float>(), std::optional<float>(100.0f),
                                        std::optional<float>(321.7f)}) {
    const Normalisation a = K0_Of(weak, n, t0), b = K0_Of(strong, n, t0);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_FLOAT_EQ(static_cast<float>(a.t0), t0.value_or(25.0f));
    EXPECT_NEAR(b.k0 / a.k0, 7.5, 1e-5);
    // The heating branch interpolated at t0, divided by k0: 1.
    const CurveBranch heat = Curve_Branches(weak, n)[0];
    double below = -1e9, above = 1e9, kb = 0, ka = 0;
    for (const int i : heat.points) {
      const double t = weak[static_cast<std::size_t>(i)][1];
      if (t <= a.t0 && t > below) below = t, kb = weak[static_cast<std::size_t>(i)][2];
      if (t >= a.t0 && t < above) above = t, ka = weak[static_cast<std::size_t>(i)][2];
    }
    const double at = above == below ? kb : kb + (ka - kb) * (a.t0 - below) / (above - below);
    EXPECT_NEAR(at / a.k0, 1.0, 1e-6);
    // Point by point the two normalised curves are one.
    for (int i = 1; i <= n; ++i)
      ASSERT_NEAR(strong[static_cast<std::size_t>(i)][2] / b.k0, weak[static_cast<std::size_t>(i)][2] / a.k0, 1e-5)
          << "point " << i;
  }
}

TEST(Normalisation, RefusedOutsideTheHeatingCurveOrForNoPositiveK) {
  const PointStore s = Store(RunTemps(25, 700, 40, 5, 0), [](double t, bool) { return 100 - t / 10; });
  const int n = static_cast<int>(s.size()) - 1;
  const Normalisation hot = K0_Of(s, n, 750.0f);
  EXPECT_FALSE(hot.ok);
  EXPECT_THAT(hot.error, HasSubstr("750.0 \u00b0C is outside the heating curve (25.0 to 700.0 \u00b0C)"));
  const Normalisation inside = K0_Of(s, n, 600.0f);  // k = 40 there
  ASSERT_TRUE(inside.ok) << inside.error;
  EXPECT_NEAR(inside.k0, 40, 1e-4);
  const PointStore empty = Store(RunTemps(25, 700, 40, 5, 0), [](double, bool) { return -0.2; });
  const Normalisation neg = K0_Of(empty, n, std::nullopt);
  EXPECT_FALSE(neg.ok);
  EXPECT_THAT(neg.error, HasSubstr("not positive"));
}

TEST(CurieEstimates, ShortBranchGetsNoEstimates) {
  std::vector<float> ts;
  for (float t = 20; t <= 50; t += 1) ts.push_back(t);
  const PointStore s = Store(ts, [](double t, bool) { return 1000 - t; });
  const auto est = Curie_Estimates(s, static_cast<int>(s.size()) - 1);
  ASSERT_EQ(est.size(), 1u);
  EXPECT_FALSE(est[0].inflectionT.has_value());
  EXPECT_THAT(est[0].note, HasSubstr("less than"));
}

// A holder whose k changes linearly with temperature: interpolation is exact.
double HolderK(double t, bool cooling) { return -5.0 + 0.01 * t + (cooling ? 0.5 : 0.0); }

TEST(SubtractHolder, GivesTheSpecimensOwnCurve) {
  const PointStore sp = Store(RunTemps(25, 700, 40, 1.5f, 10),
                              [](double t, bool cooling) { return 400 + 100 * Logistic(t, 580, 5) + HolderK(t, cooling); });
  // The holder measured at other temperatures and over a wider range.
  const PointStore ho = Store(RunTemps(20, 710, 30, 2.3f, 5), HolderK);
  const SubtractionInput a{&sp, static_cast<int>(sp.size()) - 1, &Furnace_Unit(), 1, "specimen.cur"};
  const SubtractionInput b{&ho, static_cast<int>(ho.size()) - 1, &Furnace_Unit(), 1, "holder.cur"};
  const Subtraction r = Subtract_Holder(a, b);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.points.size(), sp.size());
  bool cooling = false;
  for (std::size_t i = 1; i < sp.size(); ++i) {
    if (i > 1 && sp[i][1] < sp[i - 1][1] - 1.0f) cooling = true;
    const double t = sp[i][1];
    // At the turning point heating and cooling meet; either holder value is fair.
    if (std::fabs(t - 700) < 1) continue;
    EXPECT_NEAR(r.points[i][2], 400 + 100 * Logistic(t, 580, 5), 2e-3) << "point " << i << " at " << t;
    EXPECT_EQ(r.points[i][2], r.points[i][3]);
    EXPECT_EQ(r.points[i][1], sp[i][1]);
    (void)cooling;
  }
}

TEST(SubtractHolder, TurningPointTakesTheBranchItEnds) {
  // No hold: the top point (700 degC) ends heating and starts cooling; the
  // holder's cooling branch lies 0.5 above its heating branch there.
  const PointStore sp = Store(RunTemps(25, 700, 40, 5, 0), [](double t, bool cooling) { return 300 + HolderK(t, cooling); });
  const PointStore ho = Store(RunTemps(20, 710, 30, 2, 0), HolderK);
  const Subtraction r = Subtract_Holder({&sp, static_cast<int>(sp.size()) - 1, &Furnace_Unit(), 1, "specimen.cur"},
                                        {&ho, static_cast<int>(ho.size()) - 1, &Furnace_Unit(), 1, "holder.cur"});
  ASSERT_TRUE(r.ok) << r.error;
  std::size_t top = 1;
  for (std::size_t i = 1; i < sp.size(); ++i)
    if (sp[i][1] > sp[top][1]) top = i;
  ASSERT_FLOAT_EQ(sp[top][1], 700);
  // The heating branch's holder value: -5 + 7 = 2, subtracted from 302.
  EXPECT_NEAR(r.points[top][2], 300, 1e-3) << "the cooling holder value was taken at the top";
  EXPECT_NEAR(r.points[top + 1][2], 300, 1e-3) << "the next point is cooling against cooling";
}

struct Refusal {
  const char* what;
  bool holderCryo;
  int holderNorm;
  float holderMax;
  bool holderCools;
  const char* says;
};

class SubtractRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(SubtractRefuses, SaysWhy) {
  const Refusal& c = GetParam();
  const PointStore sp = Store(RunTemps(25, 700, 40, 2, 5), HolderK);
  std::vector<float> ts;
  for (float t = 20; t <= c.holderMax; t += 2) ts.push_back(t);
  if (c.holderCools)
    for (float t = c.holderMax; t >= 20; t -= 2) ts.push_back(t);
  const PointStore ho = Store(ts, HolderK);
  const Subtraction r = Subtract_Holder({&sp, static_cast<int>(sp.size()) - 1, &Furnace_Unit(), 1, "specimen.cur"},
                                        {&ho, static_cast<int>(ho.size()) - 1, c.holderCryo ? &Cryostat_Unit() : &Furnace_Unit(), c.holderNorm, "h.clw"});
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.error, HasSubstr(c.says));
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SubtractRefuses,
    ::testing::Values(Refusal{"other unit", true, 1, 710, true, "cryostat curve"},
                      Refusal{"other normalisation", false, 2, 710, true, "normalisation"},
                      Refusal{"stops short", false, 1, 650, true, "650.0 to 700.3 \u00b0C is not covered"},
                      Refusal{"no cooling", false, 1, 710, false, "no cooling curve"}));

}  // namespace
}  // namespace quirel
