// SPDX-License-Identifier: GPL-3.0-or-later
// A furnace run in fake time with no simulator: the bridge and the
// temperature unit answered by a script, the specimen following a nine-hour
// heat-hold-cool curve with a magnetite step. The same bytes every time, so
// two runs can be compared byte for byte (the benchmarks' run, the web
// view's "run unaffected" test).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "link/shared_state.h"
#include "run/run.h"
#include "tests/display/magnetite_curve.h"
#include "tests/support/fake_instrument.h"

namespace quirel::testing {

// A furnace bridge whose specimen follows a nine-hour heat-hold-cool curve,
// one temperature reading per point: 25 -> 700 degC over the first 14,000
// points, 700 degC to point 15,000, then cooling that reaches 45 degC (still
// above the run's minimum) at point 32,400. The susceptibility step follows
// a magnetite curve, so the plot's scale moves as in a real run.
//
// A longer run (more points in the same nine hours, several a second)
// follows the same curve, stretched over its points.
class Furnace {
 public:
  explicit Furnace(FakePort& port, int points = 32400) : scale_(32400.0 / points) {
    port.SetResponder([this](const std::string& cmd, FakePort& p) { Answer(cmd, p); });
  }

  static double TempAt(double k) {
    if (k <= 14000) return 25.0 + 675.0 * k / 14000.0;
    if (k <= 15000) return 700.0;
    return 700.0 - 655.0 * (k - 15000) / 17400.0;
  }

  void Answer(const std::string& cmd, FakePort& p) {
    switch (cmd[0]) {
      case 'z': p.Deliver("** END ZEROING\n"); break;
      case 'R': p.Deliver("F1 H200 R3 U1 TF P045\n"); break;
      case 'T': {
        temp = TempAt(++reading * scale_);
        p.Deliver(SensorReply(temp));
        break;
      }
      case 'H': p.Deliver("** HEATING " + cmd + "\n"); break;
      case 1: p.Deliver("Heat Curr.  1.67A  15.00V Pw   25.0W H100\n"); break;
      case 23: p.Deliver("Water flow 1.20 l/min\n"); break;
      case '|': p.Deliver("** TQ DEACTIVATED\n"); break;
      case 'K': {
        const int a = static_cast<int>(std::lround(2.0 * Magnetite_K(temp, reading * scale_ > 15000)));
        std::string s = "** BULK MEASUREMENT\n" + Word(5);
        unsigned sum = 0;
        for (int k = 1; k <= 400; ++k) {
          const int v = (k > 100 && k <= 300) ? a : 0;
          s += Word(v) + Word(0);
          sum += static_cast<unsigned>(v);
        }
        p.Deliver(s + Word(static_cast<int>(sum & 0xFFFF)));
        break;
      }
      default: break;
    }
  }

  static std::string Word(int v) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    return {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
  }

  int reading = 0;
  double temp = 25;

 private:
  double scale_;  // nine-hour points per point
};

// The scripted exchanges take about two seconds of fake time per point
// (each command's 0.2 s quiet input drain, the split heating command),
// where the instrument delivers one point a second. The run's time origin
// is moved on so that point n is stamped close to n seconds (n times the
// run's seconds a point), as in a real nine-hour run, and the 9-hour limit
// is not reached early.
inline void RebaseRunTime(Run* run, double secondsPerPoint) {
  if (!run || run->ipt < 1) return;
  const float shift = static_cast<float>(run->itime - static_cast<int>((run->ipt - 3) * secondsPerPoint));
  auto wrap = [](float t) { return t >= 86400.0f ? t - 86400.0f : (t < 0.0f ? t + 86400.0f : t); };
  run->tcycle = wrap(run->tcycle + shift);
  run->tstart = wrap(run->tstart + shift);
}

// The points of a run stamped over nine hours: one a second up to 32,400
// points, more a second beyond, with a little time in hand before the limit.
inline double SecondsPerPoint(int points) { return points <= 32400 ? 1.0 : 32000.0 / points; }

// The instrument state a finished INITIALIZE leaves for this furnace.
inline void InstrumentReady(SharedState& s) {
  s.gainnom = {0.0f, 2.8f, 0.25f, 0.65f};
  s.gaintol = 0.35f;
  s.fwdate = 733270;
  s.settings.tmedium = 500;
  s.settings.iheat = 2;
  s.settings.linger = 15;
}

}  // namespace quirel::testing
