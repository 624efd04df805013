// SPDX-License-Identifier: GPL-3.0-or-later
// What the instrument link asks of the windows: the status bar panels, the
// LED, message boxes and the off-line reset of the main window. The main
// window implements it; tests record it.
#pragma once

#include <string>

namespace quirel {

enum class Led { Off, Green, Red, Orange };

// Message-box styles and answers, numbered as the program's message boxes use
// them (a style is buttons + icon + default-button flag).
namespace mb {
enum : int {
  OkOnly = 0, OkCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5,
  Critical = 16, Question = 32, Exclamation = 48, Information = 64,
  DefaultButton2 = 256,
};
enum : int { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
}  // namespace mb

class LinkUi {
 public:
  virtual ~LinkUi() = default;
  virtual void SetPanelText(int panel, const std::string& text) = 0;
  virtual void SetPanelToolTip(int panel, const std::string& tip) = 0;
  virtual void SetPanelEnabled(int panel, bool enabled) = 0;
  virtual void SetLed(Led led) = 0;
  // Modal message box; returns the answer (mb::Ok, mb::Yes, ...).
  virtual int MessageBox(const std::string& text, const std::string& title, int style) = 0;
  // The window side of the off-line switch: unload the calibration,
  // initialisation, settings and coil-drift windows; Commands_Set(0); stop
  // the run and clock timers; InitValues; enable the main window with the
  // normal pointer; INITIALIZE visible, enabled and bold; status bar back to
  // its mode colour.
  virtual void OfflineReset() = 0;
  // The main window's Form_Clear.
  virtual void FormClear() = 0;
  // An unexpected error: the program ends after its message (orderly: files
  // closed, heating off where possible).
  virtual void AbortProgram() = 0;
};

}  // namespace quirel
