// SPDX-License-Identifier: GPL-3.0-or-later
// The temperature settings a run follows. START copies them from the
// configuration in force; from then on they are the run's own: SETTINGS
// during the run hands it a new copy (it takes effect at the run's next
// point), and a further heating cycle raises the maximum in the run's copy,
// never in the configuration. The next run starts from the configuration
// again.
#pragma once

#include "link/shared_state.h"

namespace quirel {

struct RunSettings {
  // Furnace: maximum and minimum temperature, degC.
  int itmax = 700;
  int itmin = 40;
  // Cryostat: its minimum and maximum temperature, degC.
  int tminlow = -192;
  int tmaxlow = 0;
  int iheat = 2;      // heating rate 1..4 (4: Extra fast)
  int tmedium = 500;  // degC where Extra fast falls back to Medium
  float linger = 0;   // minutes at the maximum
  bool rephea = false;  // repeated heating/cooling cycles
  int ncycles = 1;      // cycles still to go, this one included
  int tmaxinc = 100;    // rise of the maximum for each further cycle, degC

  bool operator==(const RunSettings&) const = default;
};

// The settings of the configuration in force.
inline RunSettings RunSettings_From(const SharedState& s) {
  RunSettings r;
  r.itmax = s.itmax;
  r.itmin = s.itmin;
  r.tminlow = s.tminlow;
  r.tmaxlow = s.tmaxlow;
  r.iheat = s.iheat;
  r.tmedium = s.tmedium;
  r.linger = s.linger;
  r.rephea = s.rephea;
  r.ncycles = s.ncycles;
  r.tmaxinc = s.tmaxinc;
  return r;
}

}  // namespace quirel
