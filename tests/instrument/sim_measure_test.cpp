// SPDX-License-Identifier: GPL-3.0-or-later
// The bulk measurement against the simulator over a pseudo-terminal: the
// program's receiver reads the bridge's own streams, restarts included.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>

#include "instrument_fixture.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "sim/sim_process.h"
#include "tests/support/bridge_access.h"

namespace quirel::testing {
namespace {

class SimMeasureTest : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> args) {
    args.insert(args.end(), {"--time-scale", "20", "--noise", "0", "--seed", "7"});
    std::string error;
    ASSERT_TRUE(sim.start(args, &error)) << error;
    std::vector<std::string> problems;
    port = platform::MakeQtSerialPort(platform::PortTable::Parse("COM1=" + sim.devicePath() + "\n", &problems));
    clock = platform::MakeScaledClock(10.0);
    rig = std::make_unique<Rig>(*port, *clock);
    Bridge ops = BridgeTestAccess::Make(rig->link);
    InitSequence seq(ops, rig->config, rig->host, view);
    ASSERT_EQ(seq.Run(), InitSequence::Outcome::Finished);
  }
  // One bulk measurement; the link error number, 0 when none.
  int Measure() {
    reply = Reply{};
    try {
      reply = BridgeTestAccess::Make(rig->link).MeasureBulk();
    } catch (const LinkError& e) {
      return e.number();
    }
    return 0;
  }

  sim::SimProcess sim;
  std::unique_ptr<platform::SerialPort> port;
  std::unique_ptr<platform::Clock> clock;
  std::unique_ptr<Rig> rig;
  RecordingView view;
  Reply reply;
};

TEST_F(SimMeasureTest, SpecimenOverflowFollowedByARangeSearchInRangeTwoStillGivesAPoint) {
  // A weak standard puts the bridge in range 2, where an overflow before
  // the specimen enters would end the measurement.
  Start({"--specimen", "standard", "--standard", "1e-4"});
  SharedState& s = rig->s;
  ASSERT_EQ(Measure(), 0);  // finds the range
  ASSERT_FALSE(reply.error);
  ASSERT_EQ(sim.get("range"), "2");

  ASSERT_EQ(sim.control("fault overflow-search").substr(0, 2), "ok");
  ASSERT_EQ(Measure(), 0);
  EXPECT_FALSE(reply.error);
  ASSERT_TRUE(reply.bulk.has_value());
  EXPECT_EQ(reply.bulk->range, 3);
  EXPECT_TRUE(reply.bulk->twoStep);
  const auto mon = rig->Mon();
  EXPECT_EQ(std::count(mon.begin(), mon.end(), "## OVERFLOW FREE COIL"), 0);
  const double gain = std::stod(sim.get("gain"));
  EXPECT_NEAR(reply.bulk->inPhase * gain / s.gainb[static_cast<std::size_t>(s.ifreq)], 1e-4, 5e-6);
}

}  // namespace
}  // namespace quirel::testing
