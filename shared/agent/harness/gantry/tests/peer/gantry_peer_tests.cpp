// A chat's session on each of the own agent's harnesses, end to end: the harness's start through
// the ACP loop to the built `corvella_gantry acp`, which calls the loopback mock provider. On the
// built-in service the service stand-in answers the account's gateway record, whose address is
// the mock provider; on OpenRouter the agent reaches the mock through CORVELLA_OPENROUTER_URL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/account/account.h"
#include "agent/account/harnesses.h"
#include "agent/chat/chat_store.h"
#include "agent/harness/gantry/gantry_harnesses.h"
#include "agent/harness/reporting.h"
#include "agent/jobs/gateway.h"
#include "agent/jobs/job.h"
#include "event_text.h"
#include "json/json.h"
#include "missing_peer.h"
#include "peer.h"
#include "scoped_env.h"
#include "scratch_folder.h"
#include "stand_in_server.h"
#include "system/credentials.h"

namespace corvella::agent::harness::gantry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using transport::acp::testing::event_text;
using Texts = std::vector<std::string>;

constexpr const char* gateway_key = "gk-secret-1";
constexpr const char* openrouter_key = "sk-or-secret-2";
constexpr const char* account_token = "account-token-3";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

json::Value responses_reply(const std::string& word) {
  json::Value events = json::Value::array();
  for (
      const char* event : {
          R"({"type":"response.created","response":{"id":"r1","status":"in_progress","output":[]}})",
          R"({"type":"response.output_item.added","output_index":0,"item":{"id":"m1","type":"message","role":"assistant","content":[]}})",
          R"({"type":"response.content_part.added","item_id":"m1","output_index":0,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}})",
      }) {
    events.push_back(json::Value::parse(event));
  }
  json::Value delta = json::Value::parse(
      R"({"type":"response.output_text.delta","item_id":"m1","output_index":0,"content_index":0})");
  delta["delta"] = word;
  events.push_back(delta);
  json::Value done = json::Value::parse(
      R"({"type":"response.output_item.done","output_index":0,"item":{"id":"m1","type":"message","role":"assistant","status":"completed","content":[{"type":"output_text","annotations":[]}]}})");
  done["item"]["content"][0]["text"] = word;
  events.push_back(done);
  events.push_back(json::Value::parse(
      R"({"type":"response.completed","response":{"id":"r1","status":"completed","usage":{"input_tokens":12,"output_tokens":1}}})"));
  json::Value reply = json::Value::object();
  reply["route"] = "/v1/responses";
  reply["events"] = std::move(events);
  return reply;
}

json::Value chat_reply(const std::string& word) {
  json::Value first = json::Value::parse(
      R"({"id":"c1","model":"z/m1","choices":[{"index":0,"delta":{"role":"assistant"}}]})");
  first["choices"][0]["delta"]["content"] = word;
  json::Value reply = json::Value::object();
  reply["route"] = "/v1/chat/completions";
  reply["events"] = json::Value::array(
      {first,
       json::Value::parse(
           R"({"id":"c1","model":"z/m1","choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":9,"completion_tokens":1}})"),
       "data: [DONE]\n\n"});
  return reply;
}

class GantryPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::scratch_folder("gantry-peer");
    fs::create_directories(root_);
    corvella_system::set_process_credential_store(corvella_system::make_memory_store());
    account::reset_account_state_for_tests();
    jobs::reset_gateway_state_for_tests();
    install_gantry_harnesses({fs::path(CORVELLA_GANTRY_PROGRAM), fs::path(CORVELLA_RELAY_PROGRAM)});
  }
  void TearDown() override {
    jobs::reset_gateway_state_for_tests();
    account::reset_account_state_for_tests();
    corvella_system::set_process_credential_store(nullptr);
    account::reset_harnesses_for_tests();
  }

  void start_mock(const json::Value& script) { start_mock_replies(json::Value::array({script})); }
  void start_mock_replies(const json::Value& replies) {
    std::ofstream(root_ / "script.json") << json::write(replies);
    mock_.emplace(gantry_http_client::testing::Peer::start(
        {"node", std::string(CORVELLA_PEERS_DIR) + "/mock-provider/server.mjs",
         (root_ / "script.json").string(), (root_ / "log.jsonl").string()}));
  }
  // The service stand-in (`service_`), answering the signed-in account's session with a record
  // of one model whose address is the mock's and whose key is `gateway_key`, after `scripts`.
  // `record`: as scripted. A test goes on only without a failure or a skip.
  void serve_record(json::Value& record, const Texts& scripts = {}) {
    record = json::Value::parse(R"({"models":[{"id":"m1","name":"Gateway model"}]})");
    record["url"] = mock_origin() + "/v1";
    record["key"] = gateway_key;
    service_.emplace("service/server.mjs");
    if (service_->port() == 0)
      SKIP_OR_FAIL_WITHOUT_PEER("node could not start the service stand-in");
    service_url_.set("CORVELLA_SERVICE_URL", service_->origin());
    EXPECT_TRUE(service_->script("gateway " + json::write(record)));
    EXPECT_TRUE(service_->script(std::string("session ") + account_token));
    for (const std::string& script : scripts)
      EXPECT_TRUE(service_->script(script)) << script;
    EXPECT_TRUE(account::save_account({"Ada", "ada@example.com", account_token}));
    account::reset_account_state_for_tests();
  }
  std::string mock_origin() const { return "http://127.0.0.1:" + std::to_string(mock_->port()); }
  std::vector<json::Value> mock_log() const {
    std::vector<json::Value> out;
    std::ifstream in(root_ / "log.jsonl");
    for (std::string line; std::getline(in, line);)
      out.push_back(json::Value::parse(line));
    return out;
  }

  // Runs one message through the session and gives every event it sent, up to the last.
  Texts run_turn(HarnessSession& session, const std::string& message) {
    session.requests.send(HarnessRequest{HarnessRequest::Turn{message, {}}});
    Texts seen;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until &&
           (seen.empty() || (seen.back() != "Done" && !seen.back().starts_with("Failed")))) {
      while (auto event = session.events.try_receive())
        seen.push_back(event_text(event->value));
      std::this_thread::sleep_for(10ms);
    }
    return seen;
  }

  // No event, file or request log of the add-in's side holds a secret.
  static void expect_no_secret(const Texts& events) {
    for (const std::string& text : events) {
      for (const char* secret : {gateway_key, openrouter_key, account_token}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
      }
    }
  }

  static bool has(const Texts& events, const std::string& text) {
    return std::find(events.begin(), events.end(), text) != events.end();
  }

  // The agent processes of the chats that still run (not ended, not waited-for zombies).
  std::vector<pid_t> running_agents() const {
    std::vector<pid_t> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root_ / "Corvella" / "gantry" / "run", error)) {
      const std::string pid = entry.path().filename().string();
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat("/proc/" + pid + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto close = text.rfind(')');
      if (close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z')
        out.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return out;
  }

  fs::path root_;
  std::optional<gantry_http_client::testing::Peer> mock_;
  std::optional<test_support::StandInServer> service_;
  test_support::ScopedEnv service_url_;
};

TEST_F(GantryPeer, a_corvella_chat_runs_on_the_gateway_record_of_the_signed_in_account) {
  start_mock(responses_reply("Hello"));
  test_support::StandInServer service("service/server.mjs");
  if (service.port() == 0) SKIP_OR_FAIL_WITHOUT_PEER("node could not start the service stand-in");
  test_support::ScopedEnv service_url("CORVELLA_SERVICE_URL", service.origin());
  json::Value record = json::Value::parse(
      R"({"models":[{"id":"m1","name":"Gateway model","efforts":["high","low"],"window":128000}]})");
  record["url"] = mock_origin() + "/v1";
  record["key"] = gateway_key;
  ASSERT_TRUE(service.script("gateway " + json::write(record)));
  ASSERT_TRUE(service.script(std::string("session ") + account_token));
  ASSERT_TRUE(account::save_account({"Ada", "ada@example.com", account_token}));
  account::reset_account_state_for_tests();

  // The picker's first look starts the fetch; its answer lists the model.
  const Harness& harness = corvella_harness();
  EXPECT_EQ(harness.status_text(), "Loading Corvella's models\u2026");
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until && harness.models().empty())
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(harness.models().size(), 1u) << harness.status_text();
  EXPECT_EQ(harness.models()[0].efforts, (Texts{"low", "high"}));

  AgentChoice choice;
  choice.harnesses[0].model = "m1";
  choice.web_search = true;
  const fs::path chat = root_ / "Corvella" / "chats" / "chat-1";
  auto session = harness.start(choice, "Be brief. \n\n", {}, ChatContext{"chat-1", chat, nullptr});
  ASSERT_TRUE(session) << session.error();
  const Texts events = run_turn(*session, "Say hello");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "TurnStarted");
  EXPECT_TRUE(has(events, "Words Hello")) << ::testing::PrintToString(events);
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  expect_no_secret(events);

  const std::string system_text =
      "Be brief.\n\nYour tools are named corvella__<tool> (corvella__get_slide, for example); "
      "these instructions name them without the prefix.";
  EXPECT_EQ(read_file(chat / ".corvella/system.md"), system_text);
  EXPECT_TRUE(fs::is_regular_file(chat / ".corvella/web"));
  EXPECT_EQ(read_file(chat / ".corvella/limits.json"), R"({"compact_at":null,"max_steps":16})");
  EXPECT_TRUE(fs::is_directory(root_ / "Corvella" / "gantry"));

  std::vector<json::Value> requests;
  for (json::Value& entry : mock_log())
    if (entry.contains("method") && entry["path"] == "/v1/responses") requests.push_back(entry);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["authorization"], std::string("Bearer ") + gateway_key);
  const std::string body = requests[0]["body"].get<std::string>();
  EXPECT_NE(body.find("\"model\":\"m1\""), std::string::npos) << body;
  EXPECT_NE(body.find(json::write(json::Value(system_text))), std::string::npos) << body;
}

// The record fails once (500) and is kept failed; the next turn fetches it again and fails with
// the service's own words; then the service is back, and the notice's Retry and a later turn run
// on the record fetched by the Retry.
TEST_F(GantryPeer, a_failed_gateway_record_is_fetched_again_by_the_next_turn_and_its_retry) {
  std::ofstream(root_ / "script.json")
      << json::write(json::Value::array({responses_reply("One"), responses_reply("Two")}));
  mock_.emplace(gantry_http_client::testing::Peer::start(
      {"node", std::string(CORVELLA_PEERS_DIR) + "/mock-provider/server.mjs",
       (root_ / "script.json").string(), (root_ / "log.jsonl").string()}));
  test_support::StandInServer service("service/server.mjs");
  if (service.port() == 0) SKIP_OR_FAIL_WITHOUT_PEER("node could not start the service stand-in");
  test_support::ScopedEnv service_url("CORVELLA_SERVICE_URL", service.origin());
  json::Value record = json::Value::parse(R"({"models":[{"id":"m1","name":"Gateway model"}]})");
  record["url"] = mock_origin() + "/v1";
  record["key"] = gateway_key;
  ASSERT_TRUE(service.script("gateway " + json::write(record)));
  ASSERT_TRUE(service.script(std::string("session ") + account_token));
  ASSERT_TRUE(service.script("gateway-status 500"));
  ASSERT_TRUE(account::save_account({"Ada", "ada@example.com", account_token}));
  account::reset_account_state_for_tests();

  const std::string failure =
      "Our server couldn't give Corvella's models 500 (Internal Server "
      "Error).";
  const Harness& harness = corvella_harness();
  (void)harness.status_text();  // the picker's first look starts the fetch
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until && harness.status_text() != failure)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(harness.status_text(), failure);
  auto gateway_requests = [&](const std::string& next_line) {
    Texts seen;
    EXPECT_TRUE(service.script(next_line, &seen));
    return std::count_if(seen.begin(), seen.end(), [](const std::string& line) {
      return line.find("/desktop/gateway") != std::string::npos;
    });
  };
  EXPECT_EQ(gateway_requests("session " + std::string(account_token)), 1);

  AgentChoice choice;
  choice.harnesses[0].model = "m1";
  const fs::path chat = root_ / "Corvella" / "chats" / "chat-1";
  auto session = harness.start(choice, "Be brief.", {}, ChatContext{"chat-1", chat, nullptr});
  ASSERT_TRUE(session) << session.error();
  // Still failing: the turn asked again, and its notice is the service's own.
  Texts events = run_turn(*session, "Say one");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "Failed " + failure) << ::testing::PrintToString(events);
  EXPECT_TRUE(harness.owns_text(failure));
  EXPECT_EQ(gateway_requests("gateway-status 0"), 1);

  // The service is back: the Retry fetches the record and runs, and so does the next turn.
  events = run_turn(*session, "Say one");
  EXPECT_TRUE(has(events, "Words One")) << ::testing::PrintToString(events);
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  events = run_turn(*session, "Say two");
  EXPECT_TRUE(has(events, "Words Two")) << ::testing::PrintToString(events);
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  EXPECT_EQ(gateway_requests("session " + std::string(account_token)), 1);
  EXPECT_EQ(harness.models().size(), 1u);
  std::size_t model_requests = 0;
  for (json::Value& entry : mock_log())
    if (entry.contains("method") && entry["path"] == "/v1/responses") ++model_requests;
  EXPECT_EQ(model_requests, 2u);
}

