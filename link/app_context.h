// SPDX-License-Identifier: GPL-3.0-or-later
// The program's parts as the windows and procedures reach them: the shared
// state, the instrument link, the configuration and the main window's
// operations that other windows and procedures call.
#pragma once

#include <string>

#include "link/bridge.h"
#include "link/config.h"
#include "link/executor.h"
#include "link/shared_state.h"
#include "link/traffic_log.h"
#include "platform/clock.h"

namespace quirel {

// What procedures outside the main window ask of it. frmQuirel implements it;
// tests substitute a recorder.
class MainWindowApi {
 public:
  virtual ~MainWindowApi() = default;
  // Sets the command panel to a stage's buttons (0 greys it while a window
  // or a step is busy).
  virtual void Commands_Set(int state) = 0;
  // The stage the session has reached, which the panel returns to after a
  // window or a step greyed it ("icmd"): 0 idle or off-line, 1 initialised,
  // 2 a specimen open, 3 a run or the cryostat's cooling under way. Going
  // off-line (the link's reset of the window) returns it to 0.
  virtual int Stage() const = 0;
  // Records the stage and sets the panel to it.
  virtual void Stage_Set(int stage) = 0;
  virtual void Ready(bool flag) = 0;
  virtual void Status_Display(bool flag) = 0;
  virtual void StatusBar_Enabled(bool flag) = 0;
  // Background of the status bar (temperature-mode colour), 0xRRGGBB.
  virtual void SetStatusColor(unsigned rgb) = 0;
  virtual void Form_Clear() = 0;
  // The one-second timers: run/supervision tick and clock.
  virtual void EnableTestLoop(bool on) = 0;
  virtual void EnableClock(bool on) = 0;
  // The four current-state labels lblCurrStat(1..4): text, text colour and
  // background, as 0xRRGGBB; a negative colour leaves it unchanged.
  virtual void SetCurrStat(int index, const std::string& text, long foreRgb = -1, long backRgb = -1) = 0;
  // Space during the initialisation's ABORT: STOP is disabled too.
  virtual void DisableStop() = 0;
  // The operator asked for a stop outside the main window (the space bar in
  // the initialisation): the idle tick resets the panel.
  virtual void StopAsked() = 0;
};

struct AppContext {
  SharedState& s;
  Link& link;
  Config& config;
  platform::Clock& clock;
  TrafficLog& log;
  MainWindowApi& main;
  // Every instrument action goes through it (link/executor.h).
  Executor& exec;
};

}  // namespace quirel
