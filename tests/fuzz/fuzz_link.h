// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument link with a scripted far end, for the fuzz targets of the
// reply parsers and the bulk stream: a clock that jumps over every wait, a
// port that answers each complete command with the next piece of the input,
// and a status bar and message boxes that show nothing.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/config.h"
#include "link/exchange.h"
#include "link/link_ui.h"
#include "link/shared_state.h"
#include "link/traffic_log.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace quirel::fuzz {

// Separates the answers in an input: the bytes up to the first separator
// answer the first command, and so on. Text the instrument never sends.
inline constexpr std::string_view kAnswerEnd = "~~~\n";

inline std::vector<std::string> SplitAnswers(std::string_view data) {
  std::vector<std::string> out;
  for (;;) {
    const auto at = data.find(kAnswerEnd);
    if (at == std::string_view::npos) {
      out.emplace_back(data);
      return out;
    }
    out.emplace_back(data.substr(0, at));
    data.remove_prefix(at + kAnswerEnd.size());
  }
}

// Time passes only in waits, and each wait takes the whole time asked for
// (at least 10 ms): a 25 s time-out costs a few calls.
class JumpClock : public platform::Clock {
 public:
  float Timer() override { return static_cast<float>(t_); }
  QDateTime Now() override {
    return QDateTime(QDate(2026, 12, 12), QTime::fromMSecsSinceStartOfDay(static_cast<int>(t_ * 1000.0)));
  }
  void WaitEvents(double maxSeconds) override {
    t_ += std::clamp(maxSeconds, 0.01, 30.0);
    // Stays before midnight: the day's clock is not what is tested here.
    if (t_ > 80000.0) t_ = 36000.0;
  }
  void Wake() override {}

 private:
  double t_ = 36000.0;
};

// Frames what the program writes into commands as the bridge does ("F" and
// "H" with three digits, Chr(6) with one, every other byte alone) and puts
// the answer to each complete command into the input buffer at once.
class ScriptPort : public platform::SerialPort {
 public:
  // The answer to a complete command; the fuzz targets take the next piece
  // of their input, the seed maker asks the simulator.
  std::function<std::string(const std::string& cmd)> answer;
  std::vector<std::string> commands;

  bool Open(int) override {
    open_ = true;
    in_.clear();
    return true;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  int InBufferCount() override { return static_cast<int>(in_.size()); }
  void ClearInput() override { in_.clear(); }
  void ClearOutput() override {}
  void Output(const std::string& bytes) override {
    for (char c : bytes) {
      pending_ += c;
      const char first = pending_[0];
      const std::size_t need = (first == 'F' || first == 'H') ? 4 : first == 6 ? 2 : 1;
      if (pending_.size() < need) continue;
      commands.push_back(pending_);
      if (answer) in_ += answer(pending_);
      pending_.clear();
    }
  }
  std::string Input(int n) override {
    const std::string out = in_.substr(0, static_cast<std::size_t>(std::max(n, 0)));
    in_.erase(0, out.size());
    return out;
  }
  bool PortExist(int com) override { return com >= 1 && com <= 16; }
  std::string DeviceName(int com) override { return "/dev/fuzz" + std::to_string(com); }
  int NativeHandle() const override { return -1; }

 private:
  bool open_ = false;
  std::string in_;
  std::string pending_;
};

// Answers every box with its safe button: OK, Cancel or No.
class SilentUi : public LinkUi {
 public:
  void SetPanelText(int, const std::string&) override {}
  void SetPanelToolTip(int, const std::string&) override {}
  void SetPanelEnabled(int, bool) override {}
  void SetLed(Led) override {}
  int MessageBox(const std::string&, const std::string&, int style) override {
    switch (style & 7) {
      case mb::OkOnly: return mb::Ok;
      case mb::OkCancel:
      case mb::RetryCancel:
      case mb::YesNoCancel: return mb::Cancel;
      case mb::AbortRetryIgnore: return mb::Abort;
      default: return mb::No;
    }
  }
  void OfflineReset() override {}
  void FormClear() override {}
  void AbortProgram() override {}
};

// A link as the program sets it up at start-up, with a laboratory's
// configuration in memory. Its configuration file is a path that cannot
// exist, so every write is refused at once (and told), never made.
struct Harness {
  JumpClock clock;
  ScriptPort port;
  SilentUi ui;
  TrafficLog log;
  SharedState s;
  Link link{s, port, clock, ui, log};
  Config config{s, &log};

  Harness() {
    config.SetPath("/nonexistent-quirel-fuzz/Quirel.sav");
    s.ifreq = 1;
    s.fieldmax = {0, 700, 350, 200};
    s.fielddef = {0, 200, 200, 200};
    s.freqhz = {0, 976, 3904, 15616};
    s.tref = 16.0f;
    s.comport = 1;
    s.etalb = 0.1f;
    s.gainb = {0.0f, 2.8f, 0.25f, 0.65f};
    s.settings.itmax = 700;
    s.settings.itmin = 40;
    s.settings.iheat = 4;
    s.settings.tminlow = -192;
    s.facsetsav = 1;
    s.hwsav = 0;
    s.settings.ifurmax = 7;
    s.settings.tmedium = 500;
    link.SetConfig(&config);
  }
};

}  // namespace quirel::fuzz
