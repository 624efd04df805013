// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_instrument.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <sstream>

namespace quirel::sim {

namespace {

constexpr double kFramingTimeout = 2.0;  // real s to wait for a command's parameter bytes
constexpr double kSample = 0.005;        // simulated s between two bulk samples
constexpr int kSamples = 400;            // per channel
constexpr double kHolderTravel = 2.0;    // simulated s, full up/down travel (= 400 samples)
constexpr double kHolderTravelMin = 0.6; // real s: the program's 0.25 s checks need a slow holder
// A measured count beyond this limit is sent as kOverflowWord instead.
constexpr int kCountLimit = 32766;       // largest data value; 32767 marks an overflow
// Sent before "** STOPPED" when a stop cuts a bulk stream, and before the abort error line.
constexpr std::uint16_t kAbortWord = 0x8000;
constexpr std::uint16_t kOverflowWord = 0x7FFF;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 256-byte buffer; vsnprintf truncates longer output.
std::string Printf(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Bytes following the first byte of a command: "F" and "H" carry three
// digits, Chr(6) one digit, Chr(20) the special-mode byte (8 or 3).
std::size_t ParameterBytes(unsigned char c) {
  switch (c) {
    case 'F':
    case 'H':
      return 3;
    case 6:
    case 20:
      return 1;
    default:
      return 0;
  }
}

// High byte first: 0x7FFF goes out as 0x7F then 0xFF.
void PutWord(std::string& buf, std::uint16_t w) {
  buf.push_back(static_cast<char>(w >> 8));
  buf.push_back(static_cast<char>(w & 0xFF));
}

// Keeps the low 16 bits, so -1 becomes 0xFFFF in two's complement.
std::uint16_t Word(long v) { return static_cast<std::uint16_t>(v & 0xFFFF); }

// Gain code sent for a range: the most amplified code giving that range.
int RangeCode(int iran) {
  // The index is clamped to 1..6, so range 0 (auto) sends the code for 1, which is 11. Slot 0 of
  // the table is never read.
  static const int code[7] = {0, 11, 10, 9, 8, 4, 0};
  return code[std::clamp(iran, 1, 6)];
}

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

}  // namespace

// Gives an ordering key for firmware dates. For day 5, month 3, year 2001: 5 + 90 + 730365 =
// 730460. cmdBulk compares it with kChecksumFirmware.
long FirmwareCode(int day, int month, int year) { return day + 30L * month + 365L * year; }

// realBase_ anchors the simulated clock at construction, and a non-positive time scale falls back
// to 1. A startTemp of 1e8 or more leaves the physics temperature as it is. Gains not given in cfg
// take nominal values chosen by whether factory is '0'.
Instrument::Instrument(const SimConfig& cfg, double realNow)
    : cfg_(cfg), phys_(cfg.physics), rng_(cfg.seed), realNow_(realNow), realBase_(realNow),
      scale_(cfg.timeScale > 0 ? cfg.timeScale : 1.0) {
  phys_.setFurnace(cfg.furnace);
  if (cfg.startTemp < 1e8) phys_.setTemp(cfg.startTemp);
  phys_.setActive(cfg.activeAtStart);
  for (const auto& r : cfg.faults) faults_.add(r);
  const bool factorySet = cfg.factory != '0';
  const std::array<double, 3> nominal =
      factorySet ? std::array<double, 3>{2.8, 0.25, 0.65} : std::array<double, 3>{3.5, 0.6, 0.9};
  for (std::size_t i = 0; i < 3; ++i) gainSet_[i] = cfg.gain[i] > 0 ? cfg.gain[i] : nominal[i];
}

// Example: 10 real s after the base at scale 4 gives simBase_ + 40 simulated s.
double Instrument::simNow() const { return simBase_ + (realNow_ - realBase_) * scale_; }

// A zero or negative sigma returns 0 without drawing from rng_.
double Instrument::gauss(double sigma) {
  if (sigma <= 0) return 0.0;
  std::normal_distribution<double> d(0.0, sigma);
  return d(rng_);
}

// Printable ASCII passes through; every other byte is shown as <n>, so Chr(23) is written "<23>".
std::string Instrument::escaped(std::string_view s) const {
  std::string out;
  for (char ch : s) {
    const auto u = static_cast<unsigned char>(ch);
    if (u >= 32 && u < 127) {
      out.push_back(ch);
    } else {
      out += "<" + std::to_string(u) + ">";
    }
  }
  return out;
}

// Swapping hands the lines over and leaves the log empty.
std::vector<std::string> Instrument::takeLog() {
  std::vector<std::string> out;
  out.swap(log_);
  return out;
}

// ---------------------------------------------------------------- framing

void Instrument::advance(double realNow) {
  // realNow_ never moves backwards. A command still missing parameter bytes past its deadline is
  // dropped whole.
  realNow_ = std::max(realNow_, realNow);
  if (need_ > 0 && realNow_ >= partialDeadline_) {
    log_.push_back("-- dropped incomplete command " + escaped(partial_));
    partial_.clear();
    need_ = 0;
  }
  if (!busy()) startNext();
}

// The first byte sets need_ from ParameterBytes. For "H050", 'H' waits for three digits and the
// command is complete when need_ reaches 0. Complete commands queue up and run one after another.
void Instrument::feed(std::string_view bytes) {
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == 27) {
      // Stop acts at once, even while a reply or a stream is under way.
      partial_.clear();
      need_ = 0;
      escape();
      continue;
    }
    if (need_ > 0) {
      partial_.push_back(ch);
      if (--need_ > 0) continue;
    } else {
      partial_.assign(1, ch);
      need_ = ParameterBytes(b);
      if (need_ > 0) {
        partialDeadline_ = realNow_ + kFramingTimeout;
        continue;
      }
    }
    std::string cmd;
    cmd.swap(partial_);
    const auto first = static_cast<unsigned char>(cmd[0]);
    // Chr(20) arrives together with its parameter byte as one command, so the whole switch is
    // dropped here. A bare 3, 8, LF or CR is dropped the same way.
    if (first == 20 || first == 3 || first == 8 || first == 10 || first == 13) {
      // Special-mode switches and stray line ends: the bridge answers none.
      log_.push_back("<- " + escaped(cmd) + " (no reply)");
      continue;
    }
    queue_.push_back(cmd);
  }
  if (!busy()) startNext();
}

