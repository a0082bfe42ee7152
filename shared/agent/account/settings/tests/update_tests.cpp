/*
 * Checks when an update check is due, what each kind of answer does to the offer, and how versions
 * compare. No request is sent and no thread runs: `start_update_check` reaches a fake that counts
 * starts, and the tests hand the outcome to `record_update_check` themselves. A check counts as
 * running from its start until an outcome is recorded, so a test has to record one before the next
 * start can happen.
 */
#include "agent/account/update.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvella::agent::account {
namespace {

// A clock the test sets and a thread start that only counts; the test plays the check's end.
class UpdateSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_update_state_for_tests();
    set_update_clock([this] { return now_; });
    // The check itself is empty and is not run by the fake. The name is stored even when the start
    // is refused, so `names_` counts attempts, not running threads.
    set_update_check([] {},
                     [this](std::string name, std::function<void()>) {
                       names_.push_back(std::move(name));
                       return thread_starts_;
                     });
  }
  void TearDown() override { reset_update_state_for_tests(); }

  // Returns the total so far: an unchanged number means that this tick started nothing.
  std::size_t starts_at(std::uint64_t now) {
    now_ = now;
    start_update_check();
    return names_.size();
  }
  std::uint64_t now_ = 1'000'000;
  std::vector<std::string> names_;
  bool thread_starts_ = true;
};

// A reply holds either an answer with its HTTP status or, when no answer came, an error text.
const LatestReply release_0_3 =
    LatestAnswer{200, R"({"version":"0.3.0","url":"https://example.com/corvella-0.3.0.msi"})"};

TEST_F(UpdateSchedule, a_success_is_followed_a_day_later_and_a_failure_an_hour_later) {
  EXPECT_EQ(starts_at(1'000'000), 1u);
  EXPECT_EQ(names_[0], "corvella-update-check");
  EXPECT_EQ(starts_at(1'000'001), 1u);  // a tick while the check runs starts none
  record_update_check(release_0_3, 1'000'010);
  EXPECT_EQ(update_state().checked_at, std::optional<std::uint64_t>(1'000'010));
  // The clock still stands at 1,000,001 and the check is due at 1,000,010 + 86,400 = 1,086,410,
  // which leaves 86,409 seconds.
  EXPECT_EQ(next_update_check_delay(), 86'400u - 1u + 10u);

  // One second early, then exactly on time: the due second itself counts as due.
  EXPECT_EQ(starts_at(1'086'409), 1u);
  EXPECT_EQ(starts_at(1'086'410), 2u);
  record_update_check(LatestAnswer{500, ""}, 1'086'410);
  EXPECT_EQ(update_state().failed_at, std::optional<std::uint64_t>(1'086'410));
  // The failure at 1,086,410 allows the next try 3,600 seconds later, at 1,090,010.
  EXPECT_EQ(starts_at(1'090'009), 2u);
  EXPECT_EQ(starts_at(1'090'010), 3u);
  record_update_check(LatestAnswer{200, R"(["0.3.1","https://example.com/b"])"}, 1'090'010);
  // A success clears the earlier failure, so the wait is a full day again.
  EXPECT_EQ(update_state().failed_at, std::nullopt);
  EXPECT_EQ(starts_at(1'090'010 + 86'399), 3u);
  EXPECT_EQ(starts_at(1'090'010 + 86'400), 4u);

  // A clock set back before the last success waits until it passes the due time again.
  record_update_check(release_0_3, 2'000'000);
  EXPECT_EQ(starts_at(1'500'000), 4u);
  // 2,000,000 + 86,400 - 1,500,000 gives 586,400 seconds, more than a day, because the wait is
  // counted from the recorded success.
  EXPECT_EQ(next_update_check_delay(), 2'086'400u - 1'500'000u);
}

TEST_F(UpdateSchedule, a_thread_that_cannot_start_leaves_the_next_tick_free_to_try) {
  thread_starts_ = false;
  EXPECT_EQ(starts_at(1'000'000), 1u);
  // Had the mark stayed set, later ticks would take the check for running and start none.
  EXPECT_FALSE(update_state().checking);
  thread_starts_ = true;
  // One second later is enough: a refused start is not recorded as a failed check, so there is no
  // hour to wait.
  EXPECT_EQ(starts_at(1'000'001), 2u);
  EXPECT_TRUE(update_state().checking);
}

TEST_F(UpdateSchedule, answers_change_the_offer_as_the_service_says) {
  struct Case {
    const char* what;
    LatestReply reply;
    std::optional<std::string> offered;  // the version on offer afterwards
  };
  // The cases run in order on one state, so each expected offer depends on the rows before it. A
  // failure keeps the old offer, but a readable answer replaces it even when its own address is
  // refused: 0.3.0 is gone after the http row. The `json` delimiter is needed because that text
  // contains `)"`, which would end a plain raw string.
  const Case cases[] = {
      {"a release", release_0_3, "0.3.0"},
      {"unreachable: the offer stays", std::unexpected(std::string("timed out")), "0.3.0"},
      {"500: the offer stays", LatestAnswer{500, "oops"}, "0.3.0"},
      {"no url: a failure", LatestAnswer{200, R"({"version":"0.4.0"})"}, "0.3.0"},
      {"trailing text: a failure", LatestAnswer{200, R"({"version":"0.4.0","url":"https://a/b"}x)"},
       "0.3.0"},
      {"a third member is ignored",
       LatestAnswer{200, R"({"notes":"n","version":"0.4.0","url":"https://a/b"})"}, "0.4.0"},
      {"404 removes the offer", LatestAnswer{404, ""}, std::nullopt},
      {"again", release_0_3, "0.3.0"},
      {"an address that is not https is never offered",
       LatestAnswer{200, R"({"version":"0.5.0","url":"http://example.com/c.msi"})"}, std::nullopt},
      {"nor one with another scheme",
       LatestAnswer{200, R"json({"version":"0.5.0","url":"javascript:alert(1)"})json"},
       std::nullopt},
      {"HTTPS in capitals is https", LatestAnswer{200, R"(["0.5.0","HTTPS://example.com/c"])"},
       "0.5.0"},
  };
  std::uint64_t now = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    record_update_check(c.reply, ++now);
    auto offer = update_available();
    EXPECT_EQ(offer ? std::optional<std::string>(offer->version) : std::nullopt, c.offered);
  }
}

TEST(VersionOrder, versions_compare_by_their_numbers_from_the_left) {
  struct Case {
    const char* running;
    const char* latest;
    // Empty when either version cannot be read, which is different from "not older".
    std::optional<bool> older;
  };
  const Case cases[] = {
      {"0.2.0", "0.2.1", true},        {"0.2.0", "0.10.0", true},
      {"0.2.0", "0.2.0.1", true},      {"0.2.0", "0.2.0", false},
      {"0.2.0", "0.2", false},         {"0.2.0", "0.1.9", false},
      {"0.2.0", "+0.+3.0", true},      {"0.2.0", "0.3.0-beta", std::nullopt},
      {"0.2.0", "0..3", std::nullopt}, {"0.2.0", "", std::nullopt},
      {"0.2.0", "0.3.", std::nullopt}, {"0.2.0", "18446744073709551616", std::nullopt},
      {"x", "0.3.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.running) + " / " + c.latest);
    EXPECT_EQ(version_is_older(c.running, c.latest), c.older);
  }
}

}  // namespace
}  // namespace corvella::agent::account
