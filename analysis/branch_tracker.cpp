// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/branch_tracker.h"

namespace quirel {

namespace {

int Sign(float d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }

}  // namespace

void BranchTracker::Reset() {
  count_ = 0;
  branches_.clear();
  determined_ = false;
}

BranchTracker::Change BranchTracker::Add(float t) {
  if (count_ == 0) {
    count_ = 1;
    last_ = t;
    dir_ = 1;
    branches_.assign(1, Branch{1, 1, 1});
    return Change::Rebuilt;
  }
  const int n = count_;
  const int raw = Sign(t - last_);  // NaN compares false: no change
  last_ = t;
  ++count_;
  if (raw != 0 && !determined_) {
    determined_ = true;
    // Until now every point kept the first one's heating direction.
    if (raw != 1) {
      // The points so far had no direction of their own and counted as
      // heating; the first real change says what they were.
      dir_ = raw;
      branches_.assign(1, Branch{1, n + 1, raw});
      return Change::Rebuilt;
    }
  }
  const int d = raw != 0 ? raw : dir_;
  const int prev = dir_;
  dir_ = d;
  if (d == prev) {
    branches_.back().last = n + 1;
    return Change::Extended;
  }
  branches_.push_back(Branch{n, n + 1, d});
  return Change::NewBranch;
}

}  // namespace quirel
