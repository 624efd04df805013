// SPDX-License-Identifier: GPL-3.0-or-later
// SetField and SetFreq against a scripted bridge: the commands on the wire,
// the confirmation checks and the status panels.
#include <gtest/gtest.h>

#include "instrument_fixture.h"
#include "link/field_freq.h"
#include "tests/support/bridge_access.h"
#include "tests/support/link_access.h"

namespace quirel::testing {
namespace {

class FieldFreqTest : public ::testing::Test {
 protected:
  // Opens fake port 1, marks the link connected, then installs the scripted bridge so every
  // command gets a reply. SetField sends nothing while the link is off-line (see the off-line
  // test), so the connected flag must be set before any Field call.
  FieldFreqTest() : port(clock), rig(port, clock) {
    port.Open(1);
    rig.link.Set_Connected(true);
    bridge.Install(port);
  }
  // Turns a LinkError from SetField into -1 and keeps its number and text in error and errorText,
  // so one call lets a test check both the return value and the reported error.
  int Field(int f) {
    try {
      return SetField(ops, f);
    } catch (const LinkError& e) {
      error = e.number();
      errorText = e.what();
      return -1;
    }
  }
  // Declaration order is construction order: port takes clock, rig takes port and clock, and ops
  // is made from rig.link. Reordering these fields would pass constructors objects that are not
  // built yet.
  FakeClock clock;
  FakePort port;
  Rig rig;
  Bridge ops{BridgeTestAccess::Make(rig.link)};
  FakeBridge bridge;
  // Keeps the last error between calls; the stop test resets it before each case.
  int error = 0;
  std::string errorText;
};

struct CmdCase {
  int field;
  const char* cmd;
};

class FieldCommand : public ::testing::TestWithParam<CmdCase> {};

// Each command is "F" plus the field as three zero-padded digits, for example 5 gives "F005". The
// table also pins what happens out of range: 1000 and -5 both give "F200", while 710 passes
// through as "F710".
TEST_P(FieldCommand, ThreeDigits) { EXPECT_EQ(Bridge::FieldCommand(GetParam().field), GetParam().cmd); }

INSTANTIATE_TEST_SUITE_P(Table, FieldCommand,
                         ::testing::Values(CmdCase{5, "F005"}, CmdCase{50, "F050"}, CmdCase{200, "F200"},
                                           CmdCase{710, "F710"}, CmdCase{0, "F000"}, CmdCase{1000, "F200"},
                                           CmdCase{-5, "F200"}));

TEST_F(FieldFreqTest, SetFieldSendsLetterPauseDigitsAndReturnsConfirmed) {
  EXPECT_EQ(Field(50), 50);
  // "R" first, then "F", a 0.2 s pause, "050".
  ASSERT_GE(port.writes.size(), 3u);
  // The letter and the digits are the last two writes, so they are indexed from the end; earlier
  // writes carry the "R" state query.
  const std::size_t n = port.writes.size();
  EXPECT_EQ(port.writes[n - 2], "F");
  EXPECT_EQ(port.writes[n - 1], "050");
  // Write times come from the fake clock, so the 0.2 s pause is checked to within 0.02 s.
  EXPECT_NEAR(port.writeTimes[n - 1] - port.writeTimes[n - 2], 0.2, 0.02);
  EXPECT_EQ(port.commands.front(), "R");
  // The returned value is the confirmed field, and status panel 5 shows it with its unit.
  EXPECT_EQ(rig.ui.panels[5], "50 A/m");
}

struct ConfirmCase {
  const char* name;
  std::string reply;
  int ifreq;
  // reply is what the bridge answers to "F300", and ifreq is the frequency in force when SetField
  // runs.
  int expect;  // -1: error 778
};

class FieldConfirm : public FieldFreqTest, public ::testing::WithParamInterface<ConfirmCase> {};

// The confirmed value comes from the reply's digits, not from the request: with "** FIELD 002
// A/m", SetField(300) returns 2.
TEST_P(FieldConfirm, Checks) {
  const ConfirmCase& c = GetParam();
  // The upper limit depends on the frequency in force: at frequency 1, 700 is accepted and 701
  // refused, while at frequency 3, 201 is already refused.
  rig.s.ifreq = c.ifreq;
  // Preset to 123 so a refused reply can be seen to leave the field in force unchanged.
  rig.s.ifield = 123;
  bridge.overrides["F300"] = c.reply;
  const int got = Field(300);
  EXPECT_EQ(got, c.expect);
  if (c.expect < 0) {
    EXPECT_EQ(error, kErrIllegal);
    EXPECT_EQ(errorText, "## ERROR IN SETTING FIELD!");
    // A refused field leaves the one in force as it was.
    EXPECT_EQ(rig.s.ifield, 123);
  } else {
    EXPECT_EQ(rig.s.ifield, c.expect);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FieldConfirm,
    ::testing::Values(ConfirmCase{"Confirmed", "** FIELD 300 A/m", 1, 300},
                      ConfirmCase{"Two", "** FIELD 002 A/m", 1, 2},
                      ConfirmCase{"One", "** FIELD 001 A/m", 1, -1},
                      ConfirmCase{"AtMaximum", "** FIELD 700 A/m", 1, 700},
                      ConfirmCase{"AboveMaximum", "** FIELD 701 A/m", 1, -1},
                      ConfirmCase{"AboveMaximumF3", "** FIELD 201 A/m", 3, -1},
                      ConfirmCase{"ErrorReply", "## BAD FIELD", 1, -1},
                      ConfirmCase{"Short", "** FIELD", 1, -1},
                      ConfirmCase{"NotANumber", "** FIELD abc A/m", 1, -1}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(FieldFreqTest, SetFieldOfflineReturnsZeroAndSendsNothing) {
  LinkTestAccess::SetOffline(rig.link, true);
  rig.link.Cancel();  // what Set_Offline leaves
  // Set to 200 so the test can show that going off-line clears it to 0.
  rig.s.ifield = 200;
  EXPECT_EQ(Field(300), 0);
  EXPECT_TRUE(port.commands.empty());
  // Off-line no field is known.
  EXPECT_EQ(rig.s.ifield, 0);
}

struct StopCase {
  const char* name;
  double stopAfter;  // seconds after the call
  bool slowState;    // the "R" reply trickles in, one byte per 0.1 s
};

// A cancelled plan leaves the field unconfirmed: the caller must not take the
// requested value for the one in force.
TEST_F(FieldFreqTest, SetFieldCutShortByAStopIsNotAConfirmation) {
  // Each case stops at a different moment, measured in fake seconds from the call.
  const StopCase cases[] = {
      {"while the state line arrives", 1.5, true},
      {"in the pause between letter and digits", 0.15, false},
      {"while waiting for the confirmation", 1.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The responder answers only "R", either at once or one byte per 0.1 s. "F300" never gets an
    // answer, so only the scheduled Cancel can end the wait.
    port.SetResponder([&c](const std::string& cmd, FakePort& p) {
      if (cmd == "R") p.Deliver("F1 H200 R3 U1 TF P045\r\n", 0.05, c.slowState ? 0.1 : 0.0);
      // "F300" stays unanswered
    });
    // Each case is one plan: its own token, cancelled part-way.
    const CancelTokens::Scope plan(rig.link.tokens(), CancelTokens::Kind::Cancellable);
    error = 0;
    // The cancel is scheduled in fake time; the 0.15 s case lands inside the 0.2 s pause between
    // "F" and "300" that the first SetField test measures.
    clock.At(clock.now() + c.stopAfter, [this] { rig.link.Cancel(); });
    // A cancel reports the same error number and text as a refused field, never a confirmed value.
    EXPECT_EQ(Field(300), -1);
    EXPECT_EQ(error, kErrIllegal);
    EXPECT_EQ(errorText, "## ERROR IN SETTING FIELD!");
  }
}

TEST_F(FieldFreqTest, SetFieldLogsOldAndNew) {
  const std::string path = rig.link.files().apppath + "Quirel.log";
  ASSERT_TRUE(rig.log.Open(path));
  rig.log.Enable(true);
  // The field the bridge holds before the call; it appears as the old value in the log line.
  bridge.field = 200;
  Field(300);
  rig.log.Close();
  // A missing log file reads as empty, so the find below fails instead of the test throwing.
  const std::string text = platform::ReadFile(path).value_or("");
  EXPECT_NE(text.find("Setting Field:  200 -> 300 \r\n"), std::string::npos) << text;
}

TEST_F(FieldFreqTest, SetFreqSendsPreambleAndUpdatesPanels) {
  rig.s.ifreq = 3;
  const Reply reply = SetFreq(ops, 3);
  // After "R" come three preamble commands, and the last one carries the frequency digit "3".
  EXPECT_EQ(port.commands, (std::vector<std::string>{"R", "\x14", "\x08", "\x06" "3"}));
  const std::size_t n = port.writeTimes.size();
  // n-3, n-2 and n-1 are the three commands after "R": 0.1 s separates the first two, and the last
  // follows at least 0.6 s later.
  EXPECT_NEAR(port.writeTimes[n - 2] - port.writeTimes[n - 3], 0.1, 0.02);
  EXPECT_GE(port.writeTimes[n - 1] - port.writeTimes[n - 2], 0.6);
  EXPECT_EQ(rig.ui.panels[4], "F3");
  EXPECT_EQ(rig.ui.tips[4], "Operating frequency: 15616 Hz");
  EXPECT_EQ(rig.ui.panels[5], "200 A/m");
  EXPECT_EQ(reply.shown, "** FREQ F3 (15616 Hz)");
  EXPECT_FALSE(reply.error);
}

// An error reply sets only reply.error. The link stays on-line and ifreq keeps 1; once the
// override is removed, the same call succeeds and ifreq becomes 2.
TEST_F(FieldFreqTest, SetFreqErrorReplyOnlyFlagsAndKeepsTheFrequencyInForce) {
  bridge.overrides[std::string("\x06") + "2"] = "## BAD FREQUENCY";
  rig.s.ifreq = 1;
  EXPECT_TRUE(SetFreq(ops, 2).error);
  EXPECT_FALSE(rig.link.offline());
  // The frequency the bridge refused is not the one in force; the one it
  // takes is.
  EXPECT_EQ(rig.s.ifreq, 1);
  bridge.overrides.clear();
  EXPECT_FALSE(SetFreq(ops, 2).error);
  EXPECT_EQ(rig.s.ifreq, 2);
}

// Reply_Mid takes a 1-based start and clamps the length. On "abc", start 2 with length 5 gives
// "bc", and a start of 4 or 0 gives "".
TEST_F(FieldFreqTest, ReplyMidNeverReadsPastTheEnd) {
  EXPECT_EQ(Reply_Mid("abc", 2, 5), "bc");
  EXPECT_EQ(Reply_Mid("abc", 4, 1), "");
  EXPECT_EQ(Reply_Mid("", 1, 1), "");
  EXPECT_EQ(Reply_Mid("abc", 0, 1), "");
}

}  // namespace
}  // namespace quirel::testing
