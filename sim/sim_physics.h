// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated specimen and temperature unit: furnace and cryostat thermal
// models, the Pt100 sensor as the bridge reads it, and the susceptibility of
// the specimens the bridge can hold. Pure arithmetic on simulated seconds;
// no I/O, so the protocol layer decides when to look.
#pragma once

#include <random>

namespace quirel::sim {

enum class Specimen { Magnetite, Empty, Standard };

struct PhysicsParams {
  double room = 22.0;        // degC, laboratory and cooling-water temperature
  double cryoStart = -192.0;  // degC, cryostat after the operator's nitrogen cooling
  double k0 = 1.0e-3;         // SI, magnetite specimen at room temperature
  double standardK = 0.1;     // SI, calibration standard
  double water = 1.2;         // l/min, cooling-water flow through the jacket
};

class Physics {
 public:
  explicit Physics(const PhysicsParams& p);

  // Integrates the thermal model up to simulated time t (seconds).
  void advanceTo(double t);
  double now() const { return t_; }

  void setFurnace(bool furnace);
  bool furnace() const { return furnace_; }
  // Heating value as last commanded ("H" + three digits); the heater delivers
  // it only while the unit is active and the heater element is intact.
  void setHeat(int value) { heat_ = value; }
  int heat() const { return heat_; }
  void setHeaterWorks(bool works) { heaterWorks_ = works; }
  bool heaterWorks() const { return heaterWorks_; }
  void setActive(bool active) { active_ = active; }
  bool active() const { return active_; }
  void setWater(double lpm) { water_ = lpm; }
  double water() const { return water_; }

  double temp() const { return spec_; }
  void setTemp(double t);  // forces specimen and unit to t (nitrogen, tests)
  double furnaceBody() const { return body_; }
  double jacket() const { return jacket_; }

  // Heater voltage [V], current [A], power [W] for the heating value in force.
  double heaterVolts() const;
  double heaterAmps() const;
  double heaterWatts() const { return heaterVolts() * heaterAmps(); }

  // Susceptibility (in-phase, out-of-phase) in SI of the given specimen at
  // the present temperature and operating frequency index 1..3.
  double kRe(Specimen s, int freq) const;
  double kIm(Specimen s, int freq) const;
  double alteration() const { return alter_; }
  void resetAlteration() { alter_ = 0.0; }

 private:
  void step(double dt);
  double effectiveHeat() const;

  PhysicsParams p_;
  double t_ = 0.0;
  bool furnace_ = true;
  bool active_ = false;
  bool heaterWorks_ = true;
  int heat_ = 0;
  double water_;
  double spec_;    // specimen temperature
  double body_;    // furnace body (heater side)
  double jacket_;  // water-cooled jacket
  double alter_ = 0.0;  // fraction of new magnetic phase grown above 400 degC
};

// Pt100 resistance in ohm at t degC with the program's own coefficients; the
// cubic term is used for the cryostat only, as the program converts.
double PtResistance(double t, bool cubic);

}  // namespace quirel::sim
