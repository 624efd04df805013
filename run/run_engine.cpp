// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/run_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "datafile/curve_file_writer.h"
#include "display/plot_scale.h"
#include "display/run_progress.h"
#include "link/bridge.h"
#include "link/temperature.h"
#include "link/text_format.h"
#include "platform/files.h"
#include "run/link_failure.h"

namespace quirel {

namespace {

// Colours of the clock's labels (0xRRGGBB).
constexpr unsigned kButtonFace = 0xF0F0F0;
constexpr unsigned kRed = 0xFF0000;
constexpr unsigned kGrey = 0xE0E0E0;
constexpr unsigned kBlack = 0x000000;

// Consecutive measurements without a valid range before the point counts
// as refused: the loop must not hold the run (and its heating) for ever.
constexpr int kMaxNoRange = 5;

}  // namespace

RunEngine::RunEngine(AppContext& ctx, Supervision& sup, RunView& view)
    : ctx_(ctx),
      s_(ctx.s),
      link_(ctx.link),
      sup_(sup),
      view_(view),
      monitor_(ctx.link, ctx.link.files().appver),
      progress_([this] { return ProgressState(); }) {
  AddObserver(progress_);
}

RunEngine::~RunEngine() = default;

void RunEngine::Beep(int hz, int ms) {
  view_.Beep(hz, ms);
}

int RunEngine::ItimeNow() const {
  return static_cast<int>(RoundHalfEven(platform::Elapsed(run_->tcycle, ctx_.clock.Timer())));
}

void RunEngine::ReplaceRun(std::unique_ptr<Run> next) {
  // The plot reads the points where they are: it learns of the new store
  // before the old one goes.
  std::unique_ptr<Run> old = std::move(run_);
  run_ = std::move(next);
  view_.CurveReplaced();
}

void RunEngine::DropRun() {
  // A run in progress is never dropped: its end drops nothing either.
  if (running() || !run_) return;
  ReplaceRun(nullptr);
}

void RunEngine::Start(const Specimen& specimen) {
  // The record first: a run the next start could not learn of, were the
  // program killed, is not started at all (see StartRefused).
  RunRecord record;
  record.dataFile = specimen.dataFile;
  record.specimen = specimen.title;
  record.unit = s_.unit;
  record.started = ctx_.clock.Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
  record.port = s_.comport;
  record.device = link_.port().DeviceName(s_.comport);
  if (std::string why; !WriteRecordFile(record, &why)) {
    StartRefused(why);
    return;
  }
  ctx_.main.Stage_Set(3);
  // Everything of the run before (point counter, time base, heating ramp,
  // error counts, end flags, points) went with its object.
  ReplaceRun(std::make_unique<Run>(ctx_.clock.Timer(), *s_.unit, RunSettings_From(s_), specimen));
  run_->record = record;
  progress_.Clear();
  stopAsked_ = false;
  coolPrompt_ = 0;
  sup_.CryostatCooling(false);
  AnnounceStart();
  AnnouncePhase();
  view_.EnableExitCheck(true);
  view_.BusyCursor(true);
}

bool RunEngine::WriteRecordFile(const RunRecord& record, std::string* why) {
  const std::string path = RunRecord_Path(link_.files().apppath);
  // Something that is no file in the record's place (a folder, a pipe, a
  // link) would take the write's rename or mislead the next start.
  if (const std::string other = platform::NotAFile(path); !other.empty()) {
    *why = path + " is " + other + ", not a file";
    return false;
  }
  return platform::WriteFileAtomic(path, RunRecord_Text(record), why);
}

void RunEngine::StartRefused(const std::string& why) {
  // Without its record a killed run would leave the next start unaware that
  // the heating may still be on; the heating guard covers the program's death
  // but not its own. The folder that refuses the record is the monitor
  // file's too, so the operator must see this now, not in that file.
  const std::string line = "## Run not started: its record cannot be written: " + why + "  " + link_.TimeNow();
  link_.Mon(line);
  link_.LogLine(line);
  link_.ui().MessageBox("THE MEASUREMENT CANNOT START:\r\n\r\nITS RECORD CANNOT BE WRITTEN: " + why +
                            "\r\n\r\nWITHOUT THIS RECORD A RESTART AFTER A CRASH COULD NOT KNOW THAT THE HEATING "
                            "MAY STILL BE ON. FREE THE PROGRAM FOLDER (SPACE, PERMISSIONS, OR REMOVE WHAT STANDS IN "
                            "THE RECORD'S PLACE) AND PRESS START AGAIN.",
                        "Measurement not started", mb::OkOnly | mb::Exclamation);
}

void RunEngine::WriteRecord() {
  std::string why;
  if (WriteRecordFile(run_->record, &why)) return;
  // The run goes on: its record from START stands, with an older heating.
  link_.LogLine("Run record not written: " + why);
  if (!run_->recordTold) Fault(RunFaultKind::RecordNotWritten, why);
  run_->recordTold = true;
}

void RunEngine::RecordHeat() {
  const int heat = static_cast<int>(std::clamp(s_.heatpow, 0.0f, 999.0f));
  Run& run = *run_;
  if (heat == run.record.lastHeat) return;
  // Every few points, and at once when the heating goes on or off.
  const bool onOff = (heat == 0) != (run.record.lastHeat == 0);
  if (!onOff && run.ipt - run.recordedAt < 5) return;
  run.record.lastHeat = heat;
  run.recordedAt = run.ipt;
  WriteRecord();
}

void RunEngine::RemoveRecord() {
  std::string why;
  if (!RunRecord_Remove(link_.files().apppath, &why)) Fault(RunFaultKind::RecordNotRemoved, why);
}

void RunEngine::SafeHeatOff() {
  if (!link_.connected() || link_.offline() || !link_.port().IsOpen()) return;
  // The failure being handled is reported from this record afterwards.
  const LastExchange failed = link_.last();
  try {
    Heat_Off(link_);
  } catch (const std::exception& e) {
    // The failure being handled is what the operator is told about; this
    // one is recorded beside it.
    Fault(RunFaultKind::HeatOffFailed, e.what());
    link_.LogLine(std::string("SafeHeatOff: ") + e.what());
  }
  link_.RestoreLast(failed);
}

void RunEngine::EndRunForExit() {
  if (!running()) return;
  ctx_.main.EnableTestLoop(false);
  // Whatever the bridge was doing (a measurement's stream) ends first, so
  // that the switch-off is not held up behind it.
  if (link_.connected() && !link_.offline() && link_.port().IsOpen()) {
    link_.Uncancellable([this] {
      ctx_.exec.bridge().Escape();
      link_.Wait_Time(0.1f);
    });
  }
  SafeHeatOff();
  run_->active = false;
  if (run_->measured) WriteData();
  Fault(RunFaultKind::ProgramEnded);
  AnnounceEnd("## Program ended during the measurement", false);
  RemoveRecord();
  Announce([](RunObserver& o) { o.RunFinished(); });
  view_.BusyCursor(false);
}

void RunEngine::Tick() {
  // A tick that finds another plan holding the instrument (an exit's
  // switch-off, a window's command, the tick before) is dropped: its bytes
  // would mix with theirs, and the next tick comes in a second.
  ctx_.exec.TryRun("timTestLoop", [this] {
    Guarded([this] {
      link_.LogLine("-----TEST LOOP START-----");
      if (running()) {
        view_.EnableExitCheck(true);
        Point_Measure();
      } else {
        sup_.Idle_Tick();
      }
    });
  });
}

void RunEngine::Guarded(const std::function<void()>& f) {
  try {
    f();
  } catch (const LinkError& e) {
    link_.LogLine("Error in timTestLoop, Err.NUMBER=" + std::to_string(e.number()));
    if ((running() || s_.heatpow != 0) && e.number() != kErrPortRead && e.number() != kErrPortWrite) SafeHeatOff();
    EndByFailure(e.what());
    view_.BusyCursor(false);
    ctx_.exec.Fail(e, "timTestLoop");
  } catch (const std::exception& e) {
    link_.LogLine("Error in timTestLoop, Err.NUMBER=5");
    SafeHeatOff();
    EndByFailure(e.what());
    ctx_.exec.Fail(e, "timTestLoop");
  }
}

void RunEngine::EndByFailure(const std::string& what) {
  if (!running()) return;
  AnnounceEnd(what, false);
  RemoveRecord();
  run_->active = false;
}

void RunEngine::Retry_Line() {
  Fault(RunFaultKind::CommandRetried, link_.last().cmd);
}

bool RunEngine::Finish() {
  Meas_Finish();
  return true;
}

bool RunEngine::Gone() const {
  // Off-line, or the program is ending (a signal): the point is abandoned,
  // and whoever cancelled it ends the run.
  return link_.offline() || link_.Cancelled();
}

void RunEngine::Point_Measure() {
  // The run outlives the point: nothing in it drops the run.
  Run& run = *run_;
  TakeSettings();
  run.nzerr = 0;
  run.nkerr = 0;
  run.reason.clear();
  BulkReading reading;
  if (!Point_Reading(reading)) return;
  if (!Point_Store(reading)) return;
  if (!Point_Heat()) return;
  Point_Next();
}

// The bulk reading of the point: zeroing and measuring, again after a
// failed try, until the tries run out (the run then ends). False: the run
// ended or the link went.
bool RunEngine::Point_Reading(BulkReading& reading) {
  Run& run = *run_;
  Bridge& bridge = ctx_.exec.bridge();
  for (;;) {
    const Reply zero = bridge.Zero();
    if (Gone()) return false;
    if (!zero.error) {
      link_.Wait_Time(0.5f);
      if (stopAsked_) {
        Finish();
        return false;
      }
      const Reply bulk = bridge.MeasureBulk();
      if (Gone()) return false;
      if (!bulk.error && bulk.bulk) {
        reading = *bulk.bulk;
        run.noRange = 0;
        break;
      }
      if (!bulk.error && ++run.noRange < kMaxNoRange) continue;
      const std::string failure = bulk.error ? bulk.text : "## OVERFLOW FREE COIL";
      run.noRange = 0;
      ++run.nkerr;
      ++run.nkerrtot;
      Beep(1500, 825);
      link_.Wait_Time(1.5f);
      if (run.nkerr >= 2 || run.nkerrtot >= 5) {
        run.reason = failure;
        Finish();
        return false;
      }
      Retry_Line();
    } else {
      ++run.nzerr;
      Beep(1500, 825);
      link_.Wait_Time(1.5f);
      if (run.nzerr >= 2) {
        run.reason = zero.text;
        Finish();
        return false;
      }
      Retry_Line();
    }
  }

  return true;
}

// The point with the temperature of its moment: a new cycle announced,
// the record stored, the point announced to every observer and the data
// file written. False: the run ended or the link went.
bool RunEngine::Point_Store(const BulkReading& reading) {
  Run& run = *run_;
  Bridge& bridge = ctx_.exec.bridge();
  sup_.CheckTemp();
  if (Gone()) return false;
  if (s_.temperr || stopAsked_) {
    Finish();
    return false;
  }
  RunCycle cycle;
  if (run.ipt == 0) {
    const Reply state = bridge.State();
    if (Gone()) return false;
    cycle.state = state.text;
  }
  ++run.ipt;
  if (run.ipt == 1 || run.newcyc) {
    run.tcycle = ctx_.clock.Timer();
    run.tcheck = s_.temp;
    run.scheck = 0;
    run.newcyc = false;
    cycle.number = ++run.cycles;
    cycle.unit = s_.unit;
    cycle.settings = run.settings;
    cycle.freq = s_.ifreq;
    cycle.field = s_.ifield;
    cycle.holder = run.specimen.holder();
    Announce([&cycle](RunObserver& o) { o.CycleStarted(cycle); });
  }
  run.itime = ItimeNow();
  if (run.itime > 32400) {
    Fault(RunFaultKind::TooLong);
    run.toolong = true;
    // The point was not stored: it must not appear in the data file.
    --run.ipt;
    Finish();
    return false;
  }
  PointStore& points = run.points();
  if (static_cast<int>(points.size()) < run.ipt + 1) points.resize(static_cast<std::size_t>(run.ipt) + 1);
  PointRecord& rec = points[static_cast<std::size_t>(run.ipt)];
  rec[1] = s_.temp;
  rec[2] = reading.inPhase * 1000000.0f;
  rec[3] = reading.inPhase * 1000000.0f;
  rec[22] = static_cast<float>(run.itime);
  rec[25] = run.durat;
  // What the point table shows besides the record, kept with it.
  points.SetReadings(static_cast<std::size_t>(run.ipt),
                     {reading.outOfPhase * 1000000.0f, s_.heatv, s_.heata, s_.heathm, s_.heatlvl, s_.water});
  run.measured = true;
  // The point's one way out: observers get it as a value.
  RunPoint point;
  point.index = run.ipt;
  point.temp = s_.temp;
  point.susIn = reading.inPhase;
  point.susOut = reading.outOfPhase;
  point.range = reading.range;
  point.cycleSeconds = static_cast<float>(run.itime);
  point.runSeconds = run.durat;
  point.heatVolts = s_.heatv;
  point.heatAmps = s_.heata;
  point.heatPower = s_.heathm;
  point.heatLevel = s_.heatlvl;
  point.water = s_.water;
  Announce([&point](RunObserver& o) { o.PointAdded(point); });
  WriteData();
  if (stopAsked_) {
    Finish();
    return false;
  }

  return true;
}

// The heating for the next point, then the unit's heater and water read.
// False: the run ended or the link went.
bool RunEngine::Point_Heat() {
  Run& run = *run_;
  run.nkerr = 0;
  for (;;) {
    run.itime = ItimeNow();
    const bool refused = sup_.SetHeat(run.law, run.settings, run.ipt, run.itime);
    if (Gone()) return false;
    if (!refused) break;
    ++run.nkerr;
    ++run.nkerrtot;
    Beep(1500, 825);
    link_.Wait_Time(1.5f);
    if (run.nkerr >= 2 || run.nkerrtot >= 5) {
      run.reason = link_.last().reply;
      Finish();
      return false;
    }
  }
  // The heating law may have moved the run on (holding, cooling).
  AnnouncePhase();
  RecordHeat();
  if (stopAsked_) {
    Finish();
    return false;
  }
  sup_.CheckHeat();
  if (Gone()) return false;
  if (stopAsked_) {
    Finish();
    return false;
  }
  if (s_.unit->hasWater()) {
    sup_.CheckWater();
    if (Gone()) return false;
    if (stopAsked_) {
      Finish();
      return false;
    }
  }

  return true;
}

// After the point: the heating check while heating, then the unit's rule:
// on, the end, or the next cycle with its raised maximum.
void RunEngine::Point_Next() {
  Run& run = *run_;
  if (run.law.phase == 0 && run.ipt >= 1) {
    const int interval = run.settings.rephea ? 600 : 300;
    if (static_cast<float>(run.itime) - run.scheck > static_cast<float>(interval)) {
      run.scheck = static_cast<float>(run.itime);
      if (s_.temp - 5.0f <= run.tcheck) {
        run.heaterr = true;
        Finish();
        return;
      }
      run.tcheck = s_.temp;
    }
  }

  RunSettings& set = run.settings;
  const UnitNext next = s_.unit->AfterPoint(s_, set, run.law.phase);
  if (next == UnitNext::Continue) {
    if (stopAsked_) Finish();
    return;
  }
  if (next == UnitNext::End) {
    Finish();
    return;
  }
  // The next cycle: the run's own maximum rises; the configuration stays
  // as the operator set it, for the next run.
  set.itmax = std::min(set.itmax + set.tmaxinc, 700);
  set.tmedium = 10 * static_cast<int>(RoundHalfEven(((set.itmax - set.itmin) * 0.7 + set.itmin) / 10.0));
  if (set.tmedium > set.itmax - 30) set.tmedium = set.itmax - 30;
  --set.ncycles;
  view_.SetPanel(8, "Tmax: " + std::to_string(set.itmax) + " \u00B0C");
  view_.SetPanel(10, "Cycles to go: " + std::to_string(set.ncycles) + " (" + std::to_string(set.tmaxinc) + " \u00B0C)");
  run.law.phase = 0;
  run.newcyc = true;
  AnnouncePhase();
  link_.LogLine("%%%%%%%%%%%%%New Cycle%%%%%%%%%%%%%%%%");
}

RunProgress RunEngine::ProgressState() const {
  RunProgress p;
  p.unit = s_.unit;
  // Where the law stands as the progress line tells it: 2 holding, 1
  // cooling, 0 climbing (a cryostat run is one warming, whatever its law's
  // phase number).
  const UnitStage stage = run_ ? s_.unit->Stage(run_->law.phase) : UnitStage::Heating;
  p.phase = stage == UnitStage::Holding ? 2 : stage == UnitStage::Cooling ? 1 : 0;
  p.temp = s_.temp;
  const RunSettings set = SettingsInForce();
  p.itmax = s_.unit->RunTmax(set);
  p.itmin = set.itmin;
  p.lingerLeft = run_ ? run_->law.lingerleft : 0;
  return p;
}

void RunEngine::AnnouncePhase() {
  // Before START the cryostat waits for its nitrogen; a run's phases follow
  // its heating law.
  if (!running()) {
    if (!s_.unit->cooledBeforeRun() || waitingTold_) return;
    waitingTold_ = true;
    Announce([](RunObserver& o) { o.PhaseChanged(RunPhase::WaitingNitrogen); });
    return;
  }
  waitingTold_ = false;
  RunPhase phase = RunPhase::Heating;
  switch (s_.unit->Stage(run_->law.phase)) {
    case UnitStage::Heating: phase = RunPhase::Heating; break;
    case UnitStage::Holding: phase = RunPhase::Holding; break;
    case UnitStage::Cooling: phase = RunPhase::Cooling; break;
    case UnitStage::Warming: phase = RunPhase::Warming; break;
  }
  if (run_->announcedPhase == phase) return;
  run_->announcedPhase = phase;
  Announce([phase](RunObserver& o) { o.PhaseChanged(phase); });
}

void RunEngine::AnnounceStart() {
  RunStart start;
  start.specimen = run_->specimen.title;
  start.dataFile = run_->specimen.dataFile;
  start.unit = s_.unit;
  const RunSettings& set = run_->settings;
  start.tmax = s_.unit->RunTmax(set);
  start.tmin = s_.unit->RunTmin(set);
  start.heatRate = set.iheat;
  start.lingerMinutes = set.linger;
  start.freq = s_.ifreq;
  start.field = s_.ifield;
  start.started = ctx_.clock.Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
  Announce([&start](RunObserver& o) { o.RunStarted(start); });
}

void RunEngine::Instruction(const std::string& text, unsigned fore, unsigned back) {
  view_.SetInstruction(text, fore, back);
  if (text == statusLine_) return;
  statusLine_ = text;
  Announce([&text](RunObserver& o) { o.StatusLine(text); });
}

void RunEngine::AnnounceEnd(const std::string& report, bool stopped) {
  RunEnd end;
  end.report = report;
  end.points = run_->ipt;
  end.pointsOnDisk = run_->unsaved() ? run_->savedPoints() : run_->ipt;
  end.stopped = stopped;
  Announce([&end](RunObserver& o) { o.RunEnded(end); });
}

void RunEngine::Announce(const std::function<void(RunObserver&)>& f) {
  for (RunObserver* o : observers_) f(*o);
  f(monitor_);
}

void RunEngine::Fault(RunFaultKind kind, const std::string& detail) {
  const RunFault fault{kind, detail};
  Announce([&fault](RunObserver& o) { o.FaultMet(fault); });
}

void RunEngine::AddObserver(RunObserver& o) { observers_.push_back(&o); }

RunSettings RunEngine::SettingsInForce() const {
  return running() ? run_->settings : RunSettings_From(s_);
}

void RunEngine::ChangeSettings(const RunSettings& next) {
  // Between runs the configuration is what the next START copies.
  if (!running()) return;
  run_->pendingSettings = next;
}

void RunEngine::TakeSettings() {
  Run& run = *run_;
  if (!run.pendingSettings) return;
  const RunSettings next = *run.pendingSettings;
  run.pendingSettings.reset();
  if (next == run.settings) return;
  run.settings = next;
  Announce([&next](RunObserver& o) { o.SettingsChanged(next); });
}

bool RunEngine::WriteData() {
  if (!run_ || run_->specimen.dataFile.empty()) return false;
  std::string why;
  if (run_->Write(s_.ifreq, s_.ifield, &why)) {
    if (run_->dataTroubleShown) {
      Fault(RunFaultKind::DataFileWrittenAgain);
      view_.DataFileTrouble("");
    }
    run_->dataTroubleShown = false;
    return true;
  }
  // The points stay in memory and every next point tries again.
  if (!run_->dataTroubleShown) {
    run_->dataTroubleShown = true;
    Fault(RunFaultKind::DataFileFailed, why);
    view_.DataFileTrouble(why);
  }
  return false;
}

std::string RunEngine::Duration_Text(float seconds) {
  long total = std::lround(std::max(0.0f, seconds));
  total %= 86400;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, (total / 60) % 60, total % 60);
  return buf;
}

