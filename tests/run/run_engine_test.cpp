// SPDX-License-Identifier: GPL-3.0-or-later
// The run engine against a scripted bridge in fake time: the end conditions
// and counters of a run, the report, the cryostat prompts and the clock.
#include "run/link_failure.h"
#include "run/run_engine.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include "dialogs/spectype_window.h"
#include "link/text_format.h"
#include "platform/files.h"
#include "run/supervision.h"
#include "tests/run/recording_main.h"
#include "tests/support/fake_instrument.h"
#include "tests/support/run_peek.h"
#include "tests/support/scripted_views.h"
#include "tests/support/bridge_access.h"

namespace quirel {
namespace {

using testing::FakeClock;
using testing::FakePort;

// Two bytes, high byte first, of v taken as a signed 16-bit value. For example, Word(1000) gives
// 0x03 0xE8, Word(-1) gives 0xFF 0xFF, and Word(32767) gives 0x7F 0xFF.
std::string Word(int v) {
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  return {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
}

// A bridge with a furnace whose temperature the test sets; every reply in
// the formats the program reads.
class FakeBridge {
 public:
  // The responder captures `this`, so the bridge must live as long as the port answers through it.
  // The fixture declares the bridge after the port for that reason.
  explicit FakeBridge(FakePort& port) {
    port.SetResponder([this](const std::string& cmd, FakePort& p) { Answer(cmd, p); });
  }

  // Every command is counted by its first letter before any refusal, so `count` includes refused
  // commands. `lastHeat` likewise keeps an H command even when it is refused.
  void Answer(const std::string& cmd, FakePort& p) {
    ++count[cmd.substr(0, 1)];
    if (cmd[0] == 'H') lastHeat = cmd;
    // Each refusal uses up one of the letter's allowance. With refuse["z"] = 1, the first z gets
    // "## BAD z REFUSED" and the retry is answered normally.
    if (refuse.count(cmd.substr(0, 1)) != 0 && refuse[cmd.substr(0, 1)] > 0) {
      --refuse[cmd.substr(0, 1)];
      p.Deliver("## BAD " + cmd.substr(0, 1) + " REFUSED\n");
      return;
    }
    // Commands are dispatched on their first byte; 1 and 23 are control bytes, not letters. Any
    // other first byte gets no reply at all.
    switch (cmd[0]) {
      case 'z': p.Deliver("** END ZEROING\n"); break;
      case 'R': p.Deliver("F1 H200 R3 U1 TF P045\n"); break;
      // With a clock set, the reading is recomputed from the clock every time, so `rise` has no
      // effect on what is delivered. Without a clock, each reading moves `temp` by `rise`.
      case 'T': {
        if (clock != nullptr) temp = base + ratePerSec * clock->now();
        p.Deliver(testing::SensorReply(temp));
        temp += rise;
        break;
      }
      case 'H': p.Deliver("** HEATING " + cmd + "\n"); break;
      case 1: p.Deliver("Heat Curr.  1.67A  15.00V Pw   25.0W H100\n"); break;
      case 23: p.Deliver("Water flow 1.20 l/min\n"); break;
      case '|': p.Deliver("** TQ DEACTIVATED\n"); break;
      case 'K': {
        // Each overflowing reply uses up one of `noRange`. The reply is a count word of 10, ten
        // words of 5, then 32767 and "** STOPPED" in place of a checksum.
        if (noRange > 0) {
          --noRange;
          // Overflow while still in the free coil of range 2.
          std::string s = "** BULK MEASUREMENT\n" + Word(10);
          for (int i = 0; i < 10; ++i) s += Word(5);
          p.Deliver(s + Word(32767) + "** STOPPED\n");
          break;
        }
        // A normal reply is a count word of 5, then 400 pairs of (a, 0), where a is 1000 for k =
        // 101..300 and 0 otherwise, then the low 16 bits of the sum of a. The sum is 200 × 1000 =
        // 200000, and 200000 & 0xFFFF = 3392.
        std::string s = "** BULK MEASUREMENT\n" + Word(5);
        unsigned sum = 0;
        for (int k = 1; k <= 400; ++k) {
          const int a = (k > 100 && k <= 300) ? 1000 : 0;
          s += Word(a) + Word(0);
          sum += static_cast<unsigned>(a);
        }
        p.Deliver(s + Word(static_cast<int>(sum & 0xFFFF)));
        break;
      }
      default: break;
    }
  }

  double temp = 25;
  double rise = 0;  // degrees per temperature reading
  // Or a temperature that follows the clock: base + ratePerSec * now.
  FakeClock* clock = nullptr;
  double base = 0;
  double ratePerSec = 0;
  // How many K commands are still to be answered with the overflow reply.
  int noRange = 0;
  // Keyed by first letter, as `count` is.
  std::map<std::string, int> refuse;  // command letter -> refusals left
  std::map<std::string, int> count;
  std::string lastHeat;
};

class RunEngineTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, not initializer order. So clock precedes port, port
  // precedes bridge, and everything Link takes is built before link. The settings (max 700, min
  // 40, medium 500, heat rate 2) are the values the tests below expect in announcements and
  // headers. The supervision host's lambdas call back into `engine`, which is built later; they
  // only run after construction.
  RunEngineTest() : port(clock), bridge(port), link(s, port, clock, ui, log), config(s, &log) {
    const std::string dir = tmp.path().toStdString() + "/";
    link.files().apppath = dir;
    link.files().datpath = dir;
    link.files().monfile = dir + "QUIREL#.MON";
    link.files().monfile2 = dir + "QUIREL1.MON";
    specimen.dataFile = dir + "SAMPLE.cur";
    s.fwdate = 733270;
    s.gainb[1] = 2.8f;
    s.settings.itmax = 700;
    s.settings.itmin = 40;
    s.settings.tmedium = 500;
    s.settings.iheat = 2;
    SpecType_Ok({s.unit, s.ifield, s.ifreq}, specimen, 1, "EF");
    port.Open(1);
    link.Set_Connected(true);
    supHost.cryoPrompt = [this] { engine.Cryo_Prompt(); };
    supHost.runActive = [this] { return engine.running(); };
    supHost.stopAsked = [this] { return engine.stopAsked(); };
    // Each beep is kept as (hz, ms) in call order, and rings are counted, so tests can check the
    // sounds a run made.
    view.beep = [this](int hz, int ms) { beeps.push_back({hz, ms}); };
    view.playRing = [this] { ++rings; };
  }

  // n is an upper bound: the loop stops once the run has ended. Fake time moves one second after
  // each tick, so each tick starts one second after the previous one.
  void Ticks(int n) {
    for (int i = 0; i < n && engine.running(); ++i) {
      engine.Tick();
      clock.Advance(1.0);
    }
  }
  // Empty when the primary monitor file does not exist yet.
  std::string Mon() { return platform::ReadFile(link.files().monfile).value_or(""); }
  // The search resumes one character after each match, so overlapping matches count. For example,
  // Count("aaa", "aa") is 2.
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

  QTemporaryDir tmp;
  SharedState s;
  Specimen specimen;
  FakeClock clock;
  FakePort port;
  FakeBridge bridge;
  testing::RecordingUi ui;
  testing::RecordingMain main;
  TrafficLog log;
  Link link;
  Config config;
  HandledExecutor exec{link};
  AppContext ctx{s, link, config, clock, log, main, exec};
  testing::ScriptedSupervisionHost supHost;
  Supervision sup{ctx, supHost};
  testing::ScriptedRunView view;
  RunEngine engine{ctx, sup, view};
  std::vector<std::pair<int, int>> beeps;
  int rings = 0;
};

// One refused zeroing is retried within the same point. The monitor file gets one retry line with
// the letter's code (122 for 'z'), a beep of 1500 Hz for 825 ms is sounded, and the run goes on.
TEST_F(RunEngineTest, ZeroingRefusedOnceIsRetriedAndRecorded) {
  bridge.refuse["z"] = 1;
  engine.Start(specimen);
  Ticks(1);
  EXPECT_EQ(PointCount(engine), 1);
  EXPECT_EQ(Count(Mon(), "-> New Cmd z Dec: 122  "), 1);
  EXPECT_EQ(beeps.at(0), (std::pair<int, int>{1500, 825}));
  EXPECT_TRUE(engine.running());
}

// Each point's first K is refused once, so points 1 to 4 still complete and the fifth refusal ends
// the run with 4 points stored. The end switches the heating off with H000, rings once, and gives
// the reason in the box and the monitor file.
TEST_F(RunEngineTest, FifthRefusedBulkMeasurementEndsTheRun) {
  engine.Start(specimen);
  for (int point = 1; point <= 5 && engine.running(); ++point) {
    bridge.refuse["K"] = 1;
    Ticks(1);
  }
  EXPECT_FALSE(engine.running());
  EXPECT_EQ(PointCount(engine), 4);
  EXPECT_EQ(engine.run()->reason, "## BAD K REFUSED");
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().text.substr(0, 70),
            "TEMPERATURE VARIATION CURVE WAS TERMINATED DUE TO:\r\n\r\n## BAD K REFUSED");
  EXPECT_EQ(bridge.lastHeat, "H000");
  EXPECT_EQ(rings, 1);
  EXPECT_NE(Mon().find("Measurement terminated due to: ## BAD K REFUSED\r\n"), std::string::npos);
}

// One overflow followed by a good reply stores the point and leaves nkerrtot at 0, so the repeat
// is not counted. With every K overflowing, the next tick ends the run with the overflow as its
// reason and the heating off.
TEST_F(RunEngineTest, NoValidRangeRepeatsWithoutCountingButNotForEver) {
  bridge.noRange = 1;
  engine.Start(specimen);
  Ticks(1);
  EXPECT_EQ(PointCount(engine), 1);
  EXPECT_EQ(engine.run()->nkerrtot, 0);
  // A range that never comes counts as a refused measurement: twice in a
  // point ends the run instead of holding it (and its heating) for ever.
  bridge.noRange = 1000;
  Ticks(1);
  EXPECT_FALSE(engine.running());
  EXPECT_EQ(engine.run()->reason, "## OVERFLOW FREE COIL");
  EXPECT_EQ(bridge.lastHeat, "H000");
}

// The base is chosen so the reading is 25 at the current time and 29.9 after 300 s. That is below
// the 5 degrees the check requires, and 400 ticks pass at least one check.
TEST_F(RunEngineTest, FurnaceThatDoesNotRiseFailsTheProgressCheck) {
  // Just under 5 degrees in the 300 s check interval.
  bridge.clock = &clock;
  bridge.ratePerSec = 4.9 / 300.0;
  bridge.base = 25 - bridge.ratePerSec * clock.now();
  engine.Start(specimen);
  Ticks(400);
  EXPECT_FALSE(engine.running());
  EXPECT_TRUE(engine.run()->heaterr);
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_NE(ui.boxes.back().text.find("## WRONG HEATING OR TEMPERATURE SENSOR ERROR"), std::string::npos);
  EXPECT_EQ(bridge.lastHeat, "H000");
}

// The stop question is answered Yes after its exact text, style, title, 5 s timeout and captions
// have been checked. Exit is reported as checked, yet endProgram must not be called and no ring
// sounds. The last command state set is 1.
TEST_F(RunEngineTest, OperatorStopEndsWithoutSoundOrExit) {
  view.askCustom = [](const std::string& text, int style, const std::string& title, int timeout,
                                const std::string& captions) {
    EXPECT_EQ(text, "DO YOU REALLY WANT TO STOP?");
    EXPECT_EQ(style, 292);
    EXPECT_EQ(title, "Stop pressed");
    EXPECT_EQ(timeout, 5);
    EXPECT_EQ(captions, "&Yes,&No");
    return mb::Yes;
  };
  bool exited = false;
  view.exitChecked = [] { return true; };
  view.endProgram = [&exited] { exited = true; };
  engine.Start(specimen);
  Ticks(2);
  testing::InPlan(exec, [&] { engine.Stop_Ask(); });
  Ticks(1);
  EXPECT_FALSE(engine.running());
  EXPECT_FALSE(exited);
  EXPECT_EQ(rings, 0);
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().style, mb::Exclamation);
  EXPECT_EQ(ui.boxes.back().text.substr(0, 40), "TEMPERATURE VARIATION CURVE WAS ABORTED.");
  EXPECT_EQ(bridge.lastHeat, "H000");
  EXPECT_EQ(main.states.back(), 1);
}

