// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/readings.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "link/field_freq.h"
#include "link/text_format.h"

namespace quirel {

namespace {

// A value as a reading keeps it: a 32-bit float. A garbled field such as
// "1E102" is beyond that range and holds no reading.
std::optional<float> Reading(double v) {
  if (!(std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()))) return std::nullopt;
  return static_cast<float>(v);
}

// A fixed-position field of a reply holding a number (spaces around it
// allowed). False for text that holds none, which Val would read as 0.
bool NumberField(const std::string& text, float* out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  std::size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  if (i < t.size() && t[i] == '.') ++i;
  if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  const auto v = Reading(Val(t));
  if (!v) return false;
  *out = *v;
  return true;
}

}  // namespace

std::optional<float> Sensor_Raw(const Reply& reply) {
  if (reply.text.size() <= 15) return std::nullopt;
  return Reading(Val(Reply_Mid(reply.text, 11, 5)));
}

std::optional<HeaterReading> Heater_Reading(const Reply& reply) {
  if (reply.error) return std::nullopt;
  // The values sit at fixed places after the first point of the reply.
  const std::string& text = reply.text;
  const std::size_t dot = text.find('.');
  const long len = static_cast<long>(text.size()) - 10;
  if (dot == std::string::npos || len <= 0) return std::nullopt;
  const std::string part = text.substr(dot + 1, static_cast<std::size_t>(len));
  HeaterReading h;
  if (part.size() >= 25 && NumberField(part.substr(0, 6), &h.amps) && NumberField(Reply_Mid(part, 8, 7), &h.volts) &&
      NumberField(Reply_Mid(part, 20, 6), &h.power) && NumberField(part.substr(part.size() - 3), &h.level))
    return h;
  return std::nullopt;
}

std::optional<float> Water_Flow(const Reply& reply) {
  float flow = 0;
  if (!NumberField(Reply_Mid(reply.text, 12, 4), &flow)) return std::nullopt;
  return flow;
}

const TemperatureUnit* Unit_Reported(const Reply& reply, const std::vector<const TemperatureUnit*>& units) {
  if (reply.error) return nullptr;
  // The tag is the reply's first 14 characters; a shorter reply holds none.
  constexpr std::size_t kTagWidth = 14;
  if (reply.text.size() < kTagWidth) return nullptr;
  return Unit_Tagged(reply.text.substr(0, kTagWidth), units);
}

}  // namespace quirel
