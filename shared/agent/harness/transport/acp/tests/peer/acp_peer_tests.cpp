// The ACP client against the scripted agent of tests/peers/acp (the ACP SDK's agent side): turns
// on the loop's runtime, the test playing the chat's UI thread with the event and stop channels.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "agent/chat/chat_store.h"
#include "agent/harness/loop.h"
#include "agent/harness/transport/acp/acp_client.h"
#include "agent/tools/catalog.h"
#include "async/runtime.h"
#include "event_text.h"
#include "missing_peer.h"
#include "token_server.h"

namespace corvella::agent::harness::transport::acp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// A JSON value with its members in any order, as the agent's side read it.
nlohmann::json unordered(const json::Value& value) {
  // `nlohmann::json` keeps an object's members sorted by key, so two objects written in different
  // orders compare equal after this round trip. The order of array elements still counts.
  return nlohmann::json::parse(json::write(value));
}
nlohmann::json unordered(const char* text) {
  return nlohmann::json::parse(text);
}

const fs::path peers_dir = CORVELLA_PEERS_DIR;
const fs::path scripted_agent = fs::path(CORVELLA_PEERS_DIR) / "acp/scripted-agent.mjs";

// The sessions a chat store would keep, by chat and harness.
struct SessionBook {
  // Turns run on the runtime's thread and reach the map through the hooks, while the test body
  // reads and seeds it from its own thread.
  std::mutex lock;
  // The key is the chat's id, a slash and the harness id, as in "chat-1/corvella.gantry-agent".
  std::map<std::string, std::string> ids;
};

