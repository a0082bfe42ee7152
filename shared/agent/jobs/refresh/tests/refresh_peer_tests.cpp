// The refresh jobs on their own threads against the stand-ins: the service's gateway record
// (tests/peers/service) whose `url` is the mock provider (tests/peers/mock-provider) answering
// the quota, and the service's OpenRouter-shaped model list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/account/account.h"
#include "agent/account/models.h"
#include "agent/jobs/gateway.h"
#include "agent/jobs/job.h"
#include "agent/jobs/openrouter.h"
#include "scoped_env.h"
#include "stand_in_server.h"
#include "system/credentials.h"

namespace corvella::agent::jobs {
namespace {

using namespace std::chrono_literals;

// Removes what an earlier process with the same id may have left, so the folder starts empty.
std::filesystem::path scratch_folder(const char* name) {
  auto folder = std::filesystem::temp_directory_path() /
                (std::string(name) + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// Gives empty text when the file can't be opened.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until `running` is clear, for at most `limit`.
bool settled(const std::atomic<bool>& running, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (running.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  // Reads the flag once more, so a job that ended during the last sleep still counts as settled.
  return !running.load();
}

class RefreshPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (service_.port() == 0 || provider_.port() == 0)
      GTEST_SKIP() << "node could not start the stand-ins";
    service_.drop_log();
    env_.set("CORVELLA_SERVICE_URL", service_.origin());
    env_.set("CORVELLA_OPENROUTER_URL", service_.origin());
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_.set(name, std::nullopt);
    }
    // Must come before save_account(), so that the test's token goes to the memory store.
    corvella_system::set_process_credential_store(corvella_system::make_memory_store());
    account::reset_account_state_for_tests();
    ASSERT_TRUE(account::save_account({"Ada", "ada@example.com", "tok-peer"}));
    reset_gateway_state_for_tests();
    account::reset_models_cache_for_tests();
    // The same token as the saved account's, so the service accepts its requests.
    ASSERT_TRUE(service_.send("session tok-peer"));
    // The record's url ends in /v1/, but the quota is asked for at
    // /api/governance/virtual-keys/quota, without that part.
    ASSERT_TRUE(service_.send("gateway-url " + provider_.origin() + "/v1/"));
  }
  // Ends the account's state while the memory store is still in place, then takes the store away.
  void TearDown() override {
    reset_gateway_state_for_tests();
    account::reset_models_cache_for_tests();
    account::reset_account_state_for_tests();
    corvella_system::set_process_credential_store(nullptr);
    std::filesystem::remove_all(folder_);
  }

  // `limit`: how long the fetch may take (a held request's time limit, and some).
  GatewayState fetched(std::chrono::milliseconds limit = 20s) {
    // The snapshot brings the state in line with the account and fetches when that changed it.
    (void)gateway_snapshot();
    // The snapshot may have started the job already; a second is started only when none runs.
    if (!gateway_running()) spawn_gateway_thread(true);
    EXPECT_TRUE(settled(gateway_running(), limit)) << "waited for the gateway job to end";
    // Taking the mark also clears it, so each call proves that its own job reported a change.
    EXPECT_TRUE(take_gateway_changed());
    return gateway_snapshot();
  }

  // The order of these members matters: the script is written into the folder, and the provider is
  // started with the script's path.
  std::filesystem::path folder_ = scratch_folder("refresh-peer");
  test_support::StandInServer service_{"service/server.mjs"};
  // The stream is a temporary, closed at the end of its statement, so the file is complete before
  // the provider starts.
  std::filesystem::path script_ = [this] {
    std::ofstream(folder_ / "script.json") << R"({"replies":[]})";
    return folder_ / "script.json";
  }();
  test_support::StandInServer provider_{"mock-provider/server.mjs",
                                        {script_.string(), (folder_ / "log.jsonl").string()}};
  test_support::ScopedEnv env_;
};

TEST_F(RefreshPeer, the_gateway_record_and_the_providers_quota_reach_the_state) {
  const GatewayState state = fetched();
  ASSERT_TRUE(state.record) << state.error.value_or("");
  EXPECT_EQ(state.record->key, "gw-test-key");
  ASSERT_EQ(state.record->models.size(), 2u);
  EXPECT_EQ(state.record->models[0].efforts, (std::vector<std::string>{"high", "low"}));
  EXPECT_EQ(state.record->web_price("web_fetch_exa"), 0.005);
  EXPECT_EQ(state.credits, (Credits{75, 100}));
  // The provider's own log shows that the quota was asked for with the record's key and not with
  // the account's token.
  const std::string log = file_text(folder_ / "log.jsonl");
  EXPECT_NE(log.find(R"("path":"/api/governance/virtual-keys/quota")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("authorization":"Bearer gw-test-key")"), std::string::npos) << log;
}

TEST_F(RefreshPeer, the_services_refusals_read_as_the_gateways_sentences) {
  struct Case {
    const char* script;
    const char* error;
  };
  // The ended session comes last because nothing in the loop brings the session back.
  const Case cases[] = {
      {"gateway-status 503",
       "Our server couldn't give Corvella's models 503 (Service Unavailable)."},
      {"gateway-body {\"url\":", "Our server's answer couldn't be read."},
      {"session-none", "Your Corvella session ended: sign in again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_TRUE(service_.send(c.script));
    if (std::string_view(c.script) == "session-none") {
      // Swaps in an account whose token the service doesn't know. The block gives the state back
      // before the fetch begins.
      auto state = account::lock_account_state();
      state->account = std::optional<account::Account>(account::Account{"B", "b@x", "tok-gone"});
    }
    const GatewayState state = fetched();
    EXPECT_EQ(state.record, std::nullopt);
    ASSERT_TRUE(state.error);
    // Only the start is compared, since the sentence may go on after it.
    EXPECT_TRUE(state.error->starts_with(c.error)) << *state.error;
    // Both settings are undone after each case, so one refusal can't answer for the next.
    ASSERT_TRUE(service_.send("gateway-status 0"));
    ASSERT_TRUE(service_.send("gateway-body none"));
  }
}

TEST_F(RefreshPeer, openrouters_list_is_fetched_kept_and_written) {
  openrouter_refresh_models(folder_);
  ASSERT_TRUE(settled(account::models_refreshing()));
  EXPECT_TRUE(account::models_changed().exchange(false));
  const auto cached = account::load_models_cache(folder_);
  ASSERT_EQ(cached.models.size(), 2u) << cached.status;
  EXPECT_EQ(cached.models[0].maker, "Acme");
  EXPECT_EQ(cached.models[0].name, "Model X (beta)");
  EXPECT_EQ(cached.models[0].price, 3.0);
  EXPECT_EQ(cached.models[1].id, "zeta/small");
  EXPECT_EQ(file_text(folder_ / "models.json"), account::write_models_json(cached.models));
}

// The service holds the record past the request's limit of 20 seconds: the time-out is a
// failure kept like any other, and the next fetch, with the service back, brings the record.
TEST_F(RefreshPeer, a_record_held_past_its_limit_is_a_kept_failure_and_the_next_fetch_answers) {
  std::mutex lock;
  std::vector<std::string> log;
  // Lines come from the job's thread, so the vector is read and written under the lock.
  set_job_log([&](std::string_view line) {
    std::lock_guard guard(lock);
    log.emplace_back(line);
  });
  // 22000 ms is two seconds past the limit, and the 40 s wait below leaves room for the time-out
  // to be reported.
  ASSERT_TRUE(service_.send("gateway-delay 22000"));
  GatewayState state = fetched(40s);
  EXPECT_EQ(state.record, std::nullopt);
  EXPECT_EQ(state.error, "Our server couldn't be reached.");
  {
    std::lock_guard guard(lock);
    // The state holds just the sentence for the user; the cause in brackets goes to the log alone.
    EXPECT_EQ(log, (std::vector<std::string>{"gateway: Our server couldn't be reached. (the "
                                             "request took longer than 20 seconds)"}));
  }
  // The sink refers to this test's locals. Replacing it takes the lock a line is written under, so
  // once this returns no job is still using them.
  set_job_log({});
  ASSERT_TRUE(service_.send("gateway-delay 0"));
  state = fetched();
  ASSERT_TRUE(state.record) << state.error.value_or("");
  EXPECT_EQ(state.record->key, "gw-test-key");
  EXPECT_EQ(state.error, std::nullopt);
  EXPECT_EQ(state.credits, (Credits{75, 100}));
}

// The budget request stalls once past its limit of 15 seconds while the record is fetched anew:
// the new record is kept, the credits stay as they were (some spent since), and the next fetch
// brings the budget's own.
TEST_F(RefreshPeer, a_budget_held_past_its_limit_keeps_the_new_record_and_the_credits) {
  GatewayState state = fetched();
  ASSERT_EQ(state.credits, (Credits{75, 100}));
  // Leaves 70 of the 75, a count that the provider doesn't know of. That tells credits that were
  // kept from credits fetched again.
  spend_gateway_credits(5);
  std::ofstream(folder_ / "stall.json")
      << R"({"replies":[{"route":"/api/governance/virtual-keys/quota","stall":true}]})";
  // A second provider with its own script and log. Its address differs from the first one's, which
  // is how the check on the url below knows the new record.
  test_support::StandInServer stalling{
      "mock-provider/server.mjs",
      {(folder_ / "stall.json").string(), (folder_ / "stall.jsonl").string()}};
  ASSERT_NE(stalling.port(), 0);
  ASSERT_TRUE(service_.send("gateway-url " + stalling.origin() + "/v1/"));
  state = fetched(40s);
  ASSERT_TRUE(state.record) << state.error.value_or("");
  EXPECT_EQ(state.record->url, stalling.origin() + "/v1/");
  EXPECT_EQ(state.error, std::nullopt);
  // 75 less the 5 spent: the stalled request neither cleared the credits nor put the old figure
  // back.
  EXPECT_EQ(state.credits, (Credits{70, 100}));
  // With false the job asks for the budget again, and the provider's 75 replaces the local 70.
  spawn_gateway_thread(false);
  EXPECT_TRUE(settled(gateway_running())) << "waited for the budget's new fetch";
  state = gateway_snapshot();
  ASSERT_TRUE(state.record);
  EXPECT_EQ(state.credits, (Credits{75, 100}));
}

// OpenRouter's list held past its limit: a failure kept for the picker to show,
// and its next look fetches the list.
TEST_F(RefreshPeer, openrouters_list_held_past_its_limit_fails_and_the_next_look_fetches_it) {
  ASSERT_TRUE(service_.send("models-delay 22000"));
  openrouter_refresh_models(folder_);
  ASSERT_TRUE(settled(account::models_refreshing(), 40s)) << "waited for the list's fetch";
  // No list was there before, so the failure shows as the status over an empty list.
  auto cached = account::load_models_cache(folder_);
  EXPECT_TRUE(cached.models.empty());
  EXPECT_TRUE(cached.status.starts_with(account::models_failed_text)) << cached.status;
  ASSERT_TRUE(service_.send("models-delay 0"));
  // Asked again at once: the ten-minute throttle doesn't apply after a failure.
  openrouter_refresh_models(folder_);
  ASSERT_TRUE(settled(account::models_refreshing())) << "waited for the list's new fetch";
  cached = account::load_models_cache(folder_);
  EXPECT_EQ(cached.models.size(), 2u) << cached.status;
}

}  // namespace
}  // namespace corvella::agent::jobs
