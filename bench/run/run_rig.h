// SPDX-License-Identifier: GPL-3.0-or-later
// A whole program minus the instrument's own time: the real run engine and
// supervision, driven tick by tick against a scripted furnace in fake time
// (waits for the instrument cost nothing), with the real plot and point
// table wired to the engine as the main window wires them, shown offscreen
// and repainted between ticks.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/spectype_window.h"
#include "display/plot_view.h"
#include "display/point_table.h"
#include "platform/files.h"
#include "app/app_wiring.h"
#include "run/run_engine.h"
#include "app/session.h"
#include "run/supervision.h"
#include "tests/support/fake_instrument.h"
#include "tests/support/lab_config.h"
#include "tests/support/run_peek.h"
#include "tests/support/scripted_furnace.h"
#include "tests/support/scripted_views.h"

namespace quirel::bench {

class QuietMain : public MainWindowApi {
 public:
  int stage = 0;
  int Stage() const override { return stage; }
  void Stage_Set(int st) override {
    stage = st;
    Commands_Set(st);
  }
  void Commands_Set(int) override {}
  void Ready(bool) override {}
  void Status_Display(bool) override {}
  void StatusBar_Enabled(bool) override {}
  void SetStatusColor(unsigned) override {}
  void Form_Clear() override {}
  void EnableTestLoop(bool) override {}
  void EnableClock(bool) override {}
  void SetCurrStat(int, const std::string&, long, long) override {}
  void DisableStop() override {}
  void StopAsked() override {}
};

using testing::Furnace;
using testing::InstrumentReady;
using testing::RebaseRunTime;
using testing::SecondsPerPoint;

class RunRig {
 public:
  // points: the run's length; the run stamps them over nine hours.
  // A longer run keeps a little time in hand before the nine-hour limit.
  explicit RunRig(int points = 32400)
      : secondsPerPoint_(SecondsPerPoint(points)), furnace{port, points} {
    const std::string dir = tmp_.path().toStdString() + "/";
    link.files().apppath = dir;
    link.files().datpath = dir;
    link.files().monfile = dir + "QUIREL#.MON";
    link.files().monfile2 = dir + "QUIREL1.MON";
    specimen.dataFile = dir + "BENCH.cur";
    s.gainb[1] = 2.8f;
    s.settings.itmax = 700;
    s.settings.itmin = 40;
    InstrumentReady(s);
    SpecType_Ok({s.unit, s.ifield, s.ifreq}, specimen, 1, "EF");
    port.Open(1);
    Wire();
  }

  // The display part of the main window's wiring, as the program has it.
  void Wire() {
    auto* layout = new QHBoxLayout(&window);
    plot = new PlotView;
    table = new PointTable;
    plot->setShowMessages(false);
    layout->addWidget(plot, 3);
    layout->addWidget(table, 1);
    window.resize(1600, 800);
    window.show();
    supHost.cryoPrompt = [this] { engine.Cryo_Prompt(); };
    supHost.runActive = [this] { return engine.running(); };
    supHost.stopAsked = [this] { return engine.stopAsked(); };
    display.onPoint = [this](const RunPoint& p) {
      Sync();
      plot->addPoint(p.index);
      table->showPoint(p.index, engine.run()->sharedPoints());
    };
    engine.AddObserver(display);
    view.plotReset = [this] {
      Sync();
      plot->autoLimits();
      plot->showCurve();
    };
    Sync();
    plot->autoLimits();
    plot->showCurve();
    table->clear();
    QCoreApplication::processEvents();
  }

  void Sync() { Plot_Inputs(s, engine.run(), engine.run() ? &engine.run()->specimen : &specimen, plot->inputs()); }
  RunEngine& Engine() { return engine; }
  int points() { return Engine().run() ? Engine().run()->ipt : 0; }

  void Start() { engine.Start(specimen); }

  // One timTestLoop tick (the point) and the rest of the one-second
  // interval; then the event loop's turn (repaints), as between two real
  // ticks.
  void Step() {
    engine.Tick();
    clock.Advance(1.0);
  }
  void Settle() {
    QCoreApplication::processEvents();
    RebaseRunTime(Engine().run(), secondsPerPoint_);
    // The fake port's own records of the traffic are the harness's, not
    // the program's.
    port.commands.clear();
    port.writes.clear();
    port.writeTimes.clear();
  }