// Finishing a job comes first: a move lands the holder at moveTo_, and a motor rule held in
// jobRule_ is spent only now. Queued commands are then dispatched until one leaves the instrument
// busy or the instrument has gone.
void Instrument::startNext() {
  if (job_ == Job::Move) holder_ = moveTo_;
  FaultTable::fire(faults_.at(jobRule_));
  jobRule_ = -1;
  job_ = Job::None;
  while (!busy() && !queue_.empty() && !gone_) {
    std::string cmd = queue_.front();
    queue_.pop_front();
    dispatch(cmd);
    if (job_ == Job::Move && !busy()) holder_ = moveTo_;
  }
}

// Only chunks whose due time has come are handed out. The log shows the first 60 characters
// followed by "...".
std::string Instrument::takeOutput() {
  std::string out;
  while (!outbox_.empty() && outbox_.front().due <= realNow_) {
    out += outbox_.front().bytes;
    outbox_.pop_front();
  }
  if (!out.empty()) {
    std::string shown = escaped(out.size() > 60 ? out.substr(0, 60) : out);
    log_.push_back("-> " + shown + (out.size() > 60 ? "..." : ""));
  }
  if (!busy()) startNext();
  return out;
}

// Gives the earliest of the next output chunk and the framing deadline, or infinity when neither
// is pending.
double Instrument::nextWake() const {
  double t = std::numeric_limits<double>::infinity();
  if (!outbox_.empty()) t = outbox_.front().due;
  if (need_ > 0) t = std::min(t, partialDeadline_);
  return t;
}

void Instrument::emit(double due, std::string bytes) {
  // Raising due to the last chunk's time keeps output in emit order. A chunk due at 3 behind one
  // due at 5 goes out at 5.
  if (!outbox_.empty()) due = std::max(due, outbox_.back().due);
  outbox_.push_back({due, std::move(bytes)});
}

std::string Instrument::errorText(char c) const {
  switch (c) {
    case 'z':
      return "## ZERO ERROR";
    case 'K':
    case 'a':
      return "## RANGE ERROR";
    case 'F':
      return "## BAD FIELD";
    case 6:
      return "## BAD FREQUENCY";
    case 'T':
    case 'X':
      return "## BAD SENSOR";
    case 'H':
    case 1:
      return "## BAD HEATING";
    case 23:
      return "## BAD WATER FLOW";
    case '^':
    case '|':
      return "## BAD TQ UNIT";
    case 'u':
    case 'd':
    case 'y':
    case 'h':
    case 'i':
      return "## BAD UP/DOWN";
    default:
      return "## BAD COMMAND";
  }
}

