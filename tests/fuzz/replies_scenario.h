// SPDX-License-Identifier: GPL-3.0-or-later
// What the program asks of the instrument from INITIALIZE to the first
// point and what it reads from the answers: the initialisation sequence
// (port search, firmware, maximum fields, range, frequency, field, holder
// test, zeroing, unit activation, sensor, water and heater checks), then one
// point's exchanges (temperature, heating, water, zeroing, the bulk
// measurement, field and frequency, the switch-off). The reply fuzz target
// runs it against its input; the seed maker runs it against the simulator
// and keeps the simulator's answers as seeds.
#pragma once

#include <cmath>
#include <cstdint>

#include "fuzz_check.h"
#include "fuzz_link.h"
#include "link/bridge.h"
#include "link/field_freq.h"
#include "link/init_sequence.h"
#include "link/readings.h"
#include "link/temperature.h"
#include "link/text_format.h"
#include "tests/support/bridge_access.h"

namespace quirel::fuzz {

// The supervision's reading of the unit's answers (run/supervision.cpp,
// which needs the main window): the same reply parsers, the same use of
// their values. Each value a parser gives must be a number.
class ScenarioHost : public InitHost {
 public:
  explicit ScenarioHost(Link& link) : link_(link), s_(link.state()) {}

  void CheckTemp() override {
    const Reply r = BridgeTestAccess::Make(link_).ReadTemperature();
    if (link_.offline() || link_.Cancelled()) return;
    const auto raw = Sensor_Raw(r);
    if (raw) FUZZ_CHECK(std::isfinite(*raw));
    float tempraw = raw.value_or(0.0f);
    float value = 888.0f;
    if (!r.error && tempraw > 200.0f && tempraw < 4000.0f) value = s_.unit->SensorTemp(tempraw, s_.tref);
    FUZZ_CHECK(std::isfinite(value));
    s_.temperr = value >= 888.0f;
    s_.temp = s_.temperr ? 0.0f : value;
    shown_ = Format_Dot(s_.temp, "0.0");
  }
  Reply CheckWater() override {
    const Reply r = BridgeTestAccess::Make(link_).WaterFlow();
    if (link_.offline() || link_.Cancelled()) return {};
    const auto flow = Water_Flow(r);
    if (flow) FUZZ_CHECK(std::isfinite(*flow));
    s_.water = flow.value_or(0.0f);
    s_.waterbad = r.error || !flow;
    s_.waterlow = s_.waterbad || s_.water < 0.5f;
    shown_ = Format_Dot(s_.water, "0.00");
    return r;
  }
  void CheckHeat() override {
    const Reply r = BridgeTestAccess::Make(link_).CheckHeating();
    if (link_.offline() || link_.Cancelled()) return;
    const auto h = Heater_Reading(r);
    s_.heatbad = !h;
    if (!h) return;
    FUZZ_CHECK(std::isfinite(h->amps) && std::isfinite(h->volts) && std::isfinite(h->power) &&
               std::isfinite(h->level));
    s_.heata = h->amps;
    s_.heatv = h->volts;
    s_.heathm = h->power;
    s_.heatlvl = h->level;
    shown_ = Format_Dot(s_.heatv, "0.00") + Format_Dot(s_.heata, "0.00");
  }
  void Status_Display(bool) override {}
  void Ready(bool) override {}
  void SetStatusColor(unsigned) override {}
  void EnableTestLoop(bool) override {}
  void Form_Clear() override {}
  void ArmCoilWait(float) override {}
  bool RunLeftBehind() override { return leftBehind; }
  void RunLeftBehindSettled() override { leftBehind = false; }
  void LinkFailed(const LinkError&) override { link_.Set_Offline(); }
  // The program ends after such an error: a reply must never cause one.
  void UnexpectedError(int, const std::string& description, const std::string& source) override {
    std::fprintf(stderr, "fuzz check failed: unexpected error in %s: %s\n", source.c_str(), description.c_str());
    std::abort();
  }

  bool leftBehind = false;

 private:
  Link& link_;
  SharedState& s_;
  std::string shown_;
};

class ScenarioView : public InitView {
 public:
  void ClearGrid() override {}
  void ClearWarning() override {}
  void AddRow(const std::string&, const std::string& = "") override {}
  void SetOutcome(const std::string&) override {}
  void MarkRow(unsigned) override {}
  void SetWarning(const std::string&, const std::string&) override {}
  void SetWarningColor(unsigned) override {}
  void EnableOk(bool) override {}
  void ShowFinished() override {}
  void SetBusyPointer(bool) override {}
  void Unload() override {}
};

// Every parser of the unit's and the bridge's replies on one reply text.
inline void ParseEveryWay(const std::string& line) {
  Reply r;
  r.text = line;
  Trim_Reply(r.text);
  r.error = r.text.rfind("##", 0) == 0;
  if (const auto raw = Sensor_Raw(r)) FUZZ_CHECK(std::isfinite(*raw));
  if (const auto h = Heater_Reading(r))
    FUZZ_CHECK(std::isfinite(h->amps) && std::isfinite(h->volts) && std::isfinite(h->power) &&
               std::isfinite(h->level));
  if (const auto w = Water_Flow(r)) FUZZ_CHECK(std::isfinite(*w));
  (void)Unit_Reported(r);
  (void)Fw_Date(r.text);
}

// flags: bit 0 a run was left behind (the switch-off comes first), bit 1
// the traffic log is on, bit 2 the configuration's factory set is 0, bit 3
// its hardware option is the holder's up/down mechanism (tested at start).
inline void Run_Scenario(Harness& h, std::uint8_t flags) {
  SharedState& s = h.s;
  h.log.Enable((flags & 2) != 0);
  if (flags & 4) s.facsetsav = 0;
  if (flags & 8) s.hwsav = 1;
  ScenarioHost host(h.link);
  host.leftBehind = (flags & 1) != 0;
  ScenarioView view;
  Bridge bridge = BridgeTestAccess::Make(h.link);
  InitSequence init(bridge, h.config, host, view);
  init.Run();
  if (h.link.offline() || !h.link.connected()) return;
  // One point, as the run asks for it; a link failure ends it as it ends
  // the run (the failure handling switches the program off-line).
  try {
    host.CheckTemp();
    bridge.SetHeating(42.0f);
    host.CheckHeat();
    host.CheckWater();
    bridge.Zero();
    const Reply k = bridge.MeasureBulk();
    if (k.bulk) FUZZ_CHECK(std::isfinite(k.bulk->inPhase) && std::isfinite(k.bulk->outOfPhase));
    SetFreq(bridge, 2);
    SetField(bridge, 200);
    Heat_Off(h.link);
    bridge.DeactivateUnit();
  } catch (const LinkError&) {
    h.link.Set_Offline();
  }
}

}  // namespace quirel::fuzz
