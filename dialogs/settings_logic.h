// SPDX-License-Identifier: GPL-3.0-or-later
// Measurement settings without a window: the text-input checks shared by the
// input dialogs, the range checks of the settings boxes and the OK
// procedure that applies frequency, field and temperature mode and stores
// the temperature settings. The window (settings_window.h) only gathers the
// texts and shows what these return.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "link/command_panel.h"
#include "link/config.h"
#include "link/exchange.h"
#include "link/executor.h"
#include "link/run_settings.h"
#include "platform/clock.h"

class QLineEdit;

namespace quirel {

// True when the trimmed text is in numerical form: digits, ".", "+", "E",
// "-" only, at most one ".", a sign only first or right after "E"; an empty
// text and a lone ".", "-" or "+" fail. Lower-case "e" fails.
bool Num_Check(std::string_view text);
// True when the trimmed text is an optional sign followed by digits.
bool Int_Check(std::string_view text);
// Selects the whole text of a box.
void Text_Select(QLineEdit& box);

// The number an input box holds, read with a decimal point whatever the
// locale. False unless Num_Check passes and the whole text is one number
// (so "E", "1E5E3" or "1.E" are refused). Magnitudes beyond a double read
// as +-infinity, so an over-long entry is out of any range rather than 0.
bool Box_Number(std::string_view text, double* value);

// A failed input check: what the message box shows.
struct InputFailure {
  std::string text;
  std::string title;
  int style = 0;  // mb:: buttons + icon
};

enum class SettingsBox { Field, Tmin, Tmax, Linger, Cycles, TmaxInc, Tempchg };

// What the range checks depend on.
struct SettingsLimits {
  const TemperatureUnit* unit = &Furnace_Unit();  // pending unit
  int fieldmax = 700;     // fieldmax(pending frequency)
  int ifurmax = 7;        // 8 allows a furnace Tmax up to 800
  int fallback = 500;     // upper limit of the Extra fast fall-back box
  std::string apptitle = "Quirel";
};

std::optional<InputFailure> Settings_Check(SettingsBox box, std::string_view text, const SettingsLimits& lim);

// Extra fast fall-back temperature: round((Tmin + 0.7 (Tmax - Tmin)) / 10) * 10,
// halves to even, at most Tmax - 30.
int Fallback_Temp(double tmin, double tmax);

// Seconds left of the inactivity time-out (may be negative), across midnight.
int Timeout_Remaining(float start, float now, int length);

// What the window hands to OK: the pending choices and the box texts.
struct SettingsInput {
  const TemperatureUnit* unit = &Furnace_Unit();  // pending unit
  int freq = 1;       // pending frequency index
  int heat = 2;       // pending heating rate
  bool rephea = false;
  std::string field, tmin, tmax, linger, tempchg, cycles, tmaxinc;
};

// The first failing check of OK, in OK's order, with its box.
struct SettingsFailure {
  SettingsBox box;
  InputFailure failure;
};
// apptitle: the program's title, the title of a message box.
std::optional<SettingsFailure> Settings_Validate(const SettingsInput& in, const SharedState& s, int fallback,
                                                const std::string& apptitle = "Quirel");

// Calls out of the OK procedure: the instrument routines of field and
// frequency, the coil-drift wait window and the main window's redraws.
struct SettingsHooks {
  std::function<int(int)> setField;   // SetField: returns the field set
  std::function<Reply(int)> setFreq;  // SetFreq: returns the bridge's reply
  std::function<void(float)> armWait;  // arm the coil-drift wait (seconds) and start its count-down
  std::function<float()> waitLeft;    // seconds still to wait
  std::function<void()> showWait;     // the wait window, modal
  std::function<void()> autoLimits;   // main window AutoLimits
  std::function<void()> curveShow;    // main window kTCurve_Show
  std::function<void(bool)> busy;     // hourglass on both windows, controls disabled
  unsigned modecolor = 0xF0F0F0;      // status bar colour between modes, 0xRRGGBB
  // The temperature settings of a run in progress, its own (none between
  // runs: the window shows the configuration's).
  std::function<std::optional<RunSettings>()> runSettings;
  // OK stored new temperature settings during a run: the run's settings
  // with the stored ones in place, handed to the run (it takes them at its
  // next point).
  std::function<void(const RunSettings&)> runSettingsChanged;
  // The inactivity time-out's clock: a person's real seconds (empty: the
  // steady real-time clock), never the instrument's scaled time.
  platform::PersonClock personClock;
};

// What the settings window and its OK reach: the state they show (read
// only: the bridge's answers are kept by the link, the settings by a change
// of the configuration file), the link and the executor that runs their
// instrument plans, the configuration file, and of the main window its
// command panel and its status bar.
struct SettingsReach {
  const SharedState& s;
  Link& link;
  Executor& exec;
  Config& config;
  CommandPanel& main;
  StatusPanel& status;

  // These parts of a whole that has them under these names (the
  // session's context), taken at the call that makes the window.
  template <typename Whole>
  static SettingsReach Of(Whole& w) {
    return {w.s, w.link, w.exec, w.config, w.main, w.main};
  }
};

// OK after the checks passed (steps from the stop of the instrument to the
// main window's redraw; the coil-drift wait is shown by the caller when
// Settings_Apply returns true and waitLeft() > 0 and waitshow).
//
// A link failure (LinkError) is handed to Comm_Error; the program is then
// off-line and false is returned. The temperature settings are stored only
// when the exchanges did not fail, so such a failure leaves "Quirel.sav" as
// it was. When the file cannot be written it is put back as it was and the
// operator is told.
bool Settings_Apply(const SettingsReach& ctx, const SettingsInput& in, const SettingsHooks& hooks);

}  // namespace quirel
