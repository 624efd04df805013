// SPDX-License-Identifier: GPL-3.0-or-later
// A synthetic thermomagnetic run of a magnetite-bearing specimen, one point
// a second: heating from room temperature to 700 degC with a Hopkinson peak
// just below the Curie point near 580 degC, a short hold, and cooling with
// a higher, slightly shifted curve (new magnetite formed on heating).
#pragma once

#include <cmath>
#include <cstdint>

#include "link/point_record.h"

namespace quirel::testing {

inline float Magnetite_K(double t, bool cooling) {
  const double tc = cooling ? 575.0 : 580.0;
  const double cutoff = 1.0 / (1.0 + std::exp((t - (tc - 3)) / 3.5));
  const double base = cooling ? 410.0 + 70.0 * (t / tc) * (t / tc) : 330.0 + 95.0 * (t / tc) * (t / tc);
  const double peak = (cooling ? 260.0 : 430.0) * std::exp(-std::pow((t - (tc - 24)) / 19.0, 2));
  const double para = 2600.0 / std::max(30.0, t + 273.15 - 600.0);  // paramagnetic tail
  return static_cast<float>((base + peak) * cutoff + para * (1 - cutoff) + 4.0);
}

// n points of a heat-hold-cool run (scaled to n); small noise on k only.
inline PointStore Magnetite_Run(int n, double tstart = 25, double tmax = 700, double tend = 40) {
  PointStore s(static_cast<std::size_t>(n) + 1);
  const int nheat = n * 45 / 100, nhold = n * 3 / 100;
  std::uint32_t rnd = 12345;
  for (int i = 1; i <= n; ++i) {
    double t = 0;
    bool cooling = false;
    if (i <= nheat) {
      t = tstart + (tmax - tstart) * (i - 1) / std::max(1, nheat - 1);
    } else if (i <= nheat + nhold) {
      t = tmax;
    } else {
      cooling = true;
      const double f = static_cast<double>(i - nheat - nhold) / std::max(1, n - nheat - nhold);
      t = tmax - (tmax - tend) * (1 - std::exp(-3.2 * f)) / (1 - std::exp(-3.2));
    }
    rnd = rnd * 1664525u + 1013904223u;
    // Bridge noise: a fraction of a unit plus 0.2 % of the reading.
    const double noise = ((rnd >> 8) / 16777216.0 - 0.5) * (0.3 + 0.004 * Magnetite_K(t, cooling));
    PointRecord& r = s[static_cast<std::size_t>(i)];
    r[1] = static_cast<float>(t);
    r[2] = r[3] = static_cast<float>(Magnetite_K(t, cooling) + noise);
    r[22] = r[25] = static_cast<float>(i - 1);
  }
  return s;
}

}  // namespace quirel::testing
