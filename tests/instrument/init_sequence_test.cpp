// SPDX-License-Identifier: GPL-3.0-or-later
// The initialisation sequence against a scripted bridge in fake time: the
// normal paths and every failure branch, with the exact monitor-file lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "instrument_fixture.h"
#include "link/text_format.h"
#include "tests/support/bridge_access.h"
#include "tests/support/size_limit.h"

namespace quirel::testing {
namespace {

using Lines = std::vector<std::string>;

class InitTest : public ::testing::Test {
 protected:
  // Fields are built in declaration order: clock, port, rig, view, then ops, which must exist
  // before seq is given it. instrumentOn lists the ports on which the instrument answers; here
  // only port 1 does.
  InitTest() : port(clock), rig(port, clock), seq(ops, rig.config, rig.host, view) {
    port.instrumentOn = {1};
    bridge.Install(port);
  }

  InitSequence::Outcome Run() { return seq.Run(); }
  // Step names of the view's rows, in the order the sequence added them.
  std::vector<std::string> Steps() const {
    std::vector<std::string> out;
    for (const auto& r : view.rows) out.push_back(r.step);
    return out;
  }
  // True if the exact command was written at any time during the run.
  bool Sent(const std::string& cmd) const {
    return std::find(port.commands.begin(), port.commands.end(), cmd) != port.commands.end();
  }

  FakeClock clock;
  FakePort port;
  Rig rig;
  RecordingView view;
  Bridge ops{BridgeTestAccess::Make(rig.link)};
  InitSequence seq;
  // The sequence reads the bridge's fields when each command arrives, so tests change firmware,
  // unit, temp, water or overrides before calling Run.
  FakeBridge bridge;
  // The sequence's supervision steps go through the executor's bridge.
  testing::PlanTurn inPlan{rig.exec};
};

// The first two monitor-file lines after a connection on COM1; every expected monitor listing for
// a connected run starts with them.
const Lines kConnected = {"QUIREL 1.0.0  COM1", "-----------------"};

TEST_F(InitTest, FurnacePathEndsReady) {
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "-> TESTING CONNECTION: COM1", "-> INSTRUMENT CONNECTION", "-> FIRMWARE VERSION",
                         "-> LISTING MAX FIELDS", "-> SETTING AUTO RANGE", "-> SETTING FREQUENCY", "-> SETTING FIELD",
                         "-> ZEROING", "-> ACTIVATING TQ UNIT", "-> TESTING TEMPERATURE SENSOR",
                         "-> TESTING COOLING WATER"}));
  // Every row is green except unit activation, which takes the furnace colour. The connection
  // row's colour is not checked.
  for (const auto& r : view.rows) {
    if (r.step == "-> TESTING CONNECTION: COM1") continue;
    const unsigned want = r.step == "-> ACTIVATING TQ UNIT" ? rowcolor::kFurnace : rowcolor::kGreen;
    EXPECT_EQ(r.rgb, want) << r.step;
  }
  EXPECT_EQ(view.Find("-> FIRMWARE VERSION")->outcome, "** QXK1-FB  20 Nov 2008 IN1");
  EXPECT_EQ(view.Find("-> SETTING FREQUENCY")->outcome, "** FREQ F1 (976 Hz)");
  EXPECT_EQ(view.Find("-> SETTING FIELD")->outcome, "** FIELD 200 A/m");
  // 1102 - 16 = 1086 tenths of an ohm: 22.08 degC.
  EXPECT_EQ(view.Find("-> TESTING TEMPERATURE SENSOR")->outcome, "** TEMPERATURE SENSOR OK - T = 22.1 \u00B0C");
  EXPECT_EQ(view.Find("-> TESTING COOLING WATER")->outcome, "** COOLING WATER OK - WATER FLOW = 1.20 l/min");
  EXPECT_EQ(view.warning.first, "QXK1 and TQ4 WAS SUCCESSFULLY INITIALIZED");
  EXPECT_EQ(view.warning.second, "-> WAIT AT LEAST 10 min TO ELIMINATE COIL DRIFT");
  EXPECT_EQ(view.warningColor, 0x008000u);
  EXPECT_TRUE(view.finished);

  const SharedState& s = rig.s;
  EXPECT_TRUE(s.unitok);
  EXPECT_EQ(s.unit, &Furnace_Unit());
  EXPECT_TRUE(rig.link.connected());
  EXPECT_FALSE(rig.link.offline());
  EXPECT_EQ(s.fwvar, "FB");
  EXPECT_EQ(s.hwcode, 0);
  // The firmware date counts each month as 30 days and each year as 365: 20 + 30*11 + 365*2008 for
  // "20 Nov 2008".
  EXPECT_EQ(s.fwdate, 20 + 30 * 11 + 365 * 2008);
  EXPECT_EQ(s.facset, 1);
  // Taken from "** MAX   710   355   220": index 0 is unused and indexes 1 to 3 are the three
  // frequencies.
  EXPECT_EQ(s.fieldmax, (PerFreq<int>{0, 710, 355, 220}));
  EXPECT_EQ(s.gainnom, (PerFreq<float>{0, 2.8f, 0.25f, 0.65f}));
  EXPECT_FLOAT_EQ(s.gaintol, 0.35f);
  EXPECT_EQ(s.ifield, 200);
  EXPECT_FALSE(s.udopt);  // FB with option code 1: no up/down mechanism
  EXPECT_NEAR(s.temp, 22.08f, 0.005f);
  EXPECT_FLOAT_EQ(s.water, 1.2f);
  EXPECT_FLOAT_EQ(s.heatv, 15.0f);
  EXPECT_FLOAT_EQ(s.heata, 1.67f);
  EXPECT_FLOAT_EQ(s.heathm, 25.0f);
  EXPECT_FLOAT_EQ(s.heatlvl, 100.0f);

  EXPECT_EQ(rig.main.statusColor, rowcolor::kFurnace);
  EXPECT_TRUE(rig.main.testLoop);
  EXPECT_TRUE(rig.main.ready);
  EXPECT_EQ(rig.main.calls, (std::vector<std::string>{"Status_Display(True)", "Ready(True)"}));
  EXPECT_EQ(rig.armed, 600.0f);
  EXPECT_EQ(rig.main.labels[1].text, "22.1 \u00B0C");
  EXPECT_EQ(rig.main.labels[2].text, "15.00 V");
  EXPECT_EQ(rig.main.labels[3].text, "1.67 A");
  EXPECT_EQ(rig.main.labels[4].text, "1.20 l/min");
  EXPECT_EQ(rig.ui.panels[4], "F1");
  EXPECT_EQ(rig.ui.tips[4], "Operating frequency: 976 Hz");

  // After the connection lines come the firmware reply, the FACSET and saved IN lines, the
  // maximum-field line and the unit reply, in that order.
  Lines want = kConnected;
  want.insert(want.end(), {"** QXK1-FB  20 Nov 2008 IN1", "   FACSET:0", "   IN sav:1", "** MAX   710   355   220",
                           "** TQ FURNACE ACTIVATED"});
  EXPECT_EQ(rig.Mon(), want);
  EXPECT_TRUE(rig.Mon2().empty() || rig.Mon2() == Lines{""});
  // Special modes are left before the maximum fields, the frequency preamble
  // precedes the frequency command, heating is never set.
  EXPECT_TRUE(Sent("\x14") && Sent("\x03") && Sent("\x08") && Sent(std::string("\x06") + "1"));
  EXPECT_FALSE(Sent("|"));
  // No command starting with 'H' is written, so the heating is never set.
  for (const auto& c : port.commands) EXPECT_NE(c[0], 'H') << c;
}

