// SPDX-License-Identifier: GPL-3.0-or-later
// A link failure is handled in this one place, whatever procedure met it.
#pragma once

#include <functional>
#include <string>

#include "link/exchange.h"
#include "link/executor.h"

namespace quirel {

// Comm_Error: the operator is told, both monitor files get the failed
// command, a bridge that sent nonsense has its unit deactivated, and the
// program goes off-line, which closes every window the program opened and
// keeps the points not yet saved.
void Comm_Error(Link& link, const LinkError& e);
// An unexpected error of another kind: message, then the program ends.
void Comm_Error_Other(Link& link, int number, const std::string& description, const std::string& source);

// The executor with the program's one handling of what its plans meet: a
// link failure goes to Comm_Error, any other error ends the program in
// order. The session and every rig that drives the program's parts use it.
class HandledExecutor : public Executor {
 public:
  explicit HandledExecutor(Link& link);
};

}  // namespace quirel
