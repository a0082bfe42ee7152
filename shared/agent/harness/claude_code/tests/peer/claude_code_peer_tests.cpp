// Chats on Claude Code against the claude peer of tests/peers/claude-code, found on PATH: the
// accounts table starts the loop, the test plays the UI thread and answers the tool calls.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "../../../tests/ui_thread.h"
#include "agent/chat/chat_store.h"
#include "agent/harness/claude_code/claude_code_session.h"
#include "scratch_folder.h"
#include "system/process.h"

namespace corvella::agent::harness::claude_code {
namespace {

namespace fs = std::filesystem;
using test_support::PaneWakeups;

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

HarnessRequest message(std::string text) {
  return {HarnessRequest::Turn{std::move(text), {}}};
}

// GoogleTest builds a new fixture for each test, so folder, store and wakeups are never shared,
// while the environment variables and the accounts table belong to the whole process and are set
// again in SetUp. A test writes its script, starts a session, then drives it one turn at a time
// and checks both the events seen and the logs the peer left in the folder.
class ClaudePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::test_support::scratch_folder(
        "claude-peer-" +
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Leftovers of an earlier run of the same test must go, because the tests count log lines
    // exactly.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "log");
    // The peer's folder goes first on PATH, so a lookup finds it before an installed program of
    // the same name. The environment outlasts a test, which is why the script setting is cleared
    // below: a test that sets none would otherwise play the script of the one before.
    const std::string path = std::string(CORVELLA_CLAUDE_PEER_BIN) + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("CORVELLA_PEERS_DIR", CORVELLA_PEERS_DIR, 1);
    ::setenv("CORVELLA_PEER_LOG", (folder_ / "log").c_str(), 1);
    ::setenv("CORVELLA_PEER_SESSIONS", (folder_ / "sessions").c_str(), 1);
    ::unsetenv("CORVELLA_PEER_SCRIPT");
    account::set_tool_loop(2, claude_code_start);
    auto store = open_chat_store_in_memory();
    ASSERT_TRUE(store) << store.error();
    store_ = *store;
  }
  void TearDown() override { account::reset_harnesses_for_tests(); }

  // The temporary stream closes at the end of its statement, so the file is complete before the
  // environment names it. Call this before the first turn, since a running child does not see
  // later changes to the environment.
  void script(std::string_view text) {
    std::ofstream(folder_ / "script.json") << text;
    ::setenv("CORVELLA_PEER_SCRIPT", (folder_ / "script.json").c_str(), 1);
  }

  HarnessSession start() {
    std::vector<AgentToolSpec> tools = {
        AgentToolSpec{"get_slide", "Reads a slide.", json::Value::object()}};
    tools[0].input_schema["type"] = "object";
    // The chat id "c1" is the key the tests use to look up or overwrite the stored session id, and
    // the store is the fixture's own, so they see what the session saves.
    auto session = account::harness_of(2).start(
        {}, "You help with slides.", tools, ChatContext{"c1", (folder_ / "chat").string(), store_});
    EXPECT_TRUE(session) << session.error();
    return std::move(*session);
  }

