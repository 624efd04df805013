// SPDX-License-Identifier: GPL-3.0-or-later
// A day in the laboratory without a restart: one program session against the
// simulator, specimen after specimen (furnace and cryostat), runs ended by
// their own end, by STOP and by faults, with CALIBRATE, SETTINGS and
// INITIALIZE between them and a fault injected while those windows are open.
// Every run must be as right as the first: its data file holds exactly its
// own points from point 1 with its own time origin, the heating was switched
// off last, no window is left open, and INITIALIZE works again.
//
// Also here: exit, ABORT, STOP and settings OK arriving while an exchange
// waits, and a curve whose data file failed, saved after idle ticks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "tests/app/app_rig.h"

namespace quirel {
namespace {

using testing::AppRig;
using testing::RunUntil;

constexpr double kScale = 25;
constexpr int kRecord = 79;

// A point record's field as a number: [from, to) of the 79 bytes.
double Field(const std::string& data, int point, int from, int to) {
  return std::atof(data.substr(static_cast<std::size_t>(point) * kRecord + static_cast<std::size_t>(from),
                               static_cast<std::size_t>(to - from))
                       .c_str());
}

// The traffic log shows one exchange after the other: no command is sent
// while another waits for its reply. Returns the first command that went out
// inside another's exchange, or empty.
std::string Interleaved(const std::string& log) {
  static const std::regex replyEnd(R"(\d\.\d\ds\r?$)");
  std::istringstream in(log);
  std::string line, open;
  while (std::getline(in, line)) {
    if (line.rfind("Sumer ", 0) == 0) {
      if (!open.empty()) return open + " / " + line;
      open = line;
    } else if (!open.empty() && std::regex_search(line, replyEnd)) {
      open.clear();
    }
  }
  return {};
}

// The commands of the traffic log from `from` on, in order.
std::vector<std::string> Sent(const std::string& log, std::size_t from) {
  std::vector<std::string> cmds;
  std::istringstream in(log.substr(std::min(from, log.size())));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Sumer ", 0) == 0) cmds.push_back(line.substr(6, line.find(' ', 6) - 6));
  return cmds;
}

struct DayTally {
  int runs = 0;
  int faults = 0;
  int points = 0;
  int lost = 0;   // points of a run missing from its file
  int stale = 0;  // records not of the run (another run's, zeros, wrong time origin)
};

class LabDay : public ::testing::Test {
 protected:
  void SetUp() override {
    // QUIREL_RIG_SCALE=1 runs the day at the instrument's own pace, for a
    // measurement by hand (the figures the signal tests print).
    const double scale = qEnvironmentVariableIsSet("QUIREL_RIG_SCALE") ? qEnvironmentVariable("QUIREL_RIG_SCALE").toDouble() : kScale;
    rig = std::make_unique<AppRig>(scale > 0 ? scale : kScale);
    ASSERT_TRUE(rig->started) << rig->startError;
    ASSERT_TRUE(rig->w().Form_Load());
    rig->w().show();
  }
  void TearDown() override {
    rig.reset();
    // The handlers a test installed go with it.
    if (signalsInstalled_)
      for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
  }

  // The program's own handling of SIGTERM, SIGINT and SIGHUP, for this test.
  void ExitOnSignals() {
    rig->session->ExitOnSignals();
    signalsInstalled_ = true;
  }
  bool signalsInstalled_ = false;

  std::string Sim(const std::string& line) { return rig->sim.control(line); }

  // Where the run stands, as the instruction line tells it: true once it
  // begins with `phase`. The window is saved for a look by eye when
  // QUIREL_SHOT_DIR names a folder.
  bool Shows(const QString& phase, const char* shot) {
    const bool shown =
        RunUntil([this, &phase] { return rig->w().lblInstruction->text().startsWith(phase); }, 30000);
    if (qEnvironmentVariableIsSet("QUIREL_SHOT_DIR"))
      rig->w().grab().save(qEnvironmentVariable("QUIREL_SHOT_DIR") + "/" + shot + ".png");
    return shown;
  }

  void Fault(const std::string& rule) {
    ASSERT_EQ(Sim("fault " + rule).substr(0, 2), "ok") << rule;
    ++tally.faults;
  }

  void Initialize() {
    ASSERT_TRUE(rig->Initialize()) << "INITIALIZE: " << rig->w().link()->last().restext << " | last box: "
                                   << (rig->boxes.empty() ? "" : rig->boxes.back().prompt) << " | stage " << rig->w().Stage()
                                   << " connected " << rig->w().link()->connected() << " commoff " << rig->w().Offline();
    EXPECT_TRUE(rig->OpenWindows().empty()) << rig->OpenWindows().front();
  }

  // SETTINGS: the other unit is fitted and chosen; OK activates it.
  void SwitchUnit(bool cryostat) {
    ASSERT_EQ(Sim(cryostat ? "set unit cryostat" : "set unit furnace"), "ok");
    ASSERT_EQ(Sim(cryostat ? "set temp -190" : "set temp 22"), "ok");
    rig->w().cmdSettings_Click();
    ASSERT_TRUE(RunUntil([this] { return rig->parts().settings && rig->parts().settings->isVisible(); }, 10000));
    SettingsWindow* st = rig->parts().settings.data();
    st->optCryoFurnace[cryostat ? 1 : 2]->click();
    st->cmdOK_Click();
    ASSERT_TRUE(RunUntil(
        [this, cryostat] {
          auto& w = rig->parts().settings;
          return (!w || !w->isVisible()) && (rig->s.unit == &Cryostat_Unit()) == cryostat;
        },
        60000))
        << rig->w().link()->last().restext << " settings open: " << !rig->parts().settings.isNull() << " unit: " << rig->s.unit->word()
        << " last box: " << (rig->boxes.empty() ? "" : rig->boxes.back().prompt);
    ASSERT_FALSE(rig->w().Offline()) << rig->w().link()->last().restext;
  }

  // NEW SPECIMEN and START (a cryostat first cooled to the argon prompt).
  void Start(const std::string& name) {
    ASSERT_TRUE(rig->NewSpecimen(name)) << name;
    runFile = rig->DataFile();
    if (rig->s.unit->cooledBeforeRun()) {
      ASSERT_EQ(Sim("set temp -196"), "ok");
      ASSERT_TRUE(RunUntil([this] { return rig->w().Stage() == 2; }, 30000)) << "no argon prompt";
    }
    ASSERT_TRUE(rig->w().cmdSTART->isEnabled());
    rig->w().cmdSTART_Click();
    ASSERT_TRUE(RunUntil([this] { return rig->engine().running(); }, 10000));
  }