void RunEngine::Meas_Finish() {
  if (link_.log().enabled()) {
    link_.LogLine("");
    link_.LogLine("xxxxxxx FINISH MEAS xxxxxxx " + link_.TimeNow());
  }
  view_.UnloadSettings();
  ctx_.main.EnableTestLoop(false);
  view_.FinishButtons();

  // The heating goes off first; then one more try for points a failed write
  // left out of the data file, also when the switch-off met a link failure.
  const auto writeLast = [this] { return !run_->measured || WriteData(); };
  try {
    // Nothing that cancelled the run may keep the heating on.
    link_.Uncancellable([this] {
      link_.Flush_Input();
      ctx_.exec.bridge().Escape();
      link_.Wait_Time(0.1f);
      Heat_Off(link_);
    });
  } catch (const LinkError&) {
    writeLast();
    throw;
  }
  RemoveRecord();
  const bool dataComplete = writeLast();
  if (link_.offline()) return;
  link_.Wait_Time(1.0f);
  sup_.CheckHeat();
  if (link_.offline()) return;
  link_.Wait_Time(1.0f);

  if (!stopAsked_) view_.PlayRing();
  Announce([](RunObserver& o) { o.RunFinished(); });

  // "Exit when finished" only with every point on disk: otherwise the curve
  // stays open so the operator can still save it.
  if (view_.ExitChecked() && !stopAsked_ && dataComplete) {
    link_.LogLine("EXIT WHEN FINISHED");
    AnnounceEnd("EXIT WHEN FINISHED", false);
    ctx_.exec.bridge().DeactivateUnit();
    link_.Mon("Aborted by Sumer Cmd |  " + link_.TimeNow());
    link_.Mon("");
    link_.Wait_Time(10.0f);
    link_.Set_Offline();
    link_.Uncancellable([this] { link_.Wait_Time(1.0f); });
    run_->active = false;
    view_.EndProgram();
    return;
  }

  const bool stopped = stopAsked_;
  const bool instrumentEnd = !stopped && (!run_->reason.empty() || s_.temperr || run_->toolong);
  Report();

  if (!instrumentEnd) {
    const Reply state = ctx_.exec.bridge().State();
    if (!link_.offline()) {
      link_.Mon(state.text);
      stopAsked_ = false;
      ctx_.main.EnableClock(true);
      view_.SetTimeLabel("");
      run_->active = false;
      if (s_.temp >= 100.0f) {
        tooHot_ = true;
        for (int i = 0; i < 5; ++i) {
          Beep(1700, 110);
          if (i < 4) link_.Wait_Time(0.25f);
        }
      }
      for (;;) {
        sup_.CheckTemp();
        if (link_.offline()) return;
        if (s_.temp < 100.0f || link_.Cancelled()) break;
        link_.Wait_Time(1.0f);
      }
      tooHot_ = false;
      // The warning goes with the heat; the clock no longer repaints it.
      Instruction("", kButtonFace, kButtonFace);
    } else {
      return;
    }
  }

  // Points the data file does not hold: SAVE (to another file if need be)
  // or CANCEL before anything else, however often the idle tick sets the
  // panel again.
  ctx_.main.Stage_Set(RestPanel());
  view_.BusyCursor(false);
  run_->active = false;
  run_->measured = false;
  ctx_.main.Ready(true);
  ctx_.main.EnableTestLoop(true);
}

