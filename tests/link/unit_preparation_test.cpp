// SPDX-License-Identifier: GPL-3.0-or-later
// The preparation before START as the unit decides it: the cryostat follows
// its nitrogen cooling step by step, the furnace has none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/shared_state.h"
#include "link/temperature_unit.h"

namespace quirel {
namespace {

struct Signal {
  int beeps;
  int hz;
  int ms;
  float pause;  // between two beeps
};

// Start temperature -190 degC, taken from step `from` at temperature `t`.
struct Case {
  int from;
  float t;
  int step;
  std::string record;
  bool start;
  Signal signal;
};

TEST(UnitPreparation, TheCryostatFollowsItsCoolingStepByStep) {
  SharedState s;
  s.settings.tminlow = -190;
  const Case cases[] = {
      {0, -180.0f, 1, "", false, {0, 0, 0, 0}},
      {1, -186.0f, 2, "", false, {0, 0, 0, 0}},
      {2, -190.0f, 2, "", false, {0, 0, 0, 0}},  // exactly the start temperature: unchanged
      {2, -191.0f, 3, "", false, {3, 1200, 110, 0.4f}},
      {3, -193.0f, 4, "-> Argon prompt at Temp:-193.0", true, {5, 1700, 110, 0.25f}},
      {4, -193.0f, 4, "-> Argon prompt at Temp:-193.0", true, {5, 1700, 110, 0.25f}},
      {4, -189.0f, 5, "", true, {1, 1200, 825, 0}},
      {5, -190.0f, 5, "", true, {1, 1200, 825, 0}},
      {5, -184.0f, 1, "-> New Cooling prompt at Temp:-184.0", false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    s.temp = c.t;
    const auto turn = Cryostat_Unit().Prepare(c.from, s);
    ASSERT_TRUE(turn) << c.t;
    EXPECT_EQ(turn->step, c.step) << c.from << " at " << c.t;
    EXPECT_EQ(turn->record, c.record) << c.t;
    EXPECT_EQ(turn->recordPause, c.record.rfind("-> Argon", 0) == 0 ? 0.5f : 0.0f) << c.t;
    EXPECT_EQ(turn->startUsable, c.start) << c.t;
    ASSERT_EQ(turn->beeps.size(), static_cast<std::size_t>(c.signal.beeps)) << c.t;
    for (std::size_t i = 0; i < turn->beeps.size(); ++i) {
      EXPECT_EQ(turn->beeps[i].hz, c.signal.hz);
      EXPECT_EQ(turn->beeps[i].ms, c.signal.ms);
      // No pause after the last beep.
      EXPECT_EQ(turn->beeps[i].pause, i + 1 < turn->beeps.size() ? c.signal.pause : 0.0f) << c.t << " beep " << i;
    }
  }
}

TEST(UnitPreparation, TheNitrogenIsNotedBelowZeroAndTheFurnaceHasNoPreparation) {
  SharedState s;
  s.settings.tminlow = -190;
  s.temp = 0.0f;
  EXPECT_FALSE(Cryostat_Unit().ReadyNote(s));
  s.temp = -0.5f;
  EXPECT_EQ(Cryostat_Unit().ReadyNote(s).value_or(""), "-> Temp < 0  LN2 in Cryo");
  for (const float t : {-195.0f, -20.0f, 25.0f}) {
    s.temp = t;
    EXPECT_FALSE(Furnace_Unit().Prepare(0, s)) << t;
    EXPECT_FALSE(Furnace_Unit().ReadyNote(s)) << t;
  }
}

}  // namespace
}  // namespace quirel
