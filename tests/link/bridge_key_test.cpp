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
#include "tests/support/bridge_access.h"
#include "tests/support/fake_instrument.h"

namespace quirel {
namespace {

static_assert(!std::is_constructible_v<Bridge, Link&>, "a link alone must not make a bridge");
static_assert(!std::is_default_constructible_v<Bridge::Key>, "the pass is the executor's to give");
static_assert(!std::is_copy_constructible_v<Bridge>, "a plan's bridge must not be copied out of it");
// The switch-off outside plans can send nothing but the switch-off.
static_assert(!std::is_constructible_v<SwitchOff, Link&>, "only Bridge::ForSwitchOff makes a switch-off");
template <class T>
concept SwitchesOff = requires(T& t) {
  t.HeatOff();
  t.DeactivateUnit();
};
template <class T>
concept MovesTheHolder = requires(T& t) { t.HolderUp(); };
template <class T>
concept Heats = requires(T& t) { t.SetHeating(1.0f); };
template <class T>
concept Measures = requires(T& t) { t.MeasureBulk(); };
template <class T>
concept HandsOutItsLink = requires(T& t) { t.link(); };
static_assert(SwitchesOff<SwitchOff> && SwitchesOff<Bridge>);
static_assert(MovesTheHolder<Bridge> && Heats<Bridge> && Measures<Bridge> && HandsOutItsLink<Bridge>,
              "the checks below can fail");
static_assert(!MovesTheHolder<SwitchOff> && !Heats<SwitchOff> && !Measures<SwitchOff> && !HandsOutItsLink<SwitchOff>);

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

// Logic that uses the executor's bridge with no plan running, or inside a
// plan's wait, is refused and sends nothing.
TEST_F(BridgeKeyTest, OnlyAPlanTakingItsTurnUsesTheBridge) {
  EXPECT_THROW(exec.bridge().HolderUp(), Executor::PlanMissing);
  EXPECT_THROW(exec.bridge().SetFrequency(2), Executor::PlanMissing);
  EXPECT_FALSE(exec.InPlanTurn());
  EXPECT_TRUE(port.commands.empty());

  // Inside a plan it goes out; the bridge kept past the plan's end is
  // refused again.
  Bridge* kept = nullptr;
  exec.Post("up", [&](Bridge& bridge) {
    EXPECT_TRUE(exec.InPlanTurn());
    bridge.HolderUp();
    kept = &bridge;
  });
  ASSERT_NE(kept, nullptr);
  EXPECT_THROW(kept->AutoRange(), Executor::PlanMissing);
  EXPECT_EQ(port.commands, (std::vector<std::string>{"u"}));

  // Something handled while the plan waits for its reply takes no turn.
  port.SetResponder([](const std::string&, FakePort& p) { p.Deliver("** AUTO RANGE\n", 0.5); });
  bool refusedInWait = false;
  exec.Post("down", [&](Bridge& bridge) {
    clock.At(clock.now() + 0.2, [&] {
      try {
        exec.bridge().HolderUp();
      } catch (const Executor::PlanMissing&) {
        refusedInWait = true;
      }
    });
    EXPECT_EQ(bridge.HolderDown().text, "** AUTO RANGE");
  });
  EXPECT_TRUE(refusedInWait);
  EXPECT_EQ(port.commands, (std::vector<std::string>{"u", "d"}));

  // The test helper runs logic inside a plan's turn.
  testing::InPlan(exec, [&] { exec.bridge().HolderDown(); });
  EXPECT_EQ(port.commands, (std::vector<std::string>{"u", "d", "d"}));
}

// The switch-off goes out with no plan; a shipped program that meets a use
// outside a plan records it and lets the command go.
TEST_F(BridgeKeyTest, TheSwitchOffNeedsNoPlanAndAShippedProgramRecordsAStrayUse) {
  SwitchOff off = Bridge::ForSwitchOff(link);
  off.HeatOff();
  off.DeactivateUnit();
  EXPECT_EQ(port.commands, (std::vector<std::string>{"H000", "|"}));

  log.Enable(true);
  exec.SetOutsidePlan(Executor::OutsidePlan::Record);
  EXPECT_NO_THROW(exec.bridge().HolderUp());
  EXPECT_EQ(port.commands.back(), "u");
}

}  // namespace
}  // namespace quirel
