// SPDX-License-Identifier: GPL-3.0-or-later
// The program's parts as the windows and procedures reach them: the shared
// state, the instrument link, the configuration and the main window's
// operations that other windows and procedures call.
#pragma once

#include <string>

#include "link/bridge.h"
#include "link/command_panel.h"
#include "link/config.h"
#include "link/executor.h"
#include "link/shared_state.h"
#include "link/traffic_log.h"
#include "platform/clock.h"

namespace quirel {

// What procedures outside the main window ask of it: the narrow parts the
// windows get (link/command_panel.h) and the rest. MainWindow implements it;
// tests substitute a recorder.
class MainWindowApi : public CommandPanel, public StatusPanel, public StopControl {
 public:
  virtual void StatusBar_Enabled(bool flag) = 0;
  virtual void Form_Clear() = 0;
  // The one-second clock timer.
  virtual void EnableClock(bool on) = 0;
  // The four current-state labels lblCurrStat(1..4): text, text colour and
  // background, as 0xRRGGBB; a negative colour leaves it unchanged.
  virtual void SetCurrStat(int index, const std::string& text, long foreRgb = -1, long backRgb = -1) = 0;
};

struct AppContext {
  const SharedState& s;
  Link& link;
  Config& config;
  platform::Clock& clock;
  TrafficLog& log;
  MainWindowApi& main;
  // Every instrument action goes through it (link/executor.h).
  Executor& exec;
};

}  // namespace quirel