// The service holds the record past its limit of 20 seconds: the turn sent while the fetch runs
// is told to wait, the time-out is kept as the service's failure (no job ends in a panic), and
// once the service is back the next turn fetches the record and runs.
TEST_F(GantryPeer, a_record_held_past_its_limit_fails_and_the_next_turn_runs_once_it_is_back) {
  start_mock(responses_reply("One"));
  json::Value record;
  serve_record(record, {"gateway-delay 22000"});
  if (IsSkipped() || HasFailure()) return;
  std::mutex lock;
  Texts log;
  jobs::set_job_log([&](std::string_view line) {
    std::lock_guard guard(lock);
    log.emplace_back(line);
  });

  const Harness& harness = corvella_harness();
  (void)harness.status_text();  // the picker's first look starts the fetch
  AgentChoice choice;
  choice.harnesses[0].model = "m1";
  const fs::path chat = root_ / "Corvella" / "chats" / "chat-1";
  auto session = harness.start(choice, "Be brief.", {}, ChatContext{"chat-1", chat, nullptr});
  ASSERT_TRUE(session) << session.error();
  Texts events = run_turn(*session, "Say one");
  EXPECT_EQ(events.back(),
            "Failed Corvella's models are still loading. Send your message again in a moment.")
      << ::testing::PrintToString(events);

  const auto until = std::chrono::steady_clock::now() + 40s;
  while (std::chrono::steady_clock::now() < until &&
         harness.status_text() != jobs::gateway_unreachable_text)
    std::this_thread::sleep_for(50ms);
  ASSERT_EQ(harness.status_text(), jobs::gateway_unreachable_text)
      << "waited for the held record's fetch to run out its time";
  ASSERT_TRUE(service_->script("gateway-delay 0"));
  events = run_turn(*session, "Say one");
  EXPECT_TRUE(has(events, "Words One")) << ::testing::PrintToString(events);
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  jobs::set_job_log({});
  std::lock_guard guard(lock);
  for (const std::string& line : log)
    EXPECT_FALSE(line.starts_with("panic")) << line;
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "gateway: Our server couldn't be reached. (the request took longer than 20 "
                      "seconds)"),
            log.end())
      << ::testing::PrintToString(log);
}

// The service's record changes to a new key and the gateway refuses the old one (401): the
// refusal fetches the record anew (as the picker does), which outdates the chat's session, and
// the session the next message starts carries the new key and the chat's earlier turns.
TEST_F(GantryPeer, a_gateway_key_changed_after_a_401_reaches_the_next_session_with_the_chat) {
  json::Value refused = json::Value::parse(
      R"({"route":"/v1/responses","status":401,"body":{"error":{"message":"invalid key","type":"invalid_request_error"}}})");
  start_mock_replies(
      json::Value::array({responses_reply("One"), refused, responses_reply("Three")}));
  json::Value record;
  serve_record(record);
  if (IsSkipped() || HasFailure()) return;

  const Harness& harness = corvella_harness();
  (void)harness.status_text();  // the picker's first look starts the fetch
  auto key_is = [](const std::string& key) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until && gateway_key_now() != key)
      std::this_thread::sleep_for(10ms);
    return gateway_key_now() == key;
  };
  ASSERT_TRUE(key_is(gateway_key)) << "waited for the record's first fetch";

  AgentChoice choice;
  choice.harnesses[0].model = "m1";
  const fs::path chat = root_ / "Corvella" / "chats" / "chat-1";
  // The chat's store keeps the agent's session, which the new one opens again.
  auto store = open_chat_store_in_memory();
  ASSERT_TRUE(store) << store.error();
  auto session = harness.start(choice, "Be brief.", {}, ChatContext{"chat-1", chat, *store});
  ASSERT_TRUE(session) << session.error();
  Texts events = run_turn(*session, "Say one");
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  ASSERT_TRUE(session->outdated);
  EXPECT_FALSE(session->outdated());

  const std::string new_key = "gk-secret-renewed";
  record["key"] = new_key;
  ASSERT_TRUE(service_->script("gateway " + json::write(record)));
  events = run_turn(*session, "Say two");
  EXPECT_TRUE(events.back().starts_with("Failed Corvella's gateway didn't take your key."))
      << ::testing::PrintToString(events);
  // The refusal fetched the record anew (and so does the picker, opened as the notice asks).
  ASSERT_TRUE(key_is(new_key)) << "waited for the refetch of the record the refusal started";
  harness.refresh();
  ASSERT_TRUE(key_is(new_key)) << "waited for the picker's fetch of the new record";
  EXPECT_TRUE(session->outdated());
  // What the chat's next message does with an outdated session: a new one, on the same chat.
  session = std::unexpected(std::string("renewed"));  // the old one ends first
  session = harness.start(choice, "Be brief.", {}, ChatContext{"chat-1", chat, *store});
  ASSERT_TRUE(session) << session.error();
  events = run_turn(*session, "Say three");
  EXPECT_TRUE(has(events, "Words Three")) << ::testing::PrintToString(events);
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  EXPECT_FALSE(session->outdated());

  std::vector<json::Value> requests;
  for (json::Value& entry : mock_log())
    if (entry.contains("method") && entry["path"] == "/v1/responses") requests.push_back(entry);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1]["headers"]["authorization"], std::string("Bearer ") + gateway_key);
  EXPECT_EQ(requests[2]["headers"]["authorization"], "Bearer " + new_key);
  const std::string body = requests[2]["body"].get<std::string>();
  EXPECT_NE(body.find("Say one"), std::string::npos) << body;
  EXPECT_NE(body.find("Say three"), std::string::npos) << body;
}

