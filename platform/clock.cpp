// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "platform/waker.h"

namespace quirel::platform {

namespace {

void RealWait(double maxSeconds);

class SystemClock final : public Clock {
 public:
  float Timer() override {
    const QTime t = QTime::currentTime();
    // Milliseconds since midnight as a float: near midnight its step is about 0.008 s.
    return static_cast<float>(t.msecsSinceStartOfDay()) / 1000.0f;
  }

  QDateTime Now() override { return QDateTime::currentDateTime(); }

  void WaitEvents(double maxSeconds) override { RealWait(maxSeconds); }

  void Wake() override { Waker::instance().wake(); }
};

// Waits a real time of maxSeconds, woken early by the usual events. A
// heartbeat bounds every wait: readyRead alone is not trusted to end a wait,
// and a re-test costs nothing.
void RealWait(double maxSeconds) {
  // Without an application object there is no event loop, so the call returns at once.
  if (QCoreApplication::instance() == nullptr) return;
  // Clamped to 0 to 0.1 s and rounded to milliseconds: 0.25 gives 100 ms, and 0.0004 gives 0.
  const int ms = static_cast<int>(std::clamp(maxSeconds, 0.0, 0.1) * 1000.0 + 0.5);
  QEventLoop loop;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&Waker::instance(), &Waker::woken, &loop, &QEventLoop::quit);
  // At least 1 ms, so a zero wait still runs the loop once for pending events.
  timer.start(std::max(ms, 1));
  loop.exec();
}

class ScaledClock final : public Clock {
 public:
  // Program time starts at the wall-clock time of construction and then advances at scale times
  // the real elapsed time.
  explicit ScaledClock(double scale) : scale_(scale), origin_(QDateTime::currentDateTime()) { elapsed_.start(); }

  float Timer() override {
    const QDateTime t = Now();
    return static_cast<float>(t.time().msecsSinceStartOfDay()) / 1000.0f;
  }
  QDateTime Now() override {
    // At scale 30, 2 real seconds after construction Now is 60 seconds past origin_.
    return origin_.addMSecs(static_cast<qint64>(static_cast<double>(elapsed_.nsecsElapsed()) / 1e6 * scale_));
  }
  // A wait in program time becomes a shorter real wait: 3 s at 30x is 0.1 s, then clamped by
  // RealWait.
  void WaitEvents(double maxSeconds) override { RealWait(maxSeconds / scale_); }
  void Wake() override { Waker::instance().wake(); }
  double Scale() const override { return scale_; }

 private:
  double scale_;
  QDateTime origin_;
  QElapsedTimer elapsed_;
};

}  // namespace

std::unique_ptr<Clock> MakeScaledClock(double scale) {
  // Scales of 1 or less, and NaN, fall back to the real clock.
  if (!(scale > 1.0)) return MakeSystemClock();
  return std::make_unique<ScaledClock>(scale);
}

std::unique_ptr<Clock> MakeSystemClock() { return std::make_unique<SystemClock>(); }

PersonClock MakeRealPersonClock() {
  return [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
}

std::string TimeText(const QDateTime& t) { return t.time().toString(QStringLiteral("hh:mm:ss")).toStdString(); }
std::string LongTimeText(const QDateTime& t) { return t.time().toString(QStringLiteral("H:mm:ss")).toStdString(); }
std::string DateText(const QDateTime& t) { return t.date().toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }

}  // namespace quirel::platform
