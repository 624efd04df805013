// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/commands.h"

#include "link/calib_check.h"
#include "link/text_format.h"

namespace quirel {

const char* const kDeg = "\xC2\xB0";

namespace {

// Turns a Cmd into its index in CommandRow::buttons.
constexpr std::size_t I(Cmd c) { return static_cast<std::size_t>(c); }

// Without a colour, the button keeps whatever background it had (SetBack ignores an empty
// optional).
ButtonState On(std::optional<unsigned> back = std::nullopt) { return {true, back}; }
ButtonState Off(std::optional<unsigned> back = std::nullopt) { return {false, back}; }

}  // namespace

// A button that a case does not mention keeps its default ButtonState: disabled, with its colour
// unchanged. State 4, for example, disables NEW, START, STOP, Settings and Calib. exitEnabled
// defaults to false, so states 0 to 2 disable the exit check box, and only state 0 also unchecks
// it.
std::optional<CommandRow> Commands_Row(int state) {
  CommandRow r;
  auto& b = r.buttons;
  switch (state) {
    case 0:
      // Everything off; colours stay as the previous state left them.
      r.exitUncheck = true;
      break;
    case 1:
      b[I(Cmd::NEW)] = On(kGreenButton);
      b[I(Cmd::START)] = Off(kButtonFace);
      b[I(Cmd::Save)] = Off(kButtonFace);
      b[I(Cmd::Settings)] = On();
      b[I(Cmd::Calib)] = On();
      r.defaultButton = Cmd::NEW;
      break;
    case 2:
      b[I(Cmd::NEW)] = Off(kButtonFace);
      b[I(Cmd::START)] = On(kGreenButton);
      b[I(Cmd::STOP)] = On();
      b[I(Cmd::Save)] = Off(kButtonFace);
      b[I(Cmd::Settings)] = On();
      r.defaultButton = Cmd::START;
      break;
    case 3:
      b[I(Cmd::NEW)] = Off(kButtonFace);
      // START is disabled in state 3 but keeps its green background.
      b[I(Cmd::START)] = Off(kGreenButton);
      b[I(Cmd::STOP)] = On();
      b[I(Cmd::Save)] = Off(kButtonFace);
      b[I(Cmd::Settings)] = On();
      r.exitEnabled = true;
      break;
    case 4:
      // Save or drop a finished curve; the exit check box is not touched.
      b[I(Cmd::Save)] = On(kGreenButton);
      b[I(Cmd::Cancel)] = On();
      r.changeExit = false;
      r.defaultButton = Cmd::Save;
      break;
    default:
      return std::nullopt;
  }
  return r;
}

// Built once on first call. Entries 0 and 1 are empty: index 0 is unused and panel 1 is the LED.
const std::array<std::string, 11>& Panel_Tips() {
  static const std::array<std::string, 11> tips{
      "",
      "",
      "Command",
      "Response",
      "Operating frequency",
      "Field",
      "Heating rate",
      "Minimum temperature",
      "Maximum temperature",
      "Linger at maximum temperature",
      "Heating/cooling cycles (Increment of Tmax for next heating)",
  };
  return tips;
}

// Not ready takes precedence; the gain check counts only when the flag is set.
ReadyContent Ready_Content(const SharedState& s, bool flag) {
  if (!flag) return {Led::Red, "INSTRUMENT IS NOT READY"};
  if (Gain_Ok(s)) return {Led::Green, "INSTRUMENT IS READY"};
  return {Led::Red, "INSTRUMENT IS NOT CALIBRATED"};
}

// An index outside 1..3 falls back to frequency 1; for example, index 0 reads freqhz[1].
std::string Freq_Tip(const SharedState& s, int index) {
  const int f = index < 1 || index > 3 ? 1 : index;
  return "Operating frequency: " + std::to_string(s.freqhz[static_cast<std::size_t>(f)]) + " Hz";
}

StatusBarContent Status_Content(const SharedState& s, bool flag) {
  return Status_Content(s, RunSettings_From(s), flag);
}

// Tips for panels 1..10 are set first. When the instrument is not ready, only panel 2 gets text
// and the LED is off. A unit without a heating programme gets an empty panel 6 whose tip is the
// rate note, and no panel 9 or 10. An iheat of 2 gives "Medium" with a tip of about 15 degrees per
// minute; a value outside 1..4 leaves panel 6 blank. Panel 10 is filled only when rephea is set.
StatusBarContent Status_Content(const SharedState& s, const RunSettings& set, bool flag) {
  StatusBarContent c;
  const auto& tips = Panel_Tips();
  for (std::size_t i = 1; i <= 10; ++i) c.panels[i].tip = tips[i];
  if (!flag) {
    c.led = Led::Off;
    c.panels[2].text = "INSTRUMENT IS NOT READY";
    return c;
  }
  const ReadyContent r = Ready_Content(s, true);
  c.led = r.led;
  c.panels[2].text = r.text;
  c.panels[4] = {"F" + std::to_string(s.ifreq), Freq_Tip(s, s.ifreq)};
  c.panels[5].text = std::to_string(s.ifield) + " A/m";
  const std::string degC = std::string(" ") + kDeg + "C";
  if (!s.unit->hasHeatingProgramme()) {
    c.panels[6] = {"", s.unit->rateNote()};
    c.panels[7].text = "Tmin: " + std::to_string(s.unit->RunTmin(set)) + degC;
    c.panels[8].text = "Tmax: " + std::to_string(s.unit->RunTmax(set)) + degC;
    return c;
  }
  static const char* const names[] = {"Slow", "Medium", "Fast", "Extra fast"};
  static const char* const rates[] = {"5", "15", "25", "35"};
  if (set.iheat >= 1 && set.iheat <= 4) {
    const auto h = static_cast<std::size_t>(set.iheat - 1);
    c.panels[6] = {names[h], std::string("Heating rate ca. ") + rates[h] + kDeg + "C/min"};
  }
  c.panels[7].text = "Tmin: " + std::to_string(s.unit->RunTmin(set)) + degC;
  c.panels[8].text = "Tmax: " + std::to_string(s.unit->RunTmax(set)) + degC;
  c.panels[9].text = "Linger: " + Shortest(set.linger) + " min";
  if (set.rephea)
    c.panels[10].text = "Cycles to go: " + std::to_string(set.ncycles) + " (" + std::to_string(set.tmaxinc) + degC + ")";
  return c;
}

}  // namespace quirel