TEST_F(InitTest, CryostatPathSkipsWater) {
  bridge.unit = "** TQ CRYOSTAT ACTIVATED";
  bridge.temp = "** S.TEMP  0248 dOhm";  // 23.2 ohm: about -189 degC
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_EQ(rig.s.unit, &Cryostat_Unit());
  EXPECT_TRUE(rig.s.unitok);
  EXPECT_EQ(view.Find("-> ACTIVATING TQ UNIT")->rgb, rowcolor::kCryostat);
  EXPECT_EQ(rig.main.statusColor, rowcolor::kCryostat);
  EXPECT_EQ(view.Find("-> TESTING COOLING WATER"), nullptr);
  EXPECT_FALSE(Sent("\x17"));
  EXPECT_LT(rig.s.temp, -185.0f);
  // Only the text up to the first decimal digit is compared, so the exact reading is not pinned.
  EXPECT_EQ(view.Find("-> TESTING TEMPERATURE SENSOR")->outcome.substr(0, 36),
            "** TEMPERATURE SENSOR OK - T = -189.");
  EXPECT_TRUE(rig.main.ready);
}

// With no port answering, ports COM1 to COM16 are each tried and each logged as failed, then one
// RS-232 error line is written. The operator sees a single message box.
TEST_F(InitTest, NoInstrumentCancelGoesOffline) {
  port.instrumentOn.clear();
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  EXPECT_TRUE(rig.link.offline());
  EXPECT_FALSE(rig.link.connected());
  ASSERT_EQ(rig.ui.boxes.size(), 1u);
  EXPECT_EQ(rig.ui.boxes[0].text, "Instrument is NOT CONNECTED and/or SWITCHED OFF!");
  Lines want;
  for (int com = 1; com <= 16; ++com) want.push_back("## Communication port COM" + std::to_string(com) + " failed");
  want.push_back("## RS-232 Communication Error");
  EXPECT_EQ(rig.Mon(), want);
  EXPECT_EQ(view.warning.first, "QXK1 WAS NOT SUCCESSFULLY INITIALIZED!");
  EXPECT_FALSE(rig.main.testLoop);
}