// The temperature starts at 120 and falls one degree per reading. With itmin 200, phase 1 already
// meets the end condition in the first tick. The run ends, but the window stays busy until the
// temperature is below 100, with exactly five fast 1700 Hz, 110 ms beeps, and then an Information
// box.
TEST_F(RunEngineTest, HotSpecimenKeepsTheWindowBusyUntilBelowHundred) {
  bridge.temp = 120;
  bridge.rise = -1.0;
  s.settings.itmin = 200;  // the furnace is already below its minimum while cooling
  engine.Start(specimen);
  engine.run()->law.phase = 1;
  Ticks(1);
  EXPECT_FALSE(engine.running());
  EXPECT_FALSE(engine.tooHot());
  EXPECT_LT(s.temp, 100.0f);
  int fast = 0;
  for (auto b : beeps) fast += b == std::pair<int, int>{1700, 110};
  EXPECT_EQ(fast, 5);
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().style, mb::Information);
}

// At 30, below itmin 40, a phase 1 point ends the cycle. With rephea set, the next cycle starts:
// 650 + 100 = 750 is held at 700, tmedium stays 500, ncycles drops to 1, the phase returns to 0
// and newcyc is set.
TEST_F(RunEngineTest, NextCycleRaisesTheMaximumUpToSevenHundred) {
  s.settings.rephea = true;
  s.settings.ncycles = 2;
  s.settings.itmax = 650;
  s.settings.tmaxinc = 100;
  bridge.temp = 30;
  engine.Start(specimen);
  engine.run()->law.phase = 1;  // cooling below itmin
  Ticks(1);
  EXPECT_TRUE(engine.running());
  EXPECT_EQ(engine.run()->settings.itmax, 700);
  EXPECT_EQ(engine.run()->settings.tmedium, 500);
  EXPECT_EQ(engine.run()->settings.ncycles, 1);
  EXPECT_EQ(engine.run()->law.phase, 0);
  EXPECT_TRUE(engine.run()->newcyc);
}

