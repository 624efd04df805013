// SPDX-License-Identifier: GPL-3.0-or-later
// The web view during a whole run against the simulator: the program as the
// operator starts it (a Session with its windows) with the view on, a real
// browser (Debian's chromium, headless, driven by tests/remote/
// browser_watch.py) on its page and a script of the laboratory
// (tests/remote/follow_run.py, urllib) on its API. The page's point count
// and plotted points grow with the run, its phase goes from heating to
// cooling, the end appears; the script's points are the export's CSV of the
// run's data file. Screenshots go to QUIREL_SHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>

#include "display/curve_overlay.h"
#include "tests/app/app_rig.h"
#include "tests/remote/http_client.h"

namespace quirel {
namespace {

using testing::AppRig;
using testing::RunUntil;

// A helper process whose output is one JSON object a line.
struct Watcher {
  QProcess proc;
  std::vector<QJsonObject> seen;
  std::string text;  // everything it wrote, for a failure's message

  void Start(const QString& script, const QStringList& args) {
    proc.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&proc, &QProcess::readyReadStandardOutput, [this] {
      while (proc.canReadLine()) {
        const QByteArray line = proc.readLine().trimmed();
        text += line.toStdString() + "\n";
        const QJsonDocument d = QJsonDocument::fromJson(line);
        if (d.isObject()) seen.push_back(d.object());
      }
    });
    QObject::connect(&proc, &QProcess::readyReadStandardError,
                     [this] { text += "stderr: " + proc.readAllStandardError().toStdString(); });
    proc.start(QStringLiteral("python3"), QStringList{script} + args);
  }
  // The newest look at the page (or poll) that has the given key.
  QJsonObject Last(const char* key) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->contains(QLatin1String(key))) return *it;
    return {};
  }
  bool Done() const { return proc.state() == QProcess::NotRunning; }
  // The page at url in chromium, looked at every 0.2 s for two minutes.
  void WatchPage(const QString& url, const QString& chromium, const QString& shots) {
    Start(QStringLiteral(QUIREL_SOURCE_DIR "/tests/remote/browser_watch.py"),
          {"--url", url, "--chromium", chromium, "--shots", shots, "--timeout", "120", "--every", "0.2"});
  }
  // Within ms, the newest look at the page's points satisfies what, or the
  // watcher has ended.
  bool Shows(const std::function<bool(const QJsonObject&)>& what, int ms) {
    return RunUntil(
        [&] {
          const QJsonObject o = Last("points");
          return Done() || (!o.isEmpty() && what(o));
        },
        ms);
  }
  std::string Tail() const { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }
};

// The README's example script for the web view, for the address given.
std::string ReadmeExample(const std::string& address) {
  const std::string readme = platform::ReadFile(QUIREL_SOURCE_DIR "/README.md").value_or("");
  const auto marker = readme.find("<!-- web-view-example");
  const auto start = readme.find("```python\n", marker);
  const auto end = readme.find("```\n", start + 10);
  if (marker == std::string::npos || start == std::string::npos || end == std::string::npos) return {};
  std::string code = readme.substr(start + 10, end - start - 10);
  const std::string given = "http://127.0.0.1:8080/";
  const auto at = code.find(given);
  if (at != std::string::npos) code.replace(at, given.size(), address);
  return code;
}

std::string ExportCsv(const std::string& file) {
  std::vector<OverlayCurve> curves;
  std::string error;
  EXPECT_TRUE(Overlay_Load({file}, curves, &error)) << error;
  return Csv_Text(curves);
}

