// SPDX-License-Identifier: GPL-3.0-or-later
// Full redraw of the plot into a 1024x741 image and the cost of one added
// point during a run (AutoLimits plus the incremental drawing), and the
// same added point through the plot widget with its repaint.
//
// Goals: full redraw of 100,000 points at most 6 ms (and at least ten
// times faster than Qt Charts: display_charts_bench measures both in one
// run); one point added and drawn at 100,000 points at most 0.1 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "display/diagram.h"
#include "display/plot_model.h"
#include "display/plot_view.h"
#include "tests/display/magnetite_curve.h"

namespace {

using namespace quirel;

void BM_FullRedraw(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  PointStore s = testing::Magnetite_Run(n);
  PlotModel m;
  m.inputs() = {&s, n, &Furnace_Unit(), 1, 700, "MAG-07", 0, ""};
  m.Sync();
  m.AutoLimits();
  CurveRenderer r(1024, 741);
  // Drawn and put on a window's pixels, as the plot shows a redraw: the
  // curves' area and the frame around it.
  QImage screen(1024, 741, QImage::Format_RGB32);
  for (auto _ : state) {
    r.Show(m);
    QPainter p(&screen);
    r.Paint(p, screen.rect());
  }
  state.SetLabel(std::to_string(n) + " points");
  state.counters["frame_pixel_KB"] = static_cast<double>(r.Frame_Pixel_Bytes()) / 1024.0;
}
BENCHMARK(BM_FullRedraw)->Arg(1000)->Arg(32400)->Arg(100000)->Unit(benchmark::kMillisecond);

// Points are added one after the other from 32,400 on, as a long run does.
void BM_AddPoint(benchmark::State& state) {
  const int start = static_cast<int>(state.range(0));
  const int room = 5000;
  PointStore s = testing::Magnetite_Run(start + room);
  PlotModel m;
  m.inputs() = {&s, start - 1, &Furnace_Unit(), 1, 700, "MAG-07", 0, ""};
  m.Sync();
  m.AutoLimits();
  CurveRenderer r(1024, 741);
  r.Show(m);
  int ipt = start - 1;
  int full = 0;
  for (auto _ : state) {
    if (ipt >= start + room - 1) {
      state.SkipWithError("ran out of prepared points");
      break;
    }
    ++ipt;
    const auto ch = m.TakePoint(ipt);
    if (m.state().autosc) m.AutoLimits();
    if (!r.Add(m, ch)) ++full;
    benchmark::DoNotOptimize(r.changed());
  }
  state.counters["full_redraws"] = full;
  state.counters["index_KB"] = static_cast<double>(r.Index_Bytes()) / 1024.0;
}
BENCHMARK(BM_AddPoint)->Arg(32400)->Arg(100000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The same through the shown plot widget, repaint included: the widget
// repaints only the rectangle the new point changed. Limits are fixed, as
// when autoscale is off or the scale has settled.
void BM_PlotViewAddPoint(benchmark::State& state) {
  const int start = static_cast<int>(state.range(0));
  const int room = 5000;
  PointStore s = testing::Magnetite_Run(start + room);
  PlotView v;
  v.setShowMessages(false);
  v.resize(1024, 741);
  v.inputs() = {&s, start - 1, &Furnace_Unit(), 1, 700, "MAG-07", 0, ""};
  v.autoLimits();
  v.controls().txtXmin->setText("0");
  v.controls().txtXmax->setText("800");
  v.controls().txtYmin->setText("0");
  v.controls().txtYmax->setText("1200");
  v.controls().cmdRescale->click();
  v.show();
  QApplication::processEvents();
  int ipt = start - 1;
  for (auto _ : state) {
    if (ipt >= start + room - 1) {
      state.SkipWithError("ran out of prepared points");
      break;
    }
    v.addPoint(++ipt);
    QApplication::processEvents();
  }
  state.counters["full_redraws"] = v.renderer().full_redraws();
}
BENCHMARK(BM_PlotViewAddPoint)->Arg(100000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);  // fonts and the widget need an application object
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