  // On the stand-in's `script` (a first turn "Ready.", the second stopped, a third "Again."): a
  // stop pressed as the second message is sent, which the program drops (the stand-in tells it
  // dropped one interrupt): no word of the answer shows, the turn ends stopped within 2 s (with
  // `interrupts`, after that many interrupts sent), and the third message is answered.
  void stop_as_the_message_is_sent(const char* lines, std::optional<int> interrupts = {}) {
    script(lines);
    auto session = start();
    // A finished first turn means the child is already running, so the stop below meets a message
    // in flight and not a program still starting.
    ASSERT_EQ(turn(session, message("one")), (std::vector<std::string>{"words Ready.", "done"}));
    session.requests.send(message("two"));
    const auto pressed = std::chrono::steady_clock::now();
    session.stop.send(session.stop_for_current_turn());
    // The events are read here and not through turn(), which reports words only for a finished
    // turn and would hide a word that slipped out before the stop.
    std::vector<std::string> seen;
    while (auto event = pane_.next_event(session.events, std::chrono::seconds(30))) {
      if (auto* words = std::get_if<HarnessEvent::Words>(&event->value))
        seen.push_back("words " + words->text);
      if (std::holds_alternative<HarnessEvent::Stopped>(event->value)) {
        seen.push_back("stopped");
        break;
      }
      if (std::holds_alternative<HarnessEvent::Done>(event->value)) {
        seen.push_back("done");
        break;
      }
    }
    // Taken before the checks, so reading the logs does not count towards the 2 s.
    const auto took = std::chrono::steady_clock::now() - pressed;
    EXPECT_EQ(seen, (std::vector<std::string>{"stopped"}));
    EXPECT_LT(took, std::chrono::seconds(2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    // Without a dropped interrupt the checks above could pass on a plain stop, and the sending
    // again would go untested.
    ASSERT_EQ(read_lines(folder_ / "log" / "claude-dropped.jsonl").size(), 1u)
        << "the stand-in dropped no interrupt: the stop did not come before its turn started";
    // Each interrupt carries a request id that starts with "corvella-", so the lines holding one
    // are counted. A value of 2 means the dropped interrupt and one repeat.
    if (interrupts) {
      int sent = 0;
      for (const auto& line : read_lines(folder_ / "log" / "claude-lines.jsonl"))
        sent += line.find("\"corvella-") != std::string::npos;
      EXPECT_EQ(sent, *interrupts);
    }
    // Also shows that the stopped turn left no late events in the channel, as they would turn up
    // in this list.
    EXPECT_EQ(turn(session, message("three")), (std::vector<std::string>{"words Again.", "done"}));
  }

  // The turn's events until its last, tool calls answered with "slide 1: a title".
  std::vector<std::string> turn(HarnessSession& session, HarnessRequest request,
                                bool stop_on_words = false) {
    session.requests.send(std::move(request));
    std::vector<std::string> seen;
    // Words are gathered into one string and listed only at Done. They therefore come after the
    // calls and tool lines whatever their real order, and a stopped, failed or compacted turn does
    // not list them.
    std::string words;
    // The 30 s apply to each wait, not to the whole turn, so a turn that stays silent while an
    // ignored interrupt runs out still fits.
    while (auto event = pane_.next_event(session.events, std::chrono::seconds(30))) {
      auto& value = event->value;
      if (auto* call = std::get_if<HarnessEvent::ToolCall>(&value)) {
        seen.push_back("call " + call->name + " " + json::write(call->arguments));
        // The reply is moved out because it can be sent only once; the peer's turn goes on with
        // this text as the tool's result.
        std::move(call->reply)
            .send(ToolReply(std::vector<ContentItem>{TextItem{"slide 1: a title"}}));
      } else if (auto* part = std::get_if<HarnessEvent::Words>(&value)) {
        words += part->text;
        if (stop_on_words) {
          session.stop.send(StopTurn{});
          // Cleared so that later words do not send a second stop, which would upset the tests
          // that count interrupts.
          stop_on_words = false;
        }
      } else if (auto* line = std::get_if<HarnessEvent::ToolLine>(&value)) {
        seen.push_back("tool " + line->kind);
      } else if (auto* log = std::get_if<HarnessEvent::Log>(&value)) {
        // Other log lines are left out, so the exact comparisons depend only on restarts.
        if (log->text.starts_with("restarting")) seen.push_back(log->text);
      } else if (std::holds_alternative<HarnessEvent::Done>(value)) {
        seen.push_back("words " + words);
        seen.push_back("done");
        return seen;
      } else if (std::holds_alternative<HarnessEvent::Stopped>(value)) {
        seen.push_back("stopped");
        return seen;
      } else if (auto* failed = std::get_if<HarnessEvent::Failed>(&value)) {
        seen.push_back("failed " + failed->text);
        return seen;
      } else if (auto* compact = std::get_if<HarnessEvent::CompactResult>(&value)) {
        // A result without text and one with empty text both read as "compacted ".
        seen.push_back("compacted " + compact->text.value_or(""));
        return seen;
      }
    }
    // Reached when no further event comes before an ending one; the marker makes the comparison
    // fail with a readable list.
    seen.push_back("(no end)");
    return seen;
  }

  fs::path folder_;
  SharedChatStore store_;
  PaneWakeups pane_;
};

TEST_F(ClaudePeer, a_turn_calls_a_slide_tool_and_the_next_reuses_the_child) {
  script(
      R"([[{"words":"Looking. "},{"tool":"get_slide","arguments":{"index":1}},{"words":"It has a title."}],
             [{"words":"Again."}]])");
  auto session = start();
  EXPECT_EQ(turn(session, message("What is on slide 1?")),
            (std::vector<std::string>{"call get_slide {\"index\":1}",
                                      "words Looking. \n\nIt has a title.", "done"}));
  // A message that looks like a command must still arrive as the user's words. The log check below
  // finds it behind a lead-in text, where the program does not take it for a command.
  EXPECT_EQ(turn(session, message("/help")), (std::vector<std::string>{"words Again.", "done"}));
  // The peer logs one line for each launch, so a single line after two turns means the second used
  // the same child.
  EXPECT_EQ(read_lines(folder_ / "log" / "claude-argv.jsonl").size(), 1u);
  const auto lines = read_lines(folder_ / "log" / "claude-lines.jsonl");
  // At least the initialize request and the two user messages.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0].find(R"("request_id":"initialize")"), std::string::npos);
  EXPECT_NE(lines.back().find(R"(The user's message:\n\n/help)"), std::string::npos);
  const auto result = read_lines(folder_ / "log" / "claude-tool-results.jsonl");
  ASSERT_EQ(result.size(), 1u);
  EXPECT_NE(result[0].find("slide 1: a title"), std::string::npos);
  EXPECT_TRUE(stored_harness_session(*store_, "c1", "corvella.claude-code"));
  // Compacting is sent as a bare command, unlike "/help" above, and the spaces around the
  // instructions are trimmed: "  keep charts " becomes "/compact keep charts".
  EXPECT_EQ(turn(session, {HarnessRequest::Compact{"  keep charts "}}),
            (std::vector<std::string>{"compacted "}));
  EXPECT_NE(read_lines(folder_ / "log" / "claude-lines.jsonl")
                .back()
                .find(R"("content":"/compact keep charts")"),
            std::string::npos);
}

TEST_F(ClaudePeer, the_web_switch_restarts_the_child_on_the_stored_session) {
  script(R"([[{"web_search":"charts"},{"words":"Found."}]])");
  auto session = start();
  EXPECT_EQ(
      turn(session, message("one")),
      (std::vector<std::string>{"tool web_search", "tool web_search", "words Found.", "done"}));
  const auto id = stored_harness_session(*store_, "c1", "corvella.claude-code");
  ASSERT_TRUE(id);
  // The running child keeps the setting it was launched with; the cell is read when the next turn
  // starts, so "two" brings the restart.
  session.web_search->store(1);
  EXPECT_EQ(
      turn(session, message("two")),
      (std::vector<std::string>{"restarting Claude Code with web search on", "tool web_search",
                                "tool web_search", "words Found.", "done"}));
  const auto argv = read_lines(folder_ / "log" / "claude-argv.jsonl");
  ASSERT_EQ(argv.size(), 2u);
  // The first launch had no stored session to resume; the second must name the id saved by the
  // first.
  EXPECT_EQ(argv[0].find("--resume="), std::string::npos);
  // The quotes of the logged JSON are part of the match, so the whole argument has to equal the
  // stored id.
  EXPECT_NE(argv[1].find("\"--resume=" + *id + "\""), std::string::npos);
  EXPECT_NE(argv[1].find("WebSearch,WebFetch"), std::string::npos);
}

TEST_F(ClaudePeer, stops_end_the_turn_and_an_ignored_interrupt_ends_the_group) {
  script(R"([[{"words":"Working "},{"slow":20000},{"words":"late"}],
             [{"ignore_interrupt":true},{"words":"Busy "},{"slow":60000}]])");
  auto session = start();
  // The interrupt is obeyed here, cutting the 20 s pause short and leaving the child alive for the
  // second script entry.
  EXPECT_EQ(turn(session, message("one"), true), (std::vector<std::string>{"stopped"}));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(turn(session, message("two"), true), (std::vector<std::string>{"stopped"}));
  // An ignored interrupt is given time before the group is ended, so the turn must last at least 9
  // s, yet far less than the scripted 60 s.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
  const auto lines = read_lines(folder_ / "log" / "claude-lines.jsonl");
  int interrupts = 0;
  for (const auto& line : lines)
    interrupts += line.find("\"corvella-") != std::string::npos;
  // One interrupt for each turn: an ignored one is not repeated. The ids count up over both turns,
  // and the second is the last line the child was sent.
  EXPECT_EQ(interrupts, 2);
  EXPECT_NE(lines.back().find("corvella-2"), std::string::npos);
}

// A stop pressed while the program is still starting: the held message never reaches it, so no
// tool runs and no words come; the started program serves the next message.
TEST_F(ClaudePeer, a_stop_during_start_drops_the_held_message) {
  script(R"([[{"words":"Hello"}]])");
  ::setenv("CORVELLA_PEER_INIT_DELAY_MS", "1500", 1);
  auto session = start();
  session.requests.send(message("one"));
  // 300 ms falls well inside the 1500 ms start delay set above, so the message is still held when
  // the stop arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the program is starting
  const auto pressed = std::chrono::steady_clock::now();
  session.stop.send(StopTurn{});
  std::vector<std::string> seen;
  while (auto event = pane_.next_event(session.events, std::chrono::seconds(30))) {
    if (std::holds_alternative<HarnessEvent::Stopped>(event->value)) {
      seen.push_back("stopped");
      break;
    }
    if (std::holds_alternative<HarnessEvent::Words>(event->value)) seen.push_back("words");
    if (std::holds_alternative<HarnessEvent::ToolCall>(event->value)) seen.push_back("call");
    if (std::holds_alternative<HarnessEvent::Done>(event->value)) {
      seen.push_back("done");
      break;
    }
  }
  ::unsetenv("CORVELLA_PEER_INIT_DELAY_MS");
  EXPECT_EQ(seen, (std::vector<std::string>{"stopped"}));
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(2));
  // The started program serves the next message, and the stopped one never reached it.
  EXPECT_EQ(turn(session, message("two")), (std::vector<std::string>{"words Hello", "done"}));
  for (const auto& line : read_lines(folder_ / "log" / "claude-lines.jsonl"))
    EXPECT_EQ(line.find("\"one\""), std::string::npos) << line;
}

