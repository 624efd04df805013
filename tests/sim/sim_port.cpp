// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace simtest {

namespace {

// Seconds on the steady clock as a double, used only for deadlines, so a change to the wall clock
// cannot shorten or stretch a wait.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Returns false once the absolute deadline has passed, which is how every read loop below ends.
// The time left is rounded up to whole milliseconds, so 0.0004 s left still waits 1 ms instead of
// polling with 0.
bool WaitReadable(int fd, double until) {
  const double left = until - Now();
  if (left <= 0) return false;
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(std::ceil(left * 1000.0))) > 0 && (p.revents & POLLIN);
}

// Fits y ≈ a·c1 + b·c2 by solving the 2x2 normal equations with Cramer's rule and returns {a, b}.
// c1 and c2 must be at least as long as y.
std::vector<double> Solve(const std::vector<double>& c1, const std::vector<double>& c2,
                          const std::vector<double>& y) {
  double n11 = 0, n12 = 0, n22 = 0, r1 = 0, r2 = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    n11 += c1[i] * c1[i];
    n12 += c1[i] * c2[i];
    n22 += c2[i] * c2[i];
    r1 += c1[i] * y[i];
    r2 += c2[i] * y[i];
  }
  const double det = n11 * n22 - n12 * n12;
  return {(n22 * r1 - n12 * r2) / det, (n11 * r2 - n12 * r1) / det};
}

}  // namespace

SimPort::~SimPort() { close(); }

// Raw mode stops the line discipline from echoing or mapping CR and LF, so the test sees the
// simulator's bytes unchanged. O_NOCTTY keeps the pty from becoming the test's controlling
// terminal.
bool SimPort::open(const std::string& device) {
  fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return false;
  termios tio{};
  tcgetattr(fd_, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd_, TCSANOW, &tio);
  return true;
}

// Resetting fd_ to -1 makes a second close, including the one in the destructor, do nothing.
void SimPort::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SimPort::send(std::string_view bytes) {
  [[maybe_unused]] auto n = ::write(fd_, bytes.data(), bytes.size());
}

