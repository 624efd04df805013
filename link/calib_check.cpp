// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/calib_check.h"

#include <algorithm>
#include <string>

namespace quirel {

// With nominal 2 and tol 0.1, the bounds are 1.8 and 2.2. A gain of zero is refused even when the
// nominal is zero.
bool Gain_Plausible(float gain, float nominal, float tol) {
  const float lo = (1.0f - tol) * nominal;
  const float hi = (1.0f + tol) * nominal;
  return gain != 0.0f && gain >= lo && gain <= hi;
}

bool Gain_Ok(const SharedState& s) {
  // Clamping keeps the index within the 1..3 frequency entries.
  const auto f = static_cast<std::size_t>(std::clamp(s.ifreq, 1, 3));
  return Gain_Plausible(s.gainb[f], s.gainnom[f], s.gaintol);
}

long Days_Since(const QDate& date, const QDate& today) {
  // An unknown date counts as 100000 days, which is old enough for the reminder and the "unknown"
  // text (3000 days or more).
  if (!date.isValid()) return 100000;
  return static_cast<long>(date.daysTo(today));
}

bool Calib_Check(const SharedState& s, LinkUi& ui, const QDate& today, const std::function<bool()>& showCalib, bool& asked) {
  const int f = std::clamp(s.ifreq, 1, 3);
  const auto fi = static_cast<std::size_t>(f);
  const float g = s.gainb[fi];
  const std::string question = "DO YOU WISH TO START CALIBRATION ROUTINE?";
  // No gain at all: declining resets asked and stops, while accepting passes only if the
  // calibration window saved one.
  if (g == 0.0f) {
    const int answer = ui.MessageBox("INSTRUMENT IS NOT CALIBRATED!\r\n\r\n" + question, "No calibration: F" + std::to_string(f),
                             mb::YesNo | mb::Exclamation);
    if (answer != mb::Yes) {
      asked = false;
      return false;
    }
    return showCalib();
  }
  // An implausible gain stops the measurement with no offer to calibrate.
  if (!Gain_Ok(s)) {
    ui.MessageBox("GainB VALUE IS OUT OF LIMIT!\r\n\r\nMEASUMENT IS NOT POSSIBLE.", "Calibration error: F" + std::to_string(f),
                  mb::OkOnly | mb::Critical);
    return false;
  }
  const long d = Days_Since(s.caldate[fi], today);
  // A calibration under 31 days old, or a reminder already answered, lets the measurement go on
  // silently.
  if (d < 31 || asked) return true;
  const std::string text = d < 3000 ? "LAST CALIBRATION PERFORMED " + std::to_string(d) + " DAYS AGO."
                                    : std::string("DATE OF LAST CALIBRATION IS UNKNOWN.");
  const int answer = ui.MessageBox(text + "\r\n\r\n" + question, "Calibration: F" + std::to_string(f), mb::YesNo | mb::Question);
  // After Yes, asked is set only if a calibration was saved, so an unsaved attempt brings the
  // reminder back. The measurement goes on either way.
  if (answer == mb::Yes) {
    asked = showCalib();
  } else {
    asked = true;
  }
  return true;
}

CalibrationGain::CalibrationGain(Link& link, std::size_t freq)
    : s_(link.state()), freq_(freq), kept_(s_.gainb[freq]) {
  // s_ is initialised before kept_ by declaration order, so kept_ reads the gain before a zero is
  // replaced.
  if (kept_ == 0.0f) s_.gainb[freq] = s_.gainnom[freq];
}

CalibrationGain::~CalibrationGain() { s_.gainb[freq_] = kept_; }

}  // namespace quirel
