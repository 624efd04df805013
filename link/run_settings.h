// SPDX-License-Identifier: GPL-3.0-or-later
// The temperature settings a run follows. START copies them from the
// configuration in force; from then on they are the run's own: SETTINGS
// during the run hands it a new copy (it takes effect at the run's next
// point), and a further heating cycle raises the maximum in the run's copy,
// never in the configuration. The next run starts from the configuration
// again.
#pragma once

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

// What the configuration file and the settings window keep besides the
// run's own settings: the furnace ceiling code, whether repeated heating is
// offered, whether the exit check box shows, whether the coil-drift wait
// window shows by itself.
struct ConfiguredSettings : RunSettings {
  int ifurmax = 7;      // furnace ceiling, hundreds of degC (8 allows 800)
  int irepenb = 0;      // 1: repeated heating offered
  int exitenb = 0;      // 1: the exit check box is visible
  bool waitshow = true;

  bool operator==(const ConfiguredSettings&) const = default;
};

}  // namespace quirel
