// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/calib_logic.h"

#include <cmath>

#include "display/plot_scale.h"
#include "link/calib_check.h"
#include "link/config_change.h"
#include "link/text_format.h"

namespace quirel {

namespace {

// The advice shown by Outcome after an error or a suspicious result.
const char kStandardList[] =
    "-> CHECK CALIBRATION STANDARD VALUE\r\n"
    "-> CHECK VERTICAL POSITION OF CALIBRATION STANDARD\r\n"
    "-> CHECK CABLE CONNECTION OF PICK-UP COILS\r\n"
    "-> TRY AGAIN";

// lo <= v <= hi with the bounds of a relative tolerance, as 32-bit floats.
bool Within(float v, float ref, float tol) {
  // Inclusive bounds: a ref of 100 with a tol of 0.05 accepts 95 through 105.
  const float lo = (1.0f - tol) * ref;
  const float hi = (1.0f + tol) * ref;
  return lo <= v && v <= hi;
}

// The exclusive form is used only to decide whether the reading is rescaled with the new gain.
bool StrictlyWithin(float v, float ref, float tol) {
  const float lo = (1.0f - tol) * ref;
  const float hi = (1.0f + tol) * ref;
  return lo < v && v < hi;
}

std::string Gain(float g) { return Format_Dot(g, "0.0000"); }
std::string Sus(float v) { return Sig_Format(v, 4); }

}  // namespace

// When the hooks supply no measure function, each measurement is a bulk measurement through the
// executor's bridge.
CalibLogic::CalibLogic(const CalibReach& ctx, CalibHooks hooks) : ctx_(ctx), hooks_(std::move(hooks)) {
  if (!hooks_.measure) hooks_.measure = [this] { return ctx_.exec.bridge().MeasureBulk(); };
}

void CalibLogic::Refresh() {
  if (hooks_.refresh) hooks_.refresh();
}

void CalibLogic::Cell(int i, const std::string& text, bool red) {
  m_.cell[static_cast<std::size_t>(i)] = text;
  m_.red[static_cast<std::size_t>(i)] = red;
}

void CalibLogic::Fail(const LinkError& e, const char* where) {
  ctx_.link.LogLine(std::string("Error in ") + where + ", Err.NUMBER=" + std::to_string(e.number()));
  ctx_.exec.Fail(e, where);
}

// Remembers the field at load so that Cancel and Calib_Save can put it back through RestoreField.
void CalibLogic::Form_Load() { fieldBefore_ = ctx_.s.ifield; }

void CalibLogic::Form_Activate() {
  const SharedState& s = ctx_.s;
  // The frequency index is clamped to 1..3 before it indexes gainb, gainnom, caldate and fielddef.
  const int f = std::clamp(s.ifreq, 1, 3);
  const auto fi = static_cast<std::size_t>(f);
  const bool suspect = s.etalb == kSuspectStandard;
  m_.cmdChange = m_.cmdRun = m_.cmdSave = m_.cmdSTOP = m_.cmdCancel = false;
  for (int i = 1; i <= 18; ++i) Cell(i, "", false);
  // The standard is shown times 1000, matching the E-3 range that Etalon_Check asks for.
  m_.etalb = Format_Dot(static_cast<double>(s.etalb) * 1000.0, "0.00");
  m_.etalbRed = suspect;
  m_.etala = Format_Dot(static_cast<double>(s.etala) * 1000.0, "0.00");
  Cell(1, Sus(s.etalb), false);
  Cell(5, Gain(s.gainb[fi]), !(Within(s.gainb[fi], s.gainnom[fi], s.gaintol) && !suspect));
  m_.instruct =
      "-> CHECK CALIBRATION STANDARD VALUE\r\n"
      "-> USE MANUAL HOLDER WITH UP/DOWN MECHANISM\r\n"
      "-> PLACE CALIBRATION STANDARD INTO HOLDER\r\n"
      "     (CYLINDER AXIS MUST BE VERTICAL)";
  // An age of 3000 days or more is shown as an unknown date.
  const long d = Days_Since(s.caldate[fi], ctx_.clock.Now().date());
  if (d == 0)
    m_.status = "LAST CALIBRATION: TODAY";
  else if (d == 1)
    m_.status = "LAST CALIBRATION: YESTERDAY";
  else if (d < 3000)
    m_.status = "LAST CALIBRATION: " + std::to_string(d) + " DAYS AGO";
  else
    m_.status = "LAST CALIBRATION: UNKNOWN DATE";
  m_.statusColor.reset();
  Refresh();
  try {
    // Switches to the frequency's default field. If the link goes off-line, the return leaves
    // every command disabled, as set at the start.
    if (s.ifield != s.fielddef[fi]) {
      if (hooks_.setField) hooks_.setField(s.fielddef[fi]);
      if (ctx_.link.offline()) return;
      ctx_.link.Wait_Time(0.1f);
    }
  } catch (const LinkError& e) {
    Fail(e, "frmCalib_Activate");
    return;
  }
  // The caption reads, for example, "Calibration: F2  H=300 A/m".
  m_.caption = "Calibration: F" + std::to_string(f) + "  H=" + std::to_string(s.fielddef[fi]) + " A/m";
  saved_ = false;
  m_.cmdChange = m_.cmdRun = m_.cmdCancel = true;
  m_.cmdSave = m_.cmdSTOP = false;
  m_.busy = false;
  ctx_.main.Ready(true);
  Refresh();
}

void CalibLogic::Calib_Start() {
  const SharedState& s = ctx_.s;
  Link& link = ctx_.link;
  Bridge& bridge = ctx_.exec.bridge();
  const int f = std::clamp(s.ifreq, 1, 3);
  const auto fi = static_cast<std::size_t>(f);
  const std::string tag = "F" + std::to_string(f) + "  GainB";

  // running_ makes Calib_Save and Cancel refuse until Idle clears it.
  running_ = true;
  // Clears the result cells 7-18 but keeps the standard in cell 1 and the stored gain in cell 5.
  for (int i = 7; i <= 18; ++i) Cell(i, "", false);
  success_ = true;
  error_ = false;
  m_.busy = true;
  m_.cmdChange = m_.cmdRun = m_.cmdSave = m_.cmdCancel = false;
  m_.cmdSTOP = true;
  stopped_ = false;
  m_.instruct.clear();
  Refresh();

  try {
    if (!s.udenb) {
      link.ui().MessageBox(
          "-> Make sure that plastic cylinder is installed into the coil\r\n\r\n"
          "-> Wait for longer beep to insert calibration standard into the coil\r\n\r\n"
          "-> Wait for shorter beep to pull it out of the coil",
          "UP/DOWN is disabled", mb::OkOnly | mb::Information);
    }
    m_.statusColor.reset();
    m_.status = "-> CALIBRATION ROUTINE IS RUNNING";
    Refresh();
    link.Mon(tag + Gain(s.gainb[fi]));
    const CalibrationGain measuring(link, fi);

    bool measured = false;
    float sus = 0;  // the standard as measured, then as the new gain gives it
    // Each pass zeroes the bridge, waits 1 s and measures; a bulk reading ends the loop. Without
    // up/down one missing reading is an error. Otherwise the pass repeats after 6 s of waits with
    // the orange LED. An off-line return skips Outcome and Idle.
    for (;;) {
      if (bridge.Zero().error) error_ = true;
      if (ctx_.link.offline()) return;
      if (error_ || stopped_) break;
      link.Wait_Time(1.0f);
      const Reply bulk = hooks_.measure();
      if (ctx_.link.offline()) return;
      if (bulk.error) error_ = true;
      if (error_ || stopped_) break;
      if (bulk.bulk) {
        sus = bulk.bulk->inPhase;
        measured = true;
        break;
      }
      if (!s.udenb) {
        error_ = true;
        break;
      }
      link.Wait_Time(3.0f);
      link.SetLed(Led::Orange);
      link.Panel(2, "-> REPEATING MEASUREMENT");
      link.Panel(3, "");
      link.Wait_Time(3.0f);
      if (stopped_) break;
    }

    if (measured) {
      link.Mon(link.TimeNow() + " " + bridge.State().text);
      link.Mon(link.TimeNow() + "  Calibration");
      if (ctx_.link.offline()) return;
      link.Mon(link.TimeNow() + " " + bridge.PowerSupply().text);
      // The exchange above can switch the link off-line.
      // cppcheck-suppress knownConditionTrueFalse
      if (ctx_.link.offline()) return;

      const bool suspect = s.etalb == kSuspectStandard;
      const float gain = s.gainb[fi];
      const float nominal = s.gainnom[fi];
      const float tol = s.gaintol;
      bool red = !(Within(sus, s.etalb, tol) && !suspect);
      if (red) success_ = false;
      Cell(7, Sus(sus), red);
      red = !(Within(gain, nominal, tol) && !suspect);
      if (red) success_ = false;
      Cell(11, Gain(gain), red);
      link.Mon(tag + Gain(gain));

      const float r = sus / gain;
      newGain_ = s.etalb / (r + 1e-8f);
      if (std::fabs(newGain_) > 1000.0f || std::isnan(newGain_)) newGain_ = 999.9999f;
      // Only a new gain strictly inside tolerance rescales the reading, to about etalb. Otherwise
      // the raw reading is judged below.
      if (StrictlyWithin(newGain_, nominal, tol)) sus = r * newGain_;

      // Cell 13 is filled only when the reading passes; otherwise it stays blank and the run
      // counts as unsuccessful.
      if (Within(sus, s.etalb, tol) && !suspect)
        Cell(13, Sus(sus), false);
      else
        success_ = false;
      red = !(Within(newGain_, nominal, tol) && !suspect);
      if (red) success_ = false;
      Cell(17, Gain(newGain_), red);
      link.Mon(tag + Gain(newGain_));
    }
  } catch (const LinkError& e) {
    // The stored gain stays in force; the program goes off-line.
    running_ = false;
    success_ = false;
    Fail(e, "Calib_Start");
    return;
  }

  Outcome();
  ctx_.main.Ready(true);
  Idle();
}

void CalibLogic::Outcome() {
  // An error takes precedence over a stop, and a stop over success. Both force success_ false, so
  // Save stays disabled.
  if (error_ || stopped_) success_ = false;
  if (error_) {
    m_.statusColor = kCalibRed;
    m_.status = "CALIBRATION ERROR";
    m_.instruct = kStandardList;
  } else if (stopped_) {
    m_.statusColor = kCalibOrange;
    m_.status = "CALIBRATION ROUTINE WAS STOPPED";
  } else if (success_) {
    m_.statusColor = kCalibGreen;
    m_.status = "CALIBRATION ROUTINE WAS SUCCESSFUL";
  } else {
    m_.statusColor = kCalibRed;
    m_.status = "NEW CALIBRATION VALUES ARE SUSPICIOUS!";
    m_.instruct = kStandardList;
  }
}

void CalibLogic::Idle() {
  m_.cmdChange = m_.cmdRun = m_.cmdCancel = true;
  // Save is offered only after a successful run.
  m_.cmdSave = success_;
  m_.cmdSTOP = false;
  m_.busy = false;
  running_ = false;
  Refresh();
}

void CalibLogic::Calib_Stop() {
  // With STOP already disabled (no run, or a second press) nothing happens.
  if (!m_.cmdSTOP) return;
  m_.cmdSTOP = false;
  Refresh();
  // The routine's waits end at once; the bridge is stopped and the holder
  // raised once its exchange has unwound, never in the middle of it.
  stopped_ = true;
  ctx_.exec.Cancel();
  CalibReach& ctx = ctx_;
  ctx_.exec.Post("Calib_Stop", [&ctx](Bridge& bridge) {
    Link& link = ctx.link;
    if (ctx.link.offline()) return;
    try {
      bridge.Escape();
      link.Wait_Time(0.5f);
      bridge.HolderUp();
      link.Wait_Time(1.0f);
    } catch (const LinkError& e) {
      link.LogLine("Error in Calib_Stop, Err.NUMBER=" + std::to_string(e.number()));
      ctx.exec.Fail(e, "Calib_Stop");
    }
  });
}

bool CalibLogic::Calib_Save() {
  const SharedState& s = ctx_.s;
  // Refuses while a run is going or when the last run did not succeed.
  if (!success_ || running_) return false;
  const auto fi = static_cast<std::size_t>(std::clamp(s.ifreq, 1, 3));
  m_.busy = true;
  m_.cmdChange = m_.cmdRun = m_.cmdSave = m_.cmdSTOP = m_.cmdCancel = false;
  Refresh();

  const QDate today = ctx_.clock.Now().date();
  // Writes the standard and the frequency's new gain with today's date. On failure the operator is
  // told and the buttons come back; the field is not restored.
  ConfigChange change(ctx_.config, ctx_.config.path());
  change.Write(2, s.etalb, "ETALB");
  change.SetGain(fi, newGain_, today);
  if (!change.ok()) {
    ctx_.link.Tell_File_Failure("CALIBRATION WAS NOT SAVED!", change.error(), "Instrument calibration");
    Idle();
    return false;
  }
  // When the field cannot be restored the save still stands and true is returned, but saved_ and
  // Ready are skipped.
  if (!RestoreField("Calib_Save")) return true;
  ctx_.link.Mon(ctx_.link.TimeNow() + " Calibration Saved");
  saved_ = true;
  ctx_.main.Ready(true);
  return true;
}

bool CalibLogic::Cancel() {
  if (running_) return false;
  m_.busy = true;
  m_.cmdChange = m_.cmdRun = m_.cmdSave = m_.cmdSTOP = m_.cmdCancel = false;
  Refresh();
  RestoreField("frmCalib cmdCancel");
  return true;
}

bool CalibLogic::RestoreField(const char* where) {
  const SharedState& s = ctx_.s;
  try {
    // Switches back only when the field differs. Going off-line after the switch returns false.
    if (s.ifield != fieldBefore_) {
      if (hooks_.setField) hooks_.setField(fieldBefore_);
      if (ctx_.link.offline()) return false;
      ctx_.link.Wait_Time(0.1f);
    }
    return true;
  } catch (const LinkError& e) {
    Fail(e, where);
    return false;
  }
}

std::optional<InputFailure> Etalon_Check(std::string_view maxText) {
  double v = 0;
  if (!Box_Number(maxText, &v)) return InputFailure{"Input must be in numerical form!", "Incorrect input", mb::OkOnly | mb::Exclamation};
  // Accepts 50 to 160 inclusive. A NaN fails both comparisons and is refused too.
  if (!(50 <= v && v <= 160))
    return InputFailure{"Calibration standard max. value must be in range:\r\n<50 - 160 E-3>",
                        "Incorrect calibration standard value", mb::OkOnly | mb::Exclamation};
  return std::nullopt;
}

std::optional<InputFailure> Etalon_MinCheck(std::string_view minText) {
  double v = 0;
  // The minimum only has to be a finite number.
  if (!Box_Number(minText, &v) || !std::isfinite(v))
    return InputFailure{"Input must be in numerical form!", "Incorrect input", mb::OkOnly | mb::Exclamation};
  return std::nullopt;
}

bool Etalon_Apply(const EtalonReach& ctx, std::string_view maxText, std::string_view minText, std::string* error) {
  double mx = 0, mn = 0;
  // Unparsable text returns false and leaves *error untouched.
  if (!Box_Number(maxText, &mx) || !Box_Number(minText, &mn)) return false;
  // A new standard invalidates the three calibrations made with the old one.
  ConfigChange change(ctx.config, ctx.config.path());
  // Typed values are in units of 1e-3, so 120 is stored as 0.12.
  change.SetStandard(static_cast<float>(mx / 1000.0), static_cast<float>(mn / 1000.0));
  change.CalibReset();
  if (!change.ok()) {
    if (error) *error = change.error();
    return false;
  }
  return true;
}

}  // namespace quirel
