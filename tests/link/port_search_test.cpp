// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "link/config.h"
#include "link/exchange.h"
#include "platform/files.h"
#include "tests/support/fake_instrument.h"
#include "tests/support/size_limit.h"

namespace quirel {
namespace {

using testing::FakeClock;
using testing::FakePort;
using testing::RecordingUi;

// Keeps each search row as a (step, outcome) pair; SetOutcome rewrites the latest row, so a step
// shows with its final outcome, and the other calls are ignored.
class RecordingView : public SearchView {
 public:
  void AddRow(const std::string& step, const std::string& outcome) override { rows.push_back({step, outcome}); }
  void SetOutcome(const std::string& outcome) override { rows.back().second = outcome; }
  void ClearGrid() override {}
  void ClearWarning() override {}
  void MarkRow(unsigned) override {}
  void SetWarning(const std::string&, const std::string&) override {}
  std::vector<std::pair<std::string, std::string>> rows;
};

// Each test gets a monitor file and a 17-record configuration file in a temporary folder, a Link
// wired to that configuration, and ports 1 to 6 and 20 that exist on the fake port.
class PortSearchTest : public ::testing::Test {
 protected:
  PortSearchTest() : port(clock), link(s, port, clock, ui, log), config(s, &log) {
    const std::string dir = tmp.path().toStdString() + "/";
    link.files().monfile = dir + "QUIREL#.MON";
    config.SetPath(dir + "Quirel.sav");
    std::string file;
    // Record r holds the value r; the tests below read each record as 50 characters, with record 1
    // holding the port.
    for (int r = 1; r <= 17; ++r) file += Config::Record(r, static_cast<float>(r), "REC");
    platform::WriteFileAtomic(config.path(), file, nullptr);
    link.SetConfig(&config);
    port.existing = {1, 2, 3, 4, 5, 6, 20};
  }
  std::vector<int> Probes() const { return port.openLog; }

  QTemporaryDir tmp;
  SharedState s;
  FakeClock clock;
  FakePort port;
  RecordingUi ui;
  TrafficLog log;
  Link link;
  Config config;
  RecordingView view;
};

// The fake clock must have advanced at least one second. The monitor file then starts with the
// version and port header.
TEST_F(PortSearchTest, ConfiguredPortAnsweringIsProbedOnceAfterOneSecond) {
  s.comport = 3;
  port.instrumentOn = {3};
  const double t0 = clock.now();
  ASSERT_TRUE(link.Port_Search(view));
  EXPECT_EQ(Probes(), (std::vector<int>{3, 3}));  // the probe, then the working open
  EXPECT_GE(clock.now() - t0, 1.0);
  EXPECT_TRUE(link.connected());
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(view.rows.back(), (std::pair<std::string, std::string>{"-> INSTRUMENT CONNECTION", "** CONNECTED TO COM3"}));
  EXPECT_EQ(platform::ReadFile(link.files().monfile).value(), "QUIREL 1.0.0  COM3\r\n-----------------\r\n");
}

// The configured COM3 goes first, then the scan from COM1 skips it and stops at COM5, which is
// opened again to work. Only record 1 of the file changes to 5, and COM3's failure is noted in the
// monitor file.
TEST_F(PortSearchTest, SearchSkipsTheConfiguredPortAndStoresTheFoundOne) {
  s.comport = 3;
  port.instrumentOn = {5};
  ASSERT_TRUE(link.Port_Search(view));
  EXPECT_EQ(Probes(), (std::vector<int>{3, 1, 2, 4, 5, 5}));
  EXPECT_EQ(s.comport, 5);
  const std::string cfg = platform::ReadFile(config.path()).value();
  EXPECT_EQ(cfg.substr(0, 50), Config::Record(1, 5, "COM"));
  EXPECT_EQ(cfg.substr(50, 50), Config::Record(2, 2, "REC"));
  const std::string mon = platform::ReadFile(link.files().monfile).value();
  EXPECT_EQ(mon.substr(0, 33), "## Communication port COM3 failed");
}

// A configured port outside the scanned ones is still tried first; the scan then runs upward from
// COM1.
TEST_F(PortSearchTest, PortAboveSixteenIsProbedFirst) {
  s.comport = 20;
  port.instrumentOn = {6};
  ASSERT_TRUE(link.Port_Search(view));
  EXPECT_EQ(Probes(), (std::vector<int>{20, 1, 2, 3, 4, 5, 6, 6}));
}

// Only an exact reply counts: the trailing spaces on the short form are needed, "DISABLED" fails,
// and silence fails. The port is closed after each test.
TEST_F(PortSearchTest, OnlyTheTwoExactIdentificationsCount) {
  struct Case {
    std::string reply;
    bool found;
  };
  const Case cases[] = {{"** Up/Down DISABLE", true}, {"** U/D DISABLE    ", true}, {"** U/D DISABLE", false},
                        {"** Up/Down DISABLED", false}, {"", false}};
  for (const auto& c : cases) {
    // Answers only the "h" command; an empty reply case delivers nothing at all.
    port.SetResponder([&c](const std::string& cmd, FakePort& p) {
      if (cmd == "h" && !c.reply.empty()) p.Deliver(c.reply + "\n");
    });
    EXPECT_EQ(link.Port_Test(1), c.found) << c.reply;
    EXPECT_FALSE(port.IsOpen());
  }
}

// Retry runs a second full round, so the six scanned ports are opened twice, and Cancel ends the
// search offline. Port 20 is not among them.
TEST_F(PortSearchTest, NoInstrumentAsksRetryOrCancel) {
  s.comport = 1;
  ui.answers = {mb::Retry, mb::Cancel};
  EXPECT_FALSE(link.Port_Search(view));
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].text, "Instrument is NOT CONNECTED and/or SWITCHED OFF!");
  EXPECT_EQ(ui.boxes[0].title, "Communication error");
  EXPECT_EQ(ui.panels[3], "## INSTRUMENT NOT FOUND");
  EXPECT_TRUE(link.offline());
  EXPECT_FALSE(link.connected());
  // Ports 1..6 and 20 exist; only existing ports are opened, twice over.
  EXPECT_EQ(Probes().size(), 2u * 6u);
  EXPECT_NE(platform::ReadFile(link.files().monfile).value().find("## RS-232 Communication Error"), std::string::npos);
}

