// SPDX-License-Identifier: GPL-3.0-or-later
// Fault rules of the simulator. A rule names a fault, the command bytes it
// watches, how many of those commands pass untouched first, and whether it
// fires once or stays. Rules come from --fault, from a --faults file and from
// "fault ..." control lines at run time; all three use one syntax:
//
//   [after <n> <cmd>] <kind>[:<arg>] [once|always]
//
// <cmd> is a printable command character (K, T, z, F, H, ^, |, u, d, ...),
// chrN for a control character (chr1, chr6, chr16, chr23, ...), "any", or
// "-" for the fault's own command (see KindDefaultCommands).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quirel::sim {

enum class FaultKind {
  // any command
  Silence,     // no reply at all
  NoTerm,      // reply without line feed
  Illegal,     // a reply whose tag the program does not know
  Error,       // a "##" error reply fitting the command
  Slow,        // first byte delayed by arg seconds (real time; default 26)
  LateLf,      // line feed arg seconds after the first byte (default 3.5)
  Gone,        // close the pseudo-terminal and exit
  // bulk measurement "K"
  BadSum,      // checksum word off by one
  Abort,       // abort word then an error line
  OverflowFree,  // data word 32767 in the first free-coil block (progress 10 %)
  OverflowSpec,  // data word 32767 in the specimen block (progress 50 %)
  OverflowSearch,  // the same, then a range word 32767 before the new range
  Stall,       // the stream stops half way
  // temperature unit and holder
  SensorOpen,  // "T" reads an open sensor
  SensorShort, // "T" reads a shorted sensor
  WaterNone,   // no cooling-water flow
  WaterLow,    // water flow 0.30 l/min
  NoHeat,      // heater element open: no current, no heating
  UnitMismatch,  // "^" reports the other unit than the one fitted
  UnitNone,    // "^" recognises no unit
  Opto,        // holder position sensor fails: "u"/"d" answer an error at once
  Motor,       // holder motor does not turn: "u"/"d" answer an error late
};

struct FaultRule {
  FaultKind kind = FaultKind::Silence;
  double arg = 0.0;        // seconds for Slow/LateLf; 0 = default
  bool hasArg = false;
  std::string commands;    // first bytes watched; empty = every command
  int skip = 0;            // watched commands that pass first
  bool always = false;     // persistent; otherwise spent after it fired
  int seen = 0;
  bool spent = false;
};

const char* KindName(FaultKind k);
std::optional<FaultKind> KindFromName(const std::string& name);
// The commands a rule with "-" (or no "after") watches.
std::string KindDefaultCommands(FaultKind k);

// Parses one rule; on failure returns nothing and sets *error.
std::optional<FaultRule> ParseFaultRule(const std::string& line, std::string* error);
// Text of a rule in the same syntax (for "get faults").
std::string FaultRuleText(const FaultRule& r);

class FaultTable {
 public:
  void add(const FaultRule& r) { rules_.push_back(r); }
  void clear() { rules_.clear(); }
  const std::vector<FaultRule>& rules() const { return rules_; }
  FaultRule* at(int i) {
    return i >= 0 && static_cast<std::size_t>(i) < rules_.size() ? &rules_[static_cast<std::size_t>(i)] : nullptr;
  }

  // A command with first byte c arrived: every rule watching c counts it.
  void count(char c);
  // The live rule of that kind watching c, if any (not yet spent, its skip
  // count passed).
  FaultRule* find(FaultKind k, char c);
  // The rule fired: a once-rule is used up.
  static void fire(FaultRule* r) {
    if (r && !r->always) r->spent = true;
  }

 private:
  std::vector<FaultRule> rules_;
};

}  // namespace quirel::sim
