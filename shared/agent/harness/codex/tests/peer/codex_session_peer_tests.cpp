// A chat's turns on the Codex stand-in of tests/peers/codex, found on PATH, with the chat's side
// played by the test: it answers the slide tool calls and sends the stops.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/chat/chat_store.h"
#include "agent/harness/codex/codex_check.h"
#include "agent/harness/codex/codex_session.h"
#include "async/task.h"
#include "child_fixture.h"
#include "codex_peer_env.h"
#include "event_text.h"
#include "scoped_env.h"

namespace corvella::agent::harness::codex {
namespace {

using namespace std::chrono_literals;
using transport::acp::testing::event_text;

bool codex_peer_running() {
  return std::system("pgrep -f 'peers/codex/[c]odex.mjs app-server' >/dev/null") == 0;
}

class CodexSessionPeer : public ::testing::Test {
 protected:
  CodexSessionPeer() : root_(test_support::scratch_folder("codex-session-peer")) {
    peer_test::use_codex_peer(env_, root_);
    script("{}");
    account::set_tool_check(3, find_codex);
    auto started = async::Runtime::start({"codex-tests", 1});
    if (started) runtime_ = std::move(*started);
    auto store = open_chat_store_in_memory();
    if (store) store_ = std::move(*store);
    auto [events, receiver] = async::channel<HarnessEvent>();
    events_.emplace(std::move(receiver));
    auto [stop_sender, stop_receiver] = async::channel<StopTurn>();
    stop_sender_.emplace(std::move(stop_sender));
    stop_.emplace(std::move(stop_receiver));
    context_.emplace(LoopContext{std::move(events),
                                 ChatContext{"c1", (root_ / "chat").string(), store_},
                                 "corvella.codex",
                                 std::make_shared<std::atomic<std::uint8_t>>(0),
                                 {},
                                 {}});
    state_.system_prompt = "You make slides.";
    state_.tools = std::make_shared<const std::vector<AgentToolSpec>>(std::vector<AgentToolSpec>{
        {"read_slide", "Reads a slide.", json::Value::parse(R"({"type":"object"})")}});
  }
  ~CodexSessionPeer() override {
    // The kept app server goes on the runtime it was started on.
    if (runtime_) {
      async::spawn(runtime_, drop_live()).wait();
    }
  }

  asio::awaitable<void> drop_live() {
    state_.live.reset();
    other_.live.reset();
    co_return;
  }

  void script(const std::string& text) { peer_test::write_peer_script(root_, text); }
  std::string peer_log() { return cli_test::read_text(root_ / "log"); }

  // Runs one turn; answers each tool call with "Slide 1: Sales" and calls `on_event` for each
  // event. Gives every event's text, the last being the turn's end.
  std::vector<std::string> turn(TurnRequest request, CodexLimits limits = {},
                                const std::function<void(const std::string&)>& on_event = {}) {
    auto task = async::spawn(
        runtime_, run_codex_session(std::move(request), *running_, *context_, *stop_, limits));
    std::vector<std::string> seen;
    auto drain = [&] {
      while (auto event = events_->try_receive()) {
        seen.push_back(event_text(event->value));
        if (auto* call = std::get_if<HarnessEvent::ToolCall>(&event->value)) {
          seen.back() += " " + json::write(call->arguments);
          std::move(call->reply).send(std::vector<ContentItem>{TextItem{"Slide 1: Sales"}});
        }
        if (on_event) on_event(seen.back());
      }
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!task.ready() && std::chrono::steady_clock::now() < deadline) {
      drain();
      std::this_thread::sleep_for(5ms);
    }
    auto end = task.wait();
    drain();
    if (end) seen.push_back(event_text(end->value));
    return seen;
  }

  static TurnRequest message(std::string text) {
    return {TurnRequest::Message{std::move(text), {}}};
  }
  void stop() { stop_sender_->send(StopTurn{}); }

