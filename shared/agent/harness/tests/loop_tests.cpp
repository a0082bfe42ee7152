// The loop on its own thread with a scripted session step; the test plays the UI thread.
#include "agent/harness/loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "agent/harness/forwarding.h"
#include "agent/harness/reporting.h"
#include "ui_thread.h"

namespace corvella::agent::harness {
namespace {

using test_support::PaneWakeups;
using test_support::threads_end;

// What the scripted step and the store saw, shared with the test.
struct Script {
  std::mutex mutex;
  std::vector<std::string> turns;  // "message: <text>" or "compact: <instructions>"
  std::vector<ShownTurn> stored;
  std::optional<std::string> store_error;

  std::vector<std::string> turns_run() {
    std::lock_guard lock(mutex);
    return turns;
  }
  std::size_t stored_count() {
    std::lock_guard lock(mutex);
    return stored.size();
  }
};

using StepBody = std::function<asio::awaitable<HarnessEvent>(TurnRequest&, LoopContext&,
                                                             async::Receiver<StopTurn>&)>;

std::string describe(const TurnRequest& request) {
  if (const auto* message = std::get_if<TurnRequest::Message>(&request.value))
    return "message: " + message->text;
  return "compact: " + std::get<TurnRequest::Compact>(request.value).instructions;
}

SessionStep scripted_step(std::shared_ptr<Script> script, StepBody body) {
  return [script, body = std::move(body)](
             TurnRequest request, LoopContext& context,
             async::Receiver<StopTurn>& stop) -> asio::awaitable<HarnessEvent> {
    {
      std::lock_guard lock(script->mutex);
      script->turns.push_back(describe(request));
    }
    auto turn = body(request, context, stop);
    co_return co_await std::move(turn);
  };
}

AppendTurn scripted_store(std::shared_ptr<Script> script) {
  return [script](const ChatContext&, ShownTurn turn) -> std::expected<void, std::string> {
    std::lock_guard lock(script->mutex);
    if (script->store_error) return std::unexpected(*script->store_error);
    script->stored.push_back(std::move(turn));
    return {};
  };
}

HarnessSession start_loop(std::shared_ptr<Script> script, StepBody body, AgentChoice choice = {}) {
  auto channels = open_session_channels(choice, 0, ChatContext{"chat-1", "/tmp/chat-1", nullptr},
                                        "corvella.gantry-agent");
  auto started = start_harness_loop(
      0, LoopState{std::move(channels.loop), scripted_step(script, std::move(body)),
                   scripted_store(script)});
  EXPECT_TRUE(started) << started.error();
  return std::move(channels.session);
}

// A step that ends every turn with a copy of `last`.
template <class Last>
StepBody answer_with(Last last) {
  return [last](TurnRequest&, LoopContext&,
                async::Receiver<StopTurn>&) -> asio::awaitable<HarnessEvent> {
    co_return HarnessEvent{last};
  };
}

// The names of the events up to and including a turn's last event.
std::string event_name(const HarnessEvent& event) {
  static const char* names[] = {
      "TurnStarted", "CompactStarted", "Summarized", "CompactResult", "Words",
      "LateWords",   "Thinking",       "Withdrawn",  "ToolCall",      "ToolLine",
      "Done",        "Stopped",        "Failed",     "Log",           "Notice",
      "AnswerRest"};
  std::string name = names[event.value.index()];
  if (const auto* summarized = std::get_if<HarnessEvent::Summarized>(&event.value))
    name += summarized->done ? "(done)" : "(not done)";
  if (const auto* words = std::get_if<HarnessEvent::Words>(&event.value))
    name += "(" + words->text + ")";
  return name;
}

std::vector<std::string> events_until_last(PaneWakeups& ui, async::Receiver<HarnessEvent>& events) {
  std::vector<std::string> seen;
  for (;;) {
    auto event = ui.next_event(events);
    if (!event) {
      seen.push_back("<timeout>");
      return seen;
    }
    seen.push_back(event_name(*event));
    if (std::holds_alternative<HarnessEvent::Done>(event->value) ||
        std::holds_alternative<HarnessEvent::Stopped>(event->value) ||
        std::holds_alternative<HarnessEvent::Failed>(event->value) ||
        std::holds_alternative<HarnessEvent::CompactResult>(event->value))
      return seen;
  }
}

using Names = std::vector<std::string>;

TEST(HarnessLoop, a_turn_calls_a_tool_that_the_ui_thread_answers_through_its_reply) {
  PaneWakeups ui;
  auto script = std::make_shared<Script>();
  const std::vector<AgentToolSpec> tools = {{"get_slide", "Reads a slide.", json::Value::object()}};
  auto session = start_loop(
      script,
      [&tools](TurnRequest&, LoopContext& context,
               async::Receiver<StopTurn>&) -> asio::awaitable<HarnessEvent> {
        std::atomic<bool> stopped = false;
        AnswerFlags flags;
        send_event(context.events, {HarnessEvent::Words{append_paragraph(flags, "Looking")}});
        flags.tool_since_text = true;
        auto call = forward_tool_call(context.events, tools, stopped, "get_slide",
                                      json::Value{{"slide", 1}});
        ToolReply reply = co_await std::move(call);
        send_event(context.events,
                   {HarnessEvent::Words{append_paragraph(flags, text_tool_result(reply))}});
        co_return HarnessEvent{HarnessEvent::Done{}};
      });
  ASSERT_TRUE(session.requests.send({HarnessRequest::Turn{"What is on slide 1?", {}}}));

  Names seen;
  for (;;) {
    auto event = ui.next_event(session.events);
    ASSERT_TRUE(event);
    seen.push_back(event_name(*event));
    if (auto* call = std::get_if<HarnessEvent::ToolCall>(&event->value)) {
      EXPECT_EQ(call->name, "get_slide");
      EXPECT_EQ(call->arguments, (json::Value{{"slide", 1}}));
      std::move(call->reply).send(std::vector<ContentItem>{TextItem{"A title."}});
    }
    if (std::holds_alternative<HarnessEvent::Done>(event->value)) break;
  }
  EXPECT_EQ(seen,
            (Names{"TurnStarted", "Words(Looking)", "ToolCall", "Words(\n\nA title.)", "Done"}));
  EXPECT_EQ(script->turns_run(), (std::vector<std::string>{"message: What is on slide 1?"}));
}

TEST(HarnessLoop, appends_are_stored_in_order_and_a_refusal_becomes_a_log_line) {
  PaneWakeups ui;
  auto script = std::make_shared<Script>();
  auto session = start_loop(script, answer_with(HarnessEvent::Done{}));
  ShownTurn first;
  first.message = "one";
  ShownTurn second;
  second.message = "two";
  session.requests.send({HarnessRequest::Append{first}});
  session.requests.send({HarnessRequest::Append{second}});
  session.requests.send({HarnessRequest::Turn{"after", {}}});
  EXPECT_EQ(events_until_last(ui, session.events), (Names{"TurnStarted", "Done"}));
  {
    std::lock_guard lock(script->mutex);
    EXPECT_EQ(script->stored, (std::vector<ShownTurn>{first, second}));
    script->store_error = "database is locked";
  }
  session.requests.send({HarnessRequest::Append{first}});
  auto log = ui.next_event(session.events);
  ASSERT_TRUE(log);
  EXPECT_EQ(std::get<HarnessEvent::Log>(log->value).text, "database is locked");
}

TEST(HarnessLoop, stops_sent_while_idle_do_not_stop_the_next_turn_and_a_stop_during_one_does) {
  PaneWakeups ui;
  auto script = std::make_shared<Script>();
  auto session = start_loop(
      script,
      [](TurnRequest& request, LoopContext&,
         async::Receiver<StopTurn>& stop) -> asio::awaitable<HarnessEvent> {
        if (std::get<TurnRequest::Message>(request.value).text == "peek") {
          co_return HarnessEvent{stop.try_receive() ? HarnessEvent::Value{HarnessEvent::Stopped{}}
                                                    : HarnessEvent::Value{HarnessEvent::Done{}}};
        }
        auto signal = stop.receive();
        co_await std::move(signal);
        co_return HarnessEvent{HarnessEvent::Stopped{}};
      });
  session.stop.send({});
  session.stop.send({});
  session.requests.send({HarnessRequest::Turn{"peek", {}}});
  EXPECT_EQ(events_until_last(ui, session.events), (Names{"TurnStarted", "Done"}));

  session.requests.send({HarnessRequest::Turn{"wait for the stop", {}}});
  EXPECT_EQ(event_name(*ui.next_event(session.events)), "TurnStarted");
  session.stop.send({});
  EXPECT_EQ(events_until_last(ui, session.events), (Names{"Stopped"}));
}

// A stop pressed for the turn the chat waits for, before the loop has started it (the harness
// still starting), stops that turn; one for a turn already ended does not stop the next.
TEST(HarnessLoop, a_stop_for_the_waiting_turn_stops_it_and_one_for_an_ended_turn_does_not) {
  PaneWakeups ui;
  auto script = std::make_shared<Script>();
  auto session = start_loop(
      script,
      [](TurnRequest&, LoopContext&,
         async::Receiver<StopTurn>& stop) -> asio::awaitable<HarnessEvent> {
        co_return HarnessEvent{stop.try_receive() ? HarnessEvent::Value{HarnessEvent::Stopped{}}
                                                  : HarnessEvent::Value{HarnessEvent::Done{}}};
      });
  EXPECT_EQ(session.stop_for_current_turn().turn, 1u);
  session.stop.send(session.stop_for_current_turn());
  session.requests.send({HarnessRequest::Turn{"first", {}}});
  EXPECT_EQ(events_until_last(ui, session.events), (Names{"TurnStarted", "Stopped"}));
  EXPECT_EQ(session.stop_for_current_turn().turn, 2u);
  // Pressed for the first turn after it ended: the second goes on.
  session.stop.send(StopTurn{1});
  session.requests.send({HarnessRequest::Turn{"second", {}}});
  EXPECT_EQ(events_until_last(ui, session.events), (Names{"TurnStarted", "Done"}));
}

TEST(HarnessLoop, a_compaction_always_reports_whether_it_summarized) {
  struct Case {
    const char* name;
    StepBody body;
    Names events;
  };
  auto summarize_itself = [](TurnRequest& request, LoopContext& context,
                             async::Receiver<StopTurn>&) -> asio::awaitable<HarnessEvent> {
    if (std::holds_alternative<TurnRequest::Message>(request.value))
      co_return HarnessEvent{HarnessEvent::Done{}};
    forward_harness_update(context, {HarnessEvent::Summarized{true}});
    co_return HarnessEvent{HarnessEvent::CompactResult{}};
  };
  std::vector<Case> cases;
  cases.push_back({"compressed, no summary sent",
                   answer_with(HarnessEvent::CompactResult{}),
                   {"CompactStarted", "Summarized(done)", "CompactResult"}});
  cases.push_back({"refused with a text",
                   answer_with(HarnessEvent::CompactResult{"too short"}),
                   {"CompactStarted", "Summarized(not done)", "CompactResult"}});
  cases.push_back({"failed",
                   answer_with(HarnessEvent::Failed{"x", false, false}),
                   {"CompactStarted", "Summarized(not done)", "Failed"}});
  cases.push_back({"step summarized itself",
                   summarize_itself,
                   {"CompactStarted", "Summarized(done)", "CompactResult"}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    PaneWakeups ui;
    auto script = std::make_shared<Script>();
    auto session = start_loop(script, c.body);
    session.requests.send({HarnessRequest::Compact{"keep the numbers"}});
    EXPECT_EQ(events_until_last(ui, session.events), c.events);
    // A message never gets a summary from the loop, even after a compaction.
    session.requests.send({HarnessRequest::Turn{"next", {}}});
    auto after = events_until_last(ui, session.events);
    EXPECT_EQ(after.front(), "TurnStarted");
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const std::string& n) { return n.starts_with("Summarized"); }),
              0);
    std::lock_guard lock(script->mutex);
    EXPECT_EQ(script->turns.front(), "compact: keep the numbers");
  }
}

