// SPDX-License-Identifier: GPL-3.0-or-later
// Curve files of the simulator's specimens, written by the program's own
// data-file writer: a magnetite specimen measured in the furnace (Curie
// point 580 degC, a new phase at 575 degC grows while hot) and the empty
// furnace it is to be corrected with.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/curve_file_writer.h"
#include "sim/sim_physics.h"

namespace quirel::testing {

// Temperatures of a heat-hold-cool run in steps of dt.
inline std::vector<float> Furnace_Plan(float t0, float tmax, float tend, float dt) {
  std::vector<float> ts;
  for (float t = t0; t < tmax; t += dt) ts.push_back(t);
  for (int i = 0; i < 10; ++i) ts.push_back(tmax);
  for (float t = tmax; t >= tend; t -= dt) ts.push_back(t);
  return ts;
}

// The empty furnace's TSus at t: a weak, slightly temperature-dependent
// diamagnetic holder (the simulator's empty holder is -0.2, constant).
inline double Holder_TSus(double t) { return -0.2 - 0.4 * t / 700.0; }

// Writes a curve file; specimen true adds the magnetite specimen to the
// holder, holderName goes in the header (specpar 51 = 1), "" for the empty
// furnace itself (specpar 51 = 2); scale: the specimen's strength (its k
// times scale), the same material.
inline void Write_Sim_Curve(const std::string& path, bool specimen, const std::string& holderName,
                            float tmax = 700, float dt = 2, double scale = 1.0) {
  sim::Physics ph{sim::PhysicsParams{}};
  ph.setFurnace(true);
  const std::vector<float> plan = Furnace_Plan(25, tmax, 40, dt);
  PointStore s(plan.size() + 1);
  std::uint32_t rnd = 4242;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    ph.setTemp(plan[i]);
    ph.advanceTo(ph.now() + 6.0);
    ph.setTemp(plan[i]);
    rnd = rnd * 1664525u + 1013904223u;
    double k = Holder_TSus(plan[i]);
    if (specimen)
      k += scale * ph.kRe(sim::Specimen::Magnetite, 1) * 1e6 * (1 + 0.003 * ((rnd >> 8) / 16777216.0 - 0.5));
    PointRecord& r = s[i + 1];
    r[1] = plan[i];
    r[2] = r[3] = static_cast<float>(k);
    r[22] = r[25] = static_cast<float>(6 * i);
  }
  std::vector<float> specpar(60, 0.0f);
  specpar[51] = specimen ? 1.0f : 2.0f;
  specpar[52] = 1.0f;
  std::vector<std::string> specnam = {"", specimen ? holderName : "EMPTY", "MAGNETITE-SIM"};
  Curve_Write(path, s, static_cast<int>(plan.size()), specpar, specnam, 1, 200);
}

// A synthetic furnace curve with known answers: a mean-field ferrimagnet
// (m = tanh(m Tc / T), Tc = 580 degC) whose k rises to a peak just below Tc,
// over a Curie-Weiss paramagnet 1/k = (T - 580) / 1000 (capped at k = 100
// within 10 degC of 580). Heating 25..700 and cooling back to 40 degC in
// steps of dt, noise a relative scatter of +-noise/2.
struct Synthetic {
  static constexpr double kTc = 580, kTheta = 580;
  static double M(double t) {  // reduced magnetisation
    const double r = (kTc + 273.15) / (t + 273.15);
    if (r <= 1) return 0;
    double lo = 0, hi = 1;
    for (int i = 0; i < 80; ++i) {
      const double m = (lo + hi) / 2;
      (m - std::tanh(m * r) < 0 ? lo : hi) = m;
    }
    return (lo + hi) / 2;
  }
  static double K(double t) {
    const double m = M(t);
    const double ferro = 500 * m * (1 + 100 * std::exp(-m / 0.15));
    const double para = t - kTheta > 10 ? 1000 / (t - kTheta) : 100;
    return ferro + para;
  }
  // The temperature of the largest k, to 0.01 degC.
  static double PeakT() {
    double best = 25;
    for (double t = 25; t < kTc; t += 0.01)
      if (K(t) > K(best)) best = t;
    return best;
  }
};

// scale: the specimen's strength (k times scale), the same material.
inline void Write_Synthetic_Curve(const std::string& path, float dt, double noise, std::uint32_t seed,
                                  double scale = 1.0) {
  const std::vector<float> plan = Furnace_Plan(25, 700, 40, dt);
  PointStore s(plan.size() + 1);
  std::uint32_t rnd = seed;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    rnd = rnd * 1664525u + 1013904223u;
    PointRecord& r = s[i + 1];
    r[1] = plan[i];
    r[2] = r[3] =
        static_cast<float>(scale * Synthetic::K(plan[i]) * (1 + noise * ((rnd >> 8) / 16777216.0 - 0.5)));
    r[22] = r[25] = static_cast<float>(6 * i);
  }
  std::vector<float> specpar(60, 0.0f);
  specpar[52] = 1.0f;
  std::vector<std::string> specnam = {"", "", "SYNTHETIC"};
  Curve_Write(path, s, static_cast<int>(plan.size()), specpar, specnam, 1, 200);
}

}  // namespace quirel::testing
