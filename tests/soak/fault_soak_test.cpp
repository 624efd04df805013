// SPDX-License-Identifier: GPL-3.0-or-later
// The fault soak: many short furnace and cryostat runs against the simulator,
// each with faults injected at random points chosen from a seed. Whatever
// goes wrong on the link, in the temperature unit or in the data folder, a
// run must end by itself without a crash, leave the heating off whenever the
// instrument can still hear it, and keep every measured point in the data
// file exactly once and in order.
//
// QUIREL_SOAK_RUNS sets the number of runs (a longer local soak), and
// QUIREL_SOAK_SEED the first seed; run i uses seed + i, so a failing run is
// repeated alone with QUIREL_SOAK_SEED=<its seed> QUIREL_SOAK_RUNS=1
// (QUIREL_SOAK_VERBOSE=1 tells how each run ended, QUIREL_SOAK_TRAFFIC=1
// lets the simulator log its traffic on stderr).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "datafile/curve_format.h"
#include "link/text_format.h"
#include "platform/files.h"
#include "tests/run/sim_run_harness.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using testing::RunSetup;
using testing::WholeRun;

constexpr int kDefaultRuns = 50;
constexpr double kRunLimitSec = 90;  // real seconds before a run counts as hung
constexpr int kTickLimit = 400;      // a short run ends long before this many ticks

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  return std::atoi(v);
}

// What the run under way is, for the watchdog and the crash handler: both
// must say which seed to repeat.
char g_current[512] = "no run";

// Where in the run it is: the watchdog names it, so that a hang in the
// program and a simulator that stopped answering can be told apart.
std::atomic<const char*> g_stage{"starting"};
std::atomic<int> g_tick{0};

void SetCurrent(const std::string& text) {
  std::snprintf(g_current, sizeof g_current, "%s", text.c_str());
}

extern "C" void OnFatalSignal(int sig) {
  const char head[] = "\nsoak: fatal signal during ";
  (void)!::write(2, head, sizeof head - 1);
  (void)!::write(2, g_current, std::strlen(g_current));
  (void)!::write(2, "\n", 1);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Ends the whole test process when one run outlives its limit: a hang
// inside a single tick would otherwise never come back to the test.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Loop(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Arm(double seconds) {
    std::lock_guard<std::mutex> lock(m_);
    armed_ = true;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    cv_.notify_all();
  }
  void Disarm() {
    std::lock_guard<std::mutex> lock(m_);
    armed_ = false;
    cv_.notify_all();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(m_);
    while (!quit_) {
      if (!armed_) {
        cv_.wait(lock);
        continue;
      }
      if (cv_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ && !quit_ &&
          std::chrono::steady_clock::now() >= deadline_) {
        std::fprintf(stderr, "\nsoak: HANG, watchdog fired during %s, tick %d, in %s\n", g_current, g_tick.load(),
                     g_stage.load());
        std::fflush(stderr);
        std::_Exit(3);
      }
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool quit_ = false;
  bool armed_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

// ---------------------------------------------------------------------------
// Random choices

class Choice {
 public:
  explicit Choice(unsigned seed) : g_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(g_); }
  template <class T>
  const T& Of(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(Int(0, static_cast<int>(v.size()) - 1))];
  }

 private:
  std::mt19937 g_;
};

enum class Kind { Sim, FolderGone, FolderIsFile, Stop };

struct Fault {
  Kind kind = Kind::Sim;
  std::string rule;     // simulator fault rule
  int tick = 0;         // injected before this tick ...
  int delayMs = 0;      // ... this long after the tick started (mid-point)
  int restoreAfter = 0; // folder faults: ticks until the folder is back
  bool freshFolder = false;  // restored as a new empty folder
  std::string Text() const {
    switch (kind) {
      case Kind::Sim:
        return "[" + rule + "]@" + std::to_string(tick);
      case Kind::FolderGone:
        return std::string("[data folder gone") + (freshFolder ? ", new folder" : "") + " for " +
               std::to_string(restoreAfter) + " ticks]@" + std::to_string(tick);
      case Kind::FolderIsFile:
        return std::string("[data folder replaced by a file") + (freshFolder ? ", new folder" : "") + " for " +
               std::to_string(restoreAfter) + " ticks]@" + std::to_string(tick);
      case Kind::Stop:
        return "[operator STOP]@" + std::to_string(tick);
    }
    return {};
  }
};

