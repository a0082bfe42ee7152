#include "system/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

TEST(RandomBytes, fills_every_byte_of_any_length) {
  // Past getrandom's per-call limit of 32 MiB - 1 the request is answered in parts.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{33 * 1024 * 1024}}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> bytes(size, 0);
    ASSERT_TRUE(corvella_system::random_bytes(bytes).has_value());
    if (size >= 16) {
      // A long run of zeros left at the end would mean the tail was never written.
      const std::size_t tail = std::min<std::size_t>(size, 64);
      EXPECT_FALSE(std::all_of(bytes.end() - static_cast<std::ptrdiff_t>(tail), bytes.end(),
                               [](std::uint8_t b) { return b == 0; }));
    }
  }
}

TEST(RandomBytes, two_draws_differ) {
  std::array<std::uint8_t, 16> first{};
  std::array<std::uint8_t, 16> second{};
  ASSERT_TRUE(corvella_system::random_bytes(first).has_value());
  ASSERT_TRUE(corvella_system::random_bytes(second).has_value());
  EXPECT_NE(first, second);
}

}  // namespace