  bool Points(int n) {
    return RunUntil([this, n] { return PointCount(rig->engine()) >= n || !rig->engine().running(); }, 60000);
  }

  void Stop() {
    rig->w().cmdSTOP_Click();
    ASSERT_TRUE(RunUntil([this] { return !rig->engine().running() && !rig->w().Suspended(); }, 60000));
  }

  bool Idle() {
    return RunUntil([this] { return !rig->engine().running() && !rig->w().Suspended(); }, 120000);
  }

  // The checks after every run; linkWorked: the heating must be off and no
  // disconnection was reported.
  void CheckRun(const std::string& what, bool linkWorked = true) {
    SCOPED_TRACE(what);
    ++tally.runs;
    // Off-line, the window forgets the saved curve; its end told how many
    // points the run measured.
    ASSERT_GE(rig->watch.ends, 1);
    const int npts = rig->watch.last.points;
    EXPECT_GE(npts, 1);
    if (!rig->w().Offline()) {
      EXPECT_EQ(PointCount(rig->engine()), npts) << "the curve on screen is the run's";
    }
    tally.points += npts;
    const std::string data = platform::ReadFile(runFile).value_or("");
    const int records = static_cast<int>(data.size()) / kRecord - 1;
    EXPECT_EQ(data.size() % kRecord, 0u);
    EXPECT_EQ(records, npts) << "data file " << runFile;
    if (records < npts) tally.lost += npts - records;
    int stale = std::max(0, records - npts);
    for (int i = 1; i <= records; ++i) {
      const double temp = Field(data, i, 0, 6);
      const double time = Field(data, i, 61, 68);
      if (temp == 0 && time == 0 && i > 1) ++stale;
      if (i == 1 && time != 0) ++stale;  // the run's own time origin
      if (i > 1 && time < Field(data, i - 1, 61, 68)) ++stale;
    }
    EXPECT_EQ(stale, 0) << data.substr(0, 5 * kRecord);
    tally.stale += stale;
    // The run's own header block in the data folder's monitor file.
    const std::string mon2 = platform::ReadFile(rig->w().files().monfile2).value_or("");
    EXPECT_NE(mon2.find("START of measurement at"), std::string::npos) << rig->w().files().monfile2;
    if (linkWorked) {
      EXPECT_EQ(rig->sim.get("heat"), "H000");
      const std::string mon = rig->Monitor();
      EXPECT_FALSE(rig->w().Offline()) << rig->w().link()->last().restext << "\n" << mon.substr(mon.size() > 1500 ? mon.size() - 1500 : 0);
    }
    EXPECT_TRUE(rig->OpenWindows().empty()) << rig->OpenWindows().front();
    if (linkWorked) {
      EXPECT_EQ(rig->Monitor().find("USB DISCONNECTED"), std::string::npos);
    }
  }

  std::unique_ptr<AppRig> rig;
  DayTally tally;
  std::string runFile;
};

TEST_F(LabDay, SpecimenAfterSpecimenWithFaultsAndWindows) {
  Initialize();

  // 1, 2: two furnace runs ended by STOP; the second exactly as the first.
  for (const char* name : {"Day-1", "Day-2"}) {
    Start(name);
    ASSERT_TRUE(Points(4));
    Stop();
    CheckRun(name);
  }
  const std::string first = platform::ReadFile(rig->folder + "data/Day-1.cur").value_or("");
  const std::string second = platform::ReadFile(rig->folder + "data/Day-2.cur").value_or("");
  EXPECT_EQ(second.substr(0, kRecord).size(), first.substr(0, kRecord).size());

  // 3: "K" refused twice in one point: the run ends with that reply.
  Start("Day-3");
  ASSERT_TRUE(Points(2));
  Fault("after 0 K error always");
  ASSERT_TRUE(Idle());
  Sim("clear faults");
  EXPECT_FALSE(EndReason(rig->engine()).empty());
  CheckRun("Day-3 refused K");

  // 4: CALIBRATE; no reply to its zeroing: off-line, the window closes.
  {
    bool clicked = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [this, &clicked] {
      auto& c = rig->parts().calib;
      if (!clicked && c && c->isVisible() && c->cmdRun->isEnabled()) {
        clicked = true;
        Fault("after 0 z silence");
        c->cmdRun_Click();
      }
    });
    driver.start(50);
    QTimer::singleShot(0, [this] { rig->w().cmdCalib_Click(); });
    ASSERT_TRUE(RunUntil([this] { return rig->w().Offline() && !rig->parts().calib; }, 90000));
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(rig->OpenWindows().empty()) << rig->OpenWindows().front();
    EXPECT_FALSE(rig->w().timTestLoop->isActive()) << "no idle tick on a closed port";
    Sim("clear faults");
  }
  Initialize();

  // 5: a furnace run after the failure, ended by STOP.
  Start("Day-5");
  ASSERT_TRUE(Points(3));
  Stop();
  CheckRun("Day-5 after calibration failure");

  // 5b: the data folder goes away during a run: the run goes on (heating
  // and temperature under control), the operator is told without a modal
  // box, and SAVE writes every point to another file.
  Start("Day-5b");
  ASSERT_TRUE(Points(2));
  const std::string dataDir = rig->folder + "data";
  ASSERT_EQ(std::rename(dataDir.c_str(), (dataDir + ".away").c_str()), 0);
  ++tally.faults;
  const std::size_t heatsBefore = std::stoul(rig->sim.get("count H"));
  ASSERT_TRUE(Points(5));
  EXPECT_TRUE(rig->engine().running()) << "the run goes on";
  EXPECT_GT(std::stoul(rig->sim.get("count H")), heatsBefore + 2) << "the heating stays under control";
  EXPECT_FALSE(rig->notices.empty());
  Stop();
  EXPECT_EQ(rig->sim.get("heat"), "H000");
  ASSERT_TRUE(rig->w().cmdSave->isEnabled()) << "unsaved points: SAVE is offered";
  EXPECT_FALSE(rig->w().cmdNEW->isEnabled());
  const int measured = PointCount(rig->engine());
  rig->saveAs = rig->folder + "Day-5b-rescued.cur";
  rig->w().cmdSave_Click();
  ASSERT_EQ(std::rename((dataDir + ".away").c_str(), dataDir.c_str()), 0);
  const std::string rescued = platform::ReadFile(rig->saveAs).value_or("");
  EXPECT_EQ(static_cast<int>(rescued.size()) / kRecord - 1, measured);
  if (static_cast<int>(rescued.size()) / kRecord - 1 < measured) tally.lost += measured;
  ++tally.runs;
  tally.points += measured;
  EXPECT_TRUE(rig->w().cmdNEW->isEnabled());

