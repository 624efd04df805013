// SPDX-License-Identifier: GPL-3.0-or-later
// What the web view costs the program, in CPU time as docs/performance.md
// measures (the clients run in a process of their own, web_load.py, so
// their CPU is not counted).
//
// BM_WebStatusRequest: serving GET /api/status at the end of a nine-hour
// run (32,400 points, 100 events): formatting it alone, and the server's
// whole CPU a request (reading, answering, the socket) on one kept-alive
// connection and with a new connection each. Goal: at most 1 ms.
//
// BM_WebMetricsRequest: GET /metrics the same way (Prometheus asks on a
// kept-alive connection; a new connection each is the worst case). Goal:
// at most 0.2 ms, as a status request on a new connection.
//
// BM_WebViewPointCost: what the view itself spends a point, each part
// measured directly by the kernel's account of the thread that spends it,
// so that nothing rests on the difference of two large, noisy totals: the
// run's thread in the snapshot's PointAdded and StatusLine (a thread CPU
// clock around each call, 1000 points), and the server's thread over the
// same points (schedstat), with ten live pages reading and with none; each
// point followed by a rest of 40 ms as in BM_WebViewPerPoint, and again
// with a rest longer than the live pages' gap, where each point goes out
// alone as at the instrument's pace. Goal: at most 0.1 ms a point with ten
// pages.
//
// BM_WebSendFloor: the same points' bytes sent to ten pages' sockets by a
// plain thread woken by a timer and doing nothing else, in the same kind of
// run: the floor any server stands on here, since on loopback a send also
// does the reader's side of the delivery (no page: the wake-up alone).
//
// BM_WebLatency: how soon a point reaches ten pages (goal: within 100 ms).
//
// BM_WebViewPerPoint: the whole program (ProgramRig: Session, main window,
// the scripted furnace in fake time) with the view on and ten live pages
// reading it, against the same program without the view, in alternating
// stretches of 250 points of the two runs in one process (so that the
// machine's drift falls on both alike). After each point the view's run
// waits until the ten pages were sent it, so each point's work is counted
// with that point. Goal: the view adds at most 0.1 ms CPU a point.
//
// BM_WebUnderLoad: the same two runs paced at 50 points a second, the view's
// with 200 requests a second of /api/status and 50 idle connections held
// open against it (the server keeps at most 32 and closes the idle ones).
// The run's CPU a point (its thread) and the wall time of a tick (its
// exchanges and their handling, here in fake time) against the run without
// the view. Goal: within 10 %.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "bench/run/measures.h"
#include "bench/run/run_rig.h"
#include "platform/heap.h"
#include "remote/web_snapshot.h"
#include "remote/web_view.h"

namespace quirel::bench {
namespace {

// Point i of the scripted furnace's heating, with the unit's readings the
// live pages show.
RunPoint HeatingPoint(int i) {
  RunPoint p;
  p.index = i;
  p.temp = static_cast<float>(testing::Furnace::TempAt(i));
  p.susIn = 3.5e-4f;
  p.cycleSeconds = p.runSeconds = static_cast<float>(i);
  p.heatVolts = 40.0f;
  p.heatAmps = 3.0f;
  p.water = 1.5f;
  return p;
}

// A run of the benchmarks' specimen started on the snapshot, heating.
void StartHeating(WebSnapshot& snap) {
  RunStart start;
  start.specimen = "MAGNETITE-A1";
  start.dataFile = "/home/lab/QXKData/MAGNETITE-A1.cur";
  start.tmax = 700;
  start.tmin = 40;
  snap.RunStarted(start);
  snap.PhaseChanged(RunPhase::Heating);
}

using namespace std::chrono_literals;

double Wall() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds of this process's threads whose names start with prefix (the
// server's: "quirel-web", and its live pages' feeder "quirel-web-live").
double NamedThreadCpu(const std::string& prefix) {
  QDir tasks(QStringLiteral("/proc/self/task"));
  double ns = 0;
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    std::ifstream comm(("/proc/self/task/" + tid + "/comm").toStdString());
    std::string n;
    std::getline(comm, n);
    if (n.rfind(prefix, 0) != 0) continue;
    std::ifstream sched(("/proc/self/task/" + tid + "/schedstat").toStdString());
    double t = 0;
    sched >> t;
    ns += t;
  }
  return ns * 1e-9;
}

// Times the threads whose names start with prefix were woken after going
// to sleep (voluntary switches), and were put off the core for another
// task (involuntary ones), from the kernel's account.
struct Switches {
  double woken = 0, putOff = 0;
};
Switches NamedThreadSwitches(const std::string& prefix) {
  QDir tasks(QStringLiteral("/proc/self/task"));
  Switches out;
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const std::string dir = "/proc/self/task/" + tid.toStdString();
    std::ifstream comm(dir + "/comm");
    std::string n;
    std::getline(comm, n);
    if (n.rfind(prefix, 0) != 0) continue;
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) out.woken += std::stod(line.substr(24));
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) out.putOff += std::stod(line.substr(27));
    }
  }
  return out;
}

