// The ACP client's own decisions without an agent: failure texts, option rows, and what each
// session update becomes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "agent/harness/reporting.h"
#include "agent/harness/transport/acp/acp_client.h"
#include "async/runtime.h"
#include "async/task.h"
#include "event_text.h"
#include "json/json.h"

namespace corvella::agent::harness::transport::acp {
namespace {

using Texts = std::vector<std::string>;

asio::awaitable<void> pause(std::chrono::milliseconds time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

json::Value update_of(std::string kind, std::string title = {}) {
  json::Value update{{"sessionUpdate", std::move(kind)}};
  if (!title.empty()) update["title"] = std::move(title);
  return json::Value{{"sessionId", "s"}, {"update", std::move(update)}};
}

// Whether the call of get_slide has been let through, on the runtime.
asio::awaitable<void> call_get_slide(StreamOrderPtr order, std::shared_ptr<bool> released) {
  co_await await_stream_taken(order, "get_slide");
  *released = true;
}

// A call of get_slide that reached the tool server before OpenCode's stream had the words
// before it: whether it was let through at each step while the stream caught up.
asio::awaitable<std::vector<bool>> call_ahead_of_its_stream(StreamOrderPtr order) {
  std::vector<bool> released_at;
  auto released = std::make_shared<bool>(false);
  asio::co_spawn(co_await asio::this_coro::executor, call_get_slide(order, released),
                 asio::detached);
  co_await pause(std::chrono::milliseconds(30));
  released_at.push_back(*released);  // nothing announced
  note_stream_update(*order, update_of("agent_message_chunk"));
  note_stream_update(*order, update_of("tool_call", "corvella_list_slides"));
  co_await pause(std::chrono::milliseconds(30));
  released_at.push_back(*released);  // another tool announced
  note_stream_update(*order, update_of("tool_call", "corvella_get_slide"));
  co_await pause(std::chrono::milliseconds(30));
  released_at.push_back(*released);  // announced, the turn has not taken the stream
  order->taken = order->received;
  for (int wait = 0; wait < 200 && !*released; ++wait)
    co_await pause(std::chrono::milliseconds(5));
  released_at.push_back(*released);  // taken
  co_return released_at;
}

TEST(AcpStreamOrder, a_call_waits_for_its_announcement_and_the_turn_taking_the_stream) {
  auto runtime = *async::Runtime::start({"test-stream-order", 1});
  auto order = std::make_shared<StreamOrder>();
  order->announced_prefix = "corvella_";
  auto released_at = async::spawn(runtime, call_ahead_of_its_stream(order)).wait();
  ASSERT_TRUE(released_at);
  EXPECT_EQ(*released_at, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(order->received, 3u);
  // The announcement is matched once; the other tool's waits for its own call.
  EXPECT_EQ(order->announced, (std::vector<std::string>{"corvella_list_slides"}));

  // An agent whose calls come after their announcement (no prefix) waits only for the turn; a
  // call never announced goes on after the limit (made short here).
  auto plain = std::make_shared<StreamOrder>();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(async::spawn(runtime, await_stream_taken(plain, "get_slide")).wait());
  EXPECT_LT(std::chrono::steady_clock::now() - started, stream_order_limit);
  order->limit = std::chrono::milliseconds(300);
  const auto unannounced = std::chrono::steady_clock::now();
  EXPECT_TRUE(async::spawn(runtime, await_stream_taken(order, "get_slide")).wait());
  EXPECT_GE(std::chrono::steady_clock::now() - unannounced, order->limit);
}

// OpenCode announces a call only after making it, and a loaded machine can delay that by more
// than a second: the call still waits for its announcement. A stop lets a held call go at once.
asio::awaitable<void> announce_late_then_hold_one(StreamOrderPtr order, StopFlag stop,
                                                  std::vector<bool>* released_at) {
  auto released = std::make_shared<bool>(false);
  asio::co_spawn(co_await asio::this_coro::executor, call_get_slide(order, released),
                 asio::detached);
  co_await pause(std::chrono::milliseconds(1200));
  released_at->push_back(*released);  // announced after 1.2 s: still held
  note_stream_update(*order, update_of("tool_call", "corvella_get_slide"));
  order->taken = order->received;
  for (int wait = 0; wait < 400 && !*released; ++wait)
    co_await pause(std::chrono::milliseconds(5));
  released_at->push_back(*released);

  auto held = std::make_shared<bool>(false);
  asio::co_spawn(
      co_await asio::this_coro::executor,
      [](StreamOrderPtr order, StopFlag stop, std::shared_ptr<bool> held) -> asio::awaitable<void> {
        co_await await_stream_taken(order, "get_slide", stop);
        *held = true;
      }(order, stop, held),
      asio::detached);
  co_await pause(std::chrono::milliseconds(30));
  released_at->push_back(*held);  // never announced: held
  stop->store(true);
  for (int wait = 0; wait < 400 && !*held; ++wait)
    co_await pause(std::chrono::milliseconds(5));
  released_at->push_back(*held);  // let go by the stop
}

TEST(AcpStreamOrder, a_late_announcement_is_awaited_and_a_stop_lets_a_held_call_go) {
  auto runtime = *async::Runtime::start({"test-stream-order", 1});
  auto order = std::make_shared<StreamOrder>();
  order->announced_prefix = "corvella_";
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<bool> released_at;
  ASSERT_TRUE(async::spawn(runtime, announce_late_then_hold_one(order, stop, &released_at)).wait());
  EXPECT_EQ(released_at, (std::vector<bool>{false, true, false, true}));
}

TEST(AcpFailureTexts, a_lost_session_gives_the_gone_text_alone) {
  AcpAgentSpec spec = builtin_agent_spec();
  spec.gone_text = "The agent no longer has this chat's conversation.";
  spec.explain_error = [](std::string_view text) -> std::optional<std::string> {
    if (text.find("credits") != std::string_view::npos) return "Your credits are used up.";
    return std::nullopt;
  };
  struct Case {
    rpc::Error error;
    std::string expected;
  };
  const Case cases[] = {
      {{-32002, "Resource not found", json::Value()}, spec.gone_text},
      {{-32603, "Session abc Not Found", json::Value()}, spec.gone_text},
      // Any other error it answers with: the agent can't open the chat's session either.
      {{-32603, "file not found", json::Value()}, spec.gone_text},
      {{-32603, "OpenCode service failure", json::Value()}, spec.gone_text},
      // Another copy of the agent holds the session: in use, not lost.
      {{-32602, "Invalid params", json::Value("session 1-5 is open in another corvella_gantry")},
       spec.display_name + " has this chat open in another window: close it there, or try again."},
      // An answer that never came: the agent ended, which says nothing of the session.
      {answer_never_received("session/resume", "the stream ended"),
       "Corvella's agent returned an error.\nInternal error: response to `session/resume` never "
       "received: the stream ended"},
      {{-32603, "rate limit reached", json::Value()},
       std::string(spec.busy_text) + "\nrate limit reached"},
      {{-32603, "no credits left", json::Value()}, "Your credits are used up.\nno credits left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.message);
    EXPECT_EQ(classify_session_open_failure(spec, c.error), c.expected);
  }
}

TEST(AcpFailureTexts, an_answer_that_never_came_is_an_internal_error_naming_the_method) {
  rpc::Error error = answer_never_received("initialize", "the stream ended");
  EXPECT_EQ(error.code, -32603);
  EXPECT_EQ(error.message, "Internal error");
  EXPECT_EQ(acp_error_text(error),
            "Internal error: response to `initialize` never received: the stream ended");
  // The agent's own error with a detail in its data.
  json::Value data = json::Value::object();
  data["message"] = "the model is gone";
  EXPECT_EQ(acp_error_text({-32603, "Internal error", data}), "Internal error: the model is gone");
}

TEST(AcpConfigRows, come_from_the_kinds_choice_and_the_spec) {
  AgentChoice choice;
  AcpAgentSpec builtin = builtin_agent_spec();
  EXPECT_EQ(config_option_rows(builtin, choice),
            (std::vector<ConfigOptionEntry>{{"mode", ""}, {"model", ""}, {"reasoning", ""}}));

  AcpAgentSpec openrouter = openrouter_agent_spec();
  choice.harnesses[1].model = "  ";
  choice.harnesses[1].reasoning_effort = " high\n";
  EXPECT_EQ(
      config_option_rows(openrouter, choice),
      (std::vector<ConfigOptionEntry>{{"mode", ""},
                                      {"model", "openrouter/deepseek/deepseek-v4.1-flash-1017"},
                                      {"reasoning", "high"}}));

  AcpAgentSpec opencode;
  opencode.kind = 5;
  opencode.mode_value = "corvella";
  opencode.effort_option = "effort";
  opencode.model_value = [](std::string_view model) -> std::optional<std::string> {
    return std::string(model);
  };
  choice.harnesses[5].model = " anthropic/sonnet ";
  EXPECT_EQ(config_option_rows(opencode, choice),
            (std::vector<ConfigOptionEntry>{
                {"mode", "corvella"}, {"model", "anthropic/sonnet"}, {"effort", ""}}));
}

TEST(AcpPrices, are_written_in_their_shortest_form) {
  EXPECT_EQ(shortest_price_text(1.0), "1");
  EXPECT_EQ(shortest_price_text(0.005), "0.005");
  EXPECT_EQ(shortest_price_text(0.1 + 0.2), "0.30000000000000004");
}

class AcpSessionUpdates : public ::testing::Test {
 protected:
  AcpSessionUpdates()
      : channel_(async::channel<HarnessEvent>()), context_{channel_.sender, {},      "",
                                                           nullptr,         nullptr, nullptr} {
    spec_ = builtin_agent_spec();
    spec_.format_tool_output = [](std::string_view raw) { return "sources: " + std::string(raw); };
    spec_.price_of = [](std::string_view kind) { return kind == "web_search" ? 0.01 : 0.0; };
    spec_.record_spend = [this](double dollars) { spent_.push_back(dollars); };
    state_.spec = &spec_;
  }

  void apply(const char* update) {
    json::Value params = json::Value::object();
    params["sessionId"] = "s1";
    params["update"] = json::Value::parse(update);
    apply_session_update(state_, context_, progress_, params);
  }
  Texts events() { return testing::drain_events(channel_.receiver); }

  AcpAgentSpec spec_;
  AcpLoopState state_;
  async::Channel<HarnessEvent> channel_;
  LoopContext context_;
  TurnProgress progress_;
  std::vector<double> spent_;
};

TEST_F(AcpSessionUpdates, answer_after_a_tool_call_starts_a_new_paragraph) {
  apply(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"a"}})");
  apply(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"b"}})");
  apply(R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"read_file"})");
  apply(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"c"}})");
  apply(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":""}})");
  apply(R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"hmm"}})");
  apply(R"({"sessionUpdate":"plan","entries":[]})");
  apply(R"({"sessionUpdate":"not_a_kind"})");
  EXPECT_EQ(events(), (Texts{"Words a", "Words b", "Words \n\nc", "Thinking hmm"}));
  EXPECT_TRUE(progress_.answer.has_output);
}

