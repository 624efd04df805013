// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's physics and pacing under an injected clock: no pty, no
// real waiting.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/sim_instrument.h"
#include "sim/sim_physics.h"

using quirel::sim::Instrument;
using quirel::sim::Physics;
using quirel::sim::PhysicsParams;
using quirel::sim::SimConfig;
using quirel::sim::Specimen;

namespace {

// Runs the furnace under the program's heating ramp (heating-up phase only)
// and returns the mean rate in degC/min between 200 and 500 degC.
double RampRate(double coef, double heatmax) {
  Physics p(PhysicsParams{});
  p.setActive(true);
  double t200 = -1, t500 = -1;
  for (int s = 0; s < 20000 && t500 < 0; ++s) {
    p.setHeat(static_cast<int>(std::lround((s * coef + heatmax) / 4.0)));
    p.advanceTo(s + 1.0);
    if (t200 < 0 && p.temp() >= 200) t200 = s;
    if (t500 < 0 && p.temp() >= 500) t500 = s;
  }
  return 300.0 / ((t500 - t200) / 60.0);
}

TEST(SimModel, FurnaceRatesMatchTheHeatingLaw) {
  struct Case {
    double coef, heatmax, rate;
  };
  // The rates the settings window promises for Slow, Medium, Fast, Extra fast.
  const Case cases[] = {{0.21, 160, 8.6}, {0.285, 160, 11.8}, {0.33, 160, 13.7}, {1.0, 300, 42.5}};
  for (const auto& c : cases) {
    EXPECT_NEAR(RampRate(c.coef, c.heatmax), c.rate, 0.3 * c.rate) << c.coef;
  }
}

TEST(SimModel, FurnaceCoolsNaturallyAndHeaterFaultStopsHeating) {
  Physics p(PhysicsParams{});
  p.setActive(true);
  p.setTemp(700);
  p.setHeat(0);
  double last = 700;
  int minutes = 0;
  while (p.temp() > 100 && minutes < 600) {
    p.advanceTo(p.now() + 60);
    EXPECT_LT(p.temp(), last);
    last = p.temp();
    ++minutes;
  }
  EXPECT_GT(minutes, 10);
  EXPECT_LT(minutes, 120);

  Physics dead(PhysicsParams{});
  dead.setActive(true);
  dead.setHeaterWorks(false);
  dead.setHeat(400);
  dead.advanceTo(600);
  EXPECT_NEAR(dead.temp(), 22, 0.5);
  EXPECT_EQ(dead.heaterAmps(), 0.0);
  EXPECT_GT(dead.heaterVolts(), 0.0);
}

TEST(SimModel, WaterLossHeatsTheJacket) {
  PhysicsParams dry;
  dry.water = 0.0;
  Physics a(PhysicsParams{}), b(dry);
  for (Physics* p : {&a, &b}) {
    p->setActive(true);
    p->setHeat(200);
    p->advanceTo(3600);
  }
  EXPECT_LT(a.jacket(), 60);
  EXPECT_GT(b.jacket(), 200);
  EXPECT_GT(b.temp(), a.temp());
}

TEST(SimModel, CryostatWarmsFromNitrogen) {
  Physics p(PhysicsParams{});
  p.setFurnace(false);
  EXPECT_NEAR(p.temp(), -192, 0.01);
  p.setActive(true);
  p.advanceTo(1800);
  EXPECT_GT(p.temp(), -120);
  EXPECT_LT(p.temp(), 0);
  p.advanceTo(20000);
  EXPECT_NEAR(p.temp(), 22, 2);
  p.setTemp(-300);
  EXPECT_GE((p.advanceTo(20001), p.temp()), -196.0);
}

TEST(SimModel, MagnetiteHopkinsonPeakCurieAndAlteredCoolingBranch) {
  Physics p(PhysicsParams{});
  auto k = [&](double t) {
    p.setTemp(t);
    return p.kRe(Specimen::Magnetite, 1);
  };
  const double room = k(25);
  double peakT = 0, peak = 0;
  for (double t = 400; t <= 600; t += 1) {
    if (k(t) > peak) {
      peak = k(t);
      peakT = t;
    }
  }
  EXPECT_GT(peakT, 540);
  EXPECT_LT(peakT, 580);
  EXPECT_GT(peak, 1.5 * room);
  EXPECT_LT(k(600), 0.05 * room) << "paramagnetic above the Curie point";
  EXPECT_LT(k(-180), k(-120)) << "Verwey transition";
  const double heating300 = k(300);

  // Heat to 700 and linger: the new phase makes the cooling branch higher.
  p.setActive(true);
  p.setTemp(700);
  p.advanceTo(1200);
  EXPECT_GT(p.alteration(), 0.1);
  EXPECT_GT(k(300), 1.1 * heating300);
  EXPECT_NEAR(p.kRe(Specimen::Standard, 1), 0.1, 1e-12);
  EXPECT_LT(p.kRe(Specimen::Empty, 1), 0);
}

// Output of an Instrument under a stepped clock, with the arrival time of
// every byte run.
struct Timed {
  double t;
  std::string bytes;
};

std::vector<Timed> Drive(Instrument& inst, double from, double until, double step) {
  std::vector<Timed> out;
  for (double t = from; t <= until; t += step) {
    inst.advance(t);
    std::string b = inst.takeOutput();
    if (!b.empty()) out.push_back({t, b});
  }
  return out;
}

TEST(SimModel, BulkStreamPacedLikeTheHolderMoves) {
  for (double scale : {1.0, 10.0}) {
    SimConfig cfg;
    cfg.timeScale = scale;
    cfg.activeAtStart = true;
    Instrument inst(cfg, 0.0);
    inst.feed("K");  // first: range search, two-block
    auto first = Drive(inst, 0.0, 20.0 / scale, 0.001);
    inst.feed("K");  // range known: three-block
    ASSERT_FALSE(first.empty());
    const double t0 = 20.0 / scale;
    auto out = Drive(inst, t0, t0 + 20.0 / scale, 0.001);
    std::size_t total = 0;
    double gap = 0, prev = out.front().t;
    for (const auto& o : out) {
      total += o.bytes.size();
      gap = std::max(gap, o.t - prev);
      prev = o.t;
    }
    EXPECT_EQ(total, std::string("** BULK MEASUREMENT\r\n").size() + 2 + 1600 + 2);
    // Three blocks of 100, 200, 100 samples at 5 ms with two 2 s moves.
    EXPECT_NEAR(out.back().t - out.front().t, (0.2 + 2.0 + 4.0) / scale, 0.15 / scale);
    EXPECT_NEAR(gap, 2.0 / scale, 0.15 / scale);
  }
}

TEST(SimModel, HolderTravelTakesTwoSecondsAtRealPace) {
  SimConfig cfg;
  Instrument inst(cfg, 0.0);
  inst.feed("y");
  Drive(inst, 0.0, 1.0, 0.01);
  inst.feed("d");
  auto out = Drive(inst, 1.0, 5.0, 0.01);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, "** POS DOWN\r\n");
  EXPECT_NEAR(out[0].t - 1.0, 2.0, 0.03);
}

}  // namespace
