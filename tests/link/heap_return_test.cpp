// SPDX-License-Identifier: GPL-3.0-or-later
// The allocator's settings and the return of freed memory, in this process.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/heap.h"

namespace quirel {
namespace {

// Resident anonymous memory of this process, in KB.
long RssAnonKB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  return -1;
}

// Blocks freed below a block that stays keep their pages resident until
// they are given back: the allocator returns the top of its heap alone.
TEST(Heap, FreedBlocksInsideTheHeapGoBackWhenAsked) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator keeps a heap of its own";
#endif
  ASSERT_TRUE(platform::Heap_ReturnLargeBlocks());
  constexpr std::size_t kBlock = 16 * 1024;  // under the mapping threshold: on the heap
  std::vector<std::unique_ptr<char[]>> freed;
  for (int i = 0; i < 64; ++i) {
    freed.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    std::memset(freed.back().get(), 1, kBlock);
  }
  auto fence = std::make_unique_for_overwrite<char[]>(kBlock);  // above them, staying
  std::memset(fence.get(), 2, kBlock);
  freed.clear();
  const long afterFree = RssAnonKB();
  ASSERT_GT(afterFree, 0);
  platform::Heap_ReturnFree();
  const long afterReturn = RssAnonKB();
  // Of the megabyte freed, most whole pages go (the freed blocks' edges
  // and the allocator's own records may stay).
  EXPECT_GT(afterFree - afterReturn, 768) << afterFree << " KB -> " << afterReturn << " KB";
  EXPECT_EQ(fence[kBlock - 1], 2);
}

}  // namespace
}  // namespace quirel