TEST_F(AcpSessionUpdates, a_compaction_shows_no_words_but_its_thinking) {
  progress_.compaction_turn = true;
  apply(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"a"}})");
  apply(R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"t"}})");
  EXPECT_EQ(events(), (Texts{"Thinking t"}));
  EXPECT_FALSE(progress_.answer.has_output);
}

TEST_F(AcpSessionUpdates, priced_tools_open_and_close_their_lines_and_cost_their_price) {
  apply(R"({"sessionUpdate":"tool_call","toolCallId":"w1","title":"Search","name":"web_search",
            "rawInput":{"query":"q"}})");
  apply(R"({"sessionUpdate":"tool_call_update","toolCallId":"w1","status":"in_progress"})");
  apply(R"({"sessionUpdate":"tool_call_update","toolCallId":"w1","status":"completed",
            "rawOutput":"[1]"})");
  apply(R"({"sessionUpdate":"tool_call","toolCallId":"f1","title":"web_fetch"})");
  apply(R"({"sessionUpdate":"tool_call_update","toolCallId":"f1","status":"failed"})");
  apply(R"({"sessionUpdate":"tool_call_update","toolCallId":"f1","status":"completed"})");
  EXPECT_EQ(events(), (Texts{
                          R"(ToolLine running w1 web_search [] {"query":"q"})",
                          "Log Corvella spent $0.01 on web_search",
                          "ToolLine done w1 web_search [sources: [1]] null",
                          "ToolLine running f1 web_fetch [] null",
                          "ToolLine failed f1 web_fetch [failed] null",
                      }));
  EXPECT_EQ(spent_, std::vector<double>{0.01});
  EXPECT_TRUE(progress_.pending_tools.empty());
}