// Gives each test a temporary home, a runtime and chats whose agent is a real child process
// running the scripted agent. A test picks the agent's behaviour by mode words, runs turns, then
// checks three things: the event the turn returns, the events left in the chat's channel, and the
// requests the agent wrote to the journal. The journal and the session book belong to the fixture,
// so chats made in the same test share them.
class ScriptedAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before anything is created: when the test is skipped or failed here, TearDown still
    // runs and finds no home, no chats and no runtime.
    if (!fs::exists(peers_dir / "node_modules/@agentclientprotocol/sdk")) {
      SKIP_OR_FAIL_WITHOUT_PEER("run scripts/setup for the peers");
    }
    home_ = relay_test::make_temp_folder();
    journal_ = home_ / "journal.jsonl";
    runtime_ = *async::Runtime::start({"corvella-acp", 1});
  }
  void TearDown() override {
    // The order matters: a connection is closed by work posted to the runtime, so the agents have
    // to end while the runtime is still there. The chats go next, and the runtime after them.
    for (auto& chat : chats_)
      end_chat(*chat);
    chats_.clear();
    runtime_.reset();
    // A loop thread that has just let its session go may still be closing chats.db, whose WAL
    // file then goes while the folder is being removed: try again until the folder is gone.
    for (int attempt = 0; !home_.empty() && attempt < 100; ++attempt) {
      // With an error code, a failed removal is reported instead of thrown, which lets the loop
      // try again. A hundred attempts 10 ms apart give up after about a second.
      std::error_code failed;
      fs::remove_all(home_, failed);
      if (!failed) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // One chat's channels, settings and connection state. It lives on the heap and stays where it
  // is, because `state.spec` points at the `spec` beside it and tests hold references to the whole
  // chat.
  struct Chat {
    AcpAgentSpec spec;
    AcpLoopState state;
    async::Channel<HarnessEvent> events = async::channel<HarnessEvent>();
    async::Channel<StopTurn> stop = async::channel<StopTurn>();
    // Must be declared after `events`, since members are initialised in order of declaration and
    // this one takes its sender.
    LoopContext context{events.sender, {}, "", nullptr, nullptr, nullptr};
  };

  // A chat whose agent runs the scripted agent in `modes`.
  Chat& chat(std::vector<std::string> modes, AcpAgentSpec spec = builtin_agent_spec()) {
    auto chat = std::make_unique<Chat>();
    chat->spec = std::move(spec);
    // Replaces the spec's own check, so the test needs no installed agent: the program is Node and
    // the version a fixed "9.9", which the start-up log line then shows. A test that wants another
    // check has to set it after `chat()` returns.
    chat->spec.check = [] {
      return std::expected<AgentProgram, std::string>(AgentProgram{CORVELLA_NODE, "9.9", {}, ""});
    };
    chat->spec.args = {scripted_agent.string()};
    // The mode words follow the script's path, so `chat({"resume", "cost"})` passes the script,
    // "resume" and "cost".
    chat->spec.args.insert(chat->spec.args.end(), modes.begin(), modes.end());
    // Reads the fixture's members when it is called, not when the chat is made, so a test can
    // still change `tool_args_` between `chat()` and the first turn.
    chat->spec.agent_env = [this](const fs::path&, const AgentChoice&) {
      return std::expected<std::vector<cli::ChildVariable>, std::string>(
          std::vector<cli::ChildVariable>{{"CORVELLA_PEERS_DIR", peers_dir.string(), false},
                                          {"SCRIPTED_AGENT_JOURNAL", journal_.string(), false},
                                          {"SCRIPTED_AGENT_TOOL_ARGS", tool_args_, false}});
    };
    // Points into the same `Chat`, so a later change to `chat.spec` is seen by the turns.
    chat->state.spec = &chat->spec;
    chat->state.hooks.relay_program = fs::path(CORVELLA_RELAY_PROGRAM);
    // Starts nothing and hands out a copy of `tool_server_` as it is at that moment. A test with a
    // real server must therefore assign `tool_server_` before its first turn.
    chat->state.hooks.start_tool_server = [this](const async::Sender<HarnessEvent>&,
                                                 const std::vector<AgentToolSpec>&, const StopFlag&,
                                                 const StreamOrderPtr&) {
      return std::expected<AcpToolServer, std::string>(tool_server_);
    };
    chat->state.hooks.stored_session = [this](const ChatContext& chat, std::string_view harness) {
      std::lock_guard lock(sessions_.lock);
      auto found = sessions_.ids.find(chat.chat_id + "/" + std::string(harness));
      // No entry means no stored session, and the client then opens one with "session/new"; a
      // found id leads to "session/load" or "session/resume".
      return found == sessions_.ids.end() ? std::nullopt : std::optional(found->second);
    };
    chat->state.hooks.save_session = [this](const ChatContext& chat, std::string_view harness,
                                            std::string_view id) {
      std::lock_guard lock(sessions_.lock);
      sessions_.ids[chat.chat_id + "/" + std::string(harness)] = std::string(id);
      return std::expected<void, std::string>();
    };
    // The id is the same for each chat made here, so a second chat in a test finds the session the
    // first one saved. There is no chat store; the hooks above use the session book instead.
    chat->context.chat = {"chat-1", (home_ / "chats" / "chat-1").string(), nullptr};
    chat->context.harness_id = chat->spec.id;
    // These settings are shared atomics, so a test can change them between turns and the running
    // chat reads the new value.
    chat->context.web_search = std::make_shared<std::atomic<std::uint8_t>>(0);
    chat->context.compact_at = std::make_shared<std::atomic<std::uint32_t>>(0);
    chat->context.max_steps = std::make_shared<std::atomic<std::uint32_t>>(16);
    chats_.push_back(std::move(chat));
    // The reference stays valid when more chats are added, because the vector moves the pointers
    // and not the chats.
    return *chats_.back();
  }

  // Runs one turn on the loop's runtime; the test thread waits as the UI thread would not.
  std::future<HarnessEvent> start_turn(Chat& chat, TurnRequest request) {
    // The future yields the event that ends the turn. The coroutine works on the chat's state, so
    // the chat has to stay alive until the future is ready; the fixture keeps it until TearDown.
    return asio::co_spawn(
        runtime_->executor(),
        acp_client_turn(std::move(request), chat.state, chat.context, chat.stop.receiver),
        asio::use_future);
  }
  std::string turn(Chat& chat, std::string message = "hello") {
    auto running = start_turn(chat, {TurnRequest::Message{std::move(message), {}}});
    // A turn that hangs becomes a text with the events seen so far. It matches no expected result,
    // so the caller's check fails and prints how far the turn got.
    if (running.wait_for(15s) != std::future_status::ready) {
      std::string seen = "timed out after:";
      for (const std::string& text : testing::drain_events(chat.events.receiver))
        seen += "\n" + text;
      return seen;
    }
    // The closing event comes from the coroutine's result and not from the channel, which is why
    // tests compare "Done" or "Failed ..." apart from the drained events.
    return testing::event_text(running.get().value);
  }
  // Ends the chat's agent on the loop's runtime, where its child and connection live.
  void end_chat(Chat& chat) {
    // The lambda itself is handed over, not the result of calling it: `co_spawn` keeps the
    // function object alive with the coroutine, whose `chat` capture is read when it runs. The
    // wait lets callers check what the closed connection leaves behind.
    asio::co_spawn(
        runtime_->executor(),
        [&chat]() -> asio::awaitable<void> {
          chat.state.connection.reset();
          co_return;
        },
        asio::use_future)
        .wait_for(10s);
  }

  // The requests the agents got, oldest first, as {method, params}.
  std::vector<json::Value> journal() const {
    // Each line of the file is one JSON object. Before an agent has written anything the list is
    // empty, which tests use to tell that no agent was reached. Restarted agents and further chats
    // append to the same file, so counts and indexes run over the whole test.
    std::vector<json::Value> entries;
    std::ifstream in(journal_);
    for (std::string line; std::getline(in, line);)
      entries.push_back(json::Value::parse(line));
    return entries;
  }
  Texts methods() const {
    Texts names;
    for (const json::Value& entry : journal())
      names.push_back(entry["method"].get<std::string>());
    return names;
  }
  std::string saved_session() {
    std::lock_guard lock(sessions_.lock);
    auto found = sessions_.ids.find("chat-1/corvella.gantry-agent");
    // Empty when no session was saved for the built-in agent's harness.
    return found == sessions_.ids.end() ? "" : found->second;
  }

  // Events of the chat other than the agent's standard-error lines and the start-up lines.
  static Texts shown(Chat& chat) {
    Texts texts;
    for (std::string& text : testing::drain_events(chat.events.receiver)) {
      // These lines vary with the machine, the session id or the timing of the agent's standard
      // error, so they would spoil an exact comparison. They are taken from the channel all the
      // same; a test that needs them must call `drain_events` instead.
      if (text.starts_with("Log Corvella's agent: ") || text.starts_with("Log starting ") ||
          text.starts_with("Log Corvella session ")) {
        continue;
      }
      texts.push_back(std::move(text));
    }
    return texts;
  }

  async::RuntimeHandle runtime_;
  fs::path home_;
  fs::path journal_;
  std::string tool_args_ = "{}";
  // No server listens at this path; it serves the turns in which the agent calls no tool. The test
  // about leaked tokens searches the events for this same token text.
  AcpToolServer tool_server_{"/nonexistent/corvella-mcp.sock", "t0k3n", nullptr};
  SessionBook sessions_;
  std::vector<std::unique_ptr<Chat>> chats_;
};

TEST_F(ScriptedAgent, a_message_turn_streams_the_answer_and_saves_the_session) {
  Chat& first = chat({});
  ASSERT_EQ(turn(first), "Done");
  Texts events = testing::drain_events(first.events.receiver);
  // Guards the indexing below: the start-up line, the session line and two pieces of the answer
  // make four. Lines from the agent's standard error may come in between, so the checks look at
  // the first event and the last three.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0], "Log starting Corvella 9.9 at " CORVELLA_NODE);
  const std::string id = saved_session();
  ASSERT_TRUE(id.starts_with("scripted-"));
  EXPECT_EQ(Texts(events.end() - 3, events.end()),
            (Texts{"Log Corvella session " + id, "Words Hel", "Words lo"}));

  std::vector<json::Value> requests = journal();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(
      unordered(requests[0]["params"]),
      unordered(R"({"protocolVersion":1,"clientCapabilities":{"fs":{"readTextFile":false,)"
                R"("writeTextFile":false},"terminal":false,"auth":{"terminal":false},)"
                R"("session":{"notices":{}}},"clientInfo":{"name":"corvella","title":"Corvella",)"
                R"("version":"0.2.0"}})"));
  EXPECT_EQ(requests[1]["method"], "session/new");
  EXPECT_EQ(requests[1]["params"]["cwd"], first.context.chat.folder);
  // The relay gets the socket's path as its argument but the token through its environment, so the
  // token does not appear on the relay's command line.
  EXPECT_EQ(unordered(requests[1]["params"]["mcpServers"]),
            unordered(R"([{"name":"corvella","command":")" CORVELLA_RELAY_PROGRAM
                      R"(","args":["/nonexistent/corvella-mcp.sock"],)"
                      R"("env":[{"name":"CORVELLA_MCP_TOKEN","value":"t0k3n"}]}])"));
  EXPECT_EQ(unordered(requests[2]["params"]["prompt"]),
            unordered(R"([{"type":"text","text":"hello"}])"));
  EXPECT_TRUE(fs::is_directory(first.context.chat.folder));

  // The next turn reuses the running agent.
  ASSERT_EQ(turn(first), "Done");
  EXPECT_EQ(methods(), (Texts{"initialize", "session/new", "session/prompt", "session/prompt"}));

  // A new connection loads the stored session; its replay never reaches the chat.
  end_chat(first);
  Chat& second = chat({});
  ASSERT_EQ(turn(second), "Done");
  EXPECT_EQ(shown(second), (Texts{"Words Hel", "Words lo"}));
  requests = journal();
  // Four requests came from the first agent (initialize, session/new and two prompts) and three
  // from the second, which puts its "session/load" at index 5.
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[5]["method"], "session/load");
  EXPECT_EQ(requests[5]["params"]["sessionId"], id);
}

