// SPDX-License-Identifier: GPL-3.0-or-later
// The run's lines in the two monitor files, written as an observer of the
// run: the header block of each cycle (with the start in the program
// folder's file), one line per point, and the faults the run met and went
// on from. The engine says what happened; the words are this file's.
#pragma once

#include <string>

#include "link/exchange.h"
#include "run/run_observer.h"

namespace quirel {

class RunMonitor : public RunObserver {
 public:
  // `version`: the program's version for the furnace header's first line
  // (read at each header; it outlives this).
  RunMonitor(Link& link, const std::string& version) : link_(link), version_(version) {}

  void RunStarted(const RunStart&) override {}
  void CycleStarted(const RunCycle& cycle) override;
  void PointAdded(const RunPoint& point) override;
  void PhaseChanged(RunPhase) override {}
  void StatusLine(const std::string&) override {}
  void RunFinished() override;
  void RunReported(const RunReport& report) override;
  void RunEnded(const RunEnd&) override {}
  // The program writes no line for a settings change: the next cycle's
  // header shows the settings it follows.
  void SettingsChanged(const RunSettings&) override {}
  void FaultMet(const RunFault& fault) override;

  // The header's third line: frequency, field and the temperature settings.
  static std::string HeaderLine3(const RunCycle& cycle);
  // Its fifth: the column names and the empty holder's curve.
  static std::string HeaderLine5(const RunCycle& cycle);
  // The data folder's line of a point.
  static std::string DataLine(const RunPoint& p);
  // A curve whose data file does not hold every point (also in the report's
  // box).
  static std::string UnsavedLine(int pointsOnDisk, int points);

 private:
  Link& link_;
  const std::string& version_;
};

}  // namespace quirel
