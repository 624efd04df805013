// SPDX-License-Identifier: GPL-3.0-or-later
// The heating guard process on a pseudo-terminal standing in for the port:
// released, it ends without a byte; left behind (its pipe closed as a death
// closes it), it writes Escape, "H", "000" and "|" with the bridge's pauses,
// notes the switch-off in the monitor files and the record, and ends. A
// program that is not there is told, not ignored.
#include "platform/heat_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace quirel {
namespace {

class HeatGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&instrument_, &port_, nullptr, nullptr, nullptr), 0);
    // Raw, as the serial port is: the bytes pass as they are.
    termios t{};
    ::tcgetattr(port_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(port_, TCSANOW, &t);
    char tmpl[] = "/tmp/quirel-guard-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    record_ = dir_ + "/Quirel.run";
    monitor_ = dir_ + "/QUIREL#.MON";
    ASSERT_TRUE(platform::WriteFileAtomic(record_, "QUIREL RUN RECORD 1\nheat=136\n", nullptr));
    ASSERT_TRUE(platform::WriteFileAtomic(monitor_, "earlier line\r\n", nullptr));
  }
  void TearDown() override {
    ::close(instrument_);
    ::close(port_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // What the instrument's side receives until `last` arrives or `ms`
  // milliseconds pass without a byte.
  std::string ReceivedUntil(char last, int ms) {
    std::string got;
    pollfd p{instrument_, POLLIN, 0};
    while (got.find(last) == std::string::npos && ::poll(&p, 1, ms) > 0) {
      char buf[64];
      const ssize_t n = ::read(instrument_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // What the instrument's side receives within `ms` milliseconds of quiet.
  std::string Received(int ms) {
    std::string got;
    pollfd p{instrument_, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
      char buf[64];
      const ssize_t n = ::read(instrument_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  int instrument_ = -1, port_ = -1;
  std::string dir_, record_, monitor_;
};

TEST_F(HeatGuardTest, ReleasedItEndsWithoutAByte) {
  platform::HeatGuard guard(QUIREL_GUARD);
  std::string why;
  ASSERT_TRUE(guard.Watch(port_, record_, {monitor_}, &why)) << why;
  const pid_t pid = guard.pid();
  EXPECT_GT(pid, 0);
  // A second heating command: the same guard goes on watching.
  ASSERT_TRUE(guard.Watch(port_, record_, {monitor_}, &why));
  EXPECT_EQ(guard.pid(), pid);
  guard.Release();
  EXPECT_FALSE(guard.watching());
  EXPECT_EQ(Received(800), "");
  // Ended of itself. Release reaps a guard that has already ended; one
  // still on its way out is reaped here (this test is its parent), with
  // status 0. A loaded machine may be slow to run it to its end, so the end
  // is waited for within a bound, not assumed after a fixed time.
  int status = -1;
  pid_t ended = 0;
  for (int i = 0; i < 1000 && ended == 0; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == 0) ::usleep(10000);
  }
  if (ended == -1) {
    EXPECT_EQ(errno, ECHILD) << "reaped already by Release";
  } else {
    EXPECT_EQ(ended, pid) << "the released guard has not ended within 10 s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(platform::ReadFile(record_).value_or(""), "QUIREL RUN RECORD 1\nheat=136\n");
}

TEST_F(HeatGuardTest, LeftBehindItSwitchesOffAndSaysSo) {
  std::chrono::steady_clock::time_point death;
  {
    platform::HeatGuard guard(QUIREL_GUARD);
    std::string why;
    ASSERT_TRUE(guard.Watch(port_, record_, {monitor_, dir_ + "/missing.MON"}, &why)) << why;
    // Nothing while the program lives.
    EXPECT_EQ(Received(300), "");
    death = std::chrono::steady_clock::now();
  }  // gone while watching, as a death would leave it
  const std::string off = ReceivedUntil('0', 1500);
  const double toOff = std::chrono::duration<double>(std::chrono::steady_clock::now() - death).count();
  const std::string got = off + ReceivedUntil('|', 1500);
  EXPECT_EQ(got, "\x1b" "H000|");
  // Escape, 0.2 s, "H", 0.2 s, "000": the heating is off within a second.
  EXPECT_LT(toOff, 1.0);
  EXPECT_GE(toOff, 0.35) << "the bridge's pauses";
  Received(300);  // the guard's notes follow the last byte
  const std::string mon = platform::ReadFile(monitor_).value_or("");
  EXPECT_EQ(mon.rfind("earlier line\r\n## Program ended with the heating on: the guard switched it off (H000, |)  ", 0), 0u)
      << mon;
  EXPECT_EQ(mon.substr(mon.size() - 2), "\r\n");
  EXPECT_FALSE(platform::FileExists(dir_ + "/missing.MON")) << "a monitor file is never created";
  const std::string rec = platform::ReadFile(record_).value_or("");
  EXPECT_EQ(rec.rfind("QUIREL RUN RECORD 1\nheat=136\noff=", 0), 0u) << rec;
}

// A program started again at once opens the port anew: it waits for the
// guard's lock, and by then the guard's last byte is out, so that its own
// bytes cannot fall between the guard's (a "|" between "H" and "000" would be
// taken for a digit).
TEST_F(HeatGuardTest, ARestartWaitsUntilTheGuardsLastByteIsOut) {
  {
    platform::HeatGuard guard(QUIREL_GUARD);
    std::string why;
    ASSERT_TRUE(guard.Watch(port_, record_, {monitor_}, &why)) << why;
    Received(100);
  }
  // The dead program's own descriptor goes with it.
  ::close(port_);
  port_ = -1;
  const int again = ::open(::ptsname(instrument_), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(platform::WaitForGuardToEnd(again, 5000));
  // Everything the guard sent is there already, nothing more comes.
  EXPECT_EQ(Received(200), "\x1b" "H000|");
  EXPECT_TRUE(platform::WaitForGuardToEnd(again, 0)) << "no guard left: free at once";
  ::close(again);
}

TEST_F(HeatGuardTest, AMissingProgramIsToldAndNothingStarts) {
  platform::HeatGuard guard(dir_ + "/no-such-guard");
  std::string why;
  EXPECT_FALSE(guard.Watch(port_, record_, {monitor_}, &why));
  EXPECT_NE(why.find("no-such-guard"), std::string::npos) << why;
  EXPECT_FALSE(guard.watching());
  platform::HeatGuard none("");
  EXPECT_FALSE(none.Watch(port_, record_, {}, &why));
  EXPECT_FALSE(none.enabled());
}

}  // namespace
}  // namespace quirel
