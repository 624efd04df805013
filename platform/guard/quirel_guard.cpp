// SPDX-License-Identifier: GPL-3.0-or-later
// quirel-guard: switches the temperature unit's heating off when the program
// that started it dies while the heating may be on, however it dies (SIGKILL,
// the OOM killer, a crash inside a library, a hang ended with kill -9).
//
// The program starts it with the instrument's port open on descriptor 3 and
// the read end of a pipe on descriptor 4; the program alone holds the write
// end. The kernel closes that end when the program's process ends, so the
// guard reads end-of-file then. A "D" read before that means the program saw
// the heating off (or ended the run itself): the guard ends without writing.
//
//   quirel-guard RECORD MONITOR...
//
// RECORD: the run record; a line "off=<time>" is appended to it when the
// guard switched off, so the next start can say so. MONITOR: monitor files,
// each told in a line. A file that does not exist is not created.
//
// The guard never writes to the port while the program lives, and never
// reads from it (the bytes are the program's). Plain POSIX, no allocation
// after start-up, in its own session so that a signal to the program's
// process group (Ctrl+C, Ctrl+\ in its terminal) does not reach it.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

constexpr int kPortFd = 3;
constexpr int kPipeFd = 4;

void Pause(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void WriteAll(int fd, const char* bytes, std::size_t n) {
  // The port is the program's, opened non-blocking: a full output buffer
  // waits a little, for two seconds at most.
  int full = 0;
  while (n > 0) {
    const ssize_t w = ::write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++full <= 200) {
      Pause(10);
      continue;
    }
    if (w <= 0) return;  // the line is gone: nothing more can be done
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Escape ends whatever the bridge was receiving (a command cut in half by the
// death), "H", the pause the bridge needs between letter and digits, "000";
// then "|" deactivates the unit, which cuts its heating as well.
void SwitchOff() {
  WriteAll(kPortFd, "\x1b", 1);
  Pause(200);
  WriteAll(kPortFd, "H", 1);
  Pause(200);
  WriteAll(kPortFd, "000", 3);
  ::tcdrain(kPortFd);
}

void Deactivate() {
  WriteAll(kPortFd, "|", 1);
  ::tcdrain(kPortFd);
}

void AppendIfThere(const char* path, const char* text) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  WriteAll(fd, text, std::strlen(text));
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !::isatty(kPortFd) || ::fcntl(kPipeFd, F_GETFD) < 0) {
    std::fprintf(stderr, "quirel-guard: started without its port (fd 3) and pipe (fd 4)\n");
    return 2;
  }
  // Its own session: the program's terminal and process group are not ours.
  ::setsid();
  // Whoever signals the program's group, or logs out of its terminal, means
  // the program: the guard ends with the program, through the pipe.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU})
    sigaction(sig, &ignore, nullptr);
  // The port's lock, shared with the program (one open file) while it lives,
  // the guard's alone once it died: a program started again waits for it
  // before its first byte, so that its bytes cannot fall between ours.
  ::flock(kPortFd, LOCK_EX | LOCK_NB);
  // Nothing else of the program's is held (descriptors it forgot to close).
  for (int fd = kPipeFd + 1; fd < 1024; ++fd) ::close(fd);

  bool released = false;
  char buf[64];
  for (;;) {
    const ssize_t n = ::read(kPipeFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      if (std::memchr(buf, 'D', static_cast<std::size_t>(n)) != nullptr) released = true;
      continue;
    }
    break;  // end of file (or the pipe failed): the program is gone
  }
  if (released) return 0;

  SwitchOff();
  // The notes while the unit answers the switch-off; then the deactivation.
  const time_t off = ::time(nullptr);

  char when[32] = "";
  tm local{};
  if (::localtime_r(&off, &local) != nullptr) ::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  char line[160];
  std::snprintf(line, sizeof line, "## Program ended with the heating on: the guard switched it off (H000, |)  %s\r\n",
                when + (std::strlen(when) > 11 ? 11 : 0));
  for (int i = 2; i < argc; ++i) AppendIfThere(argv[i], line);
  char record[64];
  std::snprintf(record, sizeof record, "off=%s\n", when);
  AppendIfThere(argv[1], record);
  Pause(500);
  Deactivate();
  return 0;
}
