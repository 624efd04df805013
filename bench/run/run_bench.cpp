// SPDX-License-Identifier: GPL-3.0-or-later
// What the program spends on one point besides waiting for the instrument,
// and its resident memory, over a whole nine-hour run of 32,400 points
// (one a second) and of 100,000 points (about three a second).
//
// Goals: at most 0.5 ms CPU a point at 32,400 and at 100,000 points, not
// growing with the run; at most 40 MB resident after 100,000 points.
// The widgets' paint events and the pixels they were asked to paint are
// counted over the last 1000 points (paints_per_point,
// painted_kpx_per_point; QUIREL_BENCH_PAINTS=1 lists them by widget).
// BM_Program/2000 is a short run for valgrind --tool=callgrind, which then
// counts the last 1000 points alone (the output file ending in .1).
//
// BM_Program is the whole program (see ProgramRig in run_rig.h): the main
// window, ten idle minutes, NEW SPECIMEN and START through the window, then
// the run. BM_Run is the run engine with the plot and the table alone, so
// that their shares can be timed apart. In both the last 300 points are the
// timed iterations. Counters (CPU milliseconds per point):
// cpu_ms_first1000, cpu_ms_mid1000 (the 1000 points up to the middle),
// cpu_ms_last1000, cpu_ms_max; the repaint between ticks over the last
// 1000 points (paint_ms); in BM_Run also the plot's addPoint (plot_ms) and
// the table row (table_ms), the rest being the engine, the link, the data
// file and the monitor file. Memory, in MB: VmRSS when the process started
// (rss_MB_process_start), with the window shown before the run
// (rss_MB_start), after the idle minutes (BM_Program), at 32,400 points and
// at the end, the peak (VmHWM), the heap in use before the run and at its
// end and the freed memory malloc keeps at the end (heap_kept_MB_end). Run
// each length in a process of its own (--benchmark_filter=BM_Program/32400)
// for the memory figures. BM_PointTableMemory tells the point table's
// share: the heap taken by its rows given as readings;
// BM_PointTableFromStoreMemory the same for rows read from a run's store,
// as the program shows them, and what the store keeps for them.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <QApplication>
#include <QPaintEvent>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(x)
#endif

#include "bench/run/measures.h"
#include "bench/run/run_rig.h"
#include "platform/heap.h"

namespace quirel::bench {
namespace {

// Bytes handed out by malloc (heap and mapped blocks) and not freed yet.
double HeapMB() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// Bytes freed but kept by malloc in its heaps (what it has not given back).
double HeapKeptMB() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.fordblks) / (1024.0 * 1024.0);
}

constexpr int kTimed = 300;

// Counts the paint events the widgets get and the pixels they are asked to
// paint, by widget, while `on` (the last 1000 points).
class PaintCount : public QObject {
 public:
  bool on = false;
  long events = 0;
  double pixels = 0;
  std::map<std::string, std::pair<long, double>> byWidget;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (on && e->type() == QEvent::Paint && o->isWidgetType()) {
      double area = 0;
      for (const QRect& r : static_cast<QPaintEvent*>(e)->region()) area += double(r.width()) * r.height();
      ++events;
      pixels += area;
      std::string name = o->metaObject()->className();
      if (!o->objectName().isEmpty()) name += " " + o->objectName().toStdString();
      auto& w = byWidget[name];
      ++w.first;
      w.second += area;
    }
    return false;
  }
  // QUIREL_BENCH_PAINTS=1 lists the widgets painted, with their counts.
  void Report(benchmark::State& state, int points) const {
    state.counters["paints_per_point"] = double(events) / points;
    state.counters["painted_kpx_per_point"] = pixels / 1000.0 / points;
    if (qEnvironmentVariableIsEmpty("QUIREL_BENCH_PAINTS")) return;
    for (const auto& [name, w] : byWidget)
      std::fprintf(stderr, "paints %-40s %8ld events %12.0f px\n", name.c_str(), w.first, w.second);
  }
};

