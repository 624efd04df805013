// SPDX-License-Identifier: GPL-3.0-or-later
// A process that serves the web view of a furnace run going on: the
// snapshot and the server module as the program has them, fed a point every
// interval by a timer. A test stops and continues this process (SIGSTOP,
// SIGCONT) to see what a page shows when the program freezes.
//
//   watched_run <module> <interval ms> [specimen]
//
// Prints "url <address>" once it serves; runs until it is ended.
#include <QCoreApplication>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/clock.h"
#include "remote/web_view.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: watched_run <module> <interval ms>\n");
    return 2;
  }
  const int interval = std::atoi(argv[2]);
  auto clock = quirel::platform::MakeSystemClock();
  quirel::WebSettings settings;
  settings.mode = quirel::WebMode::Local;
  settings.port = 0;
  quirel::WebView view(settings, "/nonexistent/", argv[1], *clock);
  if (!view.serving()) {
    std::fprintf(stderr, "not serving: %s\n", view.problem().c_str());
    return 1;
  }
  quirel::WebSnapshot& snap = view.snapshot();
  quirel::RunStart start;
  start.specimen = argc > 3 ? argv[3] : "FROZEN-TEST";
  start.dataFile = "/home/lab/QXKData/" + start.specimen + ".cur";
  start.tmax = 700;
  start.tmin = 40;
  start.heatRate = 2;
  start.started = clock->Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
  snap.RunStarted(start);
  snap.PhaseChanged(quirel::RunPhase::Heating);
  std::printf("url %s\n", view.address().c_str());
  std::fflush(stdout);
  int n = 0;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++n;
    quirel::RunPoint p;
    p.index = n;
    p.temp = 25.0f + 5.0f * static_cast<float>(n);
    p.susIn = (300.0f + 40.0f * std::sin(static_cast<float>(n) / 5.0f)) * 1e-6f;
    p.runSeconds = static_cast<float>(n * interval) / 1000.0f;
    p.cycleSeconds = p.runSeconds;
    p.heatVolts = 42.5f;
    p.heatAmps = 3.25f;
    p.water = 1.8f;
    snap.PointAdded(p);
    snap.StatusLine("Heating to 700 \xb0""C: point " + std::to_string(n));
    // A fault in the monitor file, once: the page's alert.
    if (n == 2) snap.MonitorLine(false, "## RS-232 Communication Error  " + clock->Now().toString("hh:mm:ss").toStdString());
  });
  timer.start(interval);
  return app.exec();
}
