// SPDX-License-Identifier: GPL-3.0-or-later
// Maps the instrument's "COMn" port numbers onto Linux device files.
//
// Defaults: COM1-COM4 -> /dev/ttyS0-3, COM5-COM10 -> /dev/ttyUSB0-5,
// COM11-COM16 -> /dev/ttyACM0-5, any higher n -> /dev/ttyS<n-1>.
// A text file "Quirel.ports" in the program folder overrides entries line by
// line: "COM<n>=<device path>", "#" starts a comment, blank lines ignored.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quirel::platform {

class PortTable {
 public:
  static constexpr const char* kFileName = "Quirel.ports";

  // Reads the override file of the program folder (a missing file is not an
  // error). Each malformed line is described in *problems and ignored.
  static PortTable Load(const std::string& programFolder, std::vector<std::string>* problems);
  // Parses override text (the file's content).
  static PortTable Parse(const std::string& text, std::vector<std::string>* problems);

  std::string Device(int com) const;
  // Whether the device of that port exists (a character device, or a link to
  // one such as a pseudo-terminal).
  bool Exists(int com) const;

  static std::string DefaultDevice(int com);

 private:
  std::map<int, std::string> overrides_;
};

}  // namespace quirel::platform