// A stop pressed as the message is sent, which the program drops because its turn has not yet
// started (as releases 2.1.225 and newer do): the interrupt goes again once the turn runs, no word
// of the answer shows and the turn ends stopped within 2 s; the next message is answered.
TEST_F(ClaudePeer, a_stop_before_the_programs_turn_starts_is_sent_again_and_shows_no_words) {
  // The turn starts after 300 ms and then pauses for 8 s, so an interrupt that was not repeated
  // would overrun the 2 s limit.
  stop_as_the_message_is_sent(R"([[{"words":"Ready."}],
             [{"start_ms":300},{"words":"Answer "},{"slow":8000},{"words":"tail"}],
             [{"words":"Again."}]])",
                              2);
}

// The same stop while the model's first byte is still 3 s away (the program's turn has started,
// its "system" line "init" written, no stream event yet): the interrupt goes again at the turn's
// start, not at the first stream event, and "Stopped." comes within 2 s.
TEST_F(ClaudePeer, a_stop_before_the_models_first_byte_is_sent_again_at_the_turns_start) {
  // Waiting for the first stream event would take about 300 + 3000 ms, past the 2 s limit, so only
  // a repeat at the turn's start can pass.
  stop_as_the_message_is_sent(R"([[{"words":"Ready."}],
             [{"start_ms":300},{"first_event_ms":3000},{"words":"Answer "},{"slow":8000}],
             [{"words":"Again."}]])");
}

