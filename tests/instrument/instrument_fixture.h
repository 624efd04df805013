// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the instrument tests: a scripted bridge on FakePort, a
// recording main window and initialisation view, and a fixture that wires
// the link, the configuration and the supervision together with monitor
// files in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "dialogs/init_window.h"
#include "link/config.h"
#include "link/exchange.h"
#include "link/init_sequence.h"
#include "platform/files.h"
#include "link/app_context.h"
#include "run/link_failure.h"
#include "run/supervision.h"
#include "tests/support/fake_instrument.h"
#include "tests/support/scripted_views.h"

namespace quirel::testing {

// A bridge with a furnace, answering as the real one does; every reply can
// be replaced per command.
struct FakeBridge {
  std::string firmware = "** QXK1-FB  20 Nov 2008 IN1";
  std::string maxFields = "** MAX   710   355   220";
  std::string unit = "** TQ FURNACE ACTIVATED";
  std::string temp = "** S.TEMP  1102 dOhm";
  std::string heat = "Heat Curr.  1.67A  15.00V Pw   25.0W H100";
  std::string water = "Water flow 1.20 l/min";
  int field = 200;
  // Counts the "d" commands that arrive while holderFails is false; only the first of them is left
  // without a reply.
  bool holderFails = false;  // "d" answers at once (position sensor)
  int downs = 0;
  // Replies keyed by the exact command text and checked before the switch; an empty string there
  // means the command gets no reply at all.
  std::map<std::string, std::string> overrides;

  // Sends every command on the port to Answer; a test that installs its own responder calls Answer
  // itself to keep these replies.
  void Install(FakePort& port) {
    port.SetResponder([this](const std::string& cmd, FakePort& p) { Answer(cmd, p); });
  }

  void Answer(const std::string& cmd, FakePort& p) {
    if (auto it = overrides.find(cmd); it != overrides.end()) {
      if (!it->second.empty()) p.Deliver(it->second + "\r\n", 0.05);
      return;
    }
    // Only the first character picks the reply, so "F150" and "H053" reach the 'F' and 'H' cases;
    // an empty command becomes '\0' and falls to the bad-command default.
    const char c = cmd.empty() ? '\0' : cmd[0];
    std::string r;
    // Seconds before the reply is delivered; the holder moves and the zeroing replace it with
    // longer waits.
    double delay = 0.05;
    switch (c) {
      case 16: r = firmware; break;
      case 'M': r = maxFields; break;
      case 'a': r = "** AUTO RANGE"; break;
      // Reports the current field in three digits: after "F50" the reply reads "F1 H050 R3 U1 TF
      // P000".
      case 'R': r = "F1 H" + Three(field) + " R3 U1 TF P000"; break;
      case 'F':
        // The digits after 'F' become the new field, so a later 'R' reports them.
        field = std::stoi(cmd.substr(1));
        r = "** FIELD " + Three(field) + " A/m";
        break;
      case 6: r = "** FREQ F" + cmd.substr(1); break;
      case 'y': r = "** Up/Down ENABLE"; break;
      case 'u': r = "** POS UP"; delay = 1.2; break;
      case 'd':
        // The first "d" of the up/down test is stopped by Chr(27) before the
        // holder arrives.
        if (!holderFails && ++downs == 1) return;
        r = "** POS DOWN";
        delay = holderFails ? 0.05 : 1.2;
        break;
      case 'h': return;  // the port answers it where the instrument is on
      case 'z': r = "** END ZEROING"; delay = 1.0; break;
      case 9: r = "T:  I  31.5 W  22.0 C  22.0"; break;
      case 22: r = "Power  +5V  5.02"; break;
      case '^': r = unit; break;
      case '|': r = "** TQ DEACTIVATED"; break;
      case 'T': r = temp; break;
      case 'H': r = "** HEATING " + cmd; break;
      case 1: r = heat; break;
      case 23: r = water; break;
      case 27: r = "** STOPPED"; break;
      case 20: case 8: case 3: return;  // no reply
      default: r = "## BAD COMMAND"; break;
    }
    p.Deliver(r + "\r\n", delay);
  }

  // Pads with leading zeros to three digits: 7 gives "007" and 200 stays "200"; min keeps the
  // padding at zero for longer numbers, so 1000 comes back whole.
  static std::string Three(int v) {
    std::string d = std::to_string(v);
    return std::string(3 - std::min<std::size_t>(3, d.size()), '0') + d;
  }
};

// Records calls as strings in the order they are made, so tests can compare whole sequences; the
// other setters keep only the last value or nothing.
class RecordingMain : public MainWindowApi {
 public:
  int stage = 0;
  int Stage() const override { return stage; }
  // Also records a "Commands_Set" entry, because it calls that override with the same stage.
  void Stage_Set(int st) override {
    stage = st;
    Commands_Set(st);
  }
  void Commands_Set(int state) override { calls.push_back("Commands_Set(" + std::to_string(state) + ")"); }
  void Ready(bool flag) override {
    ready = flag;
    calls.push_back(flag ? "Ready(True)" : "Ready(False)");
  }
  void Status_Display(bool flag) override { calls.push_back(flag ? "Status_Display(True)" : "Status_Display(False)"); }
  void StatusBar_Enabled(bool) override {}
  void SetStatusColor(unsigned rgb) override { statusColor = rgb; }
  void Form_Clear() override { calls.push_back("Form_Clear"); }
  void EnableTestLoop(bool on) override { testLoop = on; }
  void EnableClock(bool) override {}
  void DisableStop() override { calls.push_back("DisableStop"); }
  void StopAsked() override { calls.push_back("StopAsked"); }
  // The map creates the label on first use; a negative colour leaves the earlier one in place, so
  // fore and back stay -1 until some call gives a colour.
  void SetCurrStat(int index, const std::string& text, long fore, long back) override {
    auto& l = labels[index];
    l.text = text;
    if (fore >= 0) l.fore = fore;
    if (back >= 0) l.back = back;
  }
  struct Label {
    std::string text;
    long fore = -1, back = -1;
  };
  std::vector<std::string> calls;
  std::map<int, Label> labels;
  bool ready = false;
  bool testLoop = false;
  unsigned statusColor = 0;
};

// Keeps the grid as rows in the order added; SetOutcome and MarkRow change only the newest row and
// do nothing before the first AddRow.
class RecordingView : public InitView {
 public:
  struct Row {
    std::string step, outcome;
    unsigned rgb = 0xFFFFFF;
  };
  void ClearGrid() override { rows.clear(); }
  void ClearWarning() override { warning = {"", ""}; }
  void AddRow(const std::string& step, const std::string& outcome) override { rows.push_back({step, outcome}); }
  void SetOutcome(const std::string& o) override {
    if (!rows.empty()) rows.back().outcome = o;
  }
  void MarkRow(unsigned rgb) override {
    if (!rows.empty()) rows.back().rgb = rgb;
  }
  void SetWarning(const std::string& m, const std::string& a) override { warning = {m, a}; }
  void SetWarningColor(unsigned rgb) override { warningColor = rgb; }
  void EnableOk(bool on) override { okEnabled = on; }
  void ShowFinished() override { finished = true; }
  void Unload() override { ++unloads; }
  void SetBusyPointer(bool) override {}

