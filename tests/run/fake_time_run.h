// SPDX-License-Identifier: GPL-3.0-or-later
// A whole run in fake time: the simulator in the test's process (fixed seed)
// behind a serial port, the program's run engine, supervision and exchange,
// windows replaced by recording stand-ins. A run of an hour takes well under
// a second and gives the same bytes every time.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <map>
#include <string>

#include "dialogs/spectype_window.h"
#include "link/text_format.h"
#include "platform/files.h"
#include "run/link_failure.h"
#include "run/run_engine.h"
#include "run/supervision.h"
#include "tests/run/recording_main.h"
#include "tests/support/fake_instrument.h"
#include "tests/support/run_peek.h"
#include "tests/support/scripted_views.h"
#include "tests/support/sim_port.h"

namespace quirel::testing {

struct FakeRunSettings {
  int itmax = 300, itmin = 100, iheat = 4;
  float linger = 1;
  int tminlow = -186, tmaxlow = 10;
  bool simFurnace = true;  // the simulated hardware: furnace, else cryostat
};

class FakeTimeRun {
 public:
  FakeTimeRun(const TemperatureUnit& unit, const FakeRunSettings& set)
      : port(clock, SimConfigFor(set)), link(s, port, clock, ui, log) {
    clock.step = 0.01;
    dir = tmp.path().toStdString() + "/";
    link.files().apppath = dir;
    link.files().datpath = dir;
    link.files().monfile = dir + "QUIREL#.MON";
    link.files().monfile2 = dir + "QUIREL1.MON";
    specimen.dataFile = dir + "SAMPLE" + unit.extension();
    s.unit = &unit;
    s.fwdate = 733270;
    s.ifreq = 1;
    s.ifield = 200;
    s.gainb = {0, 2.8f, 0.25f, 0.65f};
    s.settings.itmax = set.itmax;
    s.settings.itmin = set.itmin;
    s.settings.iheat = set.iheat;
    s.settings.linger = set.linger;
    s.settings.tminlow = set.tminlow;
    s.settings.tmaxlow = set.tmaxlow;
    s.settings.tmedium = 10 * static_cast<int>(RoundHalfEven((0.7 * (s.settings.itmax - s.settings.itmin) + s.settings.itmin) / 10.0));
    if (s.settings.tmedium > s.settings.itmax - 30) s.settings.tmedium = s.settings.itmax - 30;
    SpecType_Ok({s.unit, s.ifield, s.ifreq}, specimen, 1, "EMPTYF");
    supHost.cryoPrompt = [this] { engine.Cryo_Prompt(); };
    supHost.runActive = [this] { return engine.running(); };
    supHost.idleReset = [this] { engine.Idle_Reset(); };
    supHost.stopAsked = [this] { return engine.stopAsked(); };
    link.Port_Open(1);
    link.Set_Connected(true);
  }

  // One tick of the one-second timer, then the rest of its second.
  void Tick() {
    engine.Tick();
    const float t0 = clock.Timer();
    while (platform::Elapsed(t0, clock.Timer()) < 1.0f) clock.WaitEvents(1.0);
  }

  // START (after the preparation of a unit cooled before its run) and ticks
  // until the run ends; a bound in program time makes a run that never ends
  // fail instead of hanging.
  void RunToEnd() {
    if (s.unit->cooledBeforeRun()) {
      sup.CryostatCooling(true);
      for (int i = 0; i < 120 && main.stage != 2; ++i) Tick();
      EXPECT_EQ(main.stage, 2) << "START was not offered";
    }
    engine.Start(specimen);
    EXPECT_TRUE(engine.running());
    for (int i = 0; i < 6 * 3600 && engine.running() && !link.offline(); ++i) Tick();
    EXPECT_FALSE(engine.running()) << "the run did not end";
    EXPECT_FALSE(link.offline()) << link.last().restext;
  }

  // The run's folder: file name -> bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const QString& f : QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden))
      files[f.toStdString()] = platform::ReadFile(dir + f.toStdString()).value_or("<unreadable>");
    return files;
  }

  QTemporaryDir tmp;
  std::string dir;
  FakeClock clock{36000.0, QDate(2026, 12, 12)};
  SimPort port;
  SharedState s;
  Specimen specimen;
  RecordingUi ui;
  RecordingMain main;
  TrafficLog log;
  Config config{s, &log};
  Link link;
  HandledExecutor exec{link};
  AppContext ctx{s, link, config, clock, log, main, exec};
  ScriptedSupervisionHost supHost;
  ScriptedRunView view;
  Supervision sup{ctx, supHost};
  RunEngine engine{ctx, sup, view};

 private:
  static sim::SimConfig SimConfigFor(const FakeRunSettings& set) {
    sim::SimConfig cfg;
    cfg.furnace = set.simFurnace;
    cfg.activeAtStart = true;
    cfg.seed = 7;
    cfg.physics.cryoStart = -192;
    return cfg;
  }
};

}  // namespace quirel::testing