void RunEngine::Report() {
  const std::string terminated = "TEMPERATURE VARIATION CURVE WAS TERMINATED DUE TO:\r\n\r\n";
  std::string text;
  int style = mb::Critical;
  RunReport report;
  if (stopAsked_) {
    text = "TEMPERATURE VARIATION CURVE WAS ABORTED.";
    style = mb::Exclamation;
    report.kind = RunEndKind::Stopped;
  } else if (!run_->reason.empty()) {
    text = terminated + run_->reason;
    report.kind = RunEndKind::Refused;
    report.reason = run_->reason;
    report.command = link_.last().cmd;
    report.reply = link_.last().reply;
  } else if (s_.temperr) {
    text = terminated + "## TEMPERATURE SENSOR ERROR";
    report.kind = RunEndKind::SensorError;
  } else if (run_->toolong) {
    text = terminated + "EXECUTION EXCEEDED 9 HRS.";
    report.kind = RunEndKind::TooLong;
  } else if (!run_->heaterr) {
    // Success only with the curve on disk.
    if (run_->unsaved()) {
      text = "TEMPERATURE VARIATION CURVE WAS MEASURED.";
      style = mb::Exclamation;
    } else {
      text = "TEMPERATURE VARIATION CURVE WAS SUCCESSFULLY MEASURED.";
      style = mb::Information;
    }
  } else {
    text = terminated + "## WRONG HEATING OR TEMPERATURE SENSOR ERROR";
    report.kind = RunEndKind::HeatingError;
  }
  if (run_->unsaved()) {
    report.unsaved = true;
    report.pointsOnDisk = run_->savedPoints();
    report.points = run_->ipt;
    text += "\r\n\r\n" + RunMonitor::UnsavedLine(report.pointsOnDisk, report.points) +
            "\r\n-> USE SAVE TO WRITE IT TO ANOTHER FILE.";
  }
  Announce([&report](RunObserver& o) { o.RunReported(report); });
  run_->durat = platform::Elapsed(run_->tstart, ctx_.clock.Timer());
  text += "\r\n\r\nTIME: " + link_.LongTimeNow() + "\r\n\r\nDURATION: " + Format_Dot(run_->durat, "0") + " s  (" +
          Duration_Text(run_->durat) + " hrs.)";
  // Those who watch hear of the end before the operator answers the box.
  AnnounceEnd(text, stopAsked_);
  link_.ui().MessageBox(text, "Measurement finished", style);
}