TEST(WebView, ABrowserAndAScriptFollowARunToItsEnd) {
  const QString chromium = QStringLiteral("/usr/bin/chromium");
  if (!QFile::exists(chromium)) GTEST_SKIP() << "chromium is not installed (.ci/run installs it)";
  QTemporaryDir scratch;
  const QString shots = qEnvironmentVariableIsSet("QUIREL_SHOT_DIR") ? qEnvironmentVariable("QUIREL_SHOT_DIR")
                                                                      : scratch.path();
  AppRig rig(25);
  ASSERT_TRUE(rig.started) << rig.startError;
  MainWindow& w = rig.w();
  ASSERT_TRUE(w.Form_Load());
  w.show();

  // The view on, this computer only, on any free port.
  WebSettings web;
  web.mode = WebMode::Local;
  web.port = 0;
  rig.session->StartWebView(web, QUIREL_WEB_MODULE);
  WebView* view = rig.session->webView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->serving()) << view->problem();
  const std::string url = view->address();
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(view->port()) + "/");
  // The main window says so, with the address to give out.
  EXPECT_TRUE(w.lblWeb->isVisibleTo(&w));
  EXPECT_NE(w.lblWeb->text().toStdString().find(url), std::string::npos);
  EXPECT_NE(rig.Monitor().find("-> Web view on: this computer"), std::string::npos);

  ASSERT_TRUE(rig.Initialize()) << w.link()->last().restext;
  ASSERT_TRUE(rig.NewSpecimen("Web-1"));

  const QString dir = QStringLiteral(QUIREL_SOURCE_DIR) + QStringLiteral("/tests/remote/");
  Watcher browser, script;
  browser.Start(dir + "browser_watch.py", {"--url", QString::fromStdString(url), "--chromium", chromium, "--shots",
                                           shots, "--timeout", "240"});
  const QString csvOut = scratch.path() + "/follow.csv";
  script.Start(dir + "follow_run.py", {"--url", QString::fromStdString(url), "--out", csvOut, "--timeout", "240"});
  // The README's five lines, as a reader would run them.
  const std::string example = ReadmeExample(url);
  ASSERT_NE(example.find("urllib.request"), std::string::npos) << "no example in the README";
  EXPECT_EQ(std::count(example.begin(), example.end(), '\n'), 5) << example;
  Watcher readme;
  readme.proc.setWorkingDirectory(scratch.path());
  readme.Start(QStringLiteral("-c"), {QString::fromStdString(example)});
  // The page is up (idle) before the run starts.
  ASSERT_TRUE(RunUntil([&] { return !browser.Last("points").isEmpty() || browser.Done(); }, 60000)) << browser.Tail();
  ASSERT_FALSE(browser.Done()) << browser.Tail();

  w.cmdSTART_Click();
  ASSERT_TRUE(RunUntil([&] { return rig.engine().running(); }, 10000));
  const auto pageShows = [&](const char* phase, int points) {
    return RunUntil(
        [&] {
          const QJsonObject o = browser.Last("points");
          return browser.Done() || (o.value("phase").toString() == QLatin1String(phase) &&
                                    o.value("points").toInt() >= points && o.value("plotted").toInt() >= points);
        },
        90000);
  };
  ASSERT_TRUE(pageShows("heating", 10)) << browser.Tail();
  browser.proc.write("shot web-heating\n");
  // Through the maximum: the run holds (no linger) and cools.
  ASSERT_EQ(rig.sim.control("set temp 720"), "ok");
  ASSERT_TRUE(pageShows("cooling", PointCount(rig.engine()) + 6)) << browser.Tail();
  browser.proc.write("shot web-cooling\n");
  ASSERT_TRUE(RunUntil([&] { return !browser.Last("shot").isEmpty() || browser.Done(); }, 10000));
  ASSERT_EQ(rig.sim.control("set temp 30"), "ok");
  ASSERT_TRUE(RunUntil([&] { return !rig.engine().running() && !w.Suspended(); }, 120000));
  const int points = PointCount(rig.engine());
  ASSERT_TRUE(RunUntil([&] { return browser.Done() && script.Done() && readme.Done(); }, 90000))
      << browser.Tail() << script.Tail() << readme.Tail();
  if (qEnvironmentVariableIsSet("QUIREL_SHOT_DIR")) w.grab().save(shots + "/web-main-window.png");

  // The browser: the end shown, counts that grew with the run, the phase
  // from heating to cooling, no script error on the page.
  EXPECT_EQ(browser.proc.exitCode(), 0) << browser.Tail();
  int lastPoints = -1, lastPlotted = -1, growths = 0;
  std::vector<std::string> phases;
  for (const QJsonObject& o : browser.seen) {
    if (!o.contains("points")) continue;
    if (o.contains("plot")) {
      // The other plot types after the end: every point drawn in each.
      EXPECT_EQ(o.value("plotted").toInt(), points) << "plot type " << o.value("plot").toInt();
      continue;
    }
    const int n = o.value("points").toInt(), plotted = o.value("plotted").toInt();
    EXPECT_GE(n, lastPoints) << "the point count never goes back";
    EXPECT_GE(plotted, lastPlotted);
    if (n > lastPoints && lastPoints > 0) ++growths;
    lastPoints = n;
    lastPlotted = plotted;
    const std::string phase = o.value("phase").toString().toStdString();
    if (!phase.empty() && (phases.empty() || phases.back() != phase)) phases.push_back(phase);
    EXPECT_TRUE(o.value("errors").toArray().isEmpty()) << "script error on the page: " << browser.Tail();
  }
  EXPECT_GE(growths, 3) << "the page grew point by point";
  int plotTypes = 0;
  for (const QJsonObject& o : browser.seen) plotTypes += o.contains("plot") ? 1 : 0;
  EXPECT_EQ(plotTypes, 3) << "plot types 2, 3 and 4 looked at";
  EXPECT_EQ(lastPoints, points);
  EXPECT_EQ(lastPlotted, points);
  ASSERT_GE(phases.size(), 2u);
  EXPECT_EQ(phases.front(), "heating");
  EXPECT_NE(std::find(phases.begin(), phases.end(), "cooling"), phases.end());
  const QJsonObject end = browser.Last("summary");
  EXPECT_TRUE(end.value("summary").toBool());
  EXPECT_NE(end.value("report").toString().toStdString().find("TEMPERATURE VARIATION CURVE WAS"), std::string::npos);
  for (const char* shot : {"web-heating", "web-cooling", "web-end"})
    EXPECT_TRUE(QFile::exists(shots + "/" + shot + ".png")) << shot;

  // The script: from running to the end, every point once, and the list
  // the export's CSV of the data file, byte for byte.
  EXPECT_EQ(script.proc.exitCode(), 0) << script.Tail();
  QFile csv(csvOut);
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const std::string exported = ExportCsv(rig.DataFile());
  EXPECT_EQ(csv.readAll().toStdString(), exported);
  // The README's example: it printed the run's phases and kept its points.
  EXPECT_EQ(readme.proc.exitCode(), 0) << readme.Tail();
  EXPECT_NE(readme.text.find("heating "), std::string::npos) << readme.Tail();
  EXPECT_NE(readme.text.find("points of WEB-1 ended "), std::string::npos) << readme.Tail();
  EXPECT_EQ(platform::ReadFile(scratch.path().toStdString() + "/run.csv").value_or(""), exported) << readme.Tail();
  std::printf("web view: %d points; page phases", points);
  for (const auto& p : phases) std::printf(" %s", p.c_str());
  std::printf("; %zu looks at the page, %zu polls\n", browser.seen.size(), script.seen.size());
}