// The account's record drops the model a chat's stored session runs on, and the chats are opened
// again (in a new program): a chat that never chose a model goes on with the account's default of
// now, with its earlier turns; one that chose the model that left is told so, by the model's name,
// and asked for another, without a request to the model.
TEST_F(GantryPeer, a_record_that_drops_the_chats_model_moves_a_default_chat_and_asks_a_chosen_one) {
  start_mock_replies(json::Value::array(
      {responses_reply("One"), responses_reply("Two"), responses_reply("Three")}));
  json::Value record;
  serve_record(record);
  if (IsSkipped() || HasFailure()) return;
  record["models"] = json::Value::parse(
      R"([{"id":"deep","name":"Corvella Deep"},{"id":"fast","name":"Corvella Fast"}])");
  ASSERT_TRUE(service_->script("gateway " + json::write(record)));

  const Harness& harness = corvella_harness();
  auto models_are = [&](std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until && harness.models().size() != count)
      std::this_thread::sleep_for(10ms);
    return harness.models().size() == count;
  };
  (void)harness.status_text();  // the picker's first look starts the fetch
  ASSERT_TRUE(models_are(2)) << "waited for the record of two models";

  auto store = open_chat_store_in_memory();
  ASSERT_TRUE(store) << store.error();
  AgentChoice on_default;
  AgentChoice on_deep;
  on_deep.harnesses[0].model = "deep";
  const fs::path chats = root_ / "Corvella" / "chats";
  auto start = [&](const AgentChoice& choice, const std::string& chat) {
    return harness.start(choice, "Be brief.", {}, ChatContext{chat, chats / chat, *store});
  };
  auto first = start(on_default, "chat-a");
  ASSERT_TRUE(first) << first.error();
  auto second = start(on_deep, "chat-b");
  ASSERT_TRUE(second) << second.error();
  Texts events = run_turn(*first, "Say one");
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  events = run_turn(*second, "Say two");
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);

  // The record now lists only the fast model; both chats open again in a new agent.
  record["models"] = json::Value::parse(R"([{"id":"fast","name":"Corvella Fast"}])");
  ASSERT_TRUE(service_->script("gateway " + json::write(record)));
  harness.refresh();
  ASSERT_TRUE(models_are(1)) << "waited for the record of one model";
  first = std::unexpected(std::string("reopened"));
  second = std::unexpected(std::string("reopened"));
  first = start(on_default, "chat-a");
  ASSERT_TRUE(first) << first.error();
  second = start(on_deep, "chat-b");
  ASSERT_TRUE(second) << second.error();

  events = run_turn(*first, "Say three");
  EXPECT_TRUE(has(events, "Words Three")) << ::testing::PrintToString(events);
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  const std::string asked =
      "Failed Corvella no longer offers the model \"deep\" on your account. Choose another model "
      "under the message box.";
  for (int attempt = 0; attempt < 2; ++attempt) {
    events = run_turn(*second, "Say four");
    EXPECT_EQ(events.back(), asked) << ::testing::PrintToString(events);
  }
  EXPECT_TRUE(harness.owns_text(asked.substr(std::string_view("Failed ").size())));

  std::vector<json::Value> requests;
  for (json::Value& entry : mock_log())
    if (entry.contains("method") && entry["path"] == "/v1/responses") requests.push_back(entry);
  ASSERT_EQ(requests.size(), 3u);
  auto body = [&](std::size_t at) { return requests[at]["body"].get<std::string>(); };
  EXPECT_NE(body(0).find("\"model\":\"deep\""), std::string::npos) << body(0);
  EXPECT_NE(body(1).find("\"model\":\"deep\""), std::string::npos) << body(1);
  EXPECT_NE(body(2).find("\"model\":\"fast\""), std::string::npos) << body(2);
  EXPECT_NE(body(2).find("Say one"), std::string::npos) << body(2);
}

constexpr std::string_view lost_turns_notice =
    "The model has lost what was said in this chat after its session stopped being saved: it "
    "remembers the chat only up to then.";

// Sets or clears the immutable mark of a folder and of everything in it (what `chattr -R +i`
// does): nothing in it can be written, made or removed, by root as well. False where the file
// system or the user may not.
bool set_immutable(const fs::path& folder, bool immutable) {
  std::vector<fs::path> paths = {folder};
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    paths.push_back(entry.path());
  bool all = true;
  for (const fs::path& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      all = false;
      continue;
    }
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      all = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 && all;
    } else {
      all = false;
    }
    ::close(fd);
  }
  return all;
}

// How a sequence makes the session's log fail for a while: its folder unwritable (what
// `chattr -R +i` does), or the disk full (a small tmpfs filled, then emptied).
enum class Trip { unwritable, full };

class GantryPeerLog : public GantryPeer {
 protected:
  void TearDown() override {
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    GantryPeer::TearDown();
  }

  // Ends the chat's session and waits for its agent process to be gone, as the program's close
  // does, so that the chat's next session opens the same agent session.
  void close_session(std::optional<HarnessSession>& session) {
    session.reset();
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!running_agents().empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
  }

