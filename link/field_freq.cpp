#include "link/field_freq.h"

#include <algorithm>

#include "link/exchange.h"
#include "link/text_format.h"

namespace quirel {

namespace {

std::size_t FreqIndex(int i) { return static_cast<std::size_t>(std::clamp(i, 1, 3)); }

[[noreturn]] void FieldError(SharedState& s) {
  s.illflag = true;
  s.restext = "## ERROR IN SETTING FIELD!";
  throw LinkError(kErrIllegal, s.restext);
}

}  // namespace

std::string Field_Command(int field) {
  // Negative values would put a sign among the digits; the bridge gets its
  // default instead, as for values too long.
  if (field < 0 || field > 999) return "F200";
  std::string digits = std::to_string(field);
  return "F" + std::string(3 - digits.size(), '0') + digits;
}

int SetField(Link& link, int field) {
  SharedState& s = link.state();
  // Off-line the port is closed: nothing may be sent.
  if (s.commoff) return 0;
  s.stopflag = false;
  link.Sumer("R", true);
  if (s.commoff) return 0;
  const double old = Val(Reply_Mid(s.reply, 5, 3));
  link.LogLine("Setting Field: " + TrafficLog::Num(old) + "->" + TrafficLog::Num(field));
  link.Sumer(Field_Command(field), false);
  if (s.commoff) return 0;
  // A stop request cut an exchange short: the field in force is unknown, and
  // what is left in the reply may be a piece of the state line.
  if (s.stopflag) FieldError(s);
  if (s.errflag) FieldError(s);
  const double set = Val(Reply_Mid(s.reply, 10, 3));
  if (set < 2 || set > s.fieldmax[FreqIndex(s.ifreq)]) FieldError(s);
  const long whole = RoundHalfEven(set);
  link.Panel(5, std::to_string(whole) + " A/m");
  return static_cast<int>(whole);
}

void SetFreq(Link& link, int index) {
  SharedState& s = link.state();
  if (s.commoff) return;
  link.Sumer("R", true);
  if (s.commoff) return;
  const long old = RoundHalfEven(Val(Reply_Mid(s.reply, 2, 1)));
  link.LogLine("SetFreq: " + TrafficLog::Num(static_cast<double>(old)) + "->" + TrafficLog::Num(index));
  // Two bare control characters leave any special mode; the bridge answers
  // neither.
  link.Send_Cmd(std::string(1, '\x14'));
  link.Wait_Time(0.1f);
  link.Send_Cmd(std::string(1, '\x08'));
  link.Wait_Time(0.6f);
  const std::string digits = std::to_string(index);
  link.Sumer(std::string(1, '\x06') + digits.back(), false);
  if (s.commoff) return;
  const std::size_t i = FreqIndex(index);
  link.Panel(4, "F" + std::to_string(index));
  link.ui().SetPanelToolTip(4, "Operating frequency: " + std::to_string(s.freqhz[i]) + " Hz");
  // The bridge returns to the default field when the frequency changes.
  link.Panel(5, std::to_string(s.fielddef[i]) + " A/m");
}

}  // namespace quirel