// A call of an add-in's tool goes through the tool server to the chat, which shows its line; one
// the server never received that the agent reports failed (the agent answered it itself: "MCP
// server `corvella` is reconnecting…" once the relay was gone) is shown as a failed line.
TEST_F(AcpSessionUpdates, a_call_of_an_addin_tool_the_agent_answered_itself_is_a_failed_line) {
  state_.tools = {{"get_slide", "", {}}, {"check_slide", "", {}}};
  const std::string away = "MCP server `corvella` is reconnecting; try again in a moment.";
  struct Case {
    const char* what;
    const char* title;
    std::vector<std::string> received;  // the calls the tool server got before the end
    const char* status;
    Texts shown;
    std::vector<std::string> left;  // the server's record afterwards
  };
  const Case cases[] = {
      {"answered by the agent",
       "corvella__get_slide",
       {},
       "failed",
       {"ToolLine failed c1 get_slide [" + away + R"(] {"slide":2})"},
       {}},
      {"received by the server", "corvella__get_slide", {"get_slide"}, "failed", {}, {}},
      {"another tool's call received",
       "corvella__get_slide",
       {"check_slide"},
       "failed",
       {"ToolLine failed c1 get_slide [" + away + R"(] {"slide":2})"},
       {"check_slide"}},
      {"completed", "corvella__get_slide", {}, "completed", {}, {}},
      {"a tool the chat does not offer", "corvella__delete_deck", {}, "failed", {}, {}},
      {"another server's tool", "files__get_slide", {}, "failed", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    progress_ = TurnProgress{};
    progress_.order = std::make_shared<StreamOrder>();
    json::Value call = json::Value::parse(
        R"({"sessionUpdate":"tool_call","toolCallId":"c1","rawInput":{"slide":2}})");
    call["title"] = c.title;
    apply(json::write(call).c_str());
    progress_.order->received_calls = c.received;
    json::Value end = json::Value::parse(R"({"sessionUpdate":"tool_call_update","toolCallId":"c1",
        "content":[{"type":"content","content":{"type":"text","text":""}}]})");
    end["status"] = c.status;
    end["content"][0]["content"]["text"] = away;
    apply(json::write(end).c_str());
    EXPECT_EQ(events(), c.shown);
    EXPECT_EQ(progress_.order->received_calls, c.left);
    EXPECT_TRUE(progress_.own_calls.empty());
  }
}

