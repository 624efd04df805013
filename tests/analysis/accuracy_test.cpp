// SPDX-License-Identifier: GPL-3.0-or-later
// The estimates on synthetic curves of known answer: every drop found, each
// method within the error the README states, the bad readings left out.
// QUIREL_ACCURACY_TABLE=FILE writes the table of values, uncertainties and
// errors as Markdown (docs/evaluation.md is made from it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/curve_analysis.h"
#include "tests/analysis/synthetic_curves.h"

namespace quirel {
namespace {

using testing::SynCurve;
using testing::SynPhase;

struct Tolerance {
  double infBelow = 4, infAbove = 2;  // inflection: truth - below .. truth + above
  double hopBelow = 7, hopAbove = 2;  // Hopkinson against the phase's own peak
  double cw = 3;                      // Curie-Weiss theta
  double curvBelow = 3, curvAbove = 8;  // maximum curvature
};

struct AccuracyCase {
  const char* what;
  SynCurve curve;
  Tolerance tol;
  bool cooling = true;  // the cooling branch is judged too
  // A holder's k under the specimen's bends 1/k: no Curie-Weiss line is
  // expected until it is subtracted.
  bool curieWeiss = true;
};

SynCurve Curve(std::vector<SynPhase> phases, double dt, double noise, std::uint64_t seed) {
  SynCurve c;
  c.phases = std::move(phases);
  c.dt = dt;
  c.noise = noise;
  c.seed = seed;
  return c;
}

std::vector<AccuracyCase> Cases() {
  std::vector<AccuracyCase> out;
  for (const double dt : {1.0, 3.0, 5.0, 7.0})
    out.push_back({"one phase, 580", Curve({{580, 1, 100}}, dt, 0.005, 10 + static_cast<std::uint64_t>(dt)), {}});
  {
    AccuracyCase c{"one phase, 3 % noise", Curve({{580, 1, 100}}, 2, 0.03, 7), {}};
    c.tol = {7, 4, 10, 4, 4, 6, 10};
    out.push_back(c);
  }
  {
    AccuracyCase c{"320, 3 % noise", Curve({{320, 1, 100}}, 3, 0.03, 8), {}};
    c.curve.cwC = 300;
    c.tol = {7, 4, 10, 4, 6, 6, 10};
    out.push_back(c);
  }
  {
    AccuracyCase c{"strong, spike +15000 at 300", Curve({{580, 1, 100}}, 2, 0.005, 3), {}};
    c.curve.strength = 5000;
    c.curve.cwC = 10000;
    c.curve.spikes = {{300, 15000}};
    out.push_back(c);
  }
  {
    AccuracyCase c{"strong, two readings +10000 at 420", Curve({{580, 1, 100}}, 2, 0.005, 4), {}};
    c.curve.strength = 5000;
    c.curve.cwC = 10000;
    c.curve.spikes = {{420, 10000}, {420, 10000}};
    out.push_back(c);
  }
  {
    // Peak about 35: the file's 0.1 is a third of a percent of it.
    AccuracyCase c{"weak, spike +160 at 421", Curve({{580, 1, 100}}, 2, 0.005, 5), {}};
    c.curve.strength = 7;
    c.curve.cwC = 100;
    c.curve.spikes = {{421, 160}};
    c.tol.cw = 10;  // 1/k of a tail of 0.8 to 10 held to 0.1
    out.push_back(c);
  }
  out.push_back({"320 + 580, equal", Curve({{320, 0.5, 100}, {580, 0.5, 100}}, 2, 0.005, 21), {}});
  out.push_back({"320 x 0.3 + 580", Curve({{320, 0.3, 100}, {580, 0.7, 100}}, 2, 0.005, 22), {}});
  {
    AccuracyCase c{"580 + 680", Curve({{580, 0.5, 100}, {680, 0.5, 100}}, 2, 0.005, 23), {}};
    c.curve.peaks = {780};
    out.push_back(c);
  }
  {
    AccuracyCase c{"550 + 580", Curve({{550, 0.5, 100}, {580, 0.5, 100}}, 1, 0.005, 24), {}};
    out.push_back(c);
  }
  {
    AccuracyCase c{"holder offset -5, 2 % noise, 5 degC", Curve({{580, 1, 100}}, 5, 0.02, 25), {}};
    c.curve.holder = -5;
    c.curieWeiss = false;
    c.tol = {6, 3, 9, 3, 4, 6, 10};
    out.push_back(c);
  }
  return out;
}

std::string Fixed(double v, int d = 1) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", d, v);
  return buf;
}

TEST(Accuracy, SyntheticCurvesOfKnownAnswer) {
  std::ostringstream table;
  table << "| curve | spacing | noise | branch | method | truth [°C] | value ± uncertainty [°C] | error [°C] |\n"
           "|---|---|---|---|---|---|---|---|\n";
  for (const AccuracyCase& c : Cases()) {
    const PointStore s = c.curve.Store();
    const auto est = Curie_Estimates(s, static_cast<int>(s.size()) - 1);
    ASSERT_EQ(est.size(), 2u) << c.what;
    for (const CurieEstimate& e : est) {
      if (e.dir < 0 && !c.cooling) continue;
      const std::string where = std::string(c.what) + " dt " + Fixed(c.curve.dt, 0) + (e.dir > 0 ? " heating" : " cooling");
      auto row = [&](const char* method, double truth, double value, double err) {
        table << "| " << c.what << " | " << Fixed(c.curve.dt, 0) << " | " << Fixed(100 * c.curve.noise, 1) << " % | "
              << (e.dir > 0 ? "heating" : "cooling") << " | " << method << " | " << Fixed(truth) << " | "
              << Fixed(value) << (err > 0 ? " ± " + Fixed(err) : std::string()) << " | " << Fixed(value - truth)
              << " |\n";
      };
      ASSERT_EQ(e.phases.size(), c.curve.phases.size()) << where << ": " << e.note;
      for (std::size_t q = 0; q < e.phases.size(); ++q) {
        const SynPhase& truth = c.curve.phases[q];
        const PhaseEstimate& ph = e.phases[q];
        row("inflection", truth.tc, ph.inflectionT, ph.inflectionErr);
        EXPECT_GE(ph.inflectionT, truth.tc - c.tol.infBelow) << where;
        EXPECT_LE(ph.inflectionT, truth.tc + c.tol.infAbove) << where;
        EXPECT_GT(ph.inflectionErr, 0) << where;
        if (ph.curvatureT) {
          row("maximum curvature", truth.tc, *ph.curvatureT, 0);
          EXPECT_GE(*ph.curvatureT, truth.tc - c.tol.curvBelow) << where;
          EXPECT_LE(*ph.curvatureT, truth.tc + c.tol.curvAbove) << where;
        }
        const double from = q == 0 ? c.curve.t0 + 20 : c.curve.phases[q - 1].tc + 5;
        const double peak = c.curve.PeakBelow(truth.tc, from);
        ASSERT_TRUE(ph.hopkinsonT.has_value()) << where << " phase " << q;
        row("Hopkinson", peak, *ph.hopkinsonT, 0);
        EXPECT_GE(*ph.hopkinsonT, peak - c.tol.hopBelow) << where;
        EXPECT_LE(*ph.hopkinsonT, peak + c.tol.hopAbove) << where;
      }
      ASSERT_EQ(e.cwIntercept.has_value(), c.curieWeiss) << where << ": " << e.note;
      if (e.cwIntercept) row("Curie-Weiss θ", c.curve.Theta(), *e.cwIntercept, e.cwErr);
      if (e.cwIntercept) {
        EXPECT_NEAR(*e.cwIntercept, c.curve.Theta(), c.tol.cw) << where;
      }
      // A spike is named, on the branch it is on only.
      EXPECT_EQ(e.bad.size(), e.dir > 0 ? c.curve.spikes.size() : 0u) << where;
    }
  }
  std::printf("%s", table.str().c_str());
  if (const char* path = std::getenv("QUIREL_ACCURACY_TABLE")) std::ofstream(path) << table.str();
}

}  // namespace
}  // namespace quirel