TEST(HarnessLoop, a_dropped_session_ends_the_thread_after_the_queued_requests) {
  auto script = std::make_shared<Script>();
  auto session_state = std::make_shared<int>(0);  // stands for the harness's per-chat state
  std::weak_ptr<int> watch = session_state;
  {
    auto step = [session_state](TurnRequest&, LoopContext&,
                                async::Receiver<StopTurn>&) -> asio::awaitable<HarnessEvent> {
      co_return HarnessEvent{HarnessEvent::Done{}};
    };
    session_state.reset();
    auto session = start_loop(script, std::move(step));
    session.requests.send({HarnessRequest::Turn{"one", {}}});
    session.requests.send({HarnessRequest::Turn{"two", {}}});
    session.requests.send({HarnessRequest::Append{ShownTurn{}}});
  }
  ASSERT_TRUE(test_support::eventually([&] { return watch.expired(); }))
      << "the loop still holds the session's state";
  // Every request was handled before the end.
  EXPECT_EQ(script->turns_run(), (std::vector<std::string>{"message: one", "message: two"}));
  EXPECT_EQ(script->stored_count(), 1u);
  EXPECT_TRUE(threads_end("corvella-acp")) << "the loop thread is still running";
}

// The program's end waits for the loops: a session's state that takes its time to go (the MCP
// pipe's socket removed as the agent program ends) is gone when the wait says none runs.
TEST(HarnessLoop, the_programs_end_waits_until_a_dropped_sessions_state_has_gone) {
  struct SlowState {
    explicit SlowState(std::shared_ptr<std::atomic<bool>> flag) : gone(std::move(flag)) {}
    SlowState(const SlowState&) = delete;
    SlowState& operator=(const SlowState&) = delete;
    ~SlowState() {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      gone->store(true);
    }
    std::shared_ptr<std::atomic<bool>> gone;
  };
  auto gone = std::make_shared<std::atomic<bool>>(false);
  auto script = std::make_shared<Script>();
  auto state = std::make_shared<SlowState>(gone);
  auto step = [state](TurnRequest&, LoopContext&,
                      async::Receiver<StopTurn>&) -> asio::awaitable<HarnessEvent> {
    co_return HarnessEvent{HarnessEvent::Done{}};
  };
  std::optional<HarnessSession> session = start_loop(script, std::move(step));
  state.reset();
  EXPECT_FALSE(wait_for_harness_loops(std::chrono::milliseconds(20)))
      << "a loop whose chat holds its session has not ended";
  session->requests.send({HarnessRequest::Turn{"one", {}}});
  session.reset();
  ASSERT_TRUE(wait_for_harness_loops(std::chrono::seconds(20)))
      << "the dropped session's loop never ended";
  EXPECT_TRUE(gone->load()) << "the wait ended before the session's state had gone";
  EXPECT_EQ(script->turns_run(), (std::vector<std::string>{"message: one"}));
}

