// When the account renewal starts: the day rule, forcing, one at a time, and a thread that
// cannot start.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "agent/account/account.h"
#include "agent/account/renewal.h"
#include "system/credentials.h"

namespace corvella::agent::account {
namespace {

class AccountRenewal : public ::testing::Test {
 protected:
  void SetUp() override {
    // No account is saved: a renewal's thread ends at once.
    corvella_system::set_process_credential_store(corvella_system::make_memory_store());
    reset_account_state_for_tests();
    reset_account_renewal_for_tests();
    set_account_renewal_clock([this] { return now_; });
  }
  void TearDown() override {
    reset_account_renewal_for_tests();
    reset_account_state_for_tests();
    corvella_system::set_process_credential_store(nullptr);
  }

  // Keeps the thread's work instead of running it, as a thread still busy would.
  ThreadStarter holding() {
    return [this](std::string name, std::function<void()> work) {
      names_.push_back(std::move(name));
      held_.push_back(std::move(work));
      return starts_;
    };
  }
  void finish_all() {
    for (auto& work : std::exchange(held_, {}))
      work();
  }

  std::uint64_t now_ = 1'000;
  bool starts_ = true;
  std::vector<std::string> names_;
  std::vector<std::function<void()>> held_;
};

TEST_F(AccountRenewal, renews_at_first_then_once_a_day_unless_forced) {
  struct Step {
    std::uint64_t at;
    bool force;
    std::size_t starts_so_far;
  };
  const Step steps[] = {
      {1'000, false, 1},           // never renewed in this process
      {1'000 + 86'399, false, 1},  // a second short of a day
      {1'000 + 86'400, false, 2},  // a day
      {1'000 + 86'401, true, 3},   // forced, however recent
      {1'000 + 86'402, false, 3},  // the forced one counts as the last renewal
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    now_ = step.at;
    start_account_renewal(step.force, holding());
    finish_all();  // no account is saved: each renewal ends at once
    EXPECT_EQ(names_.size(), step.starts_so_far);
    EXPECT_FALSE(account_renewal_running());
  }
  for (const std::string& name : names_)
    EXPECT_EQ(name, "corvella-account-renew");
}

TEST_F(AccountRenewal, one_runs_at_a_time_even_when_forced) {
  start_account_renewal(false, holding());
  ASSERT_TRUE(account_renewal_running());
  now_ += 2 * 86'400;
  start_account_renewal(true, holding());
  EXPECT_EQ(names_.size(), 1u);
  finish_all();
  EXPECT_FALSE(account_renewal_running());
  start_account_renewal(true, holding());
  EXPECT_EQ(names_.size(), 2u);
}

TEST_F(AccountRenewal, a_thread_that_cannot_start_leaves_the_schedule_as_it_was) {
  starts_ = false;
  start_account_renewal(false, holding());
  EXPECT_FALSE(account_renewal_running());
  starts_ = true;
  start_account_renewal(false, holding());  // not held back by the renewal that never ran
  EXPECT_EQ(names_.size(), 2u);
  EXPECT_TRUE(account_renewal_running());
  finish_all();
}

TEST_F(AccountRenewal, the_users_return_to_the_pane_renews_after_recent_pane_work_every_10_s) {
  note_pane_activity(holding());  // the pane's handler never ran
  EXPECT_TRUE(names_.empty());
  note_pane_command();
  struct Step {
    std::uint64_t after;  // seconds after the command
    std::size_t starts_so_far;
  };
  const Step steps[] = {
      {1, 1},                  // forced: the daily rule does not hold it back
      {10, 1},                 // 9 s after the last start
      {11, 2},                 // 10 s
      {1'799, 3}, {1'800, 3},  // the pane's work is 1,800 s old
  };
  const std::uint64_t command_at = now_;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.after);
    now_ = command_at + step.after;
    note_pane_activity(holding());
    finish_all();
    EXPECT_EQ(names_.size(), step.starts_so_far);
  }
}

}  // namespace
}  // namespace corvella::agent::account
