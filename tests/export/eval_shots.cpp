// SPDX-License-Identifier: GPL-3.0-or-later
// Writes synthetic curve files of known answer into a folder (two phases
// with a bad reading, repeated heatings, a progressive series) and pictures
// of them: the exported plots and the earlier-curves window. For looking
// at and for the documentation; not a test.
//   eval_shots FOLDER
#include <QApplication>
#include <QTableWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "datafile/curve_file_writer.h"
#include "display/curve_overlay.h"
#include "display/earlier_curves.h"
#include "tests/analysis/synthetic_curves.h"

using quirel::testing::SynCurve;
using quirel::testing::SynPhase;

namespace {

void Write(const std::string& path, const SynCurve& c, const std::string& specimen) {
  quirel::PointStore s = c.Store();
  std::vector<float> specpar(60, 0.0f);
  specpar[52] = 1.0f;
  std::vector<std::string> specnam = {"", "", specimen};
  quirel::Curve_Write(path, s, static_cast<int>(s.size()) - 1, specpar, specnam, 1, 200);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: eval_shots FOLDER\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string dir = std::string(argv[1]) + "/";

  SynCurve two;
  two.phases = {SynPhase{320, 0.4, 100}, SynPhase{580, 0.6, 100}};
  two.spikes = {{421, 2500}};
  two.noise = 0.01;
  two.dt = 3;
  two.alteration = 1.15;
  Write(dir + "TWOPHASE.cur", two, "TM+MT");

  SynCurve rep;
  rep.peaks = {400, 500, 650, 750};
  rep.alteration = 1.1;
  rep.noise = 0.005;
  Write(dir + "REPEAT.cur", rep, "PROGRESSIVE");

  // A progressive series: one file a step, each heated higher, the specimen
  // altered a little more by each.
  const double peaks[] = {400, 500, 600, 700};
  for (int i = 0; i < 4; ++i) {
    SynCurve one;
    one.peaks = {peaks[i]};
    one.noise = 0.005;
    one.seed = 40 + static_cast<std::uint64_t>(i);
    one.strength = 500 * std::pow(1.08, i);
    one.alteration = 1.08;
    Write(dir + "SER" + std::to_string(static_cast<int>(peaks[i])) + ".cur", one, "SERIES-A");
  }

  std::vector<quirel::OverlayCurve> curves;
  std::string error;
  if (!quirel::Overlay_Load({dir + "TWOPHASE.cur"}, curves, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const int type : {1, 5}) {
    quirel::CurveOverlay overlay;
    overlay.SetCurves(curves);
    overlay.SetCurve(type);
    overlay.AutoLimits();
    overlay.showCurie = true;
    QString why;
    const QString path = QString::fromStdString(dir + (type == 1 ? "two-phases-k.png" : "two-phases-dkdT.png"));
    if (!quirel::Export_Image(overlay, path, QSize(1600, 840), &why)) {
      std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
      return 1;
    }
  }
  quirel::EarlierCurvesWindow win;
  win.setShowMessages(false);
  win.resize(1500, 1000);
  if (!win.open({QString::fromStdString(dir + "TWOPHASE.cur"), QString::fromStdString(dir + "REPEAT.cur")})) {
    std::fprintf(stderr, "%s\n", win.message().toLocal8Bit().constData());
    return 1;
  }
  win.show();
  win.grab().save(QString::fromStdString(dir + "window.png"));
  return 0;
}
