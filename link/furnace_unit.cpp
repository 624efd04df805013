// SPDX-License-Identifier: GPL-3.0-or-later
// The furnace: heats the specimen from room temperature to the run's
// maximum, lingers there and lets it cool to the minimum, in one or more
// cycles; water-cooled; its curves lie above room temperature.
#include <cmath>
#include <string>

#include "link/run_settings.h"
#include "link/shared_state.h"
#include "link/temperature.h"
#include "link/temperature_unit.h"
#include "link/text_format.h"

namespace quirel {

namespace {

// Rounds half to even through double and back to float.
float Rnd(float v) { return static_cast<float>(RoundHalfEven(static_cast<double>(v))); }

// Every override answers with fixed texts or rules. The heating law's changing state lives in the
// HeatingLaw the caller passes, so one static instance serves every caller.
class FurnaceUnit final : public TemperatureUnit {
 public:
  std::string replyTag() const override { return "** TQ FURNACE "; }
  std::string word() const override { return "furnace"; }
  std::string title() const override { return "Furnace"; }
  std::string extension() const override { return ".cur"; }
  std::string fileFilter() const override { return "High temperature data files (*.cur)|*.cur"; }
  std::string modeName() const override { return "HIGH TEMPERATURE MODE"; }
  std::string settingsChoice() const override { return "High temperature (Furnace)"; }
  std::string installText() const override {
    return "-> DISCONNECT CRYOSTAT\r\n\r\n-> INSTALL FURNACE\r\n\r\n" + std::string(28, '_') +
           "\r\n\r\nPRESS <<OK>> WHEN FINISHED";
  }
  unsigned colour() const override { return 0xFFC0C0; }
  std::string emptyChoice() const override { return "Empty furnace"; }
  std::string emptyNameLabel() const override { return "Name of currently used empty furnace"; }
  float holderCode() const override { return 1.0f; }
  std::string climbVerb() const override { return "Heating"; }
  std::string rateNote() const override { return ""; }

  float SensorTemp(float& raw, float offset) const override { return Pt_Temp(raw, offset, false); }
  float HeatValue(const SharedState& s, const RunSettings& set, HeatingLaw& law, int point, int seconds) const override;

  int startPhase() const override { return 0; }
  // Law phase 0 heats, 1 cools and 2 holds; any other value reports Heating.
  UnitStage Stage(int lawPhase) const override {
    if (lawPhase == 2) return UnitStage::Holding;
    if (lawPhase == 1) return UnitStage::Cooling;
    return UnitStage::Heating;
  }
  int RunTmax(const RunSettings& set) const override { return set.itmax; }
  int RunTmin(const RunSettings& set) const override { return set.itmin; }
  std::string HeaderSettings(const RunSettings& set) const override {
    return " Tmax:" + std::to_string(set.itmax) + " Tmin:" + std::to_string(set.itmin) + " HeatRate:" +
           std::to_string(set.iheat) + " Linger:" + Shortest(set.linger) + "min";
  }
  bool dateInHeader() const override { return true; }
  UnitNext AfterPoint(const SharedState& s, const RunSettings& set, int lawPhase) const override {
    // Cooled below the minimum: the end, or the next cycle while cycles remain.
    if (!(s.temp < static_cast<float>(set.itmin) && lawPhase == 1)) return UnitNext::Continue;
    // With rephea off the run ends even when more than one cycle is set.
    return set.ncycles < 2 || !set.rephea ? UnitNext::End : UnitNext::NextCycle;
  }
  bool hasHeatingProgramme() const override { return true; }
  UnitLimits Limits(int furnaceMax) const override {
    // A furnaceMax of 8 raises the upper limit of Tmax to 800; any other value leaves it at 700.
    const int top = furnaceMax == 8 ? 800 : 700;
    return {40, 100, 90, top, "Tmin <40 to 100 \u00B0C>", "Tmax <90 to " + std::to_string(top) + " \u00B0C>"};
  }

