/*
 * Installs a starter that fails for the process-wide fallback runtime, then asks for that runtime
 * from two threads and expects one attempt and the same stored error for both.
 */
#include "async/runtime.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(FallbackRuntime, a_failed_start_is_kept_and_never_retried) {
  int attempts = 0;
  async::detail::set_fallback_starter(
      [&attempts]() -> std::expected<async::RuntimeHandle, std::string> {
        ++attempts;
        return std::unexpected(std::string("Resource temporarily unavailable"));
      });
  auto first = async::current_or_fallback_runtime();
  std::expected<async::RuntimeHandle, std::string> second;
  // Joined at once, so second and attempts can be read below without a lock.
  std::thread([&] { second = async::current_or_fallback_runtime(); }).join();
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  EXPECT_EQ(first.error(), "Resource temporarily unavailable");
  EXPECT_EQ(second.error(), first.error());
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(async::fallback_runtime_attempted());
}

}  // namespace
