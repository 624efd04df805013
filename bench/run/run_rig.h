// A whole program minus the instrument's own time: the real run engine and
// supervision, driven tick by tick against a scripted furnace in fake time
// (waits for the instrument cost nothing), with the real plot and point
// table wired to the engine as the main window wires them, shown offscreen
// and repainted between ticks.
#pragma once

#include <QApplication>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dialogs/spectype_window.h"
#include "display/plot_view.h"
#include "display/point_table.h"
#include "run/app_wiring.h"
#include "run/run_engine.h"
#include "run/supervision.h"
#include "tests/display/magnetite_curve.h"
#include "tests/support/fake_instrument.h"
#include "tests/support/scripted_views.h"

namespace quirel::bench {

// Status bar and message boxes that show nothing (and keep nothing, so a
// long run's memory is the program's own).
class QuietUi : public LinkUi {};

class QuietMain : public MainWindowApi {
 public:
  void Commands_Set(int) override {}
  void Ready(bool) override {}
  void Status_Display(bool) override {}
  void StatusBar_Enabled(bool) override {}
  void SetStatusColor(unsigned) override {}
  void Form_Clear() override {}
  void EnableTestLoop(bool) override {}
  void EnableClock(bool) override {}
  void SetCurrStat(int, const std::string&, long, long) override {}
};

// A furnace bridge whose specimen follows a nine-hour heat-hold-cool curve,
// one temperature reading per point: 25 -> 700 degC over the first 14,000
// points, 700 degC to point 15,000, then cooling that reaches 45 degC (still
// above the run's minimum) at point 32,400. The susceptibility step follows
// a magnetite curve, so the plot's scale moves as in a real run.
//
// A longer run (more points in the same nine hours, several a second)
// follows the same curve, stretched over its points.
class Furnace {
 public:
  explicit Furnace(testing::FakePort& port, int points = 32400) : scale_(32400.0 / points) {
    port.SetResponder([this](const std::string& cmd, testing::FakePort& p) { Answer(cmd, p); });
  }

  static double TempAt(double k) {
    if (k <= 14000) return 25.0 + 675.0 * k / 14000.0;
    if (k <= 15000) return 700.0;
    return 700.0 - 655.0 * (k - 15000) / 17400.0;
  }

  void Answer(const std::string& cmd, testing::FakePort& p) {
    switch (cmd[0]) {
      case 'z': p.Deliver("** END ZEROING\n"); break;
      case 'R': p.Deliver("F1 H200 R3 U1 TF P045\n"); break;
      case 'T': {
        temp = TempAt(++reading * scale_);
        // Resistance in tenths of an ohm plus the offset 16.
        const double r = 100.0 * (1 + 0.003908 * temp - 5.8019e-7 * temp * temp);
        char buf[64];
        std::snprintf(buf, sizeof buf, "** S.TEMP %5d dOhm\n", static_cast<int>(std::lround(r * 10 + 16)));
        p.Deliver(buf);
        break;
      }
      case 'H': p.Deliver("** HEATING " + cmd + "\n"); break;
      case 1: p.Deliver("Heat Curr.  1.67A  15.00V Pw   25.0W H100\n"); break;
      case 23: p.Deliver("Water flow 1.20 l/min\n"); break;
      case '|': p.Deliver("** TQ DEACTIVATED\n"); break;
      case 'K': {
        const int a = static_cast<int>(std::lround(2.0 * testing::Magnetite_K(temp, reading * scale_ > 15000)));
        std::string s = "** BULK MEASUREMENT\n" + Word(5);
        unsigned sum = 0;
        for (int k = 1; k <= 400; ++k) {
          const int v = (k > 100 && k <= 300) ? a : 0;
          s += Word(v) + Word(0);
          sum += static_cast<unsigned>(v);
        }
        p.Deliver(s + Word(static_cast<int>(sum & 0xFFFF)));
        break;
      }
      default: break;
    }
  }

  static std::string Word(int v) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    return {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
  }

  int reading = 0;
  double temp = 25;

 private:
  double scale_;  // nine-hour points per point
};

class RunRig {
 public:
  // points: the run's length; the run stamps them over nine hours.
  // A longer run keeps a little time in hand before the nine-hour limit.
  explicit RunRig(int points = 32400)
      : secondsPerPoint_(points <= 32400 ? 1.0 : 32000.0 / points), furnace{port, points} {
    const std::string dir = tmp_.path().toStdString() + "/";
    s.apppath = dir;
    s.datpath = dir;
    s.monfile = dir + "QUIREL#.MON";
    s.monfile2 = dir + "QUIREL1.MON";
    s.datfile = dir + "BENCH.cur";
    s.fwdate = 733270;
    s.gainb[1] = 2.8f;
    s.itmax = 700;
    s.itmin = 40;
    s.tmedium = 500;
    s.iheat = 2;
    s.linger = 15;
    SpecType_Ok(s, 1, "EF");
    port.Open(1);
    s.connected = true;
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
    view.plotPoint = [this](int ipt) {
      Sync();
      plot->addPoint(ipt);
      table->setRow(ipt, Point_Row(s, ipt));
    };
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

  void Sync() { Plot_Inputs(s, plot->inputs()); }

  void Start() { engine.Start(); }

  // One timTestLoop tick: the point, the rest of the one-second interval,
  // then the event loop's turn (repaints), as between two real ticks.
  void Tick() {
    engine.Tick();
    clock.Advance(1.0);
    QCoreApplication::processEvents();
    Rebase();
    // The fake port's own records of the traffic are the harness's, not
    // the program's.
    port.commands.clear();
    port.writes.clear();
    port.writeTimes.clear();
  }

  // The scripted exchanges take about two seconds of fake time per point
  // (each command's 0.2 s quiet input drain, the split heating command),
  // where the instrument delivers one point a second. The run's time origin
  // is moved on so that point n is stamped close to n seconds (n times the
  // run's seconds a point), as in a real nine-hour run, and the 9-hour
  // limit is not reached early.
  void Rebase() {
    if (s.run.ipt < 1) return;
    const float shift = static_cast<float>(s.run.itime - static_cast<int>((s.run.ipt - 3) * secondsPerPoint_));
    auto wrap = [](float t) { return t >= 86400.0f ? t - 86400.0f : (t < 0.0f ? t + 86400.0f : t); };
    s.run.tcycle = wrap(s.run.tcycle + shift);
    s.run.tstart = wrap(s.run.tstart + shift);
  }

  double secondsPerPoint_ = 1.0;
  QTemporaryDir tmp_;
  SharedState s;
  testing::FakeClock clock;
  testing::FakePort port{clock};
  Furnace furnace;
  QuietUi ui;
  QuietMain main;
  TrafficLog log;
  Link link{s, port, clock, ui, log};
  Config config{s};
  AppContext ctx{s, link, config, clock, log, &main};
  testing::ScriptedSupervisionHost supHost;
  Supervision sup{ctx, supHost};
  testing::ScriptedRunView view;
  RunEngine engine{ctx, sup, view};
  QWidget window;
  PlotView* plot = nullptr;
  PointTable* table = nullptr;
};

}  // namespace quirel::bench
