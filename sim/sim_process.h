// SPDX-License-Identifier: GPL-3.0-or-later
// quirel_simctl: runs the instrument simulator (quirel-sim) as a child
// process for tests.
//
//   quirel::sim::SimProcess sim;
//   ASSERT_TRUE(sim.start({"--time-scale", "600", "--active"}));
//   QSerialPort port; port.setPortName(QString::fromStdString(sim.devicePath()));
//   ...
//   sim.control("fault after 0 K badsum");   // "ok ..." or "error ..."
//   EXPECT_EQ(sim.get("heat"), "H000");       // value of "get heat"
//
// The child gets the arguments given to start() (see `quirel-sim --help` for
// every option and control line), is killed when the object is destroyed,
// and dies with the test process (parent-death signal). Link the target
// quirel_simctl; its compile definition QUIREL_SIM_EXE holds the path of the
// executable built in this tree.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quirel::sim {

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Starts `executable()` with args and waits (up to timeoutSec) for its
  // "PTY <path>" line. False with *error set when it does not come.
  bool start(const std::vector<std::string>& args, std::string* error = nullptr,
             double timeoutSec = 10.0);

  // The slave device of the simulator's pseudo-terminal (e.g. /dev/pts/7).
  const std::string& devicePath() const { return device_; }

  // Sends one control line and returns the simulator's answer line ("ok",
  // "ok <value>", "error <why>"); empty when none came within timeoutSec.
  std::string control(const std::string& line, double timeoutSec = 10.0);

  // "get <name>": the value after "ok " (empty on error or no answer).
  std::string get(const std::string& name);

  // Asks the simulator to quit, waits up to timeoutSec, kills it otherwise.
  // Returns its exit status (as waitpid gives it), -1 when it was not running.
  int stop(double timeoutSec = 5.0);

  // True while the child has not exited (for instance after a "gone" fault it
  // exits by itself).
  bool running();

  pid_t pid() const { return pid_; }

  // Path of the quirel-sim executable built in this tree.
  static std::string executable();

 private:
  bool readLine(std::string* line, double timeoutSec);
  void closeFds();

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  int status_ = -1;
  std::string buffer_;
  std::string device_;
};

}  // namespace quirel::sim
