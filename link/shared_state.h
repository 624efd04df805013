// SPDX-License-Identifier: GPL-3.0-or-later
// The program's shared state: one object for the whole program run, its
// fields grouped by role and named as the rest of the program knows them.
// Windows and procedures read and write it directly; behaviour lives in the
// classes that own each procedure (exchange, configuration, run, ...).
//
// Booleans are bool here; where the program counts True as -1 in
// arithmetic, use VbBool().
#pragma once

#include <QDate>
#include <array>
#include <string>
#include <vector>

#include "link/point_record.h"
#include "link/run_settings.h"
#include "link/temperature_unit.h"

namespace quirel {

constexpr int VbBool(bool b) { return b ? -1 : 0; }

// Arrays indexed by the frequency index 1..3 (element 0 unused).
template <typename T>
using PerFreq = std::array<T, 4>;

struct SharedState {
  // --- Instrument identity and configuration ---
  int comport = 1;
  std::string fwvar;
  long fwdate = 0;
  int hwcode = 0;
  int facset = 0;
  int facsetsav = 0;
  int hwsav = 0;
  bool freq1only = false;
  bool udopt = false;
  bool rotopt = false;
  bool udenb = false;
  bool freqdis = false;
  int ifreq = 1;
  PerFreq<int> freqhz{0, 976, 3904, 15616};
  int ifield = 200;
  PerFreq<int> fieldmax{0, 700, 350, 200};
  PerFreq<int> fielddef{0, 200, 200, 200};

  // --- Calibration ---
  PerFreq<float> gainb{};
  PerFreq<QDate> caldate{};
  PerFreq<float> gainnom{};
  float gaintol = 0;
  float etalb = 0;
  float etala = 0;
  float etald = 0;

  // --- Temperature unit and readings ---
  bool unitok = false;
  // The unit in force: the one the instrument reported, or chosen in SETTINGS.
  const TemperatureUnit* unit = &Furnace_Unit();
  float tref = 16.0f;
  float temp = 0;
  bool temperr = false;
  float heatpow = 0;
  float heata = 0;
  float heatv = 0;
  float heathm = 0;
  float heatlvl = 0;
  bool heatbad = false;
  float water = 0;
  bool waterbad = false;
  bool waterlow = false;

  // --- Settings in force: the configuration file's, changed by the settings
  // window's OK (link/run_settings.h) ---
  ConfiguredSettings settings;

};

// The run settings of the configuration in force (a run takes its own copy).
inline RunSettings RunSettings_From(const SharedState& s) { return s.settings; }

}  // namespace quirel
