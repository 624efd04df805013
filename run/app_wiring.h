// The composition of the program's parts: the curve display, the run,
// the supervision, the new-specimen procedure and the dialogs, plugged into
// the main window's hooks. app/main.cpp builds it once; GUI tests build the
// same thing around a simulated instrument.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "dialogs/calib_window.h"
#include "dialogs/init_window.h"
#include "dialogs/settings_window.h"
#include "dialogs/wait_window.h"
#include "display/plot_view.h"
#include "display/point_table.h"
#include "run/main_window.h"
#include "run/run_engine.h"
#include "run/specimen.h"
#include "run/supervision.h"

namespace quirel {

// The parts of the program that later windows and procedures provide.
// Everything here lives as long as the main window.
struct Parts {
  explicit Parts(AppContext& c) : ctx(c), sup(c), engine(c, sup), specimen(c) {}
  AppContext& ctx;
  Supervision sup;
  RunEngine engine;
  NewSpecimen specimen;
  PlotView* plot = nullptr;
  PointTable* table = nullptr;
  std::unique_ptr<frmWait> wait;
  QPointer<frmSettings> settings;
  QPointer<frmCalib> calib;
  QPointer<frmInit> init;
  std::unique_ptr<MainInitHost> initHost;
};

// Runs a main procedure under the error handler every one of them has: a
// link failure goes to Comm_Error, any other error ends the program in order.
void Guarded(AppContext& ctx, const char* where, const std::function<void()>& f);

// The point table's row for point ipt: the stored point with the latest
// heater and water readings.
PointRow Point_Row(const SharedState& s, int ipt);

// Builds the parts and connects them to the window's hooks.
std::unique_ptr<Parts> Wire(frmQuirel& w, AppContext& ctx, unsigned modecolor);

}  // namespace quirel
