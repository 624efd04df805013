// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic log "Quirel.log": every exchange, written only when the
// configuration enables it. Open from start-up to exit.
#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>

namespace quirel {

class TrafficLog {
 public:
  TrafficLog() = default;
  TrafficLog(const TrafficLog&) = delete;
  TrafficLog& operator=(const TrafficLog&) = delete;
  ~TrafficLog() { Close(); }

  // Opens for output; an earlier log is overwritten.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return f_ != nullptr; }
  // Whether the configuration asks for the log (its record 13); the
  // configuration reader sets it, the writers ask it before a line.
  bool enabled() const { return enabled_; }
  void Enable(bool on) { enabled_ = on; }
  // Writes one line (CR LF). Nothing happens while the log is closed. A
  // line that does not reach the file (disk full, folder gone) is told once
  // through the failure notice, again only after a line got through.
  void Line(const std::string& text);
  void SetFailureNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

  // Items separated by 14-column print zones: each item after the first
  // starts at the next multiple of 14 columns.
  static std::string Zones(std::initializer_list<std::string> items);
  // A number as the log prints it: one leading and one trailing space
  // ("-" in place of the leading space for negatives).
  static std::string Num(double value);

 private:
  std::FILE* f_ = nullptr;
  std::string path_;
  bool failing_ = false;
  bool enabled_ = false;
  std::function<void(const std::string&)> notice_;
};

}  // namespace quirel