  std::filesystem::path root_;
  test_support::ScopedEnv env_;
  async::RuntimeHandle runtime_;
  std::shared_ptr<ChatStore> store_;
  std::optional<async::Receiver<HarnessEvent>> events_;
  std::optional<async::Sender<StopTurn>> stop_sender_;
  std::optional<async::Receiver<StopTurn>> stop_;
  std::optional<LoopContext> context_;
  CodexState state_;
  // A second window's session of the same chat, and the session `turn` runs.
  CodexState other_;
  CodexState* running_ = &state_;
};

std::size_t line_at(const std::string& log, const std::string& text) {
  const auto at = log.find(text);
  EXPECT_NE(at, std::string::npos) << text << "\n" << log;
  return at;
}

TEST_F(CodexSessionPeer, turns_start_keep_and_restart_the_app_server_on_the_chat_thread) {
  ASSERT_TRUE(runtime_ && store_);
  script(R"({"turns":[[{"reasoning":"Looking"},{"words":"Slide one "},
    {"tool":"read_slide","arguments":{"slide":1}},{"approval":true},{"webSearch":"sales"},
    {"words":"  shows sales."}],[{"words":"Again."}]]})");
  TurnRequest first{TurnRequest::Message{"What is on slide 1?", {{"a.png", "PNG!", false}}}};
  const auto events = turn(std::move(first));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "Done");
  const std::vector<std::string> expected_tail = {
      "Thinking \n\n",
      "Thinking Looking",
      "Words Slide one ",
      R"(ToolCall read_slide {"slide":1})",
  };
  auto thinking = std::find(events.begin(), events.end(), "Thinking \n\n");
  ASSERT_NE(thinking, events.end());
  EXPECT_TRUE(std::equal(expected_tail.begin(), expected_tail.end(), thinking));
  EXPECT_NE(std::find_if(events.begin(), events.end(),
                         [](const std::string& text) {
                           return text.starts_with("ToolLine done item-") &&
                                  text.ends_with(R"(web_search [2 results] {"query":"sales"})");
                         }),
            events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "Words \n\nshows sales."), events.end())
      << ::testing::PrintToString(events);

  const std::string log = peer_log();
  const auto initialize = line_at(log, R"(read {"id":1,"method":"initialize")");
  const auto initialized = line_at(log, R"(read {"method":"initialized"})");
  const auto config = line_at(log, R"(read {"id":2,"method":"config/read","params":{"cwd":")");
  const auto start = line_at(
      log,
      R"(read {"id":3,"method":"thread/start","params":{"cwd":")" + (root_ / "chat").string() +
          R"(","approvalPolicy":"never","sandbox":"read-only","baseInstructions":"You make slides.","config":{},"environments":[],"dynamicTools":[{"type":"function","name":"read_slide","description":"Reads a slide.","inputSchema":{"type":"object"}}]}})");
  const auto turn_start =
      line_at(log, R"(read {"id":4,"method":"turn/start","params":{"threadId":")");
  EXPECT_LT(initialize, initialized);
  EXPECT_LT(initialized, config);
  EXPECT_LT(config, start);
  EXPECT_LT(start, turn_start);
  line_at(
      log,
      R"("input":[{"type":"text","text":"What is on slide 1?","text_elements":[]},{"type":"image","url":"data:image/png;base64,UE5HIQ=="}]}})");
  line_at(
      log,
      R"(tool reply {"result":{"contentItems":[{"type":"inputText","text":"Slide 1: Sales"}],"success":true}})");
  line_at(log,
          R"(approval reply {"error":{"code":-32601,"message":"Corvella doesn't allow this."}})");
  const auto thread = stored_harness_session(*store_, "c1", "corvella.codex");
  ASSERT_TRUE(thread);

  // The same child serves the next turn with the next id.
  EXPECT_EQ(turn(message("And now?")).back(), "Done");
  EXPECT_NE(peer_log().find(R"(read {"id":5,"method":"turn/start")"), std::string::npos);

  // Web search on: a new child that resumes the stored thread.
  context_->web_search->store(1);
  const auto restarted = turn(message("Search"));
  EXPECT_EQ(restarted.front(), "Log restarting Codex with web search on");
  EXPECT_EQ(restarted.back(), "Done");
  line_at(peer_log(), R"("method":"thread/resume","params":{"cwd":")");
  line_at(peer_log(), R"("threadId":")" + *thread + R"("}})");
  line_at(peer_log(), R"(web_search=\"live\")");
}