TEST(HarnessLoop, the_thread_has_the_harness_kinds_name) {
  EXPECT_EQ(loop_thread_name(0), "corvella-acp");
  EXPECT_EQ(loop_thread_name(1), "corvella-acp");
  EXPECT_EQ(loop_thread_name(2), "corvella-claude-code");
  EXPECT_EQ(loop_thread_name(3), "corvella-codex");
  EXPECT_EQ(loop_thread_name(4), "corvella-copilot");
  EXPECT_EQ(loop_thread_name(5), "corvella-acp");
  EXPECT_EQ(loop_thread_name(9), "corvella-acp");

  auto script = std::make_shared<Script>();
  auto channels = open_session_channels({}, 3, {}, "corvella.codex");
  auto proceed = async::oneshot<bool>();
  auto go = std::make_shared<async::OneshotReceiver<bool>>(std::move(proceed.receiver));
  ASSERT_TRUE(start_harness_loop(
      3, LoopState{std::move(channels.loop),
                   scripted_step(script,
                                 [go](TurnRequest&, LoopContext&,
                                      async::Receiver<StopTurn>&) -> asio::awaitable<HarnessEvent> {
                                   auto wait = go->receive();
                                   co_await std::move(wait);
                                   co_return HarnessEvent{HarnessEvent::Done{}};
                                 }),
                   scripted_store(script)}));
  channels.session.requests.send({HarnessRequest::Turn{"hold", {}}});
  EXPECT_TRUE(
      test_support::eventually([] { return test_support::threads_named("corvella-codex") == 1; }));
  std::move(proceed.sender).send(true);
  { auto gone = std::move(channels.session); }
  EXPECT_TRUE(threads_end("corvella-codex"));
}

