// SPDX-License-Identifier: GPL-3.0-or-later
// Renders a synthetic magnetite heating/cooling run in every plot type,
// zoomed and in grey scale, to PNG files for a visual check:
//   display_shots [folder]   (default /tmp/quirel-shots)
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "display/plot_view.h"
#include "display/point_table.h"
#include "tests/display/magnetite_curve.h"

// Pass a folder as the first argument to choose where the PNG files go. The folder is created if
// needed, and existing files with the same names are overwritten.
int main(int argc, char** argv) {
  // The offscreen platform lets the shots render with no display attached. Any platform already
  // chosen in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/quirel-shots");
  QDir().mkpath(dir);
  using namespace quirel;
  // With 7200 points the run spends 45 % heating (3240 points), 3 % holding at 700 degC (216
  // points) and the rest cooling.
  const int n = 7200;
  PointStore s = testing::Magnetite_Run(n);

  PlotView v;
  v.setShowMessages(false);
  v.setPicsFolder(QStringLiteral(QUIREL_SOURCE_DIR "/resources/pics/"));
  v.resize(1024, 741);
  v.inputs() = {&s, 0, &Furnace_Unit(), 1, 700, "MAG-07", 0, ""};
  v.autoLimits();
  v.showCurve();
  // Records are read from index 1, since the store's slot 0 is left unused by Magnetite_Run.
  for (int i = 1; i <= n; ++i) v.addPoint(i);  // as the run adds them

  const char* names[4] = {"1-k-T", "2-inv-k-T", "3-k-time", "4-T-time"};
  // Each optCurve button selects the plot type whose file name has the same index, and clicking it
  // redraws before image() is taken.
  for (int t = 0; t < 4; ++t) {
    v.controls().optCurve[static_cast<std::size_t>(t)]->click();
    v.image().save(dir + "/" + names[t] + ".png");
  }
  v.controls().optCurve[0]->click();
  v.controls().txtXmin->setText("450");
  v.controls().txtXmax->setText("620");
  v.controls().txtYmin->setText("300");
  v.controls().txtYmax->setText("900");
  // The typed limits take effect only on cmdRescale. The window 450..620 degC by 300..900 frames
  // the peak and drop near 580.
  v.controls().cmdRescale->click();
  v.image().save(dir + "/5-zoom.png");
  // Autoscale comes first, so the grey-scale shot shows the whole run rather than the zoom.
  v.controls().cmdAutoscale->click();
  v.controls().cmdBW->click();
  v.image().save(dir + "/6-grayscale.png");
  v.controls().cmdDefault->click();
  v.inputs().emptymode = 1;
  v.inputs().emptyname = "empty03";
  v.togglePanel();
  v.showCurve();
  // grab() captures the whole widget, so the panel opened by togglePanel appears. It is toggled
  // off again before the resize shots.
  v.grab().save(dir + "/7-window-with-panel.png");
  v.togglePanel();
  v.resize(1400, 900);
  v.grab().save(dir + "/7a-larger.png");
  v.resize(800, 560);
  v.grab().save(dir + "/7b-smaller.png");

  PointTable g;
  g.resize(g.sizeHint());
  // Every 150th record gives 40 rows spread over the first 6000 points. Apart from the first,
  // third and fourth columns, the row values are fixed.
  for (int i = 1; i <= 40; ++i) {
    const PointRecord& r = s[static_cast<std::size_t>(i * 150)];
    g.setRow(i, {r[1], r[2], r[3] * 0.01f, r[25], 12.5f, 1.25f, 47, 0.5f, 1.23f});
  }
  g.grab().save(dir + "/8-point-table.png");
  return 0;
}
