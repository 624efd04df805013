// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include "link/temperature.h"

namespace quirel {
namespace {

// Convert passes Pt_Temp copies of its arguments, so the tests that use it never see Pt_Temp
// rewrite the caller's reading. The test below checks that rewrite directly.
float Convert(float raw, float offset, bool cubic) { return Pt_Temp(raw, offset, cubic); }

// A raw value of 1000 tenths is 100 ohm, which both curves put at 0 degC. The offset is subtracted
// from raw before conversion, so 1016 with offset 16 also reads 0.
TEST(PtTemp, ZeroDegreesIsOneHundredOhms) {
  EXPECT_NEAR(Convert(1000, 0, false), 0.0f, 1e-3f);
  EXPECT_NEAR(Convert(1000, 0, true), 0.0f, 1e-3f);
  EXPECT_NEAR(Convert(1016, 16, false), 0.0f, 1e-3f);
}

// Called directly on lvalues, Pt_Temp writes raw minus offset back into raw (1234 - 16 = 1218) and
// leaves offset as it was, so a caller's reading is changed by the call.
TEST(PtTemp, RawIsReplacedByRawMinusOffset) {
  float raw = 1234;
  float offset = 16;
  Pt_Temp(raw, offset, false);
  EXPECT_EQ(raw, 1218.0f);
  EXPECT_EQ(offset, 16.0f);
}

struct PtCase {
  float raw;  // tenths of an ohm, as the bridge reports them
  // True selects the cryostat curve with the A3 term; false selects the furnace's plain quadratic.
  bool cubic;
  // Expected temperature in degC, held in double to keep the reference values as solved.
  double temp;
};

class PtTempTable : public ::testing::TestWithParam<PtCase> {};

TEST_P(PtTempTable, ConvertsTheReadingOfTheSensorModel) {
  // The offset is always zero here, so raw is converted as given; the failure message prints raw /
  // 10, the resistance in ohms.
  const PtCase c = GetParam();
  // The reading is a float of tenths of an ohm: 0.01 K is well inside what
  // that resolution and the residual tolerance allow.
  EXPECT_NEAR(Convert(c.raw, 0, c.cubic), c.temp, 0.01) << "R=" << c.raw / 10;
}

// Temperatures of whole tenth-ohm readings, solved from
// R(T) = 100 (1 + A1 T + A2 T^2 [+ A3 (T - 100) T^3 for the cryostat]) with
// A1 = 0.003908, A2 = -5.8019e-7, A3 = -4.2735e-12 in double precision by
// bisection, independently of the program.
INSTANTIATE_TEST_SUITE_P(Points, PtTempTable,
                         ::testing::Values(PtCase{219, true, -192.1032}, PtCase{397, true, -150.0336},
                                           PtCase{603, true, -99.8874}, PtCase{803, true, -50.0175},
                                           PtCase{996, true, -1.0234}, PtCase{1000, true, 0.0},
                                           PtCase{1078, true, 20.0178}, PtCase{1000, false, 0.0},
                                           PtCase{1086, false, 22.0785}, PtCase{1385, false, 100.0005},
                                           PtCase{1941, false, 250.0724}, PtCase{2809, false, 500.0143},
                                           PtCase{3071, false, 579.8565}, PtCase{3451, false, 699.9009},
                                           PtCase{3755, false, 799.9737}));

// These inputs carry fractions of a tenth of an ohm, and the tolerances are wider than the table's
// 0.01 because the standard points are not exact on these curves.
TEST(PtTemp, KnownPt100Values) {
  // Standard Pt100 points the program's coefficients reproduce closely.
  EXPECT_NEAR(Convert(1385.1f, 0, false), 100.0f, 0.05f);
  EXPECT_NEAR(Convert(2809.8f, 0, false), 500.0f, 0.3f);
  EXPECT_NEAR(Convert(603.3f, 0, true), -100.0f, 0.2f);
}

// Edge row: the resistance in ohms, the curve, and whether Pt_Temp must return its fault value
// 999.
struct EdgeCase {
  float ohms;
  bool cubic;
  bool fault;
};

class PtTempEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(PtTempEdges, SensorRange) {
  const EdgeCase c = GetParam();
  // Ohms are multiplied by 10 to give the tenths of an ohm that Pt_Temp takes.
  const float t = Convert(c.ohms * 10.0f, 0, c.cubic);
  // A fault must be exactly 999; a valid reading must stay below 888, so no real temperature can
  // be mistaken for the fault code.
  if (c.fault)
    EXPECT_EQ(t, 999.0f) << c.ohms << " ohm cubic=" << c.cubic;
  else
    EXPECT_LT(t, 888.0f) << c.ohms << " ohm cubic=" << c.cubic;
}

// The cases bracket both ends. 18.9 ohm faults on both curves; 19.0 converts only on the cubic
// curve; 20.0 converts on the quadratic. At the top, 390.0 converts only on the quadratic and
// 390.1 faults on both. Zero, negative and 9999.9 ohm all fault.
INSTANTIATE_TEST_SUITE_P(Limits, PtTempEdges,
                         ::testing::Values(EdgeCase{18.9f, true, true}, EdgeCase{18.9f, false, true},
                                           EdgeCase{19.0f, true, false},  // -198.8 degC
                                           // The furnace's quadratic puts 19.0 ohm at -201 degC: no
                                           // temperature the unit can have.
                                           EdgeCase{19.0f, false, true}, EdgeCase{20.0f, false, false},
                                           EdgeCase{390.0f, false, false},  // 849 degC
                                           // The cryostat model never reaches 390 ohm.
                                           EdgeCase{390.0f, true, true}, EdgeCase{390.1f, false, true},
                                           EdgeCase{390.1f, true, true}, EdgeCase{0.0f, false, true},
                                           EdgeCase{-50.0f, true, true}, EdgeCase{9999.9f, false, true}));

// NaN in the reading or in the offset makes raw - offset NaN, and either way the result is the
// fault value 999 rather than NaN.
TEST(PtTemp, NotANumberIsAFault) {
  EXPECT_EQ(Convert(std::nanf(""), 0, false), 999.0f);
  EXPECT_EQ(Convert(1000, std::nanf(""), true), 999.0f);
}

// The lowest reading each unit converts lies just above -200 degC (the
// furnace refuses 19.0 ohm, which its curve puts at -201 degC).
TEST(PtTemp, LowestConvertedReadingsStayAboveMinus200) {
  // 190 tenths on the cubic curve and 200 tenths on the quadratic are the lowest Limits readings
  // accepted, both near -198.8 degC.
  EXPECT_NEAR(Convert(190, 0, true), -198.8294f, 0.01f);
  EXPECT_NEAR(Convert(200, 0, false), -198.8386f, 0.01f);
}

// ---------------------------------------------------------------- heating

// The settings and reading, the law's state and the run's counters.
struct Heating {
  // Holds the unit pointer, the settings and the current temperature that Heat_Calc reads.
  SharedState st;
  // State carried from call to call (phase, ramp start, levels, last output); Heat_Calc updates
  // it, and the tests inspect it afterwards.
  HeatingLaw law;
  // Point index; the default 5 is not the first point, and the test at 162 sets 1 to show the
  // first-point reset.
  int ipt = 5;
  // Run time in seconds; rates below are heat units per second, and linger is in minutes (2 gives
  // 120 s).
  int itime = 0;
  // Returns the value to send, a quarter of the internal heat level rounded half to even, and
  // updates law.
  float Calc() { return Heat_Calc(st, law, ipt, itime); }
};

// Builds a furnace run with itmax 700, tmedium 500 and no linger, so each test varies only rate,
// phase, temperature and time. iheat 1 to 4 picks rates 0.21, 0.285, 0.33 and 1.0, as the ramp
// cases show.
Heating Furnace(int iheat, int phase, float temp, int itime) {
  Heating s;
  s.st.unit = &Furnace_Unit();
  s.st.settings.iheat = iheat;
  s.law.phase = phase;
  s.st.temp = temp;
  s.itime = itime;
  s.st.settings.itmax = 700;
  s.st.settings.tmedium = 500;
  s.st.settings.linger = 0;
  return s;
}

struct RampCase {
  int iheat;
  int itime;
  // The internal heat level; the returned value is this divided by 4 and rounded.
  float expectH;  // before the division by 4
};

class HeatRampBelowMedium : public ::testing::TestWithParam<RampCase> {};

TEST_P(HeatRampBelowMedium, FollowsRateFromStart) {
  const RampCase c = GetParam();
  // At 300 degC, below tmedium, phase 0 ramps from time zero: rampheat = itime * rate + 160, with
  // a start of 300 instead of 160 for rate 4, and ramptime = itime.
  Heating s = Furnace(c.iheat, 0, 300, c.itime);
  const float h = s.Calc();
  EXPECT_EQ(s.law.rampheat, c.expectH);
  EXPECT_EQ(s.law.ramptime, static_cast<float>(c.itime));
  // std::nearbyint in the default rounding mode rounds halves to even, which matches 188.5 giving
  // 188.
  EXPECT_EQ(h, std::nearbyint(c.expectH / 4.0f));
  EXPECT_EQ(s.law.heatout, h);
  EXPECT_EQ(s.law.phase, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, HeatRampBelowMedium,
                         ::testing::Values(RampCase{1, 100, 181},    // 100*0.21+160 = 181
                                           RampCase{2, 100, 188},    // 188.5 -> 188 (half to even)
                                           RampCase{3, 100, 193},    // 193
                                           RampCase{4, 120, 420},    // 120*1.0+300
                                           RampCase{1, 0, 160}, RampCase{4, 0, 300}));

// Below tmedium with rate 4, 120 * 1.0 + 300 = 420, and 420 / 4 = 105; abovemed stays false and
// heatcoef is the unit's 1.0.
TEST(HeatCalc, ExtraFastBelowMediumGives105) {
  Heating s = Furnace(4, 0, 200, 120);
  EXPECT_EQ(s.Calc(), 105.0f);
  EXPECT_FALSE(s.law.abovemed);
  EXPECT_EQ(s.law.heatcoef, 1.0f);
}

// At the first point and already above tmedium, the 999 values are replaced: the ramp restarts at
// 160 at the current time 7, so no time has elapsed.
TEST(HeatCalc, FirstPointStartsTheRamp) {
  Heating s = Furnace(2, 0, 600, 7);
  s.ipt = 1;
  s.law.rampheat = 999;
  s.law.ramptime = 999;
  // Above tmedium already: the ramp starts from heatmax at this point.
  EXPECT_EQ(s.Calc(), 40.0f);  // rnd(0*0.285+160)=160 -> 40
  EXPECT_EQ(s.law.rampheat, 160.0f);
  EXPECT_EQ(s.law.ramptime, 7.0f);
  EXPECT_TRUE(s.law.abovemed);
}

// Not the first point: the ramp continues from rampheat 200 set at time 300. heatlevel takes
// floor(100 * 0.33 * 0.99 + 200) = 232, and phasetime is set to the current time 400.
TEST(HeatCalc, AboveMediumContinuesTheRamp) {
  Heating s = Furnace(3, 0, 520, 400);
  s.law.rampheat = 200;
  s.law.ramptime = 300;
  // rnd(100*0.33+200) = 233 -> rnd(58.25) = 58
  EXPECT_EQ(s.Calc(), 58.0f);
  EXPECT_TRUE(s.law.abovemed);
  EXPECT_EQ(s.law.heatlevel, std::floor(100 * 0.33f * 0.99f + 200));
  EXPECT_EQ(s.law.phasetime, 400.0f);
}

struct PhaseCase {
  int linger;
  float temp;
  int expectPhase;
};

class HeatPhaseChange : public ::testing::TestWithParam<PhaseCase> {};

// At rate 1 with itmax 700, phase 0 turns to 1 from 694 degC when there is no linger, and to 2
// from 681 degC with linger 5. Lower values stay in phase 0, and 900 is not taken as a
// temperature.
TEST_P(HeatPhaseChange, EndOfHeating) {
  const PhaseCase c = GetParam();
  Heating s = Furnace(1, 0, c.temp, 1000);
  s.st.settings.linger = static_cast<float>(c.linger);
  s.law.rampheat = 300;
  s.law.ramptime = 900;
  s.Calc();
  EXPECT_EQ(s.law.phase, c.expectPhase);
}

INSTANTIATE_TEST_SUITE_P(Slow700, HeatPhaseChange,
                         ::testing::Values(PhaseCase{0, 693, 0}, PhaseCase{0, 694, 1}, PhaseCase{5, 680, 0},
                                           PhaseCase{5, 681, 2}, PhaseCase{5, 694, 2},
                                           PhaseCase{0, 900, 0}));  // above 888: no valid temperature

// Phase 2 holds heatlevel 240 (240 / 4 = 60). lingerleft = linger * 60 - (itime - phasetime) = 120
// - 60 = 60. More than 10 degC over itmax lowers the level by one per call, and more than 20
// lowers it by two. At 1120 the count reaches 0, the phase becomes 1 and phasetime restarts.
TEST(HeatCalc, LingerKeepsLevelAndCountsDown) {
  Heating s = Furnace(2, 2, 700, 1060);
  s.st.settings.linger = 2;
  s.law.heatlevel = 240;
  s.law.phasetime = 1000;
  EXPECT_EQ(s.Calc(), 60.0f);
  EXPECT_EQ(s.law.lingerleft, 60.0f);
  EXPECT_EQ(s.law.phase, 2);

  s.st.temp = 715;  // more than 10 above: one lower
  s.itime = 1100;
  EXPECT_EQ(s.Calc(), 60.0f);  // 239/4 = 59.75 -> 60
  EXPECT_EQ(s.law.heatlevel, 239.0f);
  s.st.temp = 725;  // more than 20 above: two lower
  s.Calc();
  EXPECT_EQ(s.law.heatlevel, 237.0f);

  s.st.temp = 700;
  s.itime = 1119;  // 120 - 119 = 1 second left: not yet
  s.Calc();
  EXPECT_EQ(s.law.phase, 2);
  s.itime = 1120;
  s.Calc();
  EXPECT_EQ(s.law.lingerleft, 0.0f);
  EXPECT_EQ(s.law.phase, 1);
  EXPECT_EQ(s.law.phasetime, 1120.0f);
}

// Cooling above tmedium follows heatlevel down: 300 - 100 * 0.21 = 279. That value and the time
// 1100 are stored as coolheat and cooltime, so the segment below tmedium can continue from them.
TEST(HeatCalc, CoolingAboveMediumFollowsLevelAndRecordsSegment) {
  Heating s = Furnace(1, 1, 650, 1100);
  s.law.heatlevel = 300;
  s.law.phasetime = 1000;
  // rnd(300 - 100*0.21) = 279 -> rnd(69.75) = 70
  EXPECT_EQ(s.Calc(), 70.0f);
  EXPECT_EQ(s.law.cooltime, 1100.0f);
  EXPECT_EQ(s.law.coolheat, 279.0f);
}

// Below tmedium the stored segment is continued: 279 - 100 * 0.285 = 250.5, which rounds to 250.
TEST(HeatCalc, CoolingBelowMediumContinuesSegment) {
  Heating s = Furnace(2, 1, 450, 1200);
  s.law.coolheat = 279;
  s.law.cooltime = 1100;
  // rnd(279 - 100*0.285) = rnd(250.5) = 250 (half to even) -> rnd(62.5) = 62
  EXPECT_EQ(s.Calc(), 62.0f);
}

// Rate 4 above itmax cools at 0.27 rather than 1.0; the result 297 is written to both heatlevel
// and coolheat.
TEST(HeatCalc, ExtraFastCoolingAboveTmaxLowersLevel) {
  Heating s = Furnace(4, 1, 710, 1010);
  s.law.heatlevel = 300;
  s.law.phasetime = 1000;
  // rnd(300 - 10*0.27) = rnd(297.3) = 297
  s.Calc();
  EXPECT_EQ(s.law.heatlevel, 297.0f);
  EXPECT_EQ(s.law.coolheat, 297.0f);
}

// Below tmedium, rate 4 uses the unit's heatcoef of 1.0: 200 - 50 = 150, and 150 / 4 = 37.5 rounds
// to 38.
TEST(HeatCalc, ExtraFastCoolingBelowMediumUsesUnitRate) {
  Heating s = Furnace(4, 1, 300, 1050);
  s.law.coolheat = 200;
  s.law.cooltime = 1000;
  EXPECT_EQ(s.Calc(), 38.0f);  // rnd(200 - 50*1.0)=150 -> rnd(37.5)=38
  EXPECT_EQ(s.law.heatcoef, 1.0f);
}

// While cooling at 45 degC, rates 3 and 4 send zero, but rates 1 and 2 still send some heat.
TEST(HeatCalc, FastRatesCutHeatingBelow50WhileCooling) {
  for (int iheat : {1, 2, 3, 4}) {
    Heating s = Furnace(iheat, 1, 45, 1050);
    s.law.coolheat = 200;
    s.law.cooltime = 1000;
    const float h = s.Calc();
    if (iheat > 2)
      EXPECT_EQ(h, 0.0f) << iheat;
    else
      EXPECT_GT(h, 0.0f) << iheat;
  }
}

// 10 - 4000 * 0.21 is negative, and the output is clamped to zero.
TEST(HeatCalc, NegativeHeatBecomesZero) {
  Heating s = Furnace(1, 1, 300, 5000);
  s.law.coolheat = 10;
  s.law.cooltime = 1000;
  EXPECT_EQ(s.Calc(), 0.0f);
}

// 1700 / 4 = 425, which exceeds the cap, so 400 is sent.
TEST(HeatCalc, CappedAt400) {
  Heating s = Furnace(1, 2, 700, 1000);
  s.law.heatlevel = 1700;
  s.st.settings.linger = 10;
  s.law.phasetime = 1000;
  EXPECT_EQ(s.Calc(), 400.0f);
}

// Phase 7 matches no branch, so the previous heatout is returned unchanged on every call.
TEST(HeatCalc, UnknownPhaseKeepsValueSent) {
  Heating s = Furnace(1, 7, 300, 100);
  s.law.heatout = 57;
  EXPECT_EQ(s.Calc(), 57.0f);
  EXPECT_EQ(s.Calc(), 57.0f);
}

struct CryoCase {
  float temp;
  int phase;
  float step;
  float h;
};

class CryoHeat : public ::testing::TestWithParam<CryoCase> {};

// Default settings, with ipt 5 and itime 0, on the cryostat unit; only the temperature and the
// phase vary.
TEST_P(CryoHeat, Law) {
  const CryoCase c = GetParam();
  Heating s;
  s.st.unit = &Cryostat_Unit();
  s.st.temp = c.temp;
  s.law.phase = c.phase;
  EXPECT_EQ(s.Calc(), c.h) << c.temp;
  EXPECT_EQ(s.law.cryostep, c.step);
  EXPECT_EQ(s.law.heatout, c.h);
}

// Outside phase 1 cryostep is 20; in phase 1 it grows as the temperature falls: 25 at -120, 30 at
// -160 and 35 at -180 degC.
INSTANTIATE_TEST_SUITE_P(Table, CryoHeat,
                         ::testing::Values(CryoCase{-180, 1, 35, 53}, CryoCase{600, 2, 20, 44},
                                           CryoCase{-180, 2, 20, 38},  // not cooling: base step
                                           CryoCase{-120, 1, 25, 37}, CryoCase{-160, 1, 30, 46},
                                           CryoCase{0, 2, 20, 20}, CryoCase{-500, 2, 20, 25}));  // >70 -> 25

}  // namespace
}  // namespace quirel
