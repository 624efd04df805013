// SPDX-License-Identifier: GPL-3.0-or-later
// For tests: the link's off-line switch alone, as Set_Offline leaves it,
// without the window's reset, the closed port and the cancelled plans that
// come with it.
#pragma once

#include "link/exchange.h"

namespace quirel {

struct LinkTestAccess {
  static void SetOffline(Link& link, bool offline) { link.offline_ = offline; }
};

}  // namespace quirel