// Fault order: Silence queues nothing and returns at once. Error overrides Illegal. Slow adds its
// delay in real seconds, not scaled. NoTerm sends the text without a line end, and LateLf sends
// the line feed later. altered is set only for Silence, Error and Illegal, so callers skip their
// state change when the reply was replaced. The return value is when the last byte is due.
double Instrument::reply(char c, const std::string& text, double simDelay, bool* altered) {
  if (altered) *altered = false;
  std::string line = text;
  if (auto* r = faults_.find(FaultKind::Silence, c)) {
    FaultTable::fire(r);
    log_.push_back("-- fault silence");
    if (altered) *altered = true;
    return realNow_;
  }
  if (auto* r = faults_.find(FaultKind::Error, c)) {
    FaultTable::fire(r);
    line = errorText(c);
    if (altered) *altered = true;
  } else if (auto* r2 = faults_.find(FaultKind::Illegal, c)) {
    FaultTable::fire(r2);
    line = "** ILLEGAL REPLY";
    if (altered) *altered = true;
  }
  // Delays are given in simulated seconds: 1.0 at scale 4 is 0.25 real s.
  double t = realNow_ + simDelay / scale_;
  if (auto* r = faults_.find(FaultKind::Slow, c)) {
    FaultTable::fire(r);
    t += r->hasArg ? r->arg : 26.0;
  }
  if (auto* r = faults_.find(FaultKind::NoTerm, c)) {
    FaultTable::fire(r);
    emit(t, line);
    return t;
  }
  if (auto* r = faults_.find(FaultKind::LateLf, c)) {
    FaultTable::fire(r);
    emit(t, line + (cfg_.crlf ? "\r" : ""));
    const double lf = t + (r->hasArg ? r->arg : 3.5);
    emit(lf, "\n");
    return lf;
  }
  emit(t, line + eol());
  return t;
}

// ---------------------------------------------------------------- commands