// One simulator fault rule: a fault, the command it hits, how many of those
// commands pass first, and whether it stays.
constexpr int kSimFamilies = 16;

std::string SimRule(Choice& c, bool cryostat, int family) {
  std::vector<std::string> cmds = {"z", "K", "T", "H", "chr1"};
  if (!cryostat) cmds.push_back("chr23");
  const std::string after = "after " + std::to_string(c.Int(0, 3)) + " ";
  const std::string mode = c.Chance(0.4) ? " always" : " once";
  switch (family) {
    case 0:
      return after + c.Of(cmds) + " silence" + mode;
    case 1:
      return after + c.Of(cmds) + " noterm" + mode;
    case 2:
      return after + c.Of(cmds) + " illegal once";
    case 3:
      return after + c.Of(cmds) + " error" + mode;
    case 4:
      return after + "K badsum" + mode;
    case 5:
      return after + "K abort" + mode;
    case 6:
      return after + "K " + c.Of(std::vector<std::string>{"overflow-free", "overflow-specimen"}) + mode;
    case 7:
      return after + "K stall once";
    case 8:  // late but within the program's time-out, or past it
      return after + c.Of(cmds) + (c.Chance(0.6) ? " slow:0.05" : " slow:0.6") + " once";
    case 9:  // the line feed late: a resend, or (always) no termination
      return after + c.Of(cmds) + " late-lf:0.1" + mode;
    case 10:
      return after + "T " + c.Of(std::vector<std::string>{"sensor-open", "sensor-short"}) + mode;
    case 11:
      return after + "H noheat" + mode;
    case 12:
      if (!cryostat) return after + "chr23 " + c.Of(std::vector<std::string>{"water-none", "water-low"}) + mode;
      return after + "T error once";
    case 13:
      return after + c.Of(cmds) + " gone";
    case 14:
      return after + "any error once";
    default:
      return after + "any silence once";
  }
}

struct Plan {
  unsigned seed = 0;
  bool cryostat = false;
  int itmin = 90;
  std::vector<Fault> faults;
  std::string Text() const {
    std::string t = "seed " + std::to_string(seed) + (cryostat ? " cryostat" : " furnace Tmin " + std::to_string(itmin));
    for (const auto& f : faults) t += " " + f.Text();
    return t;
  }
};

Plan MakePlan(unsigned seed) {
  Choice c(seed);
  Plan p;
  p.seed = seed;
  p.cryostat = c.Chance(0.4);
  // A furnace run ending at 104 degC waits in the end-of-run cool-down.
  p.itmin = c.Chance(0.3) ? 104 : 90;
  // Fault-free runs last about 40 ticks (furnace) and 15 (cryostat).
  const int lastTick = p.cryostat ? 12 : 32;
  const int n = c.Int(1, 3);
  for (int i = 0; i < n; ++i) {
    Fault f;
    f.tick = c.Int(1, lastTick);
    f.delayMs = c.Chance(0.5) ? 0 : c.Int(1, 60);
    // The first fault of consecutive seeds walks through every kind, so that
    // a short soak still meets each of them; the others are drawn.
    const int kinds = kSimFamilies + 3;
    const int k = i == 0 ? static_cast<int>(seed % kinds) : c.Int(0, kinds - 1);
    if (k < kSimFamilies) {
      f.kind = Kind::Sim;
      f.rule = SimRule(c, p.cryostat, k);
    } else if (k == kSimFamilies) {
      f.kind = Kind::FolderGone;
    } else if (k == kSimFamilies + 1) {
      f.kind = Kind::FolderIsFile;
    } else {
      f.kind = Kind::Stop;
    }
    f.restoreAfter = c.Int(1, 6);
    f.freshFolder = c.Chance(0.3);
    p.faults.push_back(f);
  }
  return p;
}

// ---------------------------------------------------------------------------
// Checks

struct Totals {
  int runs = 0;
  int faults = 0;
  long points = 0;
  long lost = 0;
};

std::string ComposeExpected(const SharedState& s, const RunEngine& e, int count) {
  PointStore copy = e.run()->points();
  CurveParams params;
  params.specpar = std::span<const float>(e.run()->specimen.parameters);
  params.specnam = std::span<const std::string>(e.run()->specimen.names);
  params.ifreq = s.ifreq;
  params.ifield = s.ifield;
  return Curve_Compose(copy, count, params);
}

