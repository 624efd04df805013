// SPDX-License-Identifier: GPL-3.0-or-later
// What a run tells those who watch it: its start with what it was started
// with, each new point with the readings taken for it, each change of phase,
// the words of the status line, a change of its settings and its end. The plot and the point table,
// the data folder's monitor lines, the progress line and the web view
// subscribe, and so do the monitor files' lines (run_monitor.h); none of
// them reads the run's state to find out.
#pragma once

#include <string>

#include "link/run_settings.h"
#include "link/temperature_unit.h"

namespace quirel {

// One point as the run stored it.
struct RunPoint {
  int index = 0;          // 1-based, as in the data file
  float temp = 0;         // degC
  float susIn = 0;        // bulk susceptibility in phase, SI
  float susOut = 0;       // ... out of phase
  int range = 0;          // the bridge's range for it
  float cycleSeconds = 0; // since the first point of its cycle (the file's time column)
  float runSeconds = 0;   // since START
  // The temperature unit's latest readings when the point was stored.
  float heatVolts = 0;
  float heatAmps = 0;
  float heatPower = 0;
  float heatLevel = 0;
  float water = 0;        // l/min
};

enum class RunPhase {
  Heating,  // furnace up to its maximum
  Holding,  // furnace lingering at the maximum
  Cooling,  // furnace down to its minimum
  Warming,  // cryostat from the nitrogen's cold up to its maximum
  // Before a cryostat run: the operator cools it with liquid nitrogen and
  // applies argon (the preparation prompts); START follows.
  WaitingNitrogen,
};

const char* RunPhase_Text(RunPhase phase);

// What a run was started with (announced at START, before its first phase).
struct RunStart {
  std::string specimen;   // the curve's title (the specimen's name)
  std::string dataFile;   // the data file's path
  const TemperatureUnit* unit = &Furnace_Unit();
  int tmax = 0, tmin = 0; // degC: the furnace's maximum and minimum, the cryostat's limits
  int heatRate = 0;       // furnace heat rate (1..4)
  float lingerMinutes = 0;
  int freq = 0, field = 0; // frequency index, field in A/m
  std::string started;    // "yyyy-MM-dd hh:mm:ss" by the program's clock
};

// A heating cycle begins with this point; the run's first point begins its
// first cycle.
struct RunCycle {
  int number = 1;           // 1 for the run's first
  std::string state;        // the bridge's state reply at the run's first point
  const TemperatureUnit* unit = &Furnace_Unit();
  RunSettings settings;     // what the cycle follows
  int freq = 0, field = 0;  // frequency index, field in A/m
  std::string holder;       // the empty holder's curve the specimen goes with
};

// What went wrong in a run that it goes on from, or that is told before
// its end.
enum class RunFaultKind {
  CommandRetried,        // a refused command is sent again (detail: the command)
  TooLong,               // the cycle passed 9 hours
  DataFileFailed,        // the data file was not written (detail: why)
  DataFileWrittenAgain,  // ... and now it was
  RecordNotWritten,      // the run's record in the program folder (detail: why)
  RecordNotRemoved,      // ... at the run's end (detail: why)
  HeatOffFailed,         // a last switch-off after a fault (detail: what failed)
  ProgramEnded,          // the program ends while the run is in progress
};
struct RunFault {
  RunFaultKind kind;
  std::string detail;
};

// Why a run ended, as its report tells it (before the operator's box).
enum class RunEndKind {
  Measured,      // it reached its end
  Stopped,       // the operator's STOP
  Refused,       // a command refused too often (reason: the reply)
  SensorError,   // no valid temperature
  TooLong,       // a cycle passed 9 hours
  HeatingError,  // the furnace did not heat
};
struct RunReport {
  RunEndKind kind = RunEndKind::Measured;
  std::string reason;           // Refused: the refusing reply
  std::string command, reply;   // Refused: the last exchange
  bool unsaved = false;         // the data file does not hold every point
  int pointsOnDisk = 0, points = 0;
};

struct RunEnd {
  std::string report;    // the end report's text ("TEMPERATURE VARIATION CURVE WAS ...")
  int points = 0;        // points measured
  int pointsOnDisk = 0;  // points the data file holds
  bool stopped = false;  // STOP ended it
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void RunStarted(const RunStart& start) = 0;
  // Before the cycle's first point.
  virtual void CycleStarted(const RunCycle& cycle) = 0;
  virtual void PointAdded(const RunPoint& point) = 0;
  virtual void PhaseChanged(RunPhase phase) = 0;
  // The status line's words when they change: where the run stands ("Heating
  // to 700 °C: ...") and, between runs, the cryostat's preparation prompts;
  // empty when it shows nothing.
  virtual void StatusLine(const std::string& text) = 0;
  // The measuring is over (heating off, the last data written); the report
  // and the end follow.
  virtual void RunFinished() = 0;
  virtual void RunReported(const RunReport& report) = 0;
  virtual void RunEnded(const RunEnd& end) = 0;
  // SETTINGS changed the run's temperature settings: what it follows from
  // this point on (told before the point).
  virtual void SettingsChanged(const RunSettings& now) = 0;
  virtual void FaultMet(const RunFault& fault) = 0;
};

}  // namespace quirel
