// SPDX-License-Identifier: GPL-3.0-or-later
// The temperature-variation run: the one-second tick, one point after the
// other, the end of the run with its report, the operator's STOP, dropping
// and saving a curve, the cryostat preparation prompts and the clock.
//
// The engine sequences every instrument call of a run. It never leaves the
// furnace heating after a run ends: every end, including a link failure or
// an unexpected error inside a point, sends "H000" first whenever the link
// can still carry it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/app_context.h"
#include "run/progress_line.h"
#include "run/run.h"
#include "run/run_record.h"
#include "run/run_monitor.h"
#include "run/run_observer.h"
#include "run/run_view.h"
#include "run/supervision.h"

namespace quirel {

class RunEngine {
 public:
  RunEngine(AppContext& ctx, Supervision& sup, RunView& view);
  ~RunEngine();

  // Those who watch the run: every point, phase and end is announced to
  // them in the order they were added, then to the monitor files' writer.
  // They outlive the engine.
  void AddObserver(RunObserver& o);

  // START for `specimen` (the one NEW SPECIMEN opened): run state set; the
  // points follow on the next ticks.
  void Start(const Specimen& specimen);
  // SETTINGS during a run: the run takes `next` at its next point (before
  // it measures) and tells its observers; between runs nothing, since the
  // next START copies the configuration.
  void ChangeSettings(const RunSettings& next);
  // The temperature settings in force: the run's own while it runs,
  // otherwise the configuration's.
  RunSettings SettingsInForce() const;
  // timTestLoop: a point while running, otherwise the idle supervision, as
  // one plan of the executor. A tick that arrives while another plan holds
  // the instrument does nothing.
  void Tick();
  // Link failures and unexpected errors of a run's work end here, heating
  // off first; then the executor's one handler.
  void Guarded(const std::function<void()>& f);

  void Point_Measure();
  void Meas_Finish();
  void Stop_Ask();
  // The operator confirmed a stop (STOP, or the space bar in the
  // initialisation): the run ends at its next check, or, between runs, the
  // idle tick resets the panel.
  bool stopAsked() const { return stopAsked_; }
  void AskStop() { stopAsked_ = true; }
  void Idle_Reset();
  // CANCEL: drop the curve (asks when measured). SAVE: write it once more.
  void Cancel_Curve();
  void Spec_Save();
  void Cryo_Prompt();
  // timTime: clock text, blinking labels, instruction label.
  void Clock_Tick();

  // A run is in progress (START until its end).
  bool running() const { return run_ && run_->active; }
  // The run on screen: in progress, or ended with its curve still shown;
  // none before the first START and after SAVE, CANCEL or a new specimen.
  Run* run() { return run_.get(); }
  const Run* run() const { return run_.get(); }

  // Writes the data file with the points stored so far; false (after telling
  // the operator once) when it could not be written. The points stay in
  // memory and the next point tries again.
  bool WriteData();
  // Drops the run on screen, its points and its data-file writer (a new
  // specimen or a dropped curve); a run in progress stays.
  void DropRun();
  // Points are in memory that the data file does not hold (its last write
  // failed): they stay until SAVE writes them or the operator drops them.
  bool unsaved() const { return run_ && run_->unsaved(); }
  // The panel state between runs: SAVE offered while points are unsaved.
  int RestPanel() const { return unsaved() ? 4 : 1; }

  // Sends "H000" if the link can carry it; a failure is recorded in the
  // monitor file, not raised: the last word to a unit whose run just ended
  // by a fault.
  void SafeHeatOff();
  // The program ends during a run (a signal): heating off, every point in
  // the data file, the end in the monitor files; the exit sequence follows.
  void EndRunForExit();

  // Duration as h:mm:ss.
  static std::string Duration_Text(float seconds);
  int blink() const { return blink_; }
  // The cryostat's preparation step (0 none, 1..5); after a run, waiting
  // for the specimen to cool below 100 degC.
  int coolPrompt() const { return coolPrompt_; }
  bool tooHot() const { return tooHot_; }

 private:
  // A change SETTINGS handed over since the last point.
  void TakeSettings();
  // A point's steps (Point_Measure), each false when the run ended or the
  // link went on the way.
  bool Point_Reading(BulkReading& reading);
  bool Point_Store(const BulkReading& reading);
  bool Point_Heat();
  void Point_Next();
  bool Finish();  // Meas_Finish; returns true so callers can `return Finish();`
  void ReplaceRun(std::unique_ptr<Run> next);
  // A failure ended the run in progress: told to the observers, record gone.
  void EndByFailure(const std::string& what);
  bool Gone() const;
  void Retry_Line();
  void Fault(RunFaultKind kind, const std::string& detail = {});
  void Beep(int hz, int ms);
  void Report();
  int ItimeNow() const;
  // The run's phase, temperatures and limits for the progress line.
  RunProgress ProgressState() const;
  // Tells the observers of the start, of a new phase (only when it
  // changed), of the end.
  void AnnounceStart();
  void AnnouncePhase();
  void AnnounceEnd(const std::string& report, bool stopped);
  // The run's record in the program folder: written at START, brought up
  // to date with the heating now and then, removed at every end.
  void WriteRecord();
  bool WriteRecordFile(const RunRecord& record, std::string* why);
  void StartRefused(const std::string& why);
  void RecordHeat();
  void RemoveRecord();
  void Announce(const std::function<void(RunObserver&)>& f);
  // The status line (lblInstruction): shown, and its words announced when
  // they changed.
  void Instruction(const std::string& text, unsigned fore, unsigned back);

  AppContext& ctx_;
  const SharedState& s_;
  Link& link_;
  Supervision& sup_;
  RunView& view_;
  std::unique_ptr<Run> run_;
  std::vector<RunObserver*> observers_;
  // The run's lines in the monitor files: told of everything after the
  // others, as the lines always followed what the views showed.
  RunMonitor monitor_;
  ProgressLine progress_;
  // The cryostat's preparation prompt (0 none, 1..5 its steps), before START.
  int coolPrompt_ = 0;
  // After a run, until the specimen is below 100 degC.
  bool tooHot_ = false;
  std::string statusLine_;  // the status line's words as last announced
  // The cryostat's wait for its nitrogen was told (before START).
  bool waitingTold_ = false;
  int blink_ = 0;
  bool stopAsked_ = false;
};

}  // namespace quirel