// A free port on loopback (the system's choice, given back at once).
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// One instant query to Prometheus' HTTP API: the first result's value, or
// empty; *raw the answer as it came.
std::string Query(int port, const std::string& promql, std::string* raw) {
  std::string q;
  for (const unsigned char c : promql) {
    if (std::isalnum(c) || c == '_')
      q += static_cast<char>(c);
    else {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      q += b;
    }
  }
  const testing::Reply r = testing::Exchange(
      port, "GET /api/v1/query?query=" + q + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 5000);
  *raw = r.body;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
  const QJsonArray result = o.value("data").toObject().value("result").toArray();
  if (result.isEmpty()) return {};
  return result.first().toObject().value("value").toArray().at(1).toString().toStdString();
}

// The laboratory's own monitoring: a real Prometheus (Debian's) on a free
// loopback port scrapes the view's /metrics during a run against the
// simulator, and its HTTP API answers with the run's values.
TEST(WebView, ALaboratorysPrometheusScrapesARunAndAnswersAQuery) {
  const QString prometheus = QStringLiteral("/usr/bin/prometheus");
  if (!QFile::exists(prometheus)) GTEST_SKIP() << "prometheus is not installed (.ci/run installs it)";
  QTemporaryDir scratch;
  AppRig rig(25);
  ASSERT_TRUE(rig.started) << rig.startError;
  MainWindow& w = rig.w();
  ASSERT_TRUE(w.Form_Load());
  w.show();
  WebSettings web;
  web.mode = WebMode::Local;
  web.port = 0;
  rig.session->StartWebView(web, QUIREL_WEB_MODULE);
  ASSERT_TRUE(rig.session->webView()->serving()) << rig.session->webView()->problem();
  const int viewPort = rig.session->webView()->port();
  ASSERT_TRUE(rig.Initialize()) << w.link()->last().restext;
  ASSERT_TRUE(rig.NewSpecimen("PROM-1"));

  const int promPort = FreePort();
  const QString config = scratch.path() + "/prometheus.yml";
  platform::WriteFileAtomic(config.toStdString(),
                            "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                            "rule_files:\n  - " QUIREL_SOURCE_DIR "/remote/monitoring/quirel-alerts.yml\n"
                            "scrape_configs:\n  - job_name: quirel\n    static_configs:\n"
                            "      - targets: ['127.0.0.1:" +
                                std::to_string(viewPort) + "']\n",
                            nullptr);
  QProcess prom;
  prom.setProcessChannelMode(QProcess::MergedChannels);
  prom.start(prometheus, {"--config.file=" + config, "--storage.tsdb.path=" + scratch.path() + "/data",
                          "--web.listen-address=127.0.0.1:" + QString::number(promPort), "--log.level=warn"});
  ASSERT_TRUE(prom.waitForStarted(10000));

  w.cmdSTART_Click();
  ASSERT_TRUE(RunUntil([&] { return PointCount(rig.engine()) >= 5; }, 120000)) << w.link()->last().restext;
  // Scraped at least once with the run on and points in.
  std::string raw, points, active, up;
  const bool scraped = RunUntil(
      [&] {
        points = Query(promPort, "quirel_run_points", &raw);
        active = Query(promPort, "quirel_run_active", &raw);
        up = Query(promPort, "up{job=\"quirel\"}", &raw);
        return prom.state() != QProcess::Running || (!points.empty() && std::stoi(points) >= 5 && active == "1");
      },
      60000);
  const int measured = PointCount(rig.engine());
  std::printf("  Prometheus on 127.0.0.1:%d, the view on port %d: quirel_run_points = %s (the run: %d so far), "
              "quirel_run_active = %s, up = %s\n  %s\n",
              promPort, viewPort, points.c_str(), measured, active.c_str(), up.c_str(), raw.c_str());
  EXPECT_TRUE(scraped) << prom.readAll().toStdString();
  EXPECT_EQ(up, "1");
  ASSERT_FALSE(points.empty());
  EXPECT_GE(std::stoi(points), 5);
  EXPECT_LE(std::stoi(points), measured);
  std::string temp;
  Query(promPort, "quirel_temperature_celsius", &temp);
  std::printf("  %s\n", temp.c_str());
  EXPECT_NE(Query(promPort, "quirel_temperature_celsius", &raw), "");
  EXPECT_EQ(Query(promPort, "quirel_link_up", &raw), "1");

  w.cmdSTOP_Click();
  ASSERT_TRUE(RunUntil([&] { return !rig.engine().running() && !w.Suspended(); }, 60000));
  prom.terminate();
  if (!prom.waitForFinished(10000)) prom.kill();
}

