// SPDX-License-Identifier: GPL-3.0-or-later
// Outside bytes quoted in a message, a monitor line or the error output:
// the bytes a caller picks written as "\xNN", so that a file's or a
// device's bytes cannot act on the terminal, the window or the file that
// shows them.
#pragma once

#include <string>
#include <string_view>

namespace quirel::platform {

template <typename Pick>
std::string EscapeBytes(std::string_view s, Pick escape) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : s) {
    if (escape(c)) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Control characters (DEL among them) escaped: a name in UTF-8 stays
// readable.
inline std::string ControlsEscaped(std::string_view s) {
  return EscapeBytes(s, [](unsigned char c) { return c < 32 || c == 127; });
}

}  // namespace quirel::platform