void RunEngine::Stop_Ask() {
  ctx_.main.Commands_Set(0);
  view_.UnloadSettings();
  const bool inRun = running();
  if (!inRun) ctx_.main.EnableTestLoop(false);
  const int answer = view_.AskCustom("DO YOU REALLY WANT TO STOP?", mb::YesNo | mb::Question | mb::DefaultButton2,
                              "Stop pressed", 5, "&Yes,&No");
  if (answer == mb::Yes) {
    stopAsked_ = true;
  } else {
    stopAsked_ = false;
    ctx_.main.Commands_Set(ctx_.main.Stage());
  }
  if (!inRun) {
    ctx_.main.EnableTestLoop(true);
  } else if (stopAsked_ && running()) {
    // Asked between points: the run ends now, heating off first.
    Guarded([this] { Meas_Finish(); });
  }
}

void RunEngine::Idle_Reset() {
  stopAsked_ = false;
  coolPrompt_ = 0;
  sup_.CryostatCooling(false);
  // Points the data file does not hold survive the reset (see unsaved()).
  if (!unsaved()) DropRun();
  ctx_.main.Form_Clear();
  if (s_.temp < 0 && s_.heatpow != 0) {
    Heat_Off(link_);
    if (link_.offline()) return;
    link_.Wait_Time(1.0f);
  }
  ctx_.main.Stage_Set(RestPanel());
  ctx_.main.Ready(true);
}

