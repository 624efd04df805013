// SPDX-License-Identifier: GPL-3.0-or-later
// What a reader of the numbers must be told: a fit range outside the data or
// across a drop, methods that disagree beyond their uncertainties; and
// every cycle of a file evaluated on its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/curve_analysis.h"
#include "tests/analysis/synthetic_curves.h"

namespace quirel {
namespace {

using ::testing::HasSubstr;
using testing::SynCurve;
using testing::SynPhase;

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

// Found in use: --fit 800:900 gave no theta and no word; --fit 560:740,
// across the drop, passed the straightness test (575.9, R2 0.9957).
TEST(EstimateWarnings, FitRangeOutsideTheDataOrAcrossADrop) {
  const PointStore s = SynCurve{}.Store();
  const int n = static_cast<int>(s.size()) - 1;
  CurieOptions outside;
  outside.cwFrom = 800;
  outside.cwTo = 900;
  for (const CurieEstimate& e : Curie_Estimates(s, n, outside)) {
    EXPECT_FALSE(e.cwIntercept.has_value());
    EXPECT_THAT(Joined(e.warnings), HasSubstr("the Curie-Weiss fit range 800.0 to 900.0 \u00b0C lies outside the"));
    EXPECT_THAT(e.note, HasSubstr("fit range lies outside the branch"));
  }
  CurieOptions across;
  across.cwFrom = 560;
  across.cwTo = 740;
  for (const CurieEstimate& e : Curie_Estimates(s, n, across))
    EXPECT_THAT(Joined(e.warnings), HasSubstr("straddles the drop at 57")) << Joined(e.warnings);
  // The default range above the drop: no such word, theta with its error.
  for (const CurieEstimate& e : Curie_Estimates(s, n)) {
    EXPECT_THAT(Joined(e.warnings), ::testing::Not(HasSubstr("fit range")));
    ASSERT_TRUE(e.cwIntercept.has_value());
    EXPECT_GT(e.cwErr, 0);
    EXPECT_LT(e.cwErr, 1);
  }
}

// Found in use: a strong paramagnetic tail moved the inflection to 590 degC
// while theta said 580.3, and nothing flagged it.
TEST(EstimateWarnings, MethodsThatDisagreeAreFlagged) {
  SynCurve c;
  c.strength = 20;
  c.cwC = 20000;
  const PointStore s = c.Store();
  const auto est = Curie_Estimates(s, static_cast<int>(s.size()) - 1);
  ASSERT_TRUE(est[0].cwIntercept.has_value()) << est[0].note;
  ASSERT_TRUE(est[0].inflectionT.has_value());
  EXPECT_GT(*est[0].inflectionT - *est[0].cwIntercept, 5);
  EXPECT_THAT(Joined(est[0].warnings), HasSubstr("beyond their uncertainties"));
  // An ordinary curve: the two agree, no such word.
  const PointStore plain = SynCurve{}.Store();
  for (const CurieEstimate& e : Curie_Estimates(plain, static_cast<int>(plain.size()) - 1))
    EXPECT_THAT(Joined(e.warnings), ::testing::Not(HasSubstr("beyond"))) << Joined(e.warnings);
}

// Found in use: only the first cycle of a file was evaluated. Progressive
// cycles to 400, 500, 600 and 700 degC: each branch knows its cycle and the
// cycle's peak, and the drop at 580 appears from the cycle that passes it.
TEST(Cycles, EachCycleEvaluatedWithItsPeak) {
  SynCurve c;
  c.peaks = {400, 500, 650, 750};
  c.alteration = 1.1;
  const PointStore s = c.Store();
  const auto est = Curie_Estimates(s, static_cast<int>(s.size()) - 1);
  ASSERT_EQ(est.size(), 8u);
  for (std::size_t i = 0; i < est.size(); ++i) {
    EXPECT_EQ(est[i].cycle, static_cast<int>(i / 2) + 1);
    EXPECT_EQ(est[i].dir, i % 2 == 0 ? 1 : -1);
    EXPECT_NEAR(est[i].cyclePeakT, c.peaks[i / 2], 0.01);
    const bool passes = c.peaks[i / 2] > 600;
    EXPECT_EQ(est[i].phases.size(), passes ? 1u : 0u) << i << ": " << est[i].note;
    if (passes) {
      EXPECT_NEAR(est[i].phases[0].inflectionT, 580, 4) << i;
    }
  }
}

}  // namespace
}  // namespace quirel