// Each field is padded to a 14-column zone, e.g. "COM9" plus 10 spaces; the nonexistent COM9 gives
// False twice, and COM2 with the instrument gives True twice.
TEST_F(PortSearchTest, ProbeLogLinesUsePrintZones) {
  log.Enable(true);
  log.Open(tmp.path().toStdString() + "/Quirel.log");
  link.Port_Test(9);
  port.instrumentOn = {2};
  link.Port_Test(2);
  log.Close();
  EXPECT_EQ(platform::ReadFile(tmp.path().toStdString() + "/Quirel.log").value(),
            "COM9          False         False\r\nCOM2          True          True\r\n");
}

// A device that exists but is refused gets its own message naming the device
// file and what to do; the search still covers every port.
TEST_F(PortSearchTest, RefusedDevicesAreNamedWithWhatToDo) {
  // Each case maps a port to the errno its open is refused with; the texts must appear in the box
  // in the given order.
  struct Case {
    const char* what;
    std::map<int, int> refused;
    std::vector<std::string> says;  // in the message, in this order
  };
  const Case cases[] = {
      {"not permitted", {{2, EACCES}}, {"/dev/fake2", "Permission denied", "\"dialout\""}},
      {"busy", {{4, EBUSY}}, {"/dev/fake4", "Device or resource busy", "Another program"}},
      {"both", {{1, EACCES}, {5, EBUSY}}, {"/dev/fake1", "dialout", "/dev/fake5", "Another program"}},
  };
  for (const auto& c : cases) {
    ui.boxes.clear();
    port.openLog.clear();
    port.refused = c.refused;
    // The previous case ended offline after Cancel, so each case sets the link online again first.
    link.Set_Online();
    s.comport = 3;
    // Ok dismisses the refusal box, and Cancel dismisses the not-connected box that follows.
    ui.answers = {mb::Ok, mb::Cancel};
    EXPECT_FALSE(link.Port_Search(view)) << c.what;
    // Every existing port was tried, the refused ones too.
    std::vector<int> tried = Probes();
    for (const auto& [com, err] : c.refused) tried.push_back(com);
    std::sort(tried.begin(), tried.end());
    EXPECT_EQ(tried, (std::vector<int>{1, 2, 3, 4, 5, 6})) << c.what;
    ASSERT_EQ(ui.boxes.size(), 2u) << c.what;
    EXPECT_EQ(ui.boxes[0].title, "Communication port");
    // Each search starts where the last text was found, which enforces the order.
    std::size_t at = 0;
    for (const auto& text : c.says) {
      at = ui.boxes[0].text.find(text, at);
      EXPECT_NE(at, std::string::npos) << c.what << ": " << text << " in " << ui.boxes[0].text;
    }
    EXPECT_EQ(ui.boxes[1].text, "Instrument is NOT CONNECTED and/or SWITCHED OFF!") << c.what;
    const std::string mon = platform::ReadFile(link.files().monfile).value();
    for (const auto& [com, err] : c.refused)
      EXPECT_NE(mon.find("## /dev/fake" + std::to_string(com) + ": " + std::strerror(err)), std::string::npos) << mon;
  }
}