void RunEngine::Cancel_Curve() {
  if ((run_ && run_->measured) || unsaved()) {
    const int a = view_.AskCustom("ARE YOU SURE YOU WANT TO DELETE CURRENTLY MEASURED CURVE?",
                                  mb::YesNo | mb::Question | mb::DefaultButton2, "Cancel", 5, "&Yes,&No");
    if (a == mb::No) return;
  }
  sup_.CryostatCooling(false);
  DropRun();
  ctx_.main.Form_Clear();
  ctx_.main.Stage_Set(1);
  ctx_.main.Ready(true);
  view_.SetCaption(link_.files().apptitle);
  view_.PlotReset();
}

void RunEngine::Spec_Save() {
  // A curve whose file cannot be written stays open, so nothing is lost;
  // the operator may write it to another file instead.
  while (run_ && !run_->specimen.dataFile.empty() && !WriteData()) {
    const std::string other = view_.AskSaveAs(run_->specimen.dataFile);
    if (other.empty()) return;
    run_->specimen.dataFile = other;
    view_.SetCaption(link_.files().apptitle + " - " + other);
  }
  sup_.CryostatCooling(false);
  DropRun();
  ctx_.main.Form_Clear();
  // Saved after a link failure: the program stays off-line.
  ctx_.main.Stage_Set(link_.offline() ? 0 : 1);
  view_.SetCaption(link_.files().apptitle);
  view_.PlotReset();
}

