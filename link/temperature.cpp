// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/temperature.h"

#include <cmath>

#include "link/bridge.h"
#include "link/text_format.h"

namespace quirel {

namespace {

constexpr float kA1 = 0.003908f;
constexpr float kA2 = -5.8019e-7f;
constexpr float kA3 = -4.2735e-12f;
constexpr float kSensorFault = 999.0f;

float Rnd(float v) { return static_cast<float>(RoundHalfEven(static_cast<double>(v))); }

float FurnaceHeat(const SharedState& s, const RunSettings& set, HeatingLaw& law, int point, int seconds) {
  switch (set.iheat) {
    case 1: law.heatcoef = 0.21f; break;
    case 2: law.heatcoef = 0.285f; break;
    case 3: law.heatcoef = 0.33f; break;
    case 4: law.heatcoef = law.phase == 0 ? 0.23f : 0.27f; break;
    default: break;
  }
  const float heatmax = set.iheat == 4 ? 300.0f : 160.0f;
  if (point == 1) {
    law.rampheat = heatmax;
    law.ramptime = static_cast<float>(seconds);
  }
  const float t = static_cast<float>(seconds);
  const float temp = s.temp;
  float h = 0;
  switch (law.phase) {
    case 0: {
      if (temp < static_cast<float>(set.tmedium)) {
        if (set.iheat == 4) {
          law.heatcoef = 1.0f;
          law.abovemed = false;
        }
        h = Rnd(t * law.heatcoef + heatmax);
        law.rampheat = h;
        law.ramptime = t;
      } else {
        h = Rnd((t - law.ramptime) * law.heatcoef + law.rampheat);
        law.abovemed = true;
      }
      law.heatlevel = std::floor((t - law.ramptime) * law.heatcoef * 0.99f + law.rampheat);
      law.phasetime = t;
      if (temp < 888.0f) {
        const float tmax = static_cast<float>(set.itmax);
        if (temp > tmax - 7.0f || (temp > tmax - 20.0f && set.linger > 0)) law.phase = set.linger > 0 ? 2 : 1;
      }
      break;
    }
    case 2: {
      const float tmax = static_cast<float>(set.itmax);
      if (temp > tmax + 20.0f) law.heatlevel -= 1.0f;
      if (temp > tmax + 10.0f) law.heatlevel -= 1.0f;
      h = law.heatlevel;
      law.lingerleft = set.linger * 60.0f - (t - law.phasetime);
      if (law.lingerleft < 1.0f) {
        law.phase = 1;
        law.phasetime = t;
      }
      break;
    }
    case 1: {
      if (temp <= static_cast<float>(set.tmedium) || temp >= 888.0f) {
        if (set.iheat == 4) law.heatcoef = 1.0f;
        h = Rnd(law.coolheat - (t - law.cooltime) * law.heatcoef);
      } else {
        h = Rnd(law.heatlevel - (t - law.phasetime) * law.heatcoef);
        if (temp > static_cast<float>(set.itmax) && set.iheat == 4) law.heatlevel = Rnd(h);
        law.cooltime = t;
        law.coolheat = h;
      }
      if (temp < 50.0f && set.iheat > 2) h = 0;
      break;
    }
    default:
      // No law for this phase: the value already sent stays as it is (it
      // is already scaled, so it must not be divided again).
      return law.heatout;
  }
  if (h < 0) h = 0;
  h = Rnd(h / 4.0f);
  if (h > 400.0f) h = 400.0f;
  law.heatout = h;
  return h;
}

float CryoHeat(const SharedState& s, HeatingLaw& law) {
  law.cryostep = 20.0f;
  if (law.phase == 1) {
    if (s.temp < -100.0f) law.cryostep = 25.0f;
    if (s.temp < -150.0f) law.cryostep = 30.0f;
    if (s.temp < -170.0f) law.cryostep = 35.0f;
  }
  float h = std::fabs(std::floor(-s.temp / 9.5f + law.cryostep));
  if (h > 70.0f) h = 25.0f;
  if (h < 0) h = 0;
  law.heatout = h;
  return h;
}

}  // namespace

float Pt_Temp(float& raw, float& offset, bool cryo) {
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
    if (cryo) {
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
  return s.cryo ? CryoHeat(s, law) : FurnaceHeat(s, settings, law, point, seconds);
}

float Heat_Calc(const SharedState& s, HeatingLaw& law, int point, int seconds) {
  return Heat_Calc(s, RunSettings_From(s), law, point, seconds);
}

void Heat_Off(Link& link) {
  SharedState& s = link.state();
  // With the port closed nothing can be sent; the data folder's record
  // still shows that the switch-off was asked for, beside the last reply.
  if (s.commoff || !s.connected) {
    link.Mon2(link.TimeNow() + "  " + link.last().reply);
    return;
  }
  // A cancelled action must not swallow the switch-off: it is the one
  // command that has to reach the unit.
  Bridge bridge(link);
  const Reply reply = link.Uncancellable([&] {
    // A refused switch-off (a garbled command) is repeated; a unit that
    // keeps refusing is deactivated, which cuts its heating too.
    Reply r;
    for (int attempt = 1;; ++attempt) {
      r = bridge.HeatOff();
      if (!r.error || s.commoff) break;
      link.Mon(r.text + "  " + link.TimeNow());
      if (attempt == 3) {
        link.Mon("## Heating refused to switch off: TQ unit deactivated  " + link.TimeNow());
        r = bridge.DeactivateUnit();
        break;
      }
      link.Wait_Time(1.0f);
    }
    return r;
  });
  link.Mon2(link.TimeNow() + "  " + reply.text);
  if (!s.commoff) s.heatpow = 0;
}

}  // namespace quirel