// One saved chat open in two windows: the second's Codex is told the thread has an active writer,
// and the chat says so (its conversation is intact); once the first window closes, the second
// goes on with the same thread.
TEST_F(CodexSessionPeer, a_chat_open_in_another_window_is_in_use_not_lost) {
  ASSERT_TRUE(runtime_ && store_);
  EXPECT_EQ(turn(message("Hi")).back(), "Done");
  const auto thread = stored_harness_session(*store_, "c1", "corvella.codex");
  ASSERT_TRUE(thread);
  other_.system_prompt = state_.system_prompt;
  other_.tools = state_.tools;
  running_ = &other_;
  EXPECT_EQ(turn(message("Hi again")).back(),
            "Failed Codex has this chat open in another window: close it there, or try again.");
  EXPECT_FALSE(other_.live);
  // The first window closes; the second tries again.
  running_ = &state_;
  async::spawn(runtime_, drop_live()).wait();
  running_ = &other_;
  EXPECT_EQ(turn(message("Hi again")).back(), "Done");
  EXPECT_EQ(stored_harness_session(*store_, "c1", "corvella.codex"), thread);
  // Any other refusal is told with Codex's reason.
  async::spawn(runtime_, drop_live()).wait();
  script(R"({"fail":{"thread/resume":{"code":-32603,"message":"sandbox policy refused"}}})");
  EXPECT_EQ(turn(message("Hi")).back(),
            "Failed Codex couldn't open this chat's conversation.\nsandbox policy refused");
}

