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

#include "display/curve_overlay.h"
#include "tests/app/app_rig.h"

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
  frmQuirel& w = rig.w();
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
  const std::string exported = ExportCsv(rig.s.datfile);
  EXPECT_EQ(csv.readAll().toStdString(), exported);
  // The README's example: it printed the run's phases and kept its points.
  EXPECT_EQ(readme.proc.exitCode(), 0) << readme.Tail();
  EXPECT_NE(readme.text.find("heating "), std::string::npos) << readme.Tail();
  EXPECT_EQ(platform::ReadFile(scratch.path().toStdString() + "/run.csv").value_or(""), exported) << readme.Tail();
  std::printf("web view: %d points; page phases", points);
  for (const auto& p : phases) std::printf(" %s", p.c_str());
  std::printf("; %zu looks at the page, %zu polls\n", browser.seen.size(), script.seen.size());
}

}  // namespace
}  // namespace quirel