// A mistyped Quirel.web leaves the view off, and the window says why.
TEST(WebView, ATypoInItsOptionsFileIsToldInTheWindow) {
  AppRig rig(25);
  ASSERT_TRUE(rig.started) << rig.startError;
  MainWindow& w = rig.w();
  ASSERT_TRUE(w.Form_Load());
  w.show();
  std::vector<std::string> problems;
  const WebSettings typo = Web_Options_Parse("# the view\nview = netwrok\n", &problems);
  rig.session->StartWebView(typo, QUIREL_WEB_MODULE, {}, problems);
  EXPECT_EQ(rig.session->webView(), nullptr);
  EXPECT_TRUE(w.lblWeb->isVisibleTo(&w));
  EXPECT_EQ(w.lblWeb->text().toStdString(),
            "Web view not started: Quirel.web line 2: view is off, local or network, not \"netwrok\"");
}

// The program frozen (SIGSTOP: its server with it) while a page watches:
// within two of the run's point intervals the whole page says it has heard
// nothing since then; after SIGCONT the warning goes. With a name of 150
// characters, on a wide screen and at phone width, the page stays within
// the screen.
TEST(WebView, APageWatchingAFrozenProgramSaysSoWithinTwoIntervals) {
  const QString chromium = QStringLiteral("/usr/bin/chromium");
  if (!QFile::exists(chromium)) GTEST_SKIP() << "chromium is not installed (.ci/run installs it)";
  QTemporaryDir scratch;
  const QString shots = qEnvironmentVariableIsSet("QUIREL_SHOT_DIR") ? qEnvironmentVariable("QUIREL_SHOT_DIR")
                                                                      : scratch.path();
  constexpr int kIntervalMs = 2000;
  QProcess served;
  QString name = QStringLiteral("FROZEN-");
  while (name.size() < 150) name += QStringLiteral("MAGNETITE_A1_");
  name.truncate(150);
  served.start(QStringLiteral(QUIREL_WATCHED_RUN),
               {QStringLiteral(QUIREL_WEB_MODULE), QString::number(kIntervalMs), name});
  ASSERT_TRUE(served.waitForReadyRead(10000)) << served.readAllStandardError().toStdString();
  const QString first = QString::fromUtf8(served.readLine()).trimmed();
  ASSERT_TRUE(first.startsWith(QLatin1String("url "))) << first.toStdString();
  const QString url = first.mid(4);
  Watcher browser;
  browser.WatchPage(url, chromium, shots);
  const auto shows = [&browser](const std::function<bool(const QJsonObject&)>& what, int ms) {
    return browser.Shows(what, ms);
  };
  // Points coming, nothing stale, the unit's readings shown.
  ASSERT_TRUE(shows([](const QJsonObject& o) { return o.value("points").toInt() >= 3; }, 60000)) << browser.Tail();
  ASSERT_FALSE(browser.Done()) << browser.Tail();
  QJsonObject fresh = browser.Last("points");
  EXPECT_FALSE(fresh.value("stale").toBool()) << browser.Tail();
  EXPECT_EQ(fresh.value("heating").toString(), QStringLiteral("42.5 V, 3.25 A"));
  EXPECT_EQ(fresh.value("water").toString(), QStringLiteral("1.80 l/min"));
  // The fault of point 2 alerted; the pointer over the last point reads it
  // out; a drag across the plot zooms in.
  EXPECT_EQ(fresh.value("alert").toString().toStdString().rfind("Fault at ", 0), 0u) << browser.Tail();
  EXPECT_NE(fresh.value("alert").toString().indexOf(QLatin1String("RS-232 Communication Error")), -1);
  browser.proc.write(
      "eval (function(){const d=document.getElementById('plot');const r=d.getBoundingClientRect();"
      "const send=(t,x,y)=>d.dispatchEvent(new MouseEvent(t,{clientX:r.left+x,clientY:r.top+y,bubbles:true}));"
      "send('mousedown',120,100);send('mouseup',400,100);return 1;})()\n");
  ASSERT_TRUE(RunUntil([&] { return !browser.Last("eval").isEmpty() || browser.Done(); }, 10000));
  ASSERT_TRUE(shows([](const QJsonObject& o) { return o.value("zoomed").toBool(); }, 5000)) << browser.Tail();
  browser.proc.write("shot web-fresh\n");
  ASSERT_TRUE(RunUntil([&] { return !browser.Last("shot").isEmpty() || browser.Done(); }, 10000));
  browser.proc.write("eval document.getElementById('unzoom').click()\n");
  ASSERT_TRUE(shows([](const QJsonObject& o) { return !o.value("zoomed").toBool(); }, 5000)) << browser.Tail();

  // Frozen, as a hung program is: the page finds out on its own.
  ASSERT_EQ(::kill(static_cast<pid_t>(served.processId()), SIGSTOP), 0);
  const auto stopped = std::chrono::steady_clock::now();
  const bool sawStale = shows([](const QJsonObject& o) { return o.value("stale").toBool(); }, 3 * kIntervalMs + 5000);
  const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  const QJsonObject firstStale = browser.Last("points");
  // The heartbeats (every 2 s) stopped too: two of them missed, the page
  // says it has heard nothing at all.
  const bool sawSilence = shows(
      [](const QJsonObject& o) { return o.value("staleText").toString().startsWith(QLatin1String("Heard nothing since ")); },
      8000);
  const double silent = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  const QJsonObject stale = browser.Last("points");
  browser.proc.write("shot web-stale\n");
  RunUntil([&] { return browser.Last("shot").value("shot").toString() == QLatin1String("web-stale"); }, 10000);
  const int pointsFrozen = stale.value("points").toInt();
  ASSERT_EQ(::kill(static_cast<pid_t>(served.processId()), SIGCONT), 0);
  const auto continued = std::chrono::steady_clock::now();
  const bool cleared = shows(
      [&](const QJsonObject& o) { return !o.value("stale").toBool() && o.value("points").toInt() > pointsFrozen; },
      3 * kIntervalMs + 5000);
  const double back = std::chrono::duration<double>(std::chrono::steady_clock::now() - continued).count();
  std::printf("  stale shown %.2f s after SIGSTOP (point interval %.1f s): \"%s\"\n  then %.2f s after: \"%s\"; "
              "cleared %.2f s after SIGCONT\n",
              after, kIntervalMs / 1000.0, firstStale.value("staleText").toString().toStdString().c_str(), silent,
              stale.value("staleText").toString().toStdString().c_str(), back);
  EXPECT_TRUE(sawStale) << browser.Tail();
  // Within two intervals (and the page's half-second margin, the look's
  // own period).
  EXPECT_LE(after, 2 * kIntervalMs / 1000.0 + 1.0) << browser.Tail();
  EXPECT_TRUE(sawSilence) << browser.Tail();
  EXPECT_TRUE(cleared) << browser.Tail();
  EXPECT_LE(back, kIntervalMs / 1000.0 + 2.0);
  browser.proc.write("quit\n");
  RunUntil([&] { return browser.Done(); }, 20000);
  for (const QJsonObject& o : browser.seen) {
    if (!o.contains("points")) continue;
    EXPECT_LE(o.value("pageWidth").toInt(), o.value("viewWidth").toInt()) << "wider than the window";
    EXPECT_TRUE(o.value("errors").toArray().isEmpty()) << browser.Tail();
  }

  // At phone width: no wider than the screen.
  Watcher phone;
  phone.Start(QStringLiteral(QUIREL_SOURCE_DIR "/tests/remote/browser_watch.py"),
              {"--url", url, "--chromium", chromium, "--shots", shots, "--timeout", "60", "--width", "380", "--height",
               "800"});
  ASSERT_TRUE(RunUntil([&] { return phone.Last("points").value("points").toInt() > 0 || phone.Done(); }, 60000));
  phone.proc.write("shot web-phone\n");
  RunUntil([&] { return !phone.Last("shot").isEmpty() || phone.Done(); }, 10000);
  const QJsonObject narrow = phone.Last("points");
  EXPECT_LE(narrow.value("pageWidth").toInt(), 380) << phone.Tail();
  phone.proc.write("quit\n");
  RunUntil([&] { return phone.Done(); }, 20000);
  served.kill();
  served.waitForFinished(5000);
}

