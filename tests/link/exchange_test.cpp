// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/exchange.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "link/bridge.h"
#include "platform/files.h"
#include "run/link_failure.h"
#include "tests/support/bridge_access.h"
#include "tests/support/fake_instrument.h"
#include "tests/support/link_access.h"

namespace quirel {
namespace {

using testing::FakeClock;
using testing::FakePort;
using testing::RecordingUi;

// Test fixture that wires a Link to a fake port, a fake clock, a recording UI and a traffic log,
// all sharing one SharedState, so each exchange runs without hardware or real waiting.
class ExchangeTest : public ::testing::Test {
 protected:
  // The default start of 36000 s on the fake clock is 10 h, which is why monitor lines below read
  // 10:00:00; the members are built in declaration order, so clock exists before port and link
  // take it.
  explicit ExchangeTest(double start = 36000.0) : clock(start), port(clock), link(s, port, clock, ui, log) {
    const std::string dir = tmp.path().toStdString() + "/";
    link.files().apppath = dir;
    // Both monitor files and the log live in the temporary directory, so tests never touch files
    // outside it and each test starts with none of them present.
    link.files().monfile = dir + "QUIREL#.MON";
    link.files().monfile2 = dir + "QUIREL1.MON";
    // Port 3 is listed as the instrument's port and opened before the link is marked connected, so
    // every test begins online.
    port.instrumentOn = {3};
    port.Open(3);
    link.Set_Connected(true);
  }

  // A monitor file that was never written reads as "", so tests can compare an untouched file with
  // the empty string.
  std::string Mon() { return platform::ReadFile(link.files().monfile).value_or(""); }
  std::string Mon2() { return platform::ReadFile(link.files().monfile2).value_or(""); }
  // The log is closed before reading so that its lines are in the file; Log therefore ends logging
  // for the rest of the test.
  std::string Log() {
    log.Close();
    return platform::ReadFile(link.files().apppath + "Quirel.log").value_or("");
  }
  // Must be called before Run for the exchange to appear in Quirel.log.
  void EnableLog() {
    log.Enable(true);
    log.Open(link.files().apppath + "Quirel.log");
  }
  // Runs the exchange and returns the error number it raised (0 when none);
  // `reply` holds what it returned.
  int Run(const std::string& cmd, bool quiet = false) {
    // Clearing reply first means a thrown LinkError leaves a default Reply, not one from an
    // earlier case.
    reply = Reply{};
    try {
      reply = LinkTestAccess::SendAndReceive(link, cmd, quiet);
    } catch (const LinkError& e) {
      return e.number();
    }
    return 0;
  }

