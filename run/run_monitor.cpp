// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/run_monitor.h"

#include <QLocale>

#include "display/plot_scale.h"
#include "link/text_format.h"

namespace quirel {

namespace {

// The few monitor-file fields written with the system's decimal separator.
std::string SystemDecimal(std::string text) {
  // Takes the first character of the system locale's decimal point and puts it in place of every
  // '.'. With a comma locale "12.5" becomes "12,5", and a locale that already uses '.' leaves the
  // text as it is.
  const QString dp = QLocale::system().decimalPoint();
  if (!dp.isEmpty() && dp != QStringLiteral(".")) {
    // A separator with no Latin-1 form gives 0 here, and the loop then keeps each dot.
    const char sep = dp.at(0).toLatin1();
    for (auto& c : text)
      if (c == '.') c = sep ? sep : '.';
  }
  return text;
}

}  // namespace

// Only the run's first cycle writes the start and the bridge's state reply to Mon. Every cycle,
// first or later, writes its full header block to Mon2: a date line when the unit wants one, the
// start time, the settings line, a blank line and the column names.
void RunMonitor::CycleStarted(const RunCycle& cycle) {
  if (cycle.number == 1) {
    link_.Mon("START of measurement at " + link_.TimeNow());
    link_.Mon(cycle.state);
  }
  if (cycle.unit->dateInHeader()) link_.Mon2(link_.DateNow() + " QUIREL " + version_);
  link_.Mon2("START of measurement at " + link_.TimeNow());
  link_.Mon2(HeaderLine3(cycle));
  link_.Mon2("");
  link_.Mon2(HeaderLine5(cycle));
}

// Each point is one line in Mon2 alone, in the order the points are announced.
void RunMonitor::PointAdded(const RunPoint& point) { link_.Mon2(DataLine(point)); }

// Faults go to Mon only, each stamped with the time, and TooLong also carries the date. The kinds
// that have no detail ignore it.
void RunMonitor::FaultMet(const RunFault& fault) {
  const std::string& d = fault.detail;
  switch (fault.kind) {
    case RunFaultKind::CommandRetried:
      link_.Mon("-> New Cmd " + d + " Dec: " + Code(d) + "  " + link_.TimeNow());
      break;
    case RunFaultKind::TooLong:
      link_.Mon("## Too long execution  " + link_.DateNow() + " " + link_.TimeNow());
      break;
    case RunFaultKind::DataFileFailed:
      link_.Mon("## Data file not written: " + d + "  " + link_.TimeNow());
      break;
    case RunFaultKind::DataFileWrittenAgain:
      link_.Mon("-> Data file written again  " + link_.TimeNow());
      break;
    case RunFaultKind::RecordNotWritten:
      link_.Mon("## Run record not written: " + d + "  " + link_.TimeNow());
      break;
    case RunFaultKind::RecordNotRemoved:
      link_.Mon("## Run record not removed: " + d + "  " + link_.TimeNow());
      break;
    case RunFaultKind::HeatOffFailed:
      link_.Mon("## Heating switch-off failed: " + d + "  " + link_.TimeNow());
      break;
    case RunFaultKind::ProgramEnded:
      link_.Mon("## Program ended during the measurement  " + link_.TimeNow());
      break;
  }
}

void RunMonitor::RunFinished() {
  link_.Mon("END of measurement at  " + link_.TimeNow());
  link_.Mon2("END of measurement at  " + link_.TimeNow());
}

// Refused writes the last command and reply to Mon and, after a blank line, the same two lines to
// Mon2; Len is the reply's size in bytes. For every kind, Measured included, the unsaved line
// follows in Mon when the data file misses points: UnsavedLine(12, 15) ends "HOLDS 12 OF 15
// POINTS."
void RunMonitor::RunReported(const RunReport& r) {
  switch (r.kind) {
    case RunEndKind::Stopped:
      link_.Mon("Measurement stopped by operator.");
      break;
    case RunEndKind::Refused: {
      link_.Mon("Measurement terminated due to: " + r.reason);
      const std::string l1 = link_.TimeNow() + " Cmd: " + r.command + " Dec: " + Code(r.command);
      const std::string l2 = r.reply + "  Len: " + std::to_string(r.reply.size());
      link_.Mon(l1);
      link_.Mon(l2);
      link_.Mon2("");
      link_.Mon2(l1);
      link_.Mon2(l2);
      break;
    }
    case RunEndKind::SensorError:
      link_.Mon("Measurement terminated due to: ## TEMPERATURE SENSOR ERROR");
      break;
    case RunEndKind::TooLong:
      link_.Mon("## Too long execution  " + link_.DateNow() + " " + link_.TimeNow());
      break;
    case RunEndKind::HeatingError:
      link_.Mon("Measurement terminated due to: ## WRONG HEATING OR TEMPERATURE SENSOR ERROR");
      break;
    case RunEndKind::Measured:
      break;
  }
  if (r.unsaved) link_.Mon(UnsavedLine(r.pointsOnDisk, r.points));
}

std::string RunMonitor::UnsavedLine(int pointsOnDisk, int points) {
  return "## THE CURVE IS NOT SAVED: ITS DATA FILE HOLDS " + std::to_string(pointsOnDisk) + " OF " +
         std::to_string(points) + " POINTS.";
}

// With freq 3 and field 200 the line begins "Freq:F3 Field:200A/m peak", followed by the unit's
// settings text with the system's separator.
std::string RunMonitor::HeaderLine3(const RunCycle& c) {
  // The unit's settings carry no point but the lingering time's.
  return "Freq:F" + std::to_string(c.freq) + " Field:" + std::to_string(c.field) + "A/m peak" +
         SystemDecimal(c.unit->HeaderSettings(c.settings));
}

std::string RunMonitor::HeaderLine5(const RunCycle& c) {
  return std::string("Temp     TSusRe   TSusIm  Time   ") + c.unit->title() + " name:" + c.holder;
}

// Nine columns are joined by two spaces. Temperature, cycle time, volts and water always use a
// dot, with water to two decimals. Amps, power and level use the system's separator, and the two
// susceptibilities go through Sig_Format with 4.
std::string RunMonitor::DataLine(const RunPoint& p) {
  const std::string sep = "  ";
  return Format_Dot(p.temp, "0.0") + sep + Sig_Format(p.susIn, 4) + sep + Sig_Format(p.susOut, 4) + sep +
         Format_Dot(p.cycleSeconds, "0.0") + sep + Format_Dot(p.heatVolts, "0.0") + sep +
         SystemDecimal(Format_Dot(p.heatAmps, "0.0")) + sep + SystemDecimal(Shortest(p.heatPower)) + sep +
         SystemDecimal(Shortest(p.heatLevel)) + sep + Format_Dot(p.water, "0.00");
}

}  // namespace quirel