struct BadFirmware {
  const char* name;
  std::string reply;
};

class InitFirmwareTest : public InitTest, public ::testing::WithParamInterface<BadFirmware> {};

TEST_P(InitFirmwareTest, IllegalHardwareGoesOffline) {
  bridge.firmware = GetParam().reply;
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  EXPECT_TRUE(rig.link.offline());
  ASSERT_EQ(rig.ui.boxes.size(), 1u);
  EXPECT_EQ(rig.ui.boxes[0].title, "Critical error");
  EXPECT_EQ(rig.ui.boxes[0].text, "ILLEGAL HARDWARE CONFIGURATION!");
  EXPECT_EQ(rig.ui.panels[3], "## ILLEGAL HARDWARE CONFIGURATION");
  Lines want = kConnected;
  // An error reply adds two lines first: the command with its decimal byte value, then the reply
  // with its length (14 for "## BAD COMMAND") and the time placeholder.
  if (GetParam().reply.rfind("##", 0) == 0)
    want.insert(want.end(), {"Cmd: \x10 Dec: 16", GetParam().reply + "  Len: 14  TT:TT:TT"});
  want.insert(want.end(), {GetParam().reply, "   FACSET:0", "   IN sav:1", "## Illegal QXK-1 hardware configuration",
                           "QxkVer: Abort"});
  EXPECT_EQ(rig.Mon(), want);
  // "M" is never sent, so the sequence stops before the "LISTING MAX FIELDS" step.
  EXPECT_FALSE(Sent("M"));
}

// Each case breaks the firmware line differently: a bad digit after IN, a lowercase or unknown
// variant, a reply cut short or empty, and an error reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, InitFirmwareTest,
    ::testing::Values(BadFirmware{"FactoryX", "** QXK1-FB  20 Nov 2008 INx"},
                      BadFirmware{"VariantXX", "** QXK1-xx  20 Nov 2008 IN1"},
                      BadFirmware{"UnknownVariant", "** QXK1-ZZ  20 Nov 2008 IN1"},
                      BadFirmware{"Short", "** QXK"}, BadFirmware{"Empty", ""},
                      BadFirmware{"ErrorReply", "## BAD COMMAND"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The firmware reports IN0 while the saved set is 1, so record 14 is rewritten. Records are 50
// bytes, which puts record 14 at offset 13*50. Each frequency's gain and calibration date are
// reset, and the nominal gains and tolerance switch to other values.
TEST_F(InitTest, FactorySetChangeRewritesRecordAndResetsCalibrations) {
  bridge.firmware = "** QXK1-FB  20 Nov 2008 IN0";
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_EQ(rig.s.facset, 0);
  EXPECT_EQ(rig.s.facsetsav, 0);
  const std::string cfg = platform::ReadFile(rig.config.path()).value_or("");
  EXPECT_EQ(cfg.substr(13 * 50, 50), Config::Record(14, 1, "FACTORY SET"));
  for (int f = 1; f <= 3; ++f) {
    EXPECT_EQ(rig.s.gainb[static_cast<std::size_t>(f)], 0.0f);
    EXPECT_EQ(rig.s.caldate[static_cast<std::size_t>(f)], QDate(2000, 1, 1));
  }
  EXPECT_EQ(rig.s.gainnom, (PerFreq<float>{0, 3.5f, 0.6f, 0.9f}));
  EXPECT_FLOAT_EQ(rig.s.gaintol, 0.2f);
}

// The factory set changes on a full disk: the calibrations are void in
// memory, the file keeps every byte, and the operator is told.
TEST_F(InitTest, FactorySetChangeOnAFullDiskIsToldAndKeepsTheFile) {
  bridge.firmware = "** QXK1-FB  20 Nov 2008 IN0";
  const std::string before = platform::ReadFile(rig.config.path()).value_or("");
  ASSERT_FALSE(before.empty());
  std::remove(rig.link.files().monfile.c_str());
  // Runs Run with a file-size limit one byte below the configuration file, so rewriting that file
  // fails with EFBIG. The lambda returns each "Configuration file" box text followed by "|", then
  // "void" or "kept" according to whether all three gains are zero.
  const auto out = test::RunWithFileSizeLimit(before.size() - 1, [&] {
    if (Run() != InitSequence::Outcome::Finished) return std::string("not finished");
    std::string told;
    for (const auto& b : rig.ui.boxes)
      if (b.title == "Configuration file") told += b.text + "|";
    return told + (rig.s.gainb[1] == 0.0f && rig.s.gainb[2] == 0.0f && rig.s.gainb[3] == 0.0f ? "void" : "kept");
  });
  ASSERT_TRUE(out.exited);
  EXPECT_NE(out.text.find("THE FACTORY SET COULD NOT BE STORED IN THE CONFIGURATION FILE!\r\n\r\n" + rig.config.path() +
                          ": " + std::strerror(EFBIG)),
            std::string::npos)
      << out.text;
  // The last four characters show the gains were voided in memory even though the file could not
  // be written.
  EXPECT_EQ(out.text.substr(out.text.size() - 4), "void");
  EXPECT_EQ(platform::ReadFile(rig.config.path()).value_or(""), before);
  const Lines mon = rig.Mon();
  EXPECT_NE(std::find_if(mon.begin(), mon.end(),
                         [](const std::string& l) { return l.rfind("## THE FACTORY SET COULD NOT BE STORED", 0) == 0; }),
            mon.end());
}

struct MaxCase {
  const char* name;
  std::string variant;
  std::string line;
  bool ok;
};

class InitMaxFieldTest : public InitTest, public ::testing::WithParamInterface<MaxCase> {};

// The variant string sits between "QXK1-" and the date, so "B " keeps the date column aligned.
TEST_P(InitMaxFieldTest, Range) {
  const MaxCase& c = GetParam();
  bridge.firmware = "** QXK1-" + c.variant + "  20 Nov 2008 IN1";
  bridge.maxFields = c.line;
  // Variants not starting with 'F' get their own configuration text before the run.
  if (c.variant[0] != 'F') rig.WriteConfig(ConfigText(1, "14"));
  const auto out = Run();
  EXPECT_EQ(out, c.ok ? InitSequence::Outcome::Finished : InitSequence::Outcome::Offline);
  if (!c.ok) {
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].title, "Critial error");
    EXPECT_EQ(rig.ui.boxes[0].text, "MAXIMUN FIELD ERROR");
    const Lines mon = rig.Mon();
    ASSERT_GE(mon.size(), 3u);
    // A failure ends the monitor file with the maximum line itself, then the hardware error and
    // the maximum-field error.
    EXPECT_EQ(Lines(mon.end() - 3, mon.end()),
              (Lines{c.line, "## Illegal QXK-1 hardware configuration", "## QXK Maximun Field Error"}));
    // "a" is never sent: the sequence stops before the auto-range step.
    EXPECT_FALSE(Sent("a"));
  }
}

