// SPDX-License-Identifier: GPL-3.0-or-later
// The unit's latest readings as the link's shared state keeps them.
// Supervision and the windows read the unit and hand each reading here as a
// value; the run, the status line and the web view read the fields these
// write, and nothing outside the link writes them.
#pragma once

#include <optional>

#include "link/exchange.h"
#include "link/readings.h"

namespace quirel {

// A temperature in degC, or nothing when the sensor gave none (the error
// flag then stands and the temperature reads 0).
void Store_Temperature(Link& link, std::optional<float> degC);

// The heating value sent to the unit.
void Store_HeatingValue(Link& link, float value);

// The heater's current, voltage, power and level; nothing when its reply
// carried no values (a fault: the earlier values stay).
void Store_Heater(Link& link, const std::optional<HeaterReading>& heater);

// The water's flow in l/min, or nothing when unreadable; refused: the unit
// answered with an error (bad cooling, whatever value came with it). Below
// 0.5 l/min the cooling is low.
void Store_Water(Link& link, std::optional<float> flow, bool refused);

// The unit that answered its activation ("^"), made the one in force; when
// the reply names no unit, nullptr, and the unit is no longer confirmed.
const TemperatureUnit* Store_UnitAnswer(Link& link, const Reply& reply);

}  // namespace quirel
