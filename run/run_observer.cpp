// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/run_observer.h"

namespace quirel {

// Each phase has its own text, and a value outside the listed enumerators gets an empty string.
const char* RunPhase_Text(RunPhase phase) {
  switch (phase) {
    case RunPhase::Heating: return "heating";
    case RunPhase::Holding: return "holding";
    case RunPhase::Cooling: return "cooling";
    case RunPhase::Warming: return "warming";
    case RunPhase::WaitingNitrogen: return "waiting for nitrogen";
  }
  return "";
}

}  // namespace quirel
