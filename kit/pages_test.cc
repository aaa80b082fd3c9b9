/*
 * Checks the block buffers from outside: sizes on both sides of the heap and huge-page thresholds,
 * requests that give no memory, moves, and reuse of a released block. The two constants repeat
 * thresholds of the buffer code and have to follow it when those change. The alignment and reuse
 * checks are left out where __SANITIZE_ADDRESS__ is defined, since blocks then come from the heap.
 */
#include "pages.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMapFrom = std::size_t{64} << 10;

TEST(SSPages, GivesWritableBlocksOfEverySize) {
  for (std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{4097}, kMapFrom - 1, kMapFrom,
                           kHugePage - 1, kHugePage,
                           kHugePage + 1, 3 * kHugePage + 12345}) {
    SSPages pages(size);
    ASSERT_NE(pages.data(), nullptr) << size;
    EXPECT_EQ(pages.size(), size);
    std::fill(pages.data(), pages.data() + size, 0xA5);  // the sanitizer and the MMU check the bounds
    EXPECT_EQ(pages.data()[size - 1], 0xA5);
#if !defined(__SANITIZE_ADDRESS__)
    if (size >= kMapFrom) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pages.data()) % kHugePage, 0u) << size;
    }
#endif
  }
}

TEST(SSPages, NothingToMapGivesNull) {
  EXPECT_EQ(SSPages(0).data(), nullptr);
  EXPECT_EQ(SSPages(SIZE_MAX).data(), nullptr);
  EXPECT_EQ(SSPages().size(), 0u);
}

TEST(SSPages, MovingHandsOverTheBlock) {
  SSPages first(100);
  first.data()[99] = 7;
  SSPages second(std::move(first));
  EXPECT_EQ(first.data(), nullptr);
  ASSERT_NE(second.data(), nullptr);
  EXPECT_EQ(second.data()[99], 7);
  SSPages third(50);
  third = std::move(second);
  EXPECT_EQ(third.size(), 100u);
  EXPECT_EQ(third.data()[99], 7);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(SSPages, ReleasedBlockServesTheNextThatFits) {
  const unsigned char* first = nullptr;
  {
    // These 2097151 bytes round up to a 2 MiB mapping, below the 8 MiB limit for keeping a block,
    // so leaving the scope stores it for the next request.
    SSPages pages(kHugePage - 1);
    first = pages.data();
  }
  SSPages again(kMapFrom);  // fits in the block just released
  EXPECT_EQ(again.data(), first);
  SSPages larger(kHugePage + 1);  // the kept block is in use
  EXPECT_NE(larger.data(), first);
  std::fill(larger.data(), larger.data() + larger.size(), 0x5A);
}
#endif

}  // namespace