// WEB_BENCH_MODULE: another build of the module (an earlier commit's), to
// compare in the same run.
const std::string kModule =
    qEnvironmentVariableIsSet("WEB_BENCH_MODULE") ? qEnvironmentVariable("WEB_BENCH_MODULE").toStdString() : QUIREL_WEB_MODULE;
const QString kClients = QStringLiteral(QUIREL_SOURCE_DIR "/bench/remote/web_load.py");

// A client process; stopped by closing its standard input.
struct Clients {
  QProcess proc;
  void Start(const QStringList& args) {
    proc.start(QStringLiteral("python3"), QStringList{kClients} + args);
    proc.waitForStarted();
  }
  std::string Stop() {
    proc.closeWriteChannel();
    proc.waitForFinished(30000);
    return proc.readAllStandardOutput().trimmed().toStdString();
  }
};

// The benchmark's clients all come from 127.0.0.1: the program's share
// for one client address (8 connections, 50 new ones a second) would turn
// most of them away, which is not what these figures are of.
web::Limits OneAddressLoad() {
  web::Limits l;
  l.maxPerAddress = 1000;
  l.acceptsPerSecond = 1000000;
  return l;
}

WebSettings LocalView() {
  WebSettings w;
  w.mode = WebMode::Local;
  w.port = 0;
  return w;
}

// A snapshot as at the end of a nine-hour run: 32,400 points, 100 events.
void NineHours(WebSnapshot& snap) {
  RunStart start;
  start.specimen = "MAGNETITE-A1";
  start.dataFile = "/home/lab/QXKData/MAGNETITE-A1.cur";
  start.tmax = 700;
  start.tmin = 40;
  start.started = "2026-12-13 08:00:00";
  snap.RunStarted(start);
  snap.PhaseChanged(RunPhase::Cooling);
  for (int i = 1; i <= 32400; ++i) {
    RunPoint p;
    p.index = i;
    p.temp = static_cast<float>(testing::Furnace::TempAt(i));
    p.susIn = 3.5e-4f;
    p.cycleSeconds = static_cast<float>(i);
    p.runSeconds = static_cast<float>(i);
    snap.PointAdded(p);
    if (i % 324 == 0) snap.MonitorLine(false, "## Missing or temperature sensor error  10:" + std::to_string(i % 60));
  }
  snap.StatusLine("Cooling to 40 \u00b0C: -4.1 \u00b0C/min over the last 3 min, about 2 min left");
}