TEST_F(ScriptedAgent, an_agent_that_resumes_is_resumed_and_its_replayed_cost_is_the_start) {
  {
    // The inner block frees the lock before the turn starts. The session hooks take the same mutex
    // on the runtime's thread and would otherwise wait for this test, which is itself waiting for
    // the turn.
    std::lock_guard lock(sessions_.lock);
    sessions_.ids["chat-1/corvella.gantry-agent"] = "kept-7";
  }
  Chat& resumed = chat({"resume", "cost"});
  ASSERT_EQ(turn(resumed), "Done");
  EXPECT_EQ(methods(), (Texts{"initialize", "session/resume", "session/prompt"}));
  // The session total is $0.15 and the turn is charged $0.05, so the count started from the $0.10
  // the session had already cost. Starting from zero would have charged this turn the whole $0.15.
  EXPECT_EQ(shown(resumed),
            (Texts{"Words Hel", "Words lo",
                   "Log Corvella spent $0.050000 on model calls ($0.150000 in this session)"}));
  // Compares doubles exactly, so the state has to hold the total as the agent reported it; a sum
  // of rounded parts could differ in the last digit.
  EXPECT_EQ(resumed.state.session_cost, 0.15);
  EXPECT_EQ(saved_session(), "kept-7");
}

TEST_F(ScriptedAgent, a_stop_cancels_the_prompt_and_the_turn_ends_stopped) {
  Chat& hanging = chat({"hang"});
  auto running = start_turn(hanging, {TurnRequest::Message{"wait", {}}});
  Texts seen;
  const auto until = std::chrono::steady_clock::now() + 30s;
  // The stop must arrive while the prompt is being answered, and the first words prove that it is.
  // A stop sent sooner could end the turn before there is a prompt to cancel, and "session/cancel"
  // would be missing. The deadline keeps a silent agent from hanging the test.
  while (std::find(seen.begin(), seen.end(), "Words Hel") == seen.end() &&
         std::chrono::steady_clock::now() < until) {
    for (std::string& text : testing::drain_events(hanging.events.receiver))
      seen.push_back(text);
    std::this_thread::sleep_for(10ms);
  }
  hanging.stop.sender.send(StopTurn{});
  ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(testing::event_text(running.get().value), "Stopped");
  EXPECT_EQ(methods(), (Texts{"initialize", "session/new", "session/prompt", "session/cancel"}));
  // The agent answered the cancelled prompt, so its connection is kept for the next turn. The stop
  // flag stays set after the turn has ended.
  ASSERT_TRUE(hanging.state.connection);
  EXPECT_TRUE(hanging.state.connection->stop_flag->load());
}

