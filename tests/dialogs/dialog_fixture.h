// SPDX-License-Identifier: GPL-3.0-or-later
// A program around the dialogs: shared state, a scripted instrument on a
// fake clock, the link, a configuration file in a temporary folder and a
// main window that records what it is asked.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <string>
#include <vector>

#include "link/config.h"
#include "link/exchange.h"
#include "platform/files.h"
#include "link/app_context.h"
#include "run/link_failure.h"
#include "tests/support/fake_instrument.h"

namespace quirel::testing {

class RecordingMain : public MainWindowApi {
 public:
  int stage = 0;
  int Stage() const override { return stage; }
  // Setting the stage also logs Commands_Set with the same number, so a stage change shows up in
  // calls as "Commands_Set <n>".
  void Stage_Set(int st) override {
    stage = st;
    Commands_Set(st);
  }
  void Commands_Set(int state) override { calls.push_back("Commands_Set " + std::to_string(state)); }
  void Ready(bool flag) override { calls.push_back(std::string("Ready ") + (flag ? "1" : "0")); }
  void Status_Display(bool flag) override { calls.push_back(std::string("Status_Display ") + (flag ? "1" : "0")); }
  void StatusBar_Enabled(bool) override {}
  void SetStatusColor(unsigned rgb) override { colors.push_back(rgb); }
  void Form_Clear() override {}
  void EnableTestLoop(bool on) override { calls.push_back(std::string("TestLoop ") + (on ? "1" : "0")); }
  void EnableClock(bool) override {}
  void SetCurrStat(int, const std::string&, long, long) override {}
  void DisableStop() override { calls.push_back("DisableStop"); }
  void StopAsked() override { calls.push_back("StopAsked"); }
  std::vector<std::string> calls;
  std::vector<unsigned> colors;
};

class DialogFixture : public ::testing::Test {
 protected:
  // Members are built in declaration order, so tmp's folder exists and clock is built before port
  // and link, which are given it. The 36000.0 start matches the 10:00:0 time the cryostat test
  // finds in the monitor file.
  DialogFixture() : clock(36000.0, QDate(2026, 3, 10)), port(clock), link(s, port, clock, ui, log), config(s, &log) {
    const std::string dir = tmp.path().toStdString() + "/";
    link.files().apppath = dir;
    config.SetPath(dir + "Quirel.sav");
    link.files().monfile = dir + "QUIREL#.MON";
    link.files().monfile2 = dir + "QUIREL1.MON";
    link.SetConfig(&config);
    port.Open(1);
    link.Set_Connected(true);
    // The file is written before Config_Read so the shared state starts from its 17 records. A
    // failed read fails the test with the config's last error.
    WriteConfig();
    EXPECT_TRUE(config.Config_Read(config.path())) << config.last_error();
    main.stage = 1;
    s.unitok = true;
    s.facset = 1;
    s.gainnom = {0, 2.8f, 0.25f, 0.65f};
    s.gaintol = 0.35f;
    s.udenb = true;
    port.SetResponder([this](const std::string& cmd, FakePort& p) { Respond(cmd, p); });
  }

  void WriteConfig() {
    // Each pair is one record's value and label, and record n is the pair at index n - 1. So
    // TEMPMAX is record 4, TEMPMIN 5, HEAT RATE 6, LINGER 7, TMINLOW 10 and TMAXLOW 11, as the
    // tests' Record(n) calls expect.
    const std::vector<std::pair<float, std::string>> recs = {
        {1, "COM"},      {0.1234f, "ETALB"}, {2.9f, "GB F1 02-20-2026"}, {700, "TEMPMAX"}, {40, "TEMPMIN"},
        {2, "HEAT RATE"}, {0, "LINGER"},     {1, "REPEATED"},           {16, "TREF"},     {-192, "TMINLOW"},
        {0, "TMAXLOW"},  {0, "EXIT"},        {0, "LOG"},                {15, "FACTORY SET"}, {7, "FURNACE"},
        {0.26f, "GB F2 01-05-2026"}, {0.66f, "GB F3 01-05-2026"},
    };
    std::string out;
    for (std::size_t i = 0; i < recs.size(); ++i)
      out += Config::Record(static_cast<int>(i + 1), recs[i].first, recs[i].second);
    std::string why;
    ASSERT_TRUE(platform::WriteFileAtomic(config.path(), out, &why)) << why;
  }

  std::string Sav() { return platform::ReadFile(config.path()).value_or(""); }
  std::string Mon() { return platform::ReadFile(link.files().monfile).value_or(""); }
  // Records are 50 bytes each, so record 4 starts at byte 150. substr throws std::out_of_range if
  // the file is shorter than the record's offset.
  std::string Record(int n) { return Sav().substr(static_cast<std::size_t>(n - 1) * 50, 50); }

  // The instrument: what the unit reports on "^" and which commands go
  // unanswered.
  virtual void Respond(const std::string& cmd, FakePort& p) {
    // Lookup order: a command in silent gets no reply at all, which the tests use to make the link
    // fail. A command in answers gets that fixed text. Anything else gets the built-in replies
    // below, and a command with no built-in reply stays unanswered.
    if (silent.count(cmd)) return;
    if (auto it = answers.find(cmd); it != answers.end()) {
      p.Deliver(it->second + "\n", 0.05);
      return;
    }
    // The R reply echoes the shared state's current frequency and field, so it follows whatever
    // the settings steps have stored. A four-character F command is answered with its three digits
    // as the field.
    if (cmd == "t") p.Deliver("** ROTATOR DISABLE\n", 0.05);
    else if (cmd == "|") p.Deliver("** TQ DEACTIVATED\n", 0.05);
    else if (cmd == "^") p.Deliver(unitCryo ? "** TQ CRYOSTAT ACTIVATED\n" : "** TQ FURNACE ACTIVATED\n", 0.05);
    else if (cmd == "z") p.Deliver("** END ZEROING\n", 0.05);
    else if (cmd == "R") p.Deliver("!" + std::to_string(s.ifreq) + "  " + std::to_string(s.ifield) + " state\n", 0.05);
    else if (cmd == std::string(1, '\x16')) p.Deliver("Power +15.0 -15.0 +5.0 V\n", 0.05);
    else if (cmd == "u") p.Deliver("** U/D UP\n", 0.05);
    else if (cmd.size() == 4 && cmd[0] == 'F') p.Deliver("** FIELD  " + cmd.substr(1) + " A/m\n", 0.05);
  }

  // Gathers the fixture's members into the context that the settings code and windows take.
  AppContext Ctx() { return AppContext{s, link, config, clock, log, main, exec}; }

  QTemporaryDir tmp;
  SharedState s;
  FakeClock clock;
  FakePort port;
  RecordingUi ui;
  TrafficLog log;
  Link link;
  Config config;
  RecordingMain main;
  HandledExecutor exec{link};
  // Chooses the reply to "^": cryostat when true, furnace when false.
  bool unitCryo = false;
  // Commands the unit never answers.
  std::set<std::string> silent;
  // Fixed replies that replace the built-in ones for a given command.
  std::map<std::string, std::string> answers;
};

}  // namespace quirel::testing