void Instrument::dispatch(const std::string& cmd) {
  const char c = cmd[0];
  const auto u = static_cast<unsigned char>(c);
  ++counts_[u];
  last_ = escaped(cmd);
  log_.push_back("<- " + last_);
  // Counting before any find makes a rule's skip include this command.
  faults_.count(c);
  // A Gone rule ends all handling: job_ stays as it was, and the gone_ flag stops startNext from
  // dispatching anything more.
  if (auto* r = faults_.find(FaultKind::Gone, c)) {
    FaultTable::fire(r);
    gone_ = true;
    return;
  }
  // The physics is brought up to the current simulated time before any reply reads it.
  phys_.advanceTo(simNow());
  job_ = Job::Reply;
  const bool idShort = cfg_.idShort;
  switch (u) {
    case 'h':
      udEnabled_ = false;
      reply(c, idShort ? "** U/D DISABLE    " : "** Up/Down DISABLE", 0.02);
      break;
    case 'y':
      udEnabled_ = true;
      reply(c, idShort ? "** U/D ENABLE     " : "** Up/Down ENABLE", 0.1);
      break;
    case 'e':
      rotEnabled_ = true;
      reply(c, "** ROTATOR ENABLE", 0.1);
      break;
    case 't':
      rotEnabled_ = false;
      reply(c, "** ROTATOR DISABLE", 0.1);
      break;
    case 'u':
    case 'd':
      cmdMove(c);
      break;
    case 'i':
      holder_ = 0.0;
      reply(c, "** POS INITIAL", 0.5);
      break;
    case 16:
      reply(c, firmwareLine(), 0.1);
      break;
    case 'M':
      reply(c, maxLine(), 0.1);
      break;
    case 'a':
      iran_ = 0;
      reply(c, "** AUTO RANGE", 0.3);
      break;
    case 'z': {
      bool altered = false;
      reply(c, "** END ZEROING", 1.0, &altered);
      // Zeroing takes effect only when the real reply went out, not an error or silence.
      if (!altered) {
        zeroTime_ = simNow();
        zeroResidual_ = gauss(5e-9 * cfg_.noise);
      }
      break;
    }
    case 'R':
      reply(c, stateLine(), 0.05);
      break;
    case 'T':
    case 'X':
      reply(c, tempLine(c), 0.1);
      break;
    case 9:
      reply(c,
            Printf("T:  I %5.1f W %5.1f C %5.1f", 31.5 + gauss(0.1 * cfg_.noise), phys_.jacket(),
                   phys_.furnaceBody()),
            0.1);
      break;
    case 22:
      reply(c,
            Printf("Power  +5V %5.2f  +15V %5.2f  -15V %6.2f  +24V %5.2f",
                   5.02 + gauss(0.005 * cfg_.noise), 15.03 + gauss(0.01 * cfg_.noise),
                   -15.01 + gauss(0.01 * cfg_.noise), 24.08 + gauss(0.02 * cfg_.noise)),
            0.1);
      break;
    case 'K':
      cmdBulk();
      break;
    case 6: {
      // The digit after Chr(6) selects the frequency. A variant not starting with 'F' accepts
      // frequency 1 only.
      const int f = cmd[1] - '0';
      const bool single = cfg_.variant[0] != 'F';
      if (f < 1 || f > 3 || (single && f != 1)) {
        reply(c, "## BAD FREQUENCY", 0.2);
        break;
      }
      bool altered = false;
      reply(c, Printf("** FREQ F%d", f), 1.0, &altered);
      // A real frequency change restarts the coil drift (freqTime_), sets a large residual and
      // forgets the range. Repeating the same frequency only restores the field.
      if (!altered && f != freq_) {
        freq_ = f;
        freqTime_ = simNow();
        zeroResidual_ = 2e-6;
        iran_ = 0;
      }
      if (!altered) field_ = 200;  // a frequency change restores the default field
      break;
    }
    case 'F': {
      const std::string digits = cmd.substr(1);
      if (!AllDigits(digits)) {
        reply(c, "## BAD FIELD", 0.2);
        break;
      }
      const int wanted = std::stoi(digits);
      // Clamped to the current frequency's maximum: asking for 500 with a maximum of 320 sets and
      // answers 320.
      const int set = std::min(wanted, cfg_.maxField[static_cast<std::size_t>(freq_ - 1)]);
      bool altered = false;
      reply(c, Printf("** FIELD %03d A/m", set), 0.4, &altered);
      if (!altered) {
        field_ = set;
        iran_ = 0;
      }
      break;
    }
    case 'H': {
      const std::string digits = cmd.substr(1);
      lastHeat_ = escaped(cmd);
      if (!AllDigits(digits)) {
        reply(c, "## BAD HEATING", 0.05);
        break;
      }
      if (!phys_.active()) {
        reply(c, "## BAD TQ UNIT NOT ACTIVE", 0.05);
        break;
      }
      // Every H command decides again whether the heater works, from whether a live NoHeat rule
      // exists. A once-rule then affects only this command.
      auto* dead = faults_.find(FaultKind::NoHeat, c);
      phys_.setHeaterWorks(dead == nullptr);
      FaultTable::fire(dead);
      const int h = std::stoi(digits);
      phys_.setHeat(h);
      reply(c, Printf("** HEATING H%03d", h), 0.05);
      break;
    }
    // A mismatch still activates the unit; only "no unit" or a replaced reply leaves it inactive.
    case '^': {
      std::string unit = phys_.furnace() ? "** TQ FURNACE ACTIVATED" : "** TQ CRYOSTAT ACTIVATED";
      if (auto* r = faults_.find(FaultKind::UnitNone, c)) {
        FaultTable::fire(r);
        unit = "** TQ NO UNIT FOUND";
      } else if (auto* r2 = faults_.find(FaultKind::UnitMismatch, c)) {
        FaultTable::fire(r2);
        unit = phys_.furnace() ? "** TQ CRYOSTAT ACTIVATED" : "** TQ FURNACE ACTIVATED";
      }
      bool altered = false;
      reply(c, unit, 1.0, &altered);
      if (!altered && unit != "** TQ NO UNIT FOUND") phys_.setActive(true);
      break;
    }
    case '|':
      phys_.setActive(false);
      phys_.setHeat(0);
      reply(c, "** TQ DEACTIVATED", 0.5);
      break;
    case 1:
      reply(c, heatLine(), 0.1);
      break;
    case 23:
      reply(c, waterLine(c), 0.1);
      break;
    default:
      reply(c, "## BAD COMMAND", 0.05);
      break;
  }
}

std::string Instrument::firmwareLine() const {
  std::string variant = cfg_.variant;
  // The variant is padded or cut to exactly two characters, and the month is clamped so kMonths is
  // never indexed out of range.
  variant.resize(2, ' ');
  const int m = std::clamp(cfg_.fwMonth, 1, 12);
  return Printf("** QXK1-%s  %02d %s %04d IN%c", variant.c_str(), cfg_.fwDay, kMonths[m - 1],
                cfg_.fwYear, cfg_.factory);
}

std::string Instrument::maxLine() const {
  return Printf("** MAX %5d %5d %5d", cfg_.maxField[0], cfg_.maxField[1], cfg_.maxField[2]);
}

std::string Instrument::stateLine() const {
  const int h = std::clamp(phys_.heat(), 0, 999);
  return Printf("F%d H%03d R%d U%d T%c P%03d", freq_, field_, iran_, udEnabled_ ? 1 : 0,
                phys_.active() ? (phys_.furnace() ? 'F' : 'C') : '-', h);
}

int Instrument::rawSensor() {
  const double r = PtResistance(phys_.temp(), !phys_.furnace());
  // The resistance times 10, plus tref and noise, rounded to a whole count. The second argument
  // selects the cryostat sensor.
  return static_cast<int>(std::lround(r * 10.0 + cfg_.tref + gauss(0.3 * cfg_.noise)));
}

