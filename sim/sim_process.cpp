// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>

namespace quirel::sim {

namespace {

// Seconds on the monotonic clock, used only for the read and stop deadlines, so changes to the
// wall clock cannot shorten or stretch them.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string SimProcess::executable() {
#ifdef QUIREL_SIM_EXE
  return QUIREL_SIM_EXE;
#else
  return "quirel-sim";
#endif
}

// Kills and then reaps the child, so that no zombie is left behind when the object goes away.
SimProcess::~SimProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  closeFds();
}

void SimProcess::closeFds() {
  if (toChild_ >= 0) close(toChild_);
  if (fromChild_ >= 0) close(fromChild_);
  toChild_ = fromChild_ = -1;
}

bool SimProcess::start(const std::vector<std::string>& args, std::string* error,
                       double timeoutSec) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (pid_ > 0) return fail("already started");
  int in[2], out[2];
  // Both pipes are close-on-exec. dup2 clears that flag on descriptors 0 and 1, so only the
  // child's stdin and stdout survive execv.
  if (pipe2(in, O_CLOEXEC) != 0) return fail("pipe");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return fail("pipe");
  }
  const std::string exe = executable();
  std::vector<std::string> argStore;
  argStore.push_back(exe);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Taken before fork so the child can tell whether the parent died before the death signal was
  // armed.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return fail("fork");
  if (pid == 0) {
    // Dies with the test, even when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    // If execv fails, _exit(127) closes the write end. start() then reads EOF and reports that no
    // PTY line came.
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  // The parent closes the child's pipe ends so that, once the child exits, reads see EOF instead
  // of blocking.
  close(in[0]);
  close(out[1]);
  pid_ = pid;
  toChild_ = in[1];
  fromChild_ = out[0];
  std::string line;
  // For example, the line "PTY /dev/pts/7" gives devicePath() "/dev/pts/7".
  if (!readLine(&line, timeoutSec) || line.rfind("PTY ", 0) != 0) {
    stop(1.0);
    return fail("no PTY line from " + exe + (line.empty() ? "" : ": " + line));
  }
  device_ = line.substr(4);
  return true;
}

bool SimProcess::readLine(std::string* line, double timeoutSec) {
  const double end = Now() + timeoutSec;
  for (;;) {
    // Any bytes after the first newline stay in buffer_ for the next call. The returned line has
    // no newline.
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      *line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    if (fromChild_ < 0) return false;
    const double left = end - Now();
    if (left <= 0) return false;
    pollfd p{fromChild_, POLLIN, 0};
    // Rounding up keeps a remainder such as 0.0004 s at 1 ms, so it is never turned into an
    // immediate zero-timeout poll.
    const int rc = poll(&p, 1, static_cast<int>(std::ceil(left * 1000.0)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    char buf[512];
    const ssize_t n = read(fromChild_, buf, sizeof buf);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::string SimProcess::control(const std::string& line, double timeoutSec) {
  if (toChild_ < 0) return {};
  const std::string text = line + "\n";
  // With SIGPIPE ignored, writing to a child that has already exited fails with an error instead
  // of killing the test process.
  const sighandler_t old = std::signal(SIGPIPE, SIG_IGN);
  const ssize_t n = write(toChild_, text.data(), text.size());
  std::signal(SIGPIPE, old);
  if (n != static_cast<ssize_t>(text.size())) return {};
  std::string answer;
  if (!readLine(&answer, timeoutSec)) return {};
  return answer;
}

std::string SimProcess::get(const std::string& name) {
  const std::string a = control("get " + name);
  // For example, "ok H000" gives "H000". A bare "ok" has no space after it and gives an empty
  // string.
  if (a.rfind("ok ", 0) != 0) return {};
  return a.substr(3);
}

bool SimProcess::running() {
  if (pid_ <= 0) return false;
  int st = 0;
  // Once the child is reaped, pid_ is cleared so that no later call waits on a pid the system may
  // have reused.
  const pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    pid_ = -1;
    return false;
  }
  return true;
}

int SimProcess::stop(double timeoutSec) {
  if (pid_ <= 0) {
    closeFds();
    return status_;
  }
  // The answer is ignored. The child is polled every 10 ms until the deadline, then killed.
  control("quit", timeoutSec);
  const double end = Now() + timeoutSec;
  while (Now() < end) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = st;
      pid_ = -1;
      closeFds();
      return status_;
    }
    usleep(10000);
  }
  kill(pid_, SIGKILL);
  int st = 0;
  waitpid(pid_, &st, 0);
  status_ = st;
  pid_ = -1;
  closeFds();
  return status_;
}

}  // namespace quirel::sim
