// SPDX-License-Identifier: GPL-3.0-or-later
// Bad readings: a spike is named and left out, so no estimate follows it;
// the curve's own peaks and drops are never taken for one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/curve_analysis.h"
#include "tests/analysis/synthetic_curves.h"

namespace quirel {
namespace {

using testing::SynCurve;
using testing::SynPhase;

std::vector<CurieEstimate> Estimates(const PointStore& s) { return Curie_Estimates(s, static_cast<int>(s.size()) - 1); }

// Every number of two estimates of one curve, side by side; false when
// they do not have the same ones.
bool SameWithin(const std::vector<CurieEstimate>& a, const std::vector<CurieEstimate>& b, double tol, std::string* why) {
  if (a.size() != b.size()) return *why = "branches", false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].phases.size() != b[i].phases.size())
      return *why = "drops on branch " + std::to_string(i) + ": " + std::to_string(a[i].phases.size()) + " then " +
                    std::to_string(b[i].phases.size()),
             false;
    auto near = [&](std::optional<float> x, std::optional<float> y, const char* what) {
      if (x.has_value() != y.has_value()) return *why = std::string(what) + " appears or vanishes", false;
      if (x && std::fabs(*x - *y) > tol)
        return *why = std::string(what) + " " + std::to_string(*x) + " then " + std::to_string(*y), false;
      return true;
    };
    for (std::size_t q = 0; q < a[i].phases.size(); ++q) {
      const PhaseEstimate &p = a[i].phases[q], &r = b[i].phases[q];
      if (!near(p.inflectionT, r.inflectionT, "inflection") || !near(p.hopkinsonT, r.hopkinsonT, "Hopkinson") ||
          !near(p.curvatureT, r.curvatureT, "maximum curvature"))
        return false;
    }
    if (!near(a[i].hopkinsonT, b[i].hopkinsonT, "largest peak") || !near(a[i].cwIntercept, b[i].cwIntercept, "theta"))
      return false;
  }
  return true;
}

// Found in use: one reading 15000 too high at 300 degC made a heating
// inflection at 301.5 and hid the drop at 580; two readings +10000 at 420
// made Hopkinson 420 and inflection 423.5; a weak specimen's one reading
// +160 at 421 made "Hopkinson 421.0, inflection 424.5".
TEST(BadReadings, SpikesAreNamedAndMoveNoEstimate) {
  struct Case {
    const char* what;
    double strength, cw;
    std::vector<std::pair<double, double>> spikes;
  };
  const Case cases[] = {
      {"strong, +15000 at 300", 5000, 10000, {{300, 15000}}},
      {"strong, two +10000 at 420", 5000, 10000, {{420, 10000}, {420, 10000}}},
      {"weak, +160 at 421", 7, 100, {{421, 160}}},
      {"weak, -20 at 200", 7, 100, {{200, -20}}},
      {"three +50 at 250", 7, 100, {{250, 50}, {250, 50}, {250, 50}}},
  };
  for (const Case& c : cases) {
    SynCurve clean;
    clean.strength = c.strength;
    clean.cwC = c.cw;
    clean.seed = 5;
    SynCurve spiked = clean;
    spiked.spikes = c.spikes;
    const auto before = Estimates(clean.Store()), after = Estimates(spiked.Store());
    std::string why;
    EXPECT_TRUE(SameWithin(before, after, 1.0, &why)) << c.what << ": " << why;
    ASSERT_EQ(after[0].bad.size(), c.spikes.size()) << c.what;
    for (std::size_t i = 0; i < c.spikes.size(); ++i) {
      EXPECT_NEAR(after[0].bad[i].t, c.spikes[i].first, 3.5) << c.what;  // three points 2 degC apart
      EXPECT_NEAR(after[0].bad[i].off, c.spikes[i].second, 0.05 * std::fabs(c.spikes[i].second) + 1) << c.what;
      EXPECT_GT(after[0].bad[i].scatters, 12) << c.what;
    }
    EXPECT_TRUE(after[1].bad.empty()) << c.what;
    // Named among the warnings: temperature, value, how far off.
    ASSERT_FALSE(after[0].warnings.empty()) << c.what;
    EXPECT_NE(after[0].warnings.back().find("bad reading at"), std::string::npos) << after[0].warnings.back();
  }
}