TEST_F(AcpSessionUpdates, dollar_costs_are_logged_and_recorded_as_they_grow) {
  state_.session_cost = 0.10;
  apply(
      R"({"sessionUpdate":"usage_update","used":1,"size":9,"cost":{"amount":0.15,"currency":"USD"}})");
  apply(
      R"({"sessionUpdate":"usage_update","used":1,"size":9,"cost":{"amount":0.15,"currency":"USD"}})");
  apply(
      R"({"sessionUpdate":"usage_update","used":1,"size":9,"cost":{"amount":0.12,"currency":"USD"}})");
  apply(
      R"({"sessionUpdate":"usage_update","used":1,"size":9,"cost":{"amount":9,"currency":"EUR"}})");
  apply(R"({"sessionUpdate":"usage_update","used":1,"size":9})");
  EXPECT_EQ(events(),
            (Texts{"Log Corvella spent $0.050000 on model calls ($0.150000 in this session)"}));
  ASSERT_EQ(spent_.size(), 1u);
  EXPECT_NEAR(spent_[0], 0.05, 1e-12);
  EXPECT_EQ(state_.session_cost, 0.12);

  // With nothing known, the first report only sets the starting point.
  state_.session_cost.reset();
  apply(
      R"({"sessionUpdate":"usage_update","used":1,"size":9,"cost":{"amount":0.3,"currency":"USD"}})");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(state_.session_cost, 0.3);
}

