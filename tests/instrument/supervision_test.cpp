// SPDX-License-Identifier: GPL-3.0-or-later
// The four supervision procedures and the idle tick against a scripted
// bridge: values, flags, labels, monitor lines, and the panel lock.
#include <gtest/gtest.h>

#include <algorithm>

#include "instrument_fixture.h"
#include "link/temperature.h"
#include "tests/support/bridge_access.h"
#include "tests/support/link_access.h"

namespace quirel::testing {
namespace {

using Lines = std::vector<std::string>;

class SupervisionTest : public ::testing::Test {
 protected:
  // The port is opened and the link marked connected, so commands reach FakePort without running
  // the initialisation; stage 1 so that a good idle tick sets commands to 1.
  SupervisionTest() : port(clock), rig(port, clock) {
    port.Open(1);
    rig.link.Set_Connected(true);
    rig.main.stage = 1;
    bridge.Install(port);
    // Each host hook only counts its calls, for the tests to check.
    rig.supHost.faultBeep = [this] { ++beeps; };
    rig.supHost.disableNew = [this] { ++newDisabled; };
    rig.supHost.idleReset = [this] { ++idleResets; };
    rig.supHost.cryoPrompt = [this] { ++prompts; };
  }
  FakeClock clock;
  FakePort port;
  Rig rig;
  FakeBridge bridge;
  int beeps = 0, newDisabled = 0, idleResets = 0, prompts = 0;
  // Each test calls the supervision as the idle tick's plan does.
  testing::PlanTurn inPlan{rig.exec};
};

TEST_F(SupervisionTest, TemperatureColourFollowsDirection) {
  // From 10 the default reply reads higher and the label takes the rising colour; the lower 1050
  // reply then reads as falling.
  rig.s.temp = 10;
  rig.sup.CheckTemp();
  EXPECT_EQ(rig.main.labels[1].fore, statcolor::kRising);
  EXPECT_EQ(rig.main.labels[1].back, statcolor::kGrey);
  bridge.temp = "** S.TEMP  1050 dOhm";
  rig.sup.CheckTemp();
  EXPECT_EQ(rig.main.labels[1].fore, statcolor::kFalling);
  // A marker colour, so the next check shows whether CheckTemp touched the label.
  rig.main.labels[1].fore = 0x123456;
  rig.sup.CheckTemp();  // equal reading: colour as it was
  EXPECT_EQ(rig.main.labels[1].fore, 0x123456);
  EXPECT_FALSE(rig.s.temperr);
}

struct TempFault {
  const char* name;
  std::string reply;
};

class TempFaultTest : public SupervisionTest, public ::testing::WithParamInterface<TempFault> {};

TEST_P(TempFaultTest, FaultDuringRun) {
  // With a run active the error is also written to both monitor files, unlike the case outside a
  // run below.
  rig.supHost.runActive = [] { return true; };
  rig.s.temp = 300;
  bridge.temp = GetParam().reply;
  rig.sup.CheckTemp();
  EXPECT_TRUE(rig.s.temperr);
  // A failed reading sets temp to 0 rather than keeping the last value.
  EXPECT_EQ(rig.s.temp, 0.0f);
  EXPECT_EQ(rig.main.labels[1].text, "TEMP. ERROR");
  EXPECT_EQ(rig.main.labels[1].fore, statcolor::kError);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(newDisabled, 1);
  const Lines mon = rig.Mon();
  EXPECT_EQ(mon.back(), "## Missing or temperature sensor error  TT:TT:TT");
  const Lines mon2 = rig.Mon2();
  // The data-folder file ends with an empty line, then the sensor line.
  EXPECT_EQ(Lines(mon2.end() - 2, mon2.end()), (Lines{"", "## Missing or temperature sensor error  TT:TT:TT"}));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TempFaultTest,
    ::testing::Values(TempFault{"Open", "** S.TEMP 99999 dOhm"}, TempFault{"Raw200", "** S.TEMP   200 dOhm"},
                      TempFault{"Raw4000", "** S.TEMP  4000 dOhm"}, TempFault{"Fifteen", "** S.TEMP  1102"},
                      TempFault{"Error", "## BAD SENSOR"}, TempFault{"Empty", "** S.T"},
                      // 3990 - 16 = 3974: 397.4 ohm, beyond the sensor's range.
                      TempFault{"BeyondRange", "** S.TEMP  3990 dOhm"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(SupervisionTest, NoMonitorLineOutsideARun) {
  bridge.temp = "** S.TEMP 99999 dOhm";
  rig.sup.CheckTemp();
  EXPECT_TRUE(rig.s.temperr);
  // No monitor file, or one holding only an empty entry.
  EXPECT_TRUE(rig.Mon().empty() || rig.Mon() == Lines{""});
}

struct HeatCmd {
  float power;
  const char* cmd;
};

class HeatCommand : public ::testing::TestWithParam<HeatCmd> {};

// Three digits after "H"; a negative power gives "H000".
TEST_P(HeatCommand, ThreeDigits) { EXPECT_EQ(Bridge::HeatCommand(GetParam().power), GetParam().cmd); }

INSTANTIATE_TEST_SUITE_P(Table, HeatCommand,
                         ::testing::Values(HeatCmd{0, "H000"}, HeatCmd{7, "H007"}, HeatCmd{45, "H045"},
                                           HeatCmd{400, "H400"}, HeatCmd{-3, "H000"}));

TEST_F(SupervisionTest, SetHeatSendsTheLaw) {
  rig.s.unit = &Cryostat_Unit();
  rig.s.temp = -180;
  HeatingLaw law;
  law.phase = 1;
  // Phase 1 of the law at -180 degC on a cryostat gives 53, sent as "H053".
  rig.sup.SetHeat(law, 0, 0);
  EXPECT_EQ(rig.s.heatpow, 53.0f);
  EXPECT_EQ(port.commands.back(), "H053");
}

TEST_F(SupervisionTest, CheckHeatReadsFixedColumns) {
  // Against the default reply "Heat Curr.  1.67A  15.00V Pw   25.0W H100": current, voltage,
  // power, and the level from "H100".
  rig.sup.CheckHeat();
  EXPECT_FALSE(rig.s.heatbad);
  EXPECT_FLOAT_EQ(rig.s.heata, 1.67f);
  EXPECT_FLOAT_EQ(rig.s.heatv, 15.0f);
  EXPECT_FLOAT_EQ(rig.s.heathm, 25.0f);
  EXPECT_FLOAT_EQ(rig.s.heatlvl, 100.0f);
  EXPECT_EQ(rig.main.labels[2].text, "15.00 V");
  EXPECT_EQ(rig.main.labels[3].text, "1.67 A");
}

struct HeatReply {
  const char* name;
  std::string reply;
};

class HeatBadTest : public SupervisionTest, public ::testing::WithParamInterface<HeatReply> {};

TEST_P(HeatBadTest, UnusableReplyIsAHeatingFault) {
  rig.s.heata = 9;
  bridge.heat = GetParam().reply;
  rig.sup.CheckHeat();
  EXPECT_TRUE(rig.s.heatbad);
  EXPECT_EQ(rig.s.heata, 9.0f);  // nothing half-read
}

INSTANTIATE_TEST_SUITE_P(Replies, HeatBadTest,
                         ::testing::Values(HeatReply{"Error", "## BAD HEATING"}, HeatReply{"Short", "Heat C"},
                                           HeatReply{"NoPoint", "Heat Curr   1 A 15 V"},
                                           HeatReply{"Cut", "Heat Curr.  1.67A  15.00V"},
                                           HeatReply{"Letters", "Heat Curr.  x.xxA  yy.yyV Pw   zz.zW Hqqq"}),
                         [](const auto& tp) { return std::string(tp.param.name); });

struct WaterCase {
  std::string reply;
  bool bad, low;
  std::string label;
};

class WaterTest : public SupervisionTest, public ::testing::WithParamInterface<WaterCase> {};

TEST_P(WaterTest, Flags) {
  bridge.water = GetParam().reply;
  rig.sup.CheckWater();
  EXPECT_EQ(rig.s.waterbad, GetParam().bad);
  EXPECT_EQ(rig.s.waterlow, GetParam().low);
  EXPECT_EQ(rig.main.labels[4].text, GetParam().label);
}

// 0.50 l/min is not low but 0.49 is; a bad reply sets low as well and shows "BAD COOLING".
INSTANTIATE_TEST_SUITE_P(Replies, WaterTest,
                         ::testing::Values(WaterCase{"Water flow 0.50 l/min", false, false, "0.50 l/min"},
                                           WaterCase{"Water flow 0.49 l/min", false, true, "0.49 l/min"},
                                           WaterCase{"## BAD WATER FLOW", true, true, "BAD COOLING"},
                                           WaterCase{"Water flow", true, true, "BAD COOLING"}));

TEST_F(SupervisionTest, ACancelledPlanIgnoresTheReplyAndTheNextPlanReadsAgain) {
  rig.s.temp = 55;
  {
    // Opens a cancellable plan and cancels it, so CheckTemp leaves temp and temperr as they were.
    const CancelTokens::Scope plan(rig.link.tokens(), CancelTokens::Kind::Cancellable);
    rig.link.Cancel();
    rig.sup.CheckTemp();
    EXPECT_EQ(rig.s.temp, 55.0f);
    EXPECT_FALSE(rig.s.temperr);
  }
  // The cancel belonged to that plan: the next one reads the sensor.
  const CancelTokens::Scope next(rig.link.tokens(), CancelTokens::Kind::Cancellable);
  rig.sup.CheckTemp();
  EXPECT_NE(rig.s.temp, 55.0f);
}

TEST_F(SupervisionTest, IdleTickFurnaceAllGood) {
  bridge.heat = "Heat Curr.  0.00A   0.00V Pw    0.0W H000";
  rig.sup.Idle_Tick();
  // With the heater at H000 the furnace tick sends "T", then byte 1 for the heating reply, then
  // byte 23 for the water reply.
  EXPECT_EQ(port.commands, (Lines{"T", "\x01", "\x17"}));
  EXPECT_EQ(rig.main.calls, (Lines{"Commands_Set(1)", "Ready(True)"}));
  EXPECT_EQ(prompts, 0);
}

// A furnace found heating while no run is active (a run killed mid-way,
// another program) is switched off and told; a cryostat's own idle heating
// is left alone.
TEST_F(SupervisionTest, IdleTickSwitchesOffAFurnaceHeatingWithoutARun) {
  rig.sup.Idle_Tick();  // the bridge's heater reads H100
  // The default heater reply reads H100, so "H000" goes out between the heating query and the
  // water query.
  EXPECT_EQ(port.commands, (Lines{"T", "\x01", "H000", "\x17"}));
  const auto mon = rig.Mon();
  ASSERT_FALSE(mon.empty());
  EXPECT_EQ(mon.front(), "## Furnace heating H100 found with no run active: switched off  TT:TT:TT");
  EXPECT_EQ(rig.s.heatpow, 0.0f);
}

TEST_F(SupervisionTest, IdleTickLocksPanelForEachFault) {
  bridge.heat = "## BAD HEATING";
  bridge.water = "## BAD WATER FLOW";
  rig.sup.Idle_Tick();
  // Each of the two faults locks the panel, so the pair of calls appears twice.
  EXPECT_EQ(rig.main.calls, (Lines{"Commands_Set(0)", "Ready(False)", "Commands_Set(0)", "Ready(False)"}));
}

TEST_F(SupervisionTest, IdleTickSettingsWindowKeepsCommandsOff) {
  rig.supHost.settingsShown = [] { return true; };
  rig.sup.Idle_Tick();
  // With the settings window shown, one more Commands_Set(0) follows the good pair.
  EXPECT_EQ(rig.main.calls, (Lines{"Commands_Set(1)", "Ready(True)", "Commands_Set(0)"}));
}

TEST_F(SupervisionTest, IdleTickSensorFaultSwitchesHeatingOff) {
  // After the failed sensor reading, "H000" is the second command, right after "T".
  rig.s.heatpow = 30;
  bridge.temp = "** S.TEMP 99999 dOhm";
  rig.sup.Idle_Tick();
  EXPECT_EQ(port.commands[1], "H000");
  EXPECT_EQ(rig.s.heatpow, 0.0f);
  EXPECT_EQ(rig.Mon2().back(), "TT:TT:TT  ** HEATING H000");
}

TEST_F(SupervisionTest, IdleTickCryostatPromptsAndStopRequest) {
  rig.s.unit = &Cryostat_Unit();
  rig.sup.CryostatCooling(true);
  rig.supHost.stopAsked = [] { return true; };
  bridge.temp = "** S.TEMP  0500 dOhm";  // 48.4 ohm: -131.6 degC, cooling step 25
  rig.sup.Idle_Tick();
  // The cryostat tick sends "H038" between "T" and the heating query and makes no water query.
  EXPECT_EQ(port.commands, (Lines{"T", "H038", "\x01"}));
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(idleResets, 5);
  EXPECT_EQ(rig.main.labels[4].text, "");
  EXPECT_EQ(rig.main.labels[4].back, statcolor::kGrey);
  EXPECT_TRUE(rig.sup.nitrogenNoted());
  // A second tick writes no second nitrogen line.
  rig.sup.Idle_Tick();
  EXPECT_EQ(rig.Mon(), (Lines{"-> Temp < 0  LN2 in Cryo  TT:TT:TT"}));  // once per specimen
}

TEST_F(SupervisionTest, HeatOffSendsEvenInACancelledPlan) {
  rig.s.heatpow = 50;
  // The cancelled plan does not keep Heat_Off from sending "H000".
  const CancelTokens::Scope plan(rig.link.tokens(), CancelTokens::Kind::Cancellable);
  rig.link.Cancel();
  Heat_Off(rig.link);
  EXPECT_EQ(port.commands.back(), "H000");
  EXPECT_TRUE(rig.link.Cancelled());  // the plan itself stays cancelled
  EXPECT_EQ(rig.s.heatpow, 0.0f);
  EXPECT_EQ(rig.Mon2(), (Lines{"TT:TT:TT  ** HEATING H000"}));
}

TEST_F(SupervisionTest, HeatOffWhileOfflineSendsNothingButLeavesItsLineInTheDataFolder) {
  // The state that going off-line leaves: off-line, cancelled and not connected.
  LinkTestAccess::SetOffline(rig.link, true);
  rig.link.Cancel();  // what going off-line leaves
  rig.link.Set_Connected(false);
  rig.s.heatpow = 50;
  LastExchange last;
  last.reply = "** HEATING H045";
  // Sets the last exchange, so the line Heat_Off writes to the data folder carries that reply.
  rig.link.RestoreLast(last);
  Heat_Off(rig.link);
  EXPECT_TRUE(port.commands.empty());
  EXPECT_EQ(rig.s.heatpow, 50.0f);  // unknown: the unit was not reached
  EXPECT_EQ(rig.Mon2(), (Lines{"TT:TT:TT  ** HEATING H045"}));
  EXPECT_TRUE(rig.Mon().empty());
}

TEST_F(SupervisionTest, HeatOffErrorReplyIsRecordedInBothFiles) {
  // Every "H000" gets the refusal reply.
  bridge.overrides["H000"] = "## BAD TQ UNIT NOT ACTIVE";
  Heat_Off(rig.link);
  const Lines mon = rig.Mon();
  // Refused three times, each recorded; then the unit is deactivated, which
  // cuts its heating.
  int refusals = 0;
  // Counts the refusal lines that match exactly, time replaced.
  for (const auto& l : mon) refusals += l == "## BAD TQ UNIT NOT ACTIVE  TT:TT:TT";
  EXPECT_EQ(refusals, 3);
  EXPECT_NE(std::find(mon.begin(), mon.end(), "## Heating refused to switch off: TQ unit deactivated  TT:TT:TT"),
            mon.end());
  // The data-folder file ends with the link's last reply.
  EXPECT_EQ(rig.Mon2().back(), "TT:TT:TT  " + rig.link.last().reply);
}

}  // namespace
}  // namespace quirel::testing