  std::string failure;  // nothing can refuse here: the engine is started directly
  double secondsPerPoint_ = 1.0;
  QTemporaryDir tmp_;
  SharedState s;
  Specimen specimen;
  testing::FakeClock clock;
  testing::FakePort port{clock};
  Furnace furnace;
  testing::QuietUi ui;
  QuietMain main;
  TrafficLog log;
  Link link{s, port, clock, ui, log};
  Config config{s, &log};
  HandledExecutor exec{link};
  AppContext ctx{s, link, config, clock, log, main, exec};
  testing::ScriptedSupervisionHost supHost;
  Supervision sup{ctx, supHost};
  testing::ScriptedRunView view;
  RunEngine engine{ctx, sup, view};
  // The plot and the point table as the run's observer.
  testing::PointWatch display;
  QWidget window;
  PlotView* plot = nullptr;
  PointTable* table = nullptr;
};

// The whole program as main() builds it: a Session with its main window at
// the program's size, the configuration read from its folder, the specimen
// opened and the run started through the window's own commands, ticked as
// its timers tick it. Only the instrument is scripted (the furnace above,
// in fake time) and the desktop's dialogs answered.
class ProgramRig {
 public:
  RunEngine& Engine() { return session->parts().engine; }
  int points() { return Engine().run() ? Engine().run()->ipt : 0; }
  explicit ProgramRig(int points = 32400) : secondsPerPoint_(SecondsPerPoint(points)) {
    folder_ = tmp_.path().toStdString() + "/";
    QDir().mkpath(QString::fromStdString(folder_ + "data"));
    if (!platform::WriteFileAtomic(folder_ + "Quirel.sav", testing::LabConfig(), nullptr))
      failure = "cannot write the configuration";
    files.apppath = folder_;
#ifdef QUIREL_SOURCE_DIR
    // The pictures an installed program finds beside it (the LEDs, the
    // panel's arrows), read as the program reads them.
    QDir().mkpath(QString::fromStdString(folder_ + "pics"));
    for (const QString& f : QDir(QUIREL_SOURCE_DIR "/resources/pics").entryList(QDir::Files))
      QFile::copy(QUIREL_SOURCE_DIR "/resources/pics/" + f, QString::fromStdString(folder_ + "pics/") + f);
#endif
    s.settings.waitshow = false;
    auto fake = std::make_unique<testing::FakePort>(clock);
    port = fake.get();
    furnace = std::make_unique<Furnace>(*port, points);
    MainWindowEnv env;
    env.defaultDataFolder = folder_ + "data/";
    env.messageBox = [this](const MsgBoxRequest& r) {
      boxes.push_back(r.title + ": " + r.prompt);
      return (r.style & 7) == mb::YesNo ? mb::Yes : (r.style & 7) == mb::RetryCancel ? mb::Cancel : mb::Ok;
    };
    env.notice = [this](const std::string& title, const std::string& text) {
      if (!text.empty()) boxes.push_back(title + ": " + text);
    };
    env.terminate = [](int) {};
    env.beep = [](int, int) {};
    env.playWav = [](const std::string&) { return true; };
    env.askSaveAs = [](const std::string&) { return std::string(); };
    env.askDataFile = [this](const std::string&, const std::string&, const std::string&) {
      return folder_ + "data/BENCH";
    };
    env.specType = [](const SpecTypeInputs& in, Specimen& sp) {
      SpecType_Ok(in, sp, 1, "EF");
      return true;
    };
    session = std::make_unique<Session>(s, files, clock, std::move(fake), env, 0xF0F0F0);
    MainWindow& w = session->window();
    if (!w.Form_Load()) failure = "the start-up refused: " + Boxes();
    w.show();
    port->Open(1);
    InstrumentReady(s);
    w.link()->Set_Connected(true);
    w.Stage_Set(1);
    w.Ready(true);
    QCoreApplication::processEvents();
  }

  // Ten idle minutes (the coil-drift wait after INITIALIZE), then NEW
  // SPECIMEN and START through the window; its timers are ticked here, one
  // program second a tick.
  void Start() {
    MainWindow& w = session->window();
    w.timTestLoop->stop();
    w.timTime->stop();
    for (int second = 0; second < idleSeconds && failure.empty(); ++second) {
      Step();
      Settle();
      if (w.Offline()) failure = "the idle ticks lost the instrument: " + Boxes();
    }
    if (afterIdle) afterIdle();
    // The idle ticks read the temperature too: the furnace's nine hours
    // start with the run.
    furnace->reading = 0;
    furnace->temp = 25;
    w.cmdNEW_Click();
    if (!session->parts().specimen.current()) failure = "NEW SPECIMEN opened no file: " + Boxes();
    w.cmdSTART_Click();
    w.timTestLoop->stop();
    w.timTime->stop();
    if (!Engine().running()) failure = "START did not start the run: " + Boxes();
  }

  // timTestLoop's and timTime's ticks, the rest of the second, then the
  // event loop's turn (repaints).
  void Step() {
    session->parts().TestLoopTick();
    session->parts().ClockTick();
    clock.Advance(1.0);
  }
  void Settle() {
    QCoreApplication::processEvents();
    RebaseRunTime(Engine().run(), secondsPerPoint_);
    port->commands.clear();
    port->writes.clear();
    port->writeTimes.clear();
  }

  std::string Boxes() const {
    std::string all;
    for (const auto& b : boxes) all += "[" + b + "] ";
    return all;
  }

  std::string failure;
  std::vector<std::string> boxes;
  std::function<void()> afterIdle;  // called between the idle minutes and NEW SPECIMEN
  int idleSeconds = 600;            // the idle minutes before NEW SPECIMEN
  Session& app() { return *session; }
  SharedState s;
  ProgramFiles files;  // handed to the session
  testing::FakeClock clock;
  testing::FakePort* port = nullptr;

 private:
  double secondsPerPoint_;
  QTemporaryDir tmp_;
  std::string folder_;
  std::unique_ptr<Furnace> furnace;
  std::unique_ptr<Session> session;
};

}  // namespace quirel::bench