TEST(HarnessLoop, a_tool_call_sent_after_the_session_is_dropped_reads_as_a_closed_reply) {
  PaneWakeups ui;
  auto script = std::make_shared<Script>();
  auto proceed = async::oneshot<bool>();
  auto go = std::make_shared<async::OneshotReceiver<bool>>(std::move(proceed.receiver));
  auto outcome = async::oneshot<ToolReply>();
  auto report = std::make_shared<async::OneshotSender<ToolReply>>(std::move(outcome.sender));
  auto session = start_loop(
      script,
      [go, report](TurnRequest&, LoopContext& context,
                   async::Receiver<StopTurn>&) -> asio::awaitable<HarnessEvent> {
        auto wait = go->receive();
        co_await std::move(wait);
        auto pending = send_tool_call(context.events, "get_slide", json::Value::object());
        auto reply = await_tool_reply(std::move(pending));
        std::move(*report).send(co_await std::move(reply));
        co_return HarnessEvent{HarnessEvent::Done{}};
      });
  session.requests.send({HarnessRequest::Turn{"go", {}}});
  EXPECT_EQ(event_name(*ui.next_event(session.events)), "TurnStarted");
  { auto gone = std::move(session); }
  std::move(proceed.sender).send(true);
  auto reply = outcome.receiver.wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, ToolReply(std::unexpected(std::string("Not run: the answer ended first."))));
  EXPECT_TRUE(threads_end("corvella-acp"));
}

