// SPDX-License-Identifier: GPL-3.0-or-later
// The reference of the memory figures: the resident memory of the least a
// Qt Widgets program does to show a window of the main window's size,
// painted, on the same platform plugin as run_bench. Prints VmRSS, RssFile
// and RssAnon in MB once the window is painted, and ends.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>

#include "bench/run/measures.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QWidget w;
  w.resize(1024, 741);
  w.show();
  QTimer::singleShot(200, [] {
    using quirel::bench::StatusMB;
    std::printf("minimal Qt Widgets window: rss_MB=%.1f rss_file_MB=%.1f rss_anon_MB=%.1f\n", StatusMB("VmRSS"),
                StatusMB("RssFile"), StatusMB("RssAnon"));
    // As in run_bench: QUIREL_BENCH_SMAPS=file keeps the mappings.
    if (const QByteArray to = qgetenv("QUIREL_BENCH_SMAPS"); !to.isEmpty()) {
      std::ifstream in("/proc/self/smaps");
      std::ofstream(to.toStdString()) << in.rdbuf();
    }
    QApplication::quit();
  });
  return app.exec();
}
