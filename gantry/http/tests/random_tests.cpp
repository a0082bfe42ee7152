#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <unordered_set>
#include <vector>

#include "gantry/http/random.h"

namespace {

// One generator serves every thread: draws made at once must neither race (the thread sanitizer
// build runs this) nor hand two threads the same values.
TEST(RandomBits, threads_drawing_at_once_get_values_of_their_own) {
  constexpr int threads = 8;
  constexpr int draws = 2000;
  std::vector<std::vector<std::uint64_t>> drawn(threads);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&drawn, t] {
      for (int i = 0; i < draws; ++i)
        drawn[t].push_back(gantry_http::random_bits());
    });
  }
  for (auto& thread : running)
    thread.join();
  std::unordered_set<std::uint64_t> seen;
  for (const auto& values : drawn) {
    for (std::uint64_t value : values)
      EXPECT_TRUE(seen.insert(value).second) << "drawn twice: " << value;
  }
  EXPECT_EQ(seen.size(), std::size_t{threads * draws});
}

// The standard distributions take it as a generator and stay within their bounds.
TEST(RandomBits, a_distribution_over_the_shared_generator_covers_its_range) {
  gantry_http::SharedRandom random;
  std::uniform_int_distribution<std::uint32_t> draw(0, 249);
  std::vector<int> counts(250);
  for (int i = 0; i < 100'000; ++i) {
    const std::uint32_t value = draw(random);
    ASSERT_LE(value, 249u);
    ++counts[value];
  }
  for (int value = 0; value < 250; ++value)
    EXPECT_GT(counts[value], 0) << value;
}

}  // namespace