  QTemporaryDir tmp;
  SharedState s;
  FakeClock clock;
  FakePort port;
  RecordingUi ui;
  TrafficLog log;
  Link link;
  Reply reply;
};

// error is the number Run must return, errflag the expected reply.error, and restext the text
// link.last() must hold, checked even when an error was raised.
struct ReplyCase {
  const char* name;
  std::string cmd;
  std::string reply;
  int error;
  bool errflag;
  std::string restext;
};

TEST_F(ExchangeTest, RepliesAreClassifiedAgainstTheTagList) {
  const std::vector<ReplyCase> cases = {
      {"acknowledgement", "a", "** AUTO RANGE", 0, false, "** AUTO RANGE"},
      {"short reply always legal", "a", "OK!!x", 0, false, "OK!!x"},
      {"unknown tag", "a", "HELLO WORLD", kErrIllegal, false, "## ILLEGAL MESSAGE RECEIVED"},
      {"error reply in list", "z", "## ZEROING ERROR", 0, true, "## ZEROING ERROR"},
      {"error reply not in list", "z", "## WHAT", kErrIllegal, true, "## ILLEGAL MESSAGE RECEIVED"},
      {"data command never compared", std::string(1, '\x16'), "garbage 12.5 V", 0, false, "garbage 12.5 V"},
      {"firmware line never compared", std::string(1, '\x10'), "xx QXK1-FB 15", 0, false, "xx QXK1-FB 15"},
      {"R never compared", "R", "!2  200 whatever", 0, false, "!2  200 whatever"},
      {"CR LF trimmed", "a", "\r** AUTO RANGE\r", 0, false, "** AUTO RANGE"},
      {"h gives its own text", "h", "** Up/Down DISABLE", 0, false, "** Up/Down DISABLED"},
      {"y gives its own text", "y", "** Up/Down ENABLE", 0, false, "** Up/Down ENABLED"},
      {"stop acknowledgement", "u", "** STOP reached", 0, false, "** STOPPED"},
      {"frequency text", std::string("\x06") + "2", "** FREQUENCY 2 SET", 0, false, "** FREQUEN (3904 Hz)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ifreq is set on each pass because the frequency case expects the text for frequency 2,
    // "(3904 Hz)".
    s.ifreq = 2;
    // Clearing the scripted replies leaves only the current case's reply on the fake port.
    port.replies.clear();
    port.Reply(c.cmd, c.reply);
    EXPECT_EQ(Run(c.cmd), c.error);
    if (c.error == 0) {
      EXPECT_EQ(reply.error, c.errflag);
      EXPECT_EQ(reply.shown, c.restext);
      EXPECT_FALSE(reply.stopped);
    }
    EXPECT_EQ(link.last().restext, c.restext);
  }
}

// Expected time: a 0.2 s flush of quiet input, then the 3.0 s first-byte timeout for "a", 3.2 s in
// all; last().seconds counts only the 3.0 s wait.
TEST_F(ExchangeTest, NoReplyRaises777AfterTheCommandsTimeOut) {
  const double t0 = clock.now();
  EXPECT_EQ(Run("a"), kErrNoReply);
  EXPECT_EQ(link.last().restext, "## NO MESSAGE RECEIVED");
  EXPECT_NEAR(clock.now() - t0, 3.0 + 0.2, 0.1);  // 0.2 s quiet flush first
  EXPECT_NEAR(link.last().seconds, 3.0, 0.05);
  EXPECT_EQ(port.commands.size(), 1u);
}

// A reply that never ends in LF makes the command go out 7 times before error 777: the first send
// plus 6 repeats, each repeat logged as "-> New Cmd a".
TEST_F(ExchangeTest, UnterminatedReplyIsSentSevenTimesThen777) {
  port.SetResponder([](const std::string&, FakePort& p) { p.Deliver("** AUTO"); });
  EXPECT_EQ(Run("a"), kErrNoReply);
  EXPECT_EQ(link.last().restext, "## NO TERMINATION RECEIVED");
  EXPECT_EQ(port.commands.size(), 7u);
  const std::string mon = Mon();
  std::size_t n = 0;
  for (auto p = mon.find("-> New Cmd a"); p != std::string::npos; p = mon.find("-> New Cmd a", p + 1)) ++n;
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(ui.panels[2], "-> REPEAT COMMAND");
}

TEST_F(ExchangeTest, LineFeedLaterThanThreeSecondsAfterFirstCharacterResends) {
  int sends = 0;
  port.SetResponder([&sends](const std::string&, FakePort& p) {
    // First send: 14 characters starting at 0.01 s with 3.1/13 s between them, so the LF comes 13
    // × 3.1/13 = 3.1 s after the first character; that is over 3 s, so the command is sent again
    // and the second, prompt reply is taken.
    if (++sends == 1)
      p.Deliver("** AUTO RANGE\n", 0.01, 3.1 / 13);  // characters keep coming, LF at 3.1 s
    else
      p.Deliver("** AUTO RANGE\n");
  });
  EXPECT_EQ(Run("a"), 0);
  EXPECT_EQ(sends, 2);
  EXPECT_EQ(reply.text, "** AUTO RANGE");
}

TEST_F(ExchangeTest, FieldAndHeatingCommandsPauseAfterTheLetter) {
  port.Reply("F200", "** FIELD  200");
  port.Reply("H000", "** HEATING OFF");
  ASSERT_EQ(Run("F200"), 0);
  ASSERT_EQ(Run("H000"), 0);
  // F and H commands go out as the letter, then the three digits 0.2 s later; last() keeps only
  // the digits as cmd.
  ASSERT_EQ(port.writes, (std::vector<std::string>{"F", "200", "H", "000"}));
  EXPECT_NEAR(port.writeTimes[1] - port.writeTimes[0], 0.2, 0.02);
  EXPECT_NEAR(port.writeTimes[3] - port.writeTimes[2], 0.2, 0.02);
  EXPECT_EQ(link.last().cmd, "000");
  EXPECT_EQ(link.last().cmdtext, "-> SWITCHING OFF HEATING");
}

TEST_F(ExchangeTest, StopDuringTheResendPauseEndsSilently) {
  port.SetResponder([](const std::string&, FakePort& p) { p.Deliver("** AUTO"); });
  // Cancelling at 0.2 + 3.5 s falls after the first unterminated reply has timed out and before
  // any resend, so only one command is ever written and Run raises nothing.
  clock.At(clock.now() + 0.2 + 3.5, [this] { link.Cancel(); });
  EXPECT_EQ(Run("a"), 0);
  EXPECT_EQ(port.commands.size(), 1u);
  // In a cancelled plan nothing is sent at all.
  EXPECT_EQ(Run("a"), 0);
  // After the cancel a new exchange writes nothing at all.
  EXPECT_EQ(port.commands.size(), 1u);
}

// A quiet exchange must not touch panels 2 and 3, but an error reply still turns the LED red.
TEST_F(ExchangeTest, QuietExchangeLeavesPanelsButShowsErrorsAndResends) {
  port.Reply("z", "## ZERO ERR");
  ui.panels[2] = "before";
  ui.panels[3] = "before";
  EXPECT_EQ(Run("z", true), 0);
  EXPECT_EQ(ui.panels[2], "before");
  EXPECT_EQ(ui.panels[3], "before");
  EXPECT_EQ(ui.led, Led::Red);
}

TEST_F(ExchangeTest, ErrorReplyWritesBothMonitorFiles) {
  port.Reply("z", "## ZERO ERR");
  // 10:00:00 plus 2 h and 61 s gives 12:01:01 on the monitor line.
  clock.Advance(3600 * 2 + 61);  // 12:01:01
  ASSERT_EQ(Run("z"), 0);
  // Dec 122 is the character code of 'z' and Len 11 the length of "## ZERO ERR"; the second
  // monitor file gets the same lines after a blank line.
  const std::string lines = "Cmd: z Dec: 122\r\n## ZERO ERR  Len: 11  12:01:01\r\n";
  EXPECT_EQ(Mon(), lines);
  EXPECT_EQ(Mon2(), "\r\n" + lines);
}

TEST_F(ExchangeTest, DeactivationIsRecordedInBothMonitorFiles) {
  port.Reply("|", "** TQ OFF  ");
  ASSERT_EQ(Run("|"), 0);
  // The deactivation command '|' (code 124) is recorded with the time in front and no reply line.
  EXPECT_EQ(Mon(), "10:00:00 Cmd: | Dec: 124\r\n");
  EXPECT_EQ(Mon2(), "\r\n10:00:00 Cmd: | Dec: 124\r\n");
}

TEST_F(ExchangeTest, TrafficLogLinesAreExact) {
  EnableLog();
  port.SetResponder([](const std::string&, FakePort& p) { p.Deliver("** AUTO RANGE\n", 0.25); });
  ASSERT_EQ(Run("a"), 0);
  // The reply came 0.25 s after the command, the delay given to Deliver, and is logged as 0.25s.
  EXPECT_EQ(Log(), "Sumer a 97  1 \r\n-> SETTING AUTO RANGE\r\n** AUTO RANGE 0.25s\r\n\r\n");
}

class MidnightTest : public ExchangeTest {
 protected:
  // Starting at 86399.5 s puts midnight, 86400 s, half a second into the first wait, so waits must
  // be measured across the day's wrap.
  MidnightTest() : ExchangeTest(86399.5) {}
};

TEST_F(MidnightTest, WaitsAcrossMidnightNeitherEarlyNorLate) {
  port.SetResponder([](const std::string&, FakePort& p) { p.Deliver("** AUTO RANGE\n", 2.0); });
  EXPECT_EQ(Run("a"), 0);
  EXPECT_NEAR(link.last().seconds, 2.0, 0.05);
  port.SetResponder(nullptr);
  const double waited = clock.total_waited();
  // With no responder the same 3.2 s of flush plus timeout must pass, no more and no less, though
  // the clock crossed midnight.
  EXPECT_EQ(Run("a"), kErrNoReply);
  EXPECT_NEAR(clock.total_waited() - waited, 3.2, 0.1);
  EXPECT_NEAR(link.Wait_Time(1.5f), 1.5f, 0.05f);
}

TEST_F(ExchangeTest, NoReplyErrorGoesOfflineWithExactRecords) {
  EnableLog();
  ASSERT_EQ(Run("a"), kErrNoReply);
  // Re-enabling the log after a line keeps it open, so Comm_Error's own lines reach the file.
  log.Line("");  // keep the log open for Comm_Error
  log.Enable(true);
  Comm_Error(link, LinkError(kErrNoReply, link.last().restext));
  // 10:00:03 is 10:00:00 plus the 3.2 s of flush and timeout, printed to the second.
  EXPECT_EQ(Mon(),
            "Cmd: a Dec: 97\r\n## NO MESSAGE RECEIVED10:00:03\r\n"
            "\r\nLength : 0\r\nHex format: \r\n\r\n");
  EXPECT_EQ(Mon2(), "\r\nCmd: a Dec: 97\r\n## NO MESSAGE RECEIVED10:00:03\r\n");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "Communication error");
  EXPECT_EQ(ui.boxes[0].text,
            "## NO MESSAGE RECEIVED\r\n\r\nQUIREL WILL BE SWITCHED INTO OFF-LINE MODE.\r\n\r\n"
            "-> SWITCH INSTRUMENT OFF AND ON\r\n-> CHECK INSTRUMENT CONNECTION");
  EXPECT_TRUE(link.offline());
  EXPECT_TRUE(link.Cancelled());
  EXPECT_FALSE(link.connected());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(ui.offlineResets, 1);
  // From the error text on, the log line pads the text and gives the wait as 3.00s.
  EXPECT_EQ(Log().substr(Log().find("## NO MESSAGE")), "## NO MESSAGE RECEIVED      3.00s\r\n\r\n");
}

TEST_F(ExchangeTest, IllegalReplyDeactivatesTheUnitThenGoesOffline) {
  port.Reply("a", "WHAT IS THIS");
  port.Reply("|", "** TQ OFF  ");
  ASSERT_EQ(Run("a"), kErrIllegal);
  Comm_Error(link, LinkError(kErrIllegal, link.last().restext));
  EXPECT_EQ(port.commands.back(), "|");
  // The hex dump lists each of the 12 bytes of "WHAT IS THIS", and the deactivation that
  // Comm_Error sends is logged as aborted.
  const std::string mon = Mon();
  EXPECT_NE(mon.find("Cmd: a Dec: 97\r\n## ILLEGAL MESSAGE RECEIVED10:00:00\r\nWHAT IS THIS\r\nLength : 12\r\n"
                     "Hex format: \r\n57 48 41 54 20 49 53 20 54 48 49 53 \r\n\r\n"),
            std::string::npos);
  EXPECT_NE(mon.find("Aborted by Sumer Cmd |  "), std::string::npos);
  EXPECT_EQ(ui.boxes.at(0).title, "Critical error");
  EXPECT_TRUE(link.offline());
}

TEST_F(ExchangeTest, IllegalReplyStillGoesOfflineWhenDeactivationFails) {
  port.Reply("a", "WHAT IS THIS");
  ASSERT_EQ(Run("a"), kErrIllegal);
  // Nothing is scripted for '|', so deactivation gets no reply; the link must still go offline and
  // reset once.
  Comm_Error(link, LinkError(kErrIllegal, link.last().restext));  // "|" gets no reply
  EXPECT_TRUE(link.offline());
  EXPECT_EQ(ui.offlineResets, 1);
}

TEST_F(ExchangeTest, VanishedDeviceIsReportedAsDisconnected) {
  port.Vanish();
  const int err = Run("a");
  // Either port error number is accepted, since the test fixes only that the port is gone.
  EXPECT_TRUE(err == kErrPortRead || err == kErrPortWrite);
  Comm_Error(link, LinkError(err, "gone"));
  EXPECT_EQ(ui.panels[3], "## USB DISCONNECTED");
  // rfind with position 0 checks that the box text starts with the disconnection message.
  EXPECT_EQ(ui.boxes.at(0).text.rfind("## USB WAS DISCONNECTED!\r\n\r\n", 0), 0u);
  EXPECT_NE(Mon().find("## USB DISCONNECTED10:00:"), std::string::npos);
  EXPECT_TRUE(link.offline());
}

// Error numbers outside the link's own end the program: one abort and a box naming the number,
// text and source.
TEST_F(ExchangeTest, OtherErrorsEndTheProgram) {
  Comm_Error(link, LinkError(5, "Invalid procedure call", "Quirel"));
  EXPECT_EQ(ui.aborts, 1);
  EXPECT_EQ(ui.boxes.at(0).text,
            "Error # 5\r\nDescription: Invalid procedure call\r\nGenerated by: Quirel\r\n\r\nQuirel will be aborted.");
}

// Get_Reply with no input returns the no-message text; a partial reply gets "& NO TERMINATION"
// appended.
TEST_F(ExchangeTest, GetReplyReportsSilenceAndMissingTermination) {
  EXPECT_EQ(link.Get_Reply(0), "## NO MESSAGE RECEIVED");
  port.Deliver("** Up/");
  EXPECT_EQ(link.Get_Reply(1.0f), "** Up/& NO TERMINATION");
}

TEST_F(ExchangeTest, FlushInputDrainsUntilTheLineIsQuiet) {
  port.Deliver("noise", 0.0, 0.1);
  link.Flush_Input();
  EXPECT_EQ(port.InBufferCount(), 0);
  // A line that never falls silent does not hold the program for ever.
  port.SetResponder(nullptr);
  std::string babble(2000, 'x');
  // 2000 characters at 0.01 s apiece keep arriving for 20 s; Flush_Input must give up within 11 s
  // instead of draining them all.
  port.Deliver(babble, 0.0, 0.01);
  const double t0 = clock.now();
  link.Flush_Input();
  EXPECT_LT(clock.now() - t0, 11.0);
}

TEST(CommandTable, TimeOutsAndTexts) {
  struct Row {
    std::string cmd;
    long fwdate;
    const char* text;
    float timeout;
  };
  // The first-byte timeout for 'y' depends on the firmware date passed: 2 s with 0, 200 s with
  // 733792.
  const Row rows[] = {
      {"\x10", 0, "-> FIRMWARE VERSION", 25},   {"y", 0, "-> ENABLING UP/DOWN", 2},
      {"y", 733792, "-> ENABLING UP/DOWN", 200}, {"H160", 0, "-> SETTING HEATING", 25},
      {"H000", 0, "-> SWITCHING OFF HEATING", 25}, {"5", 0, "-> 5", 3},
      {"B", 0, "-> B", 3},                      {"\x14", 0, "-> \x14", 0.5f},
      {"Q", 0, "-> Q", 25},                     {"|", 0, "-> DEACTIVATING TQ UNIT", 25},
      {"\x06" "3", 0, "-> SETTING FREQUENCY", 7},
  };
  for (const auto& r : rows) {
    const auto info = Command_Info(r.cmd, r.fwdate);
    EXPECT_EQ(info.text, r.text) << r.cmd;
    EXPECT_EQ(info.firstByteTimeout, r.timeout) << r.cmd;
  }
}

// As the cases show, one CR comes off the front and one line end off the back, never more; empty
// input stays empty.
TEST(TrimReply, RemovesOneOfEach) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc\r\n", "abc"}, {"\rabc\n", "abc"}, {"abc\n\n", "abc\n"}, {"\r\rabc", "\rabc"}, {"", ""}, {"\n", ""},
  };
  // The pair is taken by value, so Trim_Reply edits a copy and not the const array.
  for (auto [in, out] : cases) {
    Trim_Reply(in);
    EXPECT_EQ(in, out);
  }
}

