// SPDX-License-Identifier: GPL-3.0-or-later
// A whole run against the simulator over a real pseudo-terminal: the
// program's clock and the simulator's physics both run kScale times faster
// than real time. The run engine, the supervision and the exchange are the
// program's own; only the windows are stand-ins.
#pragma once

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/spectype_window.h"
#include "link/text_format.h"
#include "run/link_failure.h"
#include "run/run_engine.h"
#include "run/supervision.h"
#include "sim/sim_process.h"
#include "tests/run/recording_main.h"
#include "tests/support/fake_instrument.h"
#include "tests/support/run_peek.h"
#include "tests/support/scripted_views.h"

namespace quirel::testing {

// The simulator gets this as its --time-scale and the program's clock is built with it, so at 100
// one program-time second in RunToEnd lasts about 10 ms of real time.
constexpr double kScale = 100.0;

// Defaults describe a furnace run; simArgs are appended after the fixed simulator arguments, so
// they come last on its command line.
struct RunSetup {
  const TemperatureUnit* unit = &Furnace_Unit();
  int itmax = 700;
  int itmin = 100;
  int iheat = 4;
  float linger = 2;
  std::vector<std::string> simArgs;
};

class WholeRun {
 public:
  // The simulator is started first. If it fails, the constructor returns with started false and
  // startError set, leaving port, clock, link and engine null, so callers must check started
  // before RunToEnd. The objects after that are built in dependency order: link needs port and
  // clock, exec needs link, ctx needs exec, sup needs ctx, and engine needs sup.
  explicit WholeRun(const RunSetup& setup) {
    std::vector<std::string> args = {"--time-scale", std::to_string(kScale), "--active", "--seed", "7", "--unit",
                                     setup.unit->word()};
    args.insert(args.end(), setup.simArgs.begin(), setup.simArgs.end());
    std::string error;
    started = sim.start(args, &error);
    startError = error;
    if (!started) return;
    // The one-entry port table maps COM1 to the simulator's pseudo-terminal, which Port_Open(1)
    // below opens.
    port = platform::MakeQtSerialPort(platform::PortTable::Parse("COM1=" + sim.devicePath() + "\n", nullptr));
    clock = platform::MakeScaledClock(kScale);
    const std::string dir = tmp.path().toStdString() + "/";
    specimen.dataFile = dir + "SAMPLE" + setup.unit->extension();
    s.unit = setup.unit;
    s.fwdate = 733270;
    s.ifreq = 1;
    s.ifield = 200;
    s.gainb = {0, 2.8f, 0.25f, 0.65f};
    s.settings.itmax = setup.itmax;
    s.settings.itmin = setup.itmin;
    s.settings.iheat = setup.iheat;
    s.settings.linger = setup.linger;
    s.settings.tminlow = -186;
    s.settings.tmaxlow = 10;
    // Worked example with the defaults: 0.7 * (700 - 100) + 100 = 520, then 520 / 10 = 52, rounded
    // and times 10 gives 520. The cap is 700 - 30 = 670, so 520 stays. With itmax 120 and itmin
    // 100, 114 rounds to 110 and is capped to 90.
    s.settings.tmedium = 10 * static_cast<int>(RoundHalfEven((0.7 * (s.settings.itmax - s.settings.itmin) + s.settings.itmin) / 10.0));
    if (s.settings.tmedium > s.settings.itmax - 30) s.settings.tmedium = s.settings.itmax - 30;
    SpecType_Ok({s.unit, s.ifield, s.ifreq}, specimen, 1, "EMPTYF");
    link = std::make_unique<Link>(s, *port, *clock, ui, log);
    link->files().apppath = dir;
    link->files().datpath = dir;
    link->files().monfile = dir + "QUIREL#.MON";
    link->files().monfile2 = dir + "QUIREL1.MON";
    exec = std::make_unique<HandledExecutor>(*link);
    ctx = std::make_unique<AppContext>(AppContext{s, *link, *config, *clock, log, main, *exec});
    sup = std::make_unique<Supervision>(*ctx, supHost);
    engine = std::make_unique<RunEngine>(*ctx, *sup, view);
    // These callbacks dereference engine, so they are set only after engine exists.
    supHost.cryoPrompt = [this] { engine->Cryo_Prompt(); };
    supHost.runActive = [this] { return engine->running(); };
    supHost.stopAsked = [this] { return engine->stopAsked(); };
    supHost.idleReset = [this] { engine->Idle_Reset(); };
    link->Port_Open(1);
    link->Set_Connected(true);
  }

  // Ticks once a program-time second until the run is over or the real-time
  // watchdog fires. Returns false on the watchdog.
  bool RunToEnd(double realLimitSec = 240) {
    QElapsedTimer watchdog;
    watchdog.start();
    // Being offline also ends the loop and returns true, so a caller tells a lost link from a
    // finished run through link->offline().
    while ((*engine).running() && !link->offline()) {
      engine->Tick();
      // Events are processed until one program second has passed on the scaled clock, so the
      // simulator's replies are handled between Ticks.
      const float t0 = clock->Timer();
      while (platform::Elapsed(t0, clock->Timer()) < 1.0f) clock->WaitEvents(1.0);
      if (static_cast<double>(watchdog.elapsed()) > realLimitSec * 1000) return false;
    }
    return true;
  }

  std::string LastHeat() { return sim.get("heat"); }

  QTemporaryDir tmp;
  sim::SimProcess sim;
  bool started = false;
  std::string startError;
  SharedState s;
  Specimen specimen;
  std::unique_ptr<platform::SerialPort> port;
  std::unique_ptr<platform::Clock> clock;
  RecordingUi ui;
  RecordingMain main;
  TrafficLog log;
  // Config is built by a member initializer from s and log, which are declared above it and so
  // already exist; it is therefore ready before the constructor body dereferences it for ctx.
  std::unique_ptr<Config> config = std::make_unique<Config>(s, &log);
  std::unique_ptr<Link> link;
  std::unique_ptr<HandledExecutor> exec;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<Supervision> sup;
  testing::ScriptedSupervisionHost supHost;
  testing::ScriptedRunView view;
  std::unique_ptr<RunEngine> engine;
};

}  // namespace quirel::testing
