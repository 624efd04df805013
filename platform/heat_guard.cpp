// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/heat_guard.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace quirel::platform {

HeatGuard::~HeatGuard() {
  // Still watching: the program ends with the heating possibly on, and the
  // guard's switch-off is what the program owes the furnace. Closing the
  // pipe (as a death would) lets it act.
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
  Reap();
}

void HeatGuard::Reap() {
  ended_.erase(std::remove_if(ended_.begin(), ended_.end(),
                              [](pid_t p) { return ::waitpid(p, nullptr, WNOHANG) != 0; }),
               ended_.end());
}

bool HeatGuard::Watch(int portFd, const std::string& record, const std::vector<std::string>& monitors,
                      std::string* why) {
  auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  if (program_.empty()) return fail("no guard program");
  if (portFd < 0) return fail("the port is not open");
  if (pipe_ >= 0 && portFd == portFd_) return true;
  Release();
  Reap();

  // The write end stays in this process alone: a child of the program that
  // inherited it would keep the guard from noticing the program's death.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // dup2 clears close-on-exec on the copies; everything else the guard closes.
  posix_spawn_file_actions_adddup2(&actions, portFd, 3);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 4);
  // Its own session and the default signal handling, whatever this process set.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> args{program_, record};
  args.insert(args.end(), monitors.begin(), monitors.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, program_.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (err != 0) {
    ::close(fds[1]);
    return fail(program_ + ": " + std::strerror(err));
  }
  pipe_ = fds[1];
  portFd_ = portFd;
  pid_ = pid;
  return true;
}

bool WaitForGuardToEnd(int portFd, int ms) {
  if (portFd < 0) return true;
  // Real time: the guard's pauses are the bridge's, whatever the program's clock.
  for (int waited = 0;; waited += 20) {
    if (::flock(portFd, LOCK_EX | LOCK_NB) == 0) {
      ::flock(portFd, LOCK_UN);
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return true;  // no locks here: nothing to wait for
    if (waited >= ms) return false;
    timespec ts{0, 20'000'000};
    ::nanosleep(&ts, nullptr);
  }
}

void HeatGuard::Release() {
  if (pipe_ < 0) return;
  [[maybe_unused]] const auto n = ::write(pipe_, "D", 1);
  ::close(pipe_);
  pipe_ = -1;
  portFd_ = -1;
  ended_.push_back(pid_);
  pid_ = 0;
  Reap();
}

}  // namespace quirel::platform
