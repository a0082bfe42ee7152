// The Copilot check and a chat's turns on the Copilot stand-in of tests/peers/copilot, found on
// PATH, with the chat's side played by the test: it answers the slide tool calls and sends the
// stops. The sessions are kept in the chat store as a chat's are.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/chat/chat_store.h"
#include "agent/harness/check_cache.h"
#include "agent/harness/copilot/copilot_check.h"
#include "agent/harness/copilot/copilot_session.h"
#include "async/task.h"
#include "child_fixture.h"
#include "event_text.h"
#include "scoped_env.h"

namespace corvella::agent::harness::copilot {
namespace {

using namespace std::chrono_literals;
using transport::acp::testing::event_text;

// The brackets keep the search from finding itself: the shell that system starts has
// "[c]opilot.mjs" in its command line, which the pattern, meaning "copilot.mjs", doesn't match.
// The status is 0 when a process was found.
bool copilot_peer_running() {
  return std::system("pgrep -f 'peers/copilot/[c]opilot.mjs --headless' >/dev/null") == 0;
}

// Polls for up to 5 s, because a program that was told to end may still be in the process list for
// a moment.
bool no_peer_left(const std::filesystem::path&) {
  return cli_test::eventually([] { return !copilot_peer_running(); }, 5s);
}

class CopilotPeer : public ::testing::Test {
 protected:
  CopilotPeer() : root_(test_support::scratch_folder("copilot-peer")) {
    std::filesystem::create_directories(root_);
    const auto bin = std::filesystem::path(CORVELLA_PEERS_DIR) / "copilot/bin";
    env_.set("PATH", bin.string() + ":/usr/bin:/bin")
        .set("COPILOT_HOME", (root_ / "home").string())
        .set("LOCALAPPDATA", std::nullopt)
        .set("CORVELLA_PEER_LOG", (root_ / "log").string())
        .set("CORVELLA_PEER_SCRIPT", (root_ / "script.json").string());
    // An empty script is written at once, so that the file exists for a test that sets none. The
    // folder has to be there first.
    script("{}");
    account::reset_harnesses_for_tests();
    // Comes after the reset, so this registration is the one in force when a turn asks for the
    // check.
    account::set_tool_check(copilot_kind, find_copilot);
    // A failed start leaves runtime_ empty. The ASSERT macros can't be used in a constructor, so a
    // test that wants to stop cleanly checks runtime_ and store_ itself.
    auto started = async::Runtime::start({"copilot-tests", 1});
    if (started) runtime_ = std::move(*started);
    auto store = open_chat_store_in_memory();
    if (store) store_ = std::move(*store);
    auto [events, receiver] = async::channel<HarnessEvent>();
    events_.emplace(std::move(receiver));
    auto [stop_sender, stop_receiver] = async::channel<StopTurn>();
    stop_sender_.emplace(std::move(stop_sender));
    stop_.emplace(std::move(stop_receiver));
    // Shared with context_, so a value the test stores here is seen by the next turn. 0 is off,
    // and 1 turns the web on.
    web_ = std::make_shared<std::atomic<std::uint8_t>>(0);
    context_.emplace(LoopContext{std::move(events),
                                 ChatContext{"c1", (root_ / "chat").string(), store_},
                                 "corvella.copilot",
                                 web_,
                                 {},
                                 {}});
    // Set once for the whole test; state_ is handed to turn after turn, and its live member holds
    // the open session between them.
    state_.system_prompt = "You make slides.";
    state_.tools = std::make_shared<const std::vector<AgentToolSpec>>(std::vector<AgentToolSpec>{
        {"get_slide", "Reads a slide.", json::Value::parse(R"({"type":"object"})")}});
  }
  ~CopilotPeer() override {
    // Closes a session the test left open while the runtime and the other members still exist, and
    // waits for it, so that the program doesn't run on into the next test. Without a runtime
    // nothing can have been opened.
    if (runtime_) async::spawn(runtime_, drop_live()).wait();
    account::reset_harnesses_for_tests();
  }

