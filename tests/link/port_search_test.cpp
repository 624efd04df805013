#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "link/config.h"
#include "link/exchange.h"
#include "platform/files.h"
#include "tests/support/fake_instrument.h"

namespace quirel {
namespace {

using testing::FakeClock;
using testing::FakePort;
using testing::RecordingUi;

class RecordingView : public SearchView {
 public:
  void AddRow(const std::string& step, const std::string& outcome) override { rows.push_back({step, outcome}); }
  void SetOutcome(const std::string& outcome) override { rows.back().second = outcome; }
  std::vector<std::pair<std::string, std::string>> rows;
};

class PortSearchTest : public ::testing::Test {
 protected:
  PortSearchTest() : port(clock), link(s, port, clock, ui, log), config(s) {
    const std::string dir = tmp.path().toStdString() + "/";
    s.monfile = dir + "QUIREL#.MON";
    s.cfgfile = dir + "Quirel.sav";
    std::string file;
    for (int r = 1; r <= 17; ++r) file += Config::Record(r, static_cast<float>(r), "REC");
    platform::WriteFileAtomic(s.cfgfile, file, nullptr);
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

TEST_F(PortSearchTest, ConfiguredPortAnsweringIsProbedOnceAfterOneSecond) {
  s.comport = 3;
  port.instrumentOn = {3};
  const double t0 = clock.now();
  ASSERT_TRUE(link.Port_Search(view));
  EXPECT_EQ(Probes(), (std::vector<int>{3, 3}));  // the probe, then the working open
  EXPECT_GE(clock.now() - t0, 1.0);
  EXPECT_TRUE(s.connected);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(view.rows.back(), (std::pair<std::string, std::string>{"-> INSTRUMENT CONNECTION", "** CONNECTED TO COM3"}));
  EXPECT_EQ(platform::ReadFile(s.monfile).value(), "QUIREL 1.0.0  COM3\r\n-----------------\r\n");
}

TEST_F(PortSearchTest, SearchSkipsTheConfiguredPortAndStoresTheFoundOne) {
  s.comport = 3;
  port.instrumentOn = {5};
  ASSERT_TRUE(link.Port_Search(view));
  EXPECT_EQ(Probes(), (std::vector<int>{3, 1, 2, 4, 5, 5}));
  EXPECT_EQ(s.comport, 5);
  const std::string cfg = platform::ReadFile(s.cfgfile).value();
  EXPECT_EQ(cfg.substr(0, 50), Config::Record(1, 5, "COM"));
  EXPECT_EQ(cfg.substr(50, 50), Config::Record(2, 2, "REC"));
  const std::string mon = platform::ReadFile(s.monfile).value();
  EXPECT_EQ(mon.substr(0, 33), "## Communication port COM3 failed");
}

TEST_F(PortSearchTest, PortAboveSixteenIsProbedFirst) {
  s.comport = 20;
  port.instrumentOn = {6};
  ASSERT_TRUE(link.Port_Search(view));
  EXPECT_EQ(Probes(), (std::vector<int>{20, 1, 2, 3, 4, 5, 6, 6}));
}

TEST_F(PortSearchTest, OnlyTheTwoExactIdentificationsCount) {
  struct Case {
    std::string reply;
    bool found;
  };
  const Case cases[] = {{"** Up/Down DISABLE", true}, {"** U/D DISABLE    ", true}, {"** U/D DISABLE", false},
                        {"** Up/Down DISABLED", false}, {"", false}};
  for (const auto& c : cases) {
    port.SetResponder([&c](const std::string& cmd, FakePort& p) {
      if (cmd == "h" && !c.reply.empty()) p.Deliver(c.reply + "\n");
    });
    EXPECT_EQ(link.Port_Test(1), c.found) << c.reply;
    EXPECT_FALSE(port.IsOpen());
  }
}

TEST_F(PortSearchTest, NoInstrumentAsksRetryOrCancel) {
  s.comport = 1;
  ui.answers = {mb::Retry, mb::Cancel};
  EXPECT_FALSE(link.Port_Search(view));
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].text, "Instrument is NOT CONNECTED and/or SWITCHED OFF!");
  EXPECT_EQ(ui.boxes[0].title, "Communication error");
  EXPECT_EQ(ui.panels[3], "## INSTRUMENT NOT FOUND");
  EXPECT_TRUE(s.commoff);
  EXPECT_FALSE(s.connected);
  // Ports 1..6 and 20 exist; only existing ports are opened, twice over.
  EXPECT_EQ(Probes().size(), 2u * 6u);
  EXPECT_NE(platform::ReadFile(s.monfile).value().find("## RS-232 Communication Error"), std::string::npos);
}

TEST_F(PortSearchTest, ProbeLogLinesUsePrintZones) {
  s.logenb = true;
  log.Open(tmp.path().toStdString() + "/Quirel.log");
  link.Port_Test(9);
  port.instrumentOn = {2};
  link.Port_Test(2);
  log.Close();
  EXPECT_EQ(platform::ReadFile(tmp.path().toStdString() + "/Quirel.log").value(),
            "COM9          False         False\r\nCOM2          True          True\r\n");
}

}  // namespace
}  // namespace quirel