TEST_F(ClaudePeer, an_exit_and_a_lost_conversation_fail_the_turn) {
  // The last line the child wrote to stderr is expected under the failure text.
  script(R"([[{"stderr":["oops: disk full"],"exit":3}]])");
  auto session = start();
  EXPECT_EQ(
      turn(session, message("one")),
      (std::vector<std::string>{"failed Claude Code stopped unexpectedly.\noops: disk full"}));
  // Replaces the stored id with one the peer has no session for. The first child has exited, so
  // the next turn must launch another and try to resume it.
  ASSERT_TRUE(save_harness_session(*store_, "c1", "corvella.claude-code", "never-seen", {}));
  EXPECT_EQ(turn(session, message("two")),
            (std::vector<std::string>{"failed " + std::string(lost_conversation_text)}));
}

TEST_F(ClaudePeer, dropping_an_idle_chat_ends_the_child_and_its_group) {
  // No script is set, so the peer gives its built-in answer.
  auto session = start();
  EXPECT_EQ(turn(session, message("hi")),
            (std::vector<std::string>{"words Hello from the peer.", "done"}));
  const auto pids = read_lines(folder_ / "log" / "claude-pids.jsonl");
  ASSERT_EQ(pids.size(), 1u);
  // The child leads its own process group, so its pid is also the group's id.
  const pid_t group = static_cast<pid_t>(std::stol(pids[0]));
  // Signal 0 delivers nothing and only tests whether the process exists.
  EXPECT_EQ(::kill(group, 0), 0);
  { HarnessSession dropped = std::move(session); }
  // The group ends some time after the session is dropped, so it is polled for up to 10 s. The
  // negative id addresses the whole group, and the call keeps succeeding while even one member is
  // left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::kill(-group, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(::kill(-group, 0), 0);
}

TEST_F(ClaudePeer, limits_and_busy_results) {
  // The first turn fails although it produced "Hi", and the second still reaches the next script
  // entry, so a limit does not end the chat.
  script(R"([[{"words":"Hi"},{"max_turns":true}],[{"rate_limit":true}]])");
  auto session = start();
  EXPECT_EQ(turn(session, message("one")),
            (std::vector<std::string>{"failed reached the max turns limit"}));
  EXPECT_EQ(turn(session, message("two")),
            (std::vector<std::string>{"failed " + std::string(claude_busy_text) +
                                      "\nAPI Error: 429 rate_limit_error"}));
}

}  // namespace
}  // namespace corvella::agent::harness::claude_code