  // Makes the writes of the session's folder fail (`refuse`) or work again.
  bool refuse_writes(Trip trip, const fs::path& folder, bool refuse) {
    if (trip == Trip::unwritable) {
      if (set_immutable(folder, refuse)) return true;
      (void)set_immutable(folder, false);
      ADD_FAILURE() << "this file system or user cannot mark a folder immutable";
      return false;
    }
    const fs::path filler = mounted_ / "filler";
    if (!refuse) return fs::remove(filler);
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(1 << 16, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    }
    ::close(fd);
    return true;
  }

  // Turn 1; the log fails for turn 2; it works again for turn 3; the chat is reopened for turn
  // 4; it fails for turn 5 and the program closes; the chat is reopened for turns 6 and 7.
  void passing_failure(Trip trip) {
    std::ofstream(root_ / "script.json") << json::write(json::Value::array(
        {responses_reply("One"), responses_reply("Two"), responses_reply("Three"),
         responses_reply("Four"), responses_reply("Five"), responses_reply("Six"),
         responses_reply("Seven")}));
    mock_.emplace(gantry_http_client::testing::Peer::start(
        {"node", std::string(CORVELLA_PEERS_DIR) + "/mock-provider/server.mjs",
         (root_ / "script.json").string(), (root_ / "log.jsonl").string()}));
    test_support::StandInServer service("service/server.mjs");
    if (service.port() == 0) SKIP_OR_FAIL_WITHOUT_PEER("node could not start the service stand-in");
    test_support::ScopedEnv service_url("CORVELLA_SERVICE_URL", service.origin());
    json::Value record = json::Value::parse(R"({"models":[{"id":"m1","name":"Gateway model"}]})");
    record["url"] = mock_origin() + "/v1";
    record["key"] = gateway_key;
    ASSERT_TRUE(service.script("gateway " + json::write(record)));
    ASSERT_TRUE(service.script(std::string("session ") + account_token));
    ASSERT_TRUE(account::save_account({"Ada", "ada@example.com", account_token}));
    account::reset_account_state_for_tests();
    const Harness& harness = corvella_harness();
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until && harness.models().empty())
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(harness.models().size(), 1u) << harness.status_text();

    // The agent's home and the chat on a small file system of their own, to fill (its program is
    // copied there first).
    if (trip == Trip::full) {
      fs::create_directories(root_ / "Corvella");
      if (::mount("tmpfs", (root_ / "Corvella").c_str(), "tmpfs", 0, "size=96m,mode=0700") != 0)
        SKIP_OR_FAIL_WITHOUT_PEER("this user cannot mount a small tmpfs");
      mounted_ = root_ / "Corvella";
    }
    auto store = open_chat_store_in_memory();
    ASSERT_TRUE(store) << store.error();
    AgentChoice choice;
    choice.harnesses[0].model = "m1";
    const fs::path chat = root_ / "Corvella" / "chats" / "chat-1";
    const ChatContext context{"chat-1", chat.string(), *store};
    auto started = harness.start(choice, "Be brief.", {}, context);
    ASSERT_TRUE(started) << started.error();
    std::optional<HarnessSession> session(std::move(*started));
    Texts events = run_turn(*session, "Say one");
    ASSERT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
    // The session's folder is the one that holds its logs.
    fs::path folder;
    for (const auto& entry : fs::directory_iterator(root_ / "Corvella" / "gantry" / "sessions"))
      if (fs::is_directory(entry.path() / "logs")) folder = entry.path();
    ASSERT_FALSE(folder.empty());

    // Longer than a page: the full disk has no room for its line (it may take a part of it).
    const std::string padding = " " + std::string(12000, '.');
    ASSERT_TRUE(refuse_writes(trip, folder, true));
    events = run_turn(*session, "Say two" + padding);
    ASSERT_TRUE(refuse_writes(trip, folder, false));
    auto notice = std::find_if(events.begin(), events.end(), [](const std::string& text) {
      return text.starts_with("Notice The session is no longer saved: ");
    });
    ASSERT_NE(notice, events.end()) << ::testing::PrintToString(events);
    EXPECT_NE(notice->find(trip == Trip::unwritable ? "Operation not permitted"
                                                    : "No space left on device"),
              std::string::npos)
        << *notice;
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& text) { return text.starts_with("Notice "); }),
              1);
    EXPECT_TRUE(has(events, "Words Two"));
    EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);

    events = run_turn(*session, "Say three");
    EXPECT_TRUE(has(events, "Words Three"));
    EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
    auto notices = [](const Texts& seen) {
      Texts out;
      std::copy_if(seen.begin(), seen.end(), std::back_inserter(out),
                   [](const std::string& text) { return text.starts_with("Notice "); });
      return out;
    };
    EXPECT_EQ(notices(events),
              (Texts{"Notice The session is saved again: what it held meanwhile is written."}));
    close_session(session);

    // Reopened: the agent resumes its session from its log, which holds every turn.
    auto reopened = harness.start(choice, "Be brief.", {}, context);
    ASSERT_TRUE(reopened) << reopened.error();
    session.emplace(std::move(*reopened));
    events = run_turn(*session, "Say four");
    EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
    EXPECT_TRUE(notices(events).empty()) << ::testing::PrintToString(events);
    std::vector<std::string> bodies;
    for (json::Value& entry : mock_log())
      if (entry.contains("method") && entry["path"] == "/v1/responses")
        bodies.push_back(entry["body"].get<std::string>());
    ASSERT_EQ(bodies.size(), 4u);
    for (const char* said : {"Say one", "One", "Say two", "Two", "Say three", "Three", "Say four"})
      EXPECT_NE(bodies[3].find(said), std::string::npos) << said << " in " << bodies[3];

    // The program closes while the log cannot be written: reopened, the chat says that the model
    // lost what came after, once.
    ASSERT_TRUE(refuse_writes(trip, folder, true));
    events = run_turn(*session, "Say five" + padding);
    EXPECT_EQ(notices(events).size(), 1u) << ::testing::PrintToString(events);
    close_session(session);
    ASSERT_TRUE(refuse_writes(trip, folder, false));
    for (const char* message : {"Say six", "Say seven"}) {
      auto again = harness.start(choice, "Be brief.", {}, context);
      ASSERT_TRUE(again) << again.error();
      session.emplace(std::move(*again));
      events = run_turn(*session, message);
      EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
      EXPECT_EQ(notices(events), message == std::string("Say six")
                                     ? Texts{"Notice " + std::string(lost_turns_notice)}
                                     : Texts{})
          << ::testing::PrintToString(events);
      close_session(session);
    }
  }

  fs::path mounted_;
};

