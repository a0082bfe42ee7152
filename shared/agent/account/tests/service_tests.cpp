// The service's address rules, the sign-in address and the token answer's reading.
#include <gtest/gtest.h>

#include <string>

#include "agent/account/service.h"
#include "scoped_env.h"

namespace corvella::agent::account {
namespace {

TEST(ServiceAddress, only_https_or_http_to_this_computer_carries_a_login) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://corvella.app", true},
      {"http://127.0.0.1:4000", true},
      {"http://localhost:80/x", true},
      {"http://[::1]:9", true},
      {"http://corvella.app", false},
      {"http://127.0.0.1.evil.test", false},
      {"http://localhost@evil.test", false},
      {"ftp://corvella.app", false},
      {"https://", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check_login_address(c.url).has_value(), c.allowed);
  }
}

TEST(ServiceAddress, the_setting_wins_over_the_build_constant_and_loses_its_slash) {
  {
    test_support::ScopedEnv env("CORVELLA_SERVICE_URL", "http://127.0.0.1:5/");
    EXPECT_EQ(service_base_url().value_or("(refused)"), "http://127.0.0.1:5");
  }
  {
    test_support::ScopedEnv env("CORVELLA_SERVICE_URL", "http://corvella.test");
    auto refused = service_base_url();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("http://corvella.test"), std::string::npos);
  }
  test_support::ScopedEnv env("CORVELLA_SERVICE_URL", std::nullopt);
  EXPECT_TRUE(service_base_url().value_or("").starts_with("https://"));
}

TEST(SignInAddress, holds_the_three_pairs_in_order_without_percent_signs) {
  auto listener = bind_loopback_listener();
  ASSERT_TRUE(listener);
  const std::string address = sign_in_address("https://corvella.app", *listener);
  EXPECT_EQ(address, "https://corvella.app/desktop/sign-in?port=" + std::to_string(listener->port) +
                         "&state=" + listener->state +
                         "&challenge=" + pkce_challenge(listener->verifier));
  EXPECT_EQ(address.find('%'), std::string::npos);
}

TEST(TokenAnswer, reads_in_any_order_with_extras_and_refuses_a_missing_member) {
  const Redeemed ada{"tok", {"Ada", "ada@example.com"}};
  EXPECT_EQ(read_redeemed(R"({"user":{"email":"ada@example.com","name":"Ada","x":1},)"
                          R"("token":"tok","extra":null})"),
            ada);
  EXPECT_EQ(read_redeemed(R"(["tok",["Ada","ada@example.com"]])"), ada);
  auto missing = read_redeemed(R"({"token":"tok","user":{"name":"Ada"}})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing field `email`"), std::string::npos) << missing.error();
  EXPECT_FALSE(read_redeemed(R"({"token":"a","token":"b","user":{"name":"","email":""}})"));
  auto wrong = read_redeemed(R"({"token":"secret-token","user":7})");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().find("secret-token"), std::string::npos);
}

}  // namespace
}  // namespace corvella::agent::account