  // 6: SETTINGS open; the instrument stops answering: off-line, the window
  // closes and nothing it held is applied.
  rig->w().cmdSettings_Click();
  ASSERT_TRUE(RunUntil([this] { return rig->parts().settings && rig->parts().settings->isVisible(); }, 10000));
  const std::string savBefore = platform::ReadFile(rig->folder + "Quirel.sav").value_or("");
  Fault("silence always");
  ASSERT_TRUE(RunUntil([this] { return rig->w().Offline() && !rig->parts().settings; }, 90000));
  EXPECT_TRUE(rig->OpenWindows().empty()) << rig->OpenWindows().front();
  EXPECT_EQ(platform::ReadFile(rig->folder + "Quirel.sav").value_or(""), savBefore);
  Sim("clear faults");
  Initialize();

  // 7: the sensor fails during a run.
  Start("Day-7");
  ASSERT_TRUE(Points(2));
  Fault("sensor-open always");
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(rig->s.temperr);
  Sim("clear faults");
  CheckRun("Day-7 sensor");
  // The sensor answers again: the idle supervision clears the fault.
  ASSERT_TRUE(RunUntil([this] { return !rig->s.temperr && rig->w().cmdNEW->isEnabled(); }, 30000));

  // 8: a furnace run to its own end (forced through the maximum and back).
  Start("Day-8");
  ASSERT_TRUE(Points(2));
  EXPECT_TRUE(Shows("Heating to 700", "phase-heating")) << rig->w().lblInstruction->text().toStdString();
  ASSERT_EQ(Sim("set temp 720"), "ok");
  ASSERT_TRUE(RunUntil([this] { return HeatingPhase(rig->engine()) == 1 || !rig->engine().running(); }, 60000));
  EXPECT_TRUE(Shows("Cooling to", "phase-cooling")) << rig->w().lblInstruction->text().toStdString();
  ASSERT_EQ(Sim("set temp 30"), "ok");
  ASSERT_TRUE(Idle());
  CheckRun("Day-8 own end");
  bool success = false;
  for (const auto& b : rig->boxes) success |= b.prompt.rfind("TEMPERATURE VARIATION CURVE WAS SUCCESSFULLY MEASURED.", 0) == 0;
  EXPECT_TRUE(success);

  // 9, 10: the cryostat is fitted; one run ended by STOP, one by its end.
  SwitchUnit(true);
  Start("Day-9");
  ASSERT_TRUE(Points(3));
  EXPECT_TRUE(Shows("Warming to", "phase-cryostat")) << rig->w().lblInstruction->text().toStdString();
  Stop();
  CheckRun("Day-9 cryostat STOP");
  Start("Day-10");
  ASSERT_TRUE(Points(2));
  ASSERT_EQ(Sim("set temp 5"), "ok");
  ASSERT_TRUE(Idle());
  CheckRun("Day-10 cryostat own end");

  // Back to the furnace.
  SwitchUnit(false);
  Start("Day-11");
  ASSERT_TRUE(Points(3));
  Stop();
  CheckRun("Day-11 furnace again");

  // 12: the cable is pulled during a run: off-line with the one true
  // disconnection message, and every measured point on disk.
  Start("Day-12");
  ASSERT_TRUE(Points(3));
  Fault("gone");
  ASSERT_TRUE(RunUntil([this] { return rig->w().Offline() && !rig->engine().running() && !rig->w().Suspended(); }, 60000));
  CheckRun("Day-12 cable pulled", false);
  EXPECT_NE(rig->Monitor().find("USB DISCONNECTED"), std::string::npos);
  EXPECT_TRUE(rig->w().cmdINIT->isVisible() && rig->w().cmdINIT->isEnabled());
  std::printf("lab-day: runs=%d faults=%d points=%d lost=%d stale=%d\n", tally.runs, tally.faults, tally.points,
              tally.lost, tally.stale);
  EXPECT_GE(tally.runs, 8);
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(tally.stale, 0);
}

// The operator closes the window while the idle tick waits for a reply: the
// exit comes after the exchange, never under it.
TEST_F(LabDay, ExitWhileAnIdleTickWaits) {
  Initialize();
  // Each "T" of the idle tick answers late, so the close meets it waiting.
  Fault("after 0 T slow:0.3 always");
  bool closed = false, exitedInside = true;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [this, &closed, &exitedInside] {
    if (closed || rig->w().link()->waiting() == 0 || !rig->w().Suspended() || rig->w().link()->last().cmd != "T") return;
    closed = true;
    rig->w().close();
    exitedInside = rig->w().exited();
  });
  driver.start(5);
  ASSERT_TRUE(RunUntil([this] { return rig->w().exited(); }, 30000));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(exitedInside) << "the exit must wait for the exchange";
  const std::string mon = rig->Monitor();
  const auto quit = mon.rfind("QUIT");
  ASSERT_NE(quit, std::string::npos) << mon;
  EXPECT_EQ(mon.find("USB DISCONNECTED"), std::string::npos) << mon;
  EXPECT_EQ(mon.find("Cmd: R Dec: 82", quit), std::string::npos) << mon.substr(quit);
  EXPECT_EQ(rig->sim.get("active"), "0") << "the unit is deactivated";
}

// ABORT in the initialisation window while an exchange waits: the abort
// follows once it returned; no false disconnection.
TEST_F(LabDay, AbortDuringAnInitialisationExchange) {
  Fault("after 0 chr16 slow:0.3 always");
  bool aborted = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [this, &aborted] {
    auto& d = rig->parts().init;
    if (aborted || !d || rig->w().link()->waiting() == 0 || !d->okButton()->isEnabled() ||
        rig->w().link()->last().cmd != std::string(1, '\x10'))
      return;
    aborted = true;
    d->okButton()->click();
  });
  driver.start(5);
  QTimer::singleShot(0, [this] { rig->w().cmdINIT_Click(); });
  ASSERT_TRUE(RunUntil([this, &aborted] { return aborted && !rig->parts().init; }, 60000));
  EXPECT_TRUE(rig->w().Offline());
  const std::string mon = rig->Monitor();
  EXPECT_EQ(mon.find("USB DISCONNECTED"), std::string::npos) << mon;
  EXPECT_NE(mon.find("Aborted by Sumer Cmd |"), std::string::npos) << mon;
  EXPECT_TRUE(rig->OpenWindows().empty()) << rig->OpenWindows().front();
  // And INITIALIZE works again.
  Sim("clear faults");
  Initialize();
}