// Random clean curves (one or two phases, 1-7 degC apart, 0-1 % scatter,
// weak to strong) and a spike of random sign and size anywhere away from the
// drops: no estimate moves by more than 1 degC, no drop appears or goes.
TEST(BadReadings, RandomSpikeOnCleanCurvesMovesNoEstimate) {
  std::uint64_t x = 20261214;
  auto uniform = [&x](double lo, double hi) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(x >> 11) / 9007199254740992.0;
  };
  int named = 0;
  constexpr int kTrials = 60;
  for (int trial = 0; trial < kTrials; ++trial) {
    SynCurve c;
    const double tc1 = std::round(uniform(320, 680));
    c.phases = {SynPhase{tc1, 1, 100}};
    if (uniform(0, 1) < 0.4) {
      const double tc2 = tc1 > 500 ? tc1 - uniform(60, 180) : tc1 + uniform(60, 180);
      c.phases.push_back(SynPhase{std::round(tc2), uniform(0.3, 1.0), 100});
      std::sort(c.phases.begin(), c.phases.end(), [](const SynPhase& p, const SynPhase& q) { return p.tc < q.tc; });
    }
    c.peaks = {c.phases.back().tc + 100};
    c.dt = std::round(uniform(1, 7));
    c.noise = uniform(0, 0.01);
    c.strength = std::exp(uniform(std::log(7.0), std::log(5000.0)));
    c.cwC = 2 * c.strength;
    c.seed = static_cast<std::uint64_t>(trial) + 100;
    // Away from the drops and their peaks: a spike in a drop measured every
    // 7 degC is not told from the drop.
    double ts = 0;
    for (bool clear = false; !clear;) {
      ts = uniform(c.t0 + 15, c.peaks[0] - 15);
      clear = true;
      for (const SynPhase& p : c.phases) clear = clear && std::fabs(ts - p.tc) > 25;
    }
    double kmax = 0;
    for (double t = c.t0; t < c.peaks[0]; t += 1) kmax = std::max(kmax, c.K(t));
    const double size = uniform(0.2, 3.0) * kmax * (uniform(0, 1) < 0.3 ? -1 : 1);
    SynCurve spiked = c;
    spiked.spikes = {{ts, size}};
    const auto before = Estimates(c.Store()), after = Estimates(spiked.Store());
    std::string why;
    EXPECT_TRUE(SameWithin(before, after, 1.0, &why))
        << "trial " << trial << ": Tc " << c.phases.front().tc << (c.phases.size() > 1 ? "+" : "") << " dt " << c.dt
        << " noise " << c.noise << " strength " << c.strength << ", spike " << size << " at " << ts << ": " << why;
    named += after[0].bad.size() == 1 ? 1 : 0;
  }
  EXPECT_GE(named, kTrials * 9 / 10) << "the spikes are named as bad readings";
}

// The peaks and drops of clean curves, sharp and coarsely sampled, are
// never taken for bad readings.
TEST(BadReadings, CleanCurvesHaveNone) {
  for (const double dt : {1.0, 3.0, 5.0, 7.0})
    for (const double noise : {0.0, 0.005, 0.03})
      for (const double tc : {320.0, 580.0, 680.0}) {
        SynCurve c;
        c.phases = {SynPhase{tc, 1, 100}};
        c.peaks = {tc + 100};
        c.dt = dt;
        c.noise = noise;
        c.seed = static_cast<std::uint64_t>(tc + dt);
        for (const CurieEstimate& e : Estimates(c.Store()))
          for (const BadReading& b : e.bad)
            ADD_FAILURE() << "Tc " << tc << " dt " << dt << " noise " << noise << ": " << b.t << " " << b.k << " off "
                          << b.off << " (" << b.scatters << " scatters)";
      }
}

}  // namespace
}  // namespace quirel
