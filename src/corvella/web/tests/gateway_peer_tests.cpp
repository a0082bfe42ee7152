// The web tools' calls against the loopback mock gateway (tests/peers/mock-provider): the request
// as the gateway sees it, each kind of answer, a stall, a redirect and a key that cannot be sent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "corvella/web/gateway.h"
#include "corvella/web/tools.h"
#include "gantry/http_client/tls_client.h"
#include "peer.h"

namespace {

using namespace corvella_gantry::corvella::web;
namespace serve = gantry_core::serve;
namespace message = gantry_core::completion::message;
using gantry_http_client::testing::Peer;

// The mock on a script of gateway replies, in a folder of its own that is also the chat folder
// (the test's current folder, web switch on).
class MockGateway : public ::testing::Test {
 protected:
  // Called by each test with its own script, before client() or log(), which need the peer's port
  // and the folder.
  void start(json::Value replies) {
    // The tests write only the answers; the route is the same for all of them and is filled in
    // here.
    for (auto& reply : replies)
      reply["route"] = "/mcp/tool/execute";
    // Saved before the folder changes. TearDown takes an empty path to mean that start() never got
    // this far.
    previous_ = std::filesystem::current_path();
    // Process id and test name keep tests that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("corvella_gateway_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run left behind: old log lines would be counted as requests of this
    // test.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / ".corvella");
    std::ofstream(dir_ / ".corvella" / "web") << "";
    std::filesystem::current_path(dir_);
    std::ofstream(dir_ / "script.json") << replies.dump();
    peer_ =
        Peer::start({"node", gantry_http_client::testing::peers_dir() + "/mock-provider/server.mjs",
                     (dir_ / "script.json").string(), (dir_ / "log.jsonl").string()});
  }
  void TearDown() override {
    // The peer goes first because it works with files in the folder. Then the test steps out of
    // the folder before removing it.
    peer_.stop();
    if (!previous_.empty()) std::filesystem::current_path(previous_);
    // With an error code the removal can't throw, so a leftover folder doesn't fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::shared_ptr<const GatewayClient> client(
      std::string key = "gw-key", std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    // The slash at the end is deliberate: the logged path must still be "/mcp/tool/execute",
    // without a doubled slash.
    auto made = GatewayClient::make("http://127.0.0.1:" + std::to_string(peer_.port()) + "/",
                                    std::move(key));
    // Swaps in the default HTTP client and the test's time limit while the client can still be
    // changed; afterwards it is shared as const.
    made.http = gantry_http_client::default_http_client();
    made.time_limit = limit;
    return std::make_shared<const GatewayClient>(std::move(made));
  }

  // One JSON value per line, in the order written, so the size tells how many requests were
  // logged. A log that doesn't exist reads as empty.
  std::vector<json::Value> log() const {
    std::vector<json::Value> out;
    std::ifstream in(dir_ / "log.jsonl");
    for (std::string line; std::getline(in, line);)
      out.push_back(json::Value::parse(line));
    return out;
  }

