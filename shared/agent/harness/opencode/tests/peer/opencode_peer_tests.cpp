// Chats on the OpenCode stand-in of tests/peers/opencode, found on PATH, driven by the ACP loop
// with OpenCode's description: the relay and the add-in's tools' pipe are the real ones, and the
// test plays the chat, answering the slide tool calls.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "agent/account/harnesses.h"
#include "agent/harness/opencode/opencode.h"
#include "async/runtime.h"
#include "child_fixture.h"
#include "event_text.h"
#include "missing_peer.h"
#include "scoped_env.h"

namespace corvella::agent::harness::opencode {
namespace {

namespace fs = std::filesystem;
namespace acp = transport::acp;
using namespace std::chrono_literals;

class OpenCodePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/ocp-XXXXXX";  // short: the tools' pipe lives under it
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    env_.set("PATH", (fs::path(CORVELLA_PEERS_DIR) / "opencode/bin").string() + ":/usr/bin:/bin")
        .set("USERPROFILE", std::nullopt)
        .set("XDG_RUNTIME_DIR", (root_ / "run").string())
        .set("CORVELLA_PEER_LOG", (root_ / "log").string())
        .set("CORVELLA_PEER_SCRIPT", (root_ / "script.json").string());
    script(
        R"({"turns":[[{"tool":"get_slide","arguments":{"slide":1}},{"words":"Slide 1: Sales."}]]})");
    account::reset_harnesses_for_tests();
    install_opencode_check();
    runtime_ = *async::Runtime::start({"corvella-acp", 1});
    state_.spec = &opencode_agent_spec();
    state_.system_prompt = "Make slides.";
    state_.tools = {{"get_slide", "Reads a slide.", json::Value::parse(R"({"type":"object"})")}};
    state_.hooks.relay_program = fs::path(CORVELLA_RELAY_PROGRAM);
    state_.hooks.stored_session = [this](const ChatContext&, std::string_view) { return stored_; };
    state_.hooks.save_session = [this](const ChatContext&, std::string_view, std::string_view id) {
      stored_ = std::string(id);
      return std::expected<void, std::string>();
    };
    context_.chat = {"chat-1", (root_ / "chat").string(), nullptr};
    context_.harness_id = std::string(opencode_harness_id);
    context_.web_search = web_;
    context_.compact_at = std::make_shared<std::atomic<std::uint32_t>>(0);
    context_.max_steps = std::make_shared<std::atomic<std::uint32_t>>(16);
  }
  void TearDown() override {
    asio::co_spawn(
        runtime_->executor(),
        [this]() -> asio::awaitable<void> {
          state_.connection.reset();
          co_return;
        },
        asio::use_future)
        .wait_for(10s);
    runtime_.reset();
    account::reset_harnesses_for_tests();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void script(const std::string& text) { std::ofstream(root_ / "script.json") << text; }
  std::string peer_log() { return cli_test::read_text(root_ / "log"); }
  json::Value written_config() {
    return json::Value::parse(cli_test::read_text(root_ / "chat/.opencode/opencode.json"));
  }

  // One message turn; tool calls are answered with "Slide 1: Sales", and the turn is stopped at
  // the first event that `stop_at` names. Gives the turn's events.
  std::vector<std::string> turn(std::string message, const std::string& stop_at = "") {
    auto running =
        asio::co_spawn(runtime_->executor(),
                       acp::acp_client_turn({TurnRequest::Message{std::move(message), {}}}, state_,
                                            context_, stop_.receiver),
                       asio::use_future);
    std::vector<std::string> seen;
    auto drain = [&] {
      while (auto event = events_.receiver.try_receive()) {
        seen.push_back(acp::testing::event_text(event->value));
        if (auto* call = std::get_if<HarnessEvent::ToolCall>(&event->value)) {
          std::move(call->reply).send(std::vector<ContentItem>{TextItem{"Slide 1: Sales"}});
        }
        if (!stop_at.empty() && seen.back().starts_with(stop_at)) stop_.sender.send(StopTurn{});
      }
    };
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (running.wait_for(5ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until) {
      drain();
    }
    if (running.wait_for(0s) != std::future_status::ready) {
      seen.push_back("timed out");
      return seen;
    }
    HarnessEvent end = running.get();
    drain();
    seen.push_back(acp::testing::event_text(end.value));
    return seen;
  }

  // The events without the log lines and the answers' rest signals (and, with `tools`, without
  // the tool calls and lines).
  static std::vector<std::string> words_and_end(std::vector<std::string> events,
                                                bool tools = false) {
    std::erase_if(events, [tools](const std::string& event) {
      return event.starts_with("Log ") || event.starts_with("AnswerRest ") ||
             (tools && event.starts_with("Tool"));
    });
    return events;
  }

  fs::path root_;
  test_support::ScopedEnv env_;
  async::RuntimeHandle runtime_;
  acp::AcpLoopState state_;
  async::Channel<HarnessEvent> events_ = async::channel<HarnessEvent>();
  async::Channel<StopTurn> stop_ = async::channel<StopTurn>();
  WebSearchCell web_ = std::make_shared<std::atomic<std::uint8_t>>(0);
  LoopContext context_{events_.sender, {}, "", nullptr, nullptr, nullptr};
  std::optional<std::string> stored_;
};

TEST_F(OpenCodePeer, the_check_reads_the_stand_ins_version_and_models) {
  auto found = find_opencode();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->status, "Found OpenCode 1.19.5, with 3 models.");
  EXPECT_EQ(found->models[2].note, "Free");
  EXPECT_EQ(found->models[3].maker, "OpenRouter");
  EXPECT_EQ(found->models[3].name, "anthropic/claude-sonnet");
}

TEST_F(OpenCodePeer, a_turn_runs_a_slide_tool_and_the_web_switch_rewrites_the_configuration) {
  auto events = turn("What is on slide 1?");
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  EXPECT_NE(std::find(events.begin(), events.end(), "ToolCall get_slide"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "Words Slide 1: Sales."), events.end());
  EXPECT_NE(peer_log().find(R"(tool reply ["Slide 1: Sales"])"), std::string::npos) << peer_log();
  EXPECT_EQ(written_config(),
            opencode_config_document({"notes", "search"}, "Make slides.", false, "1.19.5"));
  EXPECT_EQ(written_config()["agent"]["corvella"]["permission"].size(), 2u);
  ASSERT_TRUE(stored_);

  // With the web on, OpenCode starts again with the rewritten configuration and loads the chat's
  // session.
  web_->store(1);
  events = turn("And now?");
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  EXPECT_EQ(written_config()["agent"]["corvella"]["permission"].size(), 4u);
  const std::string log = peer_log();
  EXPECT_NE(log.find(R"("method":"session/load")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("webfetch":"allow")"), std::string::npos);
}

TEST_F(OpenCodePeer, a_session_opencode_no_longer_has_is_a_lost_conversation) {
  stored_ = "ses_gone";
  auto events = turn("Hello?");
  EXPECT_EQ(events.back(), std::string("Failed ") + opencode_agent_spec().gone_text)
      << ::testing::PrintToString(events);
}

TEST_F(OpenCodePeer, chunks_written_after_the_result_lengthen_their_own_answer_not_the_next) {
  // As OpenCode 1.2.27 writes most turns: the result, then the answer's last chunk, here naming
  // its message so that it is told apart however late it comes.
  script(R"({"message_ids":true,"turns":[[{"words":"Slide 1 "},)"
         R"({"late":"says Sales.","after_ms":40}],)"
         R"([{"pause_ms":200},{"words":"Slide 2 "},{"late":"says Costs.","after_ms":40}]]})");
  auto first = words_and_end(turn("What is on slide 1?"));
  EXPECT_EQ(first, (std::vector<std::string>{"Words Slide 1 ", "Done"}))
      << ::testing::PrintToString(first);
  // The next message at once: the first answer's last chunk comes while it runs.
  auto second = words_and_end(turn("And slide 2?"));
  EXPECT_EQ(second, (std::vector<std::string>{"LateWords says Sales.", "Words Slide 2 ", "Done"}))
      << ::testing::PrintToString(second);
  // Once the second's last chunk is written, the next prompt takes it as the second's first.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (peer_log().find(R"(late "says Costs.")") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  ASSERT_NE(peer_log().find(R"(late "says Costs.")"), std::string::npos)
      << "waited 10 s for the stand-in's second late chunk\n"
      << peer_log();
  auto third = words_and_end(turn("And again?"));
  ASSERT_FALSE(third.empty());
  EXPECT_EQ(third.front(), "LateWords says Costs.") << ::testing::PrintToString(third);
  EXPECT_EQ(third.back(), "Done") << ::testing::PrintToString(third);
}

TEST_F(OpenCodePeer, late_chunks_that_name_no_message_lengthen_their_own_answer) {
  // As OpenCode 1.1.53 to 1.3.x write a turn: no message named, the result, then the answer's
  // rest (in order, however late: a later prompt's chunks come after it). Each next message is
  // sent at once; the turn takes what its own answer stored, never the one before's tail.
  for (const int late_ms : {200, 400, 1000}) {
    SCOPED_TRACE(late_ms);
    state_.connection.reset();
    stored_.reset();
    const std::string after = std::to_string(late_ms);
    script(R"({"turns":[[{"words":"Slide 1 "},{"late":"says ","after_ms":)" + after +
           R"(},{"late":"Sales.","after_ms":20}],)"
           R"([{"words":"Slide 2 "},{"tool":"get_slide","arguments":{"slide":2}},)"
           R"({"words":"says "},{"late":"Costs.  \n","after_ms":)" +
           after + R"(}],[{"words":"Done."}]]})");
    auto first = words_and_end(turn("What is on slide 1?"), true);
    EXPECT_EQ(first, (std::vector<std::string>{"Words Slide 1 ", "Done"}))
        << ::testing::PrintToString(first);
    auto second = words_and_end(turn("And slide 2?"), true);
    EXPECT_EQ(second, (std::vector<std::string>{"LateWords says ", "LateWords Sales.",
                                                "Words Slide 2 ", "Words \n\nsays ", "Done"}))
        << ::testing::PrintToString(second);
    auto third = words_and_end(turn("And again?"), true);
    EXPECT_EQ(third, (std::vector<std::string>{"LateWords Costs.  \n", "Words Done.", "Done"}))
        << ::testing::PrintToString(third);
  }
}

TEST_F(OpenCodePeer, a_stop_while_the_answer_before_is_still_coming_writes_no_prompt) {
  script(R"({"turns":[[{"words":"Slide 1 "},{"late":"says Sales.","after_ms":1000}],)"
         R"([{"words":"Slide 2."}]]})");
  EXPECT_EQ(words_and_end(turn("What is on slide 1?")),
            (std::vector<std::string>{"Words Slide 1 ", "Done"}));
  // Stopped as it is sent: no prompt, and the answer before keeps its rest for the next one.
  stop_.sender.send(StopTurn{});
  EXPECT_EQ(words_and_end(turn("And slide 2?")), (std::vector<std::string>{"Stopped"}));
  auto next = words_and_end(turn("And slide 2, then?"));
  EXPECT_EQ(next, (std::vector<std::string>{"LateWords says Sales.", "Words Slide 2.", "Done"}))
      << ::testing::PrintToString(next);
  const std::string log = peer_log();
  EXPECT_EQ(log.find("And slide 2?"), std::string::npos) << log;
}

TEST_F(OpenCodePeer, a_chunk_written_after_a_stops_result_never_starts_the_next_turn) {
  // The stopped turn's result, then a last chunk of its answer; the next turn runs whole.
  script(
      R"({"message_ids":true,"turns":[[{"words":"Slide 1 "},{"until_cancel":true},)"
      R"({"late":"says Sales.","after_ms":40}],[{"pause_ms":200},{"words":"Slide 2 says Costs."}]]})");
  auto stopped = words_and_end(turn("What is on slide 1?", "Words Slide 1"));
  ASSERT_EQ(stopped.back(), "Stopped") << ::testing::PrintToString(stopped);
  EXPECT_NE(peer_log().find("cancel "), std::string::npos) << peer_log();
  // The next message at once: the stopped answer's chunk comes while it runs, and is dropped.
  auto next = turn("And slide 2?");
  EXPECT_EQ(words_and_end(next), (std::vector<std::string>{"Words Slide 2 says Costs.", "Done"}))
      << ::testing::PrintToString(next);
  EXPECT_NE(std::find_if(next.begin(), next.end(),
                         [](const std::string& event) {
                           return event.starts_with("Log ") &&
                                  event.find("dropped") != std::string::npos;
                         }),
            next.end())
      << ::testing::PrintToString(next);
  // Once more: the chat goes on as before.
  auto third = words_and_end(turn("And again?"));
  EXPECT_EQ(third, (std::vector<std::string>{"Words Slide 2 says Costs.", "Done"}))
      << ::testing::PrintToString(third);
}

// The published OpenCode reads an "opencode.json" of the folder it runs in: the check's model list
// is that of a chat's OpenCode, whatever folder the add-in's host runs in.
TEST(OpenCodePublished, an_opencode_json_in_the_hosts_folder_adds_no_picker_row) {
  const fs::path program =
      fs::path(CORVELLA_PEERS_DIR) / "node_modules/opencode-linux-x64/bin/opencode";
  if (!fs::exists(program)) {
    SKIP_OR_FAIL_WITHOUT_PEER("OpenCode is not installed in tests/peers (npm ci there)");
  }
  const fs::path root = test_support::scratch_folder("opencode-published-models");
  const fs::path host = root / "host";
  fs::create_directories(host);
  fs::create_directories(root / "bin");
  fs::create_symlink(program, root / "bin/opencode");
  fs::create_directories(root / "local/Corvella/chats");
  std::ofstream(host / "opencode.json")
      << R"({"provider": {"hostonly": {"npm": "@ai-sdk/openai-compatible", "name": "Host only",)"
         R"( "options": {"baseURL": "http://127.0.0.1:9/v1"},)"
         R"( "models": {"host-model": {"name": "Host model"}}}}})";
  // (OpenCode unpacks a library into the temporary folder at each start and leaves it there.)
  fs::create_directories(root / "tmp");
  test_support::ScopedEnv env{{"PATH", (root / "bin").string() + ":/usr/bin:/bin"},
                              {"TMPDIR", (root / "tmp").string()},
                              {"USERPROFILE", std::nullopt},
                              {"LOCALAPPDATA", (root / "local").string()},
                              {"HOME", (root / "home").string()},
                              {"XDG_CONFIG_HOME", (root / "home/.config").string()},
                              {"XDG_DATA_HOME", (root / "home/.local/share").string()},
                              {"XDG_STATE_HOME", (root / "home/.local/state").string()},
                              {"OPENCODE_DISABLE_AUTOUPDATE", "1"},
                              {"OPENCODE_DISABLE_MODELS_FETCH", "1"},
                              {"OPENCODE_DISABLE_DEFAULT_PLUGINS", "1"},
                              {"OPENCODE_PURE", "1"},
                              {"HTTP_PROXY", "http://127.0.0.1:9"},
                              {"HTTPS_PROXY", "http://127.0.0.1:9"}};
  // Run in that folder, the program lists the host's provider: the fixture is sound.
  auto listed = transport::cli::detail::spawn_cli_within(program, {"models"}, "", 30s, host);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_NE(listed->find("hostonly/host-model"), std::string::npos) << *listed;

  const fs::path before = fs::current_path();
  fs::current_path(host);
  auto found = detail::find_opencode_within(30s);
  fs::current_path(before);
  ASSERT_TRUE(found) << found.error();
  EXPECT_GT(found->models.size(), 1u);
  for (const auto& model : found->models)
    EXPECT_NE(model.id, "hostonly/host-model");
  EXPECT_TRUE(fs::is_empty(root / "local/Corvella/chats"));
}

}  // namespace
}  // namespace corvella::agent::harness::opencode
