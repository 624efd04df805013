// SPDX-License-Identifier: GPL-3.0-or-later
// What every fuzz target shares: a check that stops the process (so that
// libFuzzer keeps the input, and a replayed regression case fails its test)
// when a property of the reader does not hold.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(cond)                                                                 \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace quirel::fuzz {

// Text that is shown to the operator or written to a monitor file holds no
// control characters (a tab aside): a file's bytes must not act on the
// terminal, the window or the file showing them.
inline bool PlainText(std::string_view s) {
  for (const unsigned char c : s)
    if ((c < 32 && c != '\t') || c == 127) return false;
  return true;
}

}  // namespace quirel::fuzz