// A jump of 32400 s (9 h) after two points makes the next tick end the run without storing a
// point. The data file keeps 3 lines of 79 bytes: the header and the two points.
TEST_F(RunEngineTest, NineHourLimitStoresNoPhantomPoint) {
  engine.Start(specimen);
  Ticks(2);
  ASSERT_EQ(PointCount(engine), 2);
  clock.Advance(32400);
  Ticks(1);
  EXPECT_FALSE(engine.running());
  EXPECT_EQ(PointCount(engine), 2);
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_NE(ui.boxes.back().text.find("EXECUTION EXCEEDED 9 HRS."), std::string::npos);
  EXPECT_EQ(platform::ReadFile(specimen.dataFile).value().size(), 3u * 79u);
}

// The start is 10 s before 86400, and the extra 20 s carries point 4 past the day's end. Field 22
// of point 4 must still exceed point 3's and 20, so it does not restart from zero.
TEST_F(RunEngineTest, RunAcrossMidnightKeepsCountingUpward) {
  clock.Advance(86390 - clock.now());
  engine.Start(specimen);
  Ticks(3);
  clock.Advance(20);
  Ticks(1);
  ASSERT_EQ(PointCount(engine), 4);
  EXPECT_GT(engine.run()->points()[4][22], engine.run()->points()[3][22]);
  EXPECT_GT(engine.run()->points()[4][22], 20.0f);
}