TEST_F(CodexSessionPeer, failures_and_stops) {
  ASSERT_TRUE(runtime_ && store_);
  // A stored thread the app server no longer has.
  save_harness_session(*store_, "c1", "corvella.codex", "gone-thread", [](std::string) {});
  EXPECT_EQ(turn(message("Hi")).back(),
            "Failed Codex no longer has this chat's conversation on this computer, so it can't go "
            "on. Start a new chat.");
  EXPECT_FALSE(state_.live);
  // One that a release updated since the chat began refuses in words of its own: the same.
  context_->chat.chat_id = "c1b";
  save_harness_session(*store_, "c1b", "corvella.codex", "old-thread", [](std::string) {});
  script(R"({"fail":{"thread/resume":{"code":-32603,"message":"failed to read the rollout"}}})");
  EXPECT_EQ(turn(message("Hi")).back(),
            "Failed Codex no longer has this chat's conversation on this computer, so it can't go "
            "on. Start a new chat.");
  EXPECT_FALSE(state_.live);

  // An app server that ends in mid-turn: its standard-error lines explain it.
  context_->chat.chat_id = "c2";
  script(R"({"turns":[[{"words":"Hal"},{"exit":3,"stderr":["panic: out of cheese"]}]]})");
  auto ended = turn(message("Hi"));
  EXPECT_EQ(ended.back(), "Failed Codex stopped unexpectedly.\npanic: out of cheese");
  EXPECT_FALSE(state_.live);

  // A turn request refused for a limit keeps the child.
  script(R"({"fail":{"turn/start":{"code":-1,"message":"429 Too Many Requests"}}})");
  EXPECT_EQ(turn(message("Hi")).back(),
            "Failed Codex is busy, or your ChatGPT usage limit is reached for now.\n429 Too Many "
            "Requests");
  EXPECT_TRUE(state_.live);

  // A stop: the interrupt ends the slow turn.
  script(R"({"turns":[[{"words":"Working"},{"sleep":30000},{"words":"never"}]]})");
  state_.live.reset();
  auto stopped = turn(message("Slow"), {}, [this](const std::string& text) {
    if (text == "Words Working") stop();
  });
  EXPECT_EQ(stopped.back(), "Stopped");
  line_at(peer_log(), R"("method":"turn/interrupt","params":{"threadId":")");

  // A stop pressed before Codex has started the turn is held until "turn/started": Codex refuses
  // an earlier interrupt, and the app server stays.
  script(R"({"startDelay":400,"turns":[[{"words":"Working"},{"sleep":30000},{"words":"never"}]]})");
  async::spawn(runtime_, drop_live()).wait();
  std::chrono::steady_clock::time_point pressed;
  auto early = turn(message("Slow"), {15s, 10s}, [&](const std::string& text) {
    if (!text.starts_with("Log Codex thread")) return;
    pressed = std::chrono::steady_clock::now();
    stop();
  });
  EXPECT_EQ(early.back(), "Stopped") << ::testing::PrintToString(early);
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 2s);
  EXPECT_TRUE(state_.live);
  EXPECT_EQ(peer_log().find("interrupt refused"), std::string::npos) << peer_log();

  // A stop the app server ignores: its group is ended once the limit has passed.
  script(R"({"turns":[[{"ignoreInterrupt":true},{"words":"Working"},{"sleep":30000}]]})");
  async::spawn(runtime_, drop_live()).wait();
  auto ignored = turn(message("Slow"), {15s, 300ms}, [this](const std::string& text) {
    if (text == "Words Working") stop();
  });
  EXPECT_EQ(ignored.back(), "Stopped");
  EXPECT_FALSE(state_.live);
  EXPECT_TRUE(cli_test::eventually([] { return !codex_peer_running(); }));

  // Start-up requests that are never answered share one limit.
  script(R"({"hang":"thread/resume"})");
  EXPECT_EQ(turn(message("Hi"), {500ms, 10s}).back(),
            "Failed Codex stopped unexpectedly.\nits app server didn't answer within 15 seconds");
  EXPECT_TRUE(cli_test::eventually([] { return !codex_peer_running(); }));
}

TEST_F(CodexSessionPeer, compactions_through_the_loop_step) {
  ASSERT_TRUE(runtime_ && store_);
  account::HarnessStart start;
  start.kind = 3;
  start.system_prompt = "You make slides.";
  auto compact = [&] {
    // A chat of its own each time, so that its app server reads the script anew.
    auto parts = codex_tool_loop(start);
    if (!parts) return std::vector<std::string>{parts.error()};
    context_->summarized = false;
    auto task = async::spawn(runtime_, parts->step({TurnRequest::Compact{""}}, *context_, *stop_));
    auto end = task.wait();
    std::vector<std::string> seen;
    while (auto event = events_->try_receive())
      seen.push_back(event_text(event->value));
    if (end) seen.push_back(event_text(end->value));
    auto drop = [](account::ToolLoopParts) -> asio::awaitable<void> { co_return; };
    async::spawn(runtime_, drop(std::move(*parts))).wait();
    return seen;
  };
  // Codex compacts: one Summarized, from the notice.
  auto done = compact();
  EXPECT_EQ(std::count(done.begin(), done.end(), "Summarized true"), 1);
  EXPECT_EQ(done.back(), "CompactResult");
  line_at(peer_log(), R"("method":"thread/compact/start","params":{"threadId":")");
  // Nothing to compact: the step still tells the chat it was not compacted.
  script(R"({"compaction":[]})");
  auto nothing = compact();
  ASSERT_GE(nothing.size(), 2u);
  EXPECT_EQ(nothing[nothing.size() - 2], "Summarized false");
  EXPECT_EQ(nothing.back(), "CompactResult Nothing to compress yet.");
}

}  // namespace
}  // namespace corvella::agent::harness::codex
