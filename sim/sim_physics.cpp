// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_physics.h"

#include <algorithm>
#include <cmath>

namespace quirel::sim {

namespace {

// Furnace: the body settles at jacket + kFurnaceGain * heating value; with the
// program's heating law this gives the rates its settings window promises
// (about 8.6 degC/min Slow .. 42 degC/min Extra fast).
constexpr double kFurnaceGain = 2.75;
constexpr double kBodyTau = 400.0;   // s, heater and furnace tube
constexpr double kSpecTau = 25.0;    // s, specimen behind the tube wall
constexpr double kJacketTau = 60.0;  // s, water jacket
constexpr double kJacketLeak = 0.03; // l/min equivalent of the jacket's own loss
// Cryostat: argon lets the specimen warm towards room temperature; its small
// heater adds a steady rate.
constexpr double kCryoTau = 1500.0;
constexpr double kCryoRate = 0.002;  // degC/s per heating unit
constexpr double kNitrogen = -196.0;

constexpr double kA1 = 0.003908;
constexpr double kA2 = -5.8019e-7;
constexpr double kA3 = -4.2735e-12;

double Sq(double x) { return x * x; }

// Ferrimagnetic order below the Curie point tc, vanishing over a few degrees.
double Ordered(double t, double tc, double width) {
  return t >= tc ? 0.0 : 1.0 - std::exp(-(tc - t) / width);
}

}  // namespace

double PtResistance(double t, bool cubic) {
  double r = 1.0 + kA1 * t + kA2 * t * t;
  if (cubic) r += kA3 * (t - 100.0) * t * t * t;
  return 100.0 * r;
}

Physics::Physics(const PhysicsParams& p)
    : p_(p), water_(p.water), spec_(p.room), body_(p.room), jacket_(p.room) {}

void Physics::setFurnace(bool furnace) {
  furnace_ = furnace;
  setTemp(furnace ? p_.room : p_.cryoStart);
}

void Physics::setTemp(double t) {
  spec_ = t;
  body_ = t;
  jacket_ = furnace_ ? p_.room : t;
}

double Physics::effectiveHeat() const {
  if (!active_ || !heaterWorks_) return 0.0;
  const double cap = furnace_ ? 400.0 : 70.0;
  return std::clamp(static_cast<double>(heat_), 0.0, cap);
}

double Physics::heaterVolts() const {
  if (!active_) return 0.0;
  const double h = std::clamp(static_cast<double>(heat_), 0.0, furnace_ ? 400.0 : 70.0);
  return furnace_ ? 60.0 * h / 400.0 : 24.0 * h / 70.0;
}

double Physics::heaterAmps() const {
  if (!active_ || !heaterWorks_) return 0.0;
  return heaterVolts() / (furnace_ ? 9.0 : 24.0);
}

void Physics::advanceTo(double t) {
  while (t_ < t) {
    const double dt = std::min(0.5, t - t_);
    step(dt);
    t_ += dt;
  }
}

void Physics::step(double dt) {
  const double h = effectiveHeat();
  if (furnace_) {
    const double share = kJacketLeak / (kJacketLeak + std::max(0.0, water_));
    const double jacketTarget = p_.room + (body_ - p_.room) * share;
    jacket_ += (jacketTarget - jacket_) * dt / kJacketTau;
    const double bodyTarget = jacket_ + kFurnaceGain * h;
    body_ += (bodyTarget - body_) * dt / kBodyTau;
    body_ = std::min(body_, 1100.0);
    spec_ += (body_ - spec_) * dt / kSpecTau;
    if (spec_ > 400.0) {
      alter_ = std::min(0.6, alter_ + 6e-4 * (spec_ - 400.0) / 200.0 * dt);
    }
  } else {
    spec_ += ((p_.room - spec_) / kCryoTau + kCryoRate * h) * dt;
    spec_ = std::max(spec_, kNitrogen);
    body_ = spec_;
    jacket_ = spec_;
  }
}

double Physics::kRe(Specimen s, int freq) const {
  const double f = 1.0 - 0.015 * (freq - 1);
  switch (s) {
    case Specimen::Empty:
      return -2.0e-7;
    case Specimen::Standard:
      return p_.standardK;
    case Specimen::Magnetite:
      break;
  }
  const double t = spec_;
  // Original magnetite: slow rise, Hopkinson peak just below the Curie point
  // near 580 degC; at low temperature the Verwey transition (-153 degC) with
  // the isotropic point just above it.
  double k = (1.0 + 0.25 * std::max(t, 0.0) / 580.0) * Ordered(t, 580.0, 6.0) *
             (1.0 + 0.9 * std::exp(-Sq((t - 560.0) / 14.0)));
  k *= 0.8 + 0.2 / (1.0 + std::exp(-(t + 153.0) / 2.5));
  k += 0.08 * std::exp(-Sq((t + 140.0) / 8.0));
  // New phase grown while hot: no peak, slightly lower Curie point; it makes
  // the cooling branch run above the heating branch.
  k += alter_ * (1.0 + 0.1 * std::max(t, 0.0) / 575.0) * Ordered(t, 575.0, 8.0);
  // Paramagnetic background, what remains above the Curie point.
  k += 0.004 * 300.0 / (t + 273.15);
  return p_.k0 * k * f;
}

double Physics::kIm(Specimen s, int freq) const {
  const double f = 1.0 + 0.3 * (freq - 1);
  switch (s) {
    case Specimen::Empty:
      return 0.0;
    case Specimen::Standard:
      return p_.standardK * 1e-3;
    case Specimen::Magnetite:
      break;
  }
  const double t = spec_;
  const double k = 0.004 * Ordered(t, 580.0, 6.0) + 0.05 * std::exp(-Sq((t - 565.0) / 10.0)) +
                   0.002 * alter_ * Ordered(t, 575.0, 8.0);
  return p_.k0 * k * f;
}

}  // namespace quirel::sim
