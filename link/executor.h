// SPDX-License-Identifier: GPL-3.0-or-later
// The one caller of the instrument. Every instrument action of the program
// (the one-second tick, a point, INITIALIZE, NEW SPECIMEN, settings OK, a
// calibration step, STOP's question, the instrument half of the exit) is a
// plan posted here. A plan runs at once when nothing waits below the call
// that posts it, otherwise it is queued and runs from the event loop once
// the waiting exchange has unwound, so no plan's bytes ever mix with
// another's and no question box opens inside a wait. Each plan runs under a
// cancel token of its own (see CancelTokens), and a link failure it does not
// handle itself goes to the program's one failure handler.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/bridge.h"
#include "link/exchange.h"

namespace quirel {

class Executor {
 public:
  // How a plan holds the executor while it runs.
  enum class Hold {
    // Nothing else starts until it ends (ticks, STOP's question, settings
    // OK, the exit): a plan posted meanwhile waits its turn.
    Exclusive,
    // A plan that opens a window whose own buttons post plans (INITIALIZE,
    // calibration, NEW SPECIMEN): those run inside it, each when no
    // exchange waits.
    Host,
  };
  // What the bridge meets when something other than a plan taking its turn
  // uses it: a programming fault.
  enum class OutsidePlan {
    // Refused: PlanMissing is thrown and nothing is sent (tests, debug).
    Refuse,
    // Written to the traffic log, and the operation goes out (a shipped
    // program keeps working rather than end with a unit heating).
    Record,
  };
  class PlanMissing : public std::logic_error {
   public:
    using std::logic_error::logic_error;
  };
  using FailureHandler = std::function<void(const LinkError& e, const std::string& where)>;
  using ErrorHandler = std::function<void(const std::exception& e, const std::string& where)>;

  explicit Executor(Link& link);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Where link failures and other errors of a plan are handled; set once by
  // the session, before the first plan.
  void SetHandlers(FailureHandler failure, ErrorHandler error);

  // Runs the plan now or, when something waits, once it has unwound.
  void Post(std::string where, std::function<void()> plan, Hold hold = Hold::Host);
  // The same, for a plan that is handed the bridge it speaks through.
  void Post(std::string where, std::function<void(Bridge&)> plan, Hold hold = Hold::Host);
  // Runs the plan now when nothing waits or holds the executor; otherwise
  // drops it and returns false (the next tick comes soon enough).
  bool TryRun(std::string where, std::function<void()> plan, Hold hold = Hold::Exclusive);
  bool TryRun(std::string where, std::function<void(Bridge&)> plan, Hold hold = Hold::Exclusive);

  // An exchange waits, or an exclusive plan runs, below the current call.
  bool Suspended() const;
  // A plan runs (possibly suspended in a wait).
  bool Running() const { return depth_ > 0; }
  // Plans waiting for their turn.
  std::size_t queued() const { return queue_.size(); }

  // STOP, exit, ABORT, off-line: every cancellable plan in progress sees its
  // token cancelled; a heating switch-off goes on.
  void Cancel() { link_.Cancel(); }

  // A link failure a plan caught to tidy up first: the one handler.
  void Fail(const LinkError& e, const std::string& where);
  void Fail(const std::exception& e, const std::string& where);

  Link& link() { return link_; }
  // The bridge of the plans: the only one the program makes outside the
  // heating switch-off. Its operations go through CheckTurn.
  Bridge& bridge() { return bridge_; }

  // Whether the caller is a plan taking its turn: a plan runs, on the
  // executor's thread, and the call does not come from an event handled
  // while that plan waits for an exchange.
  bool InPlanTurn() const;
  // Lets the bridge's operation through in a plan's turn; otherwise as
  // SetOutsidePlan says (refused unless told otherwise).
  void CheckTurn() const;
  void SetOutsidePlan(OutsidePlan policy) { outsidePlan_ = policy; }

 private:
  friend struct ExecutorTestAccess;
  struct Item {
    std::string where;
    std::function<void()> plan;
    Hold hold;
  };
  // Where a running plan stands: the link's waits at its start. More means
  // a call from an event handled inside one of its waits.
  struct Turn {
    int waits;
  };
  void Execute(Item& item);
  void Drain();

  Link& link_;
  Bridge bridge_;
  FailureHandler failure_;
  ErrorHandler error_;
  std::deque<Item> queue_;
  int depth_ = 0;
  int exclusive_ = 0;
  bool drainScheduled_ = false;
  std::vector<Turn> turns_;
  OutsidePlan outsidePlan_ = OutsidePlan::Refuse;
  const void* thread_;  // the executor's thread (QThread), where plans run
  QObject context_;  // ends the scheduled drain with the executor
};

}  // namespace quirel
