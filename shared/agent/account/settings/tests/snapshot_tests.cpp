/*
 * Checks what the settings pane is given to show: account lines, favorites, harness rows, models
 * and the update on offer. `refresh_accounts` gathers these from the settings in a folder, from
 * callbacks for the accounts and their sign-in states, and from the harness, model and update
 * state held by the process. The tests therefore set up the callbacks and the update before they
 * ask for a snapshot, and the fixture clears all of it before and after.
 */
#include "agent/account/snapshot.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "agent/account/harnesses.h"
#include "agent/account/update.h"

namespace corvella::agent::account {
namespace {

TEST(AccountDisplay, the_name_is_shown_with_the_address_unless_empty_or_the_same) {
  struct Case {
    std::string_view name, email, shown;
  };
  // The address in brackets is left out only when the name is empty or equal to it. An empty
  // address does not change the form, hence "Ada ()".
  const Case cases[] = {
      {"Ada", "ada@example.com", "Ada (ada@example.com)"},
      {"", "ada@example.com", "ada@example.com"},
      {"ada@example.com", "ada@example.com", "ada@example.com"},
      {"Ada", "", "Ada ()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(account_display_text(c.name, c.email), c.shown);
  }
}

TEST(Favorites, texts_with_a_harness_id_before_the_first_colon_become_pairs) {
  // Only the first colon splits, so "deepseek/deepseek-v4:free" keeps its own. "codex:" stays with
  // an empty model, while a text without a colon, with an unknown harness or with nothing before
  // the colon is dropped. The order is kept.
  EXPECT_EQ(favorite_pairs({"openrouter:deepseek/deepseek-v4:free", "codex:", "nocolon",
                            "claude:opus", ":x", "corvella:auto"}),
            (std::vector<std::pair<std::uint8_t, std::string>>{
                {1, "deepseek/deepseek-v4:free"}, {3, ""}, {0, "auto"}}));
}

// Starts each test from cleared process state and an empty folder. Clearing again afterwards keeps
// one test's callbacks and update out of the next.
class Snapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_harnesses_for_tests();
    reset_models_cache_for_tests();
    reset_update_state_for_tests();
    set_snapshot_sources({});
    folder_ = std::filesystem::temp_directory_path() /
              ("snapshot_tests_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    reset_harnesses_for_tests();
    reset_models_cache_for_tests();
    reset_update_state_for_tests();
    set_snapshot_sources({});
  }
  std::filesystem::path folder_;
};

TEST_F(Snapshot, gathers_harnesses_choices_accounts_and_the_update) {
  std::ofstream(folder_ / "settings.json")
      << R"({"harness":"codex","choices":{"codex":{"model":"gpt-5","max_steps":9}},)"
         R"("favorites":["codex:gpt-5","x:y"],"web":false})";
  // Fixed answers in place of real sign-ins. The lambdas capture nothing, so it does not matter
  // how long they are held.
  set_snapshot_sources({
      .service_account =
          [] {
            return std::optional<SignedIn>(SignedIn{"Ada", "ada@example.com"});
          },
      .service_status =
          [] {
            return SignInStatus{"", false};
          },
      .microsoft_account =
          [] {
            return std::optional<SignedIn>(SignedIn{"", "ada@contoso.com"});
          },
      .microsoft_status =
          [] {
            return SignInStatus{"Indexing your files…", true};
          },
  });
  // Recorded directly, with no request sent. The array form gives version and address by position.
  record_update_check(LatestAnswer{200, R"(["0.3.0","https://example.com/c.msi"])"}, 1);

  auto snapshot = refresh_accounts(folder_);
  ASSERT_EQ(snapshot.harnesses.size(), 6u);
  std::vector<std::uint8_t> kinds;
  for (const auto& row : snapshot.harnesses)
    kinds.push_back(row.kind);
  // Rows come in display order, with OpenRouter, kind 1, at the end.
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{0, 2, 3, 4, 5, 1}));
  // Index 2 is a row position: the row there is kind 3, Codex. Using a kind as the index here
  // would pick the wrong row.
  const auto& codex = snapshot.harnesses[2];
  EXPECT_EQ(codex.model, "gpt-5");
  EXPECT_EQ(codex.max_steps, std::optional<std::uint32_t>(9));
  EXPECT_EQ(codex.status, "Looking for Codex on this computer\u2026");
  EXPECT_EQ(snapshot.harnesses[0].problem, HarnessProblem::sign_in);  // no account stored
  EXPECT_EQ(snapshot.harnesses[5].problem, HarnessProblem::problem);  // no OpenRouter key
  EXPECT_EQ(snapshot.harnesses[5].model, "deepseek/deepseek-v4.1-flash-1017");
  EXPECT_EQ(snapshot.harnesses[1].problem, HarnessProblem::none);
  EXPECT_EQ(snapshot.models.size(), 5u);  // Claude Code's fixed rows
  // "x:y" is gone because `x` is no harness id.
  EXPECT_EQ(snapshot.favorites, (std::vector<std::pair<std::uint8_t, std::string>>{{3, "gpt-5"}}));
  EXPECT_EQ(snapshot.account_text, "Ada (ada@example.com)");
  // The Microsoft account has no name, so its address stands alone, without brackets.
  EXPECT_EQ(snapshot.microsoft_account_text, "ada@contoso.com");
  EXPECT_EQ(snapshot.microsoft_message, "Indexing your files…");
  EXPECT_TRUE(snapshot.microsoft_signing_in);
  EXPECT_EQ(snapshot.update, std::optional<std::string>("0.3.0"));
  EXPECT_EQ(snapshot.store_name, "Windows Credential Manager");
  EXPECT_FALSE(snapshot.web);
  EXPECT_EQ(snapshot.harness, 3);
}

TEST_F(Snapshot, without_accounts_or_settings_the_states_still_show) {
  // The sources not named here stay empty functions. The snapshot has to do without them and
  // leaves the Microsoft account's text empty.
  set_snapshot_sources({
      .service_account = [] { return std::optional<SignedIn>(); },
      .service_status =
          [] {
            return SignInStatus{"Finish signing in in your browser…", true};
          },
  });
  // An empty path means there is no settings folder, so web search is on, the harness is 0 and
  // there are no favorites.
  auto snapshot = refresh_accounts(std::filesystem::path());
  EXPECT_EQ(snapshot.account_text, "");
  // The notice comes from the sign-in state and shows even though no account is there yet.
  EXPECT_EQ(snapshot.notice, "Finish signing in in your browser…");
  EXPECT_TRUE(snapshot.signing_in);
  EXPECT_EQ(snapshot.microsoft_account_text, "");
  EXPECT_EQ(snapshot.update, std::nullopt);
  EXPECT_TRUE(snapshot.web);
  EXPECT_EQ(snapshot.harness, 0);
  EXPECT_TRUE(snapshot.favorites.empty());
}

}  // namespace
}  // namespace corvella::agent::account