// Per-point CPU and the memory counters of one run driven tick by tick;
// `parts` is set for the last 1000 points (the parts' own timers run then).
template <class Rig>
void Drive(benchmark::State& state, Rig& rig, int kPoints, bool& parts, double& paintCpu) {
  PaintCount paints;
  qApp->installEventFilter(&paints);
  int paintedPoints = 0;
  const double rssBefore = StatusMB("VmRSS");
  const double fileBefore = StatusMB("RssFile");
  const double heapBefore = HeapMB();
  double rssAt32400 = 0;
  double first = 0, mid = 0, last = 0, worst = 0;
  auto tick = [&] {
    const double t0 = CpuSeconds();
    const int before = rig.points();
    rig.Step();
    const double t1 = CpuSeconds();
    rig.Settle();
    const double t2 = CpuSeconds();
    if (parts) paintCpu += t2 - t1;
    const double d = t2 - t0;
    const int n = rig.points();
    if (n == before || !rig.Engine().running())
      state.SkipWithError(("the run did not store point " + std::to_string(before + 1) + " (phase " +
                           std::to_string(rig.Engine().run()->law.phase) + ", time " + std::to_string(rig.Engine().run()->itime) + "): " + rig.Engine().run()->reason)
                              .c_str());
    if (n <= 1000) first += d;
    if (n > kPoints / 2 - 1000 && n <= kPoints / 2) mid += d;
    if (n == 32400) rssAt32400 = StatusMB("VmRSS");
    if (n > kPoints - 1000) last += d;
    if (paints.on) ++paintedPoints;
    worst = std::max(worst, d);
  };

  rig.Start();
  if (!rig.failure.empty()) state.SkipWithError(rig.failure.c_str());
  while (rig.failure.empty() && rig.Engine().running() && rig.points() < kPoints - kTimed) {
    if (rig.points() == kPoints - 1000) {
      // Under callgrind, the counts of the last 1000 points alone.
      CALLGRIND_ZERO_STATS;
      parts = paints.on = true;
    }
    tick();
  }
  if (!rig.Engine().running()) state.SkipWithError(("the run ended early: " + rig.Engine().run()->reason).c_str());
  parts = paints.on = true;
  for (auto _ : state) tick();

  CALLGRIND_DUMP_STATS_AT("last points");
  state.counters["points"] = rig.points();
  state.counters["cpu_ms_first1000"] = first;  // seconds over 1000 points = ms a point
  state.counters["cpu_ms_mid1000"] = mid;
  state.counters["cpu_ms_last1000"] = last;
  state.counters["cpu_ms_max"] = worst * 1000.0;
  state.counters["paint_ms"] = paintCpu;
  qApp->removeEventFilter(&paints);
  paints.Report(state, std::max(1, paintedPoints));
  state.counters["rss_MB_start"] = rssBefore;
  state.counters["rss_MB_32400"] = rssAt32400;
  state.counters["rss_MB_end"] = StatusMB("VmRSS");
  state.counters["hwm_MB"] = StatusMB("VmHWM");
  // Resident pages of mapped files (libraries, fonts) against anonymous
  // memory (heap, mapped blocks, images) and shared memory.
  state.counters["rss_file_MB_start"] = fileBefore;
  state.counters["rss_file_MB_end"] = StatusMB("RssFile");
  state.counters["rss_anon_MB_end"] = StatusMB("RssAnon");
  state.counters["rss_shmem_MB_end"] = StatusMB("RssShmem");
  state.counters["heap_MB_start"] = heapBefore;
  state.counters["heap_MB_end"] = HeapMB();
  state.counters["heap_kept_MB_end"] = HeapKeptMB();
  state.counters["phase"] = rig.Engine().run()->law.phase;
  // QUIREL_BENCH_SMAPS=file keeps the process's mappings at the end, for a
  // look at where the resident memory is.
  if (const QByteArray to = qgetenv("QUIREL_BENCH_SMAPS"); !to.isEmpty()) {
    std::ifstream in("/proc/self/smaps");
    std::ofstream(to.toStdString()) << in.rdbuf();
  }
}