// The data file is pointed into a folder that does not exist. The points go on being stored, and
// the trouble is reported to the view only once, not at each of the three points. Once the folder
// exists, the next point rewrites the whole file: a header plus 6 points gives 7 lines.
TEST_F(RunEngineTest, UnwritableDataFileKeepsTheRunAndThePoints) {
  int troubles = 0;
  view.dataFileTrouble = [&troubles](const std::string&) { ++troubles; };
  engine.Start(specimen);
  Ticks(2);
  const std::string before = platform::ReadFile(specimen.dataFile).value();
  // The folder disappears under the file.
  const std::string dir = tmp.path().toStdString() + "/gone/";
  engine.run()->specimen.dataFile = dir + "SAMPLE.cur";
  Ticks(3);
  EXPECT_TRUE(engine.running());
  EXPECT_EQ(PointCount(engine), 5);
  EXPECT_EQ(troubles, 1);
  EXPECT_NE(Mon().find("## Data file not written: "), std::string::npos);
  // Back again: the next point writes every point.
  ::mkdir(dir.c_str(), 0700);
  Ticks(1);
  EXPECT_EQ(platform::ReadFile(engine.run()->specimen.dataFile).value().size(), 7u * 79u);
  EXPECT_EQ(before.size(), 3u * 79u);
}

