// A link failure is handled in this one place, whatever procedure met it.
#pragma once

#include <functional>
#include <string>

#include "link/exchange.h"

namespace quirel {

// Comm_Error: the operator is told, both monitor files get the failed
// command, a bridge that sent nonsense has its unit deactivated, and the
// program goes off-line, which closes every window the program opened and
// keeps the points not yet saved.
void Comm_Error(Link& link, const LinkError& e);
// An unexpected error of another kind: message, then the program ends.
void Comm_Error_Other(Link& link, int number, const std::string& description, const std::string& source);

}  // namespace quirel