// The coil-drift wait is open when the instrument stops answering: the
// program closes it and goes off-line; INITIALIZE works again.
TEST_F(LabDay, OfflineWithTheCoilDriftWaitOpen) {
  rig->s.settings.waitshow = true;
  bool faulted = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [this, &faulted] {
    if (!faulted && rig->parts().wait && rig->parts().wait->isVisible()) {
      faulted = true;
      Fault("silence always");
    }
  });
  driver.start(20);
  QTimer ok;
  QObject::connect(&ok, &QTimer::timeout, [this] {
    auto& d = rig->parts().init;
    if (d && d->finished() && d->okButton()->isEnabled()) d->okButton()->click();
  });
  ok.start(50);
  rig->w().cmdINIT_Click();  // returns when the wait window has closed
  ASSERT_TRUE(RunUntil([this] { return rig->w().Offline(); }, 60000));
  EXPECT_TRUE(faulted);
  EXPECT_FALSE(rig->parts().wait->isVisible());
  EXPECT_TRUE(rig->OpenWindows().empty()) << rig->OpenWindows().front();
  EXPECT_FALSE(rig->w().timTestLoop->isActive());
  Sim("clear faults");
  rig->s.settings.waitshow = false;
  Initialize();
}

// The calibration window is laid out before its first exchange waits, and
// the routine's first reply does not come: the window closes with the
// switch to off-line, and STOP has nothing left to report.
TEST_F(LabDay, CalibrationWindowFirstShownAtItsSize) {
  Initialize();
  QSize first;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [this, &first] {
    auto& c = rig->parts().calib;
    if (first.isEmpty() && c && c->isVisible()) first = c->size();
    if (c && c->isVisible() && c->cmdRun->isEnabled()) c->cmdCancel_Click();
  });
  driver.start(1);
  rig->w().cmdCalib_Click();
  ASSERT_FALSE(first.isEmpty());
  EXPECT_GE(first.width(), 300);
  EXPECT_GE(first.height(), 200);
  EXPECT_FALSE(rig->w().Offline());
  EXPECT_TRUE(rig->w().timTestLoop->isActive());
}

// Enter while the plot options are shown applies the typed limits; it
// never starts a run (and its heating).
TEST_F(LabDay, EnterWithThePlotOptionsShownApplies) {
  Initialize();
  ASSERT_TRUE(rig->NewSpecimen("Enter-1"));
  ASSERT_TRUE(rig->w().cmdSTART->isEnabled());
  PlotView& plot = *rig->parts().plot;
  plot.togglePanel();
  ASSERT_TRUE(plot.panelShown());
  plot.controls().txtXmax->setText("300");
  EXPECT_TRUE(rig->w().Form_KeyDown(Qt::Key_Return, Qt::NoModifier));
  EXPECT_FALSE(rig->engine().running());
  EXPECT_FALSE(plot.controls().chkAutoScale->isChecked()) << "Apply took the typed limits";
  // Hidden again, Enter is START as always.
  plot.togglePanel();
  EXPECT_TRUE(rig->w().Form_KeyDown(Qt::Key_Return, Qt::NoModifier));
  EXPECT_TRUE(RunUntil([this] { return rig->engine().running(); }, 5000));
  Stop();
}

// SIGTERM (logout, shutdown) while a point waits, for its temperature, its
// zeroing or its measurement's stream: the point is cut short and the switch-off is the
// next command on the wire, then the unit is deactivated, every stored point
// is on disk, and no false fault is recorded.
class SignalDuringARun : public LabDay, public ::testing::WithParamInterface<const char*> {};

TEST_P(SignalDuringARun, TheHeatingGoesOffAtOnce) {
  const std::string cmd = GetParam();
  ExitOnSignals();
  Initialize();
  Start("Signal-" + cmd);
  ASSERT_TRUE(Points(3));
  const std::string logPath = rig->folder + "Quirel.log";
  std::size_t logAtSignal = 0;
  bool raised = false;
  QElapsedTimer sinceSignal;
  qint64 switchedOffAfterMs = -1;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&, this] {
    if (raised) {
      if (switchedOffAfterMs < 0 && rig->sim.get("heat") == "H000") switchedOffAfterMs = sinceSignal.elapsed();
      return;
    }
    if (rig->w().link()->waiting() == 0 || rig->w().link()->last().cmd != cmd) return;
    raised = true;
    logAtSignal = platform::ReadFile(logPath).value_or("").size();
    sinceSignal.start();
    std::raise(SIGTERM);
  });
  driver.start(2);
  ASSERT_TRUE(RunUntil([this] { return rig->w().exited(); }, 60000));
  EXPECT_TRUE(raised);
  // The simulator's heater at 0, this many real milliseconds after the
  // signal (at the instrument's pace with QUIREL_RIG_SCALE=1).
  RecordProperty("switched_off_after_ms", static_cast<int>(switchedOffAfterMs));
  std::printf("signal during \"%s\": heating off after %lld ms\n", cmd.c_str(), static_cast<long long>(switchedOffAfterMs));
  EXPECT_EQ(rig->sim.get("heat"), "H000");
  EXPECT_EQ(rig->sim.get("active"), "0");
  const std::vector<std::string> sent = Sent(platform::ReadFile(logPath).value_or(""), logAtSignal);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "H000") << "the switch-off is the next command after the signal";
  const std::string data = platform::ReadFile(runFile).value_or("");
  EXPECT_EQ(static_cast<int>(data.size()) / kRecord - 1, PointCount(rig->engine()));
  EXPECT_FALSE(platform::FileExists(rig->folder + "Quirel.run")) << "the run's end removed its record";
  const std::string mon = rig->Monitor();
  EXPECT_EQ(mon.find("BAD HEATING"), std::string::npos) << mon;
  EXPECT_EQ(mon.find("NO MESSAGE RECEIVED"), std::string::npos) << mon;
  EXPECT_NE(mon.find("QUIT"), std::string::npos) << mon;
}

