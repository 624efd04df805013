// SPDX-License-Identifier: GPL-3.0-or-later
// The cryostat: the operator cools the specimen with liquid nitrogen and
// applies argon; the run measures while it warms to the maximum. No water,
// no heating programme; its curves are cold ones.
#include <cmath>
#include <string>

#include "link/run_settings.h"
#include "link/shared_state.h"
#include "link/temperature.h"
#include "link/temperature_unit.h"
#include "link/text_format.h"

namespace quirel {

namespace {

class CryostatUnit final : public TemperatureUnit {
 public:
  std::string replyTag() const override { return "** TQ CRYOSTAT"; }
  std::string word() const override { return "cryostat"; }
  std::string title() const override { return "Cryostat"; }
  std::string extension() const override { return ".clw"; }
  std::string fileFilter() const override { return "Low temperature data files (*.clw)|*.clw"; }
  std::string modeName() const override { return "LOW TEMPERATURE MODE"; }
  std::string settingsChoice() const override { return "Low temperature (Cryostat)"; }
  std::string installText() const override {
    return "-> INSTALL AND CONNECT CRYOSTAT\r\n\r\n" + std::string(31, '_') + "\r\n\r\nPRESS <<OK>> WHEN FINISHED";
  }
  unsigned colour() const override { return 0xC0FFFF; }
  std::string emptyChoice() const override { return "Empty cryostat"; }
  std::string emptyNameLabel() const override { return "Name of currently used empty cryostat"; }
  float holderCode() const override { return 2.0f; }
  std::string climbVerb() const override { return "Warming"; }
  std::string rateNote() const override { return "Heating spontaneously to room temperature"; }

  // The cubic term of the sensor model matters below 0 degC.
  float SensorTemp(float& raw, float offset) const override { return Pt_Temp(raw, offset, true); }
  float HeatValue(const SharedState& s, const RunSettings&, HeatingLaw& law, int, int) const override {
    law.cryostep = 20.0f;
    if (law.phase == 1) {
      if (s.temp < -100.0f) law.cryostep = 25.0f;
      if (s.temp < -150.0f) law.cryostep = 30.0f;
      if (s.temp < -170.0f) law.cryostep = 35.0f;
    }
    float h = std::fabs(std::floor(-s.temp / 9.5f + law.cryostep));
    if (h > 70.0f) h = 25.0f;
    if (h < 0) h = 0;
    law.heatout = h;
    return h;
  }

  // The run is one warming; the law stays in its phase 2 throughout.
  int startPhase() const override { return 2; }
  UnitStage Stage(int) const override { return UnitStage::Warming; }
  int RunTmax(const RunSettings& set) const override { return set.tmaxlow; }
  int RunTmin(const RunSettings& set) const override { return set.tminlow; }
  std::string HeaderSettings(const RunSettings& set) const override {
    return " Tmin:" + std::to_string(set.tminlow) + " Tmax:" + std::to_string(set.tmaxlow);
  }
  bool dateInHeader() const override { return false; }
  UnitNext AfterPoint(const SharedState& s, const RunSettings& set, int lawPhase) const override {
    return s.temp > static_cast<float>(set.tmaxlow) && lawPhase == 2 ? UnitNext::End : UnitNext::Continue;
  }
  bool hasHeatingProgramme() const override { return false; }
  // The labels tell the range an operator should use; the checks allow a
  // little more.
  UnitLimits Limits(int) const override {
    return {-192, 10, 0, 25, "Tmin <-192 to -50 \u00B0C>", "Tmax <0 \u00B0C to room temp>"};
  }

  bool hasWater() const override { return false; }
  bool cooledBeforeRun() const override { return true; }
  std::optional<UnitPrompt> PreparationPrompt(int step) const override {
    switch (step) {
      case 1: return UnitPrompt{"Wait for required temperature - Fill SLOWLY liquid nitrogen", 0xFF0000};
      case 2: return UnitPrompt{"Wait for required temperature", 0xFF0000};
      case 3: return UnitPrompt{"Be ready to apply argon", 0xFFC080};
      case 4: return UnitPrompt{"Apply argon >> Start measurement", 0x80FF80};
      case 5: return UnitPrompt{"Start measurement", 0x80FF80};
      default: return std::nullopt;
    }
  }
  // Follows the specimen as it is cooled with nitrogen down past the start
  // temperature (the run's minimum), and back should it warm again.
  std::optional<UnitPreparation> Prepare(int step, const SharedState& s) const override {
    const float t = s.temp;
    const float l = static_cast<float>(s.settings.tminlow);
    UnitPreparation p;
    p.step = step;
    if (t > l && p.step < 3) {
      p.step = 2;
      if (t > l + 5) p.step = 1;
    }
    if (t < l && p.step < 3) p.step = 3;
    // Recorded at every turn while it stays this cold.
    if (t < l - 2.4f) {
      p.step = 4;
      p.record = "-> Argon prompt at Temp:" + Format_Dot(t, "0.0");
      p.recordPause = 0.5f;
    }
    if (t > l - 2 && p.step >= 4) {
      p.step = 5;
      if (t > l + 5) {
        p.step = 1;
        p.record = "-> New Cooling prompt at Temp:" + Format_Dot(t, "0.0");
      }
    }
    // The signal repeats at every turn while the step lasts.
    switch (p.step) {
      case 3: p.beeps = {{1200, 110, 0.4f}, {1200, 110, 0.4f}, {1200, 110, 0}}; break;
      case 4:
        p.startUsable = true;
        p.beeps = {{1700, 110, 0.25f}, {1700, 110, 0.25f}, {1700, 110, 0.25f}, {1700, 110, 0.25f}, {1700, 110, 0}};
        break;
      case 5:
        p.startUsable = true;
        p.beeps = {{1200, 825, 0}};
        break;
      default: break;
    }
    return p;
  }
  std::optional<std::string> ReadyNote(const SharedState& s) const override {
    if (s.temp < 0) return "-> Temp < 0  LN2 in Cryo";
    return std::nullopt;
  }
  // Below 0 degC the idle heating follows the cold (nitrogen in the cryostat).
  bool HeatsWhenIdle(const SharedState& s) const override { return s.temp < 0; }
  bool hotCurves() const override { return false; }
  UnitAxes PlotAxes(int f, int) const override {
    return {-200.0f, 50.0f, f == 1 ? -150.0f : (f == 2 ? -900.0f : -1500.0f)};
  }
};

}  // namespace

const TemperatureUnit& Cryostat_Unit() {
  static const CryostatUnit unit;
  return unit;
}

}  // namespace quirel
