// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/temperature.h"

#include <cmath>

#include "link/bridge.h"
#include "link/run_settings.h"
#include "link/temperature_unit.h"

namespace quirel {

namespace {

constexpr float kA1 = 0.003908f;
constexpr float kA2 = -5.8019e-7f;
constexpr float kA3 = -4.2735e-12f;
constexpr float kSensorFault = 999.0f;

}  // namespace

float Pt_Temp(float& raw, float offset, bool cubic) {
  const float d = raw - offset;
  raw = d;
  const float r = d / 10.0f;
  if (!(r >= 19.0f && r <= 390.0f)) return kSensorFault;
  float t = (r / 100.0f - 1.0f) / 0.003908f;
  // Newton converges in a few steps over the sensor's range; the cap only
  // guards against a residual that float rounding keeps just above the
  // tolerance, or a resistance the model cannot reach (the cryostat's cubic
  // term bends the curve back at high temperatures).
  float f = 0;
  for (int i = 0; i < 50; ++i) {
    float df;
    if (cubic) {
      const float t3 = t * t * t;
      f = 100.0f * (1.0f + kA1 * t + kA2 * t * t + kA3 * (t - 100.0f) * t3) - r;
      df = 100.0f * (kA1 + 2.0f * kA2 * t - 300.0f * kA3 * t * t + 4.0f * kA3 * t3);
    } else {
      f = 100.0f * (1.0f + kA1 * t + kA2 * t * t) - r;
      df = 100.0f * (kA1 + 2.0f * kA2 * t);
    }
    if (std::fabs(f) < 3.908e-5f) break;
    t -= f / df;
  }
  if (!(std::fabs(f) < 0.01f)) return kSensorFault;
  // Outside what the unit can reach the reading is a sensor fault, not a
  // temperature.
  if (!std::isfinite(t) || t < -200.0f || t > 1000.0f) return kSensorFault;
  return t;
}

float Heat_Calc(const SharedState& s, const RunSettings& settings, HeatingLaw& law, int point, int seconds) {
  return s.unit->HeatValue(s, settings, law, point, seconds);
}

float Heat_Calc(const SharedState& s, HeatingLaw& law, int point, int seconds) {
  return Heat_Calc(s, RunSettings_From(s), law, point, seconds);
}

void Heat_Off(Link& link) {
  SharedState& s = link.state();
  // With the port closed nothing can be sent; the data folder's record
  // still shows that the switch-off was asked for, beside the last reply.
  if (link.offline() || !link.connected()) {
    link.Mon2(link.TimeNow() + "  " + link.last().reply);
    return;
  }
  // A cancelled action must not swallow the switch-off: it is the one
  // command that has to reach the unit.
  SwitchOff off = Bridge::ForSwitchOff(link);
  const Reply reply = link.Uncancellable([&] {
    // A refused switch-off (a garbled command) is repeated; a unit that
    // keeps refusing is deactivated, which cuts its heating too.
    Reply r;
    for (int attempt = 1;; ++attempt) {
      r = off.HeatOff();
      if (!r.error || link.offline()) break;
      link.Mon(r.text + "  " + link.TimeNow());
      if (attempt == 3) {
        link.Mon("## Heating refused to switch off: TQ unit deactivated  " + link.TimeNow());
        r = off.DeactivateUnit();
        break;
      }
      link.Wait_Time(1.0f);
    }
    return r;
  });
  link.Mon2(link.TimeNow() + "  " + reply.text);
  if (!link.offline()) s.heatpow = 0;
}

}  // namespace quirel
