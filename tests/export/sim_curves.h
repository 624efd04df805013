// Curve files of the simulator's specimens, written by the program's own
// data-file writer: a magnetite specimen measured in the furnace (Curie
// point 580 degC, a new phase at 575 degC grows while hot) and the empty
// furnace it is to be corrected with.
#pragma once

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
// furnace itself (specpar 51 = 2).
inline void Write_Sim_Curve(const std::string& path, bool specimen, const std::string& holderName,
                            float tmax = 700, float dt = 2) {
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
    if (specimen) k += ph.kRe(sim::Specimen::Magnetite, 1) * 1e6 * (1 + 0.003 * ((rnd >> 8) / 16777216.0 - 0.5));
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

}  // namespace quirel::testing
