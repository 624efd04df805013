// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/traffic_log.h"

#include <cerrno>
#include <cstring>

#include "link/text_format.h"

namespace quirel {

bool TrafficLog::Open(const std::string& path) {
  // Any file still open is closed first, and failing_ is reset, so a new file gets its own first
  // failure notice.
  Close();
  path_ = path;
  failing_ = false;
  // Binary mode, so each CR LF from Line reaches the file unchanged.
  f_ = std::fopen(path.c_str(), "wb");
  if (f_ == nullptr) {
    const std::string why = path + ": " + std::strerror(errno);
    std::fprintf(stderr, "Traffic log not opened: %s\n", why.c_str());
    if (notice_) notice_("Traffic log not opened: " + why);
  }
  return f_ != nullptr;
}

void TrafficLog::Close() {
  if (f_ != nullptr) std::fclose(f_);
  f_ = nullptr;
}

void TrafficLog::Line(const std::string& text) {
  if (f_ == nullptr) return;
  // Cleared first, so a leftover errno is not reported; a failure that leaves errno at 0 is
  // reported as EIO.
  errno = 0;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f_) == text.size() &&
                  std::fwrite("\r\n", 1, 2, f_) == 2 && std::fflush(f_) == 0;
  if (ok) {
    failing_ = false;
    return;
  }
  const int err = errno != 0 ? errno : EIO;
  // The error flag is cleared so that the next line is tried again.
  std::clearerr(f_);
  if (failing_) return;
  failing_ = true;
  const std::string why = "Traffic log not written: " + path_ + ": " + std::strerror(err);
  std::fprintf(stderr, "%s\n", why.c_str());
  if (notice_) notice_(why);
}

std::string TrafficLog::Zones(std::initializer_list<std::string> items) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    // Pads to the next multiple of 14: at length 5 the next item starts at column 14, and at
    // length 14 at column 28.
    if (!first) out.resize((out.size() / 14 + 1) * 14, ' ');
    out += item;
    first = false;
  }
  return out;
}

std::string TrafficLog::Num(double value) {
  // Narrowed to float first, so the log shows the float's shortest digits: 0.1 prints as " 0.1 ".
  std::string s = Shortest(static_cast<float>(value));
  return (value < 0 ? "" : " ") + s + " ";
}

}  // namespace quirel
