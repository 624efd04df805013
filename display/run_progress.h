// SPDX-License-Identifier: GPL-3.0-or-later
// A line of plain text telling where a run stands: the phase, its target
// temperature, the rate over the last minutes and an estimate of the time
// the phase still needs. Pure: the caller passes the run's state and its
// recent points; nothing about the heating law is read or changed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "link/temperature_unit.h"

namespace quirel {

struct RunProgress {
  const TemperatureUnit* unit = &Furnace_Unit();
  // 0 heating up (cryostat: warming), 2 lingering at the maximum, 1 cooling.
  int phase = 0;
  bool waitingNitrogen = false;  // cryostat: the operator is cooling it down
  float temp = 0;                // degC now
  int itmax = 0, itmin = 0;      // the run's maximum and minimum
  float lingerLeft = 0;          // seconds of lingering still to go
  // (seconds since START, degC) of the latest points, oldest first.
  std::vector<std::pair<double, double>> recent;
};

// Rate in degC per minute: least-squares slope over the points of the last
// window seconds; false when they span less than 30 s. *span (when given)
// is the seconds those points cover, shorter than window early in a run.
bool Progress_Rate(const std::vector<std::pair<double, double>>& recent, double window, double* perMinute,
                   double* span = nullptr);

// For example "Heating to 700 °C: 34.8 °C/min over the last 3 min, about
// 6 min left" or "Holding at 700 °C: 1:30 left".
std::string Run_Progress_Text(const RunProgress& p);

}  // namespace quirel
