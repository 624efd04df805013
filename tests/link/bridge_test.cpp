/*
 * Checks the bridge's command layer against a fake port: each named operation must write exactly
 * its listed strings, and a reply's fields must come from what the exchange read. The fixture
 * wires a shared state, fake clock, fake port, recording UI and traffic log into a link and builds
 * the bridge on that link, with monitor files in a temporary directory. A stop flag in the shared
 * state makes an operation send nothing and report that it stopped.
 */
#include "link/bridge.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "tests/support/fake_instrument.h"

namespace quirel {
namespace {

using testing::FakeClock;
using testing::FakePort;
using testing::RecordingUi;

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : port(clock), link(s, port, clock, ui, log) {
    s.monfile = tmp.path().toStdString() + "/QUIREL#.MON";
    s.monfile2 = tmp.path().toStdString() + "/QUIREL1.MON";
    port.Open(1);
    // The port is opened and the link marked connected so that exchanges reach the wire.
    s.connected = true;
  }

  QTemporaryDir tmp;
  SharedState s;
  FakeClock clock;
  FakePort port;
  RecordingUi ui;
  TrafficLog log;
  Link link;
  // Declared last, so the link it is built on is already constructed.
  Bridge bridge{link};
};

// Each named operation puts its own bytes on the wire: the instrument's
// command letters, written out here from the command table, not taken from
// the bridge.
TEST_F(BridgeTest, EachOperationSendsItsCommand) {
  // One reply for every command lets each operation complete, so only the writes are compared.
  port.SetResponder([](const std::string&, FakePort& p) { p.Deliver("** AUTO RANGE\n"); });

  struct Case {
    const char* name;
    std::function<void()> op;
    std::vector<std::string> writes;
  };
  // A multi-part command is listed as separate writes: field 5 is sent as the command and then
  // "005", and heating 74.6 is rounded to "075".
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
    // Cleared so that each case is compared with only its own writes.
    port.writes.clear();
    c.op();
    EXPECT_EQ(port.writes, c.writes);
  }
}

TEST_F(BridgeTest, ReplyIsTheValueTheExchangeRead) {
  port.Reply("z", "## ZEROING ERROR");
  port.Reply("y", "** Up/Down ENABLE");

  const Reply refused = bridge.Zero();
  EXPECT_TRUE(refused.error);
  EXPECT_FALSE(refused.stopped);
  EXPECT_EQ(refused.text, "## ZEROING ERROR");
  // For a refusal, text and shown are both the raw line, and error is set.
  EXPECT_EQ(refused.shown, "## ZEROING ERROR");

  const Reply enabled = bridge.EnableUpDown();
  EXPECT_FALSE(enabled.error);
  EXPECT_EQ(enabled.text, "** Up/Down ENABLE");
  // shown can differ from text: the reply read as ENABLE is displayed as ENABLED.
  EXPECT_EQ(enabled.shown, "** Up/Down ENABLED");
  // An earlier refusal leaves nothing behind in the next reply.
  EXPECT_EQ(link.last().reply, "** Up/Down ENABLE");

  // A stop request: nothing is sent, and the reply says so.
  s.stopflag = true;
  port.writes.clear();
  // With stopflag set, Zero writes nothing and returns a stopped reply that is not an error.
  const Reply stopped = bridge.Zero();
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.error);
  EXPECT_TRUE(port.writes.empty());
}

}  // namespace
}  // namespace quirel