  bool hasWater() const override { return true; }
  bool cooledBeforeRun() const override { return false; }
  std::optional<UnitPrompt> PreparationPrompt(int) const override { return std::nullopt; }
  std::optional<UnitPreparation> Prepare(int, const SharedState&) const override { return std::nullopt; }
  std::optional<std::string> ReadyNote(const SharedState&) const override { return std::nullopt; }
  bool HeatsWhenIdle(const SharedState&) const override { return false; }
  bool hotCurves() const override { return true; }
  UnitAxes PlotAxes(int f, int tmax) const override {
    // The third value is -200 for f = 1, -1200 for f = 2 and -2500 for any other f. A tmax of 0
    // gives a top of 100.
    return {0.0f, tmax != 0 ? static_cast<float>(tmax) : 100.0f, f == 1 ? -200.0f : (f == 2 ? -1200.0f : -2500.0f)};
  }
};

float FurnaceUnit::HeatValue(const SharedState& s, const RunSettings& set, HeatingLaw& law, int point, int seconds) const {
  // iheat 1 to 3 fix the coefficient, and 4 takes 0.23 while heating and 0.27 otherwise. Any other
  // value keeps the law's previous coefficient.
  switch (set.iheat) {
    case 1: law.heatcoef = 0.21f; break;
    case 2: law.heatcoef = 0.285f; break;
    case 3: law.heatcoef = 0.33f; break;
    case 4: law.heatcoef = law.phase == 0 ? 0.23f : 0.27f; break;
    default: break;
  }
  const float heatmax = set.iheat == 4 ? 300.0f : 160.0f;
  // The first point starts the ramp at heatmax at this time.
  if (point == 1) {
    law.rampheat = heatmax;
    law.ramptime = static_cast<float>(seconds);
  }
  const float t = static_cast<float>(seconds);
  const float temp = s.temp;
  float h = 0;
  switch (law.phase) {
    case 0: {
      // Below tmedium the drive rises from heatmax with the elapsed time (iheat 4 at 1 per
      // second), and the ramp start follows it. Above tmedium the rise therefore continues from
      // the last value. For iheat 1, t = 100 gives 0.21*100 + 160 = 181; a next call at t = 160,
      // above tmedium, gives 60*0.21 + 181 = 193.6, rounded to 194.
      if (temp < static_cast<float>(set.tmedium)) {
        if (set.iheat == 4) {
          law.heatcoef = 1.0f;
          law.abovemed = false;
        }
        h = Rnd(t * law.heatcoef + heatmax);
        law.rampheat = h;
        law.ramptime = t;
      } else {
        h = Rnd((t - law.ramptime) * law.heatcoef + law.rampheat);
        law.abovemed = true;
      }
      // heatlevel trails the ramp at 99 percent of its slope. After the phase change it is the
      // level held and the start of the cooling ramp.
      law.heatlevel = std::floor((t - law.ramptime) * law.heatcoef * 0.99f + law.rampheat);
      law.phasetime = t;
      // Readings of 888 or more never end the heating phase.
      if (temp < 888.0f) {
        const float tmax = static_cast<float>(set.itmax);
        // The phase changes within 7 degrees of Tmax, or within 20 when a linger is set. With a
        // linger the law holds (2); otherwise it cools (1).
        if (temp > tmax - 7.0f || (temp > tmax - 20.0f && set.linger > 0)) law.phase = set.linger > 0 ? 2 : 1;
      }
      break;
    }
    case 2: {
      const float tmax = static_cast<float>(set.itmax);
      // Above Tmax+10 the held level drops by 1 per call, and above Tmax+20 by 2.
      if (temp > tmax + 20.0f) law.heatlevel -= 1.0f;
      if (temp > tmax + 10.0f) law.heatlevel -= 1.0f;
      h = law.heatlevel;
      // lingerleft counts seconds: the linger minutes times 60, minus the time since the hold
      // began. Under one second, cooling begins.
      law.lingerleft = set.linger * 60.0f - (t - law.phasetime);
      if (law.lingerleft < 1.0f) {
        law.phase = 1;
        law.phasetime = t;
      }
      break;
    }
    case 1: {
      // Above tmedium the drive falls from heatlevel since the phase change, and the last value
      // and time are recorded. At or below tmedium, or at 888 or more, it keeps falling from that
      // recorded value, with iheat 4 at 1 per second.
      if (temp <= static_cast<float>(set.tmedium) || temp >= 888.0f) {
        if (set.iheat == 4) law.heatcoef = 1.0f;
        h = Rnd(law.coolheat - (t - law.cooltime) * law.heatcoef);
      } else {
        h = Rnd(law.heatlevel - (t - law.phasetime) * law.heatcoef);
        if (temp > static_cast<float>(set.itmax) && set.iheat == 4) law.heatlevel = Rnd(h);
        law.cooltime = t;
        law.coolheat = h;
      }
      // iheat 3 and 4 cut the drive to 0 below 50 degrees.
      if (temp < 50.0f && set.iheat > 2) h = 0;
      break;
    }
    default:
      // No law for this phase: the value already sent stays as it is (it
      // is already scaled, so it must not be divided again).
      return law.heatout;
  }
  if (h < 0) h = 0;
  // The drive is divided by 4, rounded half to even and capped at 400: 194 becomes 48.5 and then
  // 48.
  h = Rnd(h / 4.0f);
  if (h > 400.0f) h = 400.0f;
  law.heatout = h;
  return h;
}

}  // namespace

const TemperatureUnit& Furnace_Unit() {
  static const FurnaceUnit unit;
  return unit;
}

}  // namespace quirel