std::string Instrument::tempLine(char c) {
  if (!phys_.active()) return "## BAD TQ UNIT NOT ACTIVE";
  if (auto* r = faults_.find(FaultKind::SensorOpen, c)) {
    FaultTable::fire(r);
    // "T" answers in counts with a fixed open or short reading. "X" answers in degrees C with
    // ±999.0.
    return c == 'T' ? "** S.TEMP 99999 dOhm" : "** S.TEMP  999.0 C";
  }
  if (auto* r = faults_.find(FaultKind::SensorShort, c)) {
    FaultTable::fire(r);
    return c == 'T' ? Printf("** S.TEMP %5d dOhm", 12) : "** S.TEMP -999.0 C";
  }
  if (c == 'X') return Printf("** S.TEMP %6.1f C", phys_.temp());
  return Printf("** S.TEMP %5d dOhm", std::clamp(rawSensor(), 0, 99999));
}

std::string Instrument::heatLine() const {
  // After the first point: current, voltage, power, heating value, at the
  // columns the program cuts them from.
  const int h = std::clamp(phys_.heat(), 0, 999);
  return Printf("Heat Curr.%6.2fA%7.2fV Pw %6.1fW H%03d", phys_.heaterAmps(), phys_.heaterVolts(),
                phys_.heaterWatts(), h);
}

std::string Instrument::waterLine(char c) {
  double flow = phys_.water();
  // WaterNone takes precedence over WaterLow. Noise is added only to a real flow, and the printed
  // value is clamped to 0..9.99.
  if (auto* r = faults_.find(FaultKind::WaterNone, c)) {
    FaultTable::fire(r);
    flow = 0.0;
  } else if (auto* r2 = faults_.find(FaultKind::WaterLow, c)) {
    FaultTable::fire(r2);
    flow = 0.30;
  } else if (flow > 0) {
    flow = std::max(0.0, flow + gauss(0.01 * cfg_.noise));
  }
  return Printf("Water flow %4.2f l/min", std::clamp(flow, 0.0, 9.99));
}

// ---------------------------------------------------------------- holder

double Instrument::holderPos() const {
  // Interpolates linearly during a move: from 0 to 1 over 0.6 s, the position 0.3 s in is 0.5.
  if (job_ != Job::Move || !busy() || moveDur_ <= 0) return holder_;
  const double f = std::clamp((realNow_ - moveStart_) / moveDur_, 0.0, 1.0);
  return moveFrom_ + (moveTo_ - moveFrom_) * f;
}

void Instrument::cmdMove(char c) {
  // 'u' targets 0 and 'd' targets 1. A holder already at its target answers at once without
  // starting a move.
  const double target = c == 'u' ? 0.0 : 1.0;
  const std::string done = c == 'u' ? "** POS UP" : "** POS DOWN";
  if (!udEnabled_) {
    reply(c, "## BAD UP/DOWN DISABLED", 0.05);
    return;
  }
  if (auto* r = faults_.find(FaultKind::Opto, c)) {
    FaultTable::fire(r);
    reply(c, "## BAD OPTO SENSOR", 0.05);
    return;
  }
  const double pos = holder_;
  const double dist = std::fabs(target - pos);
  if (dist < 1e-6) {
    reply(c, done, 0.05);
    return;
  }
  // Full travel in real seconds, never below kHolderTravelMin. At scale 10 it is 0.6 s rather than
  // 0.2 s, and half a travel takes 0.3 s.
  const double full = std::max(kHolderTravel / scale_, kHolderTravelMin);
  job_ = Job::Move;
  moveFrom_ = pos;
  moveStart_ = realNow_;
  if (auto* r = faults_.find(FaultKind::Motor, c)) {
    // The motor does not turn: the bridge gives up after a full travel time.
    // Spent only when that error is actually sent (a stop may come first).
    moveTo_ = pos;
    moveDur_ = full;
    // The rule's index is kept so startNext can fire it when the move ends; a stop clears it
    // first.
    jobRule_ = static_cast<int>(r - faults_.rules().data());
    reply(c, "## BAD MOTOR", full * scale_);
    return;
  }
  moveTo_ = target;
  moveDur_ = full * dist;
  reply(c, done, moveDur_ * scale_);
}

// Only a move or a bulk stream is interrupted; any other job just logs the byte. A move stops
// where it is, and a bulk stream gets the abort word. Any unsent output is discarded, and job_
// becomes Reply so the next command waits until "** STOPPED" is taken.
void Instrument::escape() {
  log_.push_back("<- <27>");
  if (!busy() || (job_ != Job::Move && job_ != Job::Bulk)) return;
  std::string stop;
  if (job_ == Job::Move) {
    holder_ = holderPos();
    moveTo_ = holder_;
  } else {
    PutWord(stop, kAbortWord);
  }
  outbox_.clear();
  jobRule_ = -1;
  job_ = Job::Reply;
  stop += "** STOPPED" + eol();
  emit(realNow_, stop);
}

