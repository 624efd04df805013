// SPDX-License-Identifier: GPL-3.0-or-later
// Appends to the monitor files and notices when one stops taking lines (its
// folder removed, a USB stick pulled, a full disk). The failure is told once
// and again only after the file has taken a line in between, so a run that
// writes a line every second does not repeat it every second.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace quirel {

// Who hears each line the monitor files take (the web view's events):
// dataFolder tells the data folder's file (QUIREL1.MON) from the program
// folder's (QUIREL#.MON). Called on the program's thread, after the append,
// whether the file took it or not.
class MonitorObserver {
 public:
  virtual ~MonitorObserver() = default;
  virtual void MonitorLine(bool dataFolder, const std::string& line) = 0;
};

class MonitorWriter {
 public:
  // Appends line + CR LF to path. Returns the reason (file name and the
  // system's reason) when this append is the first to fail since the file
  // last worked, nothing otherwise.
  std::optional<std::string> Append(const std::string& path, const std::string& line);

 private:
  std::set<std::string> failing_;
};

}  // namespace quirel
