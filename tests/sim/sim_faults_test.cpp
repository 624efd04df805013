// SPDX-License-Identifier: GPL-3.0-or-later
// Fault injection: the exchange faults on any command, state faults of the
// temperature unit and holder, once/always and skip counts, the fault file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "sim/sim_faults.h"
#include "sim_port.h"

using simtest::SimRig;

namespace {

// Noise 0 makes the readings repeatable, so exact reply texts such as the water flow values can be
// compared.
std::vector<std::string> Args(std::vector<std::string> extra = {}) {
  std::vector<std::string> a = {"--time-scale", "600", "--active", "--noise", "0"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// This measures wall time since t0 on the steady clock, unaffected by the simulator's time scale.
double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(SimFaults, ExchangeFaultsOnTheNextCommand) {
  struct Case {
    const char* rule;
    const char* cmd;
    // A silence fault expects no bytes, and noterm expects the reply without its CR LF. Other
    // faults substitute a complete line.
    std::string bytes;  // what arrives within 0.3 s
  };
  const Case cases[] = {
      {"silence", "z", ""},
      {"noterm", "a", "** AUTO RANGE"},
      {"illegal", "M", "** ILLEGAL REPLY\r\n"},
      {"error", "z", "## ZERO ERROR\r\n"},
      {"error", "\x17", "## BAD WATER FLOW\r\n"},
      {"after 0 T sensor-open", "T", "** S.TEMP 99999 dOhm\r\n"},
      {"sensor-short", "T", "** S.TEMP    12 dOhm\r\n"},
      {"water-none", "\x17", "Water flow 0.00 l/min\r\n"},
      {"water-low", "\x17", "Water flow 0.30 l/min\r\n"},
      {"unit-mismatch", "^", "** TQ CRYOSTAT ACTIVATED\r\n"},
      {"unit-none", "^", "** TQ NO UNIT FOUND\r\n"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh simulator so that no fault or state carries over to the next one.
    SimRig rig;
    ASSERT_TRUE(rig.start(Args()));
    ASSERT_EQ(rig.sim.control(std::string("fault ") + c.rule).substr(0, 2), "ok") << c.rule;
    rig.port.send(c.cmd);
    EXPECT_EQ(rig.port.readFor(0.3), c.bytes) << c.rule;
    // Once: the next command of that kind is healthy again.
    const std::string again = rig.port.exchange(c.cmd);
    // A healthy reply has a legal tag, is not an error line starting "##", and is not the
    // illegal-reply text.
    EXPECT_TRUE(simtest::TagLegal(again) && again.substr(0, 2) != "##" && again != "** ILLEGAL REPLY")
        << c.rule << " -> " << again;
  }
}

TEST(SimFaults, SkipCountAndPersistence) {
  SimRig rig;
  // The first two "z" commands pass. Commands of other kinds do not count toward the skip, and
  // because of "always" every later "z" fails until the faults are cleared.
  ASSERT_TRUE(rig.start(Args({"--fault", "after 2 z error always"})));
  EXPECT_EQ(rig.port.exchange("z"), "** END ZEROING");
  EXPECT_EQ(rig.port.exchange("a"), "** AUTO RANGE") << "other commands are not counted";
  EXPECT_EQ(rig.port.exchange("z"), "** END ZEROING");
  EXPECT_EQ(rig.port.exchange("z"), "## ZERO ERROR");
  EXPECT_EQ(rig.port.exchange("z"), "## ZERO ERROR");
  ASSERT_EQ(rig.sim.control("clear faults"), "ok");
  EXPECT_EQ(rig.port.exchange("z"), "** END ZEROING");
}

TEST(SimFaults, FaultFile) {
  // The process id keeps the file apart from other runs at the same time.
  const std::string path = "/tmp/quirel-sim-faults-" + std::to_string(getpid());
  {
    std::ofstream f(path);
    // The file format is checked here: comment and blank lines are ignored, and so is a trailing
    // "#" comment. "chr23" names the command byte 0x17, so the first water reading is healthy and
    // the second is low. The "M" rule fires on every M.
    f << "# two faults\n\nafter 1 chr23 water-low\nafter 0 M illegal always  # every M\n";
  }
  SimRig rig;
  ASSERT_TRUE(rig.start(Args({"--faults", path})));
  EXPECT_EQ(rig.port.exchange("\x17"), "Water flow 1.20 l/min");
  EXPECT_EQ(rig.port.exchange("\x17"), "Water flow 0.30 l/min");
  EXPECT_EQ(rig.port.exchange("M"), "** ILLEGAL REPLY");
  EXPECT_EQ(rig.port.exchange("M"), "** ILLEGAL REPLY");
  std::remove(path.c_str());
}

TEST(SimFaults, SlowFirstByteAndLateLineFeed) {
  SimRig rig;
  ASSERT_TRUE(rig.start(Args()));
  // slow:0.6 holds back the whole reply: nothing arrives within 0.3 s, and the full line arrives
  // no earlier than 0.6 s after sending.
  ASSERT_EQ(rig.sim.control("fault slow:0.6").substr(0, 2), "ok");
  auto t0 = std::chrono::steady_clock::now();
  rig.port.send("a");
  EXPECT_EQ(rig.port.readFor(0.3), "");
  EXPECT_EQ(rig.port.readLine(1.0), "** AUTO RANGE\r\n");
  EXPECT_GE(Seconds(t0), 0.6);

  // late-lf:0.6 sends the reply and its CR at once, while the LF comes only later.
  ASSERT_EQ(rig.sim.control("fault late-lf:0.6").substr(0, 2), "ok");
  rig.port.send("a");
  EXPECT_EQ(rig.port.readFor(0.3), "** AUTO RANGE\r");
  EXPECT_EQ(rig.port.readLine(1.0), "\n");
}

TEST(SimFaults, HeaterThatDoesNotHeat) {
  SimRig rig;
  ASSERT_TRUE(rig.start(Args({"--fault", "noheat always"})));
  // Even with heat requested, the reported heating current stays at 0.00 A and the simulated
  // temperature does not rise to 23.
  rig.port.exchange("H400");
  const std::string r = rig.port.exchange("\x01");
  EXPECT_EQ(r.substr(0, 17), "Heat Curr.  0.00A") << r;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_LT(std::stod(rig.sim.get("temp")), 23.0);
}

TEST(SimFaults, UpDownOptoAndMotor) {
  {
    SimRig rig;
    ASSERT_TRUE(rig.start(Args({"--fault", "opto"})));
    rig.port.exchange("y");
    EXPECT_EQ(rig.port.exchange("u"), "## BAD OPTO SENSOR");
  }
  {
    // Opto failing on the raw "d": an answer inside the 0.25 s window.
    SimRig rig;
    // The raw "d" must get its error inside the 0.25 s window, without a following exchange.
    ASSERT_TRUE(rig.start(Args({"--fault", "after 0 d opto"})));
    rig.port.exchange("y");
    rig.port.exchange("u");
    rig.port.send("d");
    EXPECT_EQ(rig.port.readFor(0.25), "## BAD OPTO SENSOR\r\n");
  }
  {
    // Motor: the stop cancels the pending error of the raw "d"; the next
    // "d" then reports it.
    SimRig rig;
    ASSERT_TRUE(rig.start(Args({"--fault", "motor"})));
    rig.port.exchange("y");
    EXPECT_EQ(rig.port.exchange("u"), "** POS UP") << "already up: no motion needed";
    // The motor fault keeps the "d" silent within the window. The escape stops the motion, and
    // only the next "d" reports the error.
    rig.port.send("d");
    EXPECT_EQ(rig.port.readFor(0.25), "");
    rig.port.send("\x1b");
    rig.port.readFor(0.25);
    EXPECT_EQ(rig.port.exchange("d"), "## BAD MOTOR");
    EXPECT_EQ(rig.port.exchange("d"), "** POS DOWN") << "spent after it fired";
  }
}

TEST(SimFaults, DeviceGone) {
  const std::string link = "/tmp/quirel-sim-gone-" + std::to_string(getpid());
  SimRig rig;
  // The first command of any kind passes and the second, "T", makes the simulator go away.
  ASSERT_TRUE(rig.start(Args({"--link", link, "--fault", "after 1 any gone"})));
  EXPECT_EQ(rig.port.exchange("a"), "** AUTO RANGE");
  rig.port.send("T");
  // The loop polls for up to 100 x 20 ms, that is 2 s, for the simulator to stop.
  for (int i = 0; i < 100 && rig.sim.running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(rig.sim.running());
  char buf[8];
  EXPECT_LE(read(rig.port.fd(), buf, sizeof buf), 0) << "the slave reads end-of-file or EIO";
  // After the device goes, the link path given with --link no longer exists.
  EXPECT_NE(access(link.c_str(), F_OK), 0);
}

TEST(SimFaults, RuleParsing) {
  using quirel::sim::FaultKind;
  using quirel::sim::ParseFaultRule;
  struct Case {
    const char* text;
    bool ok;
    FaultKind kind;
    std::string commands;
    int skip;
    bool always;
  };
  // Without "after", the skip is 0. A rule fires once unless "always" is given. With no command or
  // "-", the kind's own commands apply, such as "K" for badsum and "ud" for motor, while "any"
  // leaves the set empty. Rules are rejected when they lack a kind, have a negative skip, have an
  // unreadable number, use an unknown repeat word, or name a command that is not one byte.
  const Case cases[] = {
      {"badsum", true, FaultKind::BadSum, "K", 0, false},
      {"after 3 chr23 water-low always", true, FaultKind::WaterLow, "\x17", 3, true},
      {"after 0 any silence once", true, FaultKind::Silence, "", 0, false},
      {"after 2 - motor", true, FaultKind::Motor, "ud", 2, false},
      {"slow:1.5", true, FaultKind::Slow, "", 0, false},
      {"after 1 K", false, FaultKind::Silence, "", 0, false},
      {"after -1 K badsum", false, FaultKind::Silence, "", 0, false},
      {"slow:x", false, FaultKind::Silence, "", 0, false},
      {"badsum sometimes", false, FaultKind::Silence, "", 0, false},
      {"after 1 KK badsum", false, FaultKind::Silence, "", 0, false},
  };
  for (const auto& c : cases) {
    std::string err;
    auto r = ParseFaultRule(c.text, &err);
    ASSERT_EQ(r.has_value(), c.ok) << c.text << " " << err;
    // Rejected rules have no fields left to check.
    if (!r) continue;
    EXPECT_EQ(r->kind, c.kind) << c.text;
    EXPECT_EQ(r->commands, c.commands) << c.text;
    EXPECT_EQ(r->skip, c.skip) << c.text;
    EXPECT_EQ(r->always, c.always) << c.text;
  }
}

}  // namespace
