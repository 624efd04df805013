// SPDX-License-Identifier: GPL-3.0-or-later
// The run's, the supervision's and the new-specimen step's views for rigs
// without the main window: each operation does what its function says,
// nothing when it has none. Questions are answered "No", SAVE's other file
// and NEW SPECIMEN's file are none, the calibration check and the specimen
// type pass, unless a test says otherwise.
#pragma once

#include <functional>
#include <string>

#include "link/link_ui.h"
#include "run/run_view.h"
#include "run/specimen.h"
#include "run/supervision.h"

namespace quirel::testing {

// Each hook is an optional std::function; an empty one makes its override do nothing, so a test
// sets only the hooks it checks.
struct ScriptedRunView : RunView {
  std::function<void(int hz, int ms)> beep;
  std::function<void()> playRing;
  std::function<bool()> exitChecked;
  std::function<void()> endProgram;
  std::function<void()> plotReset;
  std::function<int(const std::string&, int, const std::string&, int, const std::string&)> askCustom;
  std::function<void(const std::string&)> dataFileTrouble;
  std::function<std::string(const std::string&)> askSaveAs;

  void Beep(int hz, int ms) override {
    if (beep) beep(hz, ms);
  }
  void PlayRing() override {
    if (playRing) playRing();
  }
  void UnloadSettings() override {}
  // With no hook set this answers false, so the exit check counts as not ticked.
  bool ExitChecked() override { return exitChecked && exitChecked(); }
  void EnableExitCheck(bool) override {}
  void FinishButtons() override {}
  void BusyCursor(bool) override {}
  void PlotReset() override {
    if (plotReset) plotReset();
  }
  void CurveReplaced() override {}
  void SetCaption(const std::string&) override {}
  int AskCustom(const std::string& prompt, int style, const std::string& title, int timeoutSec,
                const std::string& captions) override {
    // Without a hook every custom question gets mb::No, whatever style, time-out or captions it
    // carries; a hook receives all five arguments unchanged and its return value is the answer.
    return askCustom ? askCustom(prompt, style, title, timeoutSec, captions) : mb::No;
  }
  void SetInstruction(const std::string&, unsigned, unsigned) override {}
  void SetTimeLabel(const std::string&) override {}
  void BlinkTempLabel(unsigned) override {}
  void BlinkWaterLabel(unsigned) override {}
  void SetPanel(int, const std::string&) override {}
  void EndProgram() override {
    if (endProgram) endProgram();
  }
  void DataFileTrouble(const std::string& text) override {
    if (dataFileTrouble) dataFileTrouble(text);
  }
  std::string AskSaveAs(const std::string& failedPath) override {
    // An empty path is returned when no hook is set, so a failed save is not retried under another
    // name.
    return askSaveAs ? askSaveAs(failedPath) : std::string();
  }
};

// Every query hook left unset answers false: no settings shown, no stop asked, no run active.
struct ScriptedSupervisionHost : SupervisionHost {
  std::function<void()> faultBeep;
  std::function<void()> disableNew;
  std::function<void()> idleReset;
  std::function<void()> cryoPrompt;
  std::function<bool()> settingsShown;
  std::function<bool()> runActive;
  std::function<bool()> stopAsked;

  void FaultBeep() override {
    if (faultBeep) faultBeep();
  }
  void DisableNew() override {
    if (disableNew) disableNew();
  }
  void Idle_Reset() override {
    if (idleReset) idleReset();
  }
  void Cryo_Prompt() override {
    if (cryoPrompt) cryoPrompt();
  }
  bool SettingsShown() override { return settingsShown && settingsShown(); }
  bool StopAsked() override { return stopAsked && stopAsked(); }
  bool RunActive() override { return runActive && runActive(); }
  // A plain field rather than a hook; SpecimenTitle returns it as it stands, empty unless a test
  // assigns one.
  std::string specimenTitle;
  std::string SpecimenTitle() override { return specimenTitle; }
};

// Unlike the other two views, both checks here default to passing when their hook is unset.
struct ScriptedSpecimenView : SpecimenView {
  std::function<std::string(const std::string& filter, const std::string& folder, const std::string& title)> askFile;
  std::function<bool(Specimen&)> specType;
  std::function<bool()> calibCheck;
  std::function<void()> coolCryostat;

  std::string AskDataFile(const std::string& filter, const std::string& folder, const std::string& title) override {
    // With no hook the empty string comes back, which stands for no file chosen.
    return askFile ? askFile(filter, folder, title) : std::string();
  }
  // True when unset; a hook gets the specimen by non-const reference, so it can change it as well
  // as refuse it by returning false.
  bool SpecType(Specimen& specimen) override { return !specType || specType(specimen); }
  // Same rule as SpecType: the calibration check passes unless a hook returns false.
  bool CalibCheck() override { return !calibCheck || calibCheck(); }
  void SetCaption(const std::string&) override {}
  void PlotReset() override {}
  void ForgetData() override {}
  void CoolCryostat() override {
    if (coolCryostat) coolCryostat();
  }
};

}  // namespace quirel::testing
