// SPDX-License-Identifier: GPL-3.0-or-later
// Time of day and waiting. The program measures every time-out with the
// time-of-day clock (seconds since midnight, 32-bit float) and waits by
// yielding to the message loop. Both sit behind this interface so tests can
// run whole exchanges and long waits at full speed.
#pragma once

#include <QDateTime>
#include <functional>
#include <memory>
#include <string>

namespace quirel::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since local midnight ("Timer").
  virtual float Timer() = 0;
  // Local date and time now.
  virtual QDateTime Now() = 0;
  // Yields to the message loop for at most maxSeconds; returns earlier when
  // something happened that a waiter may care about (bytes arrived, a stop
  // request, a window event). Callers re-test their condition after it.
  virtual void WaitEvents(double maxSeconds) = 0;
  // Ends the current WaitEvents early (a stop request was made).
  virtual void Wake() = 0;
  // Seconds of program time per real second: 1 for the real clock. Timers
  // that tick in program time divide their interval by it.
  virtual double Scale() const { return 1.0; }
};

// Seconds from start to now, corrected across midnight: every elapsed time
// below -0.01 s gains 86400 s.
inline float Elapsed(float start, float now) {
  float d = now - start;
  if (d < -0.01f) d += 86400.0f;
  return d;
}

// The real clock: waits run a nested event loop that ends on a wake-up, on
// bytes arriving (the serial port wakes it) or on a precise timer; nothing
// spins.
std::unique_ptr<Clock> MakeSystemClock();

// A clock that runs scale times faster than real time from the moment it is
// made (the simulator's time scale matched), waiting on the same events.
// Used by the demo and by tests that drive whole runs against the simulator.
std::unique_ptr<Clock> MakeScaledClock(double scale);

// A person's time: real seconds from a steady clock with an arbitrary
// origin, whatever scale the instrument's clock runs at. Windows and boxes
// that wait for someone to read or type count it (a demo at 30x must not
// close a window after one real second); instrument waits count the Clock.
using PersonClock = std::function<double()>;
PersonClock MakeRealPersonClock();

// "hh:mm:ss", two digits each: the time stamp of the monitor and log lines.
std::string TimeText(const QDateTime& t);
// "H:mm:ss": the long time form (no leading zero on the hour).
std::string LongTimeText(const QDateTime& t);
// "yyyy-MM-dd": the short date form of log and monitor lines.
std::string DateText(const QDateTime& t);

}  // namespace quirel::platform
