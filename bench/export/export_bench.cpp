// SPDX-License-Identifier: GPL-3.0-or-later
// What an export of a long curve file costs (the command line's --export
// does each of these for its files): the file read and its curve made
// ready (estimates included), then its plot as CSV, its estimates as CSV,
// or its plot as a PNG, SVG or PDF picture at the command line's default
// size. The references, in the same run: reading the file alone (every
// export starts with it) and writing the same points as a data file in one
// go (the program's own file output).
//
// The curve: a synthetic furnace run (heating to 700 degC and cooling
// back, a Curie point at 580 degC) of 3,600 or 32,400 points, written by
// the program's data-file writer. No goal is set for exports; the figures
// say what a laboratory waits for.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <map>
#include <string>
#include <vector>

#include "datafile/curve_reader.h"
#include "display/curve_overlay.h"
#include "tests/export/sim_curves.h"

namespace quirel {
namespace {

// One folder for the run, a curve file of each length made once.
const std::string& CurveFile(int points) {
  static QTemporaryDir dir;
  static std::map<int, std::string> made;
  auto& path = made[points];
  if (path.empty()) {
    path = dir.filePath(QStringLiteral("SYN%1.cur").arg(points)).toStdString();
    // Heating 25..700 degC and cooling to 40: 1335 degrees in steps of dt.
    testing::Write_Synthetic_Curve(path, 1335.0f / static_cast<float>(points), 0.002, 7);
  }
  return path;
}

std::string Out(const char* extension) {
  static QTemporaryDir dir;
  return dir.filePath(QStringLiteral("export.") + QLatin1String(extension)).toStdString();
}

bool Load(int points, CurveOverlay& overlay, benchmark::State& state) {
  std::vector<OverlayCurve> curves;
  std::string error;
  if (!Overlay_Load({CurveFile(points)}, curves, &error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  overlay.SetCurves(std::move(curves));
  overlay.SetCurve(1);
  return true;
}

void BM_ReadFile(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<OverlayCurve> curves;
    std::string error;
    if (!Overlay_Load({CurveFile(n)}, curves, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(curves.data());
  }
  state.SetLabel(std::to_string(n) + " points, reference");
}

// The file read and its curve made ready, as each export below begins.
void BM_ReadAndPrepare(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    CurveOverlay overlay;
    if (!Load(n, overlay, state)) break;
    benchmark::DoNotOptimize(overlay.curves().size());
  }
  state.SetLabel(std::to_string(n) + " points");
}

void BM_WriteDataFile(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const CurveReadResult read = Curve_Read(CurveFile(n));
  if (!read.ok) {
    state.SkipWithError(read.error.c_str());
    return;
  }
  PointStore points = read.data.ToPointStore();
  const std::vector<float> specpar(60, 0.0f);
  const std::vector<std::string> specnam = {"", "", "SYNTHETIC"};
  const std::string path = Out("cur");
  for (auto _ : state) Curve_Write(path, points, n, specpar, specnam, 1, 200);
  state.SetLabel(std::to_string(n) + " points, reference");
}

// kind: 0 the plot's CSV, 1 the estimates' CSV, 2 PNG, 3 SVG, 4 PDF.
void BM_Export(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int kind = static_cast<int>(state.range(1));
  static const char* const extensions[] = {"csv", "csv", "png", "svg", "pdf"};
  const QString path = QString::fromStdString(Out(extensions[kind]));
  for (auto _ : state) {
    CurveOverlay overlay;
    if (!Load(n, overlay, state)) break;
    QString why;
    bool ok = false;
    if (kind == 0)
      ok = Export_Plot_Csv(overlay, path, &why);
    else if (kind == 1)
      ok = Export_Estimates_Csv(overlay.curves(), path, &why);
    else
      ok = Export_Image(overlay, path, QSize(CurveOverlay::kWidth, CurveOverlay::kHeight), &why);
    if (!ok) {
      state.SkipWithError(why.toStdString().c_str());
      break;
    }
  }
  static const char* const names[] = {"plot CSV", "estimates CSV", "PNG", "SVG", "PDF"};
  state.SetLabel(std::to_string(n) + " points, " + names[kind]);
}

BENCHMARK(BM_ReadFile)->Arg(3600)->Arg(32400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndPrepare)->Arg(3600)->Arg(32400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDataFile)->Arg(3600)->Arg(32400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->ArgsProduct({{3600, 32400}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quirel

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // pictures and fonts need an application object
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