TEST_F(ScriptedAgent, a_stop_ends_an_agent_that_never_answers_the_cancelled_prompt) {
  Chat& deaf = chat({"deaf"});
  auto running = start_turn(deaf, {TurnRequest::Message{"wait", {}}});
  const auto until = std::chrono::steady_clock::now() + 30s;
  Texts seen;
  // As in the test above, the first words show that the prompt is under way before the stop is
  // sent.
  while (std::find(seen.begin(), seen.end(), "Words Hel") == seen.end() &&
         std::chrono::steady_clock::now() < until) {
    for (std::string& text : testing::drain_events(deaf.events.receiver))
      seen.push_back(text);
    std::this_thread::sleep_for(10ms);
  }
  deaf.stop.sender.send(StopTurn{});
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(testing::event_text(running.get().value), "Stopped");
  // With no answer to the cancel, the client ends the turn by itself and lets the connection go;
  // the next turn would have to start a new agent.
  EXPECT_FALSE(deaf.state.connection);
}

TEST_F(ScriptedAgent, a_lost_session_restarts_the_agent_and_sends_the_prompt_again) {
  Chat& losing = chat({"lose-session"});
  ASSERT_EQ(turn(losing), "Done");
  // The answer appears once although the prompt was sent twice, and the restart shows as a log
  // line, not as a failure. The second agent loads the saved session before it gets the prompt
  // again.
  EXPECT_EQ(shown(losing),
            (Texts{"Log Corvella no longer had the session (Resource not found); starting it again",
                   "Words Hel", "Words lo"}));
  EXPECT_EQ(methods(), (Texts{"initialize", "session/new", "session/prompt", "initialize",
                              "session/load", "session/prompt"}));
}

TEST_F(ScriptedAgent, an_agent_that_exits_mid_turn_fails_it_with_its_last_stderr_lines) {
  Chat& dying = chat({"exit"});
  EXPECT_EQ(turn(dying),
            "Failed Corvella's agent stopped unexpectedly.\n"
            "starting the model\nthe model went away\ngiving up");
  // The connection is gone with the process, and the same standard-error lines that end the
  // failure's text were also logged one by one.
  EXPECT_FALSE(dying.state.connection);
  Texts events = testing::drain_events(dying.events.receiver);
  EXPECT_NE(std::find(events.begin(), events.end(), "Log Corvella's agent: giving up"),
            events.end());
}

