// SPDX-License-Identifier: GPL-3.0-or-later
// The initialisation and the idle supervision against the simulator over a
// pseudo-terminal: the furnace and cryostat paths and each fault the
// simulator can inject. The simulator runs 20 times faster than real time
// and the program's clock 5 times, so the sequence's one-second pauses cost
// a fifth of a second and no time-out is waited for.
#include <gtest/gtest.h>

#include <optional>

#include <QCoreApplication>

#include "instrument_fixture.h"
#include "link/text_format.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "sim/sim_process.h"
#include "tests/support/bridge_access.h"

namespace quirel::testing {
namespace {

using Lines = std::vector<std::string>;

class SimInitTest : public ::testing::Test {
 protected:
  // Adds the simulator's time scale and zero noise to each test's arguments, then opens COM1
  // through a port table that names the simulator's device; the program's clock runs at
  // clockScale, 10 unless a test passes less.
  void Start(std::vector<std::string> args, double clockScale = 10.0) {
    args.insert(args.end(), {"--time-scale", "20", "--noise", "0"});
    std::string error;
    // error carries the simulator's own reason into the failure message.
    ASSERT_TRUE(sim.start(args, &error)) << error;
    std::vector<std::string> problems;
    port = platform::MakeQtSerialPort(platform::PortTable::Parse("COM1=" + sim.devicePath() + "\n", &problems));
    clock = platform::MakeScaledClock(clockScale);
    rig = std::make_unique<Rig>(*port, *clock);
    // PlanTurn needs rig->exec, so it is emplaced only once the Rig exists; the optional lets it
    // wait for Start.
    inPlan.emplace(rig->exec);
  }
  // Each call builds a new bridge access and a new sequence over the same view.
  InitSequence::Outcome Run() {
    Bridge ops = BridgeTestAccess::Make(rig->link);
    InitSequence seq(ops, rig->config, rig->host, view);
    return seq.Run();
  }
  const SharedState& s() const { return rig->s; }
  // The monitor lines every initialisation begins with (banner, firmware, factory and IN values,
  // maximum fields), followed by the test's own tail.
  Lines Expected(std::initializer_list<std::string> tail) const {
    Lines want{"QUIREL 1.0.0  COM1", "-----------------", "** QXK1-FB  20 Nov 2008 IN1", "   FACSET:0",
               "   IN sav:1", "** MAX   710   355   220"};
    want.insert(want.end(), tail);
    return want;
  }

