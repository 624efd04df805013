// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fake_instrument.h"

#include <cstring>

#include "platform/link_error.h"

namespace quirel::testing {

FakeClock::FakeClock(double secondsSinceMidnight, QDate date) : t_(secondsSinceMidnight), date_(date) {}

QDateTime FakeClock::Now() {
  // Whole milliseconds are taken modulo one day, so t_ = 86399.9999 gives 23:59:59.999 on date_.
  return QDateTime(date_, QTime::fromMSecsSinceStartOfDay(static_cast<int>(t_ * 1000.0) % 86400000));
}

void FakeClock::Advance(double seconds) {
  // Time moves in slices of at most `step`, so listeners and timed callbacks see each intermediate
  // time; the 1e-12 bound ends the loop despite floating-point residue.
  while (seconds > 1e-12) {
    const double d = std::min(seconds, step);
    t_ += d;
    waited_ += d;
    seconds -= d;
    if (t_ >= 86400.0) {
      t_ -= 86400.0;
      date_ = date_.addDays(1);
    }
    for (auto& l : listeners_) l(t_);
    for (auto it = timed_.begin(); it != timed_.end();) {
      // A timed callback fires on the first slice landing from its time up to under 1 s after it,
      // and is erased before it runs, so it runs once.
      if (t_ >= it->first && t_ - it->first < 1.0) {
        auto f = std::move(it->second);
        it = timed_.erase(it);
        f();
      } else {
        ++it;
      }
    }
  }
}

// Waiting advances at most one step and never backwards.
void FakeClock::WaitEvents(double maxSeconds) { Advance(std::max(0.0, std::min(maxSeconds, step))); }

FakePort::FakePort(FakeClock& clock) : clock_(clock) {
  clock_.OnAdvance([this](double now) { OnTime(now); });
}

bool FakePort::Open(int com) {
  // An unlisted port fails with no failure record; a refused one records its errno as the failure.
  failure_ = {};
  if (existing.count(com) == 0) return false;
  if (const auto it = refused.find(com); it != refused.end()) {
    failure_ = {platform::OpenFailureKind(it->second), DeviceName(com), std::strerror(it->second)};
    return false;
  }
  open_ = true;
  opened = com;
  openLog.push_back(com);
  // A fresh open starts with no unread input, no scheduled bytes and no half-received command.
  in_.clear();
  inAt_ = 0;
  due_.clear();
  pending_.clear();
  return true;
}

void FakePort::Check() const {
  if (gone_) throw LinkError(kErrPortRead, "gone", "FakePort");
}

int FakePort::InBufferCount() {
  Check();
  return static_cast<int>(in_.size() - inAt_);
}

void FakePort::ClearInput() {
  Check();
  in_.clear();
  inAt_ = 0;
}

std::string FakePort::Input(int n) {
  Check();
  std::string out = in_.substr(inAt_, static_cast<std::size_t>(n));
  inAt_ += out.size();
  // The bytes read are dropped once in a while, not at each read: a bulk
  // stream is read two bytes at a time from 1600, and moving the rest each
  // time cost more than the program's own reading.
  if (inAt_ == in_.size()) {
    in_.clear();
    inAt_ = 0;
  } else if (inAt_ >= 4096) {
    in_.erase(0, inAt_);
    inAt_ = 0;
  }
  return out;
}

void FakePort::Output(const std::string& bytes) {
  if (gone_) throw LinkError(kErrPortWrite, "gone", "FakePort");
  writes.push_back(bytes);
  writeTimes.push_back(clock_.now());
  for (char c : bytes) {
    pending_ += c;
    const char first = pending_[0];
    // Commands are cut by their first byte: 'F' or 'H' take four bytes (e.g. "H000"), byte 6 takes
    // two, anything else one.
    const std::size_t need = (first == 'F' || first == 'H') ? 4 : first == 6 ? 2 : 1;
    if (pending_.size() < need) continue;
    const std::string cmd = pending_;
    pending_.clear();
    commands.push_back(cmd);
    // "h" is answered here when the instrument is on for this port, before any responder.
    if (cmd == "h" && instrumentOn.count(opened) != 0) {
      Deliver("** Up/Down DISABLE\n");
      continue;
    }
    // A responder takes precedence over the fixed replies table.
    if (responder_) {
      responder_(cmd, *this);
    } else if (auto it = replies.find(cmd); it != replies.end()) {
      Deliver(it->second + "\n");
    }
  }
}

void FakePort::Deliver(const std::string& bytes, double delay, double perByte) {
  double at = clock_.now() + delay;
  for (char c : bytes) {
    due_.push_back({at, c});
    at += perByte;
  }
}

// The delay argument is ignored.
void FakePort::Reply(const std::string& cmd, const std::string& line, double) { replies[cmd] = line; }

void FakePort::OnTime(double now) {
  // Delivery times near midnight wrap with the clock.
  while (!due_.empty()) {
    double at = due_.front().first;
    // A byte due at 86400.5 becomes 0.5 once the clock has wrapped, so it is delivered at 0.6.
    if (at >= 86400.0 && now < 43200.0) at -= 86400.0;
    // Bytes leave in order; the first not yet due stops delivery.
    if (at > now + 1e-9) break;
    // Bytes falling due while the port is closed are discarded.
    if (open_) in_ += due_.front().second;
    due_.pop_front();
  }
}

}  // namespace quirel::testing