// The data file's header and parameter column come from the specimen the
// run was started with, whatever the window's fields say later.
TEST_F(RunEngineTest, DataFileIsWrittenFromTheRunsSpecimen) {
  // After one point the file holds 2 lines (the header and point 1). Changing the window's
  // specimen afterwards must leave both lines unchanged, because the run writes from its own copy.
  engine.Start(specimen);
  Ticks(1);
  const std::string before = platform::ReadFile(specimen.dataFile).value();
  ASSERT_EQ(before.size(), 2u * 79u);
  specimen.names[1] = "OTHER";
  specimen.parameters[52] = 2;
  specimen.parameters[1] = 99;
  Ticks(1);
  const std::string after = platform::ReadFile(specimen.dataFile).value();
  ASSERT_EQ(after.size(), 3u * 79u);
  EXPECT_EQ(after.substr(0, 79), before.substr(0, 79));
  // Point 1's line carries parameter 1 of the specimen at START.
  EXPECT_EQ(after.substr(79, 79), before.substr(79, 79));
}

// The monitor files' lines of a cycle, byte for byte, from the cycle's one
// value: the first cycle also starts the program folder's record; the
// cryostat's header has no date line.
TEST_F(RunEngineTest, MonitorWriterLinesOfACycle) {
  // RunMonitor is used directly, without an engine. The primary monitor file gets the start and
  // state lines only from the first cycle. The second file gets a header for each cycle: the
  // furnace header with HeatRate and Linger, the cryostat header with Tmin before Tmax. The fake
  // clock reads 10:00:00 here.
  RunMonitor monitor(link, link.files().appver);
  RunCycle c;
  c.state = "F2 H300 R3 U1 TF P045";
  c.settings.itmax = 650;
  c.settings.itmin = 40;
  c.settings.iheat = 3;
  c.settings.linger = 2.5f;
  c.freq = 2;
  c.field = 300;
  c.holder = "EF";
  monitor.CycleStarted(c);
  c.number = 2;
  c.unit = &Cryostat_Unit();
  c.settings.tminlow = -190;
  c.settings.tmaxlow = 5;
  monitor.CycleStarted(c);
  EXPECT_EQ(Mon(), "START of measurement at 10:00:00\r\nF2 H300 R3 U1 TF P045\r\n");
  EXPECT_EQ(platform::ReadFile(link.files().monfile2).value(),
            link.DateNow() + " QUIREL " + link.files().appver +
                "\r\nSTART of measurement at 10:00:00\r\n"
                "Freq:F2 Field:300A/m peak Tmax:650 Tmin:40 HeatRate:3 Linger:2.5min\r\n\r\n"
                "Temp     TSusRe   TSusIm  Time   Furnace name:EF\r\n"
                "START of measurement at 10:00:00\r\n"
                "Freq:F2 Field:300A/m peak Tmin:-190 Tmax:5\r\n\r\n"
                "Temp     TSusRe   TSusIm  Time   Cryostat name:EF\r\n");
  // A retried K is logged with its code (75 for 'K') and the time, ending with CR LF.
  monitor.FaultMet({RunFaultKind::CommandRetried, "K"});
  EXPECT_EQ(Mon().substr(Mon().size() - 32), "-> New Cmd K Dec: 75  10:00:00\r\n");
}

