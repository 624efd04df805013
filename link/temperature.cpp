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

float FurnaceHeat(SharedState& s) {
  switch (s.iheat) {
    case 1: s.run.heatcoef = 0.21f; break;
    case 2: s.run.heatcoef = 0.285f; break;
    case 3: s.run.heatcoef = 0.33f; break;
    case 4: s.run.heatcoef = s.iphase == 0 ? 0.23f : 0.27f; break;
    default: break;
  }
  s.heatmax = s.iheat == 4 ? 300.0f : 160.0f;
  if (s.run.ipt == 1) {
    s.run.rampheat = s.heatmax;
    s.run.ramptime = static_cast<float>(s.run.itime);
  }
  const float t = static_cast<float>(s.run.itime);
  const float temp = s.temp;
  float h = 0;
  switch (s.iphase) {
    case 0: {
      if (temp < static_cast<float>(s.tmedium)) {
        if (s.iheat == 4) {
          s.run.heatcoef = 1.0f;
          s.run.abovemed = false;
        }
        h = Rnd(t * s.run.heatcoef + s.heatmax);
        s.run.rampheat = h;
        s.run.ramptime = t;
      } else {
        h = Rnd((t - s.run.ramptime) * s.run.heatcoef + s.run.rampheat);
        s.run.abovemed = true;
      }
      s.run.heatlevel = std::floor((t - s.run.ramptime) * s.run.heatcoef * 0.99f + s.run.rampheat);
      s.run.phasetime = t;
      if (temp < 888.0f) {
        const float tmax = static_cast<float>(s.itmax);
        if (temp > tmax - 7.0f || (temp > tmax - 20.0f && s.linger > 0)) s.iphase = s.linger > 0 ? 2 : 1;
      }
      break;
    }
    case 2: {
      const float tmax = static_cast<float>(s.itmax);
      if (temp > tmax + 20.0f) s.run.heatlevel -= 1.0f;
      if (temp > tmax + 10.0f) s.run.heatlevel -= 1.0f;
      h = s.run.heatlevel;
      s.run.lingerleft = s.linger * 60.0f - (t - s.run.phasetime);
      if (s.run.lingerleft < 1.0f) {
        s.iphase = 1;
        s.run.phasetime = t;
      }
      break;
    }
    case 1: {
      if (temp <= static_cast<float>(s.tmedium) || temp >= 888.0f) {
        if (s.iheat == 4) s.run.heatcoef = 1.0f;
        h = Rnd(s.run.coolheat - (t - s.run.cooltime) * s.run.heatcoef);
      } else {
        h = Rnd(s.run.heatlevel - (t - s.run.phasetime) * s.run.heatcoef);
        if (temp > static_cast<float>(s.itmax) && s.iheat == 4) s.run.heatlevel = Rnd(h);
        s.run.cooltime = t;
        s.run.coolheat = h;
      }
      if (temp < 50.0f && s.iheat > 2) h = 0;
      break;
    }
    default:
      // No law for this phase: the value already sent stays as it is (it
      // is already scaled, so it must not be divided again).
      return s.run.heatout;
  }
  if (h < 0) h = 0;
  h = Rnd(h / 4.0f);
  if (h > 400.0f) h = 400.0f;
  s.run.heatout = h;
  return h;
}

float CryoHeat(SharedState& s) {
  s.run.cryostep = 20.0f;
  if (s.iphase == 1) {
    if (s.temp < -100.0f) s.run.cryostep = 25.0f;
    if (s.temp < -150.0f) s.run.cryostep = 30.0f;
    if (s.temp < -170.0f) s.run.cryostep = 35.0f;
  }
  float h = std::fabs(std::floor(-s.temp / 9.5f + s.run.cryostep));
  if (h > 70.0f) h = 25.0f;
  if (h < 0) h = 0;
  s.run.heatout = h;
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

float Heat_Calc(SharedState& s) { return s.cryo ? CryoHeat(s) : FurnaceHeat(s); }

void Heat_Off(Link& link) {
  SharedState& s = link.state();
  s.run.abovemed = false;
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
