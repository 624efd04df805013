// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a measurement may go on with the calibration in force: the gain of
// the current frequency must exist and be plausible; an old calibration is
// only a reminder.
#pragma once

#include <QDate>
#include <cstddef>
#include <functional>

#include "link/exchange.h"
#include "link/link_ui.h"
#include "link/shared_state.h"

namespace quirel {

// g is plausible when g != 0 and (1-tol)*nominal <= g <= (1+tol)*nominal,
// bounds computed as 32-bit floats.
bool Gain_Plausible(float gain, float nominal, float tol);
bool Gain_Ok(const SharedState& s);
long Days_Since(const QDate& date, const QDate& today);

// Runs the check with its questions. showCalib opens the calibration window
// modally and returns whether it saved a calibration. `asked`, kept by the
// caller for the program's session: the reminder of an old calibration was
// answered, and is not repeated.
bool Calib_Check(const SharedState& s, LinkUi& ui, const QDate& today, const std::function<bool()>& showCalib, bool& asked);

// While the calibration measures its standard, a frequency without a gain
// (0: never calibrated, or reset) measures with its nominal gain. The gain
// in force is back when this ends, whichever way the measurement ends: an
// invalid calibration must never pass for a valid one.
class CalibrationGain {
 public:
  CalibrationGain(Link& link, std::size_t freq);
  ~CalibrationGain();
  CalibrationGain(const CalibrationGain&) = delete;
  CalibrationGain& operator=(const CalibrationGain&) = delete;

  // The gain in force when the measurement began.
  float kept() const { return kept_; }

 private:
  SharedState& s_;
  std::size_t freq_;
  float kept_;
};

}  // namespace quirel