// The refusal shows in the search window right under its port's row, long
// before the box after the last port.
TEST_F(PortSearchTest, RefusedDeviceIsShownUnderItsRowAtOnce) {
  s.comport = 3;
  port.refused = {{3, EACCES}, {5, EBUSY}};
  ui.answers = {mb::Ok, mb::Cancel};
  EXPECT_FALSE(link.Port_Search(view));
  const std::vector<std::pair<std::string, std::string>> head = {
      {"-> TESTING CONNECTION: COM3", "NO CONNECTION"},
      {"## /dev/fake3: Permission denied", "-> JOIN THE GROUP dialout, THEN LOG IN AGAIN"},
      {"-> TESTING CONNECTION: COM1", "NO CONNECTION"},
      {"-> TESTING CONNECTION: COM2", "NO CONNECTION"},
      {"-> TESTING CONNECTION: COM4", "NO CONNECTION"},
      {"-> TESTING CONNECTION: COM5", "NO CONNECTION"},
      {"## /dev/fake5: Device or resource busy", "-> IN USE BY ANOTHER PROGRAM"},
  };
  ASSERT_GE(view.rows.size(), head.size());
  // Only the first seven rows are compared; each refusal row comes straight after its port's
  // testing row.
  const std::vector<std::pair<std::string, std::string>> shown(view.rows.begin(), view.rows.begin() + 7);
  EXPECT_EQ(shown, head);
}

// With the instrument found on COM4, no box is shown, yet the refusal of COM1 still goes to the
// monitor file.
TEST_F(PortSearchTest, RefusedDeviceIsOnlyRecordedWhenTheInstrumentIsFoundElsewhere) {
  s.comport = 3;
  port.refused = {{1, EACCES}};
  port.instrumentOn = {4};
  ASSERT_TRUE(link.Port_Search(view));
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_NE(platform::ReadFile(link.files().monfile).value().find("## /dev/fake1: Permission denied"), std::string::npos);
}

// The limit is one byte below the current file, so storing the found port fails with EFBIG. The
// lambda's text comes back in out.text as title and text split by '|'. The file must be unchanged,
// and the monitor file must note that the port was not stored.
TEST_F(PortSearchTest, FullDiskWhenStoringTheFoundPortIsToldAndKeepsTheFile) {
  s.comport = 3;
  port.instrumentOn = {5};
  const std::string before = platform::ReadFile(config.path()).value();
  const auto out = test::RunWithFileSizeLimit(before.size() - 1, [&] {
    if (!link.Port_Search(view)) return std::string("not found");
    if (ui.boxes.size() != 1) return std::string("boxes: ") + std::to_string(ui.boxes.size());
    return ui.boxes[0].title + "|" + ui.boxes[0].text;
  });
  ASSERT_TRUE(out.exited);
  EXPECT_EQ(out.text.substr(0, out.text.find('|')), "Configuration file");
  EXPECT_NE(out.text.find(config.path() + ": " + std::strerror(EFBIG)), std::string::npos) << out.text;
  EXPECT_EQ(platform::ReadFile(config.path()).value(), before);
  EXPECT_NE(platform::ReadFile(link.files().monfile).value().find("## THE PORT COULD NOT BE STORED"), std::string::npos);
}

// Only EACCES and EPERM mean not permitted and only EBUSY means busy; every other errno is None,
// and a None failure gives an empty message.
TEST(OpenFailureKind, ErrnoDecidesTheKind) {
  using K = platform::OpenFailure::Kind;
  const std::pair<int, K> cases[] = {{EACCES, K::NotPermitted}, {EPERM, K::NotPermitted}, {EBUSY, K::Busy},
                                     {ENOENT, K::None},         {ENODEV, K::None},        {EIO, K::None}};
  for (const auto& [err, kind] : cases) EXPECT_EQ(platform::OpenFailureKind(err), kind) << err;
  EXPECT_EQ(platform::OpenFailureText({K::None, "/dev/ttyS0", "No such file or directory"}), "");
}

}  // namespace
}  // namespace quirel