// ---------------------------------------------------------------- bulk

double Instrument::gainTrue(int freq) const {
  const double g = gainSet_[static_cast<std::size_t>(std::clamp(freq, 1, 3) - 1)];
  // Drift is linear per simulated hour from the last gain setting: gainDrift 0.01, 1800 s on,
  // gives g × 1.005.
  return g * (1.0 + cfg_.gainDrift * (simNow() - gainSetTime_) / 3600.0);
}

// Free-coil signal in SI units: what is left after zeroing plus the coil
// drift, strong after switching on or changing frequency and fading away.
double Instrument::offsetAt(double t) const {
  const double from = std::max(zeroTime_, freqTime_);
  const double tau = 400.0;
  // The residual plus 1e-9 per s since zeroing. After from, the added term integrates a rate of
  // 3e-8 × exp(-(s - freqTime_)/400) between from and t. Its total can never exceed 3e-8 × 400 =
  // 1.2e-5.
  double v = zeroResidual_ + 1e-9 * (t - zeroTime_);
  if (t > from) {
    v += 3e-8 * tau * (std::exp(-(from - freqTime_) / tau) - std::exp(-(t - freqTime_) / tau));
  }
  return v;
}

void Instrument::cmdBulk() {
  bool altered = false;
  double t = reply('K', "** BULK MEASUREMENT", 0.05, &altered);
  // A replaced header means no stream follows.
  if (altered) return;
  job_ = Job::Bulk;

  FaultRule* badsum = faults_.find(FaultKind::BadSum, 'K');
  FaultRule* fault = nullptr;
  FaultKind fk = FaultKind::Silence;
  // At most one stream fault applies per measurement: the first live one in this order. It is
  // spent at the start, even if a stop comes before its sample.
  for (FaultKind k : {FaultKind::Abort, FaultKind::OverflowFree, FaultKind::OverflowSpec,
                      FaultKind::OverflowSearch, FaultKind::Stall}) {
    if ((fault = faults_.find(k, 'K')) != nullptr) {
      fk = k;
      break;
    }
  }
  FaultTable::fire(fault);
  int faultSample = -1;
  // Sample 40 of 400 is 10 %, 200 is 50 %, and Abort cuts in at 120.
  if (fk == FaultKind::OverflowFree) faultSample = 40;
  if (fk == FaultKind::OverflowSpec || fk == FaultKind::OverflowSearch || fk == FaultKind::Stall) faultSample = 200;
  if (fk == FaultKind::Abort) faultSample = 120;

  const Specimen specimen = cfg_.specimen;
  const double kr = phys_.kRe(specimen, freq_);
  const double ki = phys_.kIm(specimen, freq_);
  const double gain = gainTrue(freq_);
  const double t0 = simNow();
  auto perSI = [&](int iran) {
    // Counts per SI unit. Field 200, gain 1 and range 6 give 32768; each lower range multiplies by
    // 10.
    return field_ / 200.0 * 32768.0 * std::pow(10.0, 6 - iran) / gain;
  };
  const double peak = std::max(std::fabs(kr), std::fabs(ki)) + std::fabs(offsetAt(t0)) +
                      std::fabs(offsetAt(t0 + 6.0) - offsetAt(t0));
  // The smallest range whose expected peak plus 50 × noise fits 30000 counts; 6 if none fits.
  int best = 6;
  for (int r = 1; r <= 6; ++r) {
    if (peak * perSI(r) + 50.0 * cfg_.noise <= 30000.0) {
      best = r;
      break;
    }
  }

  const double ts = kSample / scale_;  // real s per sample
  std::string buf;
  auto flush = [&]() {
    if (!buf.empty()) emit(t, buf);
    buf.clear();
  };
  auto wait = [&](double sim, double realMin) {
    flush();
    t += std::max(sim / scale_, realMin);
  };

  wait(0.2, 0.0);
  int cur = iran_;
  bool two = false;
  // No range yet, or one more sensitive than needed: two overflow words, then the two-block
  // sequence at the best range.
  if (cur == 0 || cur > best) {
    // Searching the range: the specimen goes in first, then the two-block
    // sequence follows.
    for (int i = 0; i < 2; ++i) {
      PutWord(buf, kOverflowWord);
      wait(0.3, 0.0);
    }
    cur = best;
    two = true;
  }

  enum class End { Done, Overflow, Abort, Stall };
  long sum = 0;
  // Each stream sends its range code and then 400 samples of two words each. Single-block: free
  // coil for samples 0..99, specimen 100..299, free coil 300..399, with a 2 s pause at each
  // change. Two-block: specimen first, then free coil. tick places samples in simulated time,
  // counting those pauses, so sample 100 of a single block sits at tick 500.
  auto stream = [&](int iran) -> End {
    const double cps = perSI(iran);
    sum = 0;
    PutWord(buf, Word(RangeCode(iran)));
    for (int j = 0; j < kSamples; ++j) {
      if ((!two && (j == 100 || j == 300)) || (two && j == 200)) wait(400 * kSample, 0.0);
      const bool in = two ? j < 200 : (j >= 100 && j < 300);
      const int tick = two ? (j < 200 ? j : j + 400) : (j < 100 ? j : j < 300 ? j + 400 : j + 800);
      const double off = offsetAt(t0 + tick * kSample);
      const double re = (off + (in ? kr : 0.0)) * cps + gauss(2.5 * cfg_.noise);
      const double im = (0.3 * off + (in ? ki : 0.0)) * cps + gauss(2.5 * cfg_.noise);
      if (j == faultSample) {
        if (fk == FaultKind::Stall) {
          flush();
          return End::Stall;
        }
        if (fk == FaultKind::Abort) {
          PutWord(buf, kAbortWord);
          flush();
          emit(t + 0.05 / scale_, "## BAD BULK ABORTED" + eol());
          return End::Abort;
        }
        PutWord(buf, kOverflowWord);
        faultSample = -1;
        flush();
        return End::Overflow;
      }
      // A value beyond kCountLimit is replaced by the overflow word, and the stream ends there.
      const long a = std::lround(re);
      const long b = std::lround(im);
      if (std::labs(a) > kCountLimit) {
        PutWord(buf, kOverflowWord);
        flush();
        return End::Overflow;
      }
      PutWord(buf, Word(a));
      if (std::labs(b) > kCountLimit) {
        PutWord(buf, kOverflowWord);
        flush();
        return End::Overflow;
      }
      PutWord(buf, Word(b));
      // The sum restarts with each stream, so the checksum covers only the final stream.
      sum += a + b;
      t += ts;
      // Output is flushed every 20 samples, which is 80 bytes.
      if ((j + 1) % 20 == 0) flush();
    }
    flush();
    return End::Done;
  };

  End end = End::Done;
  // At most three streams. After an overflow the range rises: best 3 with cur 3 gives 4, cur 2
  // gives 3, never above 6.
  for (int attempt = 0; attempt < 3; ++attempt) {
    end = stream(cur);
    if (end != End::Overflow) break;
    // The bridge re-ranges and goes on with the two-block sequence. The pause
    // leaves the program time to answer a free-coil overflow with a stop.
    wait(0.3, 0.1);
    if (fk == FaultKind::OverflowSearch) {
      // Re-ranging takes the bridge a search word before the new range.
      PutWord(buf, kOverflowWord);
      wait(0.3, 0.0);
    }
    cur = std::max(best, cur + (cur == best ? 1 : 0));
    cur = std::min(cur, 6);
    two = true;
  }
  iran_ = cur;
  // The checksum comes only after a complete stream on firmware from kChecksumFirmware on. A
  // negative sum wraps: -5 gives 65531.
  if (end == End::Done && FirmwareCode(cfg_.fwDay, cfg_.fwMonth, cfg_.fwYear) >= kChecksumFirmware) {
    long check = ((sum % 65536) + 65536) % 65536;
    if (badsum) {
      FaultTable::fire(badsum);
      check = (check + 1) % 65536;
    }
    PutWord(buf, static_cast<std::uint16_t>(check));
    flush();
  }
}

