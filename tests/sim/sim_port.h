// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the serial line, reduced to POSIX calls on the
// simulator's pty slave, plus the decoding a test needs to judge a reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_process.h"

namespace simtest {

class SimPort {
 public:
  ~SimPort();
  bool open(const std::string& device);
  void close();
  void send(std::string_view bytes);
  // "F"/"H" commands go out as the program sends them: first byte, a 0.2 s
  // pause, then the digits.
  void sendCommand(const std::string& cmd);
  // Reads through the next LF; without LF in time, what arrived.
  std::string readLine(double timeoutSec = 3.0);
  // Exactly n bytes, or fewer when the time runs out.
  std::string readBytes(std::size_t n, double timeoutSec = 5.0);
  // Everything that arrives within seconds.
  std::string readFor(double seconds);
  // One command, its reply line without CR LF.
  std::string exchange(const std::string& cmd, double timeoutSec = 3.0);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Starts a simulator with args and opens its port; fails the test otherwise.
struct SimRig {
  quirel::sim::SimProcess sim;
  SimPort port;
  bool start(const std::vector<std::string>& args);
};

// The program's reply-tag test: legal when the first six characters occur in
// the tag list (replies of five characters or fewer always pass).
bool TagLegal(const std::string& reply);

int Word(unsigned char hi, unsigned char lo);

struct BulkStream {
  std::string line;             // "** BULK ..." without CR LF
  std::vector<int> rangeWords;  // every range word, search words (32767) included
  std::vector<int> data;        // the 800 data words of the last stream
  std::optional<int> checksum;  // unsigned, when sent
  bool restarted = false;       // an overflow word made the bridge start over
  int overflowAt = 0;           // 1-based data word index of the overflow word
};

// Reads one complete "K" answer as the program's receiver does.
std::optional<BulkStream> ReadBulk(SimPort& port, bool withChecksum, double timeoutSec = 10.0);

// Least-squares step fits with the designs the program uses.
double FitThree(const std::vector<double>& y);
double FitTwo(const std::vector<double>& y);

int RangeOf(int code);  // iran from a gain code

}  // namespace simtest
