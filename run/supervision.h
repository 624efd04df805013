// SPDX-License-Identifier: GPL-3.0-or-later
// Supervision of the temperature unit: the four procedures that read the
// specimen temperature, send the heating value, read the heater and read the
// cooling water, each leaving its result in the shared state and in the four
// current-state labels; and the idle branch of the one-second tick, which
// keeps the command panel locked while the unit reports a fault.
#pragma once

#include <functional>
#include <optional>

#include "link/bridge.h"
#include "link/init_sequence.h"
#include "link/temperature.h"

#include "link/app_context.h"

namespace quirel {

// Label colours (0xRRGGBB).
namespace statcolor {
constexpr long kGrey = 0xE0E0E0;    // normal background
constexpr long kRising = 0xFF0000;  // temperature text while rising
constexpr long kFalling = 0x0000FF; // temperature text while falling
constexpr long kError = 0x000000;   // error texts
}  // namespace statcolor

// What the supervision asks of the window and the run around it; the main
// window's parts implement it.
class SupervisionHost {
 public:
  virtual ~SupervisionHost() = default;
  virtual void FaultBeep() = 0;       // 1500 Hz for 825 ms
  virtual void DisableNew() = 0;      // cmdNEW off after a sensor fault
  virtual void Idle_Reset() = 0;      // stop request outside a run
  virtual void Cryo_Prompt() = 0;     // cryostat preparation step
  virtual bool SettingsShown() = 0;   // the settings window is open
  virtual bool RunActive() = 0;       // a run is in progress
  virtual bool StopAsked() = 0;       // the operator confirmed a stop
  // The open specimen's title, for the record of idle heating; empty when
  // none is open.
  virtual std::string SpecimenTitle() = 0;
};

class Supervision {
 public:
  Supervision(AppContext& ctx, SupervisionHost& host) : ctx_(ctx), host_(host) {}

  // "T": temp, temperr and lblCurrStat(1).
  void CheckTemp();
  // "H" + three digits from the heating law `law` under `settings` (a run's
  // own; `point` and `seconds` its point counter and cycle time): heatpow.
  // True when the unit refused the value.
  bool SetHeat(HeatingLaw& law, const RunSettings& settings, int point, int seconds);
  // The same under the configuration in force (the idle cryostat).
  bool SetHeat(HeatingLaw& law, int point, int seconds);
  // The cryostat is cooled for a new specimen (its preparation prompts and
  // its idle heating follow the cooling), or no longer.
  void CryostatCooling(bool on) {
    idleLaw_.phase = on ? 1 : 0;
    // A new specimen's nitrogen is noted once again.
    if (on) nitrogenNoted_ = false;
  }
  // A record of heating between runs, written while the heating may be on
  // and removed once it is off.
  void KeepIdleRecord();
  // The cryostat went below 0 degC with this specimen: noted in the monitor files.
  bool nitrogenNoted() const { return nitrogenNoted_; }
  // Chr(1): heata, heatv, heathm, heatlvl, heatbad and lblCurrStat(2, 3).
  void CheckHeat();
  // Chr(23): water, waterbad, waterlow and lblCurrStat(4); returns the reply
  // (empty when off-line or stopped).
  Reply CheckWater();
  // The idle branch of timTestLoop (no run in progress). Link failures
  // (LinkError) propagate to the tick's error handler.
  void Idle_Tick();

 private:
  // One exchange under the common rule: no value when the reply is not to be
  // used (off-line, or the plan was cancelled).
  std::optional<Reply> Use(Reply reply);
  void PanelOff();
  void PanelOn();
  void ResetIfStopped();
  MainWindowApi& main() { return ctx_.main; }

  AppContext& ctx_;
  SupervisionHost& host_;
  // The cryostat's own heating between runs follows this law; a run
  // follows its own.
  HeatingLaw idleLaw_;
  bool nitrogenNoted_ = false;
  bool idleRecord_ = false;      // the record of idle heating is ours
  bool idleRecordTold_ = false;  // its failed write was told
};

// The main window's side of the initialisation sequence: the supervision
// procedures, the window operations and the coil-drift wait.
class MainInitHost : public InitHost {
 public:
  MainInitHost(AppContext& ctx, Supervision& sup, std::function<void(float)> armWait)
      : ctx_(ctx), sup_(sup), arm_(std::move(armWait)) {}
  void CheckTemp() override { sup_.CheckTemp(); }
  Reply CheckWater() override { return sup_.CheckWater(); }
  void CheckHeat() override { sup_.CheckHeat(); }
  void Status_Display(bool flag) override { ctx_.main.Status_Display(flag); }
  void Ready(bool flag) override { ctx_.main.Ready(flag); }
  void SetStatusColor(unsigned rgb) override { ctx_.main.SetStatusColor(rgb); }
  void EnableTestLoop(bool on) override { ctx_.main.EnableTestLoop(on); }
  void Form_Clear() override { ctx_.main.Form_Clear(); }
  void ArmCoilWait(float seconds) override { arm_(seconds); }
  bool RunLeftBehind() override;
  void RunLeftBehindSettled() override;
  void LinkFailed(const LinkError& e) override { ctx_.exec.Fail(e, "frmInit"); }
  void UnexpectedError(int number, const std::string& description, const std::string& source) override;

 private:
  AppContext& ctx_;
  Supervision& sup_;
  std::function<void(float)> arm_;
};

}  // namespace quirel
