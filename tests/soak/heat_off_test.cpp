// SPDX-License-Identifier: GPL-3.0-or-later
// A fault the soak found, kept as a plain case until it is fixed.
//
// Under load the switch-off at the end of a run reached the simulator as
// "000" alone: the "H" written 0.2 s (program time) earlier, and the Escape
// before it, were gone, apparently discarded by the output-buffer clear that
// precedes every write while they had not left the port yet. The unit
// answered each "0" with "## BAD COMMAND"; the run took the first as the
// answer to "H000", read the heating check ("... H034") and the state
// ("... P034") without noticing, and reported "SUCCESSFULLY MEASURED" with
// the heating still on.
//
// Here a scripted bridge answers the first switch-off the same way, so the
// case does not depend on the machine's load.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdint>

#include "run/link_failure.h"
#include "dialogs/spectype_window.h"
#include "run/run_engine.h"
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

std::string Word(int v) {
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  return {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
}

// A furnace at a steady 60 degC whose unit keeps the heating value it last
// accepted; the first "H000" arrives garbled and is refused.
class Bridge {
 public:
  explicit Bridge(FakePort& port) {
    port.SetResponder([this](const std::string& cmd, FakePort& p) { Answer(cmd, p); });
  }

  void Answer(const std::string& cmd, FakePort& p) {
    switch (cmd[0]) {
      case 'z': p.Deliver("** END ZEROING\n"); break;
      case 'R': p.Deliver("F1 H200 R3 U1 TF P" + heat.substr(1) + "\n"); break;
      case 'T': p.Deliver("** S.TEMP  1249 dOhm\n"); break;  // about 60 degC
      case 'H':
        if (cmd == "H000" && garbleSwitchOff) {
          garbleSwitchOff = false;
          p.Deliver("## BAD COMMAND\n");
          break;
        }
        heat = cmd;
        p.Deliver("** HEATING " + cmd + "\n");
        break;
      case 1: p.Deliver("Heat Curr.  1.67A  15.00V Pw   25.0W " + heat + "\n"); break;
      case 23: p.Deliver("Water flow 1.20 l/min\n"); break;
      case 'K': {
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

  std::string heat = "H000";  // the value in force
  bool garbleSwitchOff = true;
};

// The end of a run must not take a refused "H000" for a switch-off: it is
// repeated until the unit takes it.
TEST(HeatOff, RefusedSwitchOffAtTheEndOfARunIsRepeated) {
  QTemporaryDir tmp;
  SharedState s;
  Specimen specimen;
  FakeClock clock;
  FakePort port(clock);
  Bridge bridge(port);
  testing::RecordingUi ui;
  testing::RecordingMain main;
  TrafficLog log;
  Link link(s, port, clock, ui, log);
  Config config(s, &log);
  HandledExecutor exec{link};
  AppContext ctx{s, link, config, clock, log, main, exec};
  testing::ScriptedSupervisionHost supHost;
  Supervision sup{ctx, supHost};
  testing::ScriptedRunView view;
  RunEngine engine{ctx, sup, view};
  supHost.runActive = [&engine] { return engine.running(); };
  supHost.stopAsked = [&engine] { return engine.stopAsked(); };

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
  view.askCustom = [](const std::string&, int, const std::string&, int, const std::string&) {
    return mb::Yes;
  };

  engine.Start(specimen);
  for (int i = 0; i < 2 && engine.running(); ++i) {
    engine.Tick();
    clock.Advance(1.0);
  }
  ASSERT_NE(bridge.heat, "H000");
  testing::InPlan(exec, [&] { engine.Stop_Ask(); });
  for (int i = 0; i < 5 && engine.running(); ++i) {
    engine.Tick();
    clock.Advance(1.0);
  }
  ASSERT_FALSE(engine.running());
  ASSERT_FALSE(bridge.garbleSwitchOff) << "the run ended without a switch-off";
  EXPECT_EQ(bridge.heat, "H000") << "the run ended with the heating on; last box: "
                                 << (ui.boxes.empty() ? std::string() : ui.boxes.back().text);
}

}  // namespace
}  // namespace quirel
