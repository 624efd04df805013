// Full redraw of the plot into a 1024x741 image and the cost of one added
// point during a run (AutoLimits plus the incremental drawing).
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "display/diagram.h"
#include "display/plot_model.h"
#include "tests/display/magnetite_curve.h"

namespace {

using namespace quirel;

void BM_FullRedraw(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  PointStore s = testing::Magnetite_Run(n);
  PlotModel m;
  m.inputs() = {&s, n, false, 1, 700, "MAG-07", 0, ""};
  m.Sync();
  m.AutoLimits();
  CurveRenderer r(1024, 741);
  for (auto _ : state) {
    r.Show(m);
    benchmark::DoNotOptimize(r.image().constBits());
  }
  state.SetLabel(std::to_string(n) + " points");
}
BENCHMARK(BM_FullRedraw)->Arg(1000)->Arg(32400)->Arg(100000)->Unit(benchmark::kMillisecond);

// Points are added one after the other from 32,400 on, as a long run does.
void BM_AddPoint(benchmark::State& state) {
  const int start = static_cast<int>(state.range(0));
  const int room = 5000;
  PointStore s = testing::Magnetite_Run(start + room);
  PlotModel m;
  m.inputs() = {&s, start - 1, false, 1, 700, "MAG-07", 0, ""};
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
    benchmark::DoNotOptimize(r.image().constBits());
  }
  state.counters["full_redraws"] = full;
}
BENCHMARK(BM_AddPoint)->Arg(32400)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // fonts need an application object
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