// A tick fired 0.3 s into the point's waits runs inside the point. It must return without starting
// a second point, so one point and one zeroing command result.
TEST_F(RunEngineTest, TickDuringAPointDoesNotStartAnother) {
  engine.Start(specimen);
  int nested = 0;
  clock.At(clock.now() + 0.3, [&] {
    engine.Tick();  // a timer firing inside the point's waits
    ++nested;
  });
  Ticks(1);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(PointCount(engine), 1);
  EXPECT_EQ(bridge.count["z"], 1);
}

// After two points, only z goes unanswered. The bridge still answers H, so the check shows H000
// was sent even though the link then went offline and a communication error box was shown.
TEST_F(RunEngineTest, LinkFailureInAPointSwitchesTheHeatingOffFirst) {
  engine.Start(specimen);
  Ticks(2);
  port.SetResponder([this](const std::string& cmd, FakePort& p) {
    if (cmd == "z") return;  // one silent command
    bridge.Answer(cmd, p);
  });
  Ticks(1);
  EXPECT_TRUE(link.offline());
  EXPECT_EQ(bridge.lastHeat, "H000");
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().title, "Communication error");
  EXPECT_NE(ui.boxes.back().text.find("## NO MESSAGE RECEIVED"), std::string::npos);
}

// What the run tells its observers besides the points: its start (before its
// first phase) with what it was started with, and the status line's words
// once each time they change.
struct Heard : RunObserver {
  // Each notification is kept as a short word in arrival order, so tests can compare sequences.
  std::vector<std::string> said;
  RunStart start;
  void RunStarted(const RunStart& st) override {
    start = st;
    said.push_back("start");
  }
  void PointAdded(const RunPoint& p) override { said.push_back("point " + std::to_string(p.index)); }
  void PhaseChanged(RunPhase phase) override { said.push_back(std::string("phase ") + RunPhase_Text(phase)); }
  void StatusLine(const std::string& text) override { said.push_back("status " + text); }
  void RunEnded(const RunEnd&) override { said.push_back("end"); }
  void SettingsChanged(const RunSettings&) override { said.push_back("settings"); }
  void CycleStarted(const RunCycle& c) override { said.push_back("cycle " + std::to_string(c.number)); }
  void FaultMet(const RunFault&) override { said.push_back("fault"); }
  void RunFinished() override { said.push_back("finished"); }
  void RunReported(const RunReport&) override { said.push_back("reported"); }
};

// The start is announced before the first phase and carries the specimen, file, unit and settings
// given at START. The timestamp comes from the fake clock's date and time. Two Clock_Tick calls
// with the same words must add the heating status line only once.
TEST_F(RunEngineTest, StartAndStatusLineAreAnnounced) {
  Heard heard;
  engine.AddObserver(heard);
  specimen.title = "SAMPLE";
  s.ifreq = 1;
  s.ifield = 200;
  s.settings.linger = 15;
  engine.Start(specimen);
  ASSERT_GE(heard.said.size(), 2u);
  EXPECT_EQ(heard.said[0], "start");
  EXPECT_EQ(heard.said[1], "phase heating");
  EXPECT_EQ(heard.start.specimen, "SAMPLE");
  EXPECT_EQ(heard.start.dataFile, specimen.dataFile);
  EXPECT_EQ(heard.start.unit, &Furnace_Unit());
  EXPECT_EQ(heard.start.tmax, 700);
  EXPECT_EQ(heard.start.tmin, 40);
  EXPECT_EQ(heard.start.heatRate, 2);
  EXPECT_EQ(heard.start.lingerMinutes, 15.0f);
  EXPECT_EQ(heard.start.field, 200);
  EXPECT_EQ(heard.start.started, "2026-12-12 10:00:00");
  Ticks(3);
  // The clock's tick shows the status line; the same words are told once.
  engine.Clock_Tick();
  engine.Clock_Tick();
  int lines = 0;
  for (const auto& w : heard.said) lines += w.rfind("status Heating to 700", 0) == 0;
  EXPECT_EQ(lines, 1) << ::testing::PrintToString(heard.said);
}

