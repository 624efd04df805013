// Supervision of the temperature unit: the four procedures that read the
// specimen temperature, send the heating value, read the heater and read the
// cooling water, each leaving its result in the shared state and in the four
// current-state labels; and the idle branch of the one-second tick, which
// keeps the command panel locked while the unit reports a fault.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/bridge.h"

#include "run/app_context.h"

namespace quirel {

// Label colours (0xRRGGBB).
namespace statcolor {
constexpr long kGrey = 0xE0E0E0;    // normal background
constexpr long kRising = 0xFF0000;  // temperature text while rising
constexpr long kFalling = 0x0000FF; // temperature text while falling
constexpr long kError = 0x000000;   // error texts
}  // namespace statcolor

class Supervision {
 public:
  // What the supervision asks of other parts of the main window; each may be
  // left empty.
  struct Hooks {
    std::function<void()> Beep;           // 1500 Hz for 825 ms
    std::function<void()> DisableNew;     // cmdNEW off after a sensor fault
    std::function<void()> Idle_Reset;     // stop request outside a run
    std::function<void()> Cryo_Prompt;    // cryostat preparation step
    std::function<bool()> SettingsShown;  // the settings window is open

    // The names of the hooks left empty (see RunEngine::Hooks::Missing).
    std::vector<std::string> Missing() const {
      std::vector<std::string> out;
      if (!Beep) out.emplace_back("Beep");
      if (!DisableNew) out.emplace_back("DisableNew");
      if (!Idle_Reset) out.emplace_back("Idle_Reset");
      if (!Cryo_Prompt) out.emplace_back("Cryo_Prompt");
      if (!SettingsShown) out.emplace_back("SettingsShown");
      return out;
    }
  };

  explicit Supervision(AppContext& ctx) : ctx_(ctx) {}
  Hooks& hooks() { return hooks_; }

  // "T": temp, tempraw, temperr and lblCurrStat(1).
  void CheckTemp();
  // "H" + three digits from the heating law: heatpow. True when the unit
  // refused the value.
  bool SetHeat();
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
  // used (off-line, or a stop request that is then cleared).
  std::optional<Reply> Use(Reply reply);
  void PanelOff();
  void PanelOn();
  void ResetIfStopped();
  MainWindowApi* main() { return ctx_.main; }

  AppContext& ctx_;
  Hooks hooks_;
};

}  // namespace quirel
