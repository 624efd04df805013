// SPDX-License-Identifier: GPL-3.0-or-later
// The heating guard: a small process of its own (quirel-guard) that holds the
// instrument's port beside the program while the heating may be on, and
// switches the heating off if the program dies without saying that the
// heating is off. It watches a pipe whose write end only this process holds:
// the kernel closes it when the process ends, however it ends.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace quirel::platform {

class HeatGuard {
 public:
  // program: the quirel-guard executable; empty for none (the guard is
  // then never started, as in the in-process tests).
  explicit HeatGuard(std::string program) : program_(std::move(program)) {}
  ~HeatGuard();
  HeatGuard(const HeatGuard&) = delete;
  HeatGuard& operator=(const HeatGuard&) = delete;

  // A guard watches this port from now on (one already watching it stays).
  // record: the run record the guard notes its switch-off in; monitors: the
  // monitor files it tells. False with the reason when none could be started.
  bool Watch(int portFd, const std::string& record, const std::vector<std::string>& monitors, std::string* why);
  // The heating is off: the guard ends without writing anything.
  void Release();
  bool watching() const { return pipe_ >= 0; }
  // The guard's process, for the traffic log and the tests; 0 when none.
  pid_t pid() const { return pid_; }
  bool enabled() const { return !program_.empty(); }

 private:
  void Reap();
  std::string program_;
  int pipe_ = -1;  // the write end; its closing is the guard's signal
  int portFd_ = -1;
  pid_t pid_ = 0;
  std::vector<pid_t> ended_;  // released guards not yet reaped
};

// A guard holds an exclusive lock on its port (flock) until it has ended:
// a program started again waits here, at most `ms` milliseconds, before its
// own first bytes, so that they cannot fall between the guard's. True once
// the port is free (at once where no guard is left).
bool WaitForGuardToEnd(int portFd, int ms);

}  // namespace quirel::platform