INSTANTIATE_TEST_SUITE_P(Phases, SignalDuringARun, ::testing::Values("T", "z", "K"), [](const auto& p) {
  const std::string cmd = p.param;
  return cmd == "T" ? "ReadingTheTemperature" : cmd == "z" ? "Zeroing" : "Measuring";
});

// SIGTERM while the end report waits for its answer (nobody is there after
// a logout): the program's own close ends the box, the exit follows, the
// unit is deactivated.
TEST_F(LabDay, SignalWhileTheEndReportIsOpen) {
  ExitOnSignals();
  Initialize();
  Start("Signal-box");
  ASSERT_TRUE(Points(2));
  rig->realBoxTitle = "Measurement finished";
  bool raised = false, stuck = false;
  QElapsedTimer since;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr || box->windowTitle() != "Measurement finished") return;
    if (!raised) {
      raised = true;
      since.start();
      std::raise(SIGTERM);
    } else if (since.elapsed() > 10000 && !stuck) {
      // The box outlived the signal: close it here, or the test would hang
      // in its event loop instead of failing.
      stuck = true;
      box->close();
      if (auto* d = qobject_cast<QDialog*>(box)) d->done(QDialog::Rejected);
    }
  });
  driver.start(10);
  rig->w().cmdSTOP_Click();
  ASSERT_TRUE(RunUntil([this] { return rig->w().exited(); }, 30000)) << "the exit waits behind the box";
  EXPECT_TRUE(raised);
  EXPECT_FALSE(stuck) << "the end report stayed open after the signal";
  EXPECT_EQ(rig->sim.get("heat"), "H000");
  EXPECT_EQ(rig->sim.get("active"), "0");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// STOP while the idle tick waits for a reply: the question comes once that
// exchange has unwound, never inside it; answered Yes outside a run, the
// program stays ready and nothing was sent inside another exchange.
TEST_F(LabDay, StopWhileAnIdleTickWaitsAsksAfterTheExchange) {
  Initialize();
  ASSERT_TRUE(rig->NewSpecimen("Stop-idle"));
  ASSERT_TRUE(rig->w().cmdSTOP->isEnabled());
  Fault("after 0 T slow:0.3 always");
  int waitingAtQuestion = -1;
  rig->answer = [this, &waitingAtQuestion](const MsgBoxRequest& r) {
    if (r.prompt == "DO YOU REALLY WANT TO STOP?") waitingAtQuestion = rig->w().link()->waiting();
    return int(mb::Yes);
  };
  bool pressed = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [this, &pressed] {
    if (pressed || rig->w().link()->waiting() == 0 || rig->w().link()->last().cmd != "T") return;
    pressed = true;
    rig->w().cmdSTOP_Click();
  });
  driver.start(2);
  ASSERT_TRUE(RunUntil([&waitingAtQuestion] { return waitingAtQuestion >= 0; }, 30000));
  EXPECT_TRUE(pressed);
  EXPECT_EQ(waitingAtQuestion, 0) << "the question opened inside a waiting exchange";
  Sim("clear faults");
  ASSERT_TRUE(rig->Quiet());
  EXPECT_FALSE(rig->w().Offline());
  EXPECT_EQ(Interleaved(platform::ReadFile(rig->folder + "Quirel.log").value_or("")), "");
}

// STOP while a point waits for its measurement ("K" and its stream): the
// point completes, the question follows, and nothing is sent between "K"
// and its reply; the run then ends with the heating off.
TEST_F(LabDay, StopWhileAPointWaitsForItsMeasurement) {
  Initialize();
  Start("Stop-point");
  ASSERT_TRUE(Points(2));
  int waitingAtQuestion = -1;
  int pointsAtQuestion = -1;
  rig->answer = [this, &waitingAtQuestion, &pointsAtQuestion](const MsgBoxRequest& r) {
    if (r.prompt == "DO YOU REALLY WANT TO STOP?") {
      waitingAtQuestion = rig->w().link()->waiting();
      pointsAtQuestion = PointCount(rig->engine());
    }
    return (r.style & 7) == mb::YesNo ? int(mb::Yes) : int(mb::Ok);
  };
  int pointsAtPress = -1;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [this, &pointsAtPress] {
    if (pointsAtPress >= 0 || rig->w().link()->waiting() == 0 || rig->w().link()->last().cmd != "K") return;
    pointsAtPress = PointCount(rig->engine());
    rig->w().cmdSTOP_Click();
  });
  driver.start(2);
  ASSERT_TRUE(Idle());
  ASSERT_GE(pointsAtPress, 0);
  EXPECT_EQ(waitingAtQuestion, 0) << "the question opened inside a waiting exchange";
  EXPECT_EQ(pointsAtQuestion, pointsAtPress + 1) << "the point in progress completes first";
  EXPECT_EQ(rig->sim.get("heat"), "H000");
  EXPECT_EQ(Interleaved(platform::ReadFile(rig->folder + "Quirel.log").value_or("")), "");
  bool aborted = false;
  for (const auto& b : rig->boxes) aborted |= b.prompt.rfind("TEMPERATURE VARIATION CURVE WAS ABORTED.", 0) == 0;
  EXPECT_TRUE(aborted);
}

// Settings OK while the idle tick waits: the tick completes (it is not cut
// short), then the settings' commands go out, one exchange after the other.
TEST_F(LabDay, SettingsOkWhileAnIdleTickWaits) {
  Initialize();
  rig->w().cmdSettings_Click();
  ASSERT_TRUE(RunUntil([this] { return rig->parts().settings && rig->parts().settings->isVisible(); }, 10000));
  SettingsWindow* st = rig->parts().settings.data();
  Fault("after 0 T slow:0.3 always");
  const std::string logPath = rig->folder + "Quirel.log";
  std::size_t logAtClick = 0;
  bool clicked = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&, this] {
    if (clicked || rig->w().link()->waiting() == 0 || rig->w().link()->last().cmd != "T") return;
    clicked = true;
    logAtClick = platform::ReadFile(logPath).value_or("").size();
    st->txtField->setText("300");
    st->cmdOK_Click();
  });
  driver.start(2);
  ASSERT_TRUE(RunUntil([this] { return rig->s.ifield == 300 && !rig->parts().settings; }, 60000))
      << rig->w().link()->last().restext << " field " << rig->s.ifield << " open " << !rig->parts().settings.isNull()
      << " clicked " << clicked << " boxes " << (rig->boxes.empty() ? "" : rig->boxes.back().prompt);
  ASSERT_TRUE(clicked);
  EXPECT_FALSE(rig->w().Offline());
  const std::string log = platform::ReadFile(logPath).value_or("");
  EXPECT_EQ(Interleaved(log), "");
  // After the click: the rest of the tick (heater, water), then the
  // settings (rotator off, state, field).
  const std::vector<std::string> after = Sent(log, logAtClick);
  const auto t = std::find(after.begin(), after.end(), "t");
  ASSERT_NE(t, after.end());
  const std::vector<std::string> tickRest(after.begin(), t);
  EXPECT_NE(std::find(tickRest.begin(), tickRest.end(), std::string(1, '\x01')), tickRest.end()) << "tick cut short";
  EXPECT_NE(std::find(tickRest.begin(), tickRest.end(), std::string(1, '\x17')), tickRest.end()) << "tick cut short";
  EXPECT_NE(std::find(t, after.end(), "F300"), after.end());
}

