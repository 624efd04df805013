// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fatal_switch_off.h"

#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

namespace quirel::platform {

namespace {

// Lock-free, so reading it in a signal handler is safe.
std::atomic<int> g_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void Pause() {
  timespec ts{0, 200'000'000};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void WriteAll(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, bytes, n);
    if (w <= 0) return;  // the line is gone: nothing more can be done
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

void OnFatal(int sig) {
  const int fd = g_fd.load(std::memory_order_relaxed);
  if (fd >= 0) FatalSwitchOff_Write(fd);
  // SA_RESETHAND restored the default action: the signal ends the program
  // (and leaves its core) as it would have without this handler.
  ::raise(sig);
}

}  // namespace

void FatalSwitchOff_Write(int fd) {
  WriteAll(fd, "\x1b", 1);
  Pause();
  WriteAll(fd, "H", 1);
  Pause();
  WriteAll(fd, "000", 3);
  ::tcdrain(fd);
}

void FatalSwitchOff_Install() {
  struct sigaction sa {};
  sa.sa_handler = OnFatal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ}) sigaction(sig, &sa, nullptr);
}

void FatalSwitchOff_Arm(int fd) { g_fd.store(fd, std::memory_order_relaxed); }

void FatalSwitchOff_Disarm(int fd) {
  int armed = fd;
  g_fd.compare_exchange_strong(armed, -1, std::memory_order_relaxed);
}

}  // namespace quirel::platform
