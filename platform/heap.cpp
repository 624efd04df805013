// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/heap.h"

#include <malloc.h>

namespace quirel::platform {

bool Heap_ReturnLargeBlocks(std::string* error) {
  constexpr int kLimit = 128 * 1024;
  // Setting either limit also fixes it: the allocator stops moving them.
  if (mallopt(M_MMAP_THRESHOLD, kLimit) != 1) {
    if (error) *error = "the allocator refused the mapping threshold of " + std::to_string(kLimit) + " bytes";
    return false;
  }
  if (mallopt(M_TRIM_THRESHOLD, kLimit) != 1) {
    if (error) *error = "the allocator refused the trim threshold of " + std::to_string(kLimit) + " bytes";
    return false;
  }
  return true;
}

void Heap_ReturnFree() { malloc_trim(0); }

}  // namespace quirel::platform