// How many of the stored points the file holds, as a complete prefix of
// exactly the bytes the program would write; -1 when the file is not such a
// prefix (a torn, doubled, reordered or foreign record).
int PrefixPoints(const SharedState& s, const RunEngine& e, const std::string& bytes) {
  if (bytes.size() % kCurveRecordLength != 0 || bytes.empty()) return -1;
  const int count = static_cast<int>(bytes.size() / kCurveRecordLength) - 1;
  if (!e.run() || count > e.run()->ipt) return -1;
  return ComposeExpected(s, e, count) == bytes ? count : -1;
}

// Monitor files are plain text: CR LF lines, no NUL byte.
::testing::AssertionResult PlainTextLines(const std::string& path) {
  const auto text = platform::ReadFile(path);
  if (!text) return ::testing::AssertionSuccess();  // never written
  if (text->empty()) return ::testing::AssertionSuccess();
  if (text->find('\0') != std::string::npos) return ::testing::AssertionFailure() << path << " holds a NUL byte";
  if (text->size() < 2 || text->compare(text->size() - 2, 2, "\r\n") != 0)
    return ::testing::AssertionFailure() << path << " does not end with a complete line";
  for (std::size_t i = text->find('\n'); i != std::string::npos; i = text->find('\n', i + 1))
    if (i == 0 || (*text)[i - 1] != '\r') return ::testing::AssertionFailure() << path << " has a bare LF at " << i;
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// One run

class SoakRun {
 public:
  SoakRun(const Plan& plan, Totals& totals) : plan_(plan), totals_(totals) {}

  void Go() {
    RunSetup setup;
    setup.unit = plan_.cryostat ? &Cryostat_Unit() : &Furnace_Unit();
    if (plan_.cryostat) {
      setup.simArgs = {"--cryo-start", "-175", "--seed", std::to_string(plan_.seed)};
    } else {
      setup.itmax = 120;
      setup.itmin = plan_.itmin;
      setup.iheat = 4;
      setup.linger = 0;
      setup.simArgs = {"--temp", "70", "--seed", std::to_string(plan_.seed)};
    }
    if (std::getenv("QUIREL_SOAK_TRAFFIC") != nullptr) setup.simArgs.push_back("--verbose");
    r_ = std::make_unique<WholeRun>(setup);
    WholeRun& r = *r_;
    ASSERT_TRUE(r.started) << r.startError;
    SharedState& s = r.s;
    if (plan_.cryostat) {
      s.settings.tminlow = -186;
      s.settings.tmaxlow = -140;
    }
    // The data folder apart from the program folder, so that it can vanish.
    data_ = fs::path(r.tmp.path().toStdString()) / "data";
    fs::create_directories(data_);
    r.link->files().datpath = data_.string() + "/";
    r.link->files().monfile2 = r.link->files().datpath + "QUIREL1.MON";
    r.specimen.dataFile = r.link->files().datpath + (plan_.cryostat ? "SAMPLE.clw" : "SAMPLE.cur");
    r.view.askCustom = [](const std::string&, int, const std::string&, int, const std::string&) {
      return mb::Yes;
    };
    r.view.dataFileTrouble = [this](const std::string&) { ++troubleShown_; };

    r.engine->Start(r.specimen);
    QElapsedTimer real;
    real.start();
    int tick = 0;
    while (r_->engine->running() && !r_->link->offline()) {
      ++tick;
      ASSERT_LE(tick, kTickLimit) << "the run does not end by itself";
      if (broken_ && tick >= restoreTick_) Restore();
      for (const Fault& f : plan_.faults) {
        if (f.tick != tick) continue;
        if (f.delayMs == 0) {
          Inject(f);
        } else {
          QTimer::singleShot(f.delayMs, &timers_, [this, f] { Inject(f); });
        }
      }
      // A STOP answered at once ended the run already.
      if (!r_->engine->running()) break;
      g_tick = tick;
      g_stage = "the program's tick";
      r.engine->Tick();
      g_stage = "the wait between ticks";
      const float t0 = r.clock->Timer();
      while (platform::Elapsed(t0, r.clock->Timer()) < 1.0f) r.clock->WaitEvents(1.0);
      if (!broken_) CheckFileNow("after tick " + std::to_string(tick));
    }
    runSeconds_ = static_cast<double>(real.elapsed()) / 1000.0;
    ticks_ = tick;
    Finish();
  }

  // How the run went, for a verbose soak.
  std::string Outcome() const {
    const WholeRun& r = *r_;
    std::string end = r.ui.boxes.empty() ? std::string("no box") : r.ui.boxes.back().title + ": " + r.ui.boxes.back().text;
    for (char& ch : end)
      if (ch == '\r' || ch == '\n') ch = ' ';
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.1f s, %d ticks, %d points, T %.1f, %s", runSeconds_, ticks_, PointCount(*r.engine),
                  static_cast<double>(r.s.temp), r.link->offline() ? "off-line" : "on-line");
    return buf + std::string(savedAtEnd_ != 0 ? ", saved after the end" : "") + ", " + end.substr(0, 90);
  }

 private:
  void Inject(const Fault& f) {
    WholeRun& r = *r_;
    if (!r.engine->running() || r.link->offline()) return;
    ++totals_.faults;
    switch (f.kind) {
      case Kind::Sim: {
        if (!r.sim.running()) return;
        const char* const stage = g_stage;
        g_stage = "a fault rule sent to the simulator";
        const std::string answer = r.sim.control("fault " + f.rule);
        g_stage = stage;
        EXPECT_EQ(answer.substr(0, 2), "ok") << f.rule << ": " << answer;
        break;
      }
      case Kind::FolderGone:
      case Kind::FolderIsFile: {
        if (broken_) return;
        const int before = PointCount(*r.engine);
        std::error_code ec;
        fs::path aside = data_;
        aside += ".gone" + std::to_string(++asides_);
        fs::rename(data_, aside, ec);
        ASSERT_FALSE(ec) << ec.message();
        if (f.kind == Kind::FolderIsFile) platform::AppendLine(data_.string(), "not a folder");
        // What was on disk when the folder went: a complete prefix.
        const auto bytes = platform::ReadFile((aside / fs::path(r.specimen.dataFile).filename()).string());
        if (bytes) {
          const int k = PrefixPoints(r.s, *r.engine, *bytes);
          EXPECT_GE(k, 0) << "the data file in the vanished folder is not a complete prefix";
          EXPECT_LE(k, before);
        }
        broken_ = true;
        unsaved_ = true;
        restoreTick_ = f.tick + f.restoreAfter;
        aside_ = aside;
        fresh_ = f.freshFolder;
        break;
      }
      case Kind::Stop:
        // As the STOP button does: the question waits for the exchange in
        // progress.
        r.exec->Post("Stop_Ask", [&r] { r.engine->Stop_Ask(); }, Executor::Hold::Exclusive);
        break;
    }
  }

  void Restore() {
    std::error_code ec;
    fs::remove(data_, ec);  // the file that stood in for the folder
    if (fresh_) {
      fs::create_directories(data_, ec);
    } else {
      fs::rename(aside_, data_, ec);
    }
    ASSERT_FALSE(ec) << ec.message();
    broken_ = false;
    nptsAtRestore_ = PointCount(*r_->engine);
  }

  // While the folder is in place the file holds every stored point; after
  // the folder came back, from the next stored point on.
  void CheckFileNow(const std::string& when) {
    const SharedState& s = r_->s;
    const bool catchingUp = unsaved_ && PointCount(*r_->engine) == nptsAtRestore_;
    const auto bytes = platform::ReadFile(r_->specimen.dataFile);
    if (!bytes) {
      // Written from the first point on; before it there may be no file.
      if (!catchingUp) {
        EXPECT_EQ(PointCount(*r_->engine), 0) << "no data file " << when;
      }
      return;
    }
    const int k = PrefixPoints(s, *r_->engine, *bytes);
    if (catchingUp) {
      EXPECT_GE(k, 0) << "data file " << when << " is not a complete prefix";
      return;
    }
    EXPECT_EQ(k, PointCount(*r_->engine)) << "data file " << when << " (" << bytes->size() << " bytes, " << PointCount(*r_->engine) << " points)";
    unsaved_ = false;
  }

  void Finish() {
    g_stage = "the checks after the run";
    WholeRun& r = *r_;
    SharedState& s = r.s;
    // The run ended while the folder was unwritable, or before a point was
    // stored after it came back: the end of a run writes nothing, so the
    // operator's SAVE writes every point.
    if (broken_) Restore();
    if (unsaved_) {
      EXPECT_TRUE(r.engine->WriteData());
      ++savedAtEnd_;
    }
    EXPECT_FALSE(r_->engine->running());
    EXPECT_EQ(r.ui.aborts, 0) << "the program ended itself";
    if (!r.ui.boxes.empty() && r.ui.boxes.back().title == "Critical error" &&
        r.ui.boxes.back().text.find("will be aborted") != std::string::npos)
      ADD_FAILURE() << "unexpected error: " << r.ui.boxes.back().text;

    // The heating: "H000" last, whenever the instrument can still hear it.
    // The simulator reads its pseudo-terminal on its own, so give it a
    // moment for bytes already sent.
    if (r.sim.running()) {
      g_stage = "asking the simulator for the heating value";
      std::string heat = r.sim.get("heat");
      for (int i = 0; i < 20 && heat != "H000" && r.sim.running(); ++i) {
        QThread::msleep(50);
        heat = r.sim.get("heat");
      }
      if (r.sim.running()) {
        EXPECT_EQ(heat, "H000") << "heating left on";
      }
    }

    // Every point exactly once and in order.
    const auto bytes = platform::ReadFile(r.specimen.dataFile);
    int inFile = 0;
    if (bytes) {
      const int k = PrefixPoints(s, *r_->engine, *bytes);
      EXPECT_EQ(k, PointCount(*r_->engine)) << "final data file: " << bytes->size() << " bytes for " << PointCount(*r_->engine) << " points";
      inFile = std::max(k, 0);
    }
    if (bytes) {
      // Read back on its own terms: CR LF records whose temperature column
      // is the stored temperature.
      for (std::size_t i = 1; i * kCurveRecordLength + kCurveRecordLength <= bytes->size(); ++i) {
        const std::string rec = bytes->substr(i * kCurveRecordLength, kCurveRecordLength);
        ASSERT_EQ(rec.substr(77), "\r\n") << "record " << i;
        if (static_cast<int>(i) <= PointCount(*r_->engine)) {
          EXPECT_NEAR(Val(rec.substr(0, 6)), r_->engine->run()->points()[i][1], 0.051) << "record " << i;
        }
      }
    }
    for (int i = 2; i <= PointCount(*r_->engine); ++i) {
      EXPECT_LT(r_->engine->run()->points()[static_cast<std::size_t>(i - 1)][22], r_->engine->run()->points()[static_cast<std::size_t>(i)][22])
          << "point " << i << " out of order in the point store";
    }
    totals_.points += PointCount(*r_->engine);
    totals_.lost += PointCount(*r_->engine) - inFile;
    EXPECT_TRUE(PlainTextLines(r.link->files().monfile));
    EXPECT_TRUE(PlainTextLines(r.link->files().monfile2));
  }

  const Plan& plan_;
  Totals& totals_;
  QObject timers_;  // injections still pending die with the run
  std::unique_ptr<WholeRun> r_;
  fs::path data_, aside_;
  int asides_ = 0;
  bool broken_ = false, fresh_ = false;
  bool unsaved_ = false;  // the file may lack points since a folder fault
  int nptsAtRestore_ = 0;
  int savedAtEnd_ = 0;
  int restoreTick_ = 0;
  int troubleShown_ = 0;
  double runSeconds_ = 0;
  int ticks_ = 0;
};