TEST(HarnessLoop, a_step_that_throws_ends_the_thread_and_later_requests_are_refused) {
  PaneWakeups ui;
  auto script = std::make_shared<Script>();
  auto session = start_loop(
      script,
      [](TurnRequest&, LoopContext&, async::Receiver<StopTurn>&) -> asio::awaitable<HarnessEvent> {
        throw std::runtime_error("scripted failure");
        co_return HarnessEvent{HarnessEvent::Done{}};
      });
  session.requests.send({HarnessRequest::Turn{"boom", {}}});
  EXPECT_EQ(event_name(*ui.next_event(session.events)), "TurnStarted");
  ASSERT_TRUE(test_support::eventually([&] { return session.events.finished(); }))
      << "the loop's state is still held";
  EXPECT_FALSE(session.requests.send({HarnessRequest::Turn{"again", {}}}))
      << "the loop's side of the request channel went with it";
  EXPECT_TRUE(threads_end("corvella-acp"));
}

TEST(HarnessLoop, a_start_without_a_step_or_a_store_is_refused) {
  auto script = std::make_shared<Script>();
  auto without_step = open_session_channels({}, 0, {}, "id");
  auto refused =
      start_harness_loop(0, LoopState{std::move(without_step.loop), {}, scripted_store(script)});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("agent thread: "));
  EXPECT_FALSE(without_step.session.requests.send({HarnessRequest::Turn{"x", {}}}))
      << "a refused start drops what it was given";
  auto without_store = open_session_channels({}, 0, {}, "id");
  EXPECT_FALSE(
      start_harness_loop(0, LoopState{std::move(without_store.loop),
                                      scripted_step(script, answer_with(HarnessEvent::Done{})),
                                      {}}));
}

