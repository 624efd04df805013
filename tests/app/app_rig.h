// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program as the operator meets it: a Session (main window, link,
// run, dialogs and timers, built as app/main.cpp builds it) on a temporary
// program folder, against the simulator on a pseudo-terminal. Message boxes
// are answered by the rig and recorded; everything else is the program's own.
#pragma once

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/spectype_window.h"
#include "link/config.h"
#include "platform/files.h"
#include "platform/port_table.h"
#include "tests/support/lab_config.h"
#include "app/session.h"
#include "tests/support/run_peek.h"
#include "run/msgbox.h"
#include "sim/sim_process.h"

namespace quirel::testing {

// Lets the program run (timers, dialogs) until done() or the real-time limit.
inline bool RunUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

class AppRig {
 public:
  // scale: the program's clock and the simulator both run this many times
  // faster than real time.
  explicit AppRig(double scale, std::vector<std::string> simArgs = {}) : scale_(scale) {
    // QUIREL_KEEP_RIG keeps the program folder (monitor files, data) for a look.
    dir = std::make_unique<QTemporaryDir>();
    dir->setAutoRemove(!qEnvironmentVariableIsSet("QUIREL_KEEP_RIG"));
    folder = dir->path().toStdString() + "/";
    QDir().mkpath(QString::fromStdString(folder + "data"));
    platform::WriteFileAtomic(folder + "Quirel.sav", LabConfig(), nullptr);
    std::vector<std::string> args = {"--time-scale", std::to_string(scale), "--specimen", "magnetite", "--seed", "3"};
    args.insert(args.end(), simArgs.begin(), simArgs.end());
    std::string error;
    started = sim.start(args, &error);
    startError = error;
    device_ = sim.devicePath();
    Compose();
  }

  // The program on another rig's folder and simulator (a second process of
  // the same test, which that rig kills): no simulator and no folder of its own.
  AppRig(double scale, const std::string& programFolder, const std::string& device)
      : scale_(scale), folder(programFolder), device_(device) {
    started = true;
    Compose();
  }

  // The program as a kill leaves it: gone without its exit (no switch-off,
  // no deactivation, its files as they were), then started again in the
  // same folder against the same instrument.
  void KillAndStart() {
    session.reset();
    StartAgain();
  }

  // The program started again in this folder, its earlier session gone.
  void StartAgain() {
    s = SharedState{};
    Compose();
  }

  // The session with the rig's answers, as app/main.cpp composes it.
  void Compose() {
    files.apppath = folder;
    s.settings.waitshow = false;
    if (!clock) clock = platform::MakeScaledClock(scale_);
    MainWindowEnv env;
    env.defaultDataFolder = folder + "data/";
    env.messageBox = [this](const MsgBoxRequest& r) -> int {
      boxes.push_back(r);
      // The program's own modal box, shown and waiting for its answer.
      if (!realBoxTitle.empty() && r.title == realBoxTitle) return MsgBox_Custom(&w(), r);
      if (answer) return answer(r);
      return (r.style & 7) == mb::YesNo ? mb::Yes : (r.style & 7) == mb::RetryCancel ? mb::Cancel : mb::Ok;
    };
    env.notice = [this](const std::string& title, const std::string& text) {
      if (!text.empty()) notices.push_back(title + ": " + text);
    };
    env.terminate = [this](int code) { terminated = code; };
    // Silent and at once: the rig runs many times faster than the clock.
    env.beep = [](int, int) {};
    env.playWav = [](const std::string&) { return true; };
    env.askSaveAs = [this](const std::string&) { return saveAs; };
    env.askDataFile = [this](const std::string&, const std::string&, const std::string&) { return nextFile; };
    env.specType = [](const SpecTypeInputs& in, Specimen& sp) {
      SpecType_Ok(in, sp, 1, in.unit == &Cryostat_Unit() ? "EC" : "EF");
      return true;
    };
    env_ = env;
    MakeSession();
  }

  void MakeSession() {
    auto port = platform::MakeQtSerialPort(platform::PortTable::Parse("COM1=" + device_ + "\n", nullptr));
    session = std::make_unique<Session>(s, files, *clock, std::move(port), env_, 0xF0F0F0);
    session->parts().engine.AddObserver(watch);
  }
  RunEngine& engine() { return session->parts().engine; }

  MainWindow& w() { return session->window(); }
  Parts& parts() { return session->parts(); }
  // The data file of the run on screen, else of the specimen open; empty
  // when neither.
  std::string DataFile() {
    if (const Run* run = engine().run()) return run->specimen.dataFile;
    const auto& open = parts().specimen.current();
    return open ? open->dataFile : std::string();
  }

  // INITIALIZE through its window (offered at start and after off-line),
  // OK once it offers OK. True when the instrument is ready.
  bool Initialize(int limitMs = 120000) {
    if (!w().cmdINIT->isVisible() || !w().cmdINIT->isEnabled()) return false;
    QTimer ok;
    QObject::connect(&ok, &QTimer::timeout, [this] {
      Parts& p = parts();
      if (p.init && p.init->finished() && p.init->okButton()->isEnabled()) p.init->okButton()->click();
    });
    ok.start(50);
    // The window is modal: this returns when it has closed.
    w().cmdINIT_Click();
    return RunUntil([this] { return !parts().init && w().Stage() == 1 && w().link()->connected() && !w().Offline(); }, limitMs);
  }

  bool NewSpecimen(const std::string& name) {
    nextFile = folder + "data/" + name;
    w().cmdNEW_Click();
    return RunUntil([this] { return !DataFile().empty() && (w().Stage() == 2 || w().Stage() == 3); }, 30000);
  }

  // Idle ticks run until the program is idle between ticks (nothing pending).
  bool Quiet(int limitMs = 30000) {
    return RunUntil([this] { return !w().Suspended(); }, limitMs);
  }

  std::string Monitor() const { return platform::ReadFile(folder + "QUIREL#.MON").value_or(""); }

  // Windows the program opened that are still shown (the main window aside).
  std::vector<std::string> OpenWindows() {
    std::vector<std::string> open;
    for (QWidget* tw : QApplication::topLevelWidgets())
      if (tw != &w() && tw->isVisible()) open.push_back(tw->metaObject()->className() + std::string(" ") + tw->windowTitle().toStdString());
    return open;
  }

  double scale_;
  std::unique_ptr<QTemporaryDir> dir;  // the program folder, when the rig has its own
  std::string folder;
  std::string device_;  // the simulator's pseudo-terminal
  sim::SimProcess sim;
  bool started = false;
  std::string startError;
  SharedState s;
  ProgramFiles files;  // handed to the session
  std::unique_ptr<platform::Clock> clock;
  std::vector<MsgBoxRequest> boxes;
  std::vector<std::string> notices;
  std::function<int(const MsgBoxRequest&)> answer;
  std::string realBoxTitle;  // boxes of this title are shown for real
  int terminated = -1;
  std::string nextFile;
  std::string saveAs;  // SAVE's other file when the data file cannot be written
  MainWindowEnv env_;
  RunWatch watch;  // outlives every session
  std::unique_ptr<Session> session;
};

}  // namespace quirel::testing