// SETTINGS during a run: the run's own copy changes at its next point, not
// before, and is announced; the configuration is not the run's to change.
struct SettingsHeard : Heard {
  // Keeps every settings value announced, in order.
  std::vector<RunSettings> changes;
  void SettingsChanged(const RunSettings& now) override {
    changes.push_back(now);
    said.push_back("settings");
  }
};

// The change is held until the next point. It is then applied, announced once just before "point
// 3", and announced no more when the same settings are given again.
TEST_F(RunEngineTest, SettingsChangedDuringARunTakeEffectAtTheNextPoint) {
  SettingsHeard heard;
  engine.AddObserver(heard);
  s.settings.linger = 5;
  engine.Start(specimen);
  Ticks(2);
  RunSettings next = engine.run()->settings;
  next.itmax = 650;
  next.linger = 12.5f;
  next.iheat = 3;
  engine.ChangeSettings(next);
  // Not before the next point: the run still follows what START gave it.
  EXPECT_EQ(engine.run()->settings.itmax, 700);
  EXPECT_EQ(engine.run()->settings.linger, 5.0f);
  EXPECT_TRUE(heard.changes.empty());
  Ticks(1);
  EXPECT_EQ(engine.run()->settings.itmax, 650);
  EXPECT_EQ(engine.run()->settings.linger, 12.5f);
  EXPECT_EQ(engine.run()->settings.iheat, 3);
  ASSERT_EQ(heard.changes.size(), 1u);
  EXPECT_EQ(heard.changes[0].itmax, 650);
  // Told before the point it first applies to.
  const auto at = std::find(heard.said.begin(), heard.said.end(), "settings");
  ASSERT_NE(at, heard.said.end());
  EXPECT_EQ(*(at + 1), "point 3");
  // The same change again is no change.
  engine.ChangeSettings(next);
  Ticks(1);
  EXPECT_EQ(heard.changes.size(), 1u);
}

// The monitor file records the settings a cycle follows in its header: a
// change made during the first cycle shows in the second's.
TEST_F(RunEngineTest, SettingsChangedDuringARunShowInTheNextCyclesHeader) {
  // With 600 + 50 = 650 for the second cycle, the change made in the first cycle (linger 12.5,
  // heat rate 3) must appear in the second header. That header must be the file's last "Freq:"
  // line, after the first cycle's header.
  s.settings.rephea = true;
  s.settings.ncycles = 2;
  s.settings.itmax = 600;
  s.settings.tmaxinc = 50;
  s.settings.linger = 1;
  bridge.temp = 30;
  engine.Start(specimen);
  Ticks(1);
  RunSettings next = engine.run()->settings;
  next.linger = 12.5f;
  next.iheat = 3;
  engine.ChangeSettings(next);
  engine.run()->law.phase = 1;  // cooling below itmin: this point ends the cycle
  Ticks(2);
  ASSERT_TRUE(engine.running());
  const std::string mon2 = platform::ReadFile(link.files().monfile2).value();
  const std::string first = "Freq:F1 Field:200A/m peak Tmax:600 Tmin:40 HeatRate:2 Linger:1min\r\n";
  const std::string second = "Freq:F1 Field:200A/m peak Tmax:650 Tmin:40 HeatRate:3 Linger:12.5min\r\n";
  ASSERT_NE(mon2.find(first), std::string::npos) << mon2;
  EXPECT_GT(mon2.find(second), mon2.find(first)) << mon2;
  EXPECT_EQ(mon2.find(second), mon2.rfind("Freq:"));
}