// The chat's message may come just as the session's idle part ends (a fresh loop's idle part ends
// at once: no agent yet): the wait for requests is then cancelled, and what it had already taken
// must still be the next request, never lost.
TEST(HarnessLoop, a_message_that_comes_as_the_idle_part_ends_is_the_next_turn) {
  struct Case {
    const char* name;
    int yields;  // the idle part's turns on the loop's thread after it posted the message's send
  };
  for (const Case& c : {Case{"sent, then the idle part ends at once", 0},
                        Case{"sent, then one more turn before the end", 1},
                        Case{"sent, then two more turns before the end", 2}}) {
    SCOPED_TRACE(c.name);
    PaneWakeups ui;
    auto script = std::make_shared<Script>();
    auto channels = open_session_channels({}, 0, ChatContext{"chat-1", "/tmp/chat-1", nullptr},
                                          "corvella.gantry-agent");
    // The idle part sends through a copy of the chat's sender once and lets it go, so that the
    // loop ends with the chat's own sender.
    auto requests =
        std::make_shared<std::optional<async::Sender<HarnessRequest>>>(channels.session.requests);
    SessionIdle idle = [requests, yields = c.yields](LoopContext&) -> asio::awaitable<void> {
      if (!*requests) co_return;
      auto executor = co_await asio::this_coro::executor;
      asio::post(executor, [sender = std::move(**requests)] {
        sender.send({HarnessRequest::Turn{"Hello", {}}});
      });
      requests->reset();
      for (int turn = 0; turn <= yields; ++turn)
        co_await asio::post(executor, asio::use_awaitable);
    };
    auto started =
        start_harness_loop(0, LoopState{std::move(channels.loop),
                                        scripted_step(script, answer_with(HarnessEvent::Done{})),
                                        scripted_store(script),
                                        {},
                                        std::move(idle)});
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(events_until_last(ui, channels.session.events), (Names{"TurnStarted", "Done"}));
    EXPECT_EQ(script->turns_run(), (std::vector<std::string>{"message: Hello"}));
  }
}

TEST(OpenSessionChannels, the_cells_start_from_the_choices_of_the_kind) {
  AgentChoice choice;
  choice.web_search = true;
  choice.harnesses[2].compact_at = 90000;
  choice.harnesses[2].max_steps = 40;
  choice.harnesses[5].max_steps = 8;
  struct Case {
    std::uint8_t kind;
    std::uint32_t compact_at;
    std::uint32_t max_steps;
  };
  for (const Case& c : {Case{2, 90000, 40}, Case{0, 0, 16}, Case{5, 0, 8}, Case{7, 0, 8}}) {
    SCOPED_TRACE(int(c.kind));
    auto channels = open_session_channels(choice, c.kind, {}, "id");
    EXPECT_EQ(channels.session.web_search->load(), 1);
    EXPECT_EQ(channels.session.compact_at->load(), c.compact_at);
    EXPECT_EQ(channels.session.max_steps->load(), c.max_steps);
    // One cell, seen by both sides.
    channels.session.max_steps->store(3);
    EXPECT_EQ(channels.loop.context.max_steps->load(), 3u);
  }
}

}  // namespace
}  // namespace corvella::agent::harness