// The data folder fills during a run; after STOP and several idle ticks,
// SAVE is still offered, the end report said the curve is not saved, an
// exit asks first, and SAVE writes every point to another folder.
TEST_F(LabDay, UnsavedPointsStaySavableAfterIdleTicks) {
  Initialize();
  Start("Unsaved-1");
  ASSERT_TRUE(Points(2));
  const std::string dataDir = rig->folder + "data";
  ASSERT_EQ(std::rename(dataDir.c_str(), (dataDir + ".away").c_str()), 0);
  ASSERT_TRUE(Points(6));
  Stop();
  bool reportedUnsaved = false;
  for (const auto& b : rig->boxes)
    reportedUnsaved |= b.title == "Measurement finished" && b.prompt.find("THE CURVE IS NOT SAVED") != std::string::npos &&
                       b.prompt.find("SUCCESSFULLY") == std::string::npos;
  EXPECT_TRUE(reportedUnsaved);
  // Several idle ticks: each sets the panel again.
  const int before = std::stoi(rig->sim.get("count T"));
  ASSERT_TRUE(RunUntil([&] { return std::stoi(rig->sim.get("count T")) >= before + 4; }, 30000));
  ASSERT_TRUE(rig->Quiet());
  EXPECT_TRUE(rig->w().cmdSave->isEnabled()) << "SAVE is still offered";
  EXPECT_FALSE(rig->w().cmdNEW->isEnabled());
  // An exit first asks whether to drop the points; No keeps them.
  rig->answer = [](const MsgBoxRequest&) { return int(mb::No); };
  EXPECT_TRUE(rig->w().Form_QueryUnload(MainWindow::kFromControlBox));
  ASSERT_FALSE(rig->boxes.empty());
  EXPECT_NE(rig->boxes.back().prompt.find("NOT SAVED"), std::string::npos);
  rig->answer = nullptr;
  const int measured = PointCount(rig->engine());
  rig->saveAs = rig->folder + "Unsaved-1-rescued.cur";
  rig->w().cmdSave_Click();
  ASSERT_EQ(std::rename((dataDir + ".away").c_str(), dataDir.c_str()), 0);
  const std::string rescued = platform::ReadFile(rig->saveAs).value_or("");
  EXPECT_EQ(static_cast<int>(rescued.size()) / kRecord - 1, measured);
  EXPECT_TRUE(rig->w().cmdNEW->isEnabled());
}

// The program killed or signalled for real, in a process of its own, while
// the heating is on (a furnace run at each stage, inside a measurement's
// stream, the cryostat's run and its warming between runs), with the heating
// guard and the program's signal handling in place as the program has them.
// Whatever ends it, "H000" reaches the instrument within a second of its
// death, the data file holds every point, the monitor file says who switched
// off; the next start finds the record, says what was done and switches off
// through the record's port at once. A guard killed with the program (the one
// death it cannot cover) is covered by that restart.
struct KillCase {
  const char* name;
  bool cryostat;
  const char* phase;  // the run's phase at the kill; "" for the warming between runs
  int points;         // points measured in that phase first
  bool duringK;       // killed between a point's "K" and its reply
  int signal;         // what ends it
  bool stoppedFirst;  // SIGSTOP first, as for a hung program
  bool guardKilled;   // the guard killed on purpose first
};

// The program's own exit (the heating off, the file complete) or a death.
bool EndsByItsOwnExit(int sig) { return sig == SIGQUIT || sig == SIGUSR1 || sig == SIGTERM; }

class KilledDuringARun : public LabDay, public ::testing::WithParamInterface<KillCase> {
 protected:
  // The run in its own process on this rig's folder and simulator, ended by
  // `sig` once `ready` says so; the lines it printed. deathToOff: seconds
  // from the death to the simulator's heating at "H000" (-1: not within 5 s).
  std::vector<std::string> RunAndKill(const std::string& specimen, const KillCase& c,
                                      const std::function<bool(const std::vector<std::string>&)>& ready) {
    rig->session.reset();  // the folder and the instrument are the other process's now
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    std::vector<std::string> lines;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
      while (child.canReadLine()) lines.push_back(child.readLine().trimmed().toStdString());
    });
    QStringList args{QString::fromStdString(rig->folder), QString::fromStdString(rig->sim.devicePath()),
                     QString::number(rig->scale_), QString::fromStdString(specimen)};
    if (*c.phase == '\0') args << "idle";
    child.start(QUIREL_RUN_UNTIL_KILLED, args);
    const bool reached = RunUntil([&] { return ready(lines) || child.state() == QProcess::NotRunning; }, 120000);
    const bool alive = child.state() == QProcess::Running;
    EXPECT_TRUE(reached && alive) << "the run did not reach the stage to end it at: " << (lines.empty() ? "" : lines.back());
    escapesBefore = rig->sim.get("count chr27");
    heatAtKill = rig->sim.get("heat");
    const auto pid = static_cast<pid_t>(child.processId());
    if (c.guardKilled) {
      const pid_t guard = GuardPid();
      EXPECT_GT(guard, 0) << "no guard in the traffic log";
      if (guard > 0) ::kill(guard, SIGKILL);
    }
    if (alive && c.stoppedFirst) {
      ::kill(pid, SIGSTOP);
      // Hung: nothing reaches the instrument, the guard waits.
      RunUntil([] { return false; }, 1500);
      EXPECT_EQ(rig->sim.get("count chr27"), escapesBefore) << "the guard wrote while the program lived";
      EXPECT_EQ(rig->sim.get("heat"), heatAtKill);
    }
    // From the signal (the death, for a kill) to "H000" at the instrument.
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    if (alive) ::kill(pid, c.signal);
    if (alive && c.stoppedFirst && c.signal != SIGKILL) ::kill(pid, SIGCONT);
    RunUntil([&] { return rig->sim.get("heat") == "H000"; }, 5000);
    deathToOff = rig->sim.get("heat") == "H000" ? static_cast<double>(sinceSignal.elapsed()) / 1000.0 : -1;
    child.waitForFinished(30000);
    exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return lines;
  }
  // The guard's process, from the traffic log's line.
  pid_t GuardPid() {
    const std::string log = platform::ReadFile(rig->folder + "Quirel.log").value_or("");
    const std::string tag = "Heating guard watching: pid ";
    const auto at = log.rfind(tag);
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::atoi(log.c_str() + at + tag.size()));
  }
  std::string escapesBefore, heatAtKill;
  double deathToOff = -1;
  int exitCode = -1;
};