// An agent that exits as it starts (an older release on a database a newer one migrated): the
// failure holds its own last words, not the stopped text alone; a chat of it asked again fails
// the same way.
TEST_F(ScriptedAgent, an_agent_that_exits_at_start_fails_the_turn_with_its_last_stderr_lines) {
  Chat& dying = chat({"exit-at-start"});
  // Both attempts use the same chat. The failed start must leave no connection behind, or the
  // second turn would try to use a dead agent instead of starting a new one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(turn(dying),
              "Failed Corvella's agent stopped unexpectedly.\n"
              "Error: the database was migrated by a newer release\nmigration 0042 is unknown");
    EXPECT_FALSE(dying.state.connection);
  }
}

TEST_F(ScriptedAgent, the_tool_servers_token_never_reaches_the_log_or_a_failure) {
  Chat& leaking = chat({"leak"});
  EXPECT_EQ(turn(leaking), "Failed Corvella's agent stopped unexpectedly.\ntoken is [hidden]");
  Texts events = testing::drain_events(leaking.events.receiver);
  EXPECT_NE(std::find(events.begin(), events.end(), "Log Corvella's agent: token is [hidden]"),
            events.end());
  // The agent prints the token to standard error, which feeds both the log and the failure's text.
  // Searching all the events also catches the token in a line that the exact checks above do not
  // name.
  for (const std::string& text : events)
    EXPECT_EQ(text.find("t0k3n"), std::string::npos) << text;
}

TEST_F(ScriptedAgent, permissions_are_refused_and_notices_logged) {
  Chat& asking = chat({"permission", "notice"});
  ASSERT_EQ(turn(asking), "Done");
  // The agent repeats the outcome of its permission request as its answer, so "cancelled" is what
  // the client sent back. The notice shows up as a log line and not as part of the answer.
  EXPECT_EQ(shown(asking), (Texts{"Log Corvella Warning: Slow model: answers take longer",
                                  "Words permission cancelled"}));
}

TEST_F(ScriptedAgent, the_options_the_agent_lists_are_set_from_the_choice) {
  AcpAgentSpec openrouter = openrouter_agent_spec();
  Chat& configured = chat({"config"}, openrouter);
  // Index 1 holds the choices for the openrouter spec; the test of a refused model sets index 0
  // for the built-in one.
  configured.state.choice.harnesses[1].reasoning_effort = "high";
  ASSERT_EQ(turn(configured), "Done");
  Texts sets;
  for (const json::Value& entry : journal()) {
    if (entry["method"] == "session/set_config_option") {
      sets.push_back(entry["params"]["configId"].get<std::string>() + "=" +
                     entry["params"]["value"].get<std::string>());
    }
  }
  // The order is part of the check: the model is set first, then the reasoning effort. The test
  // chose no model, so the one seen here is the default.
  EXPECT_EQ(sets, (Texts{"model=openrouter/deepseek/deepseek-v4.1-flash-1017", "reasoning=high"}));
}

// An agent without "session/set_config_option" (OpenCode 1.1 to 1.3): the model is set by the
// earlier method, and the turn is answered (it failed "Method not found" before).
TEST_F(ScriptedAgent, an_agent_of_the_earlier_options_gets_its_model_by_the_earlier_method) {
  AcpAgentSpec openrouter = openrouter_agent_spec();
  Chat& earlier = chat({"earlier-options"}, openrouter);
  ASSERT_EQ(turn(earlier), "Done");
  Texts sets;
  for (const json::Value& entry : journal()) {
    if (entry["method"] == "session/set_model")
      sets.push_back("set_model " + entry["params"]["modelId"].get<std::string>());
    if (entry["method"] == "session/set_config_option")
      sets.push_back("set_config_option " + entry["params"]["configId"].get<std::string>());
  }
  // The current method is tried first, and the earlier one follows once the agent has turned it
  // down. Both requests name the model, and the turn still ends in "Done".
  EXPECT_EQ(sets, (Texts{"set_config_option model",
                         "set_model openrouter/deepseek/deepseek-v4.1-flash-1017"}));
}

