// SPDX-License-Identifier: GPL-3.0-or-later
// The temperature unit fitted to the bridge (furnace, cryostat) as one
// value: its sensor conversion and heating law, the run's range and end, the
// checks between runs, its prompts, colours and the words the program shows
// and writes about it. The program asks the unit in force instead of testing
// which kind it is; a further kind is one more class (its own file) and one
// row of the table in temperature_unit.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quirel {

struct SharedState;
struct HeatingLaw;
struct RunSettings;

// Where a run stands, as its unit's heating law goes through it.
enum class UnitStage { Heating, Holding, Cooling, Warming };

// What a run does after the checks of a point.
enum class UnitNext { Continue, End, NextCycle };

// A preparation prompt before START: flashing text on its colour (0xRRGGBB).
struct UnitPrompt {
  std::string text;
  unsigned colour = 0;
};

// A beep of the preparation's signal, and the pause after it (seconds).
struct UnitBeep {
  int hz = 0;
  int ms = 0;
  float pause = 0;
};

// One turn of the preparation before START: the step it reached, the line
// it records in the second monitor file (the time of day follows; empty for
// none) and the pause after that line, whether START may now be used, and
// the beeps that signal the step.
struct UnitPreparation {
  int step = 0;
  std::string record;
  float recordPause = 0;
  bool startUsable = false;
  std::vector<UnitBeep> beeps;
};

// The plot's starting axes for a curve of the unit: temperature from tlo to
// thi, susceptibility from slo.
struct UnitAxes {
  float tlo = 0, thi = 0, slo = 0;
};

// Ranges the settings window accepts for the run's minimum and maximum, and
// the labels that tell them.
struct UnitLimits {
  int tminLow = 0, tminHigh = 0;
  int tmaxLow = 0, tmaxHigh = 0;
  std::string tminText, tmaxText;
};

class TemperatureUnit {
 public:
  virtual ~TemperatureUnit() = default;

  // What the instrument answers to "^" when this unit is fitted: the reply's
  // first 14 characters, blanks included ("** TQ FURNACE ").
  virtual std::string replyTag() const = 0;

  // --- Words ---
  // "furnace": run record, web view, tables and notes of curves.
  virtual std::string word() const = 0;
  // "Furnace": the monitor file's column header "... name:".
  virtual std::string title() const = 0;
  // "FURNACE": the heating left behind by a stopped program.
  std::string upper() const;
  // ".cur": the data file's extension, which also names the unit of a curve
  // file read back.
  virtual std::string extension() const = 0;
  // The new-data-file dialog's filter.
  virtual std::string fileFilter() const = 0;
  // "furnace curve (.cur)".
  std::string curveKind() const { return word() + " curve (" + extension() + ")"; }
  // "HIGH TEMPERATURE MODE": the settings window's refusal.
  virtual std::string modeName() const = 0;
  // The settings window's choice of this unit.
  virtual std::string settingsChoice() const = 0;
  // The box that asks for this unit to be fitted (settings, change of unit).
  virtual std::string installText() const = 0;
  // Colour of the unit's rows and status bar (0xRRGGBB, the grid's order).
  virtual unsigned colour() const = 0;
  // The specimen type window: the empty holder's choice and name label.
  virtual std::string emptyChoice() const = 0;
  virtual std::string emptyNameLabel() const = 0;
  // Holder code of the specimen parameters (1 furnace, 2 cryostat).
  virtual float holderCode() const = 0;
  // The progress line's verb while the run climbs: "Heating", "Warming".
  virtual std::string climbVerb() const = 0;
  // Status bar panel 6's tip when the unit has no heating rate to show.
  virtual std::string rateNote() const = 0;

  // --- Sensor and heating ---
  // Raw sensor value (tenths of an ohm) minus offset, converted to degC;
  // 999 for a sensor fault. raw is replaced by raw - offset.
  virtual float SensorTemp(float& raw, float offset) const = 0;
  // The heating value for the next "H" command: the reading in `s`, the
  // temperature settings in `set` (a run's own copy).
  virtual float HeatValue(const SharedState& s, const RunSettings& set, HeatingLaw& law, int point,
                          int seconds) const = 0;

  // --- The run ---
  // The heating law's phase at START.
  virtual int startPhase() const = 0;
  virtual UnitStage Stage(int lawPhase) const = 0;
  // The run's maximum and minimum from the settings in `set`.
  virtual int RunTmax(const RunSettings& set) const = 0;
  virtual int RunTmin(const RunSettings& set) const = 0;
  // The settings part of the monitor header's third line, after the field,
  // with decimal points (the writer puts the system's separator in).
  virtual std::string HeaderSettings(const RunSettings& set) const = 0;
  // Whether the header block opens with the date and program line.
  virtual bool dateInHeader() const = 0;
  // Whether the run ends by the unit's own rule after this point, or starts
  // another heating cycle.
  virtual UnitNext AfterPoint(const SharedState& s, const RunSettings& set, int lawPhase) const = 0;
  // A heating programme of its own: heating rate, lingering, Extra fast
  // fall-back, repeated cycles (the settings boxes and status panels).
  virtual bool hasHeatingProgramme() const = 0;
  // furnaceMax: the configuration's furnace type (8 reaches 800 degC).
  virtual UnitLimits Limits(int furnaceMax) const = 0;

  // --- Supervision ---
  // Cooling water to check (run, idle tick, initialisation).
  virtual bool hasWater() const = 0;
  // Cooled by the operator before a run (liquid nitrogen): the preparation
  // prompts before START, the nitrogen note, the idle heating that follows
  // the cold.
  virtual bool cooledBeforeRun() const = 0;
  // The preparation step's prompt; none for a unit without preparation.
  virtual std::optional<UnitPrompt> PreparationPrompt(int step) const = 0;
  // The preparation's next turn from `step`, at the temperature in `s`;
  // none for a unit without preparation.
  virtual std::optional<UnitPreparation> Prepare(int step, const SharedState& s) const = 0;
  // The note, once per specimen, that the unit has been made ready for its
  // run (the time of day follows); none yet, or none for this unit.
  virtual std::optional<std::string> ReadyNote(const SharedState& s) const = 0;
  // The idle tick sends the heating law's value while no run is active.
  virtual bool HeatsWhenIdle(const SharedState& s) const = 0;
  // Curves of this unit lie above room temperature: Curie points, the
  // Curie-Weiss fit; else the peak and the steepest fall of a cold curve.
  virtual bool hotCurves() const = 0;
  // freq: frequency index 1..3; tmax: the run's maximum, 0 when not known.
  virtual UnitAxes PlotAxes(int freq, int tmax) const = 0;
};

// The table of known units, in the settings window's order.
const std::vector<const TemperatureUnit*>& Temperature_Units();
// The unit of the table whose reply tag is `tag`; nullptr for none.
const TemperatureUnit* Unit_Tagged(const std::string& tag,
                                   const std::vector<const TemperatureUnit*>& units = Temperature_Units());
// The unit a file name's extension names (any case); the furnace otherwise.
const TemperatureUnit& Unit_Of_Curve(const std::string& fileName);
// The unit its word names ("furnace"); nullptr for none.
const TemperatureUnit* Unit_Named(const std::string& word);

const TemperatureUnit& Furnace_Unit();
const TemperatureUnit& Cryostat_Unit();

}  // namespace quirel
