#include <gtest/gtest.h>

#include <cmath>

#include "link/temperature.h"

namespace quirel {
namespace {

// Resistance of the sensor model in double precision, to check the float
// conversion against.
double Resistance(double t, bool cryo) {
  const double a1 = 0.003908, a2 = -5.8019e-7, a3 = -4.2735e-12;
  double r = 1 + a1 * t + a2 * t * t;
  if (cryo) r += a3 * (t - 100) * t * t * t;
  return 100 * r;
}

float Convert(float raw, float offset, bool cryo) { return Pt_Temp(raw, offset, cryo); }

TEST(PtTemp, ZeroDegreesIsOneHundredOhms) {
  EXPECT_NEAR(Convert(1000, 0, false), 0.0f, 1e-3f);
  EXPECT_NEAR(Convert(1000, 0, true), 0.0f, 1e-3f);
  EXPECT_NEAR(Convert(1016, 16, false), 0.0f, 1e-3f);
}

TEST(PtTemp, RawIsReplacedByRawMinusOffset) {
  float raw = 1234;
  float offset = 16;
  Pt_Temp(raw, offset, false);
  EXPECT_EQ(raw, 1218.0f);
  EXPECT_EQ(offset, 16.0f);
}

struct PtCase {
  double temp;
  bool cryo;
};

class PtTempTable : public ::testing::TestWithParam<PtCase> {};

TEST_P(PtTempTable, RecoversTheTemperatureOfItsResistance) {
  const PtCase c = GetParam();
  const float raw = static_cast<float>(Resistance(c.temp, c.cryo) * 10.0);
  // The reading is a float of tenths of an ohm: 0.01 K is well inside what
  // that resolution and the residual tolerance allow.
  EXPECT_NEAR(Convert(raw, 0, c.cryo), c.temp, 0.01) << "R=" << raw / 10;
}

INSTANTIATE_TEST_SUITE_P(Points, PtTempTable,
                         ::testing::Values(PtCase{-192, true}, PtCase{-150, true}, PtCase{-100, true},
                                           PtCase{-50, true}, PtCase{-1, true}, PtCase{0, true}, PtCase{20, true},
                                           PtCase{0, false}, PtCase{22, false}, PtCase{100, false},
                                           PtCase{250, false}, PtCase{500, false}, PtCase{580, false},
                                           PtCase{700, false}, PtCase{800, false}));

TEST(PtTemp, KnownPt100Values) {
  // Standard Pt100 points the program's coefficients reproduce closely.
  EXPECT_NEAR(Convert(1385.1f, 0, false), 100.0f, 0.05f);
  EXPECT_NEAR(Convert(2809.8f, 0, false), 500.0f, 0.3f);
  EXPECT_NEAR(Convert(603.3f, 0, true), -100.0f, 0.2f);
}

struct EdgeCase {
  float ohms;
  bool cryo;
  bool fault;
};

class PtTempEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(PtTempEdges, SensorRange) {
  const EdgeCase c = GetParam();
  const float t = Convert(c.ohms * 10.0f, 0, c.cryo);
  if (c.fault)
    EXPECT_EQ(t, 999.0f) << c.ohms << " ohm cryo=" << c.cryo;
  else
    EXPECT_LT(t, 888.0f) << c.ohms << " ohm cryo=" << c.cryo;
}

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

TEST(PtTemp, NotANumberIsAFault) {
  EXPECT_EQ(Convert(std::nanf(""), 0, false), 999.0f);
  EXPECT_EQ(Convert(1000, std::nanf(""), true), 999.0f);
}

TEST(PtTemp, LowLimitStaysAboveMinus200) {
  EXPECT_GT(Convert(190, 0, true), -200.0f);
  EXPECT_GT(Convert(190, 0, false), -200.0f);
}

// ---------------------------------------------------------------- heating

SharedState Furnace(int iheat, int iphase, float temp, int itime) {
  SharedState s;
  s.cryo = false;
  s.iheat = iheat;
  s.iphase = iphase;
  s.temp = temp;
  s.run.itime = itime;
  s.itmax = 700;
  s.tmedium = 500;
  s.linger = 0;
  s.run.ipt = 5;
  return s;
}

struct RampCase {
  int iheat;
  int itime;
  float expectH;  // before the division by 4
};

class HeatRampBelowMedium : public ::testing::TestWithParam<RampCase> {};

TEST_P(HeatRampBelowMedium, FollowsRateFromStart) {
  const RampCase c = GetParam();
  SharedState s = Furnace(c.iheat, 0, 300, c.itime);
  const float h = Heat_Calc(s);
  EXPECT_EQ(s.run.rampheat, c.expectH);
  EXPECT_EQ(s.run.ramptime, static_cast<float>(c.itime));
  EXPECT_EQ(h, std::nearbyint(c.expectH / 4.0f));
  EXPECT_EQ(s.run.heatout, h);
  EXPECT_EQ(s.iphase, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, HeatRampBelowMedium,
                         ::testing::Values(RampCase{1, 100, 181},    // 100*0.21+160 = 181
                                           RampCase{2, 100, 188},    // 188.5 -> 188 (half to even)
                                           RampCase{3, 100, 193},    // 193
                                           RampCase{4, 120, 420},    // 120*1.0+300
                                           RampCase{1, 0, 160}, RampCase{4, 0, 300}));

TEST(HeatCalc, ExtraFastBelowMediumGives105) {
  SharedState s = Furnace(4, 0, 200, 120);
  EXPECT_EQ(Heat_Calc(s), 105.0f);
  EXPECT_FALSE(s.run.abovemed);
  EXPECT_EQ(s.run.heatcoef, 1.0f);
}

TEST(HeatCalc, FirstPointStartsTheRamp) {
  SharedState s = Furnace(2, 0, 600, 7);
  s.run.ipt = 1;
  s.run.rampheat = 999;
  s.run.ramptime = 999;
  // Above tmedium already: the ramp starts from heatmax at this point.
  EXPECT_EQ(Heat_Calc(s), 40.0f);  // rnd(0*0.285+160)=160 -> 40
  EXPECT_EQ(s.run.rampheat, 160.0f);
  EXPECT_EQ(s.run.ramptime, 7.0f);
  EXPECT_TRUE(s.run.abovemed);
}

TEST(HeatCalc, AboveMediumContinuesTheRamp) {
  SharedState s = Furnace(3, 0, 520, 400);
  s.run.rampheat = 200;
  s.run.ramptime = 300;
  // rnd(100*0.33+200) = 233 -> rnd(58.25) = 58
  EXPECT_EQ(Heat_Calc(s), 58.0f);
  EXPECT_TRUE(s.run.abovemed);
  EXPECT_EQ(s.run.heatlevel, std::floor(100 * 0.33f * 0.99f + 200));
  EXPECT_EQ(s.run.phasetime, 400.0f);
}

struct PhaseCase {
  int linger;
  float temp;
  int expectPhase;
};

class HeatPhaseChange : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(HeatPhaseChange, EndOfHeating) {
  const PhaseCase c = GetParam();
  SharedState s = Furnace(1, 0, c.temp, 1000);
  s.linger = static_cast<float>(c.linger);
  s.run.rampheat = 300;
  s.run.ramptime = 900;
  Heat_Calc(s);
  EXPECT_EQ(s.iphase, c.expectPhase);
}

INSTANTIATE_TEST_SUITE_P(Slow700, HeatPhaseChange,
                         ::testing::Values(PhaseCase{0, 693, 0}, PhaseCase{0, 694, 1}, PhaseCase{5, 680, 0},
                                           PhaseCase{5, 681, 2}, PhaseCase{5, 694, 2},
                                           PhaseCase{0, 900, 0}));  // above 888: no valid temperature

TEST(HeatCalc, LingerKeepsLevelAndCountsDown) {
  SharedState s = Furnace(2, 2, 700, 1060);
  s.linger = 2;
  s.run.heatlevel = 240;
  s.run.phasetime = 1000;
  EXPECT_EQ(Heat_Calc(s), 60.0f);
  EXPECT_EQ(s.run.lingerleft, 60.0f);
  EXPECT_EQ(s.iphase, 2);

  s.temp = 715;  // more than 10 above: one lower
  s.run.itime = 1100;
  EXPECT_EQ(Heat_Calc(s), 60.0f);  // 239/4 = 59.75 -> 60
  EXPECT_EQ(s.run.heatlevel, 239.0f);
  s.temp = 725;  // more than 20 above: two lower
  Heat_Calc(s);
  EXPECT_EQ(s.run.heatlevel, 237.0f);

  s.temp = 700;
  s.run.itime = 1119;  // 120 - 119 = 1 second left: not yet
  Heat_Calc(s);
  EXPECT_EQ(s.iphase, 2);
  s.run.itime = 1120;
  Heat_Calc(s);
  EXPECT_EQ(s.run.lingerleft, 0.0f);
  EXPECT_EQ(s.iphase, 1);
  EXPECT_EQ(s.run.phasetime, 1120.0f);
}

TEST(HeatCalc, CoolingAboveMediumFollowsLevelAndRecordsSegment) {
  SharedState s = Furnace(1, 1, 650, 1100);
  s.run.heatlevel = 300;
  s.run.phasetime = 1000;
  // rnd(300 - 100*0.21) = 279 -> rnd(69.75) = 70
  EXPECT_EQ(Heat_Calc(s), 70.0f);
  EXPECT_EQ(s.run.cooltime, 1100.0f);
  EXPECT_EQ(s.run.coolheat, 279.0f);
}

TEST(HeatCalc, CoolingBelowMediumContinuesSegment) {
  SharedState s = Furnace(2, 1, 450, 1200);
  s.run.coolheat = 279;
  s.run.cooltime = 1100;
  // rnd(279 - 100*0.285) = rnd(250.5) = 250 (half to even) -> rnd(62.5) = 62
  EXPECT_EQ(Heat_Calc(s), 62.0f);
}

TEST(HeatCalc, ExtraFastCoolingAboveTmaxLowersLevel) {
  SharedState s = Furnace(4, 1, 710, 1010);
  s.run.heatlevel = 300;
  s.run.phasetime = 1000;
  // rnd(300 - 10*0.27) = rnd(297.3) = 297
  Heat_Calc(s);
  EXPECT_EQ(s.run.heatlevel, 297.0f);
  EXPECT_EQ(s.run.coolheat, 297.0f);
}

TEST(HeatCalc, ExtraFastCoolingBelowMediumUsesUnitRate) {
  SharedState s = Furnace(4, 1, 300, 1050);
  s.run.coolheat = 200;
  s.run.cooltime = 1000;
  EXPECT_EQ(Heat_Calc(s), 38.0f);  // rnd(200 - 50*1.0)=150 -> rnd(37.5)=38
  EXPECT_EQ(s.run.heatcoef, 1.0f);
}

TEST(HeatCalc, FastRatesCutHeatingBelow50WhileCooling) {
  for (int iheat : {1, 2, 3, 4}) {
    SharedState s = Furnace(iheat, 1, 45, 1050);
    s.run.coolheat = 200;
    s.run.cooltime = 1000;
    const float h = Heat_Calc(s);
    if (iheat > 2)
      EXPECT_EQ(h, 0.0f) << iheat;
    else
      EXPECT_GT(h, 0.0f) << iheat;
  }
}

TEST(HeatCalc, NegativeHeatBecomesZero) {
  SharedState s = Furnace(1, 1, 300, 5000);
  s.run.coolheat = 10;
  s.run.cooltime = 1000;
  EXPECT_EQ(Heat_Calc(s), 0.0f);
}

TEST(HeatCalc, CappedAt400) {
  SharedState s = Furnace(1, 2, 700, 1000);
  s.run.heatlevel = 1700;
  s.linger = 10;
  s.run.phasetime = 1000;
  EXPECT_EQ(Heat_Calc(s), 400.0f);
}

TEST(HeatCalc, UnknownPhaseKeepsValueSent) {
  SharedState s = Furnace(1, 7, 300, 100);
  s.run.heatout = 57;
  EXPECT_EQ(Heat_Calc(s), 57.0f);
  EXPECT_EQ(Heat_Calc(s), 57.0f);
}

struct CryoCase {
  float temp;
  int iphase;
  float step;
  float h;
};

class CryoHeat : public ::testing::TestWithParam<CryoCase> {};

TEST_P(CryoHeat, Law) {
  const CryoCase c = GetParam();
  SharedState s;
  s.cryo = true;
  s.temp = c.temp;
  s.iphase = c.iphase;
  EXPECT_EQ(Heat_Calc(s), c.h) << c.temp;
  EXPECT_EQ(s.run.cryostep, c.step);
  EXPECT_EQ(s.run.heatout, c.h);
}

INSTANTIATE_TEST_SUITE_P(Table, CryoHeat,
                         ::testing::Values(CryoCase{-180, 1, 35, 53}, CryoCase{600, 2, 20, 44},
                                           CryoCase{-180, 2, 20, 38},  // not cooling: base step
                                           CryoCase{-120, 1, 25, 37}, CryoCase{-160, 1, 30, 46},
                                           CryoCase{0, 2, 20, 20}, CryoCase{-500, 2, 20, 25}));  // >70 -> 25

}  // namespace
}  // namespace quirel
