// SPDX-License-Identifier: GPL-3.0-or-later
// The one error type that crosses from the port and the exchange up to the
// handlers of the main procedures: a number as the error handlers know it.
#pragma once

#include <stdexcept>
#include <string>

namespace quirel {

enum : int {
  kErrNoReply = 777,      // no reply, no termination, no data
  kErrIllegal = 778,      // illegal reply, or a caller's own check failed
  kErrPortRead = 8020,    // serial device gone (read side)
  kErrPortWrite = 8021,   // serial device gone (write side)
};

class LinkError : public std::runtime_error {
 public:
  LinkError(int number, const std::string& description, const std::string& source = "Quirel")
      : std::runtime_error(description), number_(number), source_(source) {}
  int number() const { return number_; }
  const std::string& source() const { return source_; }

 private:
  int number_;
  std::string source_;
};

}  // namespace quirel
