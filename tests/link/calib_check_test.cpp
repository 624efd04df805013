// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/calib_check.h"

#include <gtest/gtest.h>

#include "tests/support/fake_instrument.h"

namespace quirel {
namespace {

// A fixed today keeps every calibration age exact.
const QDate kToday(2026, 12, 12);

class CalibCheckTest : public ::testing::Test {
 protected:
  CalibCheckTest() {
    s.ifreq = 1;
    // Nominal gains for frequencies 1 to 3, index 0 unused; F1's gain equals its nominal and was
    // calibrated 5 days ago, so a plain Check passes without a box.
    s.gainnom = {0, 2.8f, 0.25f, 0.65f};
    s.gaintol = 0.35f;
    s.gainb[1] = 2.8f;
    s.caldate[1] = kToday.addDays(-5);
  }
  // The lambda stands for the calibration routine: it counts its calls and returns calibResult;
  // asked carries a No from one call to the next.
  bool Check() {
    return Calib_Check(s, ui, kToday, [this] {
      ++calibShown;
      return calibResult;
    }, asked);
  }
  bool asked = false;
  SharedState s;
  testing::RecordingUi ui;
  int calibShown = 0;
  bool calibResult = false;
};

TEST_F(CalibCheckTest, AgeDecidesWhetherToAsk) {
  // 30 days pass silently; 31 days bring the question.
  s.caldate[1] = kToday.addDays(-30);
  EXPECT_TRUE(Check());
  EXPECT_TRUE(ui.boxes.empty());
  s.caldate[1] = kToday.addDays(-31);
  ui.answers = {mb::No};
  EXPECT_TRUE(Check());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "LAST CALIBRATION PERFORMED 31 DAYS AGO.\r\n\r\nDO YOU WISH TO START CALIBRATION ROUTINE?");
  EXPECT_EQ(ui.boxes[0].title, "Calibration: F1");
  // No suppresses the reminder for the rest of the program run.
  EXPECT_TRUE(Check());
  EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(CalibCheckTest, YesWithCancelledCalibrationAsksAgain) {
  // Yes runs the calibration, which returns false here as if cancelled; Check still returns true
  // and the next call asks again.
  s.caldate[1] = kToday.addDays(-100);
  ui.answers = {mb::Yes, mb::Yes};
  EXPECT_TRUE(Check());
  EXPECT_TRUE(Check());
  EXPECT_EQ(calibShown, 2);
}

TEST_F(CalibCheckTest, UnknownDateAndMissingGain) {
  // 2000-01-01 is the date read as unknown.
  s.caldate[1] = QDate(2000, 1, 1);
  ui.answers = {mb::No};
  EXPECT_TRUE(Check());
  EXPECT_EQ(ui.boxes.back().text.substr(0, 36), "DATE OF LAST CALIBRATION IS UNKNOWN.");

  s.gainb[1] = 0;  // after a reset: not calibrated, not "unknown date"
  ui.answers = {mb::No};
  EXPECT_FALSE(Check());
  EXPECT_EQ(ui.boxes.back().text, "INSTRUMENT IS NOT CALIBRATED!\r\n\r\nDO YOU WISH TO START CALIBRATION ROUTINE?");
  EXPECT_EQ(ui.boxes.back().title, "No calibration: F1");
  ui.answers = {mb::Yes};
  calibResult = true;
  EXPECT_TRUE(Check());
}

TEST_F(CalibCheckTest, ImplausibleGainBlocksTheMeasurement) {
  // 1.36 times the nominal is past the upper bound of 1.35 times it.
  s.gainb[1] = 2.8f * 1.36f;
  EXPECT_FALSE(Check());
  EXPECT_EQ(ui.boxes.back().text, "GainB VALUE IS OUT OF LIMIT!\r\n\r\nMEASUMENT IS NOT POSSIBLE.");
  EXPECT_EQ(ui.boxes.back().title, "Calibration error: F1");
}

TEST(GainPlausible, BoundsAreIncluded) {
  const float tol = 0.35f;
  EXPECT_TRUE(Gain_Plausible((1.0f + tol) * 2.8f, 2.8f, tol));
  EXPECT_TRUE(Gain_Plausible((1.0f - tol) * 2.8f, 2.8f, tol));
  // A zero nominal makes no gain plausible, not even a zero one.
  EXPECT_FALSE(Gain_Plausible(0.0f, 0.0f, tol));
  EXPECT_FALSE(Gain_Plausible(4.0f, 2.8f, tol));
  EXPECT_FALSE(Gain_Plausible(1.0f, 2.8f, tol));
}

}  // namespace
}  // namespace quirel
