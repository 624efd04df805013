// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/latest_readings.h"

namespace quirel {

// The error flag and a zero temperature go together, so temp reads 0 whenever temperr stands.
void Store_Temperature(Link& link, std::optional<float> degC) {
  SharedState& s = link.state();
  s.temperr = !degC.has_value();
  s.temp = degC.value_or(0.0f);
}

void Store_HeatingValue(Link& link, float value) { link.state().heatpow = value; }

void Store_Heater(Link& link, const std::optional<HeaterReading>& heater) {
  SharedState& s = link.state();
  // A missing reading only raises heatbad; the amps, volts, power and level keep their earlier
  // values.
  if (!heater) {
    s.heatbad = true;
    return;
  }
  s.heata = heater->amps;
  s.heatv = heater->volts;
  s.heathm = heater->power;
  s.heatlvl = heater->level;
  s.heatbad = false;
}

void Store_Water(Link& link, std::optional<float> flow, bool refused) {
  SharedState& s = link.state();
  s.water = flow.value_or(0.0f);
  // A refused or unreadable reading always counts as low; otherwise low means under 0.5, e.g. 0.4
  // is low and 0.5 is not.
  s.waterbad = refused || !flow.has_value();
  s.waterlow = s.waterbad || s.water < 0.5f;
}

const TemperatureUnit* Store_UnitAnswer(Link& link, const Reply& reply) {
  SharedState& s = link.state();
  const TemperatureUnit* reported = Unit_Reported(reply);
  // With no unit named, the unit in force stays and only the confirmation is cleared.
  if (reported != nullptr)
    s.unit = reported;
  else
    s.unitok = false;
  return reported;
}

}  // namespace quirel
