// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/exchange.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "link/config.h"
#include "link/text_format.h"
#include "platform/fatal_switch_off.h"
#include "platform/files.h"

namespace quirel {

// Runs the command exchange with the instrument over a serial port. SendAndReceive flushes stale
// input, sends the command, waits for a first byte within the per-command time-out from
// Command_Info, reads up to a newline, resends unterminated replies and sorts each reply as
// refused, legal, bulk or illegal. Every wait goes through WaitFor or Wait_Time, which are counted
// by WaitScope and woken by the cancel token, so a stop request cuts them short. Heating commands
// start the heat guard before sending and release it after an acknowledged switch-off;
// SwitchOffThrough uses the same exchange for a run left behind. Port_Search probes ports with
// Port_Test, then opens the port it found and stores it.
const char* const kReplyTags =
    "** FIE ** FRE ** AUT ** MAN ** ROT ** STO ** U/D ** Up/ ** POS ** END ** QXK ** MAX ** HEA ## OVE ## ZER ## RAN "
    "## BAD ** S.T Power  Water  Heat C  T:  I W ** TQ  ";

namespace {

// rfind starting at position 0 can only match at index 0, so this is a prefix test that never
// scans the rest of the string.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// The first byte is read as unsigned, so a byte 0xC4 gives "196" rather than a negative number; an
// empty command gives "0".
std::string Code(const std::string& cmd) {
  return cmd.empty() ? "0" : std::to_string(static_cast<unsigned char>(cmd[0]));
}

// Both the status text and the first-byte time-out (in seconds) are chosen by the first character
// alone, including the control characters 16, 9, 22, 6, 1, 23 and 20.
CommandInfo Command_Info(const std::string& cmd, long fwdate) {
  const char c = cmd.empty() ? '\0' : cmd[0];
  switch (c) {
    case 16: return {"-> FIRMWARE VERSION", 25};
    case 'a': return {"-> SETTING AUTO RANGE", 3};
    case 'R': return {"-> CURRENT STATE", 25};
    case 'z': return {"-> ZEROING", 25};
    // Only an fwdate of exactly 733792 gives 'y' 200 s; every other value gives 2 s.
    case 'y': return {"-> ENABLING UP/DOWN", fwdate == 733792 ? 200.0f : 2.0f};
    case 'e': return {"-> ENABLING ROTATOR", 3};
    case 'h': return {"-> DISABLING UP/DOWN", 3};
    case 't': return {"-> DISABLING ROTATOR", 2};
    case 'u': return {"-> HOLDER UP", 5};
    case 'd': return {"-> HOLDER DOWN", 5};
    case 'i': return {"-> SETTING INITIAL POSITION", 200};
    case 'M': return {"-> LISTING MAX FIELDS", 3};
    case 'T': return {"-> SPECIMEN TEMP. [mV]", 25};
    case 'X': return {"-> SPECIMEN TEMP. [degC]", 25};
    case 9: return {"-> TEMPERATURES: I, W, C", 25};
    case 22: return {"-> POWER SUPPLY [V]", 25};
    case 'O': return {"-> START ANISO", 25};
    case 'K': return {"-> START BULK", 25};
    case 6: return {"-> SETTING FREQUENCY", 7};
    case 'F': return {"-> SETTING FIELD", 7};
    case 'v': return {"-> SETTING ROTATOR SUPPLY", 200};
    case '!': return {"-> CHECKING ROTATOR SPEED", 200};
    case 'p': return {"-> MEASURING ROTATOR SPEED", 25};
    case '^': return {"-> ACTIVATING TQ UNIT", 25};
    case '|': return {"-> DEACTIVATING TQ UNIT", 25};
    case 1: return {"-> CHECKING HEATING", 25};
    case 23: return {"-> CHECKING WATER FLOW", 25};
    // The text depends on the last three characters: "H000" is the switch-off, "H120" is a
    // setting, and "H" or "H0" (shorter than three) count as a setting.
    case 'H':
      return {cmd.size() >= 3 && cmd.compare(cmd.size() - 3, 3, "000") == 0 ? "-> SWITCHING OFF HEATING"
                                                                              : "-> SETTING HEATING",
              25};
    case 20: return {"-> " + cmd, 0.5f};
    default: break;
  }
  // The digits 1 to 9, 'A' and 'B' get 3 s; every other command, the empty one included, gets 25
  // s.
  if ((c >= '1' && c <= '9') || c == 'A' || c == 'B') return {"-> " + cmd, 3};
  return {"-> " + cmd, 25};
}

// LF is removed before CR, so "\rOK\r\n" becomes "OK"; at most one of each character is removed.
void Trim_Reply(std::string& s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  if (!s.empty() && s.back() == '\r') s.pop_back();
  if (!s.empty() && s.front() == '\r') s.erase(0, 1);
}

Link::Link(SharedState& s, platform::SerialPort& port, platform::Clock& clock, LinkUi& ui, TrafficLog& log)
    : s_(s), port_(port), clock_(clock), ui_(ui), log_(log) {
  // A traffic-log write failure is recorded and written to the monitor file. The destructor clears
  // this notice because the lambda captures this.
  log_.SetFailureNotice([this](const std::string& why) {
    NoteFileFailure(why);
    Mon("## " + why);
  });
}

std::string Link::TimeNow() { return platform::TimeText(clock_.Now()); }
std::string Link::LongTimeNow() { return platform::LongTimeText(clock_.Now()); }
std::string Link::DateNow() { return platform::DateText(clock_.Now()); }

// Monitor files are records for the operator; a failed append (data folder
// gone, disk full) must not stop the instrument's handling.
void Link::Mon(const std::string& line) const { MonAppend(files_.monfile, files_.monfile2, line); }
// Takes the same arguments as Mon with the two files swapped, so a monfile2 failure is reported in
// monfile.
void Link::Mon2(const std::string& line) const { MonAppend(files_.monfile2, files_.monfile, line); }
// While the log is disabled, lines are not passed to it at all.
void Link::LogLine(const std::string& line) {
  if (log_.enabled()) log_.Line(line);
}

// Counts a wait in progress for Link::waiting().
class WaitScope {
 public:
  // Nested waits share the counter; only the end of the outermost wait brings it back to zero.
  explicit WaitScope(Link& link) : link_(link) { ++link_.waiting_; }
  ~WaitScope() {
    // unwound_ runs each time the count falls to zero, not only the first time.
    if (--link_.waiting_ == 0 && link_.unwound_) link_.unwound_();
  }
  // Copying is forbidden so that one scope cannot decrement the counter twice.
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  Link& link_;
};

int Link::WaitFor(float start, float timeout, const std::function<bool()>& pred) {
  const WaitScope scope(*this);
  // Cancelling the token wakes WaitEvents so the loop re-checks at once; the callback is removed
  // when the scope ends.
  const std::stop_callback wake(tokens_.Token(), [this] { clock_.Wake(); });
  for (;;) {
    if (Cancelled()) return 0;
    if (pred()) return 1;
    const float elapsed = platform::Elapsed(start, clock_.Timer());
    if (elapsed > timeout) return -1;
    clock_.WaitEvents(static_cast<double>(timeout - elapsed) + 0.001);
  }
}

// Returns the elapsed time, just above sec, or 0 when cancelled.
float Link::Wait_Time(float sec) {
  const WaitScope scope(*this);
  const std::stop_callback wake(tokens_.Token(), [this] { clock_.Wake(); });
  const float start = clock_.Timer();
  for (;;) {
    if (Cancelled()) return 0;
    const float elapsed = platform::Elapsed(start, clock_.Timer());
    if (elapsed > sec) return elapsed;
    clock_.WaitEvents(static_cast<double>(sec - elapsed) + 0.001);
  }
}

// Pending output is cleared first, so unsent bytes of an earlier write are dropped. Raw bytes such
// as Escape are recorded in last_.cmd too.
void Link::Send_Cmd(const std::string& s) {
  port_.ClearOutput();
  port_.Output(s);
  last_.cmd = s;
}

// Discards input until 0.2 s pass with nothing arriving. Every new byte restarts that quiet
// window.
void Link::Flush_Input() {
  const WaitScope scope(*this);
  port_.ClearInput();
  float quietStart = clock_.Timer();
  const float begin = quietStart;
  for (;;) {
    if (port_.InBufferCount() >= 1) {
      port_.ClearInput();
      quietStart = clock_.Timer();
    }
    const float now = clock_.Timer();
    if (platform::Elapsed(quietStart, now) > 0.2f) return;
    // A line that never falls silent must not hold the program for ever:
    // the exchange that follows reports whatever it then receives.
    if (Cancelled() || platform::Elapsed(begin, now) > 10.0f) return;
    // Sleeps until the quiet window would end, plus 1 ms.
    clock_.WaitEvents(0.2 - static_cast<double>(platform::Elapsed(quietStart, now)) + 0.001);
  }
}

std::string Link::Get_Reply(float timeout) {
  // A time-out of 0 means 1 s.
  if (timeout == 0) timeout = 1.0f;
  const float start = clock_.Timer();
  // A stop before the first byte gives the same text as a time-out.
  if (WaitFor(start, timeout, [this] { return port_.InBufferCount() >= 1; }) != 1) return "## NO MESSAGE RECEIVED";
  std::string text;
  const float lineStart = clock_.Timer();
  for (;;) {
    while (port_.InBufferCount() >= 1) {
      const std::string ch = port_.Input(1);
      text += ch;
      if (ch == "\n") {
        Trim_Reply(text);
        return text;
      }
    }
    // The 3 s run from the first byte, not from the latest one, so a slow line gets 3 s in total
    // to finish.
    const int r = WaitFor(lineStart, 3.0f, [this] { return port_.InBufferCount() >= 1; });
    if (r == 0) return text;
    if (r < 0) return text + "& NO TERMINATION";
  }
}

Reply Link::SendAndReceive(const std::string& cmd, bool quiet) {
  Reply r;
  if (Cancelled()) {
    r.stopped = true;
    return r;
  }
  // Reset so that a stop before anything is sent reports 0 s.
  last_.seconds = 0;
  const CommandInfo info = Command_Info(cmd, s_.fwdate);
  last_.cmdtext = info.text;
  const std::string code = Code(cmd);
  // Only "|" is stamped in both monitor files before sending, with a blank line first in the
  // second file.
  if (cmd == "|") {
    const std::string line = TimeNow() + " Cmd: " + cmd + " Dec: " + code;
    Mon(line);
    Mon2("");
    Mon2(line);
  }
  if (!quiet) {
    ui_.SetLed(Led::Orange);
    Panel(2, last_.cmdtext);
    Panel(3, "");
  }
  // Logs the command, its decimal code and its length.
  LogLine("Sumer " + cmd + " " + code + "  " + std::to_string(cmd.size()) + " ");
  LogLine(last_.cmdtext);

  int retries = 0;
  float sendTime = 0;
  // A cancelled plan: the exchange returns with what had arrived, and the
  // traffic log closes the exchange it opened.
  auto stopped = [&] {
    r.text = last_.reply;
    r.stopped = true;
    LogLine("## CANCELLED " + Format_Dot(sendTime > 0 ? platform::Elapsed(sendTime, clock_.Timer()) : 0.0f, "0.00") + "s");
    return r;
  };
  // Runs once before the first send, so retries do not start the guard again.
  GuardHeating(cmd);
  for (;;) {
    Flush_Input();
    if (Cancelled()) return stopped();
    // "H120" goes out as "H", a 0.2 s pause, then "120". A longer command sends only its last
    // three characters: "F1234" sends "F" then "234".
    if (!cmd.empty() && (cmd[0] == 'H' || cmd[0] == 'F')) {
      // The bridge needs a pause between the command letter and its digits.
      Send_Cmd(cmd.substr(0, 1));
      Wait_Time(0.2f);
      Send_Cmd(cmd.size() > 3 ? cmd.substr(cmd.size() - 3) : cmd.substr(1));
    } else {
      Send_Cmd(cmd);
    }
    // Cleared on every attempt, so a resend drops the partial line of the previous attempt.
    last_.reply.clear();
    last_.restext.clear();
    sendTime = clock_.Timer();

    const int first = WaitFor(sendTime, info.firstByteTimeout, [this] { return port_.InBufferCount() >= 1; });
    if (first == 0) return stopped();
    // A missing first byte throws at once; only unterminated replies are resent.
    if (first < 0) {
      last_.restext = "## NO MESSAGE RECEIVED";
      last_.seconds = platform::Elapsed(sendTime, clock_.Timer());
      throw LinkError(kErrNoReply, last_.restext);
    }

    const float lineStart = clock_.Timer();
    bool complete = false;
    for (;;) {
      // Reading stops at the newline, so bytes after it stay buffered until the next Flush_Input.
      while (!complete && port_.InBufferCount() >= 1) {
        const std::string ch = port_.Input(1);
        last_.reply += ch;
        complete = ch == "\n";
      }
      if (complete) break;
      const int w = WaitFor(lineStart, 3.0f, [this] { return port_.InBufferCount() >= 1; });
      if (w == 0) return stopped();
      if (w < 0) break;
    }
    if (complete) break;
    // The check comes before the increment, so seven sends fail before this throws (retries counts
    // 0 to 6).
    if (retries > 5) {
      last_.restext = "## NO TERMINATION RECEIVED";
      last_.seconds = platform::Elapsed(sendTime, clock_.Timer());
      throw LinkError(kErrNoReply, last_.restext);
    }
    ++retries;
    ui_.SetLed(Led::Orange);
    Panel(2, "-> REPEAT COMMAND");
    Panel(3, "");
    Mon(TimeNow() + " -> New Cmd " + cmd);
    // After the pause, the loop's Flush_Input drops any late bytes of the failed attempt.
    Wait_Time(1.0f);
    if (Cancelled()) return stopped();
  }

  // Measured from the last send, the one that succeeded.
  last_.seconds = platform::Elapsed(sendTime, clock_.Timer());
  Trim_Reply(last_.reply);
  const std::string& reply = last_.reply;
  if (log_.enabled()) {
    log_.Line(reply + " " + Format_Dot(last_.seconds, "0.00") + "s");
    log_.Line("");
  }
  bool error = false;
  bool illegal = false;

  // A "##" reply is a refusal: red LED, error set, and the command, reply, length and time go to
  // both monitor files.
  if (StartsWith(reply, "##")) {
    ui_.SetLed(Led::Red);
    if (!quiet) Panel(3, reply);
    error = true;
    const std::string l1 = "Cmd: " + cmd + " Dec: " + code;
    const std::string l2 = reply + "  Len: " + std::to_string(reply.size()) + "  " + TimeNow();
    Mon(l1);
    Mon(l2);
    Mon2("");
    Mon2(l1);
    Mon2(l2);
  }

  // Replies to 0x16, 0x10, 0x09 and "R" skip the tag check.
  const bool dataCommand = cmd == std::string(1, '\x16') || cmd == std::string(1, '\x10') ||
                           cmd == std::string(1, '\x09') || cmd == "R";
  if (!dataCommand) {
    // Replies of five characters or fewer give an empty prefix. find("") returns 0, so such
    // replies always pass.
    const std::string prefix = reply.size() > 5 ? reply.substr(0, 6) : std::string();
    // The six characters may match anywhere in the list, even across two tags; for example, "**
    // FIE" passes.
    if (std::string_view(kReplyTags).find(prefix) == std::string_view::npos) {
      // "** BULK" is not in the tag list. BulkCurve reads the stream, and a failed stream marks an
      // error, which skips the conversion.
      if (StartsWith(reply, "** BULK")) {
        if (BulkCurve()) error = true;
        if (!error) r.bulk = BulkConvert();
      } else {
        illegal = true;
      }
    }
  }

  if (error) {
    last_.restext = reply;
  } else {
    // The fixed texts replace the reply only for commands that were not refused.
    switch (cmd.empty() ? '\0' : cmd[0]) {
      case 'y': last_.restext = "** Up/Down ENABLED"; break;
      case 'e': last_.restext = "** ROTATOR ENABLED"; break;
      case 'h': last_.restext = "** Up/Down DISABLED"; break;
      case 't': last_.restext = "** ROTATOR DISABLED"; break;
      case 'i': last_.restext = "** INITIAL POSITION SET"; break;
      case 6:
        // ifreq is clamped to 1..3 before indexing, so an ifreq of 0 shows freqhz[1].
        last_.restext = reply.substr(0, 10) + " (" +
                        std::to_string(s_.freqhz[static_cast<std::size_t>(std::clamp(s_.ifreq, 1, 3))]) + " Hz)";
        break;
      default: last_.restext = reply; break;
    }
  }
  // Any reply starting with "** STOP" shows "** STOPPED", even after an error.
  if (StartsWith(reply, "** STOP")) last_.restext = "** STOPPED";
  if (!quiet) Panel(3, last_.restext);
  // The panel has already shown the reply; last_ keeps the illegal note for the report, and r is
  // discarded.
  if (illegal) {
    last_.restext = "## ILLEGAL MESSAGE RECEIVED";
    throw LinkError(kErrIllegal, last_.restext);
  }
  r.text = reply;
  r.shown = last_.restext;
  r.error = error;
  r.seconds = last_.seconds;
  // A refused "H000" leaves the guard watching.
  if (!error) HeatingAcknowledged(cmd);
  // A stop request that arrived during the bulk stream leaves an incomplete
  // measurement.
  r.stopped = Cancelled();
  return r;
}

void Link::Dump_Reply() {
  // The monitor file stays plain text: a reply that ran into binary data is
  // shown with its control bytes as "." here; the hex dump keeps every byte.
  std::string printable = last_.reply;
  for (auto& c : printable)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '.';
  // The length counts the raw bytes, not the printable copy.
  std::string text = printable + "\r\nLength : " + std::to_string(last_.reply.size()) + "\r\nHex format: \r\n";
  // Four bytes hold "XX " plus the terminating NUL.
  char hex[4];
  for (unsigned char c : last_.reply) {
    std::snprintf(hex, sizeof hex, "%02X ", c);
    text += hex;
  }
  Mon(text);
  // An empty monitor line follows unless the reply still ends in LF.
  if (!last_.reply.empty() && last_.reply.back() != '\n') Mon("");
}

void Link::Set_Offline() {
  ui_.OfflineReset();
  offline_ = true;
  // Cancelling before closing makes the waits in progress return 0. Wake lets a wait parked in
  // WaitEvents see this.
  tokens_.CancelAll();
  if (connected_) Port_Close();
  connected_ = false;
  clock_.Wake();
}

// Throws kErrPortRead with the device name. The crash switch-off is armed only after a successful
// open.
void Link::Port_Open(int port) {
  if (!port_.Open(port))
    throw LinkError(kErrPortRead, "Cannot open " + port_.DeviceName(port), "SerialPort");
  // A crash from now on still switches the heating off.
  platform::FatalSwitchOff_Arm(port_.NativeHandle());
}

void Link::GuardHeating(const std::string& cmd) {
  // Applies to 'H' commands of two or more characters other than "H000". The flag is set even when
  // no guard is configured.
  if (cmd.size() < 2 || cmd[0] != 'H' || cmd == "H000") return;
  heatingMayBeOn_ = true;
  if (guard_ == nullptr || !guard_->enabled()) return;
  std::string why;
  // Remembers whether the guard was already watching, so "watching" is logged only when it starts.
  const bool had = guard_->watching();
  if (guard_->Watch(port_.NativeHandle(), guardRecord_, {files_.monfile, files_.monfile2}, &why)) {
    if (!had) LogLine("Heating guard watching: pid " + std::to_string(guard_->pid()));
    // A success resets the flag, so a later failure is reported again.
    guardFailureTold_ = false;
    return;
  }
  // The heating still goes on: the program's own switch-offs (its end, a
  // signal, a crash handler) remain; only a kill would now leave it on.
  if (guardFailureTold_) return;
  // A failure is reported once, to the monitor, the log and stderr, until a watch succeeds.
  guardFailureTold_ = true;
  const std::string line = "## Heating guard not started: " + why + "  " + TimeNow();
  Mon(line);
  LogLine(line);
  std::fprintf(stderr, "%s\n", line.c_str());
}

void Link::HeatingAcknowledged(const std::string& cmd) {
  // Only "H000" and "|" clear the flag; Release runs only while the guard watches.
  if (cmd != "H000" && cmd != "|") return;
  heatingMayBeOn_ = false;
  if (guard_ != nullptr && guard_->watching()) {
    guard_->Release();
    LogLine("Heating guard released");
  }
}

bool Link::SwitchOffThrough(int com, std::string* why) {
  auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  // Does nothing while off-line or while this program holds the port.
  if (offline_) return fail("the program is off-line");
  if (port_.IsOpen()) return fail("the port is in use");
  // The dead program's guard may still hold the line for a second (the
  // port's exclusive mode refuses a second opener that is not root): a
  // refusal is tried again for a few seconds of real time.
  for (int attempt = 0;; ++attempt) {
    try {
      Port_Open(com);
      break;
    } catch (const LinkError& e) {
      // Only a Busy refusal is retried: 31 opens 0.1 s apart, about 3 s. Any other failure ends at
      // once.
      if (attempt >= 30 || port_.LastOpenFailure().kind != platform::OpenFailure::Busy) return fail(e.what());
    }
    timespec pause{0, 100'000'000};
    ::nanosleep(&pause, nullptr);
  }
  // The guard holds the port's lock until its last byte is out.
  if (!platform::WaitForGuardToEnd(port_.NativeHandle(), 5000))
    LogLine("## The port's lock was not released within 5 s: going on");
  bool acknowledged = false;
  std::string reason;
  try {
    // Runs under a token nothing cancels, so an earlier Cancel cannot cut the switch-off short.
    acknowledged = Uncancellable([&] {
      // Escape ends a command the dead program left half-sent, so that the
      // switch-off cannot become its rest.
      Send_Cmd("\x1b");
      Wait_Time(0.2f);
      // quiet keeps the LED and panels unchanged for the "H000" exchange.
      const Reply off = SendAndReceive("H000", true);
      Wait_Time(0.2f);
      // A deactivated unit does not heat: its acknowledgement settles it,
      // even where the switch-off itself was refused (a unit already
      // inactive), as at INITIALIZE's first contact.
      const Reply deactivated = SendAndReceive("|", true);
      // Success depends on the "|" reply alone.
      if (!deactivated.error && !deactivated.stopped) return true;
      // The "H000" refusal text is preferred as the reason when there is one.
      reason = off.error ? off.text : deactivated.text;
      return false;
    });
  } catch (const LinkError& e) {
    // An exchange that got no reply or an illegal one ends here, and the port is still closed
    // below.
    reason = e.what();
  }
  Port_Close();
  if (acknowledged) {
    heatingMayBeOn_ = false;
    return true;
  }
  // Until the unit acknowledges a switch-off, the heating may be on.
  heatingMayBeOn_ = true;
  return fail(reason);
}

void Link::Port_Close() {
  // Disarms the crash switch-off with -1 before the handle closes.
  platform::FatalSwitchOff_Arm(-1);
  if (port_.IsOpen()) port_.Close();
}

bool Link::Port_Test(int port) {
  // Writes one log row per port: the port, whether it exists, and whether the instrument answered.
  const bool exists = PortExist(port);
  bool found = false;
  if (exists) {
    // A port that cannot be opened, or whose device vanishes while probed,
    // simply holds no instrument.
    try {
      if (!port_.Open(port)) {
        Open_Refused(port_.LastOpenFailure());
      } else {
        // A program that ended in the middle of a command (killed, crashed)
        // leaves its first bytes in the bridge, which would take the probe
        // for their parameters and answer nothing. Escape clears them and
        // stops a stream or a movement left running, as the crash handler's
        // switch-off does.
        Flush_Input();
        Send_Cmd("\x1b");
        Wait_Time(0.1f);
        Flush_Input();
        Send_Cmd("h");
        const std::string r = Get_Reply(1.0f);
        // The probe's reply is kept in last_ for Dump_Reply.
        last_.reply = r;
        // Only these two exact lines identify the instrument.
        found = r == "** Up/Down DISABLE" || r == "** U/D DISABLE    ";
      }
    } catch (const LinkError&) {
      found = false;
    }
    LogLine(TrafficLog::Zones({"COM" + std::to_string(port), "True", found ? "True" : "False"}));
  } else {
    LogLine(TrafficLog::Zones({"COM" + std::to_string(port), "False", "False"}));
  }
  // Always closes, so a caller that found the instrument must open the port again.
  Port_Close();
  return found;
}

bool Link::Port_Search(SearchView& view) {
  // Each Retry in the message box repeats the whole search from a clean grid.
  for (;;) {
    view.ClearWarning();
    view.ClearGrid();
    refused_.clear();
    int found = 0;
    const std::string first = "-> TESTING CONNECTION: COM" + std::to_string(s_.comport);
    Panel(2, first);
    view.AddRow(first);
    // Set_Offline during a wait ends the search with false.
    if (offline_) return false;
    Wait_Time(1.0f);
    if (offline_) return false;
    // A device this user may not open is said in the window at once, under
    // its port's row: the box that tells it comes only after every port.
    auto refusedRows = [&](std::size_t before) {
      // Shows only the refusals added since `before`, under the row of the port just tested.
      for (std::size_t i = before; i < refused_.size(); ++i)
        view.AddRow("## " + refused_[i].device + ": " + refused_[i].reason,
                    refused_[i].kind == platform::OpenFailure::NotPermitted
                        ? "-> JOIN THE GROUP dialout, THEN LOG IN AGAIN"
                        : "-> IN USE BY ANOTHER PROGRAM");
    };
    std::size_t before = refused_.size();
    if (Port_Test(s_.comport)) {
      found = s_.comport;
    } else {
      Panel(3, "NO CONNECTION");
      view.SetOutcome("NO CONNECTION");
      refusedRows(before);
      Mon("## Communication port COM" + std::to_string(s_.comport) + " failed");
      // Tries COM1 to COM16, skipping the configured port, and stops at the first port that
      // answers.
      for (int port = 1; port <= 16 && found == 0; ++port) {
        if (port == s_.comport) continue;
        const std::string text = "-> TESTING CONNECTION: COM" + std::to_string(port);
        Panel(2, text);
        view.AddRow(text);
        if (offline_) return false;
        before = refused_.size();
        if (Port_Test(port)) {
          found = port;
        } else {
          Panel(3, "NO CONNECTION");
          view.SetOutcome("NO CONNECTION");
          refusedRows(before);
          Mon("## Communication port COM" + std::to_string(port) + " failed");
          Wait_Time(0.2f);
        }
      }
    }
    if (found != 0) {
      s_.comport = found;
      ui_.SetLed(Led::Green);
      Panel(3, "CONNECTED");
      view.SetOutcome("CONNECTED");
      Mon("QUIREL " + files_.appver + "  COM" + std::to_string(found));
      Mon(std::string(17, '-'));
      view.AddRow("-> INSTRUMENT CONNECTION", "** CONNECTED TO COM" + std::to_string(found));
      view.MarkRow(0x00FF00);
      std::string why;
      // The port is stored as record 1. A write failure is reported, but the search still
      // succeeds.
      if (config_ != nullptr && !config_->Config_Write(1, static_cast<float>(found), "COM", &why))
        Tell_File_Failure("THE PORT COULD NOT BE STORED IN THE CONFIGURATION FILE!", why, "Configuration file");
      // Opened again because Port_Test closed it.
      Port_Open(s_.comport);
      connected_ = true;
      return true;
    }
    ui_.SetLed(Led::Red);
    Panel(2, "-> TESTING CONNECTION");
    Panel(3, "## INSTRUMENT NOT FOUND");
    view.AddRow("-> TESTING CONNECTION", "## INSTRUMENT NOT FOUND");
    view.SetWarning("QXK1 WAS NOT SUCCESSFULLY INITIALIZED!",
                    "-> CHECK WHETHER THE INSTRUMENT IS CONNECTED AND SWITCHED ON");
    if (offline_) return false;
    Mon("## RS-232 Communication Error");
    Tell_Refused();
    const int answer = ui_.MessageBox("Instrument is NOT CONNECTED and/or SWITCHED OFF!", "Communication error",
                                      mb::RetryCancel | mb::Critical);
    // Any answer other than Retry switches the program off-line.
    if (answer != mb::Retry) {
      Set_Offline();
      return false;
    }
  }
}

}  // namespace quirel