  // Does nothing without a live session, so a test may call it and leave the destructor to call it
  // again. It uses the fixture's members while it runs, which is why callers wait for it.
  asio::awaitable<void> drop_live() {
    if (state_.live) {
      // The session is moved out and state_.live cleared before the first await, so the state
      // doesn't point to a session that is being closed.
      CopilotSession live = std::move(*state_.live);
      state_.live.reset();
      auto closing = close_copilot_session(std::move(live));
      co_await std::move(closing);
    }
  }

  // Replaces the whole script. The temporary stream is closed at the end of the statement, so the
  // text is on disk before the next program can be started.
  void script(const std::string& text) { std::ofstream(root_ / "script.json") << text; }
  // The log grows over all the programs a test starts, so a text found in it may come from an
  // earlier one.
  std::string peer_log() { return cli_test::read_text(root_ / "log"); }

  struct StoppedTurn {
    std::string end;  // the text of the turn's end
    std::chrono::steady_clock::duration after_press{};
  };

  // Starts a turn, presses stop once the program has been sent `method`, and gives how the turn
  // ended and how long after the press.
  StoppedTurn stop_once_sent(const std::string& method) {
    // The turn works on the fixture's own state, context and stop channel, so this method must not
    // return before the task has ended.
    auto task = async::spawn(runtime_, copilot_turn(message("Hi"), state_, *context_, *stop_));
    // The closing quote is part of the text looked for, so a method whose name merely begins the
    // same way isn't taken for this one.
    const std::string sent = R"("method":")" + method + '"';
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (peer_log().find(sent) == std::string::npos && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    // Notes the failure and goes on: the stop is still sent and the task still awaited, so the
    // turn isn't left running on the fixture.
    EXPECT_NE(peer_log().find(sent), std::string::npos) << method << " was never sent";
    // Taken before the stop is sent, so the measured time includes its delivery.
    const auto pressed = std::chrono::steady_clock::now();
    stop_sender_->send(StopTurn{});
    while (!task.ready() && std::chrono::steady_clock::now() < pressed + 10s)
      std::this_thread::sleep_for(5ms);
    // Measured before wait is called. The loop above looks every 5 ms, so the time can be slightly
    // longer than the turn really took.
    StoppedTurn stopped{"", std::chrono::steady_clock::now() - pressed};
    auto end = task.wait();
    EXPECT_TRUE(end);
    if (end) stopped.end = event_text(end->value);
    return stopped;
  }

  // Runs one turn; answers each tool call with "Slide 1: Sales" and stops the turn at the first
  // event that `stop_at` names. Gives every event's text, the last being the turn's end.
  std::vector<std::string> turn(TurnRequest request, CopilotLimits limits = {},
                                const std::string& stop_at = "") {
    auto task =
        async::spawn(runtime_, copilot_turn(std::move(request), state_, *context_, *stop_, limits));
    std::vector<std::string> seen;
    // Runs during the turn and once more after it, since events can arrive between the last look
    // and the end.
    auto drain = [&] {
      while (auto event = events_->try_receive()) {
        seen.push_back(event_text(event->value));
        // The turn waits for the reply, so a call left unanswered would hold it up. The arguments
        // are added to the event's text first, which lets a test look for "ToolCall get_slide"
        // together with its JSON.
        if (auto* call = std::get_if<HarnessEvent::ToolCall>(&event->value)) {
          seen.back() += " " + json::write(call->arguments);
          std::move(call->reply).send(std::vector<ContentItem>{TextItem{"Slide 1: Sales"}});
        }
        // The test for an empty stop_at is needed because starts_with("") is true for any text and
        // would stop the turn at its first event.
        if (!stop_at.empty() && seen.back().starts_with(stop_at)) stop_sender_->send(StopTurn{});
      }
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!task.ready() && std::chrono::steady_clock::now() < deadline) {
      drain();
      std::this_thread::sleep_for(5ms);
    }
    auto end = task.wait();
    drain();
    // Added after the last drain, so that back() is the turn's end, as the tests expect.
    if (end) seen.push_back(event_text(end->value));
    return seen;
  }

