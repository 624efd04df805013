// SPDX-License-Identifier: GPL-3.0-or-later
// The temperature unit's replies as values. Only the link knows where in a
// reply each number sits; everything above asks for the value and learns
// whether the reply held it.
#pragma once

#include <optional>
#include <vector>

#include "link/exchange.h"
#include "link/temperature_unit.h"

namespace quirel {

// "T": the sensor's raw value (deci-ohm), when the reply is long enough to
// hold one and its field is a number within the float range.
std::optional<float> Sensor_Raw(const Reply& reply);

// Chr(1): the heater's current, voltage, power and heating level.
struct HeaterReading {
  float amps = 0;
  float volts = 0;
  float power = 0;
  float level = 0;
};
// Nothing when the reply holds no such values (a refusal, a garbled line).
std::optional<HeaterReading> Heater_Reading(const Reply& reply);

// Chr(23): the cooling water's flow, l/min; nothing when unreadable.
std::optional<float> Water_Flow(const Reply& reply);

// "^": the temperature unit of `units` that answered its activation, found
// by its reply tag (link/temperature_unit.h); nullptr when the reply names
// none of them.
const TemperatureUnit* Unit_Reported(const Reply& reply,
                                     const std::vector<const TemperatureUnit*>& units = Temperature_Units());

}  // namespace quirel
