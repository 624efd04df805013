// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/progress_line.h"

namespace quirel {

namespace {
// The rate is taken over the last five minutes of the cycle.
constexpr double kWindowSeconds = 300;
}  // namespace

void ProgressLine::PointAdded(const RunPoint& point) {
  const double t = point.cycleSeconds;
  // A new cycle starts its time again.
  if (!recent_.empty() && t < recent_.back().first) recent_.clear();
  recent_.emplace_back(t, point.temp);
  while (t - recent_.front().first > kWindowSeconds) recent_.pop_front();
  RunProgress p = state_();
  p.recent.assign(recent_.begin(), recent_.end());
  text_ = Run_Progress_Text(p);
}

}  // namespace quirel