// The cases bound each limit: frequency 1 accepts 700 to 750 (699 and 751 fail), frequency 2
// rejects 339, and frequency 3 rejects 241. The single-frequency variant "B " passes with zeros
// for frequencies 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Lines, InitMaxFieldTest,
    ::testing::Values(MaxCase{"Nominal", "FB", "** MAX   710   355   220", true},
                      MaxCase{"Limits", "FB", "** MAX   700   340   240", true},
                      MaxCase{"F1At750", "FB", "** MAX   750   380   200", true},
                      MaxCase{"F1At751", "FB", "** MAX   751   355   220", false},
                      MaxCase{"F1At699", "FB", "** MAX   699   355   220", false},
                      MaxCase{"F2Low", "FA", "** MAX   710   339   220", false},
                      MaxCase{"F3High", "FB", "** MAX   710   355   241", false},
                      MaxCase{"SingleIgnoresF2F3", "B ", "** MAX   710     0     0", true},
                      MaxCase{"Short", "FB", "** MAX   710", false},
                      MaxCase{"Garbage", "FB", "** MAX   abc   def   ghi", false},
                      MaxCase{"ErrorReply", "FB", "## BAD COMMAND", false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A single-frequency instrument sets freqdis and freq1only and hardware code 4. It gets no
// frequency row and sends no frequency command.
TEST_F(InitTest, SingleFrequencyInstrumentSkipsFrequency) {
  bridge.firmware = "** QXK1-B   20 Nov 2008 IN1";
  rig.WriteConfig(ConfigText(1, "14"));
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_TRUE(rig.s.freqdis);
  EXPECT_TRUE(rig.s.freq1only);
  EXPECT_EQ(rig.s.hwcode, 4);
  EXPECT_EQ(view.Find("-> SETTING FREQUENCY"), nullptr);
  EXPECT_FALSE(Sent(std::string("\x06") + "1"));
}

TEST_F(InitTest, UpDownMechanismOk) {
  bridge.firmware = "** QXK1-FA  20 Nov 2008 IN1";
  rig.WriteConfig(ConfigText(1, "11"));
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  const auto* row = view.Find("-> TESTING UP/DOWN MECHANISM");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->outcome.substr(0, 35), "** UP/DOWN MECHANISM OK - UP TIME: ");
  EXPECT_EQ(row->rgb, rowcolor::kGreen);
  EXPECT_TRUE(rig.s.udenb);
  EXPECT_TRUE(rig.s.udopt);
  // The down movement is stopped with Chr(27) before the timed round trip.
  const std::string downThenStop[] = {"d", "\x1b"};
  // Finds the first "d" that is directly followed by the escape byte.
  const auto down = std::search(port.commands.begin(), port.commands.end(), std::begin(downThenStop), std::end(downThenStop));
  ASSERT_NE(down, port.commands.end());
  const auto esc = down + 1;
  // The five commands from that "d" on: down, stop, a second down, up, then "z".
  EXPECT_EQ(Lines(esc - 1, esc + 4), (Lines{"d", "\x1b", "d", "u", "z"}));
}

// A holder failure paints the up/down row red and adds a furnace-coloured disabling row. It clears
// both up/down flags and logs an opto error line, yet the panel still ends ready.
TEST_F(InitTest, UpDownOptoErrorDisablesUpDown) {
  bridge.firmware = "** QXK1-FA  20 Nov 2008 IN1";
  bridge.holderFails = true;
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_EQ(view.Find("-> TESTING UP/DOWN MECHANISM")->outcome, "## UP/DOWN OPTO ERROR");
  EXPECT_EQ(view.Find("-> TESTING UP/DOWN MECHANISM")->rgb, rowcolor::kRed);
  const auto* dis = view.Find("-> DISABLING UP/DOWN");
  ASSERT_NE(dis, nullptr);
  EXPECT_EQ(dis->outcome, "** Up/Down DISABLED");
  EXPECT_EQ(dis->rgb, rowcolor::kFurnace);
  EXPECT_FALSE(rig.s.udenb);
  EXPECT_FALSE(rig.s.udopt);
  const Lines mon = rig.Mon();
  EXPECT_NE(std::find(mon.begin(), mon.end(), "## Up/Down OPTO ERROR !"), mon.end());
  EXPECT_TRUE(rig.main.ready);  // the run may go on without the holder
}

// An error reply to the first "u" is reported as an opto error, not a motor error.
TEST_F(InitTest, UpDownErrorOnFirstUpIsOpto) {
  bridge.firmware = "** QXK1-FA  20 Nov 2008 IN1";
  bridge.overrides["u"] = "## BAD OPTO SENSOR";
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_EQ(view.Find("-> TESTING UP/DOWN MECHANISM")->outcome, "## UP/DOWN OPTO ERROR");
}

// The first "d" is the one stopped with the escape byte; an error on the second "d" gives a motor
// error that shows no up time.
TEST_F(InitTest, UpDownMotorErrorWithoutTime) {
  bridge.firmware = "** QXK1-FA  20 Nov 2008 IN1";
  int downs = 0;
  port.SetResponder([&](const std::string& cmd, FakePort& p) {
    if (cmd == "d" && ++downs == 2) {
      p.Deliver("## BAD MOTOR\r\n", 0.05);
      return;
    }
    bridge.Answer(cmd, p);
  });
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_EQ(view.Find("-> TESTING UP/DOWN MECHANISM")->outcome, "## UP/DOWN MOTOR ERROR");
  const Lines mon = rig.Mon();
  EXPECT_NE(std::find(mon.begin(), mon.end(), "## Up/Down MOTOR ERROR !"), mon.end());
  EXPECT_NE(view.Find("-> DISABLING UP/DOWN"), nullptr);
}

// The second "u" gets an error reply after 2.0 fake seconds, so the motor error carries an up time
// of about 2 s. That time is read from column 41 on.
TEST_F(InitTest, UpDownMotorErrorWithTime) {
  bridge.firmware = "** QXK1-FA  20 Nov 2008 IN1";
  int ups = 0;
  port.SetResponder([&](const std::string& cmd, FakePort& p) {
    if (cmd == "u" && ++ups == 2) {
      p.Deliver("## BAD MOTOR\r\n", 2.0);
      return;
    }
    bridge.Answer(cmd, p);
  });
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  const std::string out = view.Find("-> TESTING UP/DOWN MECHANISM")->outcome;
  EXPECT_EQ(out.substr(0, 41), "## UP/DOWN MOTOR ERROR          UP TIME: ");
  EXPECT_EQ(out.substr(out.size() - 2), " s");
  EXPECT_NEAR(Val(out.substr(41)), 2.0, 0.1);
}

// A zeroing error still lets the sequence finish, but it sets zeroFailed, paints the zeroing row
// red and leaves the panel not ready.
TEST_F(InitTest, ZeroingErrorLeavesPanelNotReady) {
  bridge.overrides["z"] = "## ZERO ERROR";
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_TRUE(seq.zeroFailed());
  EXPECT_EQ(view.Find("-> ZEROING")->rgb, rowcolor::kRed);
  EXPECT_FALSE(rig.main.ready);
  const Lines mon = rig.Mon();
  EXPECT_EQ(Lines(mon.begin() + 6, mon.begin() + 10),
            (Lines{"Cmd: z Dec: 122", "## ZERO ERROR  Len: 13  TT:TT:TT", "## ZERO ERROR", "** TQ FURNACE ACTIVATED"}));
}

// Only the first "^" gets the unrecognised reply. The Retry answer in the box repeats activation,
// which then succeeds.
TEST_F(InitTest, UnitNotRecognisedRetryThenFurnace) {
  int activations = 0;
  port.SetResponder([&](const std::string& cmd, FakePort& p) {
    if (cmd == "^" && ++activations == 1) {
      p.Deliver("** TQ FURNACE\r\n", 0.05);  // without the trailing space: not recognised
      return;
    }
    bridge.Answer(cmd, p);
  });
  rig.ui.answers = {mb::Retry};
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  ASSERT_EQ(rig.ui.boxes.size(), 1u);
  EXPECT_EQ(rig.ui.boxes[0].text, "LABORATORY POWER SUPPLY ERROR!");
  EXPECT_EQ(rig.ui.boxes[0].style, mb::RetryCancel | mb::Critical);
  int rows = 0;
  for (const auto& r : view.rows)
    if (r.step == "-> ACTIVATING TQ UNIT") ++rows;
  EXPECT_EQ(rows, 2);
  // Row 8 is the first "-> ACTIVATING TQ UNIT" row, the unrecognised attempt, and it stays white.
  EXPECT_EQ(view.rows[8].rgb, rowcolor::kWhite);
  EXPECT_TRUE(rig.s.unitok);
  EXPECT_EQ(view.warning.first, "QXK1 and TQ4 WAS SUCCESSFULLY INITIALIZED");
}

// Cancel in the box sends the deactivation "|" and goes off-line. It disables OK, unloads the view
// once and shows the red warning pair. The only main-window call is Form_Clear.
TEST_F(InitTest, UnitNotRecognisedCancelDeactivatesAndGoesOffline) {
  bridge.unit = "** TQ NO UNIT FOUND";
  rig.ui.answers = {mb::Cancel};
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  EXPECT_FALSE(rig.s.unitok);
  EXPECT_TRUE(rig.link.offline());
  EXPECT_FALSE(view.okEnabled);
  EXPECT_EQ(view.unloads, 1);
  EXPECT_EQ(view.warning.first, "TEMPERATURE CONTROL UNIT WAS NOT SUCCESSFULLY INITIALIZED!");
  EXPECT_EQ(view.warning.second, "-> SWITCH ON AND/OR CHECK LABORATORY POWER SUPPLY");
  EXPECT_EQ(view.warningColor, 0xFF0000u);
  EXPECT_TRUE(Sent("|"));
  const Lines mon = rig.Mon();
  // The deactivation is logged with its decimal value 124, then the "Aborted by Sumer" line and an
  // empty line; the second monitor file gets the command line too.
  EXPECT_EQ(Lines(mon.end() - 4, mon.end()),
            (Lines{"** TQ NO UNIT FOUND", "TT:TT:TT Cmd: | Dec: 124", "Aborted by Sumer Cmd |  TT:TT:TT", ""}));
  EXPECT_EQ(rig.Mon2(), (Lines{"", "TT:TT:TT Cmd: | Dec: 124"}));
  EXPECT_EQ(rig.main.calls, (Lines{"Form_Clear"}));
}

// When "|" gets no answer, a second box reports the communication error. The monitor shows the
// no-message line with its time placeholder instead of the abort line.
TEST_F(InitTest, UnitNotRecognisedCancelPassesALostLinkToTheCommunicationError) {
  bridge.unit = "** TQ NO UNIT FOUND";
  bridge.overrides["|"] = "";  // the deactivation gets no answer
  rig.ui.answers = {mb::Cancel};
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  EXPECT_TRUE(rig.link.offline());
  ASSERT_EQ(rig.ui.boxes.size(), 2u);
  EXPECT_EQ(rig.ui.boxes[1].title, "Communication error");
  EXPECT_EQ(rig.ui.boxes[1].text.substr(0, 22), "## NO MESSAGE RECEIVED");
  const Lines mon = rig.Mon();
  EXPECT_EQ(std::count(mon.begin(), mon.end(), "Aborted by Sumer Cmd |  TT:TT:TT"), 0);
  EXPECT_NE(std::find(mon.begin(), mon.end(), "## NO MESSAGE RECEIVEDTT:TT:TT"), mon.end());
}

struct AutoRangeCase {
  const char* name;
  const char* reply;
  unsigned rgb;
};

class InitAutoRangeTest : public InitTest, public ::testing::WithParamInterface<AutoRangeCase> {};

// A refused auto range keeps its red row: a green row beside a "##" reply
// would report the refusal as a pass.
TEST_P(InitAutoRangeTest, RowIsGreenOnlyWhenTheBridgeAgrees) {
  const AutoRangeCase& c = GetParam();
  // The reply given to "a" is also the text expected in the auto-range row.
  bridge.overrides["a"] = c.reply;
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  const auto* row = view.Find("-> SETTING AUTO RANGE");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->outcome, c.reply);
  EXPECT_EQ(row->rgb, c.rgb);
}

