// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/field_freq.h"

#include <algorithm>

#include "link/bridge.h"
#include "link/text_format.h"

namespace quirel {

namespace {

std::size_t FreqIndex(int i) { return static_cast<std::size_t>(std::clamp(i, 1, 3)); }

[[noreturn]] void FieldError() { throw LinkError(kErrIllegal, "## ERROR IN SETTING FIELD!"); }

}  // namespace

int SetField(Bridge& bridge, int field) {
  Link& link = bridge.link();
  SharedState& s = link.state();
  // Off-line the port is closed: nothing may be sent, and no field is known.
  if (link.offline()) return s.ifield = 0;
  const Reply state = bridge.State(Bridge::Show::Quiet);
  if (link.offline()) return s.ifield = 0;
  const double old = Val(Reply_Mid(state.text, 5, 3));
  link.LogLine("Setting Field: " + TrafficLog::Num(old) + "->" + TrafficLog::Num(field));
  const Reply set = bridge.SetField(field);
  if (link.offline()) return s.ifield = 0;
  // A stop request cut an exchange short: the field in force is unknown.
  if (link.Cancelled() || set.stopped || set.error) FieldError();
  const double confirmed = Val(Reply_Mid(set.text, 10, 3));
  if (confirmed < 2 || confirmed > s.fieldmax[FreqIndex(s.ifreq)]) FieldError();
  const long whole = RoundHalfEven(confirmed);
  link.Panel(5, std::to_string(whole) + " A/m");
  return s.ifield = static_cast<int>(whole);
}

Reply SetFreq(Bridge& bridge, int index) {
  Link& link = bridge.link();
  SharedState& s = link.state();
  if (link.offline()) return {};
  const Reply state = bridge.State(Bridge::Show::Quiet);
  if (link.offline()) return state;
  const long old = RoundHalfEven(Val(Reply_Mid(state.text, 2, 1)));
  link.LogLine("SetFreq: " + TrafficLog::Num(static_cast<double>(old)) + "->" + TrafficLog::Num(index));
  const Reply set = bridge.SetFrequency(index);
  if (link.offline()) return set;
  const std::size_t i = FreqIndex(index);
  link.Panel(4, "F" + std::to_string(index));
  link.ui().SetPanelToolTip(4, "Operating frequency: " + std::to_string(s.freqhz[i]) + " Hz");
  // The bridge returns to the default field when the frequency changes.
  link.Panel(5, std::to_string(s.fielddef[i]) + " A/m");
  if (!set.error) s.ifreq = index;
  return set;
}

}  // namespace quirel