void RunEngine::Cryo_Prompt() {
  AnnouncePhase();
  const auto turn = s_.unit->Prepare(coolPrompt_, s_);
  if (!turn) return;
  const int before = coolPrompt_;
  coolPrompt_ = turn->step;
  if (!turn->record.empty()) {
    link_.Mon2(turn->record + "  " + link_.TimeNow());
    if (turn->recordPause > 0) link_.Wait_Time(turn->recordPause);
  }
  if (coolPrompt_ != before) Clock_Tick();
  if (turn->startUsable) ctx_.main.Stage_Set(2);
  for (const UnitBeep& beep : turn->beeps) {
    Beep(beep.hz, beep.ms);
    if (beep.pause > 0) link_.Wait_Time(beep.pause);
  }
}

void RunEngine::Clock_Tick() {
  blink_ = 1 - blink_;
  const QDateTime now = ctx_.clock.Now();
  std::string clock;
  if (running()) {
    run_->durat = platform::Elapsed(run_->tstart, ctx_.clock.Timer());
    clock = Duration_Text(run_->durat);
  } else {
    clock = now.time().toString(QStringLiteral("H:mm:ss")).toStdString() + "  " +
                  now.date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  }
  view_.SetTimeLabel(clock + "  ");
  const unsigned fault = blink_ == 0 ? kRed : kGrey;
  if (s_.temperr) view_.BlinkTempLabel(fault);
  if (s_.waterlow) view_.BlinkWaterLabel(fault);
  auto flash = [this](const std::string& text, unsigned colour) {
    if (blink_ == 0)
      Instruction(text, kButtonFace, kButtonFace);
    else
      Instruction(text, kBlack, colour);
  };
  if (s_.unit->cooledBeforeRun()) {
    if (s_.temperr || s_.heatbad || s_.waterbad) {
      Instruction("", kButtonFace, kButtonFace);
      return;
    }
    if (const auto prompt = s_.unit->PreparationPrompt(coolPrompt_))
      flash(prompt->text, prompt->colour);
    else
      Instruction("", kButtonFace, kButtonFace);
  }
  if (tooHot_) flash("Wait - Temperature is too high!", kRed);
  // Where the run stands, in the label no prompt uses while it runs.
  else if (running() && !(s_.unit->cooledBeforeRun() && (s_.temperr || s_.heatbad || s_.waterbad)))
    Instruction(progress_.text(), kBlack, kButtonFace);
}

}  // namespace quirel
