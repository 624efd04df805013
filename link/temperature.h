// Temperature unit numerics: the Pt100 conversion, the heating law and the
// heating switch-off.
#pragma once

#include "link/shared_state.h"

namespace quirel {

class Link;

// Raw sensor value (tenths of an ohm) minus offset, converted to degC;
// 999 for a sensor fault. raw is replaced by raw - offset.
float Pt_Temp(float& raw, float& offset, bool cryo);
// The heating value for the next "H" command from the run state.
float Heat_Calc(SharedState& s);
// Sends "H000" and records it.
void Heat_Off(Link& link);

}  // namespace quirel