// The failing turn tells of it before its answer, once; the next turn writes what the log held
// and says so, and the reopened chat's model has every turn. A chat reopened on a log that
// stopped being written says its model lost what came after, once.
TEST_F(GantryPeerLog, a_session_folder_unwritable_for_a_turn_is_told_and_caught_up) {
  if (::geteuid() != 0 && !::test_support::in_ci_run())
    GTEST_SKIP() << "marking a folder immutable takes root";
  passing_failure(Trip::unwritable);
}

TEST_F(GantryPeerLog, a_disk_full_for_a_turn_is_told_and_caught_up) {
  if (::geteuid() != 0 && !::test_support::in_ci_run())
    GTEST_SKIP() << "mounting a tmpfs takes root";
  passing_failure(Trip::full);
}

// The chat's session folder made unwritable while "Say two" is answered (its request reached the
// log, its answer did not), a third turn, the program closed and the folder writable again: the
// reopened chat says which request's answer the model lost with what came after it, and the
// model's next request holds "Say two" as asked, not as a request cut off.
TEST_F(GantryPeerLog, a_folder_unwritable_within_a_turn_names_the_answer_the_model_lost) {
  if (::geteuid() != 0 && !::test_support::in_ci_run())
    GTEST_SKIP() << "marking a folder immutable takes root";
  json::Value slow = responses_reply("Two");
  slow["delay_ms"] = 300;
  std::ofstream(root_ / "script.json") << json::write(json::Value::array(
      {responses_reply("One"), slow, responses_reply("Three"), responses_reply("Four")}));
  mock_.emplace(gantry_http_client::testing::Peer::start(
      {"node", std::string(CORVELLA_PEERS_DIR) + "/mock-provider/server.mjs",
       (root_ / "script.json").string(), (root_ / "log.jsonl").string()}));
  test_support::StandInServer service("service/server.mjs");
  if (service.port() == 0) SKIP_OR_FAIL_WITHOUT_PEER("node could not start the service stand-in");
  test_support::ScopedEnv service_url("CORVELLA_SERVICE_URL", service.origin());
  json::Value record = json::Value::parse(R"({"models":[{"id":"m1","name":"Gateway model"}]})");
  record["url"] = mock_origin() + "/v1";
  record["key"] = gateway_key;
  ASSERT_TRUE(service.script("gateway " + json::write(record)));
  ASSERT_TRUE(service.script(std::string("session ") + account_token));
  ASSERT_TRUE(account::save_account({"Ada", "ada@example.com", account_token}));
  account::reset_account_state_for_tests();
  const Harness& harness = corvella_harness();
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until && harness.models().empty())
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(harness.models().size(), 1u) << harness.status_text();

  auto store = open_chat_store_in_memory();
  ASSERT_TRUE(store) << store.error();
  AgentChoice choice;
  choice.harnesses[0].model = "m1";
  const fs::path chat = root_ / "Corvella" / "chats" / "chat-1";
  const ChatContext context{"chat-1", chat.string(), *store};
  auto started = harness.start(choice, "Be brief.", {}, context);
  ASSERT_TRUE(started) << started.error();
  std::optional<HarnessSession> session(std::move(*started));
  ASSERT_EQ(run_turn(*session, "Say one").back(), "Done");
  fs::path folder;
  for (const auto& entry : fs::directory_iterator(root_ / "Corvella" / "gantry" / "sessions"))
    if (fs::is_directory(entry.path() / "logs")) folder = entry.path();
  ASSERT_FALSE(folder.empty());

  auto bodies = [&] {
    std::vector<std::string> out;
    for (json::Value& entry : mock_log())
      if (entry.contains("method") && entry["path"] == "/v1/responses")
        out.push_back(entry["body"].get<std::string>());
    return out;
  };
  session->requests.send(HarnessRequest{HarnessRequest::Turn{"Say two", {}}});
  const auto asked_by = std::chrono::steady_clock::now() + 30s;
  while (bodies().size() < 2 && std::chrono::steady_clock::now() < asked_by)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(bodies().size(), 2u) << "waited for the second request to reach the model";
  ASSERT_TRUE(refuse_writes(Trip::unwritable, folder, true));
  Texts events = run_turn(*session, "Say three");
  ASSERT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  close_session(session);
  ASSERT_TRUE(refuse_writes(Trip::unwritable, folder, false));

  auto again = harness.start(choice, "Be brief.", {}, context);
  ASSERT_TRUE(again) << again.error();
  session.emplace(std::move(*again));
  events = run_turn(*session, "Say four");
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  Texts notices;
  std::copy_if(events.begin(), events.end(), std::back_inserter(notices),
               [](const std::string& text) { return text.starts_with("Notice "); });
  EXPECT_EQ(notices, (Texts{"Notice " + std::string(lost_turns_notice),
                            "Notice While resuming the session: the answer to \u201cSay two\u201d "
                            "and anything said after it could not be saved, so the agent no "
                            "longer remembers them."}))
      << ::testing::PrintToString(events);
  const std::vector<std::string> sent = bodies();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_NE(sent[3].find("Say two"), std::string::npos) << sent[3];
  EXPECT_EQ(sent[3].find("cut off"), std::string::npos) << sent[3];
  EXPECT_EQ(sent[3].find("Say three"), std::string::npos) << sent[3];
  close_session(session);
}

