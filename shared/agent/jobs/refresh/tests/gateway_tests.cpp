// The gateway record and quota decoders, the fetch's outcomes against a scripted service, and
// the state's running, pending and account rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/account/account.h"
#include "agent/account/harnesses.h"
#include "agent/jobs/gateway.h"
#include "agent/jobs/job.h"
#include "fake_http.h"
#include "scoped_env.h"
#include "system/credentials.h"

namespace corvella::agent::jobs {
namespace {

// The addresses here are only keys into the fake's script, so nothing has to listen on them.
constexpr const char* service = "http://127.0.0.1:9";
const std::string record_url = std::string(service) + "/desktop/gateway";
// What quota_address makes of the url in record_body: its "/v1" goes and the quota path is added.
// Change the two together.
constexpr const char* quota_url = "http://127.0.0.1:8/api/governance/virtual-keys/quota";
constexpr const char* record_body =
    R"({"url":"http://127.0.0.1:8/v1","key":"gw-key","models":[{"id":"m1","name":"One",)"
    R"("efforts":["high","low"],"window":128000,"price":2.5,"images":true}],"credits":7,)"
    R"("web":{"web_search_exa":0.01}})";

TEST(GatewayRecord, decodes_every_key_and_the_defaults_of_a_bare_model) {
  auto full = read_gateway(record_body);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->url, "http://127.0.0.1:8/v1");
  EXPECT_EQ(full->key, "gw-key");
  EXPECT_EQ(full->credits, 7.0);
  EXPECT_EQ(full->web_price("web_search_exa"), 0.01);
  // A tool the record doesn't list has no price, which is not the same as a price of 0.
  EXPECT_EQ(full->web_price("web_fetch_exa"), std::nullopt);
  EXPECT_EQ(full->models.at(0), (Listed{"m1", "One", "", 128000, true, {"high", "low"}, 2.5}));

  // Blanks around the object are accepted, a null window reads as no window, and the unknown key
  // "x" is ignored.
  auto bare = read_gateway(
      R"( {"url":"https://g","key":"k","models":[{"id":"a","name":"A","window":null,"x":1}]} )");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->models.at(0), (Listed{"a", "A", "", std::nullopt, false, {}, std::nullopt}));
  EXPECT_EQ(bare->credits, std::nullopt);
  EXPECT_TRUE(bare->web.empty());
}

// One bad model fails the whole record rather than being left out, unlike OpenRouter's list. In
// the first row, column 23 is the closing brace, where the reader learns that "url" never came.
TEST(GatewayRecord, a_missing_key_or_a_window_out_of_range_fails_the_whole_answer) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"key":"k","models":[]})", "missing field `url` at line 1 column 23"},
      {R"({"url":"u","key":"k","models":[{"id":"a"}]})", "missing field `name`"},
      {R"({"url":"u","key":"k","models":[{"id":"a","name":"A","window":-1}]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"url":"u","key":"k","models":[{"id":"a","name":"A","window":1.5}]})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"url":"u","key":"k","models":[{"id":"a","name":"A","window":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"url":"u","key":"k","models":[]} x)", "trailing characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_gateway(c.text);
    ASSERT_FALSE(read);
    // Looked for as a part of the message, so a row may leave out the position.
    EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
  }
  // The largest value 32 bits hold is still accepted; one more is refused in the table above,
  // where OpenRouter's window_of would cap it.
  auto widest =
      read_gateway(R"({"url":"u","key":"k","models":[{"id":"a","name":"A","window":4294967295}]})");
  ASSERT_TRUE(widest);
  EXPECT_EQ(widest->models.at(0).window, 4294967295u);
}

