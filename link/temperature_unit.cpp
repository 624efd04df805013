// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/temperature_unit.h"

#include <algorithm>

namespace quirel {

namespace {

// ASCII letters only: an extension is compared, whatever the locale.
bool EndsWithNoCase(const std::string& name, const std::string& tail) {
  // A name shorter than the tail cannot end with it; the check also keeps the unsigned subtraction
  // below from wrapping.
  if (name.size() < tail.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (lower(name[name.size() - tail.size() + i]) != lower(tail[i])) return false;
  return true;
}

}  // namespace

// Each byte passes through unsigned char, so std::toupper never receives a negative value.
std::string TemperatureUnit::upper() const {
  std::string w = word();
  std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return w;
}

const std::vector<const TemperatureUnit*>& Temperature_Units() {
  // One row per kind of unit.
  static const std::vector<const TemperatureUnit*> units = {&Cryostat_Unit(), &Furnace_Unit()};
  return units;
}

// The whole tag must match, blanks and case included.
const TemperatureUnit* Unit_Tagged(const std::string& tag, const std::vector<const TemperatureUnit*>& units) {
  for (const TemperatureUnit* u : units)
    if (u->replyTag() == tag) return u;
  return nullptr;
}

// A name whose extension no unit claims, such as "sample.txt", is read as a furnace curve.
const TemperatureUnit& Unit_Of_Curve(const std::string& fileName) {
  for (const TemperatureUnit* u : Temperature_Units())
    if (EndsWithNoCase(fileName, u->extension())) return *u;
  return Furnace_Unit();
}

// Unlike Unit_Of_Curve, this compares case-sensitively.
const TemperatureUnit* Unit_Named(const std::string& word) {
  for (const TemperatureUnit* u : Temperature_Units())
    if (u->word() == word) return u;
  return nullptr;
}

}  // namespace quirel
