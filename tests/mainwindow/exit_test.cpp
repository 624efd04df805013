// SPDX-License-Identifier: GPL-3.0-or-later
#include <QPushButton>
#include <regex>

#include "run/link_failure.h"
#include "tests/mainwindow/window_fixture.h"
#include "tests/support/bridge_access.h"
#include "tests/support/link_access.h"

namespace quirel::testing {
namespace {

// Monitor text with every time of day replaced by "T".
std::string Untimed(const std::string& text) { return std::regex_replace(text, std::regex(R"(\d?\d:\d\d:\d\d)"), "T"); }

// Each test loads a config and empties the monitor file. The setFreq hook is replaced with one
// that records every requested frequency.
class ExitTest : public WindowTest {
 protected:
  void SetUp() override {
    WriteConfig(GoodConfig(true));
    ASSERT_TRUE(w->Form_Load());
    // The start-up header is not part of what these tests look at.
    ASSERT_TRUE(platform::WriteFileAtomic(link->files().monfile, "", nullptr));
    // As the link's SetFreq: a frequency the bridge took is in force.
    parts.setFreq = [this](int f) {
      freqs.push_back(f);
      // Setting s.ifreq as well makes later checks see the frequency that is in force.
      s.ifreq = f;
    };
  }
  void Connect() {
    // Opening the port and marking the link connected and online is what makes the exit send
    // commands. Tests that skip Connect take the off-line path.
    ASSERT_TRUE(port.Open(3));
    link->Set_Connected(true);
    link->Set_Online();
  }
  // The exit's question and sequence, run as the close's plan runs them.
  bool QueryUnload(int mode) {
    // Form_QueryUnload runs inside the executor's plan, as a real close runs it. A true result
    // means the close is refused.
    return testing::InPlan(*exec, [&] { return w->Form_QueryUnload(mode); });
  }
  std::vector<int> freqs;
};

// Before ten o'clock the two time forms differ ("09:05:00" and "9:05:00"):
// the lines of one exit use one of them.
TEST_F(ExitTest, TheExitLinesUseOneTimeForm) {
  const double step = clock.step;
  // The clock is advanced in 60-second steps, then its old step is restored, so later reads tick
  // as before.
  clock.step = 60.0;
  clock.Advance(23 * 3600.0 + 5 * 60.0);  // the next morning, 9:05:00
  clock.step = step;
  Connect();
  port.Reply("|", "** TQ  OFF");
  port.Reply("R", "R1 200 IDLE");
  answers = {mb::Yes};
  EXPECT_FALSE(QueryUnload(MainWindow::kFromControlBox));
  const std::string mon = Read(link->files().monfile);
  // Each regex captures the time written after one line. Equal captures show that both lines used
  // the same time form.
  const std::regex aborted(R"(Aborted by Sumer Cmd \|  (\S+)\r\n)");
  const std::regex quit(R"(QUIT  (\S+)\r\n)");
  std::smatch a, q;
  ASSERT_TRUE(std::regex_search(mon, a, aborted)) << mon;
  ASSERT_TRUE(std::regex_search(mon, q, quit)) << mon;
  EXPECT_EQ(a[1].str(), q[1].str());
}

TEST_F(ExitTest, ConnectedExitDeactivatesTheUnitAndRecordsIt) {
  Connect();
  // The unit is left at frequency 2, so the exit must set it back to 1 through setFreq.
  s.ifreq = 2;
  port.Reply("|", "** TQ  OFF");
  port.Reply("R", "R2 350 IDLE");
  answers = {mb::Yes};
  EXPECT_FALSE(QueryUnload(MainWindow::kFromControlBox));

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Exiting Quirel");
  EXPECT_EQ(boxes[0].prompt, "DO YOU REALLY WANT TO EXIT QUIREL?");
  EXPECT_EQ(boxes[0].style, 292);
  EXPECT_EQ(boxes[0].timeoutSec, 5);
  EXPECT_EQ(boxes[0].newCaptions, "&Yes,&No");

  // The deactivation sends "|" first, then "R", and nothing else.
  EXPECT_EQ(port.commands, (std::vector<std::string>{"|", "R"}));
  EXPECT_EQ(freqs, std::vector<int>{1});
  EXPECT_EQ(s.ifreq, 1);
  // Untimed replaces every time with "T" so the monitor text can be compared exactly. The reply to
  // "R" is recorded between the abort line and QUIT.
  EXPECT_EQ(Untimed(Read(link->files().monfile)),
            "T Cmd: | Dec: 124\r\n"
            "Aborted by Sumer Cmd |  T\r\n"
            "\r\n"
            "R2 350 IDLE\r\n"
            "QUIT  T\r\n"
            "\r\n");
  EXPECT_EQ(Untimed(Read(link->files().monfile2)), "\r\nT Cmd: | Dec: 124\r\nQUIT  T\r\n");
  const std::string logText = Read(Path("Quirel.log"));
  EXPECT_NE(logText.find("\r\nQuirel END 2026-12-12   10:00:00\r\n" + std::string(37, 'x') + "\r\n\r\n"),
            std::string::npos);
  // After a confirmed exit, the log and port are closed, the saver is back on, the window counts
  // as exited and every command button is disabled.
  EXPECT_FALSE(log.IsOpen());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(saver.on);
  EXPECT_TRUE(w->exited());
  for (int i = 0; i < kCmdCount; ++i) EXPECT_FALSE(w->button(static_cast<Cmd>(i))->isEnabled());
}

TEST_F(ExitTest, AnsweringNoKeepsTheProgramRunning) {
  Connect();
  answers = {mb::No};
  EXPECT_TRUE(QueryUnload(MainWindow::kFromControlBox));
  EXPECT_TRUE(port.commands.empty());
  EXPECT_TRUE(log.IsOpen());
  EXPECT_FALSE(saver.on);
  EXPECT_FALSE(w->exited());
}

// While a run is active, a close from the control box and a close from code are both refused. Each
// shows the exclamation box, and nothing is sent.
TEST_F(ExitTest, ExitIsRefusedWhileRunning) {
  Connect();
  parts.runActive = true;
  EXPECT_TRUE(QueryUnload(MainWindow::kFromControlBox));
  EXPECT_TRUE(QueryUnload(MainWindow::kFromCode));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "Exit Quirel");
  EXPECT_EQ(boxes[0].prompt,
            "QUIREL CANNOT BE TERMINATED WHEN MEASUREMENT IS RUNNING!\r\n\r\nSTOP THE MEASUREMENT FIRST.");
  EXPECT_EQ(boxes[0].style, mb::Exclamation);
  EXPECT_EQ(boxes[0].timeoutSec, 5);
  EXPECT_TRUE(port.commands.empty());
  EXPECT_TRUE(log.IsOpen());
  EXPECT_FALSE(w->exited());
}

TEST_F(ExitTest, ClosingByOtherMeansDoesNotAskButStillDeactivates) {
  Connect();
  port.Reply("|", "** TQ  OFF");
  port.Reply("R", "R1 200 IDLE");
  EXPECT_FALSE(QueryUnload(MainWindow::kFromTaskManager));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(port.commands, (std::vector<std::string>{"|", "R"}));
  // setFreq is called only when the frequency must change.
  EXPECT_TRUE(freqs.empty());  // already at frequency 1
}

TEST_F(ExitTest, ACancelledPlanDoesNotSkipTheDeactivation) {
  Connect();
  // A link left cancelled must not make the exit skip its "|" command.
  link->Cancel();  // as the calibration window's close leaves it
  port.Reply("|", "** TQ  OFF");
  port.Reply("R", "R1 200 IDLE");
  EXPECT_FALSE(QueryUnload(MainWindow::kFromCode));
  ASSERT_FALSE(port.commands.empty());
  EXPECT_EQ(port.commands[0], "|");
}

TEST_F(ExitTest, LinkFailureDuringExitStillEndsInOrder) {
  Connect();  // no replies at all: "|" times out with 777
  // With no reply, only "|" is sent. The monitor holds the failure and no QUIT line, yet the
  // program still closes everything in order.
  EXPECT_FALSE(QueryUnload(MainWindow::kFromCode));
  EXPECT_EQ(port.commands, std::vector<std::string>{"|"});
  const std::string mon = Read(link->files().monfile);
  EXPECT_EQ(mon.find("QUIT"), std::string::npos);
  EXPECT_NE(mon.find("777"), std::string::npos);
  EXPECT_FALSE(log.IsOpen());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(saver.on);
  EXPECT_TRUE(w->exited());
}

TEST_F(ExitTest, OfflineProgramSendsNothing) {
  link->Set_Connected(false);
  EXPECT_FALSE(QueryUnload(MainWindow::kFromCode));
  EXPECT_TRUE(port.commands.empty());
  EXPECT_EQ(Read(link->files().monfile), "");
  EXPECT_TRUE(saver.on);
}

TEST_F(ExitTest, DeactivationThatTurnsTheLinkOffSkipsTheRest) {
  Connect();
  // The link went off-line (as Set_Offline leaves it): SendAndReceive sends nothing.
  LinkTestAccess::SetOffline(*link, true);
  link->Cancel();
  EXPECT_FALSE(QueryUnload(MainWindow::kFromCode));
  EXPECT_TRUE(port.commands.empty());
  EXPECT_EQ(Untimed(Read(link->files().monfile)), "Aborted by Sumer Cmd |  T\r\n\r\n");
}

TEST_F(ExitTest, UnexpectedErrorEndsTheProgramInOrder) {
  Connect();
  port.Reply("|", "** TQ  OFF");
  // An unexpected error code shows one critical box after the "|" already sent. It closes the log,
  // turns the saver on and terminates exactly once.
  Comm_Error_Other(*link, 13, "Type mismatch", "Quirel");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Critical error");
  EXPECT_EQ(port.commands, std::vector<std::string>{"|"});
  EXPECT_FALSE(log.IsOpen());
  EXPECT_TRUE(saver.on);
  EXPECT_EQ(terminated, 1);
}

}  // namespace
}  // namespace quirel::testing