TEST_F(GantryPeer, an_openrouter_chat_runs_with_the_users_key) {
  start_mock(chat_reply("Hi"));
  test_support::ScopedEnv host("CORVELLA_OPENROUTER_URL", mock_origin());
  AgentChoice choice;
  choice.openrouter_api_key = std::string("  ") + openrouter_key + " ";
  choice.harnesses[1].model = "z/m1";
  const fs::path chat = root_ / "Corvella" / "chats" / "chat-2";
  auto session = openrouter_harness().start(choice, "Answer in one word.", {},
                                            ChatContext{"chat-2", chat, nullptr});
  ASSERT_TRUE(session) << session.error();
  const Texts events = run_turn(*session, "Greet me");
  EXPECT_TRUE(has(events, "Words Hi")) << ::testing::PrintToString(events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  expect_no_secret(events);
  EXPECT_FALSE(fs::exists(chat / ".corvella/web"));
  EXPECT_EQ(read_file(chat / ".corvella/limits.json"), R"({"compact_at":null,"max_steps":16})");

  std::vector<json::Value> requests;
  for (json::Value& entry : mock_log())
    if (entry.contains("method") && entry["path"] == "/api/v1/chat/completions")
      requests.push_back(entry);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["authorization"], std::string("Bearer ") + openrouter_key);
  const std::string body = requests[0]["body"].get<std::string>();
  EXPECT_NE(body.find("\"model\":\"z/m1\""), std::string::npos) << body;
  EXPECT_NE(body.find("Answer in one word.\\n\\nYour tools are named corvella__<tool>"),
            std::string::npos)
      << body;
}

// The model's stream is cut and its retry waits; the agent is killed in the wait; then another
// message. The retry's notice showed while it waited and went with the turn; the model's next
// request holds none of the dropped attempt's words, and says the request before was cut off
// because the agent stopped, not that the user stopped it.
TEST_F(GantryPeer, an_agent_killed_in_the_retry_wait_leaves_the_next_request_clean_and_told) {
  json::Value cut = chat_reply("Dropped words");
  cut["close_after"] = 1;
  std::ofstream(root_ / "script.json")
      << json::write(json::Value::array({cut, chat_reply("Fine")}));
  mock_.emplace(gantry_http_client::testing::Peer::start(
      {"node", std::string(CORVELLA_PEERS_DIR) + "/mock-provider/server.mjs",
       (root_ / "script.json").string(), (root_ / "log.jsonl").string()}));
  test_support::ScopedEnv host("CORVELLA_OPENROUTER_URL", mock_origin());
  AgentChoice choice;
  choice.openrouter_api_key = openrouter_key;
  choice.harnesses[1].model = "z/m1";
  const fs::path chat = root_ / "Corvella" / "chats" / "chat-4";
  // The chat's store keeps the agent's session, which the restarted agent opens again.
  auto store = open_chat_store_in_memory();
  ASSERT_TRUE(store) << store.error();
  auto session = openrouter_harness().start(choice, "Be brief.", {},
                                            ChatContext{"chat-4", chat.string(), *store});
  ASSERT_TRUE(session) << session.error();

  session->requests.send(HarnessRequest{HarnessRequest::Turn{"Say hello", {}}});
  Texts seen;
  auto take = [&] {
    while (auto event = session->events.try_receive())
      seen.push_back(event_text(event->value));
  };
  auto retry_notice = [&] {
    return std::find_if(seen.begin(), seen.end(), [](const std::string& text) {
      return text == "Notice passing " + std::string(retry_wait_title) + " Retrying in 2s (1/4).";
    });
  };
  auto until = std::chrono::steady_clock::now() + 30s;
  while (retry_notice() == seen.end() && std::chrono::steady_clock::now() < until) {
    take();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_NE(retry_notice(), seen.end()) << ::testing::PrintToString(seen);
  const std::string notice = retry_notice()->substr(std::string("Notice passing ").size());
  // Why the call failed is the log's, in the client's words.
  EXPECT_TRUE(std::ranges::any_of(seen, [](const std::string& text) {
    return text.starts_with("Log ") && text.find("The model call failed: ") != std::string::npos;
  })) << ::testing::PrintToString(seen);
  const std::vector<pid_t> agents = running_agents();
  ASSERT_EQ(agents.size(), 1u);
  ASSERT_EQ(::kill(agents[0], SIGKILL), 0);
  until = std::chrono::steady_clock::now() + 30s;
  while ((seen.empty() || !seen.back().starts_with("Failed")) &&
         std::chrono::steady_clock::now() < until) {
    take();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(!seen.empty() && seen.back().starts_with("Failed")) << ::testing::PrintToString(seen);
  // The notice went before the turn's end, and nothing of the dropped words stayed shown.
  const auto gone = std::find(seen.begin(), seen.end(), "Notice gone " + notice);
  ASSERT_NE(gone, seen.end()) << ::testing::PrintToString(seen);
  EXPECT_LT(retry_notice(), gone);

  const Texts events = run_turn(*session, "Go on");
  EXPECT_TRUE(has(events, "Words Fine")) << ::testing::PrintToString(events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);

  std::vector<std::string> bodies;
  for (json::Value& entry : mock_log())
    if (entry.contains("method") && entry["path"] == "/api/v1/chat/completions")
      bodies.push_back(entry["body"].get<std::string>());
  ASSERT_EQ(bodies.size(), 2u);
  const std::string& next = bodies[1];
  EXPECT_NE(next.find("Go on"), std::string::npos) << next;
  EXPECT_NE(next.find("Say hello"), std::string::npos) << next;
  EXPECT_EQ(next.find("Dropped words"), std::string::npos) << next;
  EXPECT_EQ(next.find("The user stopped"), std::string::npos) << next;
  EXPECT_NE(next.find("because the agent stopped"), std::string::npos) << next;
}

// The relay killed after a turn (and, its program gone, unable to come back): the next message's
// call of an add-in tool is answered by the agent itself, which never reaches the add-in's tool
// server, and the chat shows it as a failed line with the agent's text.
TEST_F(GantryPeer, a_tool_call_the_agent_answers_itself_once_the_relay_is_gone_is_a_failed_line) {
  json::Value call = json::Value::parse(
      R"({"id":"c2","model":"z/m1","choices":[{"index":0,"delta":{"role":"assistant",
          "tool_calls":[{"index":0,"id":"call_1","type":"function",
          "function":{"name":"corvella__get_slide","arguments":"{\"slide\":1}"}}]}}]})");
  json::Value call_end = json::Value::parse(
      R"({"id":"c2","model":"z/m1","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}],
          "usage":{"prompt_tokens":9,"completion_tokens":1}})");
  json::Value tool_reply = json::Value::object();
  tool_reply["route"] = "/v1/chat/completions";
  tool_reply["events"] = json::Value::array({call, call_end, "data: [DONE]\n\n"});
  std::ofstream(root_ / "script.json")
      << json::write(json::Value::array({chat_reply("Hi"), tool_reply, chat_reply("Sorry")}));
  mock_.emplace(gantry_http_client::testing::Peer::start(
      {"node", std::string(CORVELLA_PEERS_DIR) + "/mock-provider/server.mjs",
       (root_ / "script.json").string(), (root_ / "log.jsonl").string()}));
  // A copy of the relay, removed once it runs: killed, it cannot be started again.
  const fs::path relay = root_ / "corvella_mcp_relay";
  fs::copy_file(CORVELLA_RELAY_PROGRAM, relay);
  install_gantry_harnesses({fs::path(CORVELLA_GANTRY_PROGRAM), relay});
  test_support::ScopedEnv host("CORVELLA_OPENROUTER_URL", mock_origin());
  AgentChoice choice;
  choice.openrouter_api_key = openrouter_key;
  choice.harnesses[1].model = "z/m1";
  const fs::path chat = root_ / "Corvella" / "chats" / "chat-5";
  std::vector<AgentToolSpec> tools = {
      {"get_slide", "Reads a slide.", json::Value::parse(R"({"type":"object"})")}};
  auto session = openrouter_harness().start(choice, "Be brief.", std::move(tools),
                                            ChatContext{"chat-5", chat, nullptr});
  ASSERT_TRUE(session) << session.error();
  Texts events = run_turn(*session, "Greet me");
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.back(), "Done") << ::testing::PrintToString(events);

  // The relay: the process that runs the copy (started by the agent, which has its end).
  const auto relay_pids = [&] {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto close = text.rfind(')');
      if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z')
        continue;
      std::error_code unreadable;
      if (fs::read_symlink(entry.path() / "exe", unreadable) == relay)
        found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return found;
  };
  // Waited for: the relay running.
  auto until = std::chrono::steady_clock::now() + 30s;
  std::vector<pid_t> relays = relay_pids();
  for (; relays.empty(); relays = relay_pids()) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the relay never started";
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(relays.size(), 1u);
  fs::remove(relay);
  ASSERT_EQ(::kill(relays[0], SIGKILL), 0);
  // Waited for: the agent's word that it lost the relay (its tools are away from then on).
  until = std::chrono::steady_clock::now() + 30s;
  for (bool lost = false; !lost;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the agent never told the relay lost";
    while (auto event = session->events.try_receive())
      lost = lost ||
             event_text(event->value).find("MCP server `corvella` was lost") != std::string::npos;
    std::this_thread::sleep_for(10ms);
  }

  events = run_turn(*session, "What does slide 1 say?");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  const auto line = std::find_if(events.begin(), events.end(), [](const std::string& text) {
    return text.starts_with("ToolLine ");
  });
  ASSERT_NE(line, events.end()) << ::testing::PrintToString(events);
  EXPECT_TRUE(line->starts_with("ToolLine failed ")) << *line;
  EXPECT_NE(line->find(R"( get_slide [MCP server `corvella` )"), std::string::npos) << *line;
  EXPECT_TRUE(line->ends_with(R"(] {"slide":1})")) << *line;
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& text) { return text.starts_with("ToolLine "); }),
            1);
  EXPECT_TRUE(has(events, "Words Sorry")) << ::testing::PrintToString(events);
}

