// SPDX-License-Identifier: GPL-3.0-or-later
// The command exchange with the bridge (and through it the temperature
// unit): every command goes through SendAndReceive, which frames it, waits for one
// reply line, resends unterminated replies, classifies the reply against the
// reply tags and reports link failures as LinkError 777/778. Around it: raw
// port reads and writes, waits that honour the stop request, the monitor and
// log lines, the serial port search and the switch to off-line mode.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/cancel_tokens.h"
#include "link/link_ui.h"
#include "link/monitor_writer.h"
#include "link/program_files.h"
#include "link/shared_state.h"
#include "link/traffic_log.h"
#include "platform/clock.h"
#include "platform/heat_guard.h"
#include "platform/link_error.h"
#include "platform/serial_port.h"

namespace quirel {

class Config;

// The fixed reply-tag list: a reply is legal when its first six characters
// occur anywhere in it.
extern const char* const kReplyTags;

struct CommandInfo {
  std::string text;      // status text shown while the command runs
  float firstByteTimeout;  // seconds
};
CommandInfo Command_Info(const std::string& cmd, long fwdate);

// Removes one trailing LF, then one trailing CR, then one leading CR.
void Trim_Reply(std::string& s);

// Rows of the initialisation window's progress grid, as the port search
// fills them.
class SearchView {
 public:
  virtual ~SearchView() = default;
  virtual void ClearGrid() = 0;
  virtual void ClearWarning() = 0;
  virtual void AddRow(const std::string& step, const std::string& outcome = "") = 0;
  virtual void SetOutcome(const std::string& outcome) = 0;
  // Colour of the last row's outcome cell, as 0xRRGGBB.
  virtual void MarkRow(unsigned rgb) = 0;
  virtual void SetWarning(const std::string& main, const std::string& advice) = 0;
};

// What one bulk measurement gave: the susceptibility in phase and out of
// phase (SI, referred to the frequency's default field) and the range the
// bridge measured in. Only a measurement with a range gives one.
struct BulkReading {
  float inPhase = 0;
  float outOfPhase = 0;
  int range = 0;        // 1..; the bridge's range word
  int rangeSearch = 0;  // the range the search started from
  bool twoStep = false; // the holder sequence restarted after an overflow
};

// The words of the last bulk stream as received, channel A and B (element 0
// unused), with its range: what the conversion works from.
struct BulkStream {
  int range = 0;
  int rangeSearch = 0;
  bool twoStep = false;
  float rangeFactor = 0;
  std::vector<float> chana = std::vector<float>(401, 0.0f);
  std::vector<float> chanb = std::vector<float>(401, 0.0f);
};

// What one exchange read: the values its caller goes on with.
struct Reply {
  std::string text;      // the reply line as received, line ends trimmed
  std::string shown;     // the status text for it (panel 3)
  bool error = false;    // refused ("##"), or a bulk stream that failed its check
  bool stopped = false;  // a stop request cut the exchange short
  float seconds = 0;     // from sending the command to the end of its reply
  // "K": the measurement, when its stream was complete and had a range.
  std::optional<BulkReading> bulk;
};

// The last command sent and what came of it: the link's own record, for the
// monitor lines of a failure that is reported after the exchange unwound.
struct LastExchange {
  std::string cmd;
  std::string cmdtext;  // status text of the command
  std::string reply;    // the line received
  std::string restext;  // what the failure or the reply says
  float seconds = 0;
};

class Link {
 public:
  Link(SharedState& s, platform::SerialPort& port, platform::Clock& clock, LinkUi& ui, TrafficLog& log);
  ~Link() { log_.SetFailureNotice(nullptr); }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  void SetConfig(Config* config) { config_ = config; }

  std::string Get_Reply(float timeout);
  void Flush_Input();
  float Wait_Time(float sec);
  void Dump_Reply();
  void Set_Offline();
  // Off-line ("commoff"): after Set_Offline no command may be sent until
  // INITIALIZE brings the link back with Set_Online.
  bool offline() const { return offline_; }
  void Set_Online() { offline_ = false; }
  // The instrument found and its port open ("connected"): set by the port
  // search and INITIALIZE, cleared by Set_Offline and the program's exit.
  bool connected() const { return connected_; }
  void Set_Connected(bool on) { connected_ = on; }

  // Serial port.
  bool PortExist(int port) { return port_.PortExist(port); }
  void Port_Open(int port);
  void Port_Close();
  bool Port_Test(int port);
  // Searches COM ports for the instrument, configured port first. True when
  // found: the port is open, connected() true and record 1 rewritten. False
  // after Cancel (off-line) or when the search was stopped.
  bool Port_Search(SearchView& view);

  // Monitor-file and log helpers with the program's time stamps.
  std::string TimeNow();      // "hh:mm:ss"
  std::string LongTimeNow();  // "H:mm:ss"
  std::string DateNow();
  void Mon(const std::string& line) const;   // append to monfile
  void Mon2(const std::string& line) const;  // append to monfile2
  // Hears every monitor line from now on; outlives the link.
  void AddMonitorObserver(MonitorObserver& o) { monitorObservers_.push_back(&o); }
  void LogLine(const std::string& line);     // traffic log when enabled
  // A file of the program's own that could not be written: the traffic
  // log, the monitor file and a message box with heading + why.
  void Tell_File_Failure(const std::string& heading, const std::string& why, const std::string& title);
  // The monitor files' and the traffic log's failures since the last call
  // ("Monitor file not written: <file>: <reason>"), each as it was first
  // noticed: the start-up tells the operator of them (a full program
  // folder), which the error output alone would not.
  std::vector<std::string> TakeFileFailures();

