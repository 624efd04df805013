// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/settings_logic.h"

#include <QLineEdit>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <limits>

#include "link/config_change.h"
#include "link/latest_readings.h"
#include "link/readings.h"
#include "link/text_format.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace quirel {

namespace {

const char kDeg[] = "\xC2\xB0";

// Numbers in messages are printed in their shortest float form.
std::string Num(double v) { return Shortest(static_cast<float>(v)); }

// A warning box: an OK button with the exclamation icon.
InputFailure Warning(const std::string& text, const std::string& title) {
  return {text, title, mb::OkOnly | mb::Exclamation};
}

InputFailure TempRange(double lo, double hi) {
  return Warning("Temperature must be in range:\r\n<" + Num(lo) + " to " + Num(hi) + " " + kDeg + "C>",
                 "Incorrect temperature");
}

// Both bounds are inclusive.
bool InRange(double v, double lo, double hi) { return lo <= v && v <= hi; }

}  // namespace

// Examples: "1.5E-3" and "-2" pass. "1-2" fails, since the sign is neither first nor after E.
// "1.2.3" fails on its second point. "E", "1E" and "1E5E3" pass here and are refused later by
// Box_Number.
bool Num_Check(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  if (t == "." || t == "-" || t == "+") return false;
  bool point = false;
  for (std::size_t p = 0; p < t.size(); ++p) {
    const char c = t[p];
    const bool digit = c >= '0' && c <= '9';
    if (!digit && c != '.' && c != '+' && c != 'E' && c != '-') return false;
    if (c == '.') {
      if (point) return false;
      point = true;
    }
    if ((c == '+' || c == '-') && p > 0 && t[p - 1] != 'E') return false;
  }
  return true;
}

bool Int_Check(std::string_view text) {
  const std::string t = Trim(text);
  std::size_t i = 0;
  // One leading sign is allowed, but a text that is only a sign, or empty, fails because no digit
  // follows.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

void Text_Select(QLineEdit& box) { box.setSelection(0, static_cast<int>(box.text().size())); }

bool Box_Number(std::string_view text, double* value) {
  if (!Num_Check(text)) return false;
  const std::string t = Trim(text);
  // The sign is removed before parsing because from_chars does not accept a leading "+". The sign
  // is applied again at the end.
  const bool negative = t[0] == '-';
  const std::string body = (t[0] == '+' || t[0] == '-') ? t.substr(1) : t;
  double v = 0;
  // from_chars ignores the locale and refuses partial numbers ("1E5E3",
  // "E", "1E-"): the whole text must be consumed.
  const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  // The whole-text check comes before the error check: on out-of-range input from_chars still sets
  // ptr past the whole number, so such text reaches the branch below.
  if (r.ptr != body.data() + body.size()) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond a double: the decimal exponent tells too large from too small.
    const auto e = body.find('E');
    // The magnitude is the written exponent plus the count of integer digits from the first
    // non-zero one. "1E400" gives 400, so infinity. "123E-330" gives -327, so 0. "0.5E-400" gives
    // -400, so 0.
    long exp10 = e == std::string::npos ? 0 : std::strtol(body.c_str() + e + 1, nullptr, 10);
    const std::string intpart = body.substr(0, std::min(e, body.find('.')));
    const auto firstNonZero = intpart.find_first_not_of('0');
    if (firstNonZero != std::string::npos) exp10 += static_cast<long>(intpart.size() - firstNonZero);
    v = exp10 > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc()) {
    return false;
  }
  *value = negative ? -v : v;
  return true;
}

