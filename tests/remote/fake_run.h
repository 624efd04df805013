// SPDX-License-Identifier: GPL-3.0-or-later
// A furnace run in fake time against the scripted furnace (no simulator, no
// window): the real run engine and supervision, the data file in a
// temporary folder. Two runs of the same length write the same bytes, so
// one with the web view serving hostile clients can be compared with one
// without it.
#pragma once

#include <QTemporaryDir>
#include <string>

#include "dialogs/spectype_window.h"
#include "link/app_context.h"
#include "link/config.h"
#include "link/exchange.h"
#include "link/executor.h"
#include "run/link_failure.h"
#include "run/run_engine.h"
#include "run/supervision.h"
#include "tests/run/recording_main.h"
#include "tests/support/fake_instrument.h"
#include "tests/support/scripted_furnace.h"
#include "tests/support/scripted_views.h"
#include "tests/support/bridge_access.h"

namespace quirel::testing {

class FakeRun {
 public:
  FakeRun() {
    const std::string dir = tmp.path().toStdString() + "/";
    link.files().apppath = dir;
    link.files().datpath = dir;
    link.files().monfile = dir + "QUIREL#.MON";
    link.files().monfile2 = dir + "QUIREL1.MON";
    specimen.dataFile = dir + "WEB-1.cur";
    specimen.title = "WEB-1";
    s.gainb[1] = 2.8f;
    s.settings.itmax = 700;
    s.settings.itmin = 40;
    InstrumentReady(s);
    link.Set_Connected(true);
    SpecType_Ok({s.unit, s.ifield, s.ifreq}, specimen, 1, "EF");
    port.Open(1);
    supHost.cryoPrompt = [this] { engine.Cryo_Prompt(); };
    supHost.runActive = [this] { return engine.running(); };
    supHost.stopAsked = [this] { return engine.stopAsked(); };
    // STOP is answered Yes.
    view.askCustom = [](const std::string&, int, const std::string&, int, const std::string&) { return mb::Yes; };
  }

  // START, then points ticks one program second apart, then STOP.
  void Run(int points) {
    engine.Start(specimen);
    while (engine.running() && engine.run()->ipt < points) Tick();
    testing::InPlan(exec, [&] { engine.Stop_Ask(); });
  }

  void Tick() {
    engine.Tick();
    clock.Advance(1.0);
    RebaseRunTime(engine.run(), 1.0);
    port.commands.clear();
    port.writes.clear();
    port.writeTimes.clear();
  }

  QTemporaryDir tmp;
  SharedState s;
  Specimen specimen;
  FakeClock clock;
  FakePort port{clock};
  Furnace furnace{port};
  QuietUi ui;
  RecordingMain main;
  TrafficLog log;
  Link link{s, port, clock, ui, log};
  Config config{s, &log};
  HandledExecutor exec{link};
  AppContext ctx{s, link, config, clock, log, main, exec};
  ScriptedSupervisionHost supHost;
  Supervision sup{ctx, supHost};
  ScriptedRunView view;
  RunEngine engine{ctx, sup, view};
};

}  // namespace quirel::testing