  // Status bar helpers (panel 1 LED, 2 command, 3 response).
  void Panel(int panel, const std::string& text) { ui_.SetPanelText(panel, text); }
  void SetLed(Led led) { ui_.SetLed(led); }

  const LastExchange& last() const { return last_; }
  // Puts back the record of a failure that is still to be reported after
  // another exchange (a heating switch-off) ran in between.
  void RestoreLast(const LastExchange& last) { last_ = last; }

  SharedState& state() { return s_; }
  // The program's folders and files (the monitor files among them).
  ProgramFiles& files() { return files_; }
  const ProgramFiles& files() const { return files_; }
  platform::Clock& clock() { return clock_; }
  platform::SerialPort& port() { return port_; }
  LinkUi& ui() { return ui_; }
  TrafficLog& log() { return log_; }

  // Bulk acquisition, run inside the exchange when "** BULK" arrives;
  // defined with the stream decoding. True when the stream failed (an abort
  // word, a wrong checksum).
  bool BulkCurve();
  // The last bulk stream as received (tests, benchmarks).
  const BulkStream& bulkStream() const { return bulk_; }

  // The cancel tokens every wait watches (see CancelTokens). Cancel()
  // cuts every cancellable action in progress short; Uncancellable() runs its
  // work under a token nothing cancels.
  CancelTokens& tokens() { return tokens_; }
  bool Cancelled() const { return tokens_.Cancelled(); }
  void Cancel() {
    tokens_.CancelAll();
    clock_.Wake();
  }
  template <typename F>
  decltype(auto) Uncancellable(F&& f) {
    const CancelTokens::Scope scope(tokens_, CancelTokens::Kind::Uncancellable);
    return f();
  }

  // Waits in progress: above 0, an exchange is suspended in the event loop
  // and whatever runs now runs inside it, so nothing may close the port or
  // switch the program off-line before it has unwound. `unwound` runs each
  // time the last wait ends.
  int waiting() const { return waiting_; }
  void SetUnwound(std::function<void()> unwound) { unwound_ = std::move(unwound); }

  // The guard process that switches the heating off if this program dies
  // while the heating may be on: watching from the first heating command
  // other than "H000" until the unit acknowledged "H000" or "|". record: the
  // run record's file, where the guard notes its switch-off.
  void SetHeatGuard(platform::HeatGuard* guard, std::string record) {
    guard_ = guard;
    guardRecord_ = std::move(record);
  }
  // The heating may be on as far as this program knows (a heating command
  // other than "H000" went out and no switch-off was acknowledged since).
  bool HeatingMayBeOn() const { return heatingMayBeOn_; }
  // The switch-off of a run the program did not see end, before anything
  // else and before INITIALIZE: port com opened, Escape, "H000", "|", port
  // closed again. True once the unit acknowledged the switch-off; else false
  // with the reason. Off-line and connected ports are left alone.
  bool SwitchOffThrough(int com, std::string* why);

 private:
  friend class Bridge;
  friend class SwitchOff;
  friend struct LinkTestAccess;
  // One complete command/reply exchange (Sumer; see the file comment). Only
  // the bridge and its switch-off call it: nothing else knows the command
  // letters.
  Reply SendAndReceive(const std::string& cmd, bool quiet = false);
  // Puts characters on the line unanswered (control characters, the port
  // search's probe).
  void Send_Cmd(const std::string& s);
  // The stream's channels as susceptibility (the step fits); nothing when
  // the measurement was cancelled or found no range.
  std::optional<BulkReading> BulkConvert();
  // Yields until pred() holds, the action is cancelled or timeout seconds have
  // passed since start. Returns 1 when pred held, 0 on stop, -1 on time-out.
  int WaitFor(float start, float timeout, const std::function<bool()>& pred);
  // A serial device that exists but was refused (not permitted, busy): the
  // monitor file at once, the operator when no port answered.
  void Open_Refused(const platform::OpenFailure& f);
  void Tell_Refused();
  // Appends to a monitor file; its first failure is told in the other one.
  void MonAppend(const std::string& path, const std::string& other, const std::string& line) const;
  void NoteFileFailure(const std::string& why) const;

  SharedState& s_;
  platform::SerialPort& port_;
  platform::Clock& clock_;
  LinkUi& ui_;
  ProgramFiles files_;
  bool offline_ = false;
  bool connected_ = false;
  TrafficLog& log_;
  Config* config_ = nullptr;
  mutable MonitorWriter monitors_;
  std::vector<MonitorObserver*> monitorObservers_;
  mutable std::vector<std::string> fileFailures_;
  std::vector<platform::OpenFailure> refused_;
  LastExchange last_;
  BulkStream bulk_;
  CancelTokens tokens_;
  int waiting_ = 0;
  std::function<void()> unwound_;
  platform::HeatGuard* guard_ = nullptr;
  std::string guardRecord_;
  bool heatingMayBeOn_ = false;
  bool guardFailureTold_ = false;
  // Before a heating command goes out: a guard watches the port.
  void GuardHeating(const std::string& cmd);
  // After a reply: an acknowledged switch-off lets the guard go.
  void HeatingAcknowledged(const std::string& cmd);
  friend class WaitScope;
};

std::string Code(const std::string& cmd);  // decimal code of the first character

}  // namespace quirel