void SimPort::sendCommand(const std::string& cmd) {
  // Only four-byte commands that start with F or H are split; "F20" or "H0000" go out whole. Each
  // split costs at least 0.2 s of real time.
  if (!cmd.empty() && (cmd[0] == 'F' || cmd[0] == 'H') && cmd.size() == 4) {
    send(cmd.substr(0, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    send(cmd.substr(1));
  } else {
    send(cmd);
  }
}

std::string SimPort::readLine(double timeoutSec) {
  std::string out;
  const double until = Now() + timeoutSec;
  while (WaitReadable(fd_, until)) {
    char c;
    // Reads one byte at a time, so nothing past the LF is taken. The binary words after a bulk
    // header stay in the pty for the next read.
    if (::read(fd_, &c, 1) != 1) break;
    out.push_back(c);
    if (c == '\n') break;
  }
  return out;
}

std::string SimPort::readBytes(std::size_t n, double timeoutSec) {
  std::string out;
  const double until = Now() + timeoutSec;
  while (out.size() < n && WaitReadable(fd_, until)) {
    char buf[4096];
    // Never asks for more than is still missing, so bytes beyond n stay in the pty.
    const std::size_t want = std::min(sizeof buf, n - out.size());
    const ssize_t got = ::read(fd_, buf, want);
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

std::string SimPort::readFor(double seconds) {
  std::string out;
  const double until = Now() + seconds;
  while (WaitReadable(fd_, until)) {
    char buf[4096];
    const ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

std::string SimPort::exchange(const std::string& cmd, double timeoutSec) {
  sendCommand(cmd);
  std::string line = readLine(timeoutSec);
  // CR is stripped only when it stood directly before the LF. A reply that timed out without an LF
  // comes back as it arrived.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool SimRig::start(const std::vector<std::string>& args) {
  std::string err;
  if (!sim.start(args, &err)) return false;
  return port.open(sim.devicePath());
}

bool TagLegal(const std::string& reply) {
  static const std::string tags =
      "** FIE ** FRE ** AUT ** MAN ** ROT ** STO ** U/D ** Up/ ** POS ** END ** QXK ** MAX ** HEA "
      "## OVE ## ZER ## RAN ## BAD ** S.T Power  Water  Heat C  T:  I W ** TQ  ";
  // A reply passes when its first six characters occur anywhere in the list, so "** FIELD 123 A/m"
  // passes through "** FIE". A window that spans two neighbouring tags also matches.
  if (reply.size() <= 5) return true;
  return tags.find(reply.substr(0, 6)) != std::string::npos;
}

int Word(unsigned char hi, unsigned char lo) {
  // Big-endian 16-bit two's complement: 0x7F 0xFF gives 32767, 0x80 0x00 gives -32768, and 0xFF
  // 0xFF gives 127·256 + 255 − 32768 = −1.
  return hi < 128 ? hi * 256 + lo : (hi - 128) * 256 + lo - 32768;
}

int RangeOf(int code) {
  // For code 5, ipa = 1 and the result is 3 + 6 − 5 = 4. Code 4 gives 5, and code 0 gives 6.
  const int ipa = code / 4;
  return 3 * ipa + 6 - code;
}

std::optional<BulkStream> ReadBulk(SimPort& port, bool withChecksum, double timeoutSec) {
  BulkStream s;
  std::string line = port.readLine(timeoutSec);
  if (line.size() < 2 || line.back() != '\n') return std::nullopt;
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  s.line = line;
  auto next = [&](int* w) {
    const std::string b = port.readBytes(2, timeoutSec);
    if (b.size() != 2) return false;
    *w = Word(static_cast<unsigned char>(b[0]), static_cast<unsigned char>(b[1]));
    return true;
  };
  // Each pass reads range words until one differs from 32767, then up to 800 data words. A 32767
  // among the data starts a new pass, and -32768 anywhere gives nullopt. rangeWords grows across
  // passes, while data keeps only the last pass. The read gives up after ten restarts.
  for (int restarts = 0; restarts < 10; ++restarts) {
    int w = 0;
    do {
      if (!next(&w)) return std::nullopt;
      s.rangeWords.push_back(w);
    } while (w == 32767);
    if (w == -32768) return std::nullopt;
    s.data.clear();
    bool again = false;
    for (int i = 1; i <= 800; ++i) {
      if (!next(&w)) return std::nullopt;
      if (w == -32768) return std::nullopt;
      if (w == 32767) {
        s.restarted = true;
        s.overflowAt = i;
        again = true;
        break;
      }
      s.data.push_back(w);
    }
    if (again) continue;
    if (withChecksum) {
      const std::string b = port.readBytes(2, timeoutSec);
      if (b.size() != 2) return std::nullopt;
      // The checksum is read unsigned, unlike the data words.
      s.checksum = static_cast<unsigned char>(b[0]) * 256 + static_cast<unsigned char>(b[1]);
    }
    return s;
  }
  return std::nullopt;
}

double FitThree(const std::vector<double>& y) {
  std::vector<double> c1, c2;
  double ind = -0.5;
  // Builds 400 rows: t = 1..100, 501..700 and 1101..1200. c1 is −0.5, +0.5, −0.5 across the
  // blocks, and c2 = t − 600.5 is a centred drift. The first coefficient is the middle block's
  // level minus that of the outer blocks, and y needs 400 values.
  for (int t = 1; t <= 1200; ++t) {
    c1.push_back(ind);
    c2.push_back(t - 600 - 0.5);
    if (t == 100 || t == 700) {
      t += 400;
      ind = -ind;
    }
  }
  return Solve(c1, c2, y)[0];
}

double FitTwo(const std::vector<double>& y) {
  std::vector<double> c1, c2;
  // c1 is +0.5 for the first 200 rows and −0.5 for the next 200. c2 runs −399.5..−200.5, then
  // 200.5..399.5, a drift axis with a gap centred on zero. The result is the first block's level
  // minus the second's.
  for (int k = 1; k <= 200; ++k) {
    c1.push_back(0.5);
    c2.push_back(k - 200.5 - 200);
  }
  for (int k = 201; k <= 400; ++k) {
    c1.push_back(-0.5);
    c2.push_back(k - 0.5);
  }
  return Solve(c1, c2, y)[0];
}

}  // namespace simtest
