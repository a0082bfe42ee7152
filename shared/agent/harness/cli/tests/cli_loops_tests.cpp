// A command-line chat through the accounts code's start: the loop thread of the harness's name,
// a step whose state lasts across turns, the session id kept in the chat store, and the answer
// line to an agent's request.
#include "agent/harness/cli/cli_loops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../tests/ui_thread.h"
#include "agent/chat/chat_store.h"
#include "agent/harness/reporting.h"
#include "async/task.h"
#include "scratch_folder.h"

namespace corvella::agent::harness::cli {
namespace {

using test_support::PaneWakeups;

// A live session that remembers the web setting it was started with and counts its turns.
struct CountingLive {
  // Kept so that a later turn can tell whether the switch has changed since this session started.
  bool web = false;
  int turns = 0;
};
using CountingState = CliSessionState<CountingLive>;

// Stands in for a real harness's turn. The number it sends shows whether the live session
// survived: it goes on counting while the session is kept and starts again at 1 after a restart.
asio::awaitable<HarnessEvent> counting_turn(TurnRequest, CountingState& state, LoopContext& context,
                                            async::Receiver<StopTurn>&) {
  const bool web = web_search_on(context);
  // Without a live session there is nothing to restart, so a chat's first turn skips this notice.
  // Later the reset leaves `live` empty, which makes the block below start a new session within
  // the same turn.
  if (state.live && state.live->web != web) {
    send_event(context.events, {HarnessEvent::Log{web_restart_text("Claude Code", web)}});
    state.live.reset();
  }
  if (!state.live) {
    state.live = CountingLive{web, 0};
    // Read before the save below, so the log names the id stored by an earlier start, or "nothing"
    // on the chat's first.
    const auto resumed = stored_cli_session(context);
    send_event(context.events, {HarnessEvent::Log{"resuming " + resumed.value_or("nothing")}});
    save_cli_session(context, "session-" + std::to_string(state.tools->size()));
  }
  ++state.live->turns;
  send_event(context.events,
             {HarnessEvent::Words{state.system_prompt + " " + std::to_string(state.live->turns)}});
  co_return HarnessEvent{HarnessEvent::Done{}};
}

// Collects one turn's log lines and words in the order they came and leaves later events unread.
// When the events run out before `Done`, the "(no end)" entry makes the caller's comparison fail.
std::vector<std::string> turn_texts(PaneWakeups& pane, HarnessSession& session) {
  std::vector<std::string> seen;
  while (auto event = pane.next_event(session.events)) {
    if (const auto* log = std::get_if<HarnessEvent::Log>(&event->value)) seen.push_back(log->text);
    if (const auto* words = std::get_if<HarnessEvent::Words>(&event->value))
      seen.push_back(words->text);
    if (std::holds_alternative<HarnessEvent::Done>(event->value)) return seen;
  }
  seen.push_back("(no end)");
  return seen;
}

class CliLoops : public ::testing::Test {
 protected:
  // Loops are set for the whole process, so one left in place would still be there for the next
  // test.
  void TearDown() override { account::reset_harnesses_for_tests(); }
};

TEST_F(CliLoops, a_chat_keeps_its_live_session_until_web_search_changes) {
  PaneWakeups pane;
  account::set_tool_loop(2, [](const account::HarnessStart& start) {
    return std::expected<account::ToolLoopParts, std::string>(cli_tool_loop(
        cli_session_state<CountingLive>(start), CliTurn<CountingState>(counting_turn)));
  });
  auto store = open_chat_store_in_memory();
  ASSERT_TRUE(store) << store.error();
  // Three tools, so the id that `counting_turn` saves is "session-3".
  std::vector<AgentToolSpec> tools(3);
  auto session =
      account::harness_of(2).start({}, "prompt", tools, ChatContext{"c1", "/tmp", *store});
  ASSERT_TRUE(session) << session.error();

  session->requests.send({HarnessRequest::Turn{"one", {}}});
  EXPECT_EQ(turn_texts(pane, *session), (std::vector<std::string>{"resuming nothing", "prompt 1"}));
  session->requests.send({HarnessRequest::Turn{"two", {}}});
  EXPECT_EQ(turn_texts(pane, *session), (std::vector<std::string>{"prompt 2"}));
  // Stored before the third request is sent, so that turn already sees the new setting. The live
  // session still has web off, hence the restart, the resumed id and a count back at 1.
  session->web_search->store(1);
  session->requests.send({HarnessRequest::Turn{"three", {}}});
  EXPECT_EQ(turn_texts(pane, *session),
            (std::vector<std::string>{"restarting Claude Code with web search on",
                                      "resuming session-3", "prompt 1"}));
  EXPECT_EQ(stored_harness_session(**store, "c1", "corvella.claude-code"), "session-3");
}

TEST_F(CliLoops, a_kind_without_its_loop_is_not_available) {
  // No test here sets a loop for kind 3, so the start must give the error text in place of a
  // session.
  auto session = account::harness_of(3).start({}, "prompt", {}, {});
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "Codex isn't available in this build.");
}

TEST(CliAnswer, the_answer_line_holds_the_id_unchanged_then_the_result) {
  auto started = async::Runtime::start({"cli-answer", 1});
  ASSERT_TRUE(started) << started.error();
  const auto folder = ::test_support::scratch_folder("cli-answer");
  std::filesystem::create_directories(folder);
  // The coroutine uses the captured `folder` through this closure, so the closure has a name and
  // stays alive until `wait` returns.
  auto run = [&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> lines;
    // `cat` writes back what it reads, so the lines read below are the very ones the answers
    // wrote.
    auto child = transport::cli::spawn_agent_process(
        "/bin/cat", {}, folder, {}, "Test", [](std::string) {}, "stopped");
    // An `ASSERT_` macro leaves with a plain `return`, which a coroutine can't have; hence the
    // check and the separate `co_return`.
    EXPECT_TRUE(child) << child.error();
    if (!child) co_return lines;
    co_await answer_agent_request(*child, json::Value("call-7"), json::Value::object());
    json::Value result = json::Value::object();
    result["contentItems"] = json::Value::array();
    // A number this time, after the text id above: 12 must come back without quotes, "call-7" with
    // them.
    co_await answer_agent_request(*child, json::Value(12), std::move(result));
    // Reads just the two lines expected, since `cat` stays open waiting for more input. An early
    // end gives a shorter list, which the comparison below reports.
    for (int count = 0; count < 2; ++count) {
      auto line = co_await child->output->read_line();
      if (!line) break;
      lines.push_back(line->text);
    }
    co_return lines;
  };
  auto lines = async::spawn(*started, run()).wait();
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (std::vector<std::string>{R"({"id":"call-7","result":{}})",
                                              R"({"id":12,"result":{"contentItems":[]}})"}));
}

}  // namespace
}  // namespace corvella::agent::harness::cli
