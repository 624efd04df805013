// SPDX-License-Identifier: GPL-3.0-or-later
// The command panel and the status bar as plain data: which command buttons
// each panel state enables, and what the ten status-bar panels show. The main
// window applies these; keeping them free of widgets lets the tables be tested
// line by line.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "link/link_ui.h"
#include "link/run_settings.h"
#include "link/shared_state.h"

namespace quirel {

// Colours of the command panel, 0xRRGGBB.
constexpr unsigned kGreenButton = 0x80FF80;
// The button face; stands for "neutral" (the window uses its palette colour).
constexpr unsigned kButtonFace = 0xF0F0F0;

enum class Cmd { NEW, START, STOP, Save, Cancel, Settings, Calib, Count };
constexpr int kCmdCount = static_cast<int>(Cmd::Count);

// One button in one panel state. "on" is enabled and bold, "off" disabled and
// not bold; back is the colour to set, or nothing when it stays as it was.
struct ButtonState {
  bool enabled = false;
  std::optional<unsigned> back;
};

struct CommandRow {
  std::array<ButtonState, kCmdCount> buttons{};
  bool exitEnabled = false;
  bool exitUncheck = false;      // state 0 also clears "Exit when finished"
  bool changeExit = true;        // state 4 leaves the check box alone
  std::optional<Cmd> defaultButton;  // the button Enter presses
};

// The row of Commands_Set for a panel state; nothing for a state without a
// row (the panel then stays as it was).
std::optional<CommandRow> Commands_Row(int state);

// One status-bar panel (1..10).
struct Panel {
  std::string text;
  std::string tip;
};

struct StatusBarContent {
  Led led = Led::Off;
  std::array<Panel, 11> panels{};  // index 1..10
};

// Tool tips of the panels while the instrument is not initialised.
const std::array<std::string, 11>& Panel_Tips();

// Panels 1..3 of Ready(flag): LED, readiness text, empty response.
struct ReadyContent {
  Led led;
  std::string text;
};
ReadyContent Ready_Content(const SharedState& s, bool flag);

// The whole bar after Status_Display(flag); the temperature panels from
// `settings` (a run's own while it runs).
StatusBarContent Status_Content(const SharedState& s, const RunSettings& settings, bool flag);
// The same with the configuration's settings.
StatusBarContent Status_Content(const SharedState& s, bool flag);

// "Operating frequency: 976 Hz"
std::string Freq_Tip(const SharedState& s, int index);

// The degree sign as the windows show it (UTF-8).
extern const char* const kDeg;

}  // namespace quirel
