// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge's named operations. This is the one place outside the exchange
// itself that knows the command letters; everything above it asks for an
// operation and goes on with the Reply it returns.
//
// Only the executor makes one, for the plans it runs (Executor::bridge()),
// and each operation asks the executor first whether a plan is taking its
// turn: no command reaches the instrument from outside a plan. The one other
// way in is the heating switch-off (ForSwitchOff), which must go out even
// from a failure handler or an exit that no plan holds; it can send nothing
// else.
#pragma once

#include <string>

#include "link/exchange.h"

namespace quirel {

class Executor;
class SwitchOff;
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

  // A bridge no executor watches: a test's own.
  Bridge(Link& link, Key /*pass*/) : link_(link) {}
  // The executor's bridge: every operation is refused outside its plans.
  Bridge(Link& link, const Executor& owner, Key /*pass*/) : link_(link), owner_(&owner) {}
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // For switching the unit's heating off or deactivating the unit, under a
  // token nothing cancels: those two commands and nothing else.
  static SwitchOff ForSwitchOff(Link& link);

  // The link the operations go through (its state, log and waits).
  Link& link() { return link_; }

  // --- Instrument state and identity ---
  Reply FirmwareVersion() { return Use().SendAndReceive(std::string(1, '\x10')); }
  Reply MaxFields() { return Use().SendAndReceive("M"); }
  Reply State(Show show = Show::Status) { return Ask("R", show); }
  Reply PowerSupply(Show show = Show::Status) { return Ask(std::string(1, '\x16'), show); }
  Reply Temperatures(Show show = Show::Status) { return Ask(std::string(1, '\x09'), show); }
  // Two unanswered characters that leave any special mode, before the
  // firmware's configuration is used.
  void LeaveSpecialMode();

  // --- Measurement ---
  Reply AutoRange() { return Use().SendAndReceive("a"); }
  Reply Zero() { return Use().SendAndReceive("z"); }
  // The bulk measurement: its stream is received and converted inside.
  Reply MeasureBulk() { return Use().SendAndReceive("K"); }
  // The escape character that ends whatever the bridge is doing; unanswered.
  void Escape() { Use().Send_Cmd(std::string(1, '\x1b')); }

  // --- Field and frequency ---
  Reply SetField(int field) { return Use().SendAndReceive(FieldCommand(field)); }
  // Leaves any special mode (unanswered), then sets frequency 1..3.
  Reply SetFrequency(int index);

  // --- Specimen holder ---
  Reply EnableUpDown(Show show = Show::Status) { return Ask("y", show); }
  Reply DisableUpDown() { return Use().SendAndReceive("h"); }
  Reply DisableRotator() { return Use().SendAndReceive("t"); }
  Reply HolderUp() { return Use().SendAndReceive("u"); }
  Reply HolderDown() { return Use().SendAndReceive("d"); }
  // "Holder down" sent without waiting for its reply: the mechanism test
  // watches how soon the answer comes.
  void SendHolderDown() { Use().Send_Cmd("d"); }

  // --- Temperature unit ---
  Reply ActivateUnit() { return Use().SendAndReceive("^"); }
  Reply DeactivateUnit(Show show = Show::Status);
  Reply ReadTemperature() { return Use().SendAndReceive("T"); }
  Reply SetHeating(float power) { return Use().SendAndReceive(HeatCommand(power)); }
  Reply HeatOff();
  Reply CheckHeating() { return Use().SendAndReceive(std::string(1, '\x01')); }
  Reply WaterFlow() { return Use().SendAndReceive(std::string(1, '\x17')); }

  // The field command: "F" and the field as three digits ("F005", "F710");
  // a value that does not fit three digits gives the default "F200".
  static std::string FieldCommand(int field);
  // The heating command for a power: "H" and three digits, 000..999.
  static std::string HeatCommand(float power);

 private:
  Reply Ask(const std::string& cmd, Show show) { return Use().SendAndReceive(cmd, show == Show::Quiet); }
  // The link, once the executor has let the operation through.
  Link& Use();

  Link& link_;
  const Executor* owner_ = nullptr;
};

// The switch-off alone: the heating off and the unit deactivated (which
// cuts its heating too). Made by Bridge::ForSwitchOff only.
class SwitchOff {
 public:
  SwitchOff(const SwitchOff&) = delete;
  SwitchOff& operator=(const SwitchOff&) = delete;

  Reply HeatOff();
  Reply DeactivateUnit(Bridge::Show show = Bridge::Show::Status);

 private:
  friend class Bridge;
  explicit SwitchOff(Link& link) : link_(link) {}

  Link& link_;
};

}  // namespace quirel
