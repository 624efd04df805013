// SPDX-License-Identifier: GPL-3.0-or-later
// What tests read of the run on screen without minding whether there is one,
// and a watcher that keeps what the run announced after the run is gone.
#pragma once

#include <functional>
#include <string>

#include "run/run_engine.h"

namespace quirel::testing {

inline int PointCount(const RunEngine& e) { return e.run() ? e.run()->ipt : 0; }
inline int HeatingPhase(const RunEngine& e) { return e.run() ? e.run()->law.phase : -1; }
inline std::string EndReason(const RunEngine& e) { return e.run() ? e.run()->reason : std::string(); }

struct RunWatch : RunObserver {
  int ends = 0;
  RunEnd last;  // the last run's end
  void RunStarted(const RunStart&) override {}
  void PointAdded(const RunPoint&) override {}
  void PhaseChanged(RunPhase) override {}
  void StatusLine(const std::string&) override {}
  void RunFinished() override {}
  void RunReported(const RunReport&) override {}
  void SettingsChanged(const RunSettings&) override {}
  void CycleStarted(const RunCycle&) override {}
  void FaultMet(const RunFault&) override {}
  void RunEnded(const RunEnd& end) override {
    ++ends;
    last = end;
  }
};

// Hands each point the run announces to onPoint, and minds nothing else.
struct PointWatch : RunObserver {
  std::function<void(const RunPoint&)> onPoint;
  void RunStarted(const RunStart&) override {}
  void PointAdded(const RunPoint& p) override {
    if (onPoint) onPoint(p);
  }
  void PhaseChanged(RunPhase) override {}
  void StatusLine(const std::string&) override {}
  void RunEnded(const RunEnd&) override {}
  void RunFinished() override {}
  void RunReported(const RunReport&) override {}
  void SettingsChanged(const RunSettings&) override {}
  void CycleStarted(const RunCycle&) override {}
  void FaultMet(const RunFault&) override {}
};

}  // namespace quirel::testing

namespace quirel {
using testing::EndReason;
using testing::HeatingPhase;
using testing::PointCount;
}  // namespace quirel
