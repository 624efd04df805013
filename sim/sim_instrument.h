// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge and its temperature unit as the program meets them on the
// serial line: framing of the command bytes, one reply line per command at
// a realistic pace, the binary bulk stream, and the control lines through
// which tests steer state and faults. Time enters only through advance(), so
// the same object runs behind a pseudo-terminal or under a test's clock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_faults.h"
#include "sim/sim_physics.h"

namespace quirel::sim {

struct SimConfig {
  double timeScale = 1.0;          // simulated seconds per real second
  bool furnace = true;             // unit fitted: furnace or cryostat
  bool activeAtStart = false;      // temperature unit already activated ("^")
  std::string variant = "FB";      // firmware variant: FB, FA, "B ", "A ", xx
  char factory = '1';              // factory-set digit after "IN" (or 'x')
  int fwDay = 20, fwMonth = 11, fwYear = 2008;
  std::array<int, 3> maxField{710, 355, 220};
  bool idShort = false;            // identify as "** U/D DISABLE    "
  Specimen specimen = Specimen::Magnetite;
  std::array<double, 3> gain{0.0, 0.0, 0.0};  // 0: nominal for the factory set
  double gainDrift = 0.0;          // relative gain change per simulated hour
  double tref = 16.0;              // raw sensor offset, tenths of an ohm
  double noise = 1.0;              // noise factor; 0 = noiseless
  unsigned seed = 1;
  bool crlf = true;                // replies end in CR LF (else LF)
  double startTemp = 1e9;          // forced start temperature when < 1e8
  PhysicsParams physics;
  std::vector<FaultRule> faults;
};

// Firmware date code as the program computes it: day + 30*month + 365*year.
long FirmwareCode(int day, int month, int year);
// Code of the oldest firmware that sends the bulk checksum word.
constexpr long kChecksumFirmware = 732408;

class Instrument {
 public:
  Instrument(const SimConfig& cfg, double realNow);

  // Moves the clock to realNow (monotonic seconds) and does what fell due:
  // framing time-outs, the next queued command.
  void advance(double realNow);
  // Bytes from the program, received at the current time.
  void feed(std::string_view bytes);
  // Everything scheduled up to now, in order.
  std::string takeOutput();
  // When something next falls due (real seconds); +infinity when idle.
  double nextWake() const;

  // One control line, one answer line ("ok ...", "error ...").
  std::string control(const std::string& line);

  bool quitRequested() const { return quit_; }
  bool goneRequested() const { return gone_; }
  // Traffic lines for --verbose, taken once.
  std::vector<std::string> takeLog();

  double simNow() const;

 private:
  enum class Job { None, Reply, Move, Bulk };
  struct Chunk {
    double due;
    std::string bytes;
  };
  struct Out {
    double t;  // real time cursor
  };

  void dispatch(const std::string& cmd);
  void startNext();
  bool busy() const { return !outbox_.empty(); }

  // Schedules a reply line after simDelay, with the exchange faults applied.
  // Returns the real time at which the line is complete (or now when silent).
  double reply(char c, const std::string& text, double simDelay, bool* silenced = nullptr);
  void emit(double due, std::string bytes);
  std::string eol() const { return cfg_.crlf ? "\r\n" : "\n"; }
  std::string errorText(char c) const;

  void cmdMove(char c);
  void cmdBulk();
  void escape();
  double holderPos() const;

  std::string firmwareLine() const;
  std::string maxLine() const;
  std::string stateLine() const;
  std::string tempLine(char c);
  std::string heatLine() const;
  std::string waterLine(char c);
  int rawSensor();
  double gainTrue(int freq) const;
  double offsetAt(double tsim) const;
  double gauss(double sigma);
  std::string escaped(std::string_view s) const;

  SimConfig cfg_;
  Physics phys_;
  FaultTable faults_;
  std::mt19937 rng_;

  double realNow_;
  double realBase_;
  double simBase_ = 0.0;
  double scale_;

  // framing
  std::string partial_;
  std::size_t need_ = 0;
  double partialDeadline_ = 0.0;
  std::deque<std::string> queue_;

  // output and the job that produced it
  std::deque<Chunk> outbox_;
  Job job_ = Job::None;
  int jobRule_ = -1;  // fault rule spent when the job completes

  // instrument state
  int freq_ = 1;
  int field_ = 200;
  int iran_ = 0;  // range in force, 0 = to be searched
  bool udEnabled_ = false;
  bool rotEnabled_ = false;
  std::string lastHeat_ = "none";
  double holder_ = 0.0;  // 0 up (free coil), 1 down
  double moveFrom_ = 0.0, moveTo_ = 0.0, moveStart_ = 0.0, moveDur_ = 0.0;
  double zeroTime_ = 0.0;
  double zeroResidual_ = 4e-6;
  double freqTime_ = 0.0;
  std::array<double, 3> gainSet_{};
  double gainSetTime_ = 0.0;
  std::map<unsigned char, int> counts_;
  std::string last_ = "none";

  bool quit_ = false;
  bool gone_ = false;
  std::vector<std::string> log_;
};

}  // namespace quirel::sim