std::optional<InputFailure> Settings_Check(SettingsBox box, std::string_view text, const SettingsLimits& lim) {
  double v = 0;
  if (!Box_Number(text, &v)) return Warning("Input must be in numerical form!", "Incorrect input");
  switch (box) {
    case SettingsBox::Field:
      // An infinite value skips the integer test so that it gets the range message. "2.5" fails
      // here with the program's title and no icon.
      if (std::isfinite(v) && std::trunc(v) != v) return InputFailure{"Field intensity must be integer", lim.apptitle, mb::OkOnly};
      if (!InRange(v, 2, lim.fieldmax))
        return Warning("Field intensity must be in range:\r\n<2 - " + std::to_string(lim.fieldmax) + " A/m>",
                       "Incorrect field value");
      return std::nullopt;
    case SettingsBox::Tmin:
    case SettingsBox::Tmax: {
      // The temperature bounds come from the pending unit, with ifurmax passed to its Limits.
      const UnitLimits l = lim.unit->Limits(lim.ifurmax);
      const bool isMax = box == SettingsBox::Tmax;
      const double lo = isMax ? l.tmaxLow : l.tminLow;
      const double hi = isMax ? l.tmaxHigh : l.tminHigh;
      if (!InRange(v, lo, hi)) return TempRange(lo, hi);
      return std::nullopt;
    }
    case SettingsBox::Linger:
      if (!InRange(v, 0, 20)) return Warning("Linger must be in range:\r\n<0 to 20 min>", "Incorrect linger");
      return std::nullopt;
    case SettingsBox::Cycles:
      if (!InRange(v, 1, 9))
        return Warning("Number of heating/cooling cycles must be in range:\r\n<1 to 9>", "Incorrect number of cycles");
      return std::nullopt;
    case SettingsBox::TmaxInc:
      if (!InRange(v, 10, 500)) return TempRange(10, 500);
      return std::nullopt;
    case SettingsBox::Tempchg:
      // The upper bound is the fall-back temperature the caller computed, for example 360 for Tmin
      // 20 and Tmax 500.
      if (!InRange(v, 25, lim.fallback)) return TempRange(25, lim.fallback);
      return std::nullopt;
  }
  return std::nullopt;
}

int Fallback_Temp(double tmin, double tmax) {
  // Tmin 20, Tmax 500: 20 + 0.7 × 480 = 356, and 35.6 rounds to 36, so 360, which is within 470.
  // Tmin 0, Tmax 50: 3.5 rounds to even 4, giving 40, which is above 20, so the result is 20.
  int t = static_cast<int>(RoundHalfEven((tmin + 0.7 * (tmax - tmin)) / 10.0)) * 10;
  if (t > tmax - 30) t = static_cast<int>(RoundHalfEven(tmax - 30));
  return t;
}

int Timeout_Remaining(float start, float now, int length) {
  const float elapsed = platform::Elapsed(start, now);
  // With a length of 30 and 12.5 s elapsed, 12.5 rounds to even 12, leaving 18. At 30.6 s elapsed
  // the result is -1.
  return length - static_cast<int>(RoundHalfEven(static_cast<double>(elapsed)));
}

std::optional<SettingsFailure> Settings_Validate(const SettingsInput& in, const SharedState& s, int fallback,
                                                const std::string& apptitle) {
  SettingsLimits lim;
  lim.unit = in.unit;
  // The frequency index is clamped to 1..3 before fieldmax is indexed.
  lim.fieldmax = s.fieldmax[static_cast<std::size_t>(std::clamp(in.freq, 1, 3))];
  lim.ifurmax = s.settings.ifurmax;
  lim.fallback = fallback;
  lim.apptitle = apptitle;
  // The lingering, Extra fast and repeated-heating boxes belong to a
  // heating programme; for a unit without one they are disabled and not
  // checked.
  const bool programme = in.unit->hasHeatingProgramme();
  // The order of OK's checks. Only the first failing box is reported.
  const std::pair<SettingsBox, const std::string*> order[] = {
      {SettingsBox::Field, &in.field},     {SettingsBox::Tmin, &in.tmin},       {SettingsBox::Tmax, &in.tmax},
      {SettingsBox::Linger, &in.linger},   {SettingsBox::Tempchg, &in.tempchg}, {SettingsBox::Cycles, &in.cycles},
      {SettingsBox::TmaxInc, &in.tmaxinc},
  };
  for (const auto& [box, text] : order) {
    if (box == SettingsBox::Linger && !programme) continue;
    // The fall-back box is checked only for a unit with a programme and the Extra fast rate (4).
    if (box == SettingsBox::Tempchg && (!programme || in.heat != 4)) continue;
    // The cycle and increment boxes are checked only when repeated heating is ticked on a unit
    // with a programme.
    if ((box == SettingsBox::Cycles || box == SettingsBox::TmaxInc) && (!programme || !in.rephea)) continue;
    if (auto f = Settings_Check(box, *text, lim)) return SettingsFailure{box, *f};
  }
  return std::nullopt;
}

