// SPDX-License-Identifier: GPL-3.0-or-later
// A crash during a run: the fatal-signal handler writes the heating
// switch-off to the open port with async-signal-safe calls only, then the
// signal ends the process. The simulator must hear "H000" even when the
// crash cut a heating command in half.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QThread>

#include "platform/fatal_switch_off.h"
#include "sim/sim_process.h"

namespace quirel {
namespace {

class FatalSwitchOffTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim.start({"--active", "--seed", "7"}, &error)) << error;
  }
  // The heating value the simulator holds, once the bytes had time to come.
  std::string Heat() {
    std::string heat = sim.get("heat");
    for (int i = 0; i < 40 && heat != "H000"; ++i) {
      QThread::msleep(50);
      heat = sim.get("heat");
    }
    return heat;
  }
  sim::SimProcess sim;
};

TEST_P(FatalSwitchOffTest, TheSimulatorHearsTheSwitchOffAfterACrash) {
  const int sig = GetParam();
  const std::string device = sim.devicePath();
  // The heating is on, and the crash comes between "H" and its digits.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "H", 1), 1);
  QThread::msleep(250);
  ASSERT_EQ(::write(fd, "083", 3), 3);
  QThread::msleep(100);
  ASSERT_EQ(sim.get("heat"), "H083");
  ASSERT_EQ(::write(fd, "H", 1), 1);
  ::close(fd);
  EXPECT_EXIT(
      {
        const int port = ::open(device.c_str(), O_RDWR | O_NOCTTY);
        platform::FatalSwitchOff_Install();
        platform::FatalSwitchOff_Arm(port);
        ::raise(sig);
      },
      ::testing::KilledBySignal(sig), "");
  EXPECT_EQ(Heat(), "H000");
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSwitchOffTest, ::testing::Values(SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ),
                         [](const auto& p) { return std::string(sigabbrev_np(p.param)); });

// A closed port is never written to: its descriptor may name another file.
TEST(FatalSwitchOff, AClosedPortIsDisarmed) {
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  platform::FatalSwitchOff_Arm(pipefd[1]);
  platform::FatalSwitchOff_Disarm(pipefd[1]);
  EXPECT_EXIT(
      {
        platform::FatalSwitchOff_Install();
        ::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  ::close(pipefd[1]);
  char buf[8];
  EXPECT_EQ(::read(pipefd[0], buf, sizeof buf), 0) << "nothing was written";
  ::close(pipefd[0]);
}

}  // namespace
}  // namespace quirel
