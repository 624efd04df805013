// SPDX-License-Identifier: GPL-3.0-or-later
// Tests that drive the link without an executor make their bridge here; the
// program gets its bridge from the executor alone. Tests that call the
// program's logic directly, as a plan would, run it inside a plan's turn
// here: the executor's bridge refuses every other caller.
#pragma once

#include <utility>

#include "link/bridge.h"
#include "link/executor.h"

namespace quirel {

struct BridgeTestAccess {
  static Bridge Make(Link& link) { return Bridge(link, Bridge::Key{}); }
};

struct ExecutorTestAccess {
  static void EnterTurn(Executor& exec) {
    exec.turns_.push_back({exec.link_.waiting()});
  }
  static void LeaveTurn(Executor& exec) { exec.turns_.pop_back(); }
};

namespace testing {

// While it lives, what the test calls takes a plan's turn on `exec`, as the
// program's plans do (a fixture's or a test's whole body).
class PlanTurn {
 public:
  explicit PlanTurn(Executor& exec) : exec_(exec) { ExecutorTestAccess::EnterTurn(exec_); }
  ~PlanTurn() { ExecutorTestAccess::LeaveTurn(exec_); }
  PlanTurn(const PlanTurn&) = delete;
  PlanTurn& operator=(const PlanTurn&) = delete;

 private:
  Executor& exec_;
};

// One call inside a plan's turn; what it returns or throws comes out here.
template <class Body>
decltype(auto) InPlan(Executor& exec, Body&& body) {
  const PlanTurn turn(exec);
  return std::forward<Body>(body)();
}

}  // namespace testing
}  // namespace quirel