TEST_P(KilledDuringARun, TheHeatingGoesOffWithinASecondAndTheRestartSaysSo) {
  const KillCase c = GetParam();
  const bool idle = *c.phase == '\0';
  // Up to 130 degC, a minute held there, down to 60: every stage within seconds.
  ASSERT_TRUE(platform::WriteFileAtomic(rig->folder + "Quirel.sav", testing::LabConfig(130, 60, 1, 0), nullptr));
  if (c.cryostat) {
    ASSERT_EQ(Sim("set unit cryostat"), "ok");
    ASSERT_EQ(Sim("set temp -196"), "ok");
  }
  const std::string specimen = std::string("Killed-") + c.name;
  std::string countK;
  QElapsedTimer sinceK;
  bool cooled = false;
  const std::vector<std::string> lines = RunAndKill(specimen, c, [&](const std::vector<std::string>& said) {
    if (said.empty() || said.front().rfind("file ", 0) != 0) return false;
    runFile = said.front().substr(5);
    // The cryostat's nitrogen, once the specimen is opened: START follows.
    if (c.cryostat && !idle && !cooled) cooled = Sim("set temp -196") == "ok";
    if (idle) return said.back() == "idle" && rig->sim.get("heat") != "H000";
    int inPhase = -1;
    for (const std::string& l : said) {
      if (l == std::string("phase ") + c.phase) {
        inPhase = 0;
      } else if (inPhase >= 0 && l.rfind("point ", 0) == 0) {
        ++inPhase;
      }
    }
    if (inPhase < c.points) return false;
    // A point is announced just before it is written: the kill comes once
    // the file holds what was announced, so every point must be in it.
    const int announced = static_cast<int>(std::count_if(said.begin(), said.end(), [](const std::string& l) { return l.rfind("point ", 0) == 0; }));
    if (static_cast<int>(platform::ReadFile(runFile).value_or("").size()) / kRecord - 1 < announced) return false;
    // A heating to switch off (the furnace's cooling heats no more).
    if (std::string(c.phase) != "cooling" && rig->sim.get("heat") == "H000") return false;
    if (!c.duringK) return true;
    // The next "K" stalls half way: the program waits for the rest.
    if (countK.empty()) {
      countK = rig->sim.get("count K");
      EXPECT_EQ(Sim("fault stall"), "ok after 0 K stall once");
      return false;
    }
    // Killed well inside the stalled stream.
    if (!sinceK.isValid() && std::stoi(rig->sim.get("count K")) > std::stoi(countK)) sinceK.start();
    return sinceK.isValid() && sinceK.elapsed() > 300;
  });
  ASSERT_FALSE(runFile.empty());
  if (std::string(c.phase) != "cooling") {
    EXPECT_NE(heatAtKill, "H000") << "the heating was on at the death";
  }
  std::printf("%s: heating %s, ended by signal %d%s%s: H000 on the wire %.2f s after the signal\n", c.name,
              heatAtKill.c_str(), c.signal, c.stoppedFirst ? " after SIGSTOP" : "",
              c.guardKilled ? " with the guard killed first" : "", deathToOff);
  const std::string record = rig->folder + "Quirel.run";
  if (c.guardKilled) {
    EXPECT_EQ(rig->sim.get("heat"), heatAtKill) << "nobody is left to switch off";
  } else {
    EXPECT_GE(deathToOff, 0) << "no H000 within 5 s of the death";
    EXPECT_LE(deathToOff, 1.0) << "H000 within a second of the death";
  }
  const bool ownExit = EndsByItsOwnExit(c.signal);
  if (ownExit) {
    EXPECT_EQ(exitCode, 0) << "the program's own exit";
    EXPECT_FALSE(platform::FileExists(record)) << "its end removed the record";
  } else if (!c.guardKilled) {
    ASSERT_TRUE(platform::FileExists(record));
    // The guard's notes follow its "H000".
    RunUntil([&] { return platform::ReadFile(record).value_or("").find("\noff=") != std::string::npos; }, 3000);
    EXPECT_NE(platform::ReadFile(record).value_or("").find("\noff="), std::string::npos) << "the guard's note";
    EXPECT_NE(rig->Monitor().find("## Program ended with the heating on: the guard switched it off (H000, |)"),
              std::string::npos)
        << rig->Monitor();
  }
  const std::string dataAtEnd = platform::ReadFile(runFile).value_or("");
  if (!idle) {
    int printedPoints = 0;
    for (const std::string& l : lines)
      if (l.rfind("point ", 0) == 0) printedPoints = std::stoi(l.substr(6));
    EXPECT_EQ(static_cast<int>(dataAtEnd.size()) / kRecord - 1, printedPoints) << "every point is in the file";
  }

  // Started again: the record is found, the heating switched off through its
  // port before anything else, and the box says what the guard did.
  QElapsedTimer sinceStart;
  sinceStart.start();
  rig->StartAgain();
  ASSERT_TRUE(rig->w().Form_Load());
  EXPECT_EQ(rig->sim.get("heat"), "H000");
  if (!ownExit) std::printf("%s: started again, the heating at H000 %.2f s after the start\n", c.name, static_cast<double>(sinceStart.elapsed()) / 1000.0);
  rig->w().show();
  EXPECT_FALSE(platform::FileExists(record)) << "the unit acknowledged the switch-off: the record is settled";
  EXPECT_FALSE(rig->w().lblHeatWarning->isVisible());
  if (ownExit) {
    EXPECT_TRUE(rig->boxes.empty() || rig->boxes.back().title != "Unfinished measurement");
  } else {
    ASSERT_FALSE(rig->boxes.empty());
    const MsgBoxRequest& told = rig->boxes.back();
    EXPECT_EQ(told.title, "Unfinished measurement");
    if (c.guardKilled) {
      EXPECT_NE(told.prompt.find("THE HEATING WAS SWITCHED OFF NOW"), std::string::npos) << told.prompt;
    } else {
      EXPECT_NE(told.prompt.find("THE HEATING GUARD SWITCHED THE HEATING OFF"), std::string::npos) << told.prompt;
      EXPECT_NE(told.prompt.find("THE UNIT CONFIRMED THE SWITCH-OFF NOW"), std::string::npos) << told.prompt;
    }
    if (!idle) {
      EXPECT_NE(told.prompt.find(QString::fromStdString(specimen).toUpper().toStdString()), std::string::npos)
          << told.prompt;
    }
    EXPECT_NE(rig->Monitor().find("-> Unfinished run: heating switched off at start-up through "), std::string::npos);
  }
  for (QWidget* tw : QApplication::topLevelWidgets())
    if (tw != &rig->w() && tw->isVisible()) tw->close();
  EXPECT_EQ(platform::ReadFile(runFile).value_or(""), dataAtEnd) << "the file is left as the death left it";

  // A new run works (once: the furnace's first case).
  if (std::string(c.name) != "heating") return;
  Initialize();
  Start(specimen + "-again");
  ASSERT_TRUE(Points(2));
  Stop();
  EXPECT_EQ(rig->sim.get("heat"), "H000");
  EXPECT_FALSE(platform::FileExists(record));
}