INSTANTIATE_TEST_SUITE_P(Replies, InitAutoRangeTest,
                         ::testing::Values(AutoRangeCase{"Agreed", "** AUTO RANGE", rowcolor::kGreen},
                                           AutoRangeCase{"Refused", "## RANGE NOT SET", rowcolor::kRed}),
                         [](const auto& tp) { return std::string(tp.param.name); });

struct SensorCase {
  const char* name;
  std::string reply;
};

class InitSensorTest : public InitTest, public ::testing::WithParamInterface<SensorCase> {};

// A sensor fault paints the row red, sets temperr, zeroes temp, puts "TEMP. ERROR" on label 1 and
// leaves the panel not ready. The unit itself stays recognised.
TEST_P(InitSensorTest, SensorFaultRowRedNotReady) {
  bridge.temp = GetParam().reply;
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  const auto* row = view.Find("-> TESTING TEMPERATURE SENSOR");
  EXPECT_EQ(row->outcome, "## TEMP. SENSOR ERROR OR SENSOR NOT CONNECTED");
  EXPECT_EQ(row->rgb, rowcolor::kRed);
  EXPECT_TRUE(rig.s.temperr);
  EXPECT_EQ(rig.s.temp, 0.0f);
  EXPECT_EQ(rig.main.labels[1].text, "TEMP. ERROR");
  EXPECT_FALSE(rig.main.ready);
  EXPECT_TRUE(rig.s.unitok);
}

