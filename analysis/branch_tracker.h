// SPDX-License-Identifier: GPL-3.0-or-later
// The split of a curve's temperatures into heating and cooling branches,
// shared by the live plot and the evaluation of finished curves.
#pragma once

#include <vector>

namespace quirel {

// One branch of the curve: points first..last (1-based, inclusive) drawn
// with the heating (dir 1) or cooling (dir -1) styles.
struct Branch {
  int first = 1, last = 1, dir = 1;
};

// Splits temperatures T(1..n) into branches: the direction of each point is
// the sign of its temperature change, a point without change keeps the
// direction before it, and the points before the first change take the
// first change's direction (heating when there is none). A branch ends at a
// change of direction; the next one starts with its last point, so a
// turning point belongs to both.
class BranchTracker {
 public:
  enum class Change { Extended, NewBranch, Rebuilt };
  void Reset();
  // Adds the next temperature. Extended: the point joined the last branch;
  // NewBranch: a branch (previous point, this point) began; Rebuilt: the
  // directions of earlier points changed.
  Change Add(float t);
  const std::vector<Branch>& branches() const { return branches_; }
  int size() const { return count_; }

 private:
  // Only the last point's temperature and direction decide the next point:
  // nothing is kept a point.
  int count_ = 0;
  float last_ = 0;
  int dir_ = 1;  // the last point's direction after the fill-in rule
  std::vector<Branch> branches_;
  bool determined_ = false;  // a non-zero change has been seen
};

}  // namespace quirel
