// SPDX-License-Identifier: GPL-3.0-or-later
// A wait that lets the program go on: the event loop runs until the waiter
// quits it or the time is up.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace quirel::platform {

// Runs the event loop until arm's loop is quit or ms have passed. User input
// waits, as it would behind the system beeper; timers and painting go on.
inline void WaitUntil(int ms, const std::function<void(QEventLoop&)>& arm) {
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  limit.setTimerType(Qt::PreciseTimer);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  limit.start(ms < 0 ? 0 : ms);
  if (arm) arm(loop);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace quirel::platform
