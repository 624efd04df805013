// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/monitor_writer.h"

#include "platform/files.h"

namespace quirel {

std::optional<std::string> MonitorWriter::Append(const std::string& path, const std::string& line) {
  std::string why;
  if (platform::AppendLine(path, line, false, &why)) {
    // Success clears the failing mark, so a later failure is told again.
    failing_.erase(path);
    return std::nullopt;
  }
  // The path was already marked failing and was told before, so nothing is returned now.
  if (!failing_.insert(path).second) return std::nullopt;
  return why;
}

}  // namespace quirel