namespace {

// The temperature settings OK stores for the unit in force.
struct TempStore {
  bool any = false;
  // unit is the unit in force when the values were taken, and decides which settings Store writes.
  const TemperatureUnit* unit = nullptr;  // set with any
  double tmin = 0, tmax = 0, linger = 0;
  int heat = 2;
  // An empty optional leaves the earlier setting unchanged.
  std::optional<double> tempchg, cycles, tmaxinc;
  bool rephea = false;
};

double BoxValue(const std::string& text) {
  double v = 0;
  // Unreadable text reads as 0. The texts have passed Settings_Validate, except those the
  // validation skipped.
  return Box_Number(text, &v) ? v : 0.0;
}

std::optional<double> OptValue(const std::string& text) {
  double v = 0;
  // Unlike BoxValue, infinite and unreadable texts give no value. Boxes the validation skipped,
  // such as the cycles with repeated heating off, therefore keep their earlier settings.
  if (Box_Number(text, &v) && std::isfinite(v)) return v;
  return std::nullopt;
}

int Whole(double v) { return static_cast<int>(RoundHalfEven(v)); }

// True when the settings were stored (a refused file leaves the earlier ones).
bool Store(const SettingsReach& ctx, const TempStore& st) {
  // A change the file refuses is no change: the settings in force stay the
  // earlier ones, as the file keeps them (the status bar shows them).
  ConfiguredSettings next = ctx.s.settings;
  // Each Write is recorded in the change. SetSettings then puts next in force, and ok() reports
  // whether the file accepted it.
  ConfigChange change(ctx.config, ctx.config.path());
  // A unit without a heating programme keeps its range in the low
  // temperature settings.
  if (!st.unit->hasHeatingProgramme()) {
    next.tminlow = Whole(st.tmin);
    next.tmaxlow = Whole(st.tmax);
    change.Write(10, static_cast<float>(st.tmin), "TMINLOW");
    change.Write(11, static_cast<float>(st.tmax), "TMAXLOW");
  } else {
    next.itmin = Whole(st.tmin);
    next.itmax = Whole(st.tmax);
    change.Write(4, static_cast<float>(st.tmax), "TEMPMAX");
    change.Write(5, static_cast<float>(st.tmin), "TEMPMIN");
    next.linger = static_cast<float>(st.linger);
    change.Write(7, next.linger, "LINGER");
    next.iheat = st.heat;
    // Extra fast is used for the work at hand but never becomes the default.
    if (next.iheat != 4) change.Write(6, static_cast<float>(next.iheat), "HEAT RATE");
    if (st.tempchg) next.tmedium = Whole(*st.tempchg);
    next.rephea = st.rephea;
    if (st.cycles) next.ncycles = Whole(*st.cycles);
    if (st.tmaxinc) next.tmaxinc = Whole(*st.tmaxinc);
  }
  change.SetSettings(next);
  if (!change.ok()) {
    ctx.link.Tell_File_Failure("THE SETTINGS COULD NOT BE SAVED! THE EARLIER SETTINGS STAY IN FORCE.", change.error(),
                               "Changing settings");
    return false;
  }
  return true;
}

// A run's settings with those OK stored for the unit in force (a unit
// without a heating programme stores its own limits alone).
RunSettings With_Stored(RunSettings run, const SharedState& s, const TemperatureUnit& unit) {
  // A unit without a programme keeps the run's own settings except the low limits, which come from
  // the ones just stored.
  if (!unit.hasHeatingProgramme()) {
    run.tminlow = s.settings.tminlow;
    run.tmaxlow = s.settings.tmaxlow;
    return run;
  }
  // With a programme, the run takes the stored configuration, keeping only its own low limits.
  RunSettings stored = RunSettings_From(s);
  stored.tminlow = run.tminlow;
  stored.tmaxlow = run.tmaxlow;
  return stored;
}

}  // namespace

