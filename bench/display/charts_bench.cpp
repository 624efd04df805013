// SPDX-License-Identifier: GPL-3.0-or-later
// The same curve drawn by Qt Charts and by the plot, in one run: a full
// render into a 1024x741 image, and one appended point re-rendered.
// Goal: the plot's full redraw at least ten times faster than Qt Charts'.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>

#include "display/diagram.h"
#include "display/plot_model.h"
#include "tests/display/magnetite_curve.h"

namespace {

struct ChartSetup {
  QChart* chart = new QChart;
  QChartView view{chart};
  QLineSeries* heat = new QLineSeries;
  QLineSeries* cool = new QLineSeries;
  QImage img{1024, 741, QImage::Format_RGB32};

  explicit ChartSetup(const quirel::PointStore& s, int n) {
    heat->setPointsVisible(true);
    cool->setPointsVisible(true);
    heat->setColor(Qt::red);
    cool->setColor(Qt::blue);
    for (int i = 1; i <= n; ++i) {
      const auto& r = s[static_cast<std::size_t>(i)];
      (i <= n / 2 ? heat : cool)->append(r[1], r[2]);
    }
    chart->addSeries(heat);
    chart->addSeries(cool);
    chart->createDefaultAxes();
    chart->legend()->hide();
    view.resize(1024, 741);
    // A hidden view keeps its resize pending and renders an unsized, empty
    // chart: show it (offscreen) so the chart is laid out at full size.
    view.show();
    QApplication::processEvents();
  }
  void Render() {
    QPainter p(&img);
    view.render(&p);
  }
};

void BM_ChartsRender(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  quirel::PointStore s = quirel::testing::Magnetite_Run(n);
  ChartSetup c(s, n);
  for (auto _ : state) c.Render();
}
BENCHMARK(BM_ChartsRender)->Arg(1000)->Arg(32400)->Arg(100000)->Unit(benchmark::kMillisecond);

// The plot's full redraw of the same points (as display_bench's).
void BM_PlotRedraw(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  quirel::PointStore s = quirel::testing::Magnetite_Run(n);
  quirel::PlotModel m;
  m.inputs() = {&s, n, &quirel::Furnace_Unit(), 1, 700, "MAG-07", 0, ""};
  m.Sync();
  m.AutoLimits();
  quirel::CurveRenderer r(1024, 741);
  // Drawn and put on a window's pixels, as the plot shows a redraw: the
  // curves' area and the frame around it.
  QImage screen(1024, 741, QImage::Format_RGB32);
  for (auto _ : state) {
    r.Show(m);
    QPainter p(&screen);
    r.Paint(p, screen.rect());
  }
}
BENCHMARK(BM_PlotRedraw)->Arg(1000)->Arg(32400)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ChartsAppend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  quirel::PointStore s = quirel::testing::Magnetite_Run(n + 5000);
  ChartSetup c(s, n);
  int i = n;
  for (auto _ : state) {
    const auto& r = s[static_cast<std::size_t>(++i)];
    c.cool->append(r[1], r[2]);
    c.Render();
  }
}
BENCHMARK(BM_ChartsAppend)->Arg(32400)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