TEST_F(ScriptedAgent, a_stop_ends_an_agent_silent_at_initialize) {
  Chat& silent = chat({"silent"});
  auto running = start_turn(silent, {TurnRequest::Message{"hi", {}}});
  const auto until = std::chrono::steady_clock::now() + 30s;
  // Waits until the agent has noted a request, so that the stop meets an "initialize" that is
  // already sent and unanswered. There are no words to wait for here.
  while (methods().empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  silent.stop.sender.send(StopTurn{});
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(testing::event_text(running.get().value), "Stopped");
  EXPECT_FALSE(silent.state.connection);
}

TEST_F(ScriptedAgent, a_stop_answers_at_once_while_the_program_is_checked_or_prepared) {
  // The check and the preparation each take 5 s (a program asked for its version, its models,
  // its configuration); a stop during either ends the turn without waiting for them.
  for (const bool in_check : {true, false}) {
    // Shared, and captured by value, because the turn ends while the slow step may still be
    // sleeping; the step must not be left with a reference into a finished pass of the loop.
    auto entered = std::make_shared<std::atomic<bool>>(false);
    AcpAgentSpec spec = builtin_agent_spec();
    Chat& slow = chat({}, spec);
    const auto slow_step = [entered] {
      entered->store(true);
      std::this_thread::sleep_for(5s);
    };
    if (in_check) {
      // Set on the chat's own spec after `chat()`, which would have replaced a check given
      // beforehand.
      slow.spec.check = [slow_step] {
        slow_step();
        return std::expected<AgentProgram, std::string>(AgentProgram{CORVELLA_NODE, "9.9", {}, ""});
      };
    } else {
      slow.spec.prepare = [slow_step](const AgentProgram&, const fs::path&, const std::string&,
                                      bool) -> std::optional<std::string> {
        slow_step();
        return std::nullopt;
      };
    }
    auto running = start_turn(slow, {TurnRequest::Message{"hi", {}}});
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Without this wait the stop could come before the slow step has begun, and the test would not
    // show that the step is left behind.
    while (!entered->load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    const auto pressed = std::chrono::steady_clock::now();
    slow.stop.sender.send(StopTurn{});
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready) << "in the check " << in_check;
    // The step sleeps for 5 s, so an answer within 2 s cannot have waited for it. The 10 s wait
    // above would pass even if it had.
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 2s) << "in the check " << in_check;
    EXPECT_EQ(testing::event_text(running.get().value), "Stopped");
    EXPECT_FALSE(slow.state.connection);
    EXPECT_TRUE(methods().empty()) << "the agent was started after the stop";
  }
}

TEST_F(ScriptedAgent, a_tool_call_goes_through_the_relay_to_the_token_checked_server) {
  const std::string token(64, 'a');
  // The process id in the name keeps test programs running side by side from sharing a socket.
  relay_test::TokenServer server(
      token, "corvella-mcp-" + std::to_string(::getpid()) + "-0123456789abcdef01234567.sock");
  ASSERT_TRUE(server.ready());
  tool_server_ = {server.socket().string(), token, nullptr};
  tool_args_ = R"({"message":"slide 3"})";
  Chat& calling = chat({"tool"});
  ASSERT_EQ(turn(calling), "Done");
  // The argument goes out through the relay to the token server, and its echo comes back the same
  // way for the agent to repeat: "slide 3" becomes "Echo: slide 3".
  EXPECT_EQ(shown(calling), (Texts{"Words Echo: slide 3"}));
}

// The agent's tool call goes through the relay and the add-in's pipe server to the chat, which
// answers it on its own thread through the call's one-shot reply.
TEST_F(ScriptedAgent, a_tool_call_reaches_the_chat_and_its_reply_goes_back_to_the_agent) {
  Chat& calling = chat({"tool"});
  calling.state.hooks.start_tool_server = start_pipe_tool_server;
  calling.state.tools = tool_definitions();
  tool_args_ = R"({"slide":2})";
  auto running = start_turn(calling, {TurnRequest::Message{"look at slide 2", {}}});
  Texts seen;
  std::string arguments;
  const auto until = std::chrono::steady_clock::now() + 30s;
  // `turn()` would not do here: it blocks the test thread until the turn ends, while the turn
  // waits for this thread to answer the tool call. The 5 ms wait also paces the polling.
  while (running.wait_for(5ms) != std::future_status::ready &&
         std::chrono::steady_clock::now() < until) {
    // Receives the events directly, because `drain_events` would turn the call into text and drop
    // the reply that has to be sent.
    while (auto event = calling.events.receiver.try_receive()) {
      if (auto* call = std::get_if<HarnessEvent::ToolCall>(&event->value)) {
        seen.push_back("ToolCall " + call->name);
        arguments = json::write(call->arguments);
        std::move(call->reply)
            .send(ToolReply(std::vector<ContentItem>{TextItem{"Slide 2: Title"}}));
      } else if (!testing::event_text(event->value).starts_with("Log ")) {
        seen.push_back(testing::event_text(event->value));
      }
    }
  }
  ASSERT_EQ(running.wait_for(1s), std::future_status::ready);
  EXPECT_EQ(testing::event_text(running.get().value), "Done");
  // Events may have arrived between the last pass of the loop and the end of the turn, so the rest
  // is collected before comparing.
  for (std::string& text : testing::drain_events(calling.events.receiver)) {
    if (!text.starts_with("Log ")) seen.push_back(text);
  }
  EXPECT_EQ(seen, (Texts{"ToolCall get_slide", "Words Slide 2: Title"}));
  EXPECT_EQ(arguments, R"({"slide":2})");
  // The socket goes with the connection.
  const std::string socket = journal()[1]["params"]["mcpServers"][0]["args"][0].get<std::string>();
  EXPECT_TRUE(fs::exists(socket));
  end_chat(calling);
  EXPECT_FALSE(fs::exists(socket));
}

