// SPDX-License-Identifier: GPL-3.0-or-later
// Tests that drive the link without an executor make their bridge here; the
// program gets its bridge from the executor alone.
#pragma once

#include "link/bridge.h"

namespace quirel {

struct BridgeTestAccess {
  static Bridge Make(Link& link) { return Bridge(link, Bridge::Key{}); }
};

}  // namespace quirel
