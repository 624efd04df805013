// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program in a process of its own, for the tests that kill it:
// INITIALIZE, NEW SPECIMEN and START on the given program folder against the
// given simulator, then the run goes on until the process is killed. What it
// announces is printed a line at a time ("file <path>", "point <n>",
// "phase <name>") so that the killing test knows where the run stands.
//
//   run_until_killed FOLDER DEVICE SCALE SPECIMEN [idle | web MODULE]
//
// As the program itself: the heating guard watches and the program's own
// signal handling is in place. "idle": no START; the specimen is opened and
// the idle supervision goes on (the cryostat's warming between runs), "idle"
// printed once the unit heats. "web MODULE": the web view on as well (this
// computer only, any free port, the server module at MODULE), its address
// printed ("url <address>") before the run starts, for a page to watch the
// program that the test then freezes.
//
// Exits with status 2 (and a "failed ..." line) when it cannot start the run,
// with 3 if the run ends by itself before it is killed, and with the
// program's exit status when a signal ended it the program's own way.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/app/app_rig.h"

namespace {

using quirel::RunEnd;
using quirel::RunPhase;
using quirel::RunPoint;
using quirel::RunStart;

struct Announcer : quirel::RunObserver {
  void RunStarted(const RunStart&) override {}
  void PointAdded(const RunPoint& p) override { Say("point " + std::to_string(p.index)); }
  void PhaseChanged(RunPhase phase) override { Say(std::string("phase ") + quirel::RunPhase_Text(phase)); }
  void StatusLine(const std::string&) override {}
  void RunFinished() override {}
  void RunReported(const quirel::RunReport&) override {}
  void SettingsChanged(const quirel::RunSettings&) override {}
  void CycleStarted(const quirel::RunCycle&) override {}
  void FaultMet(const quirel::RunFault&) override {}
  void RunEnded(const RunEnd&) override {
    Say("ended");
    // A signal's exit goes on after the run's end (record, deactivation,
    // the program's own exit status): only a run that ended by itself
    // lingers until this.
    QTimer::singleShot(5000, [] { std::_Exit(3); });
  }
  static void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
};

[[noreturn]] void Fail(const std::string& why) {
  Announcer::Say("failed " + why);
  std::_Exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  const bool idle = argc == 6 && std::string(argv[5]) == "idle";
  const bool web = argc == 7 && std::string(argv[5]) == "web";
  if (argc != 5 && !idle && !web) {
    std::fprintf(stderr, "usage: run_until_killed FOLDER DEVICE SCALE SPECIMEN [idle | web MODULE]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  quirel::testing::AppRig rig(std::atof(argv[3]), argv[1], argv[2]);
  rig.session->StartHeatGuard(QUIREL_GUARD);
  rig.session->ExitOnSignals();
  // The program's end (a signal's exit sequence) ends this process.
  QTimer ended;
  QObject::connect(&ended, &QTimer::timeout, [&rig] {
    if (rig.terminated >= 0) std::exit(rig.terminated);
  });
  ended.start(20);
  if (!rig.w().Form_Load()) Fail("start-up");
  rig.w().show();
  if (web) {
    quirel::WebSettings settings;
    settings.mode = quirel::WebMode::Local;
    settings.port = 0;
    rig.session->StartWebView(settings, argv[6]);
    const quirel::WebView* view = rig.session->webView();
    if (!view || !view->serving()) Fail("web view: " + (view ? view->problem() : std::string("none")));
    Announcer::Say("url " + view->address());
  }
  if (!rig.Initialize()) Fail("INITIALIZE: " + rig.w().link()->last().restext);
  if (!rig.NewSpecimen(argv[4])) Fail("NEW SPECIMEN");
  Announcer announcer;
  rig.engine().AddObserver(announcer);
  Announcer::Say("file " + rig.DataFile());
  if (idle) {
    if (!quirel::testing::RunUntil([&rig] { return rig.w().link()->HeatingMayBeOn(); }, 60000)) Fail("idle heating");
    Announcer::Say("idle");
    return app.exec();
  }
  // A cryostat waits for its nitrogen (the argon prompt) before START.
  if (!quirel::testing::RunUntil([&rig] { return rig.w().cmdSTART->isEnabled(); }, 60000)) Fail("START not offered");
  rig.w().cmdSTART_Click();
  if (!quirel::testing::RunUntil([&rig] { return rig.engine().running(); }, 10000)) Fail("START");
  return app.exec();
}
