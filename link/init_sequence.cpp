// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/init_sequence.h"

#include <cstdlib>

#include "link/bridge.h"
#include "link/config.h"
#include "link/field_freq.h"
#include "link/latest_readings.h"
#include "link/readings.h"
#include "link/text_format.h"

namespace quirel {

namespace {

const char* const kDegC = "\u00B0C";

}  // namespace

// Reads the day from characters 13-14, the month abbreviation from 16-18 and the year from 20-23.
// They are folded into day + 30*month + 365*year, a rough day count.
long Fw_Date(const std::string& reply) {
  static const std::string kMonths = "xx Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
  const double day = Val(Reply_Mid(reply, 13, 2));
  const double year = Val(Reply_Mid(reply, 20, 4));
  const std::string abbr = Reply_Mid(reply, 16, 3);
  double month = 0;
  // Only a whole abbreviation counts; a fragment that happens to occur
  // across two of them is no month.
  if (abbr.size() == 3) {
    const std::size_t pos = kMonths.find(abbr);
    // Each name starts at a position p where p+1 is divisible by 4, and its month is (p+1)/4.
    // "Jan" at 3 gives 1 and "Dec" at 47 gives 12, while "n F" at 5 fails the test and leaves
    // month 0.
    if (pos != std::string::npos && (pos + 1) % 4 == 0) month = static_cast<double>((pos + 1) / 4);
  }
  return RoundHalfEven(day + 30.0 * month + 365.0 * year);
}

InitSequence::Outcome InitSequence::Run() {
  // The configuration is handed to the link before any step uses it.
  link_.SetConfig(&config_);
  try {
    Steps();
  } catch (const LinkError& e) {
    link_.LogLine("Error in frmInit, Err.NUMBER=" + std::to_string(e.number()));
    host_.LinkFailed(e);
  } catch (const std::exception& e) {
    link_.LogLine("Error in frmInit, Err.NUMBER=0");
    host_.UnexpectedError(0, e.what(), "frmInit");
  }
  // Whatever left the link off-line (a link failure, an abort, a cancellation, a refused hardware
  // check) yields Offline. Any other ending, including a step that returned early with the link
  // still on-line, yields Finished.
  return link_.offline() ? Outcome::Offline : Outcome::Finished;
}

void InitSequence::Abort() {
  SharedState& s = link_.state();
  abortRequested_ = false;
  view_.EnableOk(false);
  // Deactivation is sent only to a unit that answered its activation, over a connected, on-line
  // link.
  if (s.unitok && link_.connected() && !link_.offline()) {
    // The unit must not stay active (and possibly heating) behind an
    // aborted initialisation; a failing link must not stop the abort.
    try {
      link_.Uncancellable([this] {
        bridge_.DeactivateUnit(Bridge::Show::Quiet);
        link_.Wait_Time(0.5f);
      });
    } catch (const LinkError&) {
    }
  }
  // The link goes off-line whether or not the deactivation got through.
  link_.Set_Offline();
  link_.Mon("Aborted by Sumer Cmd |  " + link_.TimeNow());
  link_.Mon("");
}

// An off-line link stops at once, a pending abort runs Abort, and a cancelled token takes the link
// off-line. True means the steps may go on.
bool InitSequence::Check() {
  if (link_.offline()) return false;
  if (abortRequested_) {
    abortRequested_ = false;
    Abort();
    return false;
  }
  if (link_.Cancelled()) {
    link_.Set_Offline();
    return false;
  }
  return true;
}

bool InitSequence::SwitchOffLeftBehind() {
  Row("-> SWITCHING OFF HEATING");
  // Nothing may cut this short: it is the point of the step.
  const auto [off, deactivated] = link_.Uncancellable([this] {
    Bridge& bridge = bridge_;
    const Reply o = bridge.HeatOff();
    link_.Wait_Time(0.2f);
    const Reply d = bridge.DeactivateUnit();
    return std::pair{o, d};
  });
  // Cancellation is tested only after both commands have gone out.
  if (!Check()) return false;
  // A deactivated unit does not heat: its acknowledgement settles it, even
  // where the switch-off itself was refused (a unit already inactive).
  const bool done = !deactivated.error && !deactivated.stopped;
  // When the run is not settled, the row shows the switch-off's refusal if there was one,
  // otherwise the deactivation's reply.
  Outcome_(done ? "** HEATING OFF, TQ UNIT DEACTIVATED" : off.error ? off.text : deactivated.text,
           done ? rowcolor::kGreen : rowcolor::kRed);
  const std::string line = done ? "-> Unfinished run: heating switched off and TQ unit deactivated  "
                                : "## Unfinished run: the heating could not be switched off  ";
  link_.Mon(line + link_.TimeNow());
  link_.Mon2(line + link_.TimeNow());
  if (done) host_.RunLeftBehindSettled();
  // Returns true even when the heating could not be switched off, so initialisation goes on. Only
  // a settled run is reported to the host.
  return true;
}

void InitSequence::Steps() {
  SharedState& s = link_.state();
  view_.ClearGrid();
  // The unit is not known until it answers its activation below.
  s.unitok = false;
  // A configuration that cannot be read is reported, and initialisation goes on.
  if (!config_.Config_Read(config_.path())) {
    link_.LogLine("Config_Read: " + config_.last_error());
    link_.Mon("## Error in configuration file: " + config_.last_error());
  }

  if (!link_.Port_Search(view_)) return;
  if (!Check()) return;
  if (host_.RunLeftBehind() && !SwitchOffLeftBehind()) return;

  if (!Firmware()) return;
  if (!MaxFields()) return;

  Bridge& bridge = bridge_;
  Row("-> SETTING AUTO RANGE");
  const Reply autoRange = bridge.AutoRange();
  if (!Check()) return;
  Outcome_(autoRange.shown, autoRange.error ? rowcolor::kRed : rowcolor::kGreen);
  link_.Wait_Time(1.0f);
  if (!Check()) return;

  // freqdis comes from Firmware: it is set for hwsav 4 or more and for single-frequency hardware.
  if (!s.freqdis) {
    Row("-> SETTING FREQUENCY");
    const Reply freq = SetFreq(bridge_, s.ifreq);
    if (link_.offline()) return;
    if (freq.error) link_.Mon(freq.text);
    if (!Check()) return;
    Outcome_(freq.shown, rowcolor::kGreen);
  }

  Row("-> SETTING FIELD");
  // A refused or implausible field raises a LinkError that ends the steps and reaches Run's
  // handler.
  SetField(bridge_, s.ifield);
  if (link_.offline()) return;
  if (!Check()) return;
  Outcome_(link_.last().restext, rowcolor::kGreen);
  // An ifreq outside 1..3 reads the Hz of index 1, while the panel still shows the raw index.
  const std::size_t fi = static_cast<std::size_t>(s.ifreq >= 1 && s.ifreq <= 3 ? s.ifreq : 1);
  link_.Panel(4, "F" + std::to_string(s.ifreq));
  link_.ui().SetPanelToolTip(4, "Operating frequency: " + std::to_string(s.freqhz[fi]) + " Hz");
  link_.ui().SetPanelEnabled(4, true);
  link_.ui().SetPanelEnabled(5, true);
  link_.Wait_Time(1.0f);
  if (!Check()) return;

  if (s.udopt && !UpDownTest()) return;

  Row("-> ZEROING");
  const Reply zero = bridge.Zero();
  if (!Check()) return;
  // A failed zeroing does not stop initialisation. It is remembered and withholds readiness at the
  // end.
  if (zero.error) {
    Outcome_(zero.shown, rowcolor::kRed);
    zeroFailed_ = true;
    link_.Mon(zero.text);
  } else {
    Outcome_(zero.shown, rowcolor::kGreen);
    zeroFailed_ = false;
  }
  link_.Wait_Time(1.0f);
  for (int p = 1; p <= 3; ++p) link_.ui().SetPanelEnabled(p, true);

  // The state, the supply and the temperatures once, for the traffic log.
  for (Reply (Bridge::*read)(Bridge::Show) : {&Bridge::State, &Bridge::PowerSupply, &Bridge::Temperatures}) {
    (bridge.*read)(Bridge::Show::Quiet);
    link_.Wait_Time(0.01f);
    if (link_.offline()) return;
  }

  if (!ActivateUnit()) return;
  link_.Wait_Time(1.0f);
  if (!Check()) return;

  Row("-> TESTING TEMPERATURE SENSOR");
  host_.CheckTemp();
  if (link_.offline()) return;
  if (s.temperr)
    Outcome_("## TEMP. SENSOR ERROR OR SENSOR NOT CONNECTED", rowcolor::kRed);
  else
    Outcome_("** TEMPERATURE SENSOR OK - T = " + Format_Dot(s.temp, "0.0") + " " + kDegC, rowcolor::kGreen);
  link_.Wait_Time(1.0f);
  if (!Check()) return;

  if (s.unit->hasWater()) {
    Row("-> TESTING COOLING WATER");
    const Reply water = host_.CheckWater();
    if (link_.offline()) return;
    const std::string flow = Format_Dot(s.water, "0.00") + " l/min";
    if (water.error)
      Outcome_(water.shown, rowcolor::kRed);
    else if (s.water >= 0.5f)
      Outcome_("** COOLING WATER OK - WATER FLOW = " + flow, rowcolor::kGreen);
    else
      Outcome_("## BAD COOLING - WATER FLOW = " + flow, rowcolor::kRed);
  }

  link_.Wait_Time(1.0f);
  if (!Check()) return;
  host_.CheckHeat();
  if (link_.offline()) return;

  host_.Status_Display(true);
  view_.SetWarningColor(0x008000);
  view_.SetWarning("QXK1 and TQ4 WAS SUCCESSFULLY INITIALIZED", "-> WAIT AT LEAST 10 min TO ELIMINATE COIL DRIFT");
  view_.SetBusyPointer(false);
  view_.ShowFinished();

  // The test loop is enabled only for a unit that answered. The 600 s coil wait matches the
  // 10-minute warning shown above.
  if (s.unitok) host_.EnableTestLoop(true);
  host_.ArmCoilWait(600.0f);
  // Ready is signalled only when zeroing passed and neither temperr nor waterbad is set; a failed
  // up/down test does not count.
  host_.Ready(!zeroFailed_ && !s.temperr && !s.waterbad);
}

bool InitSequence::Firmware() {
  SharedState& s = link_.state();
  Row("-> FIRMWARE VERSION");
  Bridge& bridge = bridge_;
  const Reply version = bridge.FirmwareVersion();
  link_.Mon(version.text);
  // These lines show the values from before this reply is parsed.
  link_.Mon("   FACSET:" + std::to_string(s.hwcode - 4 * VbBool(s.freq1only)));
  link_.Mon("   IN sav:" + std::to_string(s.facsetsav));
  if (!Check()) return false;
  Outcome_(version.shown, rowcolor::kGreen);
  link_.Wait_Time(1.0f);

  const std::string& r = version.text;
  // The variant is characters 9-10. The factory set is the single character right after "IN",
  // since in is 0-based and Reply_Mid counts from 1.
  const std::string variant = Reply_Mid(r, 9, 2);
  const std::size_t in = r.find("IN");
  const std::string factory = in == std::string::npos ? std::string() : Reply_Mid(r, in + 3, 1);
  int hw = -1;
  // "FB" gives code 0, "FA" 3, "B " 4 and "A " 7; any other text leaves -1.
  if (variant == "FB") hw = 0;
  if (variant == "FA") hw = 3;
  if (variant == "B ") hw = 4;
  if (variant == "A ") hw = 7;
  // Besides the two marks of an illegal configuration, a line that names no
  // known variant (an error reply, a garbled or short line) identifies no
  // hardware the program can drive.
  if (factory == "x" || variant == "xx" || hw < 0 || version.error) {
    link_.SetLed(Led::Red);
    link_.Panel(3, "## ILLEGAL HARDWARE CONFIGURATION");
    view_.MarkRow(rowcolor::kRed);
    link_.ui().MessageBox("ILLEGAL HARDWARE CONFIGURATION!", "Critical error", mb::Critical);
    link_.Mon("## Illegal QXK-1 hardware configuration");
    link_.Mon("QxkVer: Abort");
    link_.Set_Offline();
    return false;
  }
  s.fwvar = variant;
  s.hwcode = hw;
  s.fwdate = Fw_Date(r);
  s.facset = in == std::string::npos ? 0 : static_cast<int>(Val(factory));

  if (s.facset != s.facsetsav) {
    s.facsetsav = s.facset;
    std::string why, resetWhy;
    // Entry 14 packs both settings as 10*facsetsav + hwsav: factory set 2 with hwsav 3 stores 23.
    const bool stored = config_.Config_Write(14, static_cast<float>(10 * s.facsetsav + s.hwsav), "FACTORY SET", &why);
    // The calibrations are void in memory whatever the file takes.
    const bool reset = config_.Calib_Reset(&resetWhy);
    // When the write succeeded but the reset failed, the reset's reason is the one reported.
    if (stored && !reset) why = resetWhy;
    if (!stored || !reset)
      link_.Tell_File_Failure("THE FACTORY SET COULD NOT BE STORED IN THE CONFIGURATION FILE!", why,
                              "Configuration file");
  }
  if (s.facset != 0) {
    s.gainnom = {0.0f, 2.8f, 0.25f, 0.65f};
    s.gaintol = 0.35f;
  } else {
    s.gainnom = {0.0f, 3.5f, 0.6f, 0.9f};
    s.gaintol = 0.2f;
  }

  // A saved code outside 0..7 is replaced by the code just read.
  if (s.hwsav < 0 || s.hwsav > 7) {
    link_.LogLine("## ILLEGAL FACTORY SET IN CONFIGURATION FILE!");
    s.hwsav = s.hwcode;
  }
  // hwsav 4 or more, or hardware codes 4 and 7, disable the frequency choice.
  if (s.hwsav >= 4) s.freqdis = true;
  if (s.hwcode > 3) s.freq1only = true;
  if (s.freq1only) s.freqdis = true;
  // Bit 0 of hwsav sets udopt and bit 1 sets rotopt: hwsav 3 sets both, and 5 sets only udopt.
  s.udopt = (s.hwsav & 1) != 0;
  s.rotopt = (s.hwsav & 2) != 0;
  // Codes 0 and 4 clear both options whenever hwsav is nonzero.
  if ((s.hwcode == 0 || s.hwcode == 4) && s.hwsav > 0) {
    s.udopt = false;
    s.rotopt = false;
  }
  s.udenb = false;

  bridge.LeaveSpecialMode();
  return Check();
}

bool InitSequence::MaxFields() {
  SharedState& s = link_.state();
  Row("-> LISTING MAX FIELDS");
  const Reply maxFields = bridge_.MaxFields();
  link_.Mon(maxFields.text);
  if (!Check()) return false;
  // Each maximum is a 5-character number at characters 8, 14 and 20, rounded half to even.
  auto field = [&](std::size_t at) { return RoundHalfEven(Val(Reply_Mid(maxFields.text, at, 5))); };
  const long f1 = field(8);
  const long f2 = field(14);
  const long f3 = field(20);
  bool ok = !maxFields.error && f1 >= 700 && f1 <= 750;
  // Variants beginning with F (FB, FA) report three frequencies and must pass all three ranges.
  // Other variants are checked on the first only and leave fieldmax[2] and [3] as they were.
  const bool three = !s.fwvar.empty() && s.fwvar[0] == 'F';
  if (three) ok = ok && f2 >= 340 && f2 <= 380 && f3 >= 200 && f3 <= 240;
  if (!ok) {
    Outcome_(maxFields.shown, rowcolor::kRed);
    link_.ui().MessageBox("MAXIMUN FIELD ERROR", "Critial error", mb::Critical);
    link_.Mon("## Illegal QXK-1 hardware configuration");
    link_.Mon("## QXK Maximun Field Error");
    link_.Set_Offline();
    return false;
  }
  // These limits bound the field SetField accepts for each frequency index.
  s.fieldmax[1] = static_cast<int>(f1);
  if (three) {
    s.fieldmax[2] = static_cast<int>(f2);
    s.fieldmax[3] = static_cast<int>(f3);
  }
  Outcome_(maxFields.shown, rowcolor::kGreen);
  link_.Wait_Time(1.0f);
  return Check();
}

bool InitSequence::UpDownTest() {
  SharedState& s = link_.state();
  Row("-> TESTING UP/DOWN MECHANISM");
  Bridge& bridge = bridge_;
  bridge.EnableUpDown(Bridge::Show::Quiet);
  if (!Check()) return false;
  link_.Wait_Time(0.1f);
  Reply up = bridge.HolderUp();
  if (!Check()) return false;

  enum class Fault { None, Opto, Motor, MotorTimed } fault = Fault::None;
  if (up.error) {
    fault = Fault::Opto;
  } else {
    // The holder needs longer than a quarter second to go down: an answer
    // within it means the position sensor did not see the movement.
    link_.Flush_Input();
    // The command is sent without waiting for a reply, so the input buffer can be inspected after
    // 0.25 s.
    bridge.SendHolderDown();
    link_.Wait_Time(0.25f);
    if (link_.port().InBufferCount() > 0) {
      fault = Fault::Opto;
    } else {
      bridge.Escape();
      link_.Wait_Time(0.25f);
      // Only with the buffer still empty is the move repeated as a full exchange; an error there
      // is a motor fault.
      const Reply down = bridge.HolderDown();
      if (!Check()) return false;
      if (down.error) {
        fault = Fault::Motor;
      } else {
        link_.Wait_Time(0.25f);
        // The second raise must answer without error and leave no further bytes within 0.25 s.
        // Otherwise it is a timed motor fault, shown with its up time.
        up = bridge.HolderUp();
        if (!Check()) return false;
        if (up.error) {
          fault = Fault::MotorTimed;
        } else {
          link_.Wait_Time(0.25f);
          if (link_.port().InBufferCount() > 0) fault = Fault::MotorTimed;
        }
      }
    }
  }
  // The up time comes from the last HolderUp reply, which is the first one when the test stopped
  // early.
  const std::string upTime = Format_Dot(up.seconds, "0.00");
  switch (fault) {
    case Fault::None:
      Outcome_("** UP/DOWN MECHANISM OK - UP TIME: " + upTime + " s", rowcolor::kGreen);
      s.udenb = true;
      break;
    case Fault::Opto:
      Outcome_("## UP/DOWN OPTO ERROR", rowcolor::kRed);
      link_.Mon("## Up/Down OPTO ERROR !");
      UD_Disable();
      break;
    case Fault::Motor:
    case Fault::MotorTimed: {
      std::string text = "## UP/DOWN MOTOR ERROR";
      if (fault == Fault::MotorTimed) text += std::string(10, ' ') + "UP TIME: " + upTime + " s";
      Outcome_(text, rowcolor::kRed);
      link_.Mon("## Up/Down MOTOR ERROR !");
      UD_Disable();
      break;
    }
  }
  return Check();
}

// Both flags are cleared before the disable command, so the mechanism counts as absent even if the
// command fails.
void InitSequence::UD_Disable() {
  SharedState& s = link_.state();
  link_.Wait_Time(0.5f);
  s.udenb = false;
  s.udopt = false;
  Row("-> DISABLING UP/DOWN");
  const Reply off = bridge_.DisableUpDown();
  Outcome_(off.shown, off.error ? rowcolor::kRed : rowcolor::kFurnace);
}

bool InitSequence::ActivateUnit() {
  SharedState& s = link_.state();
  Bridge& bridge = bridge_;
  view_.EnableOk(true);
  for (;;) {
    Row("-> ACTIVATING TQ UNIT");
    const Reply unit = bridge.ActivateUnit();
    link_.Mon(unit.text);
    if (!Check()) return false;
    // A reply naming a known unit ends the loop, and that unit's colour marks both the row and the
    // status bar.
    if (const TemperatureUnit* reported = Store_UnitAnswer(link_, unit)) {
      s.unitok = true;
      Outcome_(unit.shown, reported->colour());
      host_.SetStatusColor(reported->colour());
      return true;
    }
    view_.EnableOk(false);
    Outcome_(unit.shown, rowcolor::kRed);
    link_.Wait_Time(1.0f);
    if (!Check()) return false;
    view_.SetWarningColor(0xFF0000);
    view_.SetWarning("TEMPERATURE CONTROL UNIT WAS NOT SUCCESSFULLY INITIALIZED!",
                     "-> SWITCH ON AND/OR CHECK LABORATORY POWER SUPPLY");
    const int answer =
        link_.ui().MessageBox("LABORATORY POWER SUPPLY ERROR!", "Critical error", mb::RetryCancel | mb::Critical);
    // Retry clears the warning, waits 2 s and sends the activation again; any other answer gives
    // up.
    if (answer == mb::Retry) {
      view_.ClearWarning();
      view_.MarkRow(rowcolor::kWhite);
      link_.Wait_Time(2.0f);
      if (!Check()) return false;
      view_.EnableOk(true);
      continue;
    }
    // Whatever the unit did with the activation, it is switched off again;
    // a link lost on the way is a communication error like any other.
    bridge.DeactivateUnit(Bridge::Show::Quiet);
    link_.Mon("Aborted by Sumer Cmd |  " + link_.TimeNow());
    link_.Mon("");
    // The view is unloaded and the form cleared only when the link is still on-line at this point.
    if (!link_.offline()) {
      view_.Unload();
      link_.Set_Offline();
      host_.Form_Clear();
    }
    return false;
  }
}

}  // namespace quirel
