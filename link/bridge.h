// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge's named operations. This is the one place outside the exchange
// itself that knows the command letters; everything above it asks for an
// operation and goes on with the Reply it returns.
//
// Only the executor makes one, for the plans it runs (Executor::bridge()),
// so no command reaches the instrument from outside a plan. The one other
// way in is the heating switch-off (ForSwitchOff), which must go out even
// from a failure handler or an exit that no plan holds.
#pragma once

#include <string>

#include "link/exchange.h"

namespace quirel {

class Executor;
struct BridgeTestAccess;

class Bridge {
 public:
  // Whether the command and its reply appear in the status bar.
  enum class Show { Status, Quiet };

  // The pass only the executor (and the switch-off below) can show.
  class Key {
    friend class Bridge;
    friend class Executor;
    friend struct BridgeTestAccess;
    Key() = default;
  };

  Bridge(Link& link, Key /*pass*/) : link_(link) {}
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // For switching the unit's heating off or deactivating the unit, under a
  // token nothing cancels: nothing else may be sent through it.
  static Bridge ForSwitchOff(Link& link) { return Bridge(link, Key{}); }

  // The link the operations go through (its state, log and waits).
  Link& link() { return link_; }

  // --- Instrument state and identity ---
  Reply FirmwareVersion() { return link_.Sumer(std::string(1, '\x10')); }
  Reply MaxFields() { return link_.Sumer("M"); }
  Reply State(Show show = Show::Status) { return Ask("R", show); }
  Reply PowerSupply(Show show = Show::Status) { return Ask(std::string(1, '\x16'), show); }
  Reply Temperatures(Show show = Show::Status) { return Ask(std::string(1, '\x09'), show); }
  // Two unanswered characters that leave any special mode, before the
  // firmware's configuration is used.
  void LeaveSpecialMode();

  // --- Measurement ---
  Reply AutoRange() { return link_.Sumer("a"); }
  Reply Zero() { return link_.Sumer("z"); }
  // The bulk measurement: its stream is received and converted inside.
  Reply MeasureBulk() { return link_.Sumer("K"); }
  // The escape character that ends whatever the bridge is doing; unanswered.
  void Escape() { link_.Send_Cmd(std::string(1, '\x1b')); }

  // --- Field and frequency ---
  Reply SetField(int field) { return link_.Sumer(FieldCommand(field)); }
  // Leaves any special mode (unanswered), then sets frequency 1..3.
  Reply SetFrequency(int index);

  // --- Specimen holder ---
  Reply EnableUpDown(Show show = Show::Status) { return Ask("y", show); }
  Reply DisableUpDown() { return link_.Sumer("h"); }
  Reply DisableRotator() { return link_.Sumer("t"); }
  Reply HolderUp() { return link_.Sumer("u"); }
  Reply HolderDown() { return link_.Sumer("d"); }
  // "Holder down" sent without waiting for its reply: the mechanism test
  // watches how soon the answer comes.
  void SendHolderDown() { link_.Send_Cmd("d"); }

  // --- Temperature unit ---
  Reply ActivateUnit() { return link_.Sumer("^"); }
  Reply DeactivateUnit(Show show = Show::Status) { return Ask("|", show); }
  Reply ReadTemperature() { return link_.Sumer("T"); }
  Reply SetHeating(float power) { return link_.Sumer(HeatCommand(power)); }
  Reply HeatOff() { return link_.Sumer("H000"); }
  Reply CheckHeating() { return link_.Sumer(std::string(1, '\x01')); }
  Reply WaterFlow() { return link_.Sumer(std::string(1, '\x17')); }

  // The field command: "F" and the field as three digits ("F005", "F710");
  // a value that does not fit three digits gives the default "F200".
  static std::string FieldCommand(int field);
  // The heating command for a power: "H" and three digits, 000..999.
  static std::string HeatCommand(float power);

 private:
  Reply Ask(const std::string& cmd, Show show) { return link_.Sumer(cmd, show == Show::Quiet); }

  Link& link_;
};

}  // namespace quirel