  sim::SimProcess sim;
  std::unique_ptr<platform::SerialPort> port;
  std::unique_ptr<platform::Clock> clock;
  std::unique_ptr<Rig> rig;
  // The sequence and the idle ticks run as the program's plans do.
  std::optional<testing::PlanTurn> inPlan;
  RecordingView view;
};

TEST_F(SimInitTest, FurnacePath) {
  Start({});
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_TRUE(s().unitok);
  // Units are compared by address against the shared furnace object.
  EXPECT_EQ(s().unit, &Furnace_Unit());
  EXPECT_TRUE(rig->link.connected());
  EXPECT_NEAR(s().temp, 22.0f, 0.3f);
  EXPECT_NEAR(s().water, 1.2f, 0.001f);
  EXPECT_FALSE(s().temperr || s().heatbad || s().waterbad);
  EXPECT_TRUE(rig->main.ready) << "the zeroing passed";
  EXPECT_EQ(s().fwdate, 733270);
  // Slot 0 stays 0; the three MAX values fill the remaining slots in order.
  EXPECT_EQ(s().fieldmax, (PerFreq<int>{0, 710, 355, 220}));
  EXPECT_EQ(s().ifield, 200);
  EXPECT_TRUE(rig->main.ready);
  EXPECT_TRUE(rig->main.testLoop);
  EXPECT_EQ(rig->main.statusColor, rowcolor::kFurnace);
  // The host's timer was armed with 600 seconds.
  EXPECT_EQ(rig->armed, 600.0f);
  EXPECT_TRUE(view.finished);
  EXPECT_EQ(rig->Mon(), Expected({"** TQ FURNACE ACTIVATED"}));
  // sim.get reads the simulator's own state, not the program's.
  EXPECT_EQ(sim.get("active"), "1");
  EXPECT_EQ(sim.get("heat"), "none");
  const auto* t = view.Find("-> TESTING TEMPERATURE SENSOR");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->rgb, rowcolor::kGreen);
  EXPECT_EQ(view.Find("-> TESTING COOLING WATER")->outcome, "** COOLING WATER OK - WATER FLOW = 1.20 l/min");
}

TEST_F(SimInitTest, CryostatPath) {
  Start({"--unit", "cryostat"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_EQ(s().unit, &Cryostat_Unit());
  EXPECT_TRUE(s().unitok);
  // The cryostat warms from -192 degC while the sequence runs.
  EXPECT_NEAR(s().temp, -190.0f, 2.5f);
  // The cryostat path adds no cooling-water row.
  EXPECT_EQ(view.Find("-> TESTING COOLING WATER"), nullptr);
  EXPECT_EQ(rig->main.statusColor, rowcolor::kCryostat);
  EXPECT_TRUE(rig->main.ready);
  EXPECT_EQ(rig->Mon(), Expected({"** TQ CRYOSTAT ACTIVATED"}));
}

TEST_F(SimInitTest, CryostatIdleTickHeatsAndRecordsNitrogen) {
  Start({"--unit", "cryostat"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  // Stage 1 and an empty call list, so only the tick's own calls are compared.
  rig->main.stage = 1;
  rig->main.calls.clear();
  rig->sup.Idle_Tick();
  // About -190 degC: |floor(190/9.5 + 20)| = 40, or 39 once above -190.
  EXPECT_GE(s().heatpow, 39.0f);
  EXPECT_LE(s().heatpow, 40.0f);
  EXPECT_EQ(sim.get("heat"), Bridge::HeatCommand(s().heatpow));
  EXPECT_EQ(rig->main.calls, (Lines{"Commands_Set(1)", "Ready(True)"}));
  EXPECT_TRUE(rig->sup.nitrogenNoted());
  // The data-folder file opens with a dated banner, then the nitrogen line.
  EXPECT_EQ(rig->Mon2(), (Lines{rig->link.DateNow() + " QUIREL 1.0.0", "-> Temp < 0  LN2 in Cryo  TT:TT:TT"}));
  EXPECT_EQ(rig->main.labels[4].text, "");
}

TEST_F(SimInitTest, SensorOpen) {
  // "always" keeps the fault for every reading; "once", as in the next test, lasts only the first,
  // so the idle tick can read well again.
  Start({"--fault", "sensor-open always"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_TRUE(s().temperr);
  EXPECT_EQ(view.Find("-> TESTING TEMPERATURE SENSOR")->outcome, "## TEMP. SENSOR ERROR OR SENSOR NOT CONNECTED");
  EXPECT_FALSE(rig->main.ready);
  EXPECT_EQ(rig->main.labels[1].text, "TEMP. ERROR");
  EXPECT_EQ(rig->Mon(), Expected({"** TQ FURNACE ACTIVATED"}));
}

TEST_F(SimInitTest, SensorShortThenRecoveredInIdle) {
  Start({"--fault", "sensor-short once"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_TRUE(s().temperr);
  EXPECT_FALSE(rig->main.ready);
  // The idle tick keeps the panel off while the fault lasts and turns it on
  // with the first good reading.
  rig->main.stage = 1;
  rig->main.calls.clear();
  rig->sup.Idle_Tick();
  EXPECT_FALSE(s().temperr);
  EXPECT_EQ(rig->main.calls, (Lines{"Commands_Set(1)", "Ready(True)"}));
}

TEST_F(SimInitTest, IdleSensorFaultLocksPanelAndStopsHeating) {
  Start({"--unit", "cryostat"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  rig->main.stage = 1;
  rig->sup.Idle_Tick();
  ASSERT_GT(s().heatpow, 0.0f);
  ASSERT_EQ(sim.get("heat"), Bridge::HeatCommand(s().heatpow));
  // The simulator accepts a control command with a reply that begins "ok".
  ASSERT_EQ(sim.control("fault sensor-open always").substr(0, 2), "ok");
  rig->main.calls.clear();
  rig->sup.Idle_Tick();
  EXPECT_TRUE(s().temperr);
  // The sensor error makes the idle tick send "H000" and drop heatpow to 0.
  EXPECT_EQ(sim.get("heat"), "H000");
  EXPECT_EQ(s().heatpow, 0.0f);
  EXPECT_EQ(rig->main.calls, (Lines{"Commands_Set(0)", "Ready(False)"}));
  rig->main.calls.clear();
  rig->sup.Idle_Tick();
  // A second tick with the fault still there locks the panel again.
  EXPECT_EQ(rig->main.calls, (Lines{"Commands_Set(0)", "Ready(False)"}));
}

TEST_F(SimInitTest, NoWater) {
  Start({"--fault", "water-none always"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  const auto* row = view.Find("-> TESTING COOLING WATER");
  EXPECT_EQ(row->outcome, "## BAD COOLING - WATER FLOW = 0.00 l/min");
  EXPECT_EQ(row->rgb, rowcolor::kRed);
  // A zero flow is still a reading, so waterlow is set while waterbad is not.
  EXPECT_TRUE(s().waterlow);
  EXPECT_FALSE(s().waterbad);
}

TEST_F(SimInitTest, LowWater) {
  Start({"--fault", "water-low always"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_EQ(view.Find("-> TESTING COOLING WATER")->outcome, "## BAD COOLING - WATER FLOW = 0.30 l/min");
  EXPECT_TRUE(s().waterlow);
  EXPECT_EQ(rig->main.labels[4].text, "0.30 l/min");
}

TEST_F(SimInitTest, WaterErrorReplyIsBadCooling) {
  // The fault makes the water query return an error reply, which sets waterbad and shows "BAD
  // COOLING".
  Start({"--fault", "after 0 chr23 error always"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_TRUE(s().waterbad);
  EXPECT_EQ(view.Find("-> TESTING COOLING WATER")->rgb, rowcolor::kRed);
  EXPECT_EQ(rig->main.labels[4].text, "BAD COOLING");
  EXPECT_FALSE(rig->main.ready);
}

TEST_F(SimInitTest, HeaterThatDoesNotHeat) {
  Start({"--unit", "cryostat", "--fault", "noheat always"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  rig->main.stage = 1;
  rig->sup.Idle_Tick();
  EXPECT_EQ(sim.get("heat"), Bridge::HeatCommand(s().heatpow));
  // An open heater draws no current; the reply itself is no error.
  EXPECT_EQ(s().heata, 0.0f);
  EXPECT_EQ(rig->main.labels[3].text, "0.00 A");
}

TEST_F(SimInitTest, UnitMismatchFollowsTheUnitsReply) {
  Start({"--fault", "unit-mismatch always"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  // The furnace reports itself as a cryostat: the program can only believe
  // it, and so it neither checks the water nor takes the furnace colour.
  EXPECT_EQ(s().unit, &Cryostat_Unit());
  // The unit row takes the cryostat colour from the reply.
  EXPECT_EQ(view.Find("-> ACTIVATING TQ UNIT")->rgb, rowcolor::kCryostat);
  EXPECT_EQ(view.Find("-> TESTING COOLING WATER"), nullptr);
  EXPECT_EQ(rig->Mon(), Expected({"** TQ CRYOSTAT ACTIVATED"}));
}

TEST_F(SimInitTest, UnitNotFoundCancel) {
  Start({"--fault", "unit-none always"});
  // The queued answer goes to the "no unit" message box.
  rig->ui.answers = {mb::Cancel};
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  EXPECT_FALSE(s().unitok);
  EXPECT_TRUE(rig->link.offline());
  EXPECT_FALSE(rig->link.connected());
  EXPECT_EQ(sim.get("active"), "0");
  // After the refusal the deactivate command "|" is logged with its decimal code 124, then the
  // abort line, then an empty entry from the file's final CR-LF.
  EXPECT_EQ(rig->Mon(), Expected({"** TQ NO UNIT FOUND", "TT:TT:TT Cmd: | Dec: 124", "Aborted by Sumer Cmd |  TT:TT:TT", ""}));
  EXPECT_FALSE(rig->main.testLoop);
}

TEST_F(SimInitTest, UnitNotFoundOnceRetry) {
  Start({"--fault", "unit-none once"});
  // Retry repeats the activation, and the second activation succeeds.
  rig->ui.answers = {mb::Retry};
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_TRUE(s().unitok);
  EXPECT_EQ(rig->Mon(), Expected({"** TQ NO UNIT FOUND", "** TQ FURNACE ACTIVATED"}));
}

TEST_F(SimInitTest, OptoFault) {
  Start({"--variant", "FA", "--fault", "opto always"}, 4.0);
  // Rewrites the configuration after Rig wrote its own and before the sequence reads it.
  rig->WriteConfig(ConfigText(1, "11"));
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_EQ(view.Find("-> TESTING UP/DOWN MECHANISM")->outcome, "## UP/DOWN OPTO ERROR");
  EXPECT_EQ(view.Find("-> DISABLING UP/DOWN")->rgb, rowcolor::kFurnace);
  EXPECT_FALSE(s().udenb);
  EXPECT_EQ(sim.get("updown"), "0");
  const Lines mon = rig->Mon();
  EXPECT_NE(std::find(mon.begin(), mon.end(), "## Up/Down OPTO ERROR !"), mon.end());
}

TEST_F(SimInitTest, MotorFault) {
  Start({"--variant", "FA", "--fault", "after 1 d motor always"}, 4.0);
  rig->WriteConfig(ConfigText(1, "11"));
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  // Only the first 22 characters are compared; the rest of the outcome is not checked.
  EXPECT_EQ(view.Find("-> TESTING UP/DOWN MECHANISM")->outcome.substr(0, 22), "## UP/DOWN MOTOR ERROR");
  EXPECT_FALSE(s().udenb);
  const Lines mon = rig->Mon();
  EXPECT_NE(std::find(mon.begin(), mon.end(), "## Up/Down MOTOR ERROR !"), mon.end());
}

TEST_F(SimInitTest, UpDownOk) {
  Start({"--variant", "FA"}, 4.0);
  rig->WriteConfig(ConfigText(1, "11"));
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  const std::string out = view.Find("-> TESTING UP/DOWN MECHANISM")->outcome;
  // The up time follows these 35 characters, and its value is not checked.
  EXPECT_EQ(out.substr(0, 35), "** UP/DOWN MECHANISM OK - UP TIME: ");
  EXPECT_TRUE(s().udenb);
}

TEST_F(SimInitTest, ZeroErrorReply) {
  Start({"--fault", "after 0 z error"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_FALSE(rig->main.ready);
}

TEST_F(SimInitTest, IllegalHardware) {
  Start({"--variant", "xx"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  // at(0) fails the test with an exception if no message box was shown.
  EXPECT_EQ(rig->ui.boxes.at(0).text, "ILLEGAL HARDWARE CONFIGURATION!");
  const Lines mon = rig->Mon();
  // The last two monitor lines: the hardware message, then the abort.
  EXPECT_EQ(Lines(mon.end() - 2, mon.end()), (Lines{"## Illegal QXK-1 hardware configuration", "QxkVer: Abort"}));
}

TEST_F(SimInitTest, MaximumFieldOutOfRange) {
  Start({"--max-fields", "751,355,220"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  // The text as the program shows it, spelling included.
  EXPECT_EQ(rig->ui.boxes.at(0).text, "MAXIMUN FIELD ERROR");
}

TEST_F(SimInitTest, SilenceIsNoReply) {
  Start({"--fault", "after 0 a silence"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  EXPECT_EQ(rig->ui.boxes.at(0).title, "Communication error");
  EXPECT_EQ(rig->link.last().restext, "## NO MESSAGE RECEIVED");
}

TEST_F(SimInitTest, IllegalReplyDeactivatesUnit) {
  Start({"--fault", "after 0 chr1 illegal"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  EXPECT_EQ(rig->ui.boxes.at(0).title, "Critical error");
  EXPECT_EQ(sim.get("active"), "0");
  const Lines mon = rig->Mon();
  // Second to last, because the file ends with an empty entry after its final CR-LF.
  EXPECT_EQ(mon[mon.size() - 2], "Aborted by Sumer Cmd |  TT:TT:TT");
}

TEST_F(SimInitTest, DeviceGone) {
  Start({"--fault", "after 0 z gone"});
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  // Compares only the first 24 characters of the message.
  EXPECT_EQ(rig->ui.boxes.at(0).text.substr(0, 24), "## USB WAS DISCONNECTED!");
  EXPECT_FALSE(rig->link.connected());
}

}  // namespace
}  // namespace quirel::testing
