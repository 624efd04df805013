// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a piece of code in a forked child whose files may not grow beyond a
// given size, as on a full disk (RLIMIT_FSIZE; SIGXFSZ ignored so that the
// write fails with EFBIG instead of killing the child). The parent's own
// limits and signal handling stay untouched.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace quirel::test {

struct ChildOutcome {
  bool exited = false;  // the child ended normally (not by a signal)
  std::string text;     // what the body returned
};

// body returns a text for the parent (a message, a reason, "ok").
inline ChildOutcome RunWithFileSizeLimit(rlim_t bytes, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const std::string text = body();
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t n = ::write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildOutcome out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  out.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

}  // namespace quirel::test
