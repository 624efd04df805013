// SPDX-License-Identifier: GPL-3.0-or-later
// CPU the program burns while it waits: for a reply that comes late or not
// at all, in a timed pause, and idle between two one-second ticks. A real
// serial port on a pseudo-terminal and the real clock; the far end answers
// from another thread.
//
// Goal: at most 1 % of a core. Each benchmark reports cpu_pct, the process
// CPU time (user + system, all threads, from getrusage) over the wall time
// of the wait.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "link/bridge.h"
#include "link/shared_state.h"
#include "link/traffic_log.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "tests/support/bridge_access.h"
#include "tests/support/fake_instrument.h"

namespace quirel {
namespace {

using Wall = std::chrono::steady_clock;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

// The program's link on one end of a pseudo-terminal; the test holds the
// other end.
class PtyLink {
 public:
  PtyLink() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    port_ = platform::MakeQtSerialPort(platform::PortTable::Parse("COM1=" + std::string(name) + "\n", nullptr));
    if (!port_->Open(1)) throw std::runtime_error("cannot open " + std::string(name));
    const std::string dir = tmp_.path().toStdString() + "/";
    link = std::make_unique<Link>(s, *port_, *clock_, ui_, log_);
    link->files().apppath = dir;
    link->files().monfile = dir + "QUIREL#.MON";
    link->files().monfile2 = dir + "QUIREL1.MON";
    link->Set_Connected(true);
  }
  ~PtyLink() {
    if (far_.joinable()) far_.join();
    link.reset();
    port_.reset();
    ::close(slave_);
    ::close(master_);
  }

  // The far end writes bytes after a delay.
  void AnswerAfter(double seconds, std::string bytes) {
    far_ = std::thread([this, seconds, bytes = std::move(bytes)] {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      [[maybe_unused]] const auto n = ::write(master_, bytes.data(), bytes.size());
    });
  }

  SharedState s;
  std::unique_ptr<Link> link;

 private:
  QTemporaryDir tmp_;
  int master_ = -1, slave_ = -1;
  std::unique_ptr<platform::Clock> clock_ = platform::MakeSystemClock();
  std::unique_ptr<platform::SerialPort> port_;
  testing::QuietUi ui_;
  TrafficLog log_;
  std::thread far_;
};

// Runs wait() once, timed by the wall clock, and reports its CPU share.
template <typename F>
void MeasureWait(benchmark::State& state, F&& wait) {
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = CpuSeconds();
    const auto w0 = Wall::now();
    wait();
    const double w = std::chrono::duration<double>(Wall::now() - w0).count();
    cpu += CpuSeconds() - c0;
    wall += w;
    state.SetIterationTime(w);
  }
  state.counters["cpu_s"] = cpu;
  state.counters["wall_s"] = wall;
  state.counters["cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0;
}

// Get_Reply with a 5 s time-out; the line comes after 4 s.
void BM_GetReplyLate(benchmark::State& state) {
  PtyLink p;
  std::string reply;
  MeasureWait(state, [&] {
    p.AnswerAfter(4.0, "** END ZEROING\n");
    reply = p.link->Get_Reply(5.0f);
  });
  if (reply != "** END ZEROING") state.SkipWithError(("unexpected reply: " + reply).c_str());
}
BENCHMARK(BM_GetReplyLate)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Get_Reply with a 5 s time-out and no reply at all.
void BM_GetReplyTimeout(benchmark::State& state) {
  PtyLink p;
  std::string reply;
  MeasureWait(state, [&] { reply = p.link->Get_Reply(5.0f); });
  if (reply != "## NO MESSAGE RECEIVED") state.SkipWithError(("unexpected reply: " + reply).c_str());
}
BENCHMARK(BM_GetReplyTimeout)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The holder-up exchange (first-byte time-out 5 s), answered after 4 s:
// the input drain, the send and the first-byte wait.
void BM_SendAndReceiveLate(benchmark::State& state) {
  PtyLink p;
  Reply reply;
  MeasureWait(state, [&] {
    p.AnswerAfter(4.0, "** U/D UP\n");
    reply = BridgeTestAccess::Make(*p.link).HolderUp();
  });
  if (reply.text != "** U/D UP") state.SkipWithError(("unexpected reply: " + reply.text).c_str());
}
BENCHMARK(BM_SendAndReceiveLate)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Wait_Time(5): the pauses of a run (1.5 s after a refusal, 10 s before an
// exit, the cool-down loop).
void BM_WaitTime(benchmark::State& state) {
  PtyLink p;
  MeasureWait(state, [&] { p.link->Wait_Time(5.0f); });
}
BENCHMARK(BM_WaitTime)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Idle between ticks: the event loop with the port open and the two
// one-second timers (timTestLoop, timTime) for 10 s.
void BM_IdleBetweenTicks(benchmark::State& state) {
  PtyLink p;
  int ticks = 0;
  MeasureWait(state, [&] {
    QTimer testLoop, clockTimer;
    for (QTimer* t : {&testLoop, &clockTimer}) {
      t->setTimerType(Qt::PreciseTimer);
      QObject::connect(t, &QTimer::timeout, [&ticks] { ++ticks; });
      t->start(1000);
    }
    QEventLoop loop;
    QTimer::singleShot(10000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  });
  state.counters["ticks"] = ticks;
}
BENCHMARK(BM_IdleBetweenTicks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirel

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
