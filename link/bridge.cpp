// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/bridge.h"

#include "link/executor.h"
#include "link/text_format.h"

namespace quirel {

std::string Bridge::FieldCommand(int field) {
  // Negative values would put a sign among the digits; the bridge gets its
  // default instead, as for values too long.
  if (field < 0 || field > 999) return "F200";
  const std::string digits = std::to_string(field);
  return "F" + std::string(3 - digits.size(), '0') + digits;
}

std::string Bridge::HeatCommand(float power) {
  long p = RoundHalfEven(static_cast<double>(power));
  if (p < 0) p = 0;
  if (p > 999) p = 999;
  const std::string digits = "000" + std::to_string(p);
  return "H" + digits.substr(digits.size() - 3);
}

Link& Bridge::Use() {
  if (owner_) owner_->CheckTurn();
  return link_;
}

SwitchOff Bridge::ForSwitchOff(Link& link) { return SwitchOff(link); }

Reply Bridge::HeatOff() { return SwitchOff(Use()).HeatOff(); }

Reply Bridge::DeactivateUnit(Show show) { return SwitchOff(Use()).DeactivateUnit(show); }

Reply SwitchOff::HeatOff() { return link_.SendAndReceive("H000"); }

Reply SwitchOff::DeactivateUnit(Bridge::Show show) { return link_.SendAndReceive("|", show == Bridge::Show::Quiet); }

void Bridge::LeaveSpecialMode() {
  Use().Send_Cmd(std::string(1, '\x14'));
  link_.Wait_Time(0.1f);
  Use().Send_Cmd(std::string(1, '\x03'));
  link_.Wait_Time(0.6f);
}

Reply Bridge::SetFrequency(int index) {
  // Two bare control characters leave any special mode; the bridge answers
  // neither.
  Use().Send_Cmd(std::string(1, '\x14'));
  link_.Wait_Time(0.1f);
  Use().Send_Cmd(std::string(1, '\x08'));
  link_.Wait_Time(0.6f);
  const std::string digits = std::to_string(index);
  return Use().SendAndReceive(std::string(1, '\x06') + digits.back());
}

}  // namespace quirel