  static TurnRequest message(std::string text) {
    return {TurnRequest::Message{std::move(text), {}}};
  }
  // Matches a whole event text, not a part of it.
  static bool has(const std::vector<std::string>& events, const std::string& text) {
    return std::find(events.begin(), events.end(), text) != events.end();
  }
  static std::size_t count(const std::string& log, const std::string& text) {
    std::size_t found = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++found;
    return found;
  }

  // Members are destroyed from the last to the first: the state, the context and the channel ends
  // go before the runtime, and the runtime before the environment settings.
  std::filesystem::path root_;
  test_support::ScopedEnv env_;
  async::RuntimeHandle runtime_;
  std::shared_ptr<ChatStore> store_;
  std::optional<async::Receiver<HarnessEvent>> events_;
  std::optional<async::Sender<StopTurn>> stop_sender_;
  std::optional<async::Receiver<StopTurn>> stop_;
  WebSearchCell web_;
  std::optional<LoopContext> context_;
  CopilotState state_;
};

TEST_F(CopilotPeer, the_check_finds_the_program_its_login_and_models) {
  auto found = find_copilot();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->path, std::filesystem::path(CORVELLA_PEERS_DIR) / "copilot/bin/copilot");
  EXPECT_EQ(found->version, "1.2.3");
  EXPECT_EQ(found->status, "Found GitHub Copilot 1.2.3, signed in as octocat.");
  // The row named "Default" comes before the program's own model and has a window too, so a chat
  // without a chosen model has one to reckon with.
  ASSERT_EQ(found->models.size(), 2u);
  EXPECT_EQ(found->models[0].name, "Default");
  EXPECT_EQ(found->models[0].window, 200000u);
  EXPECT_EQ(found->models[1].id, "gpt-5");
  const std::string log = peer_log();
  EXPECT_NE(log.find(R"(argv ["--headless","--stdio"])"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("method":"auth.getStatus","params":{})"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("method":"models.list","params":{})"), std::string::npos) << log;
  // The check must end the server it started; nothing else in this test would.
  EXPECT_TRUE(no_peer_left(root_));
}

TEST_F(CopilotPeer, a_signed_out_program_gives_the_sign_in_text_and_a_silent_one_times_out) {
  script(R"({"auth":{"isAuthenticated":false,"login":null}})");
  EXPECT_EQ(find_copilot().error(), copilot_sign_in_text);
  // Through a chat's turn: the check's text is the turn's failure.
  auto events = turn(message("Hi"));
  EXPECT_EQ(events.back(), std::string("Failed ") + std::string(copilot_sign_in_text));

  script(R"({"hang":"models.list"})");
  // Short limits, so that the unanswered request turns into an error soon. The second line of the
  // text says that it was the server that didn't answer.
  auto hung = detail::find_copilot_within(15s, 500ms);
  EXPECT_EQ(hung.error(), "GitHub Copilot stopped unexpectedly.\nits server didn't answer");
  // A program of another protocol version, or one without "ping", says so at once.
  script(R"({"protocolVersion":2})");
  EXPECT_EQ(find_copilot().error(), copilot_protocol_text("1.2.3", 2));
  script(R"({"protocolVersion":4})");
  EXPECT_EQ(find_copilot().error(), copilot_protocol_text("1.2.3", 4));
  // A null version is handled like a missing one and gives the "too old" text.
  script(R"({"protocolVersion":null})");
  EXPECT_EQ(find_copilot().error(), copilot_protocol_text("1.2.3", std::nullopt));
  // Here the program hangs when asked for its version, before any server is involved, so just the
  // first line of the error is compared.
  script(R"({"versionHangs":true})");
  hung = detail::find_copilot_within(300ms, 500ms);
  EXPECT_TRUE(hung.error().starts_with("GitHub Copilot stopped unexpectedly.\n")) << hung.error();
  EXPECT_TRUE(no_peer_left(root_));
}

TEST_F(CopilotPeer, a_program_older_than_the_floor_is_refused_before_its_server_runs) {
  // Copilot 0.0.382 knows no "--headless"; 0.0.420 speaks protocol version 2.
  for (const char* version : {"0.0.382", "0.0.420"}) {
    SCOPED_TRACE(version);
    // The log is removed for each version, so that finding no "--headless" below speaks for this
    // program alone.
    std::filesystem::remove(root_ / "log");
    script(std::string(R"({"version":")") + version + R"("})");
    EXPECT_EQ(
        find_copilot().error(),
        std::string("GitHub Copilot ") + version +
            " is too old for Corvella: update it with npm install -g @github/copilot@latest.");
    const std::string log = peer_log();
    EXPECT_NE(log.find(R"(argv ["--version"])"), std::string::npos) << log;
    EXPECT_EQ(log.find("--headless"), std::string::npos) << log;
  }
  // The lowest version accepted here, given inside a sentence and followed by a full stop: the
  // number has to be picked out of the text, without the last dot.
  script(R"({"version":"GitHub Copilot CLI 0.0.423."})");
  EXPECT_TRUE(find_copilot());
  EXPECT_TRUE(no_peer_left(root_));
}

TEST_F(CopilotPeer, turns_keep_the_session_run_tools_and_reopen_it_for_the_web_switch) {
  // Shows a failed setup as such; the turns below need the runtime to run on and the store to keep
  // the session's id.
  ASSERT_TRUE(runtime_ && store_);
  // The first turn mixes words, a tool call and two permission requests; the second list belongs
  // to the second turn of the same program.
  script(R"({"turns":[[{"reasoning":"Looking"},{"words":"Slide one "},
    {"tool":"get_slide","arguments":{"slide":1}},{"permission":"shell"},{"permission":"url"},
    {"words":"  shows sales."}],[{"words":"Again."}]]})");
  TurnRequest first{TurnRequest::Message{"What is on slide 1?", {{"a.jpg", "\xFF\xD8jpeg", true}}}};
  auto events = turn(std::move(first));
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
  EXPECT_TRUE(has(events, R"(ToolCall get_slide {"slide":1})"));
  EXPECT_TRUE(has(events, "Thinking Looking"));
  // The leading spaces are dropped and a blank line put in, because a tool ran since "Slide one ".
  EXPECT_TRUE(has(events, "Words \n\nshows sales.")) << ::testing::PrintToString(events);
  auto session = std::find_if(events.begin(), events.end(), [](const std::string& text) {
    return text.starts_with("Log Copilot session ");
  });
  ASSERT_NE(session, events.end());
  const std::string id = session->substr(std::string("Log Copilot session ").size());
  // The id shown in the log event must be the one stored for this chat and harness, since the
  // reopening below resumes from the stored id.
  EXPECT_EQ(stored_harness_session(*store_, "c1", "corvella.copilot"), id);
  std::string log = peer_log();
  EXPECT_NE(log.find(R"(tool reply "Slide 1: Sales")"), std::string::npos) << log;
  EXPECT_NE(
      log.find(R"(permission shell {"kind":"reject","feedback":"Corvella doesn't allow this."})"),
      std::string::npos);
  EXPECT_NE(log.find(R"(permission url {"kind":"reject",)"), std::string::npos);
  EXPECT_NE(log.find(R"("attachments":[{"type":"blob","data":")"), std::string::npos);
  EXPECT_NE(log.find(R"("mimeType":"image/jpeg","displayName":"a.jpg"}])"), std::string::npos);
  EXPECT_NE(log.find(R"("availableTools":["get_slide"])"), std::string::npos);

  // The second turn runs on the same program, without a new session.
  events = turn(message("Again?"));
  EXPECT_EQ(events.back(), "Done");
  // A session is logged when it is opened, so no such line means that the live one was used again.
  EXPECT_FALSE(std::any_of(events.begin(), events.end(), [](const std::string& text) {
    return text.starts_with("Log Copilot session");
  }));
  EXPECT_EQ(count(peer_log(), R"(argv ["--headless","--stdio"])"),
            2u);  // the check's and the chat's

  // The web switch reopens the session in a new program, resuming the stored id.
  web_->store(1);
  // The reopened session runs in a new program, which reads this script from its first turn.
  script(
      R"({"turns":[[{"webFetch":"https://example.com"},{"permission":"url"},{"words":"Read."}]]})");
  events = turn(message("Read the page."));
  EXPECT_EQ(events.back(), "Done");
  EXPECT_EQ(events.front(), "Log reopening Copilot's session with web search on");
  EXPECT_TRUE(has(events, R"(ToolLine running fetch_1 web_fetch [] {"url":"https://example.com"})"))
      << ::testing::PrintToString(events);
  log = peer_log();
  // The old session is closed in its program before the new one resumes it.
  EXPECT_NE(log.find(R"("method":"session.destroy")"), std::string::npos);
  EXPECT_NE(log.find(R"("method":"session.resume","params":{"sessionId":")" + id),
            std::string::npos);
  EXPECT_NE(log.find(R"("availableTools":["get_slide","web_fetch"])"), std::string::npos);
  EXPECT_NE(log.find(R"(permission url {"kind":"approve-once"})"), std::string::npos);
  // The session stays live after a turn, so it has to be closed before asking whether a program is
  // left.
  async::spawn(runtime_, drop_live()).wait();
  EXPECT_TRUE(no_peer_left(root_));
}

TEST_F(CopilotPeer, compactions_with_nothing_to_compress_and_stopped) {
  script(R"({"compact":{"success":true,"messagesRemoved":0,"tokensRemoved":0}})");
  // Instructions made of spaces count as none, so the request must not have a customInstructions
  // key. Zero messages removed is told to the user as nothing to compress, not as a failure.
  auto events = turn({TurnRequest::Compact{"  "}});
  EXPECT_EQ(events.back(), "CompactResult Nothing to compress yet.");
  EXPECT_NE(peer_log().find(R"("method":"session.history.compact","params":{"sessionId":")"),
            std::string::npos);
  EXPECT_EQ(peer_log().find("customInstructions"), std::string::npos);

  // Closed so that the next turn starts a program that reads the new script, and so that opening
  // the session gives the log line at which the stop is sent.
  async::spawn(runtime_, drop_live()).wait();
  script(R"({"compactHangs":true})");
  events = turn({TurnRequest::Compact{"Keep the numbers."}}, {}, "Log Copilot session");
  // A stopped compaction ends with a compaction result of its own, not with "Stopped", and the
  // program is told through abortManualCompaction.
  EXPECT_EQ(events.back(), "CompactResult stopped by the user");
  const std::string log = peer_log();
  EXPECT_NE(log.find(R"("customInstructions":"Keep the numbers.")"), std::string::npos);
  EXPECT_NE(log.find(R"("method":"session.history.abortManualCompaction")"), std::string::npos);
}

TEST_F(CopilotPeer, a_lost_conversation_and_a_program_that_ends) {
  ASSERT_TRUE(save_harness_session(*store_, "c1", "corvella.copilot", "gone-id", {}));
  auto events = turn(message("Hi"));
  EXPECT_EQ(events.back(), std::string("Failed ") + std::string(copilot_lost_text));
  EXPECT_FALSE(state_.live);
  EXPECT_TRUE(no_peer_left(root_));
  // A release that can't read the session an older one kept refuses it in words of its own.
  script(R"({"resumeError":"failed to load session events"})");
  // Relies on the id still being stored after the first failure: the turn has to resume again to
  // meet the scripted error.
  events = turn(message("Hi"));
  EXPECT_EQ(events.back(), std::string("Failed ") + std::string(copilot_lost_text));
  EXPECT_FALSE(state_.live);
  script("{}");

  store_ = nullptr;
  // The fixture and the context each hold the store, and the turn reads the context's, so clearing
  // store_ alone would change nothing for it.
  context_->chat.store = nullptr;  // a chat without a store keeps no session
  script(R"({"turns":[[{"words":"Bye"},{"exit":1}],[{"words":"Back."}]]})");
  events = turn(message("Go away"));
  EXPECT_EQ(events.back(),
            "Failed GitHub Copilot stopped unexpectedly.\nits server closed the connection");
  EXPECT_FALSE(state_.live);
  script("{}");
  // The ended program left no live session, so this turn has to start another one, and it does so
  // without a stored id.
  events = turn(message("Again"));
  EXPECT_EQ(events.back(), "Done") << ::testing::PrintToString(events);
}

TEST_F(CopilotPeer, an_ignored_stop_closes_the_session_and_a_silent_program_is_ended) {
  script(R"({"deaf":true,"hang":"session.destroy",
    "turns":[[{"words":"Working"},{"ignoreAbort":true},{"sleep":60000}]]})");
  CopilotLimits limits;
  limits.stop = 300ms;
  limits.close = 300ms;
  auto events = turn(message("Slow"), limits, "Words Working");
  // The user's stop stays the outcome, although the program never confirmed it.
  EXPECT_EQ(events.back(), "Stopped") << ::testing::PrintToString(events);
  EXPECT_TRUE(has(events, "Log Copilot didn't end the stopped turn; closing its session"));
  EXPECT_FALSE(state_.live);
  EXPECT_TRUE(no_peer_left(root_));
  const std::string log = peer_log();
  EXPECT_NE(log.find(R"("method":"session.abort")"), std::string::npos);
  // The abort is sent once, even though the program doesn't react to it.
  EXPECT_EQ(count(log, R"("method":"session.abort")"), 1u);

  // The next turn opens a new session on the stored id.
  script(R"({"turns":[[{"words":"Back."}]]})");
  events = turn(message("Again"), limits);
  EXPECT_EQ(events.back(), "Done");
  // Closing the session by force doesn't lose the conversation: its id is still stored, and the
  // new program is asked to resume it.
  EXPECT_NE(peer_log().find(R"("method":"session.resume")"), std::string::npos);
  async::spawn(runtime_, drop_live()).wait();
  EXPECT_TRUE(no_peer_left(root_));
}

TEST_F(CopilotPeer, a_stop_aborts_the_turn_and_keeps_the_session) {
  script(R"({"turns":[[{"words":"Working"},{"sleep":60000},{"tool":"get_slide"}]]})");
  // Unlike the ignored stop above, the program obeys here, so the session stays live for the next
  // turn and the destructor closes it.
  auto events = turn(message("Slow"), {}, "Words Working");
  EXPECT_EQ(events.back(), "Stopped");
  EXPECT_NE(peer_log().find(R"("method":"session.abort")"), std::string::npos);
  EXPECT_TRUE(state_.live);
}

TEST_F(CopilotPeer, a_stop_while_the_program_starts_answers_at_once) {
  // The program never answers the session's creation: a stop ends the turn within 2 s (the
  // program's group is ended), and no program is left.
  script(R"({"hang":"session.create"})");
  const StoppedTurn stopped = stop_once_sent("session.create");
  EXPECT_LT(stopped.after_press, 2s);
  EXPECT_EQ(stopped.end, "Stopped");
  EXPECT_FALSE(state_.live);
  EXPECT_TRUE(no_peer_left(root_));
}

TEST_F(CopilotPeer, a_stop_while_the_check_probes_the_program_answers_at_once) {
  // The check's probe is never answered (a first chat's check takes Copilot seconds): a stop
  // ends the turn within 2 s, the probe's program is ended with it, and the stopped check is not
  // kept as the program's answer.
  script(R"({"hang":"ping"})");
  const StoppedTurn stopped = stop_once_sent("ping");
  EXPECT_LT(stopped.after_press, 2s);
  EXPECT_EQ(stopped.end, "Stopped");
  EXPECT_FALSE(state_.live);
  EXPECT_TRUE(no_peer_left(root_));
  // Looks up the same check that the constructor registered and the turn has just run. A kept
  // result would be given to later turns as if the program had answered.
  EXPECT_FALSE(agent_check_get(account::tool_check(copilot_kind)));
}

}  // namespace
}  // namespace corvella::agent::harness::copilot