// The next cycle's 650 and ncycles of 2 live only in the run's copy; the shared settings keep 600
// and 3. A new START after the stop must begin again from 600 and 3.
TEST_F(RunEngineTest, NextRunStartsFromItsOwnStartNotFromTheCyclesBefore) {
  s.settings.rephea = true;
  s.settings.ncycles = 3;
  s.settings.itmax = 600;
  s.settings.tmaxinc = 50;
  bridge.temp = 30;
  engine.Start(specimen);
  engine.run()->law.phase = 1;  // cooling below itmin: the next cycle
  Ticks(1);
  ASSERT_TRUE(engine.running());
  EXPECT_EQ(engine.run()->settings.itmax, 650);
  EXPECT_EQ(engine.run()->settings.ncycles, 2);
  // The configuration keeps what the operator set.
  EXPECT_EQ(s.settings.itmax, 600);
  EXPECT_EQ(s.settings.ncycles, 3);
  view.askCustom = [](const std::string&, int, const std::string&, int, const std::string&) { return mb::Yes; };
  testing::InPlan(exec, [&] { engine.Stop_Ask(); });
  ASSERT_FALSE(engine.running());
  engine.Start(specimen);
  EXPECT_EQ(engine.run()->settings.itmax, 600);
  EXPECT_EQ(engine.run()->settings.ncycles, 3);
}

// Each pair is a temperature and the prompt expected after it. The prompt depends on the order as
// well as the value: -190 gives 2 after -186 but 5 after -189, and -184 returns to 1.
TEST(Cryo, PromptPhasesFollowTheTemperature) {
  FakeClock clock;
  FakePort port(clock);
  SharedState s;
  testing::RecordingUi ui;
  testing::RecordingMain main;
  TrafficLog log;
  Link link(s, port, clock, ui, log);
  Config config(s, &log);
  HandledExecutor exec(link);
  AppContext ctx{s, link, config, clock, log, main, exec};
  testing::ScriptedSupervisionHost supHost;
  Supervision sup(ctx, supHost);
  testing::ScriptedRunView view;
  RunEngine engine(ctx, sup, view);
  QTemporaryDir tmp;
  link.files().monfile2 = tmp.path().toStdString() + "/QUIREL1.MON";
  s.settings.tminlow = -190;
  s.unit = &Cryostat_Unit();
  const std::pair<float, int> steps[] = {{-180, 1}, {-186, 2}, {-190, 2}, {-191, 3}, {-193, 4},
                                         {-189, 5}, {-190, 5}, {-184, 1}};
  Heard heard;
  engine.AddObserver(heard);
  for (auto [t, phase] : steps) {
    s.temp = t;
    engine.Cryo_Prompt();
    EXPECT_EQ(engine.coolPrompt(), phase) << t;
  }
  // Before its run the cryostat waits for nitrogen, told once; the status
  // line carries the prompts' words.
  ASSERT_FALSE(heard.said.empty());
  // "waiting for nitrogen" must be the first phase and be announced only once across all eight
  // steps. The argon prompt's words must appear on the status line.
  EXPECT_EQ(heard.said.front(), "phase waiting for nitrogen");
  EXPECT_EQ(std::count(heard.said.begin(), heard.said.end(), "phase waiting for nitrogen"), 1);
  EXPECT_NE(std::find(heard.said.begin(), heard.said.end(), "status Apply argon >> Start measurement"),
            heard.said.end());
  // Clock_Tick shows the current prompt's words as the last status. The stage is 2, and the second
  // monitor file holds the argon and new cooling prompt lines with their temperatures.
  engine.Clock_Tick();
  EXPECT_EQ(heard.said.back(), "status Wait for required temperature - Fill SLOWLY liquid nitrogen");
  EXPECT_EQ(main.stage, 2);
  const std::string mon2 = platform::ReadFile(link.files().monfile2).value();
  EXPECT_NE(mon2.find("-> Argon prompt at Temp:-193.0  10:00:"), std::string::npos);
  EXPECT_NE(mon2.find("-> New Cooling prompt at Temp:-184.0  10:00:"), std::string::npos);
}

// The format is h:mm:ss with the hours unpadded. For example, 3725 s is 1 h 2 min 5 s, giving
// "1:02:05", and 32400 s gives "9:00:00".
TEST(Clock, DurationText) {
  EXPECT_EQ(RunEngine::Duration_Text(3725), "1:02:05");
  EXPECT_EQ(RunEngine::Duration_Text(5025), "1:23:45");
  EXPECT_EQ(RunEngine::Duration_Text(0), "0:00:00");
  EXPECT_EQ(RunEngine::Duration_Text(32400), "9:00:00");
}

}  // namespace
}  // namespace quirel
