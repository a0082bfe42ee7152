// Which kept release is newer than the running add-in.
#include <gtest/gtest.h>

#include "agent/account/update.h"
#include "agent/jobs/release.h"

namespace corvella::agent::jobs {
namespace {

// Resets first, so the release kept is this one and nothing from an earlier case. The texts go
// into the JSON unescaped, so they must hold no quotes.
void keep_release(std::string version, std::string url = "https://corvella.app/get") {
  account::reset_update_state_for_tests();
  const std::string body = R"({"version":")" + version + R"(","url":")" + url + R"("})";
  account::record_update_check(account::LatestAnswer{200, body}, 1000);
}

TEST(NewerRelease, only_a_readable_higher_version_over_https_is_offered) {
  struct Case {
    const char* kept;
    bool offered;
  };
  // Versions compare number by number around 0.2.0: 0.10.0 is higher since 10 is above 2, and
  // 0.02.0 is equal. 18446744073709551615 still fits 64 bits; one more doesn't, and is refused.
  const Case cases[] = {
      {"0.2.1", true},
      {"0.2.0", false},
      {"0.1.9", false},
      {"0.10.0", true},
      {"0.2.0.1", true},
      {"0.2", false},
      {"0.02.0", false},
      {"1.0.0-beta", false},
      {"v1.0.0", false},
      {"1..0", false},
      {"18446744073709551616.0", false},
      {"+1.0.0", true},
      {"+", false},
      {"", false},
      {"18446744073709551615", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    keep_release(c.kept);
    const auto offered = newer_release();
    EXPECT_EQ(offered.has_value(), c.offered);
    if (offered) {
      // The version is offered as it was written: "+1.0.0" keeps its plus.
      EXPECT_EQ(*offered, (account::Release{c.kept, "https://corvella.app/get"}));
    }
  }
  account::reset_update_state_for_tests();
}

TEST(NewerRelease, none_before_a_check_and_none_for_a_plain_http_address) {
  account::reset_update_state_for_tests();
  EXPECT_EQ(newer_release(), std::nullopt);
  // 9.0.0 is high enough, so only the address can be the reason for refusing it.
  keep_release("9.0.0", "http://corvella.app/get");
  EXPECT_EQ(newer_release(), std::nullopt);
  account::reset_update_state_for_tests();
}

TEST(NewerRelease, versions_read_as_numbers) {
  EXPECT_EQ(read_version("+1.02.3"), (std::vector<std::uint64_t>{1, 2, 3}));
  // One unreadable part, even an empty one after a last dot, refuses the whole version.
  EXPECT_EQ(read_version("1.-2"), std::nullopt);
  EXPECT_EQ(read_version("1. 2"), std::nullopt);
  EXPECT_EQ(read_version("1.2."), std::nullopt);
}

}  // namespace
}  // namespace corvella::agent::jobs
