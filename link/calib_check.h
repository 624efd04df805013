// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a measurement may go on with the calibration in force: the gain of
// the current frequency must exist and be plausible; an old calibration is
// only a reminder.
#pragma once

#include <QDate>
#include <functional>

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
bool Calib_Check(SharedState& s, LinkUi& ui, const QDate& today, const std::function<bool()>& showCalib, bool& asked);

}  // namespace quirel
