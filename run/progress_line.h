// SPDX-License-Identifier: GPL-3.0-or-later
// The line that tells where a run stands ("Heating to 700 °C: ..."), kept
// up to date from the points the run announces; it is empty between runs.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "display/run_progress.h"
#include "run/run_observer.h"

namespace quirel {

class ProgressLine : public RunObserver {
 public:
  // `state`: the run's phase, temperatures and limits at the time of a point.
  explicit ProgressLine(std::function<RunProgress()> state) : state_(std::move(state)) {}

  void RunStarted(const RunStart&) override {}
  void PointAdded(const RunPoint& point) override;
  void PhaseChanged(RunPhase) override {}
  void StatusLine(const std::string&) override {}
  void RunEnded(const RunEnd&) override { Clear(); }
  void RunFinished() override {}
  void RunReported(const RunReport&) override {}
  void SettingsChanged(const RunSettings&) override {}
  void CycleStarted(const RunCycle&) override {}
  void FaultMet(const RunFault&) override {}

  void Clear() {
    recent_.clear();
    text_.clear();
  }
  const std::string& text() const { return text_; }

 private:
  std::function<RunProgress()> state_;
  // (seconds in the cycle, degC) of the last five minutes of points.
  std::deque<std::pair<double, double>> recent_;
  std::string text_;
};

}  // namespace quirel