// The run engine, supervision, plot and table without the main window, so
// that the plot's and the table's shares can be timed apart.
void BM_Run(benchmark::State& state) {
  const int kPoints = static_cast<int>(state.range(0));
  const double rssProcess = StatusMB("VmRSS");
  RunRig rig(kPoints);
  double plotCpu = 0, tableCpu = 0, paintCpu = 0;
  bool measureParts = false;
  auto wired = rig.display.onPoint;
  rig.display.onPoint = [&](const RunPoint& p) {
    if (!measureParts) return wired(p);
    const double t0 = CpuSeconds();
    rig.Sync();
    rig.plot->addPoint(p.index);
    const double t1 = CpuSeconds();
    plotCpu += t1 - t0;
    // The rest of the wired observer: the point-table row.
    rig.table->showPoint(p.index, rig.Engine().run()->sharedPoints());
    tableCpu += CpuSeconds() - t1;
  };
  Drive(state, rig, kPoints, measureParts, paintCpu);
  state.counters["plot_ms"] = plotCpu;
  state.counters["table_ms"] = tableCpu;
  state.counters["rss_MB_process_start"] = rssProcess;
}
BENCHMARK(BM_Run)->Arg(32400)->Arg(100000)->Iterations(kTimed)->Unit(benchmark::kMillisecond);

// The whole program: the Session main() builds, its main window at the
// program's size, the run started by the window's commands.
void BM_Program(benchmark::State& state) {
  const int kPoints = static_cast<int>(state.range(0));
  const double rssProcess = StatusMB("VmRSS");
  ProgramRig rig(kPoints);
  const double rssIdle = StatusMB("VmRSS");
  double rssAfterIdle = 0;
  rig.afterIdle = [&] { rssAfterIdle = StatusMB("VmRSS"); };
  bool parts = false;
  double paintCpu = 0;
  Drive(state, rig, kPoints, parts, paintCpu);
  state.counters["rss_MB_process_start"] = rssProcess;
  state.counters["rss_MB_window_shown"] = rssIdle;
  state.counters["rss_MB_after_idle_10min"] = rssAfterIdle;
}
BENCHMARK(BM_Program)->Arg(2000)->Arg(32400)->Arg(100000)->Iterations(kTimed)->Unit(benchmark::kMillisecond);

// The heap that the point table's rows hold at 32,400 and 100,000 points.
void BM_PointTableMemory(benchmark::State& state) {
  const int kPoints = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double before = HeapMB();
    PointTable table;
    PointRow row{25.0f, 350.5f, 0.0f, 1.0f, 15.0f, 1.7f, 25.0f, 100.0f, 1.2f};
    for (int r = 1; r <= kPoints; ++r) {
      row.temp += 0.02f;
      row.time = static_cast<float>(r);
      table.setRow(r, row);
      // The program's event loop runs between points; without it the
      // scroll bar's queued range notices would pile up and be counted.
      QCoreApplication::sendPostedEvents();
    }
    state.counters["heap_MB"] = HeapMB() - before;
    state.counters["bytes_per_row"] = (HeapMB() - before) * 1024 * 1024 / kPoints;
  }
}
BENCHMARK(BM_PointTableMemory)->Arg(32400)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same for the rows the program shows: read from the run's store. The
// table's own share (table_bytes_per_row) and the readings the store keeps
// for it besides the records (readings_bytes_per_point).
void BM_PointTableFromStoreMemory(benchmark::State& state) {
  const int kPoints = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double before = HeapMB();
    auto points = std::make_shared<PointStore>(1);
    points->resize(static_cast<std::size_t>(kPoints) + 1);
    const double records = HeapMB();
    for (int r = 1; r <= kPoints; ++r)
      points->SetReadings(static_cast<std::size_t>(r), {-3.5f, 15.0f, 1.67f, 25.0f, 100.0f, 1.2f});
    const double readings = HeapMB();
    PointTable table;
    for (int r = 1; r <= kPoints; ++r) {
      table.showPoint(r, points);
      QCoreApplication::sendPostedEvents();
    }
    const double mb = 1024.0 * 1024.0 / kPoints;
    state.counters["record_bytes_per_point"] = (records - before) * mb;
    state.counters["readings_bytes_per_point"] = (readings - records) * mb;
    state.counters["table_bytes_per_row"] = (HeapMB() - readings) * mb;
  }
}
BENCHMARK(BM_PointTableFromStoreMemory)->Arg(32400)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirel::bench

int main(int argc, char** argv) {
  // As the program does at its start.
  if (std::string why; !quirel::platform::Heap_ReturnLargeBlocks(&why))
    std::fprintf(stderr, "run_bench: %s\n", why.c_str());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
