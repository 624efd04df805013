// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the other windows reach it, in narrow parts: each
// window gets the part it acts on, not the whole window.
#pragma once

namespace quirel {

// The command panel and the session's stage.
class CommandPanel {
 public:
  virtual ~CommandPanel() = default;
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
};

// The status bar and the idle tick, which a change of mode or frequency
// redraws and holds.
class StatusPanel {
 public:
  virtual ~StatusPanel() = default;
  virtual void Status_Display(bool flag) = 0;
  // Background of the status bar (temperature-mode colour), 0xRRGGBB.
  virtual void SetStatusColor(unsigned rgb) = 0;
  // The one-second run/supervision tick.
  virtual void EnableTestLoop(bool on) = 0;
};

// STOP as the initialisation's space bar reaches it.
class StopControl {
 public:
  virtual ~StopControl() = default;
  // Space during the initialisation's ABORT: STOP is disabled too.
  virtual void DisableStop() = 0;
  // The operator asked for a stop outside the main window (the space bar in
  // the initialisation): the idle tick resets the panel.
  virtual void StopAsked() = 0;
};

}  // namespace quirel
