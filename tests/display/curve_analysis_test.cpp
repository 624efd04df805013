#include "display/curve_analysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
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
  const SubtractionInput a{&sp, static_cast<int>(sp.size()) - 1, false, 1, "specimen.cur"};
  const SubtractionInput b{&ho, static_cast<int>(ho.size()) - 1, false, 1, "holder.cur"};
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
  const Subtraction r = Subtract_Holder({&sp, static_cast<int>(sp.size()) - 1, false, 1, "specimen.cur"},
                                        {&ho, static_cast<int>(ho.size()) - 1, false, 1, "holder.cur"});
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
  const Subtraction r = Subtract_Holder({&sp, static_cast<int>(sp.size()) - 1, false, 1, "specimen.cur"},
                                        {&ho, static_cast<int>(ho.size()) - 1, c.holderCryo, c.holderNorm, "h.clw"});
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
