// What the corvella harness and profile read of the gateway state: the environment and its
// failures in order, the picker's rows and status line, web prices and spending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/account/account.h"
#include "agent/harness/gantry/gantry_harnesses.h"
#include "agent/harness/gantry/web_sources.h"
#include "agent/jobs/gateway.h"
#include "system/credentials.h"

namespace corvella::agent::harness::gantry {
namespace {

using jobs::GatewayState;

// The values are picked for their edges: m1 lists its efforts out of order, and m2 has no maker,
// window or price and only an effort that the picker drops.
jobs::Gateway sample_record() {
  jobs::Gateway record;
  record.url = "https://gw.example/v1";
  record.key = "gk-1";
  record.models = {
      {"m1", "Model One", "Acme", 128000, true, {"xhigh", "minimal", "medium"}, 2.5},
      {"m2", "Model Two", "", std::nullopt, false, {"none"}, std::nullopt},
  };
  record.web = {{"web_search_exa", 0.01}, {"web_fetch_exa", 0.002}};
  return record;
}

// The process's gateway state as each case sets it, for an account of the same token; no fetch
// job starts.
class GatewayUse : public ::testing::Test {
 protected:
  // The memory store goes in first, so that the accounts saved by these tests never reach the
  // user's real credentials. The starter that returns false keeps a missing record from starting a
  // real fetch.
  void SetUp() override {
    corvella_system::set_process_credential_store(corvella_system::make_memory_store());
    account::reset_account_state_for_tests();
    jobs::reset_gateway_state_for_tests();
    jobs::set_gateway_job_starter([](std::string, bool) { return false; });
  }
  void TearDown() override {
    jobs::reset_gateway_state_for_tests();
    account::reset_account_state_for_tests();
    corvella_system::set_process_credential_store(nullptr);
  }
  // Saves an account with the state's own token, or forgets the account when the state has none,
  // so that account and state agree on who is signed in.
  static void set_state(const GatewayState& state) {
    if (state.token) {
      ASSERT_TRUE(account::save_account({"Ada", "ada@example.com", *state.token}));
    } else {
      (void)account::forget_account();
    }
    // The account is read once and kept: read it anew.
    account::reset_account_state_for_tests();
    jobs::set_gateway_state_for_tests(state);
  }
};

// Every row uses the chat folder "/", which is itself a failure, yet only the last row reports it:
// the sign-in is checked first, then the record, then the folder. The signed-out row even has a
// record, and the missing account still wins.
TEST_F(GatewayUse, the_environment_fails_in_order) {
  struct Case {
    const char* name;
    GatewayState state;
    const char* chat;
    const char* failure;
  };
  const Case cases[] = {
      {"signed out",
       {std::nullopt, sample_record(), std::nullopt, std::nullopt},
       "/",
       "Sign in to Corvella to use its models."},
      {"loading",
       {"t", std::nullopt, std::nullopt, std::nullopt},
       "/",
       "Corvella's models are still loading. Send your message again in a moment."},
      {"failed",
       {"t", std::nullopt, "Our server couldn't be reached: refused", std::nullopt},
       "/",
       "Our server couldn't be reached: refused"},
      {"at a root",
       {"t", sample_record(), std::nullopt, std::nullopt},
       "/",
       "the chat's folder has no parent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_state(c.state);
    EXPECT_EQ(corvella_agent_env(c.chat), std::unexpected(std::string(c.failure)));
  }
}

// A record still loading with no fetch under way (one that ended without an outcome) starts a
// fetch, and the turn takes the record it brought; with a fetch under way the turn is told to
// wait and nothing more starts.
TEST_F(GatewayUse, a_record_loading_with_no_fetch_under_way_starts_one) {
  set_state({"t", std::nullopt, std::nullopt, std::nullopt});
  int started = 0;
  // Stands in for a fetch that finishes at once: the record is already in place when the starter
  // returns, so the same call to corvella_agent_env can use it.
  jobs::set_gateway_job_starter([&](std::string, bool) {
    ++started;
    jobs::set_gateway_state_for_tests({"t", sample_record(), std::nullopt, std::nullopt});
    return false;
  });
  // With the flag set a fetch counts as under way, so the first call must fail without reaching
  // the starter; cleared, the second call starts exactly one.
  jobs::gateway_running() = true;
  EXPECT_EQ(corvella_agent_env("/data/Corvella/chats/one"),
            std::unexpected(std::string(
                "Corvella's models are still loading. Send your message again in a moment.")));
  EXPECT_EQ(started, 0);
  jobs::gateway_running() = false;
  const auto env = corvella_agent_env("/data/Corvella/chats/one");
  ASSERT_TRUE(env) << env.error();
  // The key is the last variable of the environment, so it shows which record the turn took.
  EXPECT_EQ(env->back().value, "gk-1");
  EXPECT_EQ(started, 1);
}

TEST_F(GatewayUse, the_environment_hands_over_the_record_in_order) {
  // A record and an older failure are held together: the record is used and the failure doesn't
  // stop the launch.
  set_state({"t", sample_record(), "an older failure", std::nullopt});
  auto env = corvella_agent_env("/data/Corvella/chats/one");
  ASSERT_TRUE(env) << env.error();
  const std::vector<ChildVariable> expected = {
      {"GANTRY_HOME", "/data/Corvella/gantry", false},
      {"CORVELLA_GATEWAY_URL", "https://gw.example/v1", false},
      // As the record lists them: the efforts are not reordered here.
      {"CORVELLA_MODELS",
       R"([{"id":"m1","name":"Model One","window":128000,"images":true,"efforts":["xhigh","minimal","medium"]},)"
       R"({"id":"m2","name":"Model Two","window":null,"images":false,"efforts":["none"]}])",
       false},
      {"GANTRY_SECRET_GATEWAY_KEY", "gk-1", true},
  };
  // The whole variables are compared, so the secret mark counts too: only the key may carry it.
  EXPECT_EQ(*env, expected);
}

// Unlike the environment, the rows have their efforts put in the fixed order: xhigh, minimal,
// medium becomes minimal, medium, xhigh. The "none" of m2 is no known effort, so its row offers an
// empty list.
TEST_F(GatewayUse, the_picker_rows_take_the_records_models_with_ordered_efforts) {
  set_state({"t", std::nullopt, std::nullopt, std::nullopt});
  EXPECT_TRUE(corvella_models().empty());
  set_state({"t", sample_record(), std::nullopt, std::nullopt});
  const std::vector<ModelEntry> rows = corvella_models();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(
      rows[0],
      (ModelEntry{
          "m1", "Model One", 0, "Acme", "", 128000, 2.5, true, {"minimal", "medium", "xhigh"}}));
  EXPECT_EQ(rows[1].efforts, std::vector<std::string>{});
  EXPECT_EQ(rows[1].window, std::nullopt);
}

// Credits are cut down to whole numbers, never rounded up: 7.99 shows as 7 and 25000000.75 as
// 25000000, written out in full without an exponent. Zero credits are still shown, while a state
// without credits leaves that part out.
TEST_F(GatewayUse, the_status_line_follows_the_state) {
  struct Case {
    const char* name;
    GatewayState state;
    const char* line;
  };
  const Case cases[] = {
      {"signed out", {}, "Sign in to Corvella to use these models."},
      {"loading",
       {"t", std::nullopt, std::nullopt, std::nullopt},
       "Loading Corvella's models\u2026"},
      {"failed",
       {"t", std::nullopt, "Your Corvella session ended: sign in again.", std::nullopt},
       "Your Corvella session ended: sign in again."},
      {"no credits", {"t", sample_record(), std::nullopt, std::nullopt}, "2 models"},
      {"credits",
       {"t", sample_record(), std::nullopt, jobs::Credits{7.99, 10}},
       "2 models \u00b7 7 credits left"},
      {"none left",
       {"t", sample_record(), std::nullopt, jobs::Credits{0, 10}},
       "2 models \u00b7 0 credits left"},
      {"many",
       {"t", sample_record(), std::nullopt, jobs::Credits{25000000.75, 3e7}},
       "2 models \u00b7 25000000 credits left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_state(c.state);
    EXPECT_EQ(corvella_summary(), c.line);
    // The harness has to give the same line as the function behind it.
    EXPECT_EQ(corvella_harness().status_text(), c.line);
  }
}

TEST_F(GatewayUse, web_calls_are_priced_from_the_record_and_spent_down_to_zero) {
  // Nothing is loaded yet, so the price is zero and not an error.
  EXPECT_EQ(web_tool_price("web_search"), 0.0);
  set_state({"t", sample_record(), std::nullopt, jobs::Credits{0.015, 10}});
  EXPECT_EQ(web_tool_price("web_search"), 0.01);
  EXPECT_EQ(web_tool_price("web_fetch"), 0.002);
  // Prices are asked for by the tool's short name, which finds the record's web_search_exa entry;
  // the record's own name isn't accepted and costs nothing.
  EXPECT_EQ(web_tool_price("web_search_exa"), 0.0);
  EXPECT_EQ(corvella_profile().price_of("web_search"), 0.01);
  // Clears a change that setting the state may have left, so that the checks below see only what
  // spending does.
  jobs::take_gateway_changed();

  spend_credits(0);
  spend_credits(-1);
  EXPECT_FALSE(jobs::take_gateway_changed());
  spend_credits(0.01);
  EXPECT_TRUE(jobs::take_gateway_changed());
  // 0.015 less 0.01 isn't exact in floating point, hence the tolerance. The next spend of 1 is
  // more than what is left and ends at exactly 0, which can be compared directly.
  EXPECT_NEAR(jobs::gateway_snapshot().credits->remaining, 0.005, 1e-12);
  spend_credits(1);
  EXPECT_EQ(jobs::gateway_snapshot().credits->remaining, 0.0);
}

}  // namespace
}  // namespace corvella::agent::harness::gantry
