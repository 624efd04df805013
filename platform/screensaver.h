// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the desktop screen saver away while the program runs (a run lasts
// hours and the operator must see the curve). Asks the session's
// org.freedesktop.ScreenSaver service; where none answers it does nothing.
#pragma once

#include <cstdint>
#include <memory>

namespace quirel::platform {

class ScreenSaver {
 public:
  virtual ~ScreenSaver() = default;
  // Screen saver off; a second Off while off changes nothing.
  virtual void Off() = 0;
  // Screen saver back on.
  virtual void On() = 0;
  virtual bool inhibited() const = 0;
};

std::unique_ptr<ScreenSaver> MakeDesktopScreenSaver();

}  // namespace quirel::platform
