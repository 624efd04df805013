// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/port_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "platform/escaped_text.h"
#include "platform/files.h"

namespace quirel::platform {

namespace {

// Strips space, tab, CR and LF, so files with CR LF line ends parse; a line of only whitespace
// gives an empty string.
std::string TrimWs(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Tab is allowed in a device path; every other byte below 32, and DEL, is rejected.
bool ControlCharacter(unsigned char c) { return (c < 32 && c != '\t') || c == 127; }

}  // namespace

// For example COM6 gives /dev/ttyUSB1, COM12 /dev/ttyACM1, COM17 /dev/ttyS16; zero or a negative
// number gives an empty string, which Exists reports as absent.
std::string PortTable::DefaultDevice(int com) {
  if (com >= 1 && com <= 4) return "/dev/ttyS" + std::to_string(com - 1);
  if (com >= 5 && com <= 10) return "/dev/ttyUSB" + std::to_string(com - 5);
  if (com >= 11 && com <= 16) return "/dev/ttyACM" + std::to_string(com - 11);
  if (com > 16) return "/dev/ttyS" + std::to_string(com - 1);
  return {};
}

PortTable PortTable::Parse(const std::string& text, std::vector<std::string>* problems) {
  PortTable table;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // The comment starts at the first "#", even one inside a device path.
    const auto hash = line.find('#');
    const std::string body = TrimWs(hash == std::string::npos ? line : line.substr(0, hash));
    if (body.empty()) continue;
    const auto eq = body.find('=');
    bool ok = false;
    if (eq != std::string::npos) {
      const std::string key = TrimWs(body.substr(0, eq));
      const std::string dev = TrimWs(body.substr(eq + 1));
      // The key is "COM" or "com" (not mixed case) with one to three digits, so stoi cannot
      // overflow; the device must be absolute. "COM07=/dev/ttyUSB3" gives port 7.
      if (key.size() > 3 && key.size() <= 6 && (key.compare(0, 3, "COM") == 0 || key.compare(0, 3, "com") == 0) &&
          key.find_first_not_of("0123456789", 3) == std::string::npos && !dev.empty() && dev[0] == '/' &&
          std::none_of(dev.begin(), dev.end(),
                       [](char c) { return ControlCharacter(static_cast<unsigned char>(c)); })) {
        const int n = std::stoi(key.substr(3));
        // COM0 and COM256 to COM999 are rejected; a later line for the same port replaces an
        // earlier one.
        if (n >= 1 && n <= 255) {
          table.overrides_[n] = dev;
          ok = true;
        }
      }
    }
    // The whole trimmed line is quoted, its comment included, with control characters escaped.
    if (!ok && problems != nullptr)
      problems->push_back(std::string(kFileName) + " line " + std::to_string(lineNo) +
                          " ignored: " + ControlsEscaped(TrimWs(line)));
  }
  return table;
}

PortTable PortTable::Load(const std::string& programFolder, std::vector<std::string>* problems) {
  int err = 0;
  std::string why;
  // The folder is joined without a separator, so it must end with "/".
  const auto text = ReadFile(programFolder + kFileName, &err, &why);
  if (!text) {
    // A file that is there but cannot be read is not the same as no file.
    if (err != ENOENT && problems != nullptr) problems->push_back(why + "; the default ports are used");
    // Any read failure, a missing file included, leaves only the default ports.
    return PortTable{};
  }
  return Parse(*text, problems);
}

std::string PortTable::Device(int com) const {
  const auto it = overrides_.find(com);
  return it != overrides_.end() ? it->second : DefaultDevice(com);
}

bool PortTable::Exists(int com) const {
  const std::string dev = Device(com);
  if (dev.empty()) return false;
  struct stat st {};
  // stat follows symbolic links; a regular file or folder at that path does not count.
  return ::stat(dev.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace quirel::platform
