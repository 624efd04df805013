// SPDX-License-Identifier: GPL-3.0-or-later
// Tests drive the exchange with command letters of their choosing; the
// program reaches it only through the bridge's named operations. They also
// put the link off-line alone, as Set_Offline leaves it, without the
// window's reset, the closed port and the cancelled plans that come with it.
#pragma once

#include <string>

#include "link/exchange.h"

namespace quirel {

struct LinkTestAccess {
  static Reply SendAndReceive(Link& link, const std::string& cmd, bool quiet = false) { return link.SendAndReceive(cmd, quiet); }
  static void Send(Link& link, const std::string& s) { link.Send_Cmd(s); }
  static void SetOffline(Link& link, bool offline) { link.offline_ = offline; }
};

}  // namespace quirel
