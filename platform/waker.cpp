// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/waker.h"

namespace quirel::platform {

Waker& Waker::instance() {
  static Waker w;
  return w;
}

}  // namespace quirel::platform
