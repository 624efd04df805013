// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/readings.h"

#include <gtest/gtest.h>

namespace quirel {
namespace {

Reply R(const std::string& text) {
  Reply r;
  r.text = text;
  return r;
}

TEST(Readings, TheUnitsRepliesAsValues) {
  EXPECT_EQ(Sensor_Raw(R("** S.TEMP  1102 dOhm")), 1102.0f);
  EXPECT_FALSE(Sensor_Raw(R("** S.TEMP")));
  const auto h = Heater_Reading(R("Heat Curr.  0.70A   6.30V Pw    4.4W H042"));
  ASSERT_TRUE(h);
  EXPECT_FLOAT_EQ(h->amps, 0.70f);
  EXPECT_FLOAT_EQ(h->volts, 6.30f);
  EXPECT_FLOAT_EQ(h->power, 4.4f);
  EXPECT_FLOAT_EQ(h->level, 42.0f);
  EXPECT_EQ(Water_Flow(R("Water flow 1.20 l/min")), 1.2f);
}

// Found by the fuzz target: a garbled field such as "1E102" read as a
// number beyond the float range, an infinite sensor value, heater current
// or water flow. Such a field holds no reading.
TEST(Readings, AFieldBeyondTheFloatRangeHoldsNoReading) {
  EXPECT_FALSE(Sensor_Raw(R("** S.PT  M1E102 dOhm")));
  EXPECT_FALSE(Heater_Reading(R("Heat Curr.  9E99A   6.30V Pw    4.4W H042")));
  EXPECT_FALSE(Heater_Reading(R("Heat Curr.  0.70A   6.30V Pw  4E39W H042")));
  EXPECT_FALSE(Water_Flow(R("Water flow 1E99 l/min")));
  EXPECT_EQ(Sensor_Raw(R("** S.PT  M3E38 dOhm")), 3e38f);
}

}  // namespace
}  // namespace quirel