TEST(FaultSoak, RunsSurviveFaultsAtRandomPoints) {
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) ::signal(sig, OnFatalSignal);
  const int runs = EnvInt("QUIREL_SOAK_RUNS", kDefaultRuns);
  const unsigned first = static_cast<unsigned>(EnvInt("QUIREL_SOAK_SEED", 1));
  const bool verbose = std::getenv("QUIREL_SOAK_VERBOSE") != nullptr;
  Totals totals;
  Watchdog watchdog;
  for (int i = 0; i < runs; ++i) {
    const Plan plan = MakePlan(first + static_cast<unsigned>(i));
    SetCurrent(plan.Text());
    SCOPED_TRACE(plan.Text());
    watchdog.Arm(kRunLimitSec);
    {
      g_tick = 0;
      g_stage = "starting the simulator";
      SoakRun run(plan, totals);
      run.Go();
      ++totals.runs;
      if (verbose) std::fprintf(stderr, "%s\n    %s\n", plan.Text().c_str(), run.Outcome().c_str());
      g_stage = "ending the simulator";
    }
    watchdog.Disarm();
  }
  std::printf("soak: runs=%d faults=%d points=%ld lost=%ld\n", totals.runs, totals.faults, totals.points, totals.lost);
  std::fflush(stdout);
  EXPECT_EQ(totals.lost, 0);
}

}  // namespace
}  // namespace quirel