TEST_F(ScriptedAgent, the_web_switch_reaches_a_running_agent_or_restarts_it) {
  // With the switch hook the running agent picks it up from its folder; the limits are written
  // only when they change.
  AcpAgentSpec switching = builtin_agent_spec();
  Texts writes;
  switching.set_web_switch = [&](const fs::path&, bool web) -> std::expected<void, std::string> {
    writes.push_back(web ? "web on" : "web off");
    return {};
  };
  switching.write_limits = [&](const fs::path&,
                               const AgentLimits& limits) -> std::expected<void, std::string> {
    writes.push_back("limits " + std::to_string(limits.compact_at.value_or(0)) + " " +
                     std::to_string(limits.max_steps));
    return {};
  };
  Chat& switched = chat({}, switching);
  ASSERT_EQ(turn(switched), "Done");
  switched.context.web_search->store(1);
  ASSERT_EQ(turn(switched), "Done");
  switched.context.compact_at->store(50000);
  ASSERT_EQ(turn(switched), "Done");
  // The first turn writes the limits 0 and 16 and leaves the web switch alone, as it is off. The
  // second writes just the switch, and the third just the limits with the new 50000.
  EXPECT_EQ(writes, (Texts{"limits 0 16", "web on", "limits 50000 16"}));
  Texts events = shown(switched);
  EXPECT_NE(std::find(events.begin(), events.end(), "Log Corvella: web search on"), events.end());
  Texts started = methods();
  // One "initialize" over three turns shows that the same agent process took up both changes.
  EXPECT_EQ(std::count(started.begin(), started.end(), "initialize"), 1);

  // Without it, the agent is started again with the new switch.
  Chat& restarted = chat({});
  ASSERT_EQ(turn(restarted), "Done");
  restarted.context.web_search->store(1);
  ASSERT_EQ(turn(restarted), "Done");
  events = shown(restarted);
  EXPECT_NE(std::find(events.begin(), events.end(), "Log restarting Corvella with web search on"),
            events.end());
  started = methods();
  // The journal still holds the first chat's single start; this chat adds two, one before and one
  // after the switch.
  EXPECT_EQ(std::count(started.begin(), started.end(), "initialize"), 3);
  ASSERT_TRUE(restarted.state.connection);
  // The new connection records that its agent was started with web search on.
  EXPECT_TRUE(restarted.state.connection->agent_web);
}

TEST_F(ScriptedAgent, a_missing_relay_fails_before_the_tool_server_and_the_agent_start) {
  Chat& lost = chat({});
  lost.state.hooks.relay_program.reset();
  bool server_started = false;
  // Replaces the fixture's hook just to note whether it was called; the relay must be found
  // missing before this point.
  lost.state.hooks.start_tool_server = [&](const async::Sender<HarnessEvent>&,
                                           const std::vector<AgentToolSpec>&, const StopFlag&,
                                           const StreamOrderPtr&) {
    server_started = true;
    return std::expected<AcpToolServer, std::string>(tool_server_);
  };
  EXPECT_EQ(turn(lost),
            "Failed Corvella's agent stopped unexpectedly.\nCorvella's corvella_mcp_relay is "
            "missing beside the add-in; reinstall Corvella.");
  EXPECT_FALSE(server_started);
  EXPECT_TRUE(methods().empty());
}

TEST_F(ScriptedAgent, a_refused_mode_is_logged_and_a_refused_model_fails_the_connection) {
  AcpAgentSpec with_mode = builtin_agent_spec();
  with_mode.mode_value = "corvella";
  Chat& moded = chat({"config", "refuse-mode"}, with_mode);
  ASSERT_EQ(turn(moded), "Done");
  // A mode the agent refuses costs one log line, and the answer follows as usual.
  EXPECT_EQ(shown(moded),
            (Texts{"Log Corvella mode corvella: unknown mode", "Words Hel", "Words lo"}));

  AcpAgentSpec builtin = builtin_agent_spec();
  Chat& refused = chat({"config", "refuse-model"}, builtin);
  refused.state.choice.harnesses[0].model = "m";
  // A model is different: the turn fails instead of being answered by a model the user did not
  // choose. The choice "m" is sent, and named in the failure, as "corvella/m".
  EXPECT_EQ(turn(refused),
            "Failed Corvella's agent returned an error.\nmodel corvella/m: unknown model");
  EXPECT_FALSE(refused.state.connection);
}

TEST_F(ScriptedAgent, a_compaction_sends_the_command_and_shows_no_words) {
  Chat& compacting = chat({});
  auto running = start_turn(compacting, {TurnRequest::Compact{"  keep it short \n"}});
  ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(testing::event_text(running.get().value), "CompactResult");
  // The command's answer is kept out of the chat, so no words are shown, and the result event
  // carries no text. In the request, the spaces and the line break around the instructions are
  // trimmed before they follow "/compact ".
  EXPECT_EQ(shown(compacting), Texts{});
  std::vector<json::Value> requests = journal();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2]["params"]["prompt"][0]["text"], "/compact keep it short");
}

