// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>

#include "platform/serial_port.h"

namespace quirel::platform {

// EACCES and EPERM both mean a permission refusal; any other errno, ENOENT included, gives None.
OpenFailure::Kind OpenFailureKind(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return OpenFailure::NotPermitted;
    case EBUSY: return OpenFailure::Busy;
    default: return OpenFailure::None;
  }
}

// Each text puts the device and the system's reason first, then a blank line (CR LF pairs) and the
// advice for that kind.
std::string OpenFailureText(const OpenFailure& f) {
  switch (f.kind) {
    case OpenFailure::NotPermitted:
      return "Serial device " + f.device + " cannot be opened: " + f.reason +
             ".\r\n\r\nThis user is not allowed to use serial devices. Add the user to the group \"dialout\" "
             "(for example: sudo adduser $USER dialout), then log out and in again.";
    case OpenFailure::Busy:
      return "Serial device " + f.device + " cannot be opened: " + f.reason +
             ".\r\n\r\nAnother program is using this serial device. Close that program (a terminal program, "
             "a modem manager or another copy of this program), then try again.";
    // None gives the empty string.
    case OpenFailure::None: break;
  }
  return {};
}

}  // namespace quirel::platform