  // Searches from the newest row, so a step shown twice, as after a retry, yields its last row;
  // nullptr when the step never appeared.
  const Row* Find(const std::string& step) const {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      if (it->step == step) return &*it;
    return nullptr;
  }

  std::vector<Row> rows;
  std::pair<std::string, std::string> warning;
  unsigned warningColor = 0;
  bool okEnabled = true;
  bool finished = false;
  int unloads = 0;
};

// Monitor-file lines with every "hh:mm:ss" replaced by "TT:TT:TT".
inline std::vector<std::string> MonitorLines(const std::string& path) {
  // A missing file reads as empty and gives no lines. Lines split on CR-LF, and a text that ends
  // in one adds no entry for the end: "a\r\n" gives {"a"}, while "\r\n" gives {""}.
  const std::string text = platform::ReadFile(path).value_or("");
  std::vector<std::string> out;
  std::size_t start = 0;
  // Built once; every run of two-digit pairs joined by colons is replaced, wherever it stands in
  // the line.
  static const std::regex time(R"(\d\d:\d\d:\d\d)");
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out.push_back(std::regex_replace(line, time, "TT:TT:TT"));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return out;
}

// The configuration file as the program writes it.
inline std::string ConfigText(int com = 1, const std::string& factory = "11", int ifurmax = 7) {
  // Each record is the value padded or cut to 25 columns, then the name to 22, then "|" and CR-LF:
  // com 1 gives "1", 24 spaces, "COM", 19 spaces, "|\r\n".
  auto rec = [](const std::string& value, const std::string& name) {
    std::string v = value;
    v.resize(25, ' ');
    std::string n = name;
    n.resize(22, ' ');
    return v + n + "|\r\n";
  };
  return rec(std::to_string(com), "COM") + rec("0.0235", "ETALB") + rec("2.81", "GB F1 11-20-2026") +
         rec("700", "TEMPMAX") + rec("40", "TEMPMIN") + rec("2", "HEAT RATE") + rec("0", "LINGER") +
         rec("1", "REPEAT") + rec("16", "TREF") + rec("-192", "TMINLOW") + rec("0", "TMAXLOW") + rec("0", "EXIT") +
         rec("0", "LOG") + rec(factory, "FACTORY SET") + rec(std::to_string(ifurmax), "FURNACE") +
         rec("0.25", "GB F2 01-15-2026") + rec("0.65", "GB F3 01-15-2026");
}

// The program's parts over any port and clock, with files in a temporary
// folder.
struct Rig {
  // Members are built in declaration order, which here matches this list: s, ui and log exist
  // before link, and link, config, main and exec exist before the context that refers to them;
  // reordering the fields would hand constructors unbuilt objects.
  Rig(platform::SerialPort& port, platform::Clock& clock)
      : link(s, port, clock, ui, log),
        config(s, &log),
        exec(link),
        ctx{s, link, config, clock, log, main, exec},
        sup(ctx, supHost),
        host(ctx, sup, [this](float sec) { armed = sec; }) {
    // Every file lives in this Rig's own temporary folder, which is removed along with tmp.
    const std::string dir = tmp.path().toStdString() + "/";
    link.files().apppath = dir;
    config.SetPath(dir + "Quirel.sav");
    link.files().monfile = dir + "QUIREL#.MON";
    link.files().monfile2 = dir + "QUIRELA.MON";
    link.files().datpath = dir;
    // The configuration file is written before the link is given the configuration.
    platform::WriteFileAtomic(config.path(), ConfigText(), nullptr);
    link.SetConfig(&config);
  }
  void WriteConfig(const std::string& text) { platform::WriteFileAtomic(config.path(), text, nullptr); }
  // Reads the monitor file anew on each call, so a test sees every line written up to that moment.
  std::vector<std::string> Mon() const { return MonitorLines(link.files().monfile); }
  std::vector<std::string> Mon2() const { return MonitorLines(link.files().monfile2); }

  QTemporaryDir tmp;
  SharedState s;
  RecordingUi ui;
  TrafficLog log;
  Link link;
  Config config;
  RecordingMain main;
  HandledExecutor exec;
  AppContext ctx;
  ScriptedSupervisionHost supHost;
  Supervision sup;
  MainInitHost host;
  float armed = -1;
};

}  // namespace quirel::testing