// ---------------------------------------------------------------- control

std::string Instrument::control(const std::string& line) {
  // Words are split on whitespace. The physics is advanced first, so every get reports current
  // values.
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  if (w.empty()) return "error empty line";
  phys_.advanceTo(simNow());
  auto num = [](const std::string& s, double* v) {
    char* end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0' && std::isfinite(*v);
  };
  const std::string& verb = w[0];
  if (verb == "ping") return "ok";
  if (verb == "quit") {
    quit_ = true;
    return "ok";
  }
  if (verb == "fault") {
    // The rest of the line after the first "fault" is parsed as a rule in the --fault syntax.
    std::string rest = line.substr(line.find("fault") + 5);
    std::string err;
    auto r = ParseFaultRule(rest, &err);
    if (!r) return "error " + err;
    faults_.add(*r);
    return "ok " + FaultRuleText(*r);
  }
  if (verb == "clear" && w.size() == 2 && w[1] == "faults") {
    faults_.clear();
    // jobRule_ is cleared with the table, since it indexes into it; the heater set dead by NoHeat
    // works again.
    jobRule_ = -1;
    phys_.setHeaterWorks(true);
    return "ok";
  }
  if (verb == "get" && w.size() >= 2) {
    const std::string& n = w[1];
    if (n == "heat") return "ok " + lastHeat_;
    if (n == "temp") return Printf("ok %.2f", phys_.temp());
    if (n == "raw") return Printf("ok %d", rawSensor());
    if (n == "field") return Printf("ok %d", field_);
    if (n == "freq") return Printf("ok %d", freq_);
    if (n == "unit") return std::string("ok ") + (phys_.furnace() ? "furnace" : "cryostat");
    if (n == "active") return Printf("ok %d", phys_.active() ? 1 : 0);
    if (n == "updown") return Printf("ok %d", udEnabled_ ? 1 : 0);
    if (n == "holder") return Printf("ok %.3f", holderPos());
    if (n == "range") return Printf("ok %d", iran_);
    if (n == "gain") return Printf("ok %.6g", gainTrue(freq_));
    if (n == "k") return Printf("ok %.6e", phys_.kRe(cfg_.specimen, freq_));
    if (n == "kim") return Printf("ok %.6e", phys_.kIm(cfg_.specimen, freq_));
    if (n == "water") return Printf("ok %.2f", phys_.water());
    if (n == "heater") {
      return Printf("ok %.2f V %.2f A %.1f W", phys_.heaterVolts(), phys_.heaterAmps(),
                    phys_.heaterWatts());
    }
    if (n == "time") return Printf("ok %.3f", simNow());
    if (n == "last") return "ok " + last_;
    if (n == "fwdate") {
      return Printf("ok %ld", FirmwareCode(cfg_.fwDay, cfg_.fwMonth, cfg_.fwYear));
    }
    if (n == "faults") {
      std::string s = "ok";
      for (const auto& r : faults_.rules()) s += " [" + FaultRuleText(r) + "]";
      return s;
    }
    if (n == "count" && w.size() == 3) {
      unsigned char c = 0;
      const std::string& tok = w[2];
      if (tok.size() == 1) {
        c = static_cast<unsigned char>(tok[0]);
      } else if (tok.size() > 3 && tok.compare(0, 3, "chr") == 0) {
        // "chrN" is read with atoi, so no range check applies here, unlike in a fault rule.
        c = static_cast<unsigned char>(std::atoi(tok.c_str() + 3));
      } else {
        return "error bad command token";
      }
      auto it = counts_.find(c);
      return Printf("ok %d", it == counts_.end() ? 0 : it->second);
    }
    return "error unknown quantity '" + n + "'";
  }
  if (verb == "set" && w.size() >= 3) {
    const std::string& n = w[1];
    double v = 0;
    if (n == "temp" && num(w[2], &v)) {
      phys_.setTemp(v);
      return "ok";
    }
    if (n == "unit" && (w[2] == "furnace" || w[2] == "cryostat")) {
      phys_.setFurnace(w[2] == "furnace");
      return "ok";
    }
    if (n == "specimen") {
      if (w[2] == "magnetite") cfg_.specimen = Specimen::Magnetite;
      else if (w[2] == "empty") cfg_.specimen = Specimen::Empty;
      else if (w[2] == "standard") cfg_.specimen = Specimen::Standard;
      else return "error unknown specimen '" + w[2] + "'";
      // Choosing magnetite resets the physics' alteration state.
      if (cfg_.specimen == Specimen::Magnetite) phys_.resetAlteration();
      return "ok";
    }
    if (n == "gain") {
      // The frequency defaults to the current one; with four words it comes from the third.
      double f = freq_;
      if (w.size() == 4) {
        if (!num(w[2], &f) || f < 1 || f > 3 || !num(w[3], &v) || v <= 0) {
          return "error usage: set gain [<freq>] <gain>";
        }
      } else if (!num(w[2], &v) || v <= 0) {
        return "error usage: set gain [<freq>] <gain>";
      }
      // Keep the drift running from now on, starting at the new value.
      gainSet_[static_cast<std::size_t>(f) - 1] = v;
      gainSetTime_ = simNow();
      return "ok";
    }
    if (n == "water" && num(w[2], &v) && v >= 0) {
      phys_.setWater(v);
      return "ok";
    }
    if (n == "time-scale" && num(w[2], &v) && v > 0) {
      // Rebasing keeps simulated time continuous: the time at the change stays, and only its rate
      // changes.
      simBase_ = simNow();
      realBase_ = realNow_;
      scale_ = v;
      return "ok";
    }
    return "error bad set '" + line + "'";
  }
  return "error unknown control line '" + line + "'";
}

}  // namespace quirel::sim