TEST_F(GantryPeer, an_openrouter_chat_without_a_key_fails_as_the_agent_starts) {
  AgentChoice choice;
  choice.openrouter_api_key = "   ";
  auto session = openrouter_harness().start(choice, "x", {},
                                            ChatContext{"chat-3", root_ / "chats/chat-3", nullptr});
  ASSERT_TRUE(session) << session.error();
  const Texts events = run_turn(*session, "hello");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "Failed No OpenRouter API key: add one in the model picker.");
}

// The program the user's profile runs in: its signed-in account and its OpenRouter key in the
// profile's credential files, the stand-in as the service and as OpenRouter's host.
TEST_F(GantryPeer, hostsim_prints_the_gateway_models_with_their_efforts_and_openrouters_list) {
  if (corvella_system::open_secret_service_store()) {
    GTEST_SKIP() << "a Secret Service would hold the program's credentials, not the profile";
  }
  test_support::StandInServer service("service/server.mjs");
  if (service.port() == 0) SKIP_OR_FAIL_WITHOUT_PEER("node could not start the service stand-in");
  ASSERT_TRUE(service.script(std::string("session ") + account_token));
  const fs::path profile = root_ / "profile";
  corvella_system::set_process_credential_store(
      corvella_system::make_file_store(profile / "AppData" / "Local" / "Corvella" / "credentials"));
  ASSERT_TRUE(account::save_account({"Ada", "ada@example.com", account_token}));
  auto key = corvella_system::open_entry("openrouter");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->write(openrouter_key));

  const std::string command = "CORVELLA_SERVICE_URL='" + service.origin() +
                              "' CORVELLA_OPENROUTER_URL='" + service.origin() + "' '" +
                              CORVELLA_HOSTSIM_APP + "' --agent-models --profile '" +
                              profile.string() + "' 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_NE(output.find("corvella: 2 models"), std::string::npos) << output;
  EXPECT_NE(output.find("  fast  Corvella Fast  [low, high]\n"), std::string::npos) << output;
  EXPECT_NE(output.find("  deep  Corvella Deep  [minimal, medium, xhigh]\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("openrouter: Models from many labs, with your own key.\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("  acme/model-x  Model X (beta)  [low, high]\n"), std::string::npos)
      << output;
  EXPECT_EQ(output.find("acme/no-tools"), std::string::npos) << output;
  for (const char* secret : {openrouter_key, account_token})
    EXPECT_EQ(output.find(secret), std::string::npos) << output;
}

}  // namespace
}  // namespace corvella::agent::harness::gantry
