// SPDX-License-Identifier: GPL-3.0-or-later
// Only the executor makes the bridge: plans are handed it, and nothing else
// can build one from a link.
#include "link/bridge.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <type_traits>
#include <vector>

#include "link/executor.h"
#include "tests/support/fake_instrument.h"

namespace quirel {
namespace {

static_assert(!std::is_constructible_v<Bridge, Link&>, "a link alone must not make a bridge");
static_assert(!std::is_default_constructible_v<Bridge::Key>, "the pass is the executor's to give");
static_assert(!std::is_copy_constructible_v<Bridge>, "a plan's bridge must not be copied out of it");

using testing::FakeClock;
using testing::FakePort;
using testing::RecordingUi;

class BridgeKeyTest : public ::testing::Test {
 protected:
  BridgeKeyTest() : port(clock), link(s, port, clock, ui, log), exec(link) {
    const std::string dir = tmp.path().toStdString() + "/";
    link.files().apppath = dir;
    link.files().monfile = dir + "QUIREL#.MON";
    link.files().monfile2 = dir + "QUIREL1.MON";
    port.instrumentOn = {3};
    port.Open(3);
    link.Set_Connected(true);
    port.SetResponder([](const std::string&, FakePort& p) { p.Deliver("** AUTO RANGE\n"); });
    exec.SetHandlers([](const LinkError& e, const std::string& where) { ADD_FAILURE() << where << ": " << e.what(); },
                     [](const std::exception& e, const std::string& where) { ADD_FAILURE() << where << ": " << e.what(); });
  }

  QTemporaryDir tmp;
  SharedState s;
  FakeClock clock{36000.0};
  FakePort port;
  RecordingUi ui;
  TrafficLog log;
  Link link;
  Executor exec;
};

// Posted and tried plans alike speak through the executor's one bridge, and
// what they ask for goes on the wire in their order.
TEST_F(BridgeKeyTest, PlansAreHandedTheExecutorsBridge) {
  std::vector<const Bridge*> handed;
  exec.Post("up", [&](Bridge& bridge) {
    handed.push_back(&bridge);
    EXPECT_EQ(bridge.HolderUp().text, "** AUTO RANGE");
  });
  EXPECT_TRUE(exec.TryRun("down", [&](Bridge& bridge) {
    handed.push_back(&bridge);
    EXPECT_EQ(bridge.HolderDown().text, "** AUTO RANGE");
  }));
  bool plain = false;
  exec.Post("plain", [&] { plain = true; });

  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0], &exec.bridge());
  EXPECT_EQ(handed[1], &exec.bridge());
  EXPECT_TRUE(plain);
  EXPECT_EQ(port.commands, (std::vector<std::string>{"u", "d"}));
}

}  // namespace
}  // namespace quirel