// The program itself frozen in a run against the simulator (SIGSTOP: its
// run, its link and its web view with it), as a hung program is, while a
// page in chromium watches it: within two of the run's point intervals the
// whole page says it has heard nothing since; after SIGCONT the warning goes
// and the points come again. The program runs in a process of its own
// (run_until_killed, the Session as app/main.cpp builds it, its heating
// guard and signal handling in place) on this rig's folder and simulator,
// and ends its own way (SIGTERM: the heating off).
TEST(WebView, APageWatchingTheProgramItselfFrozenInARunSaysSo) {
  const QString chromium = QStringLiteral("/usr/bin/chromium");
  if (!QFile::exists(chromium)) GTEST_SKIP() << "chromium is not installed (.ci/run installs it)";
  QTemporaryDir scratch;
  const QString shots = qEnvironmentVariableIsSet("QUIREL_SHOT_DIR") ? qEnvironmentVariable("QUIREL_SHOT_DIR")
                                                                      : scratch.path();
  constexpr double kScale = 10;
  AppRig rig(kScale);
  ASSERT_TRUE(rig.started) << rig.startError;
  rig.session.reset();  // the folder and the instrument are the program's below
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  std::vector<std::string> lines;
  QObject::connect(&program, &QProcess::readyReadStandardOutput, [&] {
    while (program.canReadLine()) lines.push_back(program.readLine().trimmed().toStdString());
  });
  program.start(QStringLiteral(QUIREL_RUN_UNTIL_KILLED),
                {QString::fromStdString(rig.folder), QString::fromStdString(rig.sim.devicePath()),
                 QString::number(kScale), QStringLiteral("FROZEN-1"), QStringLiteral("web"),
                 QStringLiteral(QUIREL_WEB_MODULE)});
  const auto said = [&](const std::string& prefix) {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return l;
    return std::string();
  };
  ASSERT_TRUE(RunUntil([&] { return !said("point 3").empty() || program.state() == QProcess::NotRunning; }, 120000))
      << (lines.empty() ? "nothing said" : lines.back());
  ASSERT_EQ(program.state(), QProcess::Running) << (lines.empty() ? "" : lines.back());
  const QString url = QString::fromStdString(said("url ").substr(4));
  ASSERT_TRUE(url.startsWith(QLatin1String("http://127.0.0.1:"))) << url.toStdString();
  const int port = url.section(QLatin1Char(':'), 2).section(QLatin1Char('/'), 0, 0).toInt();

  Watcher browser;
  browser.WatchPage(url, chromium, shots);
  const auto shows = [&browser](const std::function<bool(const QJsonObject&)>& what, int ms) {
    return browser.Shows(what, ms);
  };
  ASSERT_TRUE(shows([](const QJsonObject& o) { return o.value("points").toInt() >= 5; }, 60000)) << browser.Tail();
  ASSERT_FALSE(browser.Done()) << browser.Tail();
  EXPECT_FALSE(browser.Last("points").value("stale").toBool()) << browser.Tail();
  // The run's own pace, as the view tells it (seconds between points).
  const testing::Reply status = testing::Exchange(
      port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n");
  const double interval =
      QJsonDocument::fromJson(QByteArray::fromStdString(status.body)).object().value("pointInterval").toDouble();
  ASSERT_GT(interval, 0.0) << status.body;

  const auto pid = static_cast<pid_t>(program.processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  const auto stopped = std::chrono::steady_clock::now();
  const bool sawStale =
      shows([](const QJsonObject& o) { return o.value("stale").toBool(); }, static_cast<int>(3000 * interval) + 5000);
  const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  const QJsonObject stale = browser.Last("points");
  browser.proc.write("shot web-stale-program\n");
  RunUntil([&] { return browser.Last("shot").value("shot").toString() == QLatin1String("web-stale-program"); }, 10000);
  const int pointsFrozen = stale.value("points").toInt();
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  const auto continued = std::chrono::steady_clock::now();
  const bool cleared = shows(
      [&](const QJsonObject& o) { return !o.value("stale").toBool() && o.value("points").toInt() > pointsFrozen; },
      static_cast<int>(3000 * interval) + 5000);
  const double back = std::chrono::duration<double>(std::chrono::steady_clock::now() - continued).count();
  std::printf("  the program frozen at point %d (points %.2f s apart): stale shown %.2f s after SIGSTOP: \"%s\"; "
              "cleared %.2f s after SIGCONT\n",
              pointsFrozen, interval, after, stale.value("staleText").toString().toStdString().c_str(), back);
  EXPECT_TRUE(sawStale) << browser.Tail();
  // Within two intervals, and the page's half-second margin, its quarter
  // second between looks, the watcher's fifth and chromium's answer.
  EXPECT_LE(after, 2 * interval + 1.5) << browser.Tail();
  const QString told = stale.value("staleText").toString();
  EXPECT_TRUE(told.startsWith(QLatin1String("No new point since ")) || told.startsWith(QLatin1String("Heard nothing since ")))
      << browser.Tail();
  EXPECT_TRUE(cleared) << browser.Tail();
  EXPECT_LE(back, interval + 2.0) << browser.Tail();
  browser.proc.write("quit\n");
  RunUntil([&] { return browser.Done(); }, 20000);
  for (const QJsonObject& o : browser.seen) {
    if (!o.contains("points")) continue;
    EXPECT_TRUE(o.value("errors").toArray().isEmpty()) << browser.Tail();
  }

  // The program's own end: the heating off at the instrument.
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(program.waitForFinished(30000));
  EXPECT_TRUE(RunUntil([&] { return rig.sim.get("heat") == "H000"; }, 5000)) << rig.sim.get("heat");
}

}  // namespace
}  // namespace quirel
