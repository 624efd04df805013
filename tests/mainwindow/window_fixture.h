// SPDX-License-Identifier: GPL-3.0-or-later
// A main window over a temporary program folder, a fake clock and a fake
// serial port; message boxes are recorded and answered from a script.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/config.h"
#include "link/exchange.h"
#include "platform/files.h"
#include "run/main_window.h"
#include "run/link_failure.h"
#include "tests/support/fake_instrument.h"

namespace quirel::testing {

// Records each call instead of touching the real screensaver. Off clears on and On sets it, so
// inhibited() is true from an Off until the next On, and the two counters let a test check how
// many times each was called.
class FakeScreenSaver : public platform::ScreenSaver {
 public:
  void Off() override {
    on = false;
    ++offs;
  }
  void On() override {
    on = true;
    ++ons;
  }
  bool inhibited() const override { return !on; }
  bool on = true;
  // Call counters. Both start at zero and are never reset by the fake.
  int offs = 0, ons = 0;
};

// A configuration file as the program writes it; logEnabled fills record 13.
inline std::string GoodConfig(bool logEnabled = true) {
  // Pads the value to 25 characters and the name to 22, then adds "|\r\n", so every record is 50
  // bytes. For example, "3" plus 24 spaces, "COM" plus 19 spaces, then the end marker. resize also
  // cuts a longer value or name to its width.
  auto rec = [](const std::string& value, const std::string& name) {
    std::string v = value;
    v.resize(25, ' ');
    std::string n = name;
    n.resize(22, ' ');
    return v + n + "|\r\n";
  };
  // The order of the records is the order of the file: 17 records of 50 bytes, 850 bytes in all.
  // LOG is the 13th, holding "-1" when logEnabled is true and "0" when it is false.
  return rec("3", "COM") + rec("0.0235", "ETALB") + rec("2.81", "GB F1 11-20-2026") + rec("700", "TEMPMAX") +
         rec("40", "TEMPMIN") + rec("2", "HEAT RATE") + rec("2.5", "LINGER") + rec("1", "REPEAT") +
         rec("16", "TREF") + rec("-192", "TMINLOW") + rec("0", "TMAXLOW") + rec("1", "EXIT") +
         rec(logEnabled ? "-1" : "0", "LOG") + rec("15", "FACTORY SET") + rec("7", "FURNACE") +
         rec("1.25", "GB F2 01-15-2026") + rec("0", "GB F3");
}

// The parts behind the window, as a script: each entry does what the test
// sets, and nothing (or false) when it sets nothing.
struct ScriptedParts : MainWindowParts {
  std::function<bool()> showInit;
  std::function<void()> newSpec, start, stopAsk, specSave, cancelCurve, showSettings, showCalib;
  std::function<void()> tableReset, unloadDialogs;
  std::function<void(int)> setFreq;

  // An unset showInit answers false.
  bool ShowInit() override { return showInit ? showInit() : false; }
  // No wait is ever pending, so the window never has time left to wait for.
  float WaitRemaining() override { return 0; }
  void ShowWait() override {}
  void NewSpec() override { Call(newSpec); }
  void Start() override { Call(start); }
  void StopAsk() override { Call(stopAsk); }
  void SpecSave() override { Call(specSave); }
  void CancelCurve() override { Call(cancelCurve); }
  void ShowSettings() override { Call(showSettings); }
  void ShowCalib() override { Call(showCalib); }
  void TestLoopTick() override {}
  void ClockTick() override {}
  void SetFreq(int freq) override {
    if (setFreq) setFreq(freq);
  }
  void AutoLimits() override {}
  void ShowCurve() override {}
  void FormClear() override {}
  void TableReset() override { Call(tableReset); }
  void UnloadDialogs() override { Call(unloadDialogs); }
  bool PlotOptionsEnter() override { return false; }
  bool Unsaved() override { return false; }
  // Reports whatever the test put in runActive. AskStop only sets stopAsked and leaves runActive
  // as it was.
  bool RunActive() override { return runActive; }
  void AskStop() override { stopAsked = true; }
  bool stopAsked = false;
  std::optional<RunSettings> RunSettingsInForce() override { return std::nullopt; }
  bool runActive = false;

 private:
  // Skips an empty std::function, because calling one would throw std::bad_function_call.
  static void Call(const std::function<void()>& f) {
    if (f) f();
  }
};

class WindowTest : public ::testing::Test {
 protected:
  // The order matters. env must be complete before MainWindow copies it in. The Link takes *w as
  // its user interface, so w comes first. Only then are the config and program folder given to the
  // link, and the link and executor handed to the window.
  WindowTest() {
    MainWindowEnv env;
    env.defaultDataFolder = data.path().toStdString() + "/";
    // Every request is kept in boxes. The front of answers is returned and removed. When answers
    // is empty, a style with any of its three low bits set gets No and any other style gets Ok.
    env.messageBox = [this](const MsgBoxRequest& r) {
      boxes.push_back(r);
      if (answers.empty()) return r.style & 7 ? int(mb::No) : int(mb::Ok);
      const int a = answers.front();
      answers.pop_front();
      return a;
    };
    // Stores the exit code instead of ending the process, so terminated stays -1 until the window
    // asks to terminate.
    env.terminate = [this](int code) { terminated = code; };
    // A folder counts as writable only while writable is true and the folder exists. Setting
    // writable to false makes every folder fail this check.
    env.folderWritable = [this](const std::string& folder) {
      return writable && platform::FolderExists(folder);
    };
    env.screensaver = &saver;
    w = std::make_unique<MainWindow>(s, config, clock, log, env);
    link = std::make_unique<Link>(s, port, clock, *w, log);
    link->SetConfig(&config);
    link->files().apppath = app.path().toStdString() + "/";
    exec = std::make_unique<HandledExecutor>(*link);
    w->SetLink(*link, *exec);
    w->SetParts(parts);
  }

  // apppath already ends in "/", so name is appended directly.
  std::string Path(const std::string& name) const { return link->files().apppath + name; }
  // A file that cannot be read compares as "<missing>" rather than as an empty string.
  std::string Read(const std::string& path) const { return platform::ReadFile(path).value_or("<missing>"); }
  // A failed write is a fatal failure, but it returns only from this helper, so the calling test
  // goes on unless it checks for it.
  void WriteConfig(const std::string& bytes) { ASSERT_TRUE(platform::WriteFileAtomic(Path("Quirel.sav"), bytes, nullptr)); }

  // app becomes the program folder (apppath) and data the default data folder. Both are removed
  // when the fixture is destroyed.
  QTemporaryDir app, data;
  SharedState s;
  FakeClock clock;  // 2026-12-12 10:00:00
  FakePort port{clock};
  TrafficLog log;
  Config config{s, &log};
  FakeScreenSaver saver;
  std::vector<MsgBoxRequest> boxes;
  std::deque<int> answers;
  // -1 means terminate was never called.
  int terminated = -1;
  bool writable = true;
  ScriptedParts parts;
  // Declared after every object they use, so they are destroyed first, in the order exec, link, w.
  std::unique_ptr<MainWindow> w;
  std::unique_ptr<Link> link;
  std::unique_ptr<HandledExecutor> exec;
};

}  // namespace quirel::testing