INSTANTIATE_TEST_SUITE_P(
    Deaths, KilledDuringARun,
    ::testing::Values(KillCase{"heating", false, "heating", 3, false, SIGKILL, false, false},
                      KillCase{"holding", false, "holding", 1, false, SIGKILL, false, false},
                      KillCase{"cooling", false, "cooling", 2, false, SIGKILL, false, false},
                      KillCase{"measuring", false, "heating", 3, true, SIGKILL, false, false},
                      KillCase{"hung", false, "heating", 2, false, SIGKILL, true, false},
                      KillCase{"quit", false, "heating", 2, false, SIGQUIT, false, false},
                      KillCase{"usr1", false, "heating", 2, false, SIGUSR1, false, false},
                      KillCase{"sys", false, "heating", 2, false, SIGSYS, false, false},
                      KillCase{"cryostat_run", true, "warming", 2, false, SIGKILL, false, false},
                      KillCase{"cryostat_idle", true, "", 0, false, SIGKILL, false, false},
                      KillCase{"guard_killed", false, "heating", 2, false, SIGKILL, false, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A run record that cannot be used (damaged, naming a file that is gone, or
// no file at all: a folder, a named pipe, a link to a device) is told plainly,
// and the heating still goes off at once through the configured port; a
// record that then stands in the way refuses START with a box that says why.
TEST_F(LabDay, ARunRecordThatCannotBeUsedIsToldAndTheHeatingStillGoesOff) {
  const std::string record = rig->folder + "Quirel.run";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* told;
  } cases[] = {
      {"damaged", [&] { platform::WriteFileAtomic(record, std::string("QUIREL RUN RECORD 1\nfile=\x01\x02\n"), nullptr); },
       "CANNOT BE READ"},
      {"not a record", [&] { platform::WriteFileAtomic(record, std::string(3000, 'x'), nullptr); }, "CANNOT BE READ"},
      {"file gone",
       [&] {
         platform::WriteFileAtomic(record,
                                   "QUIREL RUN RECORD 1\nfile=/nonexistent/GONE.cur\nspecimen=GONE\nunit=furnace\n"
                                   "started=2026-12-13 10:00:00\nheat=42\n",
                                   nullptr);
       },
       "NOT READABLE"},
      {"a folder", [&] { QDir().mkpath(QString::fromStdString(record)); }, "THE RECORD IS A FOLDER"},
      {"a named pipe", [&] { ::mkfifo(record.c_str(), 0600); }, "THE RECORD IS A NAMED PIPE"},
      {"a link to a device", [&] { ::symlink("/dev/zero", record.c_str()); }, "THE RECORD IS A SYMBOLIC LINK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Heating when the program went: the start-up must switch it off.
    EXPECT_EQ(Sim("set temp 22"), "ok");
    c.make();
    rig->KillAndStart();
    rig->boxes.clear();
    ASSERT_TRUE(rig->w().Form_Load());
    rig->w().show();
    ASSERT_FALSE(rig->boxes.empty());
    EXPECT_EQ(rig->boxes.back().title, "Unfinished measurement");
    const std::string prompt = QString::fromStdString(rig->boxes.back().prompt).toUpper().toStdString();
    EXPECT_NE(prompt.find(c.told), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("THE HEATING WAS SWITCHED OFF NOW"), std::string::npos) << prompt;
    const std::vector<std::string> sent = Sent(platform::ReadFile(rig->folder + "Quirel.log").value_or(""), 0);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "|");
    EXPECT_EQ(rig->sim.get("heat"), "H000");
    EXPECT_TRUE(platform::NotAFile(record).empty() && !platform::FileExists(record)) << "settled";
    Initialize();
  }

  // What stands in the record's place refuses START, with the reason.
  QDir().mkpath(QString::fromStdString(record + "/inside"));
  ASSERT_TRUE(rig->NewSpecimen("Refused"));
  rig->boxes.clear();
  rig->w().cmdSTART_Click();
  ASSERT_TRUE(RunUntil([this] { return !rig->boxes.empty(); }, 10000));
  EXPECT_EQ(rig->boxes.back().title, "Measurement not started");
  EXPECT_NE(rig->boxes.back().prompt.find("is a folder, not a file"), std::string::npos) << rig->boxes.back().prompt;
  EXPECT_FALSE(rig->engine().running());
  EXPECT_TRUE(rig->w().cmdSTART->isEnabled()) << "START can be pressed again once the folder is freed";
  QDir(QString::fromStdString(record)).removeRecursively();
  rig->w().cmdSTART_Click();
  ASSERT_TRUE(RunUntil([this] { return rig->engine().running(); }, 10000));
  ASSERT_TRUE(Points(1));
  Stop();
  EXPECT_EQ(rig->sim.get("heat"), "H000");
}

}  // namespace
}  // namespace quirel
