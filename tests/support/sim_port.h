// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated bridge in the test's own process, on a serial port driven by
// the fake clock: the simulator's replies, physics and noise (seeded) with no
// pseudo-terminal and no real time, so a whole run gives the same bytes every
// time and costs only the CPU time of its exchanges. The simulator formats
// its replies in the C locale, as the separate quirel-sim process does,
// whatever locale the test sets for the program. Link the test with
// quirel_sim_core.
#pragma once

#include <locale.h>

#include <string>

#include "platform/link_error.h"
#include "platform/serial_port.h"
#include "sim/sim_instrument.h"
#include "tests/support/fake_instrument.h"

namespace quirel::testing {

class SimPort : public platform::SerialPort {
 public:
  // The instrument's time is the clock's waited time: monotonic, unlike the
  // time of day, which wraps at midnight.
  SimPort(FakeClock& clock, const sim::SimConfig& cfg) : clock_(clock), inst_(cfg, clock.total_waited()) {
    clock_.OnAdvance([this](double) { Pump(); });
  }
  ~SimPort() override { freelocale(cLocale_); }
  SimPort(const SimPort&) = delete;
  SimPort& operator=(const SimPort&) = delete;

  bool Open(int com) override {
    open_ = com == 1;
    in_.clear();
    return open_;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  int InBufferCount() override {
    Check();
    Pump();
    return static_cast<int>(in_.size());
  }
  void ClearInput() override {
    Check();
    Pump();
    in_.clear();
  }
  void ClearOutput() override {}
  void Output(const std::string& bytes) override {
    Check();
    const InC c(cLocale_);
    inst_.advance(clock_.total_waited());
    inst_.feed(bytes);
  }
  std::string Input(int n) override {
    Check();
    Pump();
    const std::string out = in_.substr(0, static_cast<std::size_t>(n));
    in_.erase(0, out.size());
    return out;
  }
  bool PortExist(int com) override { return com == 1; }
  std::string DeviceName(int com) override { return "/dev/sim" + std::to_string(com); }
  int NativeHandle() const override { return -1; }

  // A control line as quirel-sim takes it on its standard input.
  std::string control(const std::string& line) {
    const InC c(cLocale_);
    return inst_.control(line);
  }

 private:
  // The C locale for this thread while the simulator works.
  struct InC {
    explicit InC(locale_t c) : old(uselocale(c)) {}
    ~InC() { uselocale(old); }
    InC(const InC&) = delete;
    InC& operator=(const InC&) = delete;
    locale_t old;
  };

  void Pump() {
    const InC c(cLocale_);
    inst_.advance(clock_.total_waited());
    std::string out = inst_.takeOutput();
    inst_.takeLog();
    if (open_) in_ += out;
  }
  void Check() const {
    if (inst_.goneRequested()) throw LinkError(kErrPortRead, "gone", "SimPort");
  }

  locale_t cLocale_ = newlocale(LC_ALL_MASK, "C", nullptr);
  FakeClock& clock_;
  sim::Instrument inst_;
  bool open_ = false;
  std::string in_;
};

}  // namespace quirel::testing
