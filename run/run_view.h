// SPDX-License-Identifier: GPL-3.0-or-later
// What the run asks of the window it runs in: the main window's parts
// implement it, a test rig scripts it. Every operation must be there, so a
// missing connection fails to compile instead of doing nothing.
#pragma once

#include <string>

namespace quirel {

class RunView {
 public:
  virtual ~RunView() = default;

  // Sounds: a tone (returns when it ended) and the bell at a run's end.
  virtual void Beep(int hz, int ms) = 0;
  virtual void PlayRing() = 0;
  // The settings window closes with the program's own close.
  virtual void UnloadSettings() = 0;
  // "Exit when finished": whether it is ticked, and whether it may be.
  virtual bool ExitChecked() = 0;
  virtual void EnableExitCheck(bool on) = 0;
  // SETTINGS, STOP and "Exit when finished" off at a run's end.
  virtual void FinishButtons() = 0;
  virtual void BusyCursor(bool busy) = 0;
  // The plot drawn anew with fresh limits.
  virtual void PlotReset() = 0;
  // The run on screen was replaced or dropped: the plot reads its points
  // from the new one (or none) before the old one goes.
  virtual void CurveReplaced() = 0;
  virtual void SetCaption(const std::string& text) = 0;
  // MsgBox_Custom: prompt, style, title, time-out (s), button captions.
  virtual int AskCustom(const std::string& prompt, int style, const std::string& title, int timeoutSec,
                        const std::string& captions) = 0;
  virtual void SetInstruction(const std::string& text, unsigned fore, unsigned back) = 0;
  virtual void SetTimeLabel(const std::string& text) = 0;
  // Backgrounds of the temperature and water labels while they blink.
  virtual void BlinkTempLabel(unsigned back) = 0;
  virtual void BlinkWaterLabel(unsigned back) = 0;
  virtual void SetPanel(int panel, const std::string& text) = 0;
  virtual void EndProgram() = 0;
  // The data file could not be written: the message for the operator,
  // shown without stopping the run; an empty text: written again.
  virtual void DataFileTrouble(const std::string& text) = 0;
  // SAVE could not write the data file: another file to write it to, or
  // empty to keep the curve open as it is.
  virtual std::string AskSaveAs(const std::string& failedPath) = 0;
};

}  // namespace quirel
