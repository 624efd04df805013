// SPDX-License-Identifier: GPL-3.0-or-later
// Test doubles: FakeClock runs time forward only when the code under test
// waits, in small steps, so a 25 s time-out or a 600 s wait costs
// milliseconds; FakePort answers commands from a script in fake time.
#pragma once

#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/link_ui.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace quirel::testing {

// The temperature unit's "T" reply for a specimen at degC: the platinum
// sensor's resistance in tenths of an ohm plus the offset 16.
inline std::string SensorReply(double degC) {
  const double r = 100.0 * (1 + 0.003908 * degC - 5.8019e-7 * degC * degC);
  char buf[64];
  std::snprintf(buf, sizeof buf, "** S.TEMP %5d dOhm\n", static_cast<int>(std::lround(r * 10 + 16)));
  return buf;
}

class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(double secondsSinceMidnight = 36000.0, QDate date = QDate(2026, 12, 12));

  float Timer() override { return static_cast<float>(t_); }
  QDateTime Now() override;
  void WaitEvents(double maxSeconds) override;
  void Wake() override {}

  void Advance(double seconds);
  double now() const { return t_; }
  // Called after every advance of time (the port delivers due bytes here).
  void OnAdvance(std::function<void(double)> f) { listeners_.push_back(std::move(f)); }
  // Runs f once when time first reaches at (seconds since midnight).
  void At(double at, std::function<void()> f) { timed_.push_back({at, std::move(f)}); }
  double total_waited() const { return waited_; }

  double step = 0.01;

 private:
  double t_;
  QDate date_;
  double waited_ = 0;
  std::vector<std::function<void(double)>> listeners_;
  std::vector<std::pair<double, std::function<void()>>> timed_;
};

class FakePort : public platform::SerialPort {
 public:
  int NativeHandle() const override { return -1; }
  explicit FakePort(FakeClock& clock);

  // --- SerialPort ---
  bool Open(int com) override;
  platform::OpenFailure LastOpenFailure() const override { return failure_; }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  int InBufferCount() override;
  void ClearInput() override;
  void ClearOutput() override {}
  void Output(const std::string& bytes) override;
  std::string Input(int n) override;
  bool PortExist(int com) override { return existing.count(com) != 0; }
  std::string DeviceName(int com) override { return "/dev/fake" + std::to_string(com); }

  // --- Script ---
  // The responder sees each complete command (letter and digits of "F"/"H"
  // joined) and may Deliver() bytes.
  using Responder = std::function<void(const std::string& cmd, FakePort& port)>;
  void SetResponder(Responder r) { responder_ = std::move(r); }
  // Bytes that arrive after delay seconds, one every perByte seconds.
  void Deliver(const std::string& bytes, double delay = 0.01, double perByte = 0.0);
  // A fixed reply line (LF appended) to a command.
  void Reply(const std::string& cmd, const std::string& line, double delay = 0.01);
  // The device disappears: the next access fails.
  void Vanish() { gone_ = true; }

  std::set<int> existing{1, 2, 3, 4};
  std::set<int> instrumentOn;  // ports where the instrument answers "h"
  std::map<int, int> refused;  // existing ports whose open fails, with the errno
  int opened = 0;              // port last opened
  std::vector<int> openLog;
  std::vector<std::string> commands;  // complete commands received
  std::vector<std::string> writes;    // raw writes
  std::vector<double> writeTimes;
  std::map<std::string, std::string> replies;

 private:
  void OnTime(double now);
  void Check() const;

  FakeClock& clock_;
  bool open_ = false;
  bool gone_ = false;
  platform::OpenFailure failure_;
  std::string in_;
  std::size_t inAt_ = 0;  // bytes of in_ already read
  std::string pending_;  // partial "F"/"H"/Chr(6) command
  std::deque<std::pair<double, char>> due_;
  Responder responder_;
};

// Status bar and message boxes that show nothing (and keep nothing, so a
// long run's memory is the program's own).
class QuietUi : public LinkUi {
 public:
  void SetPanelText(int, const std::string&) override {}
  void SetPanelToolTip(int, const std::string&) override {}
  void SetPanelEnabled(int, bool) override {}
  void SetLed(Led) override {}
  int MessageBox(const std::string&, const std::string&, int) override { return mb::Ok; }
  void OfflineReset() override {}
  void FormClear() override {}
  void AbortProgram() override {}
};

// Records what the link shows and asks.
class RecordingUi : public LinkUi {
 public:
  void SetPanelText(int panel, const std::string& text) override { panels[panel] = text; history.push_back(std::to_string(panel) + ":" + text); }
  void SetPanelToolTip(int panel, const std::string& tip) override { tips[panel] = tip; }
  void SetPanelEnabled(int, bool) override {}
  void SetLed(Led l) override { led = l; leds.push_back(l); }
  int MessageBox(const std::string& text, const std::string& title, int style) override {
    boxes.push_back({title, text, style});
    if (answers.empty()) return style & 7 ? (((style & 7) == mb::RetryCancel || (style & 7) == mb::OkCancel) ? mb::Cancel : mb::No) : mb::Ok;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  void OfflineReset() override { ++offlineResets; }
  void FormClear() override { ++formClears; }
  void AbortProgram() override { ++aborts; }

  struct Box {
    std::string title, text;
    int style;
  };
  std::map<int, std::string> panels, tips;
  std::vector<std::string> history;
  Led led = Led::Off;
  std::vector<Led> leds;
  std::vector<Box> boxes;
  std::deque<int> answers;
  int offlineResets = 0, formClears = 0, aborts = 0;
};

}  // namespace quirel::testing
