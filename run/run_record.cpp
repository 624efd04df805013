// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/run_record.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/escaped_text.h"

namespace quirel {

namespace {

// Parse accepts only a text whose first line is exactly this, apart from a trailing CR, and Text
// always writes it first.
constexpr const char* kFirstLine = "QUIREL RUN RECORD 1";
// A record is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxBytes = 8192;

// A whole number in [lo, hi], nothing before or after it.
bool WholeNumber(const std::string& value, int lo, int hi, int* out) {
  // from_chars takes no leading spaces or '+' and must consume the whole text. "12a" stops at 'a'
  // and "" fails outright, so both are refused; *out changes only on success.
  int v = 0;
  const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || p != value.data() + value.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Bytes below 32 and DEL are refused, while bytes from 128 up pass, so UTF-8 names are kept.
bool Printable(const std::string& v) {
  for (unsigned char c : v)
    if (c < 32 || c == 127) return false;
  return true;
}

}  // namespace

std::string RunRecord_Path(const std::string& programFolder) { return programFolder + "Quirel.run"; }

bool RunRecord_Remove(const std::string& programFolder, std::string* why) {
  const std::string path = RunRecord_Path(programFolder);
  // A missing file counts as removed. errno is read only when remove failed, since the || stops at
  // a success.
  if (std::remove(path.c_str()) == 0 || errno == ENOENT) return true;
  if (why != nullptr) *why = path + ": " + std::strerror(errno);
  return false;
}

std::string RunRecord_Text(const RunRecord& r) {
  // Values come from the program; a line break in one would break the file.
  auto clean = [](std::string v) {
    for (auto& c : v)
      if (c == '\r' || c == '\n') c = ' ';
    return v;
  };
  std::string text = std::string(kFirstLine) + "\n" + "file=" + clean(r.dataFile) + "\n" + "specimen=" +
                     clean(r.specimen) + "\n" + "unit=" + r.unit->word() + "\n" +
                     "started=" + clean(r.started) + "\n" + "heat=" + std::to_string(r.lastHeat) + "\n";
  // Optional entries are left out at their defaults (port 0, empty device or off), and Parse,
  // which needs none of them, reads those defaults back.
  if (r.port > 0) text += "port=" + std::to_string(r.port) + "\n";
  if (!r.device.empty()) text += "device=" + clean(r.device) + "\n";
  if (!r.guardOff.empty()) text += "off=" + clean(r.guardOff) + "\n";
  return text;
}

std::optional<RunRecord> RunRecord_Parse(const std::string& text, std::string* why) {
  auto fail = [why](const std::string& reason) -> std::optional<RunRecord> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  // The size is checked before any parsing. After that, each non-empty line splits at its first
  // '=', so a value may itself hold '='. n counts from the first line, so a reason names the
  // file's line, and a repeated key keeps its last value.
  if (text.size() > kMaxBytes) return fail("the file is " + std::to_string(text.size()) + " bytes, not a run record");
  std::istringstream in(text);
  std::string line;
  // When the text is empty, getline fails and line stays empty, so the first-line check refuses
  // it.
  const bool first = static_cast<bool>(std::getline(in, line));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!first || line != kFirstLine) return fail("the first line is not \"" + std::string(kFirstLine) + "\"");
  RunRecord r;
  bool file = false, unit = false, started = false, heat = false;
  int n = 1;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) return fail("line " + std::to_string(n) + ": no \"=\"");
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (!Printable(value)) return fail("line " + std::to_string(n) + ": control characters in the value");
    if (key == "file") {
      // Empty: the unit heated between runs, no data file.
      file = true;
      r.dataFile = value;
    } else if (key == "specimen") {
      r.specimen = value;
    } else if (key == "unit") {
      const TemperatureUnit* named = Unit_Named(value);
      if (named == nullptr) return fail("line " + std::to_string(n) + ": unknown unit");
      r.unit = named;
      unit = true;
    } else if (key == "started") {
      r.started = value;
      started = true;
    } else if (key == "heat") {
      if (!WholeNumber(value, 0, 999, &r.lastHeat))
        return fail("line " + std::to_string(n) + ": the heating value is not 0..999");
      heat = true;
    } else if (key == "port") {
      if (!WholeNumber(value, 1, 255, &r.port)) return fail("line " + std::to_string(n) + ": the port is not 1..255");
    } else if (key == "device") {
      r.device = value;
    } else if (key == "off") {
      // An empty off value is stored as "?", since an empty guardOff means the guard did not
      // switch the heating off.
      r.guardOff = value.empty() ? "?" : value;
    } else {
      // The unknown key is cut to 20 characters and its control characters are escaped before it
      // goes into the reason.
      return fail("line " + std::to_string(n) + ": unknown entry \"" + platform::ControlsEscaped(key.substr(0, 20)) +
                  "\"");
    }
  }
  // file, unit, started and heat must each appear; specimen, port, device and off may be absent.
  if (!file || !unit || !started || !heat) return fail("entries are missing");
  return r;
}

}  // namespace quirel