bool Settings_Apply(const SettingsReach& ctx, const SettingsInput& in, const SettingsHooks& hooks) {
  const SharedState& s = ctx.s;
  Link& link = ctx.link;
  Bridge& bridge = ctx.exec.bridge();
  auto busy = [&hooks](bool on) {
    if (hooks.busy) hooks.busy(on);
  };
  try {
    busy(true);
    // The field is truncated to an integer; validation has already required an integer.
    const int pendField = static_cast<int>(BoxValue(in.field));
    bool stopped = false;
    TempStore store;
    bool skip = false;  // an error reply: on to the main window's restore

    // The test loop is stopped and the rotator disabled only when field, unit or frequency
    // changes. Temperature settings alone need no stop.
    if (!(pendField == s.ifield && in.unit == s.unit && in.freq == s.ifreq)) {
      stopped = true;
      ctx.status.EnableTestLoop(false);
      link.Wait_Time(1.0f);
      bridge.DisableRotator();
      // Each exchange is followed by an off-line check that returns false at once, skipping the
      // later steps and the storing.
      if (link.offline()) return false;
    }

    const bool modeAsked = in.unit != s.unit;
    bool modeMade = true;
    if (modeAsked) {
      Reply unit;
      const Reply off = bridge.DeactivateUnit();
      link.Mon("Aborted by Sumer Cmd |  " + link.TimeNow());
      link.Mon("");
      if (link.offline()) return false;
      // An error reply sets skip: the remaining instrument steps are left out, but the final
      // redraw still runs and true is returned.
      if (off.error) skip = true;
      if (!skip) {
        link.Wait_Time(4.0f);
        ctx.status.SetStatusColor(hooks.modecolor);
        const std::string text = in.unit->installText();
        // The busy state is lifted for the message box so the operator can answer it. It is set
        // again before the unit is activated.
        busy(false);
        link.ui().MessageBox(text, "Changing temperature mode", mb::OkOnly);
        busy(true);
        unit = bridge.ActivateUnit();
        if (link.offline()) return false;
        if (unit.error) skip = true;
      }
      if (!skip) {
        link.Wait_Time(1.0f);
        const TemperatureUnit* before = s.unit;
        if (const TemperatureUnit* reported = Store_UnitAnswer(ctx.link, unit)) {
          // The unit already in force answered: nothing was changed.
          if (before == reported) modeMade = false;
          ctx.status.SetStatusColor(reported->colour());
        } else {
          // No unit was recognised in the answer, so the mode counts as not changed.
          modeMade = false;
        }
      }
    }

    if (!skip) {
      // When the mode change did not take effect, store.any stays false and no temperature
      // settings are stored.
      if (modeAsked && !modeMade) {
        link.ui().MessageBox(std::string("TEMPERATURE MODE WAS NOT CHANGED!\r\n\r\n") +
                                 s.unit->modeName() + " REMAINS ACTIVE.",
                             "Changing temperature mode", mb::OkOnly | mb::Exclamation);
      } else {
        store.any = true;
        // s.unit is read here, after the unit's answer was handled.
        store.unit = s.unit;
        store.tmin = BoxValue(in.tmin);
        store.tmax = BoxValue(in.tmax);
        store.linger = BoxValue(in.linger);
        store.heat = in.heat;
        store.tempchg = OptValue(in.tempchg);
        store.rephea = in.rephea;
        store.cycles = OptValue(in.cycles);
        store.tmaxinc = OptValue(in.tmaxinc);
      }

      if (in.freq != s.ifreq) {
        // Without a setFreq hook an empty Reply stands for the answer.
        const Reply freq = hooks.setFreq ? hooks.setFreq(in.freq) : Reply{};
        if (link.offline()) return false;
        if (freq.error) skip = true;
        if (!skip) {
          link.Wait_Time(1.0f);
          // A frequency change arms a 600 s coil-drift wait. The caller shows it after a
          // successful return.
          if (hooks.armWait) hooks.armWait(600.0f);
        }
      }
    }

    if (!skip && pendField != s.ifield) {
      if (hooks.setField) hooks.setField(pendField);
      if (link.offline()) return false;
      // A refused field has raised its error above.
      link.Wait_Time(1.0f);
    }

    // Stored only now, when no exchange has failed, so a link failure in
    // the middle of the change leaves the configuration file as it was.
    if (store.any && Store(ctx, store) && hooks.runSettings && hooks.runSettingsChanged) {
      if (const std::optional<RunSettings> run = hooks.runSettings())
        hooks.runSettingsChanged(With_Stored(*run, s, *store.unit));
    }

    busy(false);
    // The test loop restarts only if this procedure stopped it.
    if (stopped) ctx.status.EnableTestLoop(true);
    if (hooks.autoLimits) hooks.autoLimits();
    if (hooks.curveShow) hooks.curveShow();
    ctx.main.Commands_Set(ctx.main.Stage());
    ctx.status.Status_Display(true);
    return true;
  } catch (const LinkError& e) {
    link.LogLine("Error in cmdOK_Click, Err.NUMBER=" + std::to_string(e.number()));
    ctx.exec.Fail(e, "cmdOK_Click");
    return false;
  }
}

}  // namespace quirel
