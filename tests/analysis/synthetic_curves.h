// SPDX-License-Identifier: GPL-3.0-or-later
// Synthetic k-T curves whose answers are known, for the evaluation's tests:
// one or more ferrimagnetic phases (mean-field magnetisation, m =
// tanh(m Tc / T), with a Hopkinson rise below each Curie point), a
// Curie-Weiss paramagnet above them, a holder offset, points every dt degC,
// Gaussian scatter from a fixed seed, spikes, several heating-cooling
// cycles to rising peak temperatures, and an altered cooling branch.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "link/point_record.h"

namespace quirel::testing {

struct SynPhase {
  double tc = 580;      // Curie point, degC
  double share = 1;     // of the strength
  double hopkinson = 100;  // height of the rise below tc, times the share's k at room temperature
};

struct SynCurve {
  std::vector<SynPhase> phases{SynPhase{}};
  double strength = 500;  // k of all phases at full magnetisation, 1e-6 SI
  // Curie-Weiss paramagnet 1/k = (T - theta) / c above theta + 10, capped
  // below; theta defaults to the highest Curie point. c = 0: none.
  double cwC = 1000;
  std::optional<double> cwTheta;
  double holder = 0;      // added to every point (an empty holder's k)
  double t0 = 25, tend = 40, dt = 2;
  std::vector<double> peaks{700};  // highest temperature of each cycle
  double noise = 0.005;   // relative standard deviation of each point
  double floorNoise = 0;  // absolute standard deviation, 1e-6 SI
  std::uint64_t seed = 1;
  // k of each cooling branch (and all after it) times this, cycle by
  // cycle: after c cycles the specimen's k is alteration^c of the start.
  double alteration = 1;
  // (temperature, added k) on the first heating branch, at the point
  // nearest the temperature; two at one temperature: two adjacent points.
  std::vector<std::pair<double, double>> spikes;
  bool roundToFile = true;  // k held to the file's 0.1

  static double M(double t, double tc) {
    const double r = (tc + 273.15) / (t + 273.15);
    if (r <= 1) return 0;
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
      const double m = (lo + hi) / 2;
      (m - std::tanh(m * r) < 0 ? lo : hi) = m;
    }
    return (lo + hi) / 2;
  }
  double Theta() const {
    if (cwTheta) return *cwTheta;
    double top = 0;
    for (const SynPhase& p : phases) top = std::max(top, p.tc);
    return top;
  }
  // The noise-free k of the unaltered specimen at t.
  double K(double t) const {
    double k = holder;
    for (const SynPhase& p : phases) {
      const double m = M(t, p.tc);
      k += strength * p.share * m * (1 + p.hopkinson * std::exp(-m / 0.15)) / (1 + p.hopkinson * std::exp(-1 / 0.15));
    }
    if (cwC > 0) k += t - Theta() > 10 ? cwC / (t - Theta()) : cwC / 10;
    return k;
  }
  // The temperature of the largest k below tc (one phase's peak), 0.05 degC.
  double PeakBelow(double tc, double from) const {
    double best = from;
    for (double t = from; t < tc; t += 0.05)
      if (K(t) > K(best)) best = t;
    return best;
  }

  // The temperatures of the run, in measuring order, with the cycle each
  // point belongs to.
  std::vector<std::pair<double, int>> Plan() const {
    std::vector<std::pair<double, int>> ts;
    double t = t0;
    for (std::size_t c = 0; c < peaks.size(); ++c) {
      for (; t < peaks[c]; t += dt) ts.emplace_back(t, static_cast<int>(c));
      for (int i = 0; i < 6; ++i) ts.emplace_back(peaks[c], static_cast<int>(c));
      const double low = c + 1 < peaks.size() ? t0 + 15 : tend;
      for (t = peaks[c]; t >= low; t -= dt) ts.emplace_back(t, static_cast<int>(c));
      t += dt;
    }
    return ts;
  }

  PointStore Store() const {
    const auto plan = Plan();
    PointStore s(plan.size() + 1);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 12345;
    auto uniform = [&x] {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      return (static_cast<double>(x >> 11) + 0.5) / 9007199254740992.0;
    };
    auto normal = [&] { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
    double factor = 1;
    bool cooling = false;
    std::size_t firstCooling = plan.size();
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const double t = plan[i].first;
      if (i > 0 && t < plan[i - 1].first - 0.01 && !cooling) {
        cooling = true;
        factor *= alteration;
        if (firstCooling == plan.size()) firstCooling = i;
      }
      if (i > 0 && t > plan[i - 1].first + 0.01) cooling = false;
      const double clean = (K(t) - holder) * factor + holder;
      double k = clean + noise * std::fabs(clean - holder) * normal() + floorNoise * normal();
      PointRecord& r = s[i + 1];
      r[1] = static_cast<float>(t);
      r[2] = r[3] = static_cast<float>(k);
      r[22] = r[25] = static_cast<float>(6.0 * static_cast<double>(i));
    }
    // Spikes on the first heating branch.
    std::vector<std::size_t> used;
    for (const auto& [ts, dk] : spikes) {
      std::size_t best = 1;
      for (std::size_t i = 1; i <= std::min(firstCooling, plan.size()); ++i)
        if (std::find(used.begin(), used.end(), i) == used.end() &&
            std::fabs(s[i][1] - ts) < std::fabs(s[best][1] - ts))
          best = i;
      used.push_back(best);
      s[best][2] = s[best][3] = static_cast<float>(s[best][2] + dk);
    }
    if (roundToFile)
      for (std::size_t i = 1; i < s.size(); ++i) s[i][2] = s[i][3] = static_cast<float>(std::round(s[i][2] * 10) / 10);
    return s;
  }
};

}  // namespace quirel::testing
