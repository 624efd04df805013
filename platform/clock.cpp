#include "platform/clock.h"

#include <QCoreApplication>
#include <algorithm>
#include <QEventLoop>
#include <QTimer>

#include "platform/waker.h"

namespace quirel::platform {

namespace {

class SystemClock final : public Clock {
 public:
  float Timer() override {
    const QTime t = QTime::currentTime();
    return static_cast<float>(t.msecsSinceStartOfDay()) / 1000.0f;
  }

  QDateTime Now() override { return QDateTime::currentDateTime(); }

  void WaitEvents(double maxSeconds) override {
    if (QCoreApplication::instance() == nullptr) return;
    // A heartbeat bounds every wait: readyRead alone is not trusted to end
    // a wait, and a re-test costs nothing.
    const int ms = static_cast<int>(std::clamp(maxSeconds, 0.0, 0.1) * 1000.0 + 0.5);
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&Waker::instance(), &Waker::woken, &loop, &QEventLoop::quit);
    timer.start(std::max(ms, 1));
    loop.exec();
  }

  void Wake() override { Waker::instance().wake(); }
};

}  // namespace

std::unique_ptr<Clock> MakeSystemClock() { return std::make_unique<SystemClock>(); }

std::string TimeText(const QDateTime& t) { return t.time().toString(QStringLiteral("hh:mm:ss")).toStdString(); }
std::string LongTimeText(const QDateTime& t) { return t.time().toString(QStringLiteral("H:mm:ss")).toStdString(); }
std::string DateText(const QDateTime& t) { return t.date().toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }

}  // namespace quirel::platform
