// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_faults.h"

#include <cstdlib>
#include <sstream>

namespace quirel::sim {

namespace {

// One row of the kind table; lookups by kind or by name scan the rows in order and stop at the
// first match.
struct KindEntry {
  FaultKind kind;
  const char* name;
  const char* commands;  // default watched commands; "" = any
};

// An empty commands string makes a rule watch every command; "\x17" is Chr(23). The names here are
// the exact words ParseFaultRule accepts.
const KindEntry kKinds[] = {
    {FaultKind::Silence, "silence", ""},
    {FaultKind::NoTerm, "noterm", ""},
    {FaultKind::Illegal, "illegal", ""},
    {FaultKind::Error, "error", ""},
    {FaultKind::Slow, "slow", ""},
    {FaultKind::LateLf, "late-lf", ""},
    {FaultKind::Gone, "gone", ""},
    {FaultKind::BadSum, "badsum", "K"},
    {FaultKind::Abort, "abort", "K"},
    {FaultKind::OverflowFree, "overflow-free", "K"},
    {FaultKind::OverflowSpec, "overflow-specimen", "K"},
    {FaultKind::OverflowSearch, "overflow-search", "K"},
    {FaultKind::Stall, "stall", "K"},
    {FaultKind::SensorOpen, "sensor-open", "T"},
    {FaultKind::SensorShort, "sensor-short", "T"},
    {FaultKind::WaterNone, "water-none", "\x17"},
    {FaultKind::WaterLow, "water-low", "\x17"},
    {FaultKind::NoHeat, "noheat", "H"},
    {FaultKind::UnitMismatch, "unit-mismatch", "^"},
    {FaultKind::UnitNone, "unit-none", "^"},
    {FaultKind::Opto, "opto", "u"},
    {FaultKind::Motor, "motor", "ud"},
};

// "-" takes the kind's own commands and "any" empties the list, meaning every command. "chrN"
// needs a decimal N from 0 to 255 and nothing after it, so "chr23" gives the single byte 23. Any
// other one-character token is taken literally. Anything else, including "chr" alone or "KT", is
// refused.
bool ParseCommandToken(const std::string& tok, FaultKind kind, std::string* out) {
  if (tok == "-") {
    *out = KindDefaultCommands(kind);
    return true;
  }
  if (tok == "any") {
    out->clear();
    return true;
  }
  if (tok.size() > 3 && tok.compare(0, 3, "chr") == 0) {
    char* end = nullptr;
    const long v = std::strtol(tok.c_str() + 3, &end, 10);
    if (*end != '\0' || v < 0 || v > 255) return false;
    *out = std::string(1, static_cast<char>(v));
    return true;
  }
  if (tok.size() == 1) {
    *out = tok;
    return true;
  }
  return false;
}

// Inverse of ParseCommandToken: empty gives "any", and more than one byte gives "-". A printable
// byte other than space gives itself; anything else gives chrN. A space becomes "chr32" because
// tokens are split on whitespace.
std::string CommandToken(const std::string& cmds) {
  if (cmds.empty()) return "any";
  if (cmds.size() > 1) return "-";  // only a default watches several commands
  const auto c = static_cast<unsigned char>(cmds[0]);
  if (c > 32 && c < 127) return cmds;
  return "chr" + std::to_string(c);
}

}  // namespace

const char* KindName(FaultKind k) {
  for (const auto& e : kKinds)
    if (e.kind == k) return e.name;
  return "?";
}

std::optional<FaultKind> KindFromName(const std::string& name) {
  for (const auto& e : kKinds)
    if (name == e.name) return e.kind;
  return std::nullopt;
}

std::string KindDefaultCommands(FaultKind k) {
  for (const auto& e : kKinds)
    if (e.kind == k) return e.commands;
  return {};
}

// Splits the line on whitespace. Without a leading "after", skip stays 0 and the command token
// stays "-". Example: "after 2 T sensor-open always" gives skip 2, commands "T" and always set.
std::optional<FaultRule> ParseFaultRule(const std::string& line, std::string* error) {
  std::istringstream in(line);
  std::vector<std::string> tok;
  for (std::string t; in >> t;) tok.push_back(t);
  FaultRule r;
  std::size_t i = 0;
  std::string cmdTok = "-";
  if (!tok.empty() && tok[0] == "after") {
    if (tok.size() < 4) {
      *error = "expected: after <n> <cmd> <fault>";
      return std::nullopt;
    }
    char* end = nullptr;
    const long n = std::strtol(tok[1].c_str(), &end, 10);
    if (*end != '\0' || n < 0 || n > 1000000) {
      *error = "bad count '" + tok[1] + "'";
      return std::nullopt;
    }
    r.skip = static_cast<int>(n);
    cmdTok = tok[2];
    i = 3;
  }
  if (i >= tok.size()) {
    *error = "no fault named";
    return std::nullopt;
  }
  std::string name = tok[i++];
  // "slow:5" gives name "slow" and arg 5. An empty, non-numeric or negative argument is refused.
  // An argument is accepted for any kind.
  const auto colon = name.find(':');
  if (colon != std::string::npos) {
    const std::string a = name.substr(colon + 1);
    name.resize(colon);
    char* end = nullptr;
    r.arg = std::strtod(a.c_str(), &end);
    if (a.empty() || *end != '\0' || r.arg < 0) {
      *error = "bad argument '" + a + "'";
      return std::nullopt;
    }
    r.hasArg = true;
  }
  const auto kind = KindFromName(name);
  if (!kind) {
    *error = "unknown fault '" + name + "'";
    return std::nullopt;
  }
  r.kind = *kind;
  // The command token is parsed only now, because "-" needs the kind to find its default commands.
  if (!ParseCommandToken(cmdTok, r.kind, &r.commands)) {
    *error = "bad command '" + cmdTok + "'";
    return std::nullopt;
  }
  if (i < tok.size()) {
    if (tok[i] == "always") {
      r.always = true;
    } else if (tok[i] != "once") {
      *error = "expected once or always, got '" + tok[i] + "'";
      return std::nullopt;
    }
    ++i;
  }
  if (i != tok.size()) {
    *error = "trailing text '" + tok[i] + "'";
    return std::nullopt;
  }
  return r;
}

// Always writes the full "after" form with an explicit once or always, even for a rule parsed
// without them. "(spent)" is appended for display only.
std::string FaultRuleText(const FaultRule& r) {
  std::string s = "after " + std::to_string(r.skip) + " " + CommandToken(r.commands) +
                  " " + KindName(r.kind);
  if (r.hasArg) {
    std::ostringstream a;
    a << r.arg;
    s += ":" + a.str();
  }
  s += r.always ? " always" : " once";
  if (r.spent) s += " (spent)";
  return s;
}

// Spent rules go on counting too; count does not check spent.
void FaultTable::count(char c) {
  for (auto& r : rules_)
    if (r.commands.empty() || r.commands.find(c) != std::string::npos) ++r.seen;
}

// Returns the first rule in table order that matches. Since dispatch counts a command before
// looking up faults, skip 0 fires on the first watched command and skip 2 on the third.
FaultRule* FaultTable::find(FaultKind k, char c) {
  for (auto& r : rules_) {
    if (r.kind != k || r.spent || r.seen <= r.skip) continue;
    if (r.commands.empty() || r.commands.find(c) != std::string::npos) return &r;
  }
  return nullptr;
}

}  // namespace quirel::sim
