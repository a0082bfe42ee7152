// Against the service stand-in (tests/peers/service/server.mjs): the update check's request, the
// offer it makes and the one it takes back; the pane's snapshot after a browser sign-in.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "agent/account/account.h"
#include "agent/account/harnesses.h"
#include "agent/account/service.h"
#include "agent/account/snapshot.h"
#include "agent/account/update.h"
#include "scoped_env.h"
#include "stand_in_server.h"
#include "system/credentials.h"

namespace corvella::agent::account {
namespace {

using namespace std::chrono_literals;

// The stand-in with its stdin for the script and its stdout for the port and the request log.
class UpdatePeer {
 public:
  int port() const { return server_.port(); }
  // Sends a script line and waits until the stand-in took it.
  void script(const std::string& line) {
    // A failed ASSERT leaves only this helper, not the calling test. The wait after it matters
    // because a check started too early could still get the previous answer.
    ASSERT_TRUE(server_.send(line));
    (void)server_.wait_for("\"done\"");
  }

 private:
  test_support::StandInServer server_{"service/server.mjs"};
};

class UpdateCheckPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (peer_.port() == 0) GTEST_SKIP() << "node could not start the service stand-in";
    env_.set("CORVELLA_SERVICE_URL", "http://127.0.0.1:" + std::to_string(peer_.port()));
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_.set(name, std::nullopt);
    }
    reset_update_state_for_tests();
    set_update_clock([this] { return now_; });
  }
  void TearDown() override { reset_update_state_for_tests(); }

  // Runs one due check on its own thread and waits for its outcome.
  UpdateState check_at(std::uint64_t now) {
    // Set before the start, because both the decision whether a check is due and the recorded time
    // come from this clock.
    now_ = now;
    start_update_check();
    // Waits at most 400 times 50 ms, about 20 seconds. When no check was due, `checking` is false
    // and the loop ends at once.
    for (int waited = 0; waited < 400 && update_state().checking; ++waited) {
      std::this_thread::sleep_for(50ms);
    }
    return update_state();
  }
  UpdatePeer peer_;
  test_support::ScopedEnv env_;
  std::uint64_t now_ = 1'000'000;
};

TEST_F(UpdateCheckPeer, a_release_is_offered_and_a_404_takes_the_offer_back) {
  peer_.script(R"(latest {"version":"0.3.0","url":"https://example.com/corvella-0.3.0.msi"})");
  auto state = check_at(1'000'000);
  EXPECT_EQ(state.checked_at, std::optional<std::uint64_t>(1'000'000));
  ASSERT_TRUE(update_available());
  EXPECT_EQ(update_available()->url, "https://example.com/corvella-0.3.0.msi");

  // Not due yet: nothing goes out and the offer stays.
  peer_.script("latest none");
  // One second short of a day. The old `checked_at` shows that no new answer was recorded.
  EXPECT_EQ(check_at(1'000'000 + 86'399).checked_at, std::optional<std::uint64_t>(1'000'000));
  EXPECT_TRUE(update_available());

  // Exactly a day later the check is due. A 404 counts as a successful check, so `checked_at`
  // moves to 1,086,400 while `latest` is cleared.
  state = check_at(1'000'000 + 86'400);
  EXPECT_EQ(state.checked_at, std::optional<std::uint64_t>(1'086'400));
  EXPECT_EQ(state.latest, std::nullopt);
  EXPECT_FALSE(update_available());
}

TEST_F(UpdateCheckPeer, a_release_at_a_plain_http_address_is_never_offered) {
  peer_.script(R"(latest {"version":"9.0.0","url":"http://example.com/corvella.msi"})");
  auto state = check_at(1'000'000);
  // The answer is stored but not offered. 9.0.0 is above the 0.3.0 offered in the test before, so
  // the address is the reason, not the version.
  ASSERT_TRUE(state.latest);
  EXPECT_EQ(state.latest->version, "9.0.0");
  EXPECT_FALSE(update_available());
}

TEST_F(UpdateCheckPeer, a_service_that_is_gone_is_a_failure_an_hour_from_now) {
  env_.set("CORVELLA_SERVICE_URL", "http://127.0.0.1:1");
  auto state = check_at(1'000'000);
  EXPECT_EQ(state.failed_at, std::optional<std::uint64_t>(1'000'000));
  EXPECT_EQ(state.checked_at, std::nullopt);
  EXPECT_EQ(next_update_check_delay(), 3'600u);
}

TEST_F(UpdateCheckPeer, after_a_browser_sign_in_the_snapshot_shows_the_account) {
  // Keeps the sign-in out of the machine's own credential store.
  corvella_system::set_process_credential_store(corvella_system::make_memory_store());
  reset_account_state_for_tests();
  reset_harnesses_for_tests();
  set_snapshot_sources({});
  EXPECT_EQ(refresh_accounts({}).harnesses[0].problem, HarnessProblem::sign_in);

  std::thread browser;
  start_sign_in([&](const std::string& address) {
    // The address is copied into the thread, as the reference may end with the callback. A
    // separate thread lets the callback return while the address is followed.
    browser = std::thread([address] { (void)test_support::follow(address); });
  });
  EXPECT_EQ(refresh_accounts({}).notice, "Finish signing in in your browser…");
  // The lock is a temporary of the condition and is released before the sleep, so the sign-in can
  // take it to finish.
  for (int waited = 0; waited < 400 && lock_account_state()->signing_in; ++waited) {
    std::this_thread::sleep_for(50ms);
  }
  // Destroying a thread that is still joinable would end the process. It is not joinable if the
  // callback never ran.
  if (browser.joinable()) browser.join();

  auto snapshot = refresh_accounts({});
  EXPECT_EQ(snapshot.account_text, "Ada (ada@example.com)");
  EXPECT_EQ(snapshot.notice, "");
  EXPECT_FALSE(snapshot.signing_in);
  EXPECT_EQ(snapshot.harnesses[0].problem, HarnessProblem::none);

  // Drops the account held in memory as well as the store, so later tests do not find Ada signed
  // in.
  reset_account_state_for_tests();
  corvella_system::set_process_credential_store(nullptr);
}

}  // namespace
}  // namespace corvella::agent::account
