// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration of a calibrated laboratory instrument on COM1, as the
// whole-program rigs (GUI tests, lab day, program benchmark) start from.
#pragma once

#include <QDate>
#include <string>
#include <utility>

#include "link/config.h"

namespace quirel::testing {

// A calibrated configuration for the simulator's bridge on COM1; the demo
// (scripts/make-config) lingers 2 minutes, repeat 1, down to 60 degC.
inline std::string LabConfig(int tmax = 700, int tmin = 40, int linger = 0, int repeat = 0) {
  const std::string today = Date_Text(QDate::currentDate());
  const std::pair<float, std::string> recs[] = {
      {1, "COM"},         {0.1f, "ETALB"},    {2.8f, "GB F1 " + today},      {static_cast<float>(tmax), "TEMPMAX"},
      {static_cast<float>(tmin), "TEMPMIN"}, {4, "HEAT RATE"},
      {static_cast<float>(linger), "LINGER"}, {static_cast<float>(repeat), "REPEAT"}, {16, "TREF"},
      {-192, "TMINLOW"},  {0, "TMAXLOW"},     {1, "EXIT"},                   {-1, "LOG"},
      {10, "FACTORY SET"}, {7, "FURNACE"},    {0.25f, "GB F2 " + today},     {0.65f, "GB F3 " + today}};
  std::string text;
  int n = 0;
  for (const auto& [value, name] : recs) text += Config::Record(++n, value, name);
  return text;
}

}  // namespace quirel::testing