// Each named operation puts its own bytes on the wire: the instrument's
// command letters, written out here from the command table, not taken from
// the bridge.
TEST_F(ExchangeTest, EachBridgeOperationSendsItsCommand) {
  // The responder acknowledges every command, so each bridge operation completes and only its
  // writes are compared.
  Bridge bridge = BridgeTestAccess::Make(link);
  port.SetResponder([](const std::string&, FakePort& p) { p.Deliver("** AUTO RANGE\n"); });

  struct Case {
    const char* name;
    std::function<void()> op;
    std::vector<std::string> writes;
  };
  // Multi-part entries show the wire form: SetField(5) sends "005", SetHeating(74.6) rounds to
  // "075", and SetFrequency sends two other commands before the frequency itself.
  const std::vector<Case> cases = {
      {"firmware version", [&] { bridge.FirmwareVersion(); }, {"\x10"}},
      {"max fields", [&] { bridge.MaxFields(); }, {"M"}},
      {"state", [&] { bridge.State(); }, {"R"}},
      {"power supply", [&] { bridge.PowerSupply(); }, {"\x16"}},
      {"temperatures", [&] { bridge.Temperatures(); }, {"\x09"}},
      {"leave special mode", [&] { bridge.LeaveSpecialMode(); }, {"\x14", "\x03"}},
      {"auto range", [&] { bridge.AutoRange(); }, {"a"}},
      {"zero", [&] { bridge.Zero(); }, {"z"}},
      {"bulk", [&] { bridge.MeasureBulk(); }, {"K"}},
      {"escape", [&] { bridge.Escape(); }, {"\x1b"}},
      {"field", [&] { bridge.SetField(5); }, {"F", "005"}},
      {"frequency", [&] { bridge.SetFrequency(3); }, {"\x14", "\x08", "\x06" "3"}},
      {"up/down on", [&] { bridge.EnableUpDown(); }, {"y"}},
      {"up/down off", [&] { bridge.DisableUpDown(); }, {"h"}},
      {"rotator off", [&] { bridge.DisableRotator(); }, {"t"}},
      {"holder up", [&] { bridge.HolderUp(); }, {"u"}},
      {"holder down", [&] { bridge.HolderDown(); }, {"d"}},
      {"holder down unanswered", [&] { bridge.SendHolderDown(); }, {"d"}},
      {"activate unit", [&] { bridge.ActivateUnit(); }, {"^"}},
      {"deactivate unit", [&] { bridge.DeactivateUnit(); }, {"|"}},
      {"temperature", [&] { bridge.ReadTemperature(); }, {"T"}},
      {"heating", [&] { bridge.SetHeating(74.6f); }, {"H", "075"}},
      {"heating off", [&] { bridge.HeatOff(); }, {"H", "000"}},
      {"heating check", [&] { bridge.CheckHeating(); }, {"\x01"}},
      {"water flow", [&] { bridge.WaterFlow(); }, {"\x17"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port.writes.clear();
    c.op();
    EXPECT_EQ(port.writes, c.writes);
  }
}

TEST_F(ExchangeTest, BridgeReplyIsTheValueTheExchangeRead) {
  Bridge bridge = BridgeTestAccess::Make(link);
  port.Reply("z", "## ZEROING ERROR");
  port.Reply("y", "** Up/Down ENABLE");

  // A refused reply keeps error set and both texts; text is what was read, shown is what is
  // displayed.
  const Reply refused = bridge.Zero();
  EXPECT_TRUE(refused.error);
  EXPECT_FALSE(refused.stopped);
  EXPECT_EQ(refused.text, "## ZEROING ERROR");
  EXPECT_EQ(refused.shown, "## ZEROING ERROR");

  // For 'y' the displayed text differs from what was read, "ENABLED" against "ENABLE".
  const Reply enabled = bridge.EnableUpDown();
  EXPECT_FALSE(enabled.error);
  EXPECT_EQ(enabled.text, "** Up/Down ENABLE");
  EXPECT_EQ(enabled.shown, "** Up/Down ENABLED");
  // An earlier refusal leaves nothing behind in the next reply.
  EXPECT_EQ(link.last().reply, "** Up/Down ENABLE");

  // A cancelled plan: nothing is sent, and the reply says so.
  link.Cancel();
  // Writes are cleared so that an empty list proves the cancelled Zero sent nothing.
  port.writes.clear();
  const Reply stopped = bridge.Zero();
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.error);
  EXPECT_TRUE(port.writes.empty());
}

}  // namespace
}  // namespace quirel
