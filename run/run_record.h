// SPDX-License-Identifier: GPL-3.0-or-later
// The record of a run in progress, kept in the program folder while the run
// lasts ("Quirel.run"). Every end of a run the program sees removes it; one
// found at start-up means the program was killed during a run (a crash, the
// power, a kill), so the furnace may still be heating: the program tells the
// operator and switches the heating off at its first contact with the
// instrument.
#pragma once

#include <optional>
#include <string>

#include "link/temperature_unit.h"

namespace quirel {

struct RunRecord {
  std::string dataFile;  // the run's data file, full path
  std::string specimen;
  const TemperatureUnit* unit = &Furnace_Unit();  // the temperature unit
  std::string started;   // "yyyy-MM-dd hh:mm:ss"
  int lastHeat = 0;      // the last heating value sent, 0..999
  int port = 0;          // the instrument's port number (COMn), 0 when not known
  std::string device;    // its device file, for the operator
  // Written by the heating guard when it switched the heating off after the
  // program's death: the time it did so. Empty otherwise.
  std::string guardOff;
  // No data file: the unit was heating between runs (the cryostat's warming).
  bool idle() const { return dataFile.empty(); }
};

// The record's file in the program folder (with its trailing "/").
std::string RunRecord_Path(const std::string& programFolder);

// The file's text: a first line naming it, then "key=value" lines.
std::string RunRecord_Text(const RunRecord& r);

// Removes the record from the program folder; true when none is left
// there (one that was not there counts), else false with the reason.
bool RunRecord_Remove(const std::string& programFolder, std::string* why);

// Reads a record from outside bytes: bounded, every line checked. Nothing,
// with the reason, when it is not a complete record.
std::optional<RunRecord> RunRecord_Parse(const std::string& text, std::string* why);

}  // namespace quirel
