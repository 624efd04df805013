// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/run_progress.h"

#include <gtest/gtest.h>

namespace quirel {
namespace {

// Points every 6 s along a straight temperature ramp.
std::vector<std::pair<double, double>> Ramp(double t0, double temp0, double perMinute, double seconds) {
  // Steps of 6 s from 0 up to and including `seconds`. For example, Ramp(0, 310, 30, 180) gives 31
  // points that rise from 310 to 400, which is the 400 the heating case starts from.
  std::vector<std::pair<double, double>> v;
  for (double t = 0; t <= seconds; t += 6) v.emplace_back(t0 + t, temp0 + perMinute * t / 60);
  return v;
}

// One table row: `what` only labels the case, `p` is the input and `text` must equal the output
// exactly.
struct Case {
  const char* what;
  RunProgress p;
  const char* text;
};

class ProgressText : public ::testing::TestWithParam<Case> {};

TEST_P(ProgressText, Reads) { EXPECT_EQ(Run_Progress_Text(GetParam().p), GetParam().text); }

// Every case gets itmax 700 and itmin 60, which is why the texts aim for 700 °C when heating and
// warming and 60 °C when cooling. Phase 0 reads as heating or warming, 1 as cooling and 2 as
// holding.
RunProgress Make(bool cryostat, int phase, float temp, std::vector<std::pair<double, double>> recent, float linger = 0,
                 bool nitrogen = false) {
  RunProgress p;
  p.unit = cryostat ? &Cryostat_Unit() : &Furnace_Unit();
  p.phase = phase;
  p.temp = temp;
  p.itmax = 700;
  p.itmin = 60;
  p.lingerLeft = linger;
  p.waitingNitrogen = nitrogen;
  p.recent = std::move(recent);
  return p;
}

// The expected times follow from the rate and the distance. At 42 s the ramp ends at 46 °C, and
// 654 °C at 30 °C/min is 21.8 min, or 21:48. With a linger of 90 the hold reads 1:30. The cryostat
// rising from -50 °C to 700 °C at 2 °C/min takes 375 min.
INSTANTIATE_TEST_SUITE_P(
    Phases, ProgressText,
    ::testing::Values(
        // 30 degC/min, 300 degC to go: 10 minutes.
        Case{"heating", Make(false, 0, 400, Ramp(0, 310, 30, 180)),
             "Heating to 700 \u00b0C: 30.0 \u00b0C/min over the last 3 min, about 10:00 left"},
        Case{"heating, first seconds", Make(false, 0, 25, Ramp(0, 25, 30, 12)),
             "Heating to 700 \u00b0C: rate not known yet"},
        // 1.5 minutes into the run the rate covers 1.5 minutes, not 3.
        Case{"heating, 90 s in", Make(false, 0, 70, Ramp(0, 25, 30, 90)),
             "Heating to 700 \u00b0C: 30.0 \u00b0C/min over the last 1.5 min, about 21:00 left"},
        Case{"heating, 42 s in", Make(false, 0, 46, Ramp(0, 25, 30, 42)),
             "Heating to 700 \u00b0C: 30.0 \u00b0C/min over the last 42 s, about 21:48 left"},
        Case{"holding", Make(false, 2, 702, Ramp(0, 700, 0, 120), 90), "Holding at 700 \u00b0C: 1:30 left"},
        // -20 degC/min, 540 degC to go: 27 minutes.
        Case{"cooling", Make(false, 1, 600, Ramp(1000, 660, -20, 180)),
             "Cooling to 60 \u00b0C: -20.0 \u00b0C/min over the last 3 min, about 27:00 left"},
        Case{"cooling stalled", Make(false, 1, 600, Ramp(0, 600, 0, 180)),
             "Cooling to 60 \u00b0C: 0.0 \u00b0C/min over the last 3 min, not moving towards the target"},
        Case{"cryostat waiting", Make(true, 0, -20, {}, 0, true),
             "Waiting for the cryostat to be cooled with liquid nitrogen"},
        // 2 degC/min, 750 degC to go: 6 h 15 min.
        Case{"cryostat warming", Make(true, 0, -50, Ramp(0, -56, 2, 180)),
             "Warming to 700 \u00b0C: 2.0 \u00b0C/min over the last 3 min, about 6 h 15 min left"}));

// Progress_Rate reports its result through the pointer, and its bool says whether a rate could be
// had at all.
TEST(ProgressRate, UsesOnlyTheLastThreeMinutes) {
  // Ten minutes at 10 degC/min, then three at 40 degC/min.
  auto v = Ramp(0, 20, 10, 600);
  // The slow part ends at 120 °C at 600 s, so starting at 606 s and 124 °C keeps the 40 °C/min
  // line joined to it. A rate near 40 shows the slow points before the 180 s window were left out.
  const auto fast = Ramp(606, 20 + 100 + 4, 40, 180);
  v.insert(v.end(), fast.begin(), fast.end());
  double rate = 0;
  ASSERT_TRUE(Progress_Rate(v, 180, &rate));
  EXPECT_NEAR(rate, 40, 0.5);
}

}  // namespace
}  // namespace quirel
