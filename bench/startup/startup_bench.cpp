// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up as a whole process: from the moment the process is started until
// its window is first painted, for the program (its splash window and its
// main window beneath it; QUIREL_STARTUP_TIMES makes it tell both and the
// splash's end, then end) and for a
// minimal Qt Widgets program, in turns, in the same run. The program runs
// from a copy in a folder of its own with a laboratory configuration. The
// first start of each is not counted (warm cache).
//
// startup_bench [runs]   (default 10; on a display, or under xvfb-run)
//
// The splash window stays 3 s by design, on top of the main window, which
// is shown at once; "splash window's time" is from its first painting to
// its end.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "tests/support/lab_config.h"

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds from the start to each "NAME-shown T" line the process printed.
std::map<std::string, double> Start(const QString& exe) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUIREL_STARTUP_TIMES", "1");
  p.setProcessEnvironment(env);
  const double t0 = Now();
  p.start(exe, {});
  std::map<std::string, double> shown;
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished();
    return shown;
  }
  for (const QByteArray& line : p.readAllStandardError().split('\n')) {
    const QList<QByteArray> w = line.trimmed().split(' ');
    if (w.size() == 2 && (w[0].endsWith("-shown") || w[0].endsWith("-gone")))
      shown[w[0].toStdString()] = w[1].toDouble() - t0;
  }
  return shown;
}

struct Series {
  std::vector<double> v;
  void Add(double x) { v.push_back(x); }
  double Median() {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
  }
  double Min() { return v.empty() ? -1 : *std::min_element(v.begin(), v.end()); }
  double Max() { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  QTemporaryDir dir;
  const QString folder = dir.path() + "/";
  const QString exe = folder + "quirel";
  bool ok = QFile::copy(QUIREL_EXE, exe);
  ok = ok && QFile::setPermissions(exe, QFile::permissions(QUIREL_EXE));
  QFile cfg(folder + "Quirel.sav");
  ok = ok && cfg.open(QIODevice::WriteOnly) && cfg.write(QByteArray::fromStdString(quirel::testing::LabConfig())) > 0;
  cfg.close();
  QDir().mkpath(folder + "pics");
  for (const QString& f : QDir(QUIREL_SOURCE_DIR "/resources/pics").entryList(QDir::Files))
    QFile::copy(QUIREL_SOURCE_DIR "/resources/pics/" + f, folder + "pics/" + f);
  if (!ok) {
    std::fprintf(stderr, "startup_bench: cannot prepare the program folder %s\n", qPrintable(folder));
    return 1;
  }
  Series splash, mainWin, splashTime, minimal;
  // The first start of each warms the cache and is not counted.
  Start(exe);
  Start(QUIREL_MINIMAL_WINDOW);
  for (int i = 0; i < runs; ++i) {
    auto q = Start(exe);
    auto m = Start(QUIREL_MINIMAL_WINDOW);
    if (!q.count("splash-shown") || !q.count("main-shown") || !q.count("splash-gone") || !m.count("main-shown")) {
      std::fprintf(stderr, "startup_bench: start %d of %s did not tell its windows within 20 s\n", i + 1,
                   !m.count("main-shown") ? "the minimal window" : "the program");
      return 1;
    }
    splash.Add(q["splash-shown"]);
    mainWin.Add(q["main-shown"]);
    splashTime.Add(q["splash-gone"] - q["splash-shown"]);
    minimal.Add(m["main-shown"]);
  }
  std::printf("%d starts each, seconds from the process's start (median, min-max)\n", runs);
  std::printf("minimal Qt Widgets window shown  %.3f  (%.3f-%.3f)\n", minimal.Median(), minimal.Min(), minimal.Max());
  std::printf("program: splash window shown     %.3f  (%.3f-%.3f)\n", splash.Median(), splash.Min(), splash.Max());
  std::printf("program: main window shown       %.3f  (%.3f-%.3f)\n", mainWin.Median(), mainWin.Min(), mainWin.Max());
  std::printf("program: splash window's time    %.3f  (%.3f-%.3f)\n", splashTime.Median(), splashTime.Min(),
              splashTime.Max());
  return 0;
}
