// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/executor.h"

#include <QThread>
#include <QtGlobal>
#include <QTimer>

namespace quirel {

// The constructing thread becomes the executor's thread for InPlanTurn. Drain is registered as the
// link's unwound callback, so plans queued during a wait are scheduled once that wait returns.
Executor::Executor(Link& link) : link_(link), bridge_(link, *this, Bridge::Key{}), thread_(QThread::currentThread()) {
  link_.SetUnwound([this] { Drain(); });
}

// Clears the callback, so the link cannot call Drain on an executor that no longer exists.
Executor::~Executor() { link_.SetUnwound({}); }

void Executor::SetHandlers(FailureHandler failure, ErrorHandler error) {
  failure_ = std::move(failure);
  error_ = std::move(error);
}

bool Executor::InPlanTurn() const {
  // Only the innermost running plan counts. A plan started with no wait records 0, and while it
  // waits, waiting() is 1, so an event handled inside that wait is refused. A plan run from that
  // event records 1 and is again in its turn.
  if (turns_.empty() || QThread::currentThread() != thread_) return false;
  // A window the plan holds open (Hold::Host) acts in its turn while no
  // exchange waits; an event handled inside a wait does not.
  return link_.waiting() == turns_.back().waits;
}

void Executor::CheckTurn() const {
  if (InPlanTurn()) return;
  const std::string why = turns_.empty() ? "the bridge was used with no plan running"
                                         : "the bridge was used outside the running plan's turn";
  // Refuse throws before anything is sent. Under Record the reason goes to the traffic log and to
  // Qt's warning output, and the caller's operation then proceeds.
  if (outsidePlan_ == OutsidePlan::Refuse) throw PlanMissing(why);
  link_.LogLine("## " + why);
  qWarning("%s", why.c_str());
}

bool Executor::Suspended() const { return link_.waiting() > 0 || exclusive_ > 0; }

void Executor::Post(std::string where, std::function<void()> plan, Hold hold) {
  Item item{std::move(where), std::move(plan), hold};
  // The empty-queue test keeps order: a new plan never overtakes one already queued, even when
  // nothing is suspended.
  if (!Suspended() && queue_.empty()) {
    Execute(item);
    return;
  }
  queue_.push_back(std::move(item));
  // Scheduling while still suspended is harmless: the scheduled loop stops at Suspended(), and the
  // unwound callback schedules again.
  Drain();
}

void Executor::Post(std::string where, std::function<void(Bridge&)> plan, Hold hold) {
  Post(std::move(where), std::function<void()>([this, p = std::move(plan)] { p(bridge_); }), hold);
}

bool Executor::TryRun(std::string where, std::function<void(Bridge&)> plan, Hold hold) {
  return TryRun(std::move(where), std::function<void()>([this, p = std::move(plan)] { p(bridge_); }), hold);
}

bool Executor::TryRun(std::string where, std::function<void()> plan, Hold hold) {
  if (Suspended() || !queue_.empty()) return false;
  Item item{std::move(where), std::move(plan), hold};
  Execute(item);
  return true;
}

void Executor::Execute(Item& item) {
  // The token scope is opened first, so it closes last, after Leave has restored the counters and
  // requested a drain.
  const CancelTokens::Scope token(link_.tokens(), CancelTokens::Kind::Cancellable);
  ++depth_;
  if (item.hold == Hold::Exclusive) ++exclusive_;
  turns_.push_back({link_.waiting()});
  struct Leave {
    Executor& e;
    bool exclusive;
    ~Leave() {
      e.turns_.pop_back();
      --e.depth_;
      if (exclusive) --e.exclusive_;
      // A plan that held the executor without a wait: what queued behind it
      // follows now.
      e.Drain();
    }
  } leave{*this, item.hold == Hold::Exclusive};
  // Leave restores turns_, depth_ and exclusive_ even when an exception escapes these catches,
  // such as the logic_error Fail throws when no handler is set.
  try {
    item.plan();
  } catch (const LinkError& e) {
    link_.LogLine("Error in " + item.where + ": Err.NUMBER=" + std::to_string(e.number()));
    Fail(e, item.where);
  } catch (const std::exception& e) {
    link_.LogLine("Error in " + item.where + ": Err.NUMBER=5");
    Fail(e, item.where);
  }
}

void Executor::Fail(const LinkError& e, const std::string& where) {
  if (!failure_) throw std::logic_error("a link failure in " + where + " before the executor's handler was set");
  failure_(e, where);
}

void Executor::Fail(const std::exception& e, const std::string& where) {
  if (!error_) throw std::logic_error("an error in " + where + " before the executor's handler was set");
  error_(e, where);
}

void Executor::Drain() {
  // drainScheduled_ folds repeated requests into one pending timer.
  if (queue_.empty() || drainScheduled_) return;
  drainScheduled_ = true;
  // From the event loop itself, after the waits have returned.
  QTimer::singleShot(0, &context_, [this] {
    drainScheduled_ = false;
    while (!queue_.empty() && !Suspended()) {
      // The item is moved out before pop_front because Execute takes it by reference.
      Item item = std::move(queue_.front());
      queue_.pop_front();
      Execute(item);
    }
  });
}

}  // namespace quirel
