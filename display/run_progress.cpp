// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/run_progress.h"

#include <cmath>
#include <cstdio>

namespace quirel {

namespace {

// At 180 s the span prints as "3 min" through Span once the points cover the whole window.
constexpr double kWindow = 180;  // seconds of points the rate is taken over

std::string Deg(double t) {
  char b[32];
  std::snprintf(b, sizeof b, "%.0f \u00b0C", t);
  return b;
}

// Under an hour the seconds are rounded first, for example 125.4 s gives 125 and "2:05". From an
// hour on, whole minutes are rounded instead: 5430 s is 90.5 min, which lround makes 91, giving "1
// h 31 min".
std::string Duration(double sec) {
  char b[32];
  if (sec < 60) {
    std::snprintf(b, sizeof b, "0:%02d", static_cast<int>(std::lround(sec)));
  } else if (sec < 3600) {
    const long s = std::lround(sec);
    std::snprintf(b, sizeof b, "%ld:%02ld", s / 60, s % 60);
  } else {
    const long m = std::lround(sec / 60);
    std::snprintf(b, sizeof b, "%ld h %02ld min", m / 60, m % 60);
  }
  return b;
}

// "3 min", "1.5 min", "45 s": the span the rate was taken over.
std::string Span(double sec) {
  char b[32];
  if (sec < 90) {
    std::snprintf(b, sizeof b, "%d s", static_cast<int>(std::lround(sec)));
  } else {
    // Rounds to the nearest half minute: 135 s gives round(4.5) / 2 = 2.5 and prints "2.5 min",
    // while 180 s gives 3 and prints "3 min".
    const double halves = std::round(sec / 30.0) / 2.0;
    std::snprintf(b, sizeof b, halves == std::floor(halves) ? "%.0f min" : "%.1f min", halves);
  }
  return b;
}

}  // namespace

// Only points no older than window seconds before the last point are fitted. The slope is taken
// per second and multiplied by 60.
bool Progress_Rate(const std::vector<std::pair<double, double>>& recent, double window, double* perMinute,
                   double* span) {
  if (recent.size() < 2) return false;
  const double tEnd = recent.back().first;
  double sx = 0, sy = 0, sxx = 0, sxy = 0, first = tEnd;
  int n = 0;
  for (const auto& [t, temp] : recent) {
    if (t < tEnd - window) continue;
    first = std::min(first, t);
    // Measuring time from the last point keeps the sums small; shifting x does not change the
    // slope.
    const double x = t - tEnd;
    sx += x, sy += temp, sxx += x * x, sxy += x * temp;
    ++n;
  }
  if (n < 2 || tEnd - first < 30) return false;
  // The denominator is zero when every kept point has the same time, so no slope exists.
  const double den = n * sxx - sx * sx;
  if (den <= 0) return false;
  *perMinute = 60.0 * (n * sxy - sx * sy) / den;
  if (span) *span = tEnd - first;
  return true;
}

std::string Run_Progress_Text(const RunProgress& p) {
  // The nitrogen wait matters only for units cooled before the run, and it replaces all other
  // text.
  if (p.unit->cooledBeforeRun() && p.waitingNitrogen) return "Waiting for the cryostat to be cooled with liquid nitrogen";
  std::string text;
  double target = 0;
  // While holding, no rate is shown, and the remaining time appears only while it is positive.
  if (p.phase == 2) {
    text = "Holding at " + Deg(p.itmax);
    if (p.lingerLeft > 0) text += ": " + Duration(p.lingerLeft) + " left";
    return text;
  }
  if (p.phase == 1) {
    target = p.itmin;
    text = "Cooling to " + Deg(target);
  } else {
    target = p.itmax;
    text = p.unit->climbVerb() + " to " + Deg(target);
  }
  double rate = 0, span = 0;
  if (!Progress_Rate(p.recent, kWindow, &rate, &span)) return text + ": rate not known yet";
  char b[64];
  // The span the points really cover: early in a run it is less than the window.
  std::snprintf(b, sizeof b, ": %.1f \u00b0C/min over the last ", rate);
  text += b + Span(span);
  // For example, target 700 at 491.2 °C with 34.8 °C/min leaves 208.8 °C. The sign product is
  // positive, so the estimate is 60 * 208.8 / 34.8 = 360 s, printed "6:00".
  const double toGo = target - p.temp;
  // Only a rate that moves towards the target gives an estimate.
  if (std::fabs(rate) >= 0.1 && toGo * rate > 0) {
    text += ", about " + Duration(60.0 * toGo / rate) + " left";
  } else if (toGo * rate <= 0 && std::fabs(toGo) > 1) {
    text += ", not moving towards the target";
  }
  return text;
}

}  // namespace quirel
