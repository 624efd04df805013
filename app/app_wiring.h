// SPDX-License-Identifier: GPL-3.0-or-later
// The composition of the program's parts: the curve display, the run,
// the supervision, the new-specimen procedure and the dialogs, behind the
// interfaces the main window, the run and the supervision reach them by.
// The session builds it once, for the program and for the GUI tests alike.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "dialogs/calib_window.h"
#include "dialogs/init_window.h"
#include "dialogs/settings_window.h"
#include "dialogs/spectype_window.h"
#include "dialogs/wait_window.h"
#include "display/plot_view.h"
#include "display/point_table.h"
#include "remote/web_view.h"
#include "run/main_window.h"
#include "run/run_engine.h"
#include "run/specimen.h"
#include "run/supervision.h"

namespace quirel {

// The program's parts behind the main window: the run, the supervision, the
// new-specimen procedure, the curve display and the dialogs. They are what
// the window's commands and timers act on (MainWindowParts). Everything
// here lives as long as the main window.
class Parts : public MainWindowParts,
              public RunView,
              public RunObserver,
              public SupervisionHost,
              public SpecimenView,
              public WebViewDisplay {
 public:
  Parts(MainWindow& w, AppContext& c, unsigned modecolor);

  AppContext& ctx;
  Supervision sup;
  RunEngine engine;
  NewSpecimen specimen;
  PlotView* plot = nullptr;
  PointTable* table = nullptr;
  std::unique_ptr<WaitWindow> wait;
  QPointer<SettingsWindow> settings;
  QPointer<CalibWindow> calib;
  QPointer<InitWindow> init;
  std::unique_ptr<MainInitHost> initHost;

  // MainWindowParts.
  bool ShowInit() override;
  float WaitRemaining() override;
  void ShowWait() override;
  void NewSpec() override;
  void Start() override;
  void StopAsk() override { engine.Stop_Ask(); }
  void SpecSave() override { engine.Spec_Save(); }
  void CancelCurve() override { engine.Cancel_Curve(); }
  void ShowSettings() override;
  void ShowCalib() override { RunCalibration(); }
  void TestLoopTick() override;
  void ClockTick() override { engine.Clock_Tick(); }
  void SetFreq(int freq) override;
  void AutoLimits() override;
  void ShowCurve() override;
  void FormClear() override;
  void TableReset() override;
  void UnloadDialogs() override;
  bool PlotOptionsEnter() override;
  bool Unsaved() override { return engine.unsaved(); }
  void AskStop() override { engine.AskStop(); }
  std::optional<RunSettings> RunSettingsInForce() override {
    if (!engine.running()) return std::nullopt;
    return engine.SettingsInForce();
  }

  // RunView.
  void Beep(int hz, int ms) override;
  void PlayRing() override;
  void UnloadSettings() override;
  bool ExitChecked() override;
  void EnableExitCheck(bool on) override;
  void FinishButtons() override;
  void BusyCursor(bool busy) override;
  void PlotReset() override;
  void CurveReplaced() override { SyncPlot(); }
  void SetCaption(const std::string& text) override;
  int AskCustom(const std::string& prompt, int style, const std::string& title, int timeoutSec,
                const std::string& captions) override;
  void SetInstruction(const std::string& text, unsigned fore, unsigned back) override;
  void SetTimeLabel(const std::string& text) override;
  void BlinkTempLabel(unsigned back) override;
  void BlinkWaterLabel(unsigned back) override;
  void SetPanel(int panel, const std::string& text) override;
  void EndProgram() override;
  void DataFileTrouble(const std::string& text) override;
  std::string AskSaveAs(const std::string& failedPath) override;

  // RunObserver: the plot and the point table (the status line reaches the
  // window as SetInstruction).
  void RunStarted(const RunStart&) override {}
  void PointAdded(const RunPoint& point) override;
  void PhaseChanged(RunPhase) override {}
  void StatusLine(const std::string&) override {}
  void RunEnded(const RunEnd&) override {}
  void RunFinished() override {}
  void RunReported(const RunReport&) override {}
  void SettingsChanged(const RunSettings&) override {}
  void CycleStarted(const RunCycle&) override {}
  void FaultMet(const RunFault&) override {}

  // SupervisionHost.
  void FaultBeep() override { Beep(1500, 825); }
  void DisableNew() override;
  void Idle_Reset() override { engine.Idle_Reset(); }
  void Cryo_Prompt() override { engine.Cryo_Prompt(); }
  bool SettingsShown() override { return !settings.isNull() && settings->isVisible(); }
  bool RunActive() override { return engine.running(); }
  std::string SpecimenTitle() override { return specimen.current() ? specimen.current()->title : std::string(); }
  bool StopAsked() override { return engine.stopAsked(); }

  // WebViewDisplay: the main window shows the address.
  void ShowWebView(const std::string& address, const std::string& problem) override {
    w_.ShowWebView(address, problem);
  }

  // SpecimenView (SetCaption and PlotReset as for the run).
  std::string AskDataFile(const std::string& filter, const std::string& folder, const std::string& title) override;
  bool SpecType(Specimen& specimen) override;
  bool CalibCheck() override;
  void ForgetData() override { engine.DropRun(); }
  void CoolCryostat() override { sup.CryostatCooling(true); }

  // The calibration window, modal; also asked for by the specimen's
  // calibration check. True when a calibration was saved.
  bool RunCalibration();
  // The plot's inputs from the run on screen and the shared state.
  void SyncPlot();

 private:
  MainWindow& w_;
  // The reminder of an old calibration was answered in this session.
  bool calibAsked_ = false;
  CalibHooks calibHooks_;
  SettingsHooks settingsHooks_;
};

// The point table's row of a point: its own readings.
PointRow Point_Row(const RunPoint& p);

// The plot's inputs: the points of the run on screen (none without one),
// from the shared state the mode and the limits, and from the specimen
// shown (none: no title) the title and the empty-holder note.
void Plot_Inputs(const SharedState& s, const Run* run, const Specimen* specimen, PlotInputs& in);

// Builds the parts, connects the run, supervision and specimen to the
// window and gives the window its parts.
std::unique_ptr<Parts> Wire(MainWindow& w, AppContext& ctx, unsigned modecolor);

}  // namespace quirel