void BM_WebStatusFormat(benchmark::State& state) {
  testing::FakeClock clock;
  WebSnapshot snap(clock);
  NineHours(snap);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string s = snap.StatusJson();
    bytes = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["status_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WebStatusFormat)->Unit(benchmark::kMicrosecond);

void BM_WebStatusRequest(benchmark::State& state) {
  testing::FakeClock clock;
  // Through the server: the process's CPU while the client (another
  // process) asks; this thread only waits.
  WebView view(LocalView(), QDir::tempPath().toStdString() + "/", kModule, clock, OneAddressLoad());
  if (!view.serving()) {
    state.SkipWithError(view.problem().c_str());
    return;
  }
  NineHours(view.snapshot());
  const QString route = state.range(0) == 1 ? QStringLiteral("/metrics") : QStringLiteral("/api/status");
  for (auto _ : state) {
  const QString url = QString::fromStdString(view.address());
  for (const bool fresh : {false, true}) {
    const int n = fresh ? 1000 : 3000;
    Clients c;
    const double cpu0 = CpuSeconds();
    QStringList args{QStringLiteral("status"), url, QString::number(n), QStringLiteral("--path"), route};
    if (fresh) args << QStringLiteral("--fresh");
    c.Start(args);
    c.proc.waitForFinished(120000);
    const double cpu = CpuSeconds() - cpu0;
    const std::string out = c.proc.readAllStandardOutput().trimmed().toStdString();
    std::fprintf(stderr, "%s requests (%s): %s\n", route.toStdString().c_str(), fresh ? "new connection each" : "kept alive",
                 out.c_str());
    state.counters[fresh ? "cpu_us_request_new_connection" : "cpu_us_request_kept_alive"] = cpu / n * 1e6;
  }
  }
}
BENCHMARK(BM_WebStatusRequest)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);
// The same for /metrics.
BENCHMARK(BM_WebStatusRequest)->Name("BM_WebMetricsRequest")->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_WebMetricsFormat(benchmark::State& state) {
  testing::FakeClock clock;
  WebSnapshot snap(clock);
  NineHours(snap);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string s = snap.Metrics();
    bytes = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["metrics_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WebMetricsFormat)->Unit(benchmark::kMicrosecond);

double ThreadClock() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_WebViewPointCost(benchmark::State& state) {
  const int kPages = static_cast<int>(state.range(0));
  const auto kRest = std::chrono::milliseconds(state.range(1));
  const int kPoints = static_cast<int>(state.range(2)), kWarm = kPoints / 10;
  for (auto _ : state) {
    testing::FakeClock clock;
    WebView view(LocalView(), QDir::tempPath().toStdString() + "/", kModule, clock, OneAddressLoad());
    if (!view.serving()) {
      state.SkipWithError(view.problem().c_str());
      return;
    }
    WebSnapshot& snap = view.snapshot();
    StartHeating(snap);
    Clients pages;
    if (kPages > 0) {
      pages.Start({QStringLiteral("watch"), QString::fromStdString(view.address()), QString::number(kPages)});
      for (int i = 0; i < 250 && view.stats().streams < kPages; ++i) std::this_thread::sleep_for(20ms);
      if (view.stats().streams < kPages) state.SkipWithError("the pages did not connect");
    }
    double runThread = 0, server0 = 0;
    std::int64_t messages0 = 0;
    Switches switches0;
    for (int i = 1; i <= kWarm + kPoints; ++i) {
      if (i == kWarm + 1) {
        runThread = 0;
        server0 = NamedThreadCpu("quirel-web");
        messages0 = view.stats().streamMessages;
        switches0 = NamedThreadSwitches("quirel-web");
      }
      const RunPoint p = HeatingPoint(i);
      const auto due = std::chrono::steady_clock::now() + kRest;
      const double t0 = ThreadClock();
      snap.PointAdded(p);
      snap.StatusLine("Heating to 700 \u00b0C: point " + std::to_string(i));
      runThread += ThreadClock() - t0;
      std::this_thread::sleep_until(due);
    }
    const double server = NamedThreadCpu("quirel-web") - server0;
    const std::int64_t messages = view.stats().streamMessages - messages0;
    const Switches switches = NamedThreadSwitches("quirel-web");
    state.counters["server_woken_point"] = (switches.woken - switches0.woken) / kPoints;
    state.counters["server_put_off_point"] = (switches.putOff - switches0.putOff) / kPoints;
    if (kPages > 0) std::fprintf(stderr, "%d pages: %s\n", kPages, pages.Stop().c_str());
    state.counters["run_thread_ms_point"] = runThread / kPoints * 1e3;
    state.counters["server_thread_ms_point"] = server / kPoints * 1e3;
    state.counters["view_ms_point"] = (runThread + server) / kPoints * 1e3;
    state.counters["messages_point"] = static_cast<double>(messages) / kPoints;
  }
}
// Pages, the rest after each point (ms), points. A point every 40 ms is
// faster than the live pages' gap (90 ms): two or three points go to the
// pages together. A rest of 250 ms is longer than the gap: each point goes
// out alone, as at the instrument's pace (a point every 1.7 s or more).
BENCHMARK(BM_WebViewPointCost)
    ->Args({10, 40, 1000})
    ->Args({0, 40, 1000})
    ->Args({10, 250, 200})
    ->Args({0, 250, 200})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// The instrument's own pace, 100 points (about 6 min): run by name.
BENCHMARK(BM_WebViewPointCost)
    ->Name("BM_WebPointCostAtInstrumentPace")
    ->Args({10, 1700, 100})
    ->Args({0, 1700, 100})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The floor under a point's cost with pages watching on this computer: a
// plain thread doing nothing but what any server must, a wake-up at the
// point's timer and the same bytes as the view's message for that point
// sent to each page's socket (TCP_NODELAY, the same send buffer), to the
// same readers (web_load.py). On loopback a send also delivers the bytes
// into the reader's socket and wakes the reader, and that kernel work is
// counted to the sender's thread: no server can spend less than this here.
// With no page it is the wake-up alone; the fourth argument 1 sets the
// sockets' congestion control to Reno (0: the system's), 2 has the thread
// wait as the view's feeder does (poll on the timer and an event, with a
// heartbeat's timeout) instead of a plain read of the timer.
void BM_WebSendFloor(benchmark::State& state) {
  const int kPages = static_cast<int>(state.range(0));
  const bool kReno = state.range(3) == 1, kPoll = state.range(3) == 2;
  const auto kRest = std::chrono::milliseconds(state.range(1));
  const int kPoints = static_cast<int>(state.range(2)), kWarm = kPoints / 10;
  for (auto _ : state) {
    // The view's message for each point, made beforehand (not counted).
    testing::FakeClock clock;
    WebSnapshot snap(clock);
    StartHeating(snap);
    web::LiveCursor cursor;
    cursor.version = -1;
    snap.LiveUpdate(cursor);
    std::vector<std::string> frames;
    std::size_t bytes = 0;
    for (int i = 1; i <= kWarm + kPoints; ++i) {
      const RunPoint p = HeatingPoint(i);
      snap.PointAdded(p);
      snap.StatusLine("Heating to 700 \u00b0C: point " + std::to_string(i));
      const std::string m = snap.LiveUpdate(cursor);
      frames.push_back("id: " + std::to_string(cursor.run) + ':' + std::to_string(cursor.points) + ':' +
                       std::to_string(cursor.events) + "\ndata: " + m + "\n\n");
      bytes += frames.back().size();
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &alen) != 0) {
      state.SkipWithError("no listening socket");
      return;
    }
    Clients pages;
    pages.Start({QStringLiteral("watch"), QStringLiteral("http://127.0.0.1:%1/").arg(ntohs(a.sin_port)),
                 QString::number(kPages)});
    std::vector<int> socks;
    for (int i = 0; i < kPages; ++i) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      const int one = 1, buffer = 64 * 1024;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
      if (kReno) ::setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, "reno", 4);
      char head[4096];
      [[maybe_unused]] const auto n = ::recv(fd, head, sizeof head, 0);
      socks.push_back(fd);
    }
    ::close(listener);
    const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      ::pthread_setname_np(::pthread_self(), "floor-sender");
      const int event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      for (;;) {
        if (kPoll) {
          pollfd fds[2] = {{timer, POLLIN, 0}, {event, POLLIN, 0}};
          if (::poll(fds, 2, 2000) < 0) break;
          if (!(fds[0].revents & POLLIN)) continue;
        }
        std::uint64_t expiries = 0;
        if (::read(timer, &expiries, sizeof expiries) != sizeof expiries || stop.load()) break;
        const std::string& f = frames[static_cast<std::size_t>(next.load())];
        for (const int fd : socks) [[maybe_unused]] const auto n = ::send(fd, f.data(), f.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      }
      ::close(event);
    });
    auto arm = [timer](std::int64_t ns) {
      itimerspec t{};
      t.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
      t.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
      ::timerfd_settime(timer, 0, &t, nullptr);
    };
    double runThread = 0, sender0 = 0;
    Switches switches0;
    for (int i = 0; i < kWarm + kPoints; ++i) {
      if (i == kWarm) {
        runThread = 0;
        sender0 = NamedThreadCpu("floor-sender");
        switches0 = NamedThreadSwitches("floor-sender");
      }
      const auto due = std::chrono::steady_clock::now() + kRest;
      next.store(i);
      // The point's timer, as the view arms it (20 ms later).
      const double t0 = ThreadClock();
      arm(20000000);
      runThread += ThreadClock() - t0;
      std::this_thread::sleep_until(due);
    }
    const double sent = NamedThreadCpu("floor-sender") - sender0;
    const Switches switches = NamedThreadSwitches("floor-sender");
    state.counters["sender_woken_point"] = (switches.woken - switches0.woken) / kPoints;
    state.counters["sender_put_off_point"] = (switches.putOff - switches0.putOff) / kPoints;
    stop.store(true);
    arm(1);
    sender.join();
    for (const int fd : socks) ::close(fd);
    ::close(timer);
    std::fprintf(stderr, "floor, %d pages: %s\n", kPages, pages.Stop().c_str());
    state.counters["arm_ms_point"] = runThread / kPoints * 1e3;
    state.counters["sender_thread_ms_point"] = sent / kPoints * 1e3;
    state.counters["floor_ms_point"] = (runThread + sent) / kPoints * 1e3;
    state.counters["bytes_message"] = static_cast<double>(bytes) / (kWarm + kPoints);
    state.counters["pages"] = static_cast<double>(socks.size());
  }
}
// Pages, the rest after each point (ms), points, congestion control.
BENCHMARK(BM_WebSendFloor)
    ->Args({10, 40, 1000, 0})
    ->Args({10, 250, 200, 0})
    ->Args({1, 250, 200, 0})
    ->Args({0, 250, 200, 0})
    ->Args({10, 250, 200, 1})
    ->Args({10, 250, 200, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_WebSendFloor)
    ->Name("BM_WebSendFloorAtInstrumentPace")
    ->Args({10, 1700, 100, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// How soon a point reaches the ten pages: from the point's announcement
// until the server has written its message to all of them (on loopback the
// kernel hands it to the reader within that send), looked at every 0.2 ms;
// 300 points, each at least 40 ms after the one before (then each comes
// soon after the pages' last round, and waits for their gap: the longest
// wait), and 200 points 250 ms apart (each alone, as at the instrument's
// pace). Goal: within 100 ms.
void BM_WebLatency(benchmark::State& state) {
  constexpr int kPages = 10;
  const auto kRest = std::chrono::milliseconds(state.range(0));
  const int kPoints = static_cast<int>(state.range(1));
  for (auto _ : state) {
    testing::FakeClock clock;
    WebView view(LocalView(), QDir::tempPath().toStdString() + "/", kModule, clock, OneAddressLoad());
    if (!view.serving()) {
      state.SkipWithError(view.problem().c_str());
      return;
    }
    WebSnapshot& snap = view.snapshot();
    snap.RunStarted(RunStart{});
    Clients pages;
    pages.Start({QStringLiteral("watch"), QString::fromStdString(view.address()), QString::number(kPages)});
    for (int i = 0; i < 250 && view.stats().streams < kPages; ++i) std::this_thread::sleep_for(20ms);
    if (view.stats().streams < kPages) state.SkipWithError("the pages did not connect");
    std::this_thread::sleep_for(200ms);
    std::vector<double> ms;
    for (int i = 1; i <= kPoints; ++i) {
      const auto messages = view.stats().streamMessages;
      RunPoint p;
      p.index = i;
      p.temp = static_cast<float>(testing::Furnace::TempAt(i));
      const auto t0 = std::chrono::steady_clock::now();
      snap.PointAdded(p);
      snap.StatusLine("Heating to 700 \u00b0C: point " + std::to_string(i));
      while (view.stats().streamMessages < messages + kPages &&
             std::chrono::steady_clock::now() - t0 < 1s)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      std::this_thread::sleep_until(t0 + kRest);
    }
    pages.Stop();
    std::sort(ms.begin(), ms.end());
    state.counters["latency_ms_median"] = ms[ms.size() / 2];
    state.counters["latency_ms_p99"] = ms[ms.size() * 99 / 100];
    state.counters["latency_ms_max"] = ms.back();
  }
}
BENCHMARK(BM_WebLatency)->Args({40, 300})->Args({250, 200})->Iterations(1)->Unit(benchmark::kSecond);

struct Tally {
  double cpu = 0, thread = 0, wall = 0;
  int points = 0;
};

// One tick of a rig, counted into t. afterPoint waits (for the pages, for
// the pace); what the waiting itself costs this thread is not counted, what
// the other threads do meanwhile is.
template <typename Wait>
void Tick(ProgramRig& rig, Tally& t, Wait afterPoint) {
  const double c0 = CpuSeconds(), th0 = ThreadCpuSeconds(), w0 = Wall();
  rig.Step();
  rig.Settle();
  const double w1 = Wall(), th1 = ThreadCpuSeconds();
  afterPoint();
  const double waiting = ThreadCpuSeconds() - th1;
  t.cpu += CpuSeconds() - c0 - waiting;
  t.thread += th1 - th0;
  t.wall += w1 - w0;
  ++t.points;
}

// The whole program twice in one process, started alike: one without the
// view, one with it on (this computer only, any free port).
struct TwoRuns {
  TwoRuns() {
    off.idleSeconds = on.idleSeconds = 5;
    on.app().StartWebView(LocalView(), kModule, OneAddressLoad());
    if (WebView* v = on.app().webView(); v && v->serving()) view = v;
    off.Start();
    on.Start();
  }
  ProgramRig off{40000}, on{40000};
  WebView* view = nullptr;
};

void BM_WebViewPerPoint(benchmark::State& state) {
  const int kPages = static_cast<int>(state.range(0));
  const int kBlock = 250, kWarm = 300;
  const int kBlocks = qEnvironmentVariableIsSet("WEB_BENCH_BLOCKS") ? qEnvironmentVariableIntValue("WEB_BENCH_BLOCKS") : 6;
  for (auto _ : state) {
    TwoRuns runs;
    if (!runs.view) {
      state.SkipWithError("the web view does not serve");
      return;
    }
    ProgramRig& off = runs.off;
    ProgramRig& on = runs.on;
    WebView* view = runs.view;
    Clients pages;
    pages.Start({QStringLiteral("watch"), QString::fromStdString(view->address()), QString::number(kPages)});
    for (int i = 0; i < 100 && view->stats().streams < kPages; ++i) std::this_thread::sleep_for(20ms);
    if (view->stats().streams < kPages) state.SkipWithError("the pages did not connect");
    // Each point of the view's run waits until the pages were sent it; both
    // runs then rest the rest of 40 ms, so that each point starts as after
    // a pause (as a point a second does: caches and clock rate as then).
    constexpr auto kRest = 40ms;
    auto delivered = [&] {
      const auto want = view->stats().streamMessages;
      const auto start = std::chrono::steady_clock::now();
      return [view, want, kPages, start, kRest] {
        for (int i = 0; i < 200 && view->stats().streamMessages < want + kPages; ++i) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_until(start + kRest);
      };
    };
    auto rest = [kRest] { std::this_thread::sleep_for(kRest); };
    Tally tOff, tOn, warm;
    for (int i = 0; i < kWarm; ++i) {
      Tick(off, warm, rest);
      auto wait = delivered();
      Tick(on, warm, wait);
    }
    double server0 = NamedThreadCpu("quirel-web"), server = 0;
    for (int b = 0; b < kBlocks; ++b) {
      for (int i = 0; i < kBlock; ++i) Tick(off, tOff, rest);
      server0 = NamedThreadCpu("quirel-web");
      for (int i = 0; i < kBlock; ++i) {
        auto wait = delivered();
        Tick(on, tOn, wait);
      }
      server += NamedThreadCpu("quirel-web") - server0;
    }
    const std::string got = pages.Stop();
    std::fprintf(stderr, "ten pages: %s\n", got.c_str());
    state.counters["cpu_ms_point_without_view"] = tOff.cpu / tOff.points * 1e3;
    state.counters["cpu_ms_point_with_view"] = tOn.cpu / tOn.points * 1e3;
    state.counters["added_cpu_ms_point"] = (tOn.cpu / tOn.points - tOff.cpu / tOff.points) * 1e3;
    state.counters["server_thread_ms_point"] = server / tOn.points * 1e3;
    state.counters["run_thread_ms_point_without"] = tOff.thread / tOff.points * 1e3;
    state.counters["run_thread_ms_point_with"] = tOn.thread / tOn.points * 1e3;
    state.counters["stream_messages"] = static_cast<double>(view->stats().streamMessages);
  }
}
BENCHMARK(BM_WebViewPerPoint)->Arg(10)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

void BM_WebUnderLoad(benchmark::State& state) {
  constexpr int kBlock = 250, kBlocks = 4, kWarm = 200;
  constexpr double kPace = 0.02;  // 50 points a second
  for (auto _ : state) {
    TwoRuns runs;
    if (!runs.view) {
      state.SkipWithError("the web view does not serve");
      return;
    }
    ProgramRig& off = runs.off;
    ProgramRig& on = runs.on;
    WebView* view = runs.view;
    double next = Wall();
    auto paced = [&next, kPace] {
      next += kPace;
      const double left = next - Wall();
      if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
      else next = Wall();
    };
    Tally warm, tOff, tOn;
    for (int i = 0; i < kWarm; ++i) {
      Tick(off, warm, paced);
      Tick(on, warm, paced);
    }
    Clients load;
    load.Start({QStringLiteral("load"), QString::fromStdString(view->address()), QStringLiteral("200"),
                QStringLiteral("50")});
    std::this_thread::sleep_for(1s);
    const auto stats0 = view->stats();
    const double server0 = NamedThreadCpu("quirel-web");
    int maxOpen = 0;
    for (int b = 0; b < kBlocks; ++b) {
      for (int i = 0; i < kBlock; ++i) Tick(off, tOff, paced);
      for (int i = 0; i < kBlock; ++i) {
        Tick(on, tOn, paced);
        if (i % 25 == 0) maxOpen = std::max(maxOpen, view->stats().open);
      }
    }
    const double server = NamedThreadCpu("quirel-web") - server0;
    const auto stats1 = view->stats();
    const std::string got = load.Stop();
    std::fprintf(stderr, "load: %s\n", got.c_str());
    const double seconds = (tOn.points + tOff.points) * kPace;
    state.counters["run_thread_ms_point_without_view"] = tOff.thread / tOff.points * 1e3;
    state.counters["run_thread_ms_point_under_load"] = tOn.thread / tOn.points * 1e3;
    state.counters["run_thread_ratio"] = (tOn.thread / tOn.points) / (tOff.thread / tOff.points);
    state.counters["wall_ms_tick_without_view"] = tOff.wall / tOff.points * 1e3;
    state.counters["wall_ms_tick_under_load"] = tOn.wall / tOn.points * 1e3;
    state.counters["wall_ratio"] = (tOn.wall / tOn.points) / (tOff.wall / tOff.points);
    state.counters["process_cpu_ms_point_without"] = tOff.cpu / tOff.points * 1e3;
    state.counters["process_cpu_ms_point_under_load"] = tOn.cpu / tOn.points * 1e3;
    state.counters["server_cpu_pct_core"] = server / seconds * 100.0;
    state.counters["requests_per_s"] = static_cast<double>(stats1.requests - stats0.requests) / seconds;
    state.counters["max_open"] = maxOpen;
    state.counters["evicted_or_refused"] =
        static_cast<double>(stats1.evictedIdle - stats0.evictedIdle + stats1.refusedFull - stats0.refusedFull);
    state.counters["timed_out"] = static_cast<double>(stats1.timedOut - stats0.timedOut);
  }
}
BENCHMARK(BM_WebUnderLoad)->Iterations(1)->Unit(benchmark::kSecond);

// What the view adds to the program's memory: 300 points without it, then
// the view turned on with ten pages reading it and 300 points more; the
// second stretch's growth less the first's.
void BM_WebViewMemory(benchmark::State& state) {
  for (auto _ : state) {
    ProgramRig rig(40000);
    rig.idleSeconds = 5;
    rig.Start();
    Tally t;
    for (int i = 0; i < 300; ++i) Tick(rig, t, [] {});
    const double rss0 = StatusMB("VmRSS");
    for (int i = 0; i < 300; ++i) Tick(rig, t, [] {});
    const double rss1 = StatusMB("VmRSS");
    rig.app().StartWebView(LocalView(), kModule);
    WebView* view = rig.app().webView();
    if (!view || !view->serving()) {
      state.SkipWithError("no web view");
      return;
    }
    Clients pages;
    pages.Start({QStringLiteral("watch"), QString::fromStdString(view->address()), QStringLiteral("10")});
    for (int i = 0; i < 100 && view->stats().streams < 10; ++i) std::this_thread::sleep_for(20ms);
    for (int i = 0; i < 300; ++i) Tick(rig, t, [] { std::this_thread::sleep_for(25ms); });
    const double rss2 = StatusMB("VmRSS");
    pages.Stop();
    state.counters["rss_MB_300_points_without_view"] = rss1 - rss0;
    state.counters["rss_MB_300_points_with_view"] = rss2 - rss1;
    state.counters["rss_MB_added_by_view"] = (rss2 - rss1) - (rss1 - rss0);
  }
}
BENCHMARK(BM_WebViewMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quirel::bench

int main(int argc, char** argv) {
  if (std::string why; !quirel::platform::Heap_ReturnLargeBlocks(&why)) std::fprintf(stderr, "web_bench: %s\n", why.c_str());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