TEST_F(AcpSessionUpdates, notices_are_logged_with_their_severity) {
  apply(R"({"sessionUpdate":"notice","severity":"warning","title":"Slow","description":"wait"})");
  apply(R"({"sessionUpdate":"notice","severity":"info","title":"Hi"})");
  apply(R"({"sessionUpdate":"notice","severity":"loud","title":"X"})");
  EXPECT_EQ(events(), (Texts{"Log Corvella Warning: Slow: wait", "Log Corvella Info: Hi",
                             "Log Corvella Other(\"loud\"): X"}));
}

// A model call tried again withdraws what it streamed since the last tool call, and the answer
// goes on as it would have from there: an answer after a tool call still starts a paragraph. Its
// notice shows while the retry waits, in place of the one before, and goes when the retry streams;
// it tells when in the pane's words, as a passing notice, and the client's failure only in the log.
TEST_F(AcpSessionUpdates, a_retry_notice_withdraws_what_the_failed_call_streamed) {
  const char* retry =
      R"({"sessionUpdate":"notice","severity":"info","title":"Retrying","_meta":{"dropsStreamed":true}})";
  const char* told =
      R"({"sessionUpdate":"notice","severity":"info","title":"The model call failed: HttpError: Http client error: transfer closed. Retrying in 2s (1/4).","_meta":{"dropsStreamed":true}})";
  apply(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"a"}})");
  apply(R"({"sessionUpdate":"tool_call","toolCallId":"t1","title":"read_file"})");
  apply(R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"hmm"}})");
  apply(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"PART"}})");
  apply(retry);
  apply(told);  // nothing streamed since: nothing withdrawn
  apply(
      R"({"sessionUpdate":"notice","severity":"info","title":"Other","_meta":{"dropsStreamed":"yes"}})");
  apply(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"WHOLE"}})");
  const std::string again = std::string(retry_wait_title) + " Trying it again.";
  const std::string in_2s = std::string(retry_wait_title) + " Retrying in 2s (1/4).";
  EXPECT_EQ(events(),
            (Texts{"Words a", "Thinking hmm", "Words \n\nPART", "Log Corvella Info: Retrying",
                   "Withdrawn 6 3", "Notice passing " + again,
                   "Log Corvella Info: The model call failed: HttpError: Http client error: "
                   "transfer closed. Retrying in 2s (1/4).",
                   "Notice gone " + again, "Notice passing " + in_2s, "Log Corvella Info: Other",
                   "Notice gone " + in_2s, "Words \n\nWHOLE"}));
}

}  // namespace
}  // namespace corvella::agent::harness::transport::acp