TEST_F(ScriptedAgent, the_step_limit_fails_the_turn_keeping_what_was_shown) {
  Chat& limited = chat({"limit"});
  EXPECT_EQ(
      turn(limited),
      "Failed steps kept Corvella's agent returned an error.\nThe answer reached its limit of "
      "steps.");
  // The agent is still running after this failure, so its connection is kept, unlike after an
  // exit. "kept" in the text above stands for the words already shown staying in the chat.
  EXPECT_TRUE(limited.state.connection);
}

// The chat's loop thread runs the ACP step; the test plays the UI thread with the session's
// channels, and the chat store keeps the agent's session for the next loop.
TEST_F(ScriptedAgent, the_loop_keeps_the_session_in_chats_db_for_the_next_connection) {
  auto store = open_chat_database(home_ / "chats");
  ASSERT_TRUE(store) << store.error();
  AcpHooks hooks;
  hooks.relay_program = fs::path(CORVELLA_RELAY_PROGRAM);
  hooks.start_tool_server = [this](const async::Sender<HarnessEvent>&,
                                   const std::vector<AgentToolSpec>&, const StopFlag&,
                                   const StreamOrderPtr&) {
    return std::expected<AcpToolServer, std::string>(tool_server_);
  };
  // Goes to the chat's store instead of the fixture's session book, so the session has to pass
  // through the database.
  hooks.stored_session = [](const ChatContext& chat, std::string_view harness) {
    return stored_harness_session(*chat.store, chat.chat_id, harness);
  };
  hooks.save_session = [](const ChatContext& chat, std::string_view harness,
                          std::string_view id) -> std::expected<void, std::string> {
    // The store reports a failure through a callback, while the hook returns one; the text is
    // carried over, and an empty text means the session was saved.
    std::string failure;
    save_harness_session(*chat.store, chat.chat_id, harness, id,
                         [&](std::string text) { failure = std::move(text); });
    if (!failure.empty()) return std::unexpected(failure);
    return {};
  };
  // Takes no turn itself and lends its spec to both loops. The loop states point at that spec, so
  // it has to outlive them, which the fixture sees to.
  Chat& template_chat = chat({});
  const ChatContext chat_context{"chat-9", (home_ / "chats" / "chat-9").string(), *store};

  // One loop: a turn, then the chat drops its session.
  auto run_loop_turn = [&](const char* message) {
    // A new state for each loop, so nothing is carried over in memory and the second loop can
    // learn of the session just from the database.
    AcpLoopState state;
    state.spec = &template_chat.spec;
    state.hooks = hooks;
    SessionChannels channels =
        open_session_channels(AgentChoice{}, 0, chat_context, "corvella.gantry-agent");
    // The session half stays with the test and the loop half moves into the loop's thread. The
    // session is local, so returning from this function drops it and lets the loop end.
    HarnessSession session = std::move(channels.session);
    auto started = start_harness_loop(
        0, LoopState{std::move(channels.loop), acp_session_step(std::move(state)).step,
                     [](const ChatContext&, ShownTurn) -> std::expected<void, std::string> {
                       return {};
                     }});
    EXPECT_TRUE(started) << started.error();
    session.requests.send(HarnessRequest{HarnessRequest::Turn{message, {}}});
    Texts seen;
    const auto until = std::chrono::steady_clock::now() + 30s;
    // There is no future to wait on here; the loop sends the closing event through the channel, so
    // the last text tells when the turn is over.
    while (std::chrono::steady_clock::now() < until &&
           (seen.empty() || (seen.back() != "Done" && !seen.back().starts_with("Failed")))) {
      for (std::string& text : testing::drain_events(session.events))
        seen.push_back(text);
      std::this_thread::sleep_for(10ms);
    }
    return seen;
  };

  Texts first = run_loop_turn("one");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), "TurnStarted");
  EXPECT_EQ(first.back(), "Done");
  std::optional<std::string> kept =
      stored_harness_session(**store, "chat-9", "corvella.gantry-agent");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->starts_with("scripted-"));

  Texts second = run_loop_turn("two");
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back(), "Done");
  Texts opened;
  for (const json::Value& entry : journal()) {
    const std::string method = entry["method"].get<std::string>();
    if (method == "session/new") opened.push_back(method);
    if (method == "session/load")
      opened.push_back(method + " " + entry["params"]["sessionId"].get<std::string>());
  }
  // One session was opened and then loaded by the second loop under the id from the database; a
  // lost id would show as a second "session/new".
  EXPECT_EQ(opened, (Texts{"session/new", "session/load " + *kept}));
}

}  // namespace
}  // namespace corvella::agent::harness::transport::acp