// The slashes at the end go first, then a single "/v1", and only from the end: "/v1/v1" keeps one,
// and "/v1/x" keeps its own because "x" comes last.
TEST(GatewayQuota, the_address_loses_its_trailing_slashes_and_one_v1) {
  struct Case {
    const char* url;
    const char* quota;
  };
  const Case cases[] = {
      {"https://gw.test/v1/", "https://gw.test/api/governance/virtual-keys/quota"},
      {"https://gw.test///", "https://gw.test/api/governance/virtual-keys/quota"},
      {"https://gw.test/v1/x", "https://gw.test/v1/x/api/governance/virtual-keys/quota"},
      {"https://gw.test/v1/v1", "https://gw.test/v1/api/governance/virtual-keys/quota"},
      {"https://gw.test", "https://gw.test/api/governance/virtual-keys/quota"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(quota_address(c.url), c.quota);
  }
}

// The pair is what is left and the limit: 10 - 2.5 gives 7.5 of 10, and 10 - 12 is raised to 0. An
// unreadable usage counts as nothing used (4 of 4), but a limit written as text gives no credits
// at all. The second budget is ignored.
TEST(GatewayQuota, credits_come_from_the_first_budget_and_never_go_below_zero) {
  struct Case {
    const char* text;
    std::optional<Credits> credits;
  };
  const Case cases[] = {
      {R"({"budgets":[{"max_limit":10,"current_usage":2.5},{"max_limit":99}]})", Credits{7.5, 10}},
      {R"({"budgets":[{"max_limit":10.0,"current_usage":12}]})", Credits{0, 10}},
      {R"({"budgets":[{"max_limit":4,"current_usage":"x"}]})", Credits{4, 4}},
      {R"({"budgets":[]})", std::nullopt},
      {R"({"budgets":[{"max_limit":"10"}]})", std::nullopt},
      {R"({"budgets":{}})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"budgets":[)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_quota(c.text), c.credits);
  }
}

TEST(GatewayAddress, the_key_goes_only_to_https_or_to_this_computer) {
  EXPECT_TRUE(gateway_address_allowed("https://gw.test/v1"));
  EXPECT_TRUE(gateway_address_allowed("http://127.0.0.1:8/v1"));
  EXPECT_TRUE(gateway_address_allowed("http://localhost:8"));
  EXPECT_TRUE(gateway_address_allowed("http://[::1]:8"));
  EXPECT_FALSE(gateway_address_allowed("http://gw.test/v1"));
  // Begins like the loopback address but names another host, so comparing only the start of the
  // address would let the key out.
  EXPECT_FALSE(gateway_address_allowed("http://127.0.0.1.gw.test"));
}

// A signed-in account in a memory store, the scripted service, and jobs that wait to be run.
class GatewayFetch : public ::testing::Test {
 protected:
  // The memory store goes in before save_account, so the test account lands there. The starter
  // only notes the token and the re-fetch flag and reports success; nothing is fetched until
  // run_next.
  void SetUp() override {
    corvella_system::set_process_credential_store(corvella_system::make_memory_store());
    account::reset_account_state_for_tests();
    ASSERT_TRUE(account::save_account({"Ada", "ada@example.com", "token-a"}));
    reset_gateway_state_for_tests();
    set_gateway_job_starter([this](std::string token, bool refetch) {
      jobs.push_back({std::move(token), refetch});
      return true;
    });
  }
  void TearDown() override {
    reset_gateway_state_for_tests();
    account::reset_account_state_for_tests();
    corvella_system::set_process_credential_store(nullptr);
  }

  // Runs the job started first, as its thread would.
  void run_next() {
    // A failed assertion here leaves only run_next; the calling test goes on.
    ASSERT_FALSE(jobs.empty());
    // Copied and taken off the list before it runs, because the end of a job can start the next
    // one, which appends to jobs.
    auto job = jobs.front();
    jobs.erase(jobs.begin());
    run_gateway_job(job.first, job.second);
  }
  // Swaps the account without telling the gateway state, which finds out at its next snapshot.
  void sign_in_as(std::string token) {
    auto state = account::lock_account_state();
    state->account = std::optional<account::Account>(account::Account{"B", "b@x", token});
  }

  // As members, the service address and the fake are in place before SetUp and last until after
  // TearDown.
  test_support::ScopedEnv env{"CORVELLA_SERVICE_URL", service};
  testing::FakeHttpInstalled fake;
  std::vector<std::pair<std::string, bool>> jobs;
};

// The order matters: the record is fetched with the account's token, and only its answer supplies
// the address and key for the quota.
TEST_F(GatewayFetch, a_record_and_its_quota_land_in_the_state_with_both_bearers) {
  fake.http->answer(record_url, {200, record_body});
  fake.http->answer(quota_url, {200, R"({"budgets":[{"max_limit":20,"current_usage":5}]})"});
  EXPECT_EQ(gateway_snapshot().record, std::nullopt);  // starts the first fetch
  ASSERT_EQ(jobs.size(), 1u);
  run_next();

  const GatewayState state = gateway_snapshot();
  ASSERT_TRUE(state.record);
  EXPECT_EQ(state.record->models.at(0).id, "m1");
  EXPECT_EQ(state.error, std::nullopt);
  // 20 - 5 from the quota answer; the record's own "credits" of 7 doesn't show here.
  EXPECT_EQ(state.credits, (Credits{15, 20}));
  EXPECT_TRUE(take_gateway_changed());
  // Taking the flag also clears it, so one change is reported once.
  EXPECT_FALSE(take_gateway_changed());
  EXPECT_FALSE(gateway_running());

  const auto asked = fake.http->asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].url, record_url);
  EXPECT_EQ(asked[0].authorization, "Bearer token-a");
  EXPECT_EQ(asked[1].url, quota_url);
  EXPECT_EQ(asked[1].authorization, "Bearer gw-key");
}