  Peer peer_;
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// Polls a call to its end, waiting on its waker between polls.
message::ToolDisposition run_call(const std::shared_ptr<const GatewayClient>& client, WebTool tool,
                                  const std::string& arguments) {
  // Goes through the handler, as a served call would, with a request named after the tool; another
  // name would be turned away before the arguments are read.
  WebToolHandler handler(tool, client);
  auto future =
      handler.call(serve::ServedRequest::tool_call(std::string(tool_name(tool)), arguments), {});
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;
  for (;;) {
    // The waker may run on another thread, so it sets the flag under the mutex. The mutex is not
    // held during poll, so a wake from inside poll can't deadlock.
    auto polled = future->poll([&] {
      std::lock_guard lock(mutex);
      wake = true;
      woken.notify_all();
    });
    if (polled) {
      // std::get throws if the answer is no tool call, which fails the test.
      auto outcome = std::move(*polled).take_ready();
      const auto* answer = outcome->as_answer();
      return std::get<serve::ServedAnswer::ToolCall>(answer->value).disposition;
    }
    std::unique_lock lock(mutex);
    // The flag remembers a wake that came before the wait, which then returns at once. The limit
    // of 20 seconds turns a lost wake into a failure instead of a hang.
    if (!woken.wait_for(lock, std::chrono::seconds(20), [&] { return wake; }))
      throw std::runtime_error("the call was never woken");
    // Cleared while the lock is held, so the next pending poll waits for a wake of its own.
    wake = false;
  }
}

// Expects exactly one output. With none, at() throws and the test fails there.
std::string success_text(const message::ToolDisposition& disposition) {
  const auto& success = std::get<message::ToolDisposition::Success>(disposition.value);
  EXPECT_EQ(success.output.size(), 1u);
  return std::get<message::Text>(success.output.at(0)).text;
}

// Returns a reference into the disposition. Tests that pass a temporary copy the error into a
// variable or use it within the same expression.
const message::ToolExecutionError& failure(const message::ToolDisposition& disposition) {
  return std::get<message::ToolDisposition::Error>(disposition.value).error;
}

TEST_F(MockGateway, a_search_is_one_request_with_the_arguments_as_a_string) {
  start(json::Value::parse(
      R"([{"body": {"content": [{"text": "a"}, {"type": "image"}, {"text": "b"}]}},
          {"body": {"content": "page text"}}])"));
  const auto gateway = client();
  // The image has no text and is skipped; the two texts are joined by a line break. The spaces
  // around "news" are gone from the body checked below.
  EXPECT_EQ(success_text(run_call(gateway, WebTool::search, R"({"query": "  news  "})")), "a\nb");
  // The arguments may also come as a list holding the field's value, here with a space at the end
  // that is trimmed.
  EXPECT_EQ(success_text(run_call(gateway, WebTool::fetch, R"(["https://example.com "])")),
            "page text");
  const auto requests = log();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/mcp/tool/execute");
  EXPECT_EQ(requests[0]["query"], "format=chat");
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer gw-key");
  EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
  // Compared as text, since the inner arguments must be a JSON string with escaped quotes and not
  // a nested object.
  EXPECT_EQ(requests[0]["body"],
            R"({"id":"web","type":"function","function":{"name":"exa-web_search_exa",)"
            R"("arguments":"{\"query\":\"news\",\"objective\":\"news\",\"numResults\":5}"}})");
  EXPECT_EQ(requests[1]["body"],
            R"({"id":"web","type":"function","function":{"name":"exa-web_fetch_exa",)"
            R"("arguments":"{\"urls\":[\"https://example.com\"],\"maxCharacters\":20000}"}})");
}

TEST_F(MockGateway, failed_answers_say_what_the_gateway_said) {
  start(json::Value::parse(
      R"([{"status": 402, "body": {"error": {"type": "budget_exceeded"}}},
          {"status": 402, "body": "not json"},
          {"status": 500, "body": ")" +
      std::string(1000, 'x') + R"("},
          {"status": 200, "body": "plain text", "headers": {"content-type": "text/plain"}}])"));
  // The four calls below take the scripted answers in order, so adding or moving a call shifts all
  // that follow.
  const auto gateway = client();
  const auto credits = run_call(gateway, WebTool::search, R"({"query": "a"})");
  EXPECT_EQ(failure(credits).kind, message::ToolErrorKind::rate_limited);
  EXPECT_EQ(failure(credits).message, credits_used_up_text);
  EXPECT_EQ(failure(credits).retryable, true);
  // Status 402 alone doesn't mean used-up credits. Without the budget_exceeded type the answer is
  // reported by status line and body.
  EXPECT_EQ(failure(run_call(gateway, WebTool::search, R"({"query": "a"})")).message,
            "the gateway answered 402 Payment Required: not json");
  // Of the 1000 characters in the body, the message quotes the first 300.
  const auto server = failure(run_call(gateway, WebTool::search, R"({"query": "a"})"));
  EXPECT_EQ(server.message,
            "the gateway answered 500 Internal Server Error: " + std::string(300, 'x'));
  EXPECT_EQ(server.kind, message::ToolErrorKind::provider);
  EXPECT_EQ(server.retryable, std::nullopt);
  const auto plain = failure(run_call(gateway, WebTool::fetch, R"({"url": "https://a"})"));
  EXPECT_TRUE(plain.message.starts_with("the gateway's answer couldn't be read: "))
      << plain.message;
}

TEST_F(MockGateway, a_stall_runs_out_as_a_network_failure) {
  start(json::Value::parse(R"([{"stall": true}])"));
  // The client's 400 ms are far below the 20 seconds run_call waits, so the failure comes from the
  // client and not from the test's own limit.
  const auto stalled = failure(run_call(client("k", std::chrono::milliseconds(400)),
                                        WebTool::search, R"({"query": "slow"})"));
  EXPECT_EQ(stalled.kind, message::ToolErrorKind::network);
  EXPECT_EQ(stalled.retryable, true);
  EXPECT_TRUE(stalled.message.starts_with("the gateway couldn't be reached: ")) << stalled.message;
}

TEST_F(MockGateway, a_redirect_is_not_followed_and_the_key_stays_home) {
  start(json::Value::parse(R"([{"redirect": "/elsewhere"}])"));
  const auto moved = failure(run_call(client(), WebTool::search, R"({"query": "a"})"));
  EXPECT_EQ(moved.message, "the gateway answered 302 Found: moved");
  EXPECT_EQ(moved.kind, message::ToolErrorKind::provider);
  // The log holds just the request that was answered with 302; nothing went on to the new address.
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(MockGateway, a_key_that_cannot_be_a_header_sends_nothing) {
  // An empty script is enough, as no request should arrive.
  start(json::Value::array());
  const auto refused =
      failure(run_call(client("line\nfeed-secret"), WebTool::search, R"({"query": "a"})"));
  EXPECT_EQ(refused.kind, message::ToolErrorKind::network);
  EXPECT_TRUE(refused.message.starts_with("the gateway couldn't be reached: ")) << refused.message;
  // The error text must not repeat the key, not even the part after the line break.
  EXPECT_EQ(refused.message.find("feed-secret"), std::string::npos);
  EXPECT_TRUE(log().empty());
}

}  // namespace
