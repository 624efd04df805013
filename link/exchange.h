// The command exchange with the bridge (and through it the temperature
// unit): every command goes through Sumer, which frames it, waits for one
// reply line, resends unterminated replies, classifies the reply against the
// reply tags and reports link failures as LinkError 777/778. Around it: raw
// port reads and writes, waits that honour the stop request, the monitor and
// log lines, the serial port search and the switch to off-line mode.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "link/link_ui.h"
#include "link/monitor_writer.h"
#include "link/shared_state.h"
#include "link/traffic_log.h"
#include "platform/clock.h"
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
  virtual void ClearGrid() {}
  virtual void ClearWarning() {}
  virtual void AddRow(const std::string& /*step*/, const std::string& /*outcome*/ = "") {}
  virtual void SetOutcome(const std::string& /*outcome*/) {}
  // Colour of the last row's outcome cell, as 0xRRGGBB.
  virtual void MarkRow(unsigned /*rgb*/) {}
  virtual void SetWarning(const std::string& /*main*/, const std::string& /*advice*/) {}
};

class Link {
 public:
  Link(SharedState& s, platform::SerialPort& port, platform::Clock& clock, LinkUi& ui, TrafficLog& log);
  ~Link() { log_.SetFailureNotice(nullptr); }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  void SetConfig(Config* config) { config_ = config; }

  // One complete command/reply exchange (see the file comment).
  void Sumer(const std::string& cmd, bool quiet = false);
  void Send_Cmd(const std::string& s);
  std::string Get_Reply(float timeout);
  void Flush_Input();
  float Wait_Time(float sec);
  void Dump_Reply();
  // Handles a link failure caught by a main procedure's error handler.
  void Comm_Error(const LinkError& e);
  // An unexpected error of another kind: message, then the program ends.
  void Comm_Error_Other(int number, const std::string& description, const std::string& source);
  void Set_Offline();

  // Serial port.
  bool PortExist(int port) { return port_.PortExist(port); }
  void Port_Open(int port);
  void Port_Close();
  bool Port_Test(int port);
  // Searches COM ports for the instrument, configured port first. True when
  // found: the port is open, `connected` set and record 1 rewritten. False
  // after Cancel (off-line) or when the search was stopped.
  bool Port_Search(SearchView& view);

  // Monitor-file and log helpers with the program's time stamps.
  std::string TimeNow();      // "hh:mm:ss"
  std::string LongTimeNow();  // "H:mm:ss"
  std::string DateNow();
  void Mon(const std::string& line) const;   // append to monfile
  void Mon2(const std::string& line) const;  // append to monfile2
  void LogLine(const std::string& line);     // traffic log when enabled
  // A file of the program's own that could not be written: the traffic
  // log, the monitor file and a message box with heading + why.
  void Tell_File_Failure(const std::string& heading, const std::string& why, const std::string& title);

  // Status bar helpers (panel 1 LED, 2 command, 3 response).
  void Panel(int panel, const std::string& text) { ui_.SetPanelText(panel, text); }
  void SetLed(Led led) { ui_.SetLed(led); }

  SharedState& state() { return s_; }
  platform::Clock& clock() { return clock_; }
  platform::SerialPort& port() { return port_; }
  LinkUi& ui() { return ui_; }
  TrafficLog& log() { return log_; }

  // Bulk acquisition, run inside Sumer when "** BULK" arrives; defined with
  // the stream decoding.
  void BulkCurve();

  // Waits in progress: above 0, an exchange is suspended in the event loop
  // and whatever runs now runs inside it, so nothing may close the port or
  // switch the program off-line before it has unwound. `unwound` runs each
  // time the last wait ends.
  int waiting() const { return waiting_; }
  void SetUnwound(std::function<void()> unwound) { unwound_ = std::move(unwound); }

 private:
  void BulkConvert();
  // Yields until pred() holds, the stop flag is set or timeout seconds have
  // passed since start. Returns 1 when pred held, 0 on stop, -1 on time-out.
  int WaitFor(float start, float timeout, const std::function<bool()>& pred);
  // A serial device that exists but was refused (not permitted, busy): the
  // monitor file at once, the operator when no port answered.
  void Open_Refused(const platform::OpenFailure& f);
  void Tell_Refused();
  // Appends to a monitor file; its first failure is told in the other one.
  void MonAppend(const std::string& path, const std::string& other, const std::string& line) const;

  SharedState& s_;
  platform::SerialPort& port_;
  platform::Clock& clock_;
  LinkUi& ui_;
  TrafficLog& log_;
  Config* config_ = nullptr;
  mutable MonitorWriter monitors_;
  std::vector<platform::OpenFailure> refused_;
  int waiting_ = 0;
  std::function<void()> unwound_;
  friend class WaitScope;
};

std::string Code(const std::string& cmd);  // decimal code of the first character

}  // namespace quirel