// Faults cover out-of-range readings (99999, 12, 200 and 4000 in the same units), a reading
// without its unit, digits that are not a number, and an error reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, InitSensorTest,
    ::testing::Values(SensorCase{"Open", "** S.TEMP 99999 dOhm"}, SensorCase{"Short", "** S.TEMP    12 dOhm"},
                      SensorCase{"Raw200", "** S.TEMP   200 dOhm"}, SensorCase{"Raw4000", "** S.TEMP  4000 dOhm"},
                      SensorCase{"FifteenChars", "** S.TEMP  1102"}, SensorCase{"NotANumber", "** S.TEMP  abcd dOhm"},
                      SensorCase{"ErrorReply", "## BAD SENSOR"}),
    [](const auto& tp) { return std::string(tp.param.name); });

struct WaterCase {
  const char* name;
  std::string reply;
  unsigned rgb;
  std::string outcome;
  bool ready;
};

class InitWaterTest : public InitTest, public ::testing::WithParamInterface<WaterCase> {};

TEST_P(InitWaterTest, WaterRow) {
  const WaterCase& c = GetParam();
  bridge.water = c.reply;
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  const auto* row = view.Find("-> TESTING COOLING WATER");
  EXPECT_EQ(row->outcome, c.outcome);
  EXPECT_EQ(row->rgb, c.rgb);
  EXPECT_EQ(rig.main.ready, c.ready);
}