TEST_F(GatewayFetch, a_fetch_asked_for_before_the_state_was_read_keeps_its_result) {
  fake.http->answer(record_url, {200, record_body});
  fake.http->answer(quota_url, {200, R"({"budgets":[{"max_limit":20,"current_usage":5}]})"});
  // Asks for the quota alone, before any snapshot has tied the state to the account.
  spawn_gateway_thread(false);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].second);  // a state brought to the account fetches its record anew
  run_next();
  // Had the state not yet been the account's, this snapshot would have reset it and lost the
  // record just fetched.
  const GatewayState state = gateway_snapshot();
  EXPECT_TRUE(jobs.empty());  // the snapshot found the state already the account's
  ASSERT_TRUE(state.record);
  EXPECT_EQ(state.record->models.at(0).id, "m1");
}

// The pane's words for each failure; the reader's or the client's own words go to the log only.
TEST_F(GatewayFetch, failures_of_the_record_read_as_plain_sentences) {
  struct Case {
    testing::Scripted answer;
    std::string error;
    std::string logged;  // none: nothing logged
  };
  // Plain HTTP failures log nothing, while unreadable or missing answers log the detail the pane
  // leaves out. 599 has no standard reason phrase, so a placeholder stands in. One byte over
  // gateway_body_limit is enough to be refused.
  const Case cases[] = {
      {{401, "no"}, "Your Corvella session ended: sign in again.", ""},
      {{503, "busy"}, "Our server couldn't give Corvella's models 503 (Service Unavailable).", ""},
      {{599, ""}, "Our server couldn't give Corvella's models 599 (<unknown status code>).", ""},
      {{200, R"({"url":"https://g","key":"k")"},
       "Our server's answer couldn't be read.",
       "gateway: Our server's answer couldn't be read. (EOF while parsing an object at line 1 "
       "column 28)"},
      {{200, R"({"url":"http://gw.test","key":"k","models":[]})"},
       "Our server's answer couldn't be read.",
       "gateway: Our server's answer couldn't be read. (the gateway's address isn't https)"},
      {{200, std::string(gateway_body_limit + 1, ' ')},
       "Our server's answer couldn't be read.",
       "gateway: Our server's answer couldn't be read. (the answer is longer than 4 MiB)"},
      {{0, "", true},
       "Our server couldn't be reached.",
       "gateway: Our server couldn't be reached. (Http client error: connection refused)"},
  };
  std::vector<std::string> log;
  set_job_log([&log](std::string_view line) { log.emplace_back(line); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    log.clear();
    // Each row starts from an empty state, so an error left by the row before can't pass for this
    // one's. The starter is then installed again.
    reset_gateway_state_for_tests();
    set_gateway_job_starter([this](std::string token, bool refetch) {
      jobs.push_back({std::move(token), refetch});
      return true;
    });
    // The fake uses the last answer scripted for an address, so this one replaces those of the
    // earlier rows.
    fake.http->answer(record_url, c.answer);
    (void)gateway_snapshot();
    run_next();
    const GatewayState state = gateway_snapshot();
    EXPECT_EQ(state.error, c.error);
    EXPECT_EQ(state.record, std::nullopt);
    // Comes after the snapshot, so it also shows that reading a failed state doesn't start another
    // fetch.
    EXPECT_FALSE(gateway_running());
    EXPECT_TRUE(take_gateway_changed());
    EXPECT_EQ(log,
              c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
  }
  // The log function holds a reference to the local vector and has to go before that vector does.
  set_job_log({});
  // No failure asked for the quota, and no text ever holds the token.
  for (const auto& asked : fake.http->asked())
    EXPECT_EQ(asked.url, record_url);
}

TEST_F(GatewayFetch, a_failed_refetch_keeps_the_record_and_a_failed_quota_keeps_the_credits) {
  fake.http->answer(record_url, {200, record_body});
  fake.http->answer(quota_url, {200, R"({"budgets":[{"max_limit":20,"current_usage":5}]})"});
  (void)gateway_snapshot();
  run_next();
  fake.http->answer(record_url, {503, ""});
  // This re-fetch gets the 503, which sets the error but leaves the record in place.
  spawn_gateway_thread(true);
  run_next();
  // An empty budget list reads as no credits, so the 15 of 20 from the first job must survive it.
  fake.http->answer(quota_url, {200, R"({"budgets":[]})"});
  spawn_gateway_thread(false);  // the kept record, the quota alone
  run_next();
  const GatewayState state = gateway_snapshot();
  ASSERT_TRUE(state.record);
  // Still the 503 from the re-fetch: the job for the quota alone doesn't clear the record's error.
  EXPECT_EQ(state.error, "Our server couldn't give Corvella's models 503 (Service Unavailable).");
  EXPECT_EQ(state.credits, (Credits{15, 20}));
}

TEST_F(GatewayFetch, requests_during_a_fetch_collapse_into_one_refetch) {
  // No quota answer is scripted, so the fake gives 404 for it; this test looks only at which jobs
  // start.
  fake.http->answer(record_url, {200, record_body});
  spawn_gateway_thread(false);
  spawn_gateway_thread(false);
  spawn_gateway_thread(true);
  spawn_gateway_thread(false);
  ASSERT_EQ(jobs.size(), 1u);
  // The first request started the job and the other three wait as one. 2 stands for a waiting
  // re-fetch, which the plain request after it doesn't lower.
  EXPECT_EQ(gateway_pending(), 2);
  run_next();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs.front().second);  // the re-fetch won over the plain requests
  EXPECT_EQ(gateway_pending(), 0);
  // The collapsed re-fetch leaves nothing behind, so no third job follows.
  run_next();
  EXPECT_TRUE(jobs.empty());
}

TEST_F(GatewayFetch, a_request_raised_after_the_running_job_took_pending_runs_itself) {
  fake.http->answer(record_url, {200, record_body});
  spawn_gateway_thread(false);
  ASSERT_EQ(jobs.size(), 1u);
  // The running job ends (and finds nothing pending) after the request saw it running but
  // before the request raised pending.
  set_gateway_request_pause_for_tests([this] {
    // Cleared first, so the pause strikes once and not again in a later request.
    set_gateway_request_pause_for_tests({});
    run_next();
  });
  spawn_gateway_thread(true);
  // The first job is already gone, so this one was started by the request itself. Left as pending,
  // it would wait for the end of a job that no longer runs.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs.front().second);
  EXPECT_TRUE(gateway_running());
  EXPECT_EQ(gateway_pending(), 0);
}

TEST_F(GatewayFetch, a_result_for_an_account_that_changed_meanwhile_is_dropped) {
  fake.http->answer(record_url, {200, record_body});
  (void)gateway_snapshot();
  ASSERT_EQ(jobs.size(), 1u);
  // The job already waiting in jobs still carries token-a.
  sign_in_as("token-b");
  const GatewayState reset = gateway_snapshot();  // the new account: a re-fetch is pending
  EXPECT_EQ(reset.token, "token-b");
  // Its record is dropped because the state now belongs to token-b, and its end starts the pending
  // re-fetch with the new token.
  run_next();  // the old account's fetch
  EXPECT_EQ(gateway_snapshot().record, std::nullopt);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs.front().first, "token-b");
  run_next();
  EXPECT_TRUE(gateway_snapshot().record);
}

TEST_F(GatewayFetch, a_job_whose_future_throws_clears_running_and_keeps_the_earlier_state) {
  fake.http->answer(record_url, {200, record_body});
  (void)gateway_snapshot();
  run_next();
  EXPECT_TRUE(take_gateway_changed());
  // The last field makes the fake's send throw instead of returning an error.
  fake.http->answer(record_url, {0, "", false, true});
  spawn_gateway_thread(true);
  // The exception leaves run_gateway_job, yet the running mark is cleared and the change is
  // announced, so the next request isn't blocked.
  EXPECT_THROW(run_next(), std::runtime_error);
  EXPECT_FALSE(gateway_running());
  EXPECT_TRUE(take_gateway_changed());

  spawn_gateway_thread(true);
  spawn_gateway_thread(true);  // a re-run asked for meanwhile still starts after the throw
  EXPECT_THROW(run_next(), std::runtime_error);
  // The second request was pending when the first job threw, and was started while the exception
  // passed through.
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(gateway_running());
  const GatewayState state = gateway_snapshot();
  EXPECT_TRUE(state.record);
  // A throw stores nothing, not even an error: the record from the first job stays as it was.
  EXPECT_EQ(state.error, std::nullopt);
}

TEST_F(GatewayFetch, no_account_no_fetch_and_a_thread_that_cannot_start_frees_the_mark) {
  // Stands for a thread that can't start. The mark has to be freed at once, since no job will run
  // to clear it.
  set_gateway_job_starter([](std::string, bool) { return false; });
  spawn_gateway_thread(true);
  EXPECT_FALSE(gateway_running());
  (void)account::forget_account();
  set_gateway_job_starter([this](std::string token, bool refetch) {
    jobs.push_back({std::move(token), refetch});
    return true;
  });
  spawn_gateway_thread(true);
  EXPECT_TRUE(jobs.empty());
  // Without an account the snapshot is the default state and starts no fetch.
  EXPECT_EQ(gateway_snapshot(), GatewayState{});
}

}  // namespace
}  // namespace corvella::agent::jobs
