// SPDX-License-Identifier: GPL-3.0-or-later
// Temperature unit numerics: the Pt100 conversion, the heating law and the
// heating switch-off.
#pragma once

#include "link/run_settings.h"
#include "link/shared_state.h"

namespace quirel {

class Link;

// Raw sensor value (tenths of an ohm) minus offset, converted to degC;
// 999 for a sensor fault. raw is replaced by raw - offset. The cubic term of
// the sensor model is for the cold side (the cryostat's conversion).
float Pt_Temp(float& raw, float offset, bool cubic);
// Where the heating law stands: its phase and the ramp it follows. A run
// makes its own at START; the cryostat's idle heating keeps one between runs.
struct HeatingLaw {
  // 0 heating, 1 cooling (the cryostat: cooled for the specimen),
  // 2 holding at the maximum (the cryostat: warming in its run).
  int phase = 0;
  float heatout = 0;  // the value last sent, already scaled
  float heatcoef = 0;
  float ramptime = 0;
  float rampheat = 0;
  float phasetime = 0;
  float cooltime = 0;
  float coolheat = 0;
  float heatlevel = 0;
  bool abovemed = false;
  float lingerleft = 0;
  float cryostep = 0;
};

// The heating value for the next "H" command: the reading in `s`, the
// temperature settings in `settings` (a run's own copy), the law's own state
// in `law`; `point` is the run's point counter and `seconds` the time since
// its cycle began.
float Heat_Calc(const SharedState& s, const RunSettings& settings, HeatingLaw& law, int point, int seconds);
// The same with the settings of the configuration in force (the cryostat's
// heating between runs).
float Heat_Calc(const SharedState& s, HeatingLaw& law, int point, int seconds);
// Sends "H000" and records it.
void Heat_Off(Link& link);

}  // namespace quirel