// 0.50 l/min is the lowest good flow and 0.49 turns the row red. A low flow still leaves the panel
// ready, while an error reply or an unreadable line does not; the unreadable line is shown as
// 0.00.
INSTANTIATE_TEST_SUITE_P(
    Replies, InitWaterTest,
    ::testing::Values(
        WaterCase{"Exactly05", "Water flow 0.50 l/min", rowcolor::kGreen, "** COOLING WATER OK - WATER FLOW = 0.50 l/min", true},
        WaterCase{"Low049", "Water flow 0.49 l/min", rowcolor::kRed, "## BAD COOLING - WATER FLOW = 0.49 l/min", true},
        WaterCase{"None", "Water flow 0.00 l/min", rowcolor::kRed, "## BAD COOLING - WATER FLOW = 0.00 l/min", true},
        WaterCase{"ErrorReply", "## BAD WATER FLOW", rowcolor::kRed, "## BAD WATER FLOW", false},
        WaterCase{"Unreadable", "Water flow", rowcolor::kRed, "## BAD COOLING - WATER FLOW = 0.00 l/min", false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// An error reply to the heating query sets heatbad, and the sequence still finishes.
TEST_F(InitTest, HeatingErrorReplySetsHeatbad) {
  bridge.heat = "## BAD HEATING";
  ASSERT_EQ(Run(), InitSequence::Outcome::Finished);
  EXPECT_TRUE(rig.s.heatbad);
}

// A refused field ends the run off-line with a critical box and sends the deactivation "|". The
// monitor file records the failed "F200", a Comm_Error block with the reply's length and hex
// bytes, and then the deactivation.
TEST_F(InitTest, FieldRefusedIsIllegalAndDeactivates) {
  bridge.overrides["F200"] = "## BAD FIELD";
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  EXPECT_TRUE(rig.link.offline());
  ASSERT_FALSE(rig.ui.boxes.empty());
  EXPECT_EQ(rig.ui.boxes[0].title, "Critical error");
  EXPECT_EQ(rig.ui.boxes[0].text.substr(0, 26), "## ERROR IN SETTING FIELD!");
  EXPECT_TRUE(Sent("|"));
  Lines want = kConnected;
  want.insert(want.end(), {"** QXK1-FB  20 Nov 2008 IN1", "   FACSET:0", "   IN sav:1", "** MAX   710   355   220",
                           "Cmd: F200 Dec: 70", "## BAD FIELD  Len: 12  TT:TT:TT",
                           // Comm_Error names the last bytes written: the digits of "F200".
                           "Cmd: 200 Dec: 50", "## ERROR IN SETTING FIELD!TT:TT:TT", "## BAD FIELD", "Length : 12",
                           "Hex format: ", "23 23 20 42 41 44 20 46 49 45 4C 44 ", "", "TT:TT:TT Cmd: | Dec: 124",
                           "Aborted by Sumer Cmd |  TT:TT:TT", ""});
  EXPECT_EQ(rig.Mon(), want);
}

// A silent reply to "a" is a communication error with the no-message text. It sends the link
// off-line in under 60 fake seconds, so the wait for an answer is bounded.
TEST_F(InitTest, SilentBridgeIsNoReply) {
  bridge.overrides["a"] = "";
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  ASSERT_FALSE(rig.ui.boxes.empty());
  EXPECT_EQ(rig.ui.boxes[0].title, "Communication error");
  EXPECT_EQ(rig.link.last().restext, "## NO MESSAGE RECEIVED");
  EXPECT_TRUE(rig.link.offline());
  EXPECT_LT(clock.total_waited(), 60.0);
}

// An abort at 4 fake seconds, before any unit is activated, sends no "|". The monitor file still
// ends with the abort line and an empty line.
TEST_F(InitTest, AbortBeforeUnitDoesNotDeactivate) {
  clock.At(clock.now() + 4.0, [&] { seq.Abort(); });
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  EXPECT_FALSE(Sent("|"));
  EXPECT_EQ(rig.Mon().back(), "");
  EXPECT_EQ(rig.Mon()[rig.Mon().size() - 2], "Aborted by Sumer Cmd |  TT:TT:TT");
  EXPECT_FALSE(rig.main.testLoop);
  EXPECT_FALSE(view.okEnabled);
}

TEST_F(InitTest, AbortAfterUnitDeactivatesIt) {
  bool aborted = false;
  // Abort is scheduled 0.2 s after the first "T" is answered; the test expects that moment to fall
  // after unit activation, so the deactivation "|" is sent.
  port.SetResponder([&](const std::string& cmd, FakePort& p) {
    bridge.Answer(cmd, p);
    if (cmd == "T" && !aborted) {
      aborted = true;
      clock.At(clock.now() + 0.2, [&] { seq.Abort(); });
    }
  });
  ASSERT_EQ(Run(), InitSequence::Outcome::Offline);
  EXPECT_TRUE(Sent("|"));
  EXPECT_TRUE(rig.link.offline());
  EXPECT_FALSE(rig.main.testLoop);
  EXPECT_FALSE(view.finished);
}

// The date is day + 30*month + 365*year. An unknown or misspelt month adds nothing, and a reply
// too short to hold a date gives 0.
TEST(FwDate, Months) {
  EXPECT_EQ(Fw_Date("** QXK1-FB  01 Jan 2000 IN1"), 1 + 30 + 365 * 2000);
  EXPECT_EQ(Fw_Date("** QXK1-FB  31 Dec 2009 IN1"), 31 + 360 + 365 * 2009);
  EXPECT_EQ(Fw_Date("** QXK1-FB  12 Xyz 2009 IN1"), 12 + 365 * 2009);
  EXPECT_EQ(Fw_Date("** QXK1-FB  12 an  2009 IN1"), 12 + 365 * 2009);
  EXPECT_EQ(Fw_Date("** QXK"), 0);
  // The one firmware whose up/down enabling takes long.
  EXPECT_EQ(Fw_Date("** QXK1-FB  22 Apr 2010 IN1"), 733792);
}

}  // namespace
}  // namespace quirel::testing
