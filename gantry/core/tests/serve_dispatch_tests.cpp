// The dispatcher, the settling stream, the served-effect task and the record buffer.
#include <gtest/gtest.h>

#include "gantry/core/serve/dispatch.h"
#include "gantry/core/serve/record_buffer.h"
#include "gantry/core/serve/tool_adapter.h"
#include "serve_support.h"

namespace gantry_core::serve {
namespace {

using namespace testing;
namespace msg = completion::message;

ServedAnswer tool_answer(std::string text) {
  return ServedAnswer{ServedAnswer::ToolCall{
      {msg::ToolDisposition::Success{{msg::Text{std::move(text), std::nullopt, std::nullopt}}}}}};
}

TEST(Dispatch, ready_answer_reaches_open_sink_once_and_leaves_slot_empty) {
  auto log = std::make_shared<SinkLog>();
  auto slot = std::make_shared<OutcomeSlot>();
  ServedOutcome given =
      dispatch_served_call(ServedOutcome{tool_answer("hi")}, false, logging_sink(log), slot);
  ASSERT_FALSE(given.is_stream());
  EXPECT_EQ(std::move(given).take_ready(), ReadyOutcome::answer(tool_answer("hi")));
  ASSERT_EQ(log->delivered.size(), 1u);
  EXPECT_EQ(log->delivered[0], ReadyOutcome::answer(tool_answer("hi")));
  EXPECT_FALSE(slot->take().has_value());
}

TEST(Dispatch, only_the_last_serve_future_of_a_context_takes_the_sink) {
  auto log = std::make_shared<SinkLog>();
  CallContext context;
  context.result_slot = std::make_shared<ResultSlot>(logging_sink(log));
  ServeHold first(context);
  ServeHold second(context);
  first.dispatch(ServedOutcome{tool_answer("first")});
  EXPECT_TRUE(log->delivered.empty());
  second.dispatch(ServedOutcome{tool_answer("second")});
  ASSERT_EQ(log->delivered.size(), 1u);
  EXPECT_EQ(log->delivered[0], ReadyOutcome::answer(tool_answer("second")));
  EXPECT_EQ(context.sender->count.load(), 0u);
}

TEST(Dispatch, dropped_open_sink_is_answered_cancelled) {
  auto log = std::make_shared<SinkLog>();
  { ResultSink sink = logging_sink(log); }
  ASSERT_EQ(log->delivered.size(), 1u);
  EXPECT_EQ(log->delivered[0].as_failure()->kind, FailureKind::cancelled);
  EXPECT_EQ(message_of(log->delivered[0]),
            "the consumer cancelled the dispatch before it was answered");
}

struct StreamCase {
  const char* name;
  std::vector<StreamItem> items;
  bool dispatch_flag;
  std::string settled_message;  // the outcome sink and slot receive
  std::size_t observed;         // items the sink observed (flag on)
};

TEST(Dispatch, settling_stream_answers_sink_and_slot_once) {
  ServeFailure boom = serve_failure(FailureKind::provider, "boom");
  std::vector<StreamCase> cases = {
      {"failure first settles, later items pass",
       {{StreamItem::Failure{boom}}, text_delta("a")},
       false,
       "boom",
       0},
      {"end without settling item",
       {text_delta("a")},
       false,
       "ResponseError: the reply ended before the provider ended it",
       0},
      {"flag on: every item observed",
       {text_delta("a"), {StreamItem::Failure{boom}}, text_delta("b")},
       true,
       "boom",
       3},
      {"flag on: the end settles",
       {text_delta("a")},
       true,
       "ResponseError: the reply ended before the provider ended it",
       1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<SinkLog>();
    auto slot = std::make_shared<OutcomeSlot>();
    const std::size_t count = c.items.size();
    ServedOutcome given = dispatch_served_call(ServedOutcome::of_stream(stream_of(c.items)),
                                               c.dispatch_flag, logging_sink(log), slot);
    ASSERT_TRUE(given.is_stream());
    auto items = drain(*std::get<ServedOutcome::Stream>(given.value).stream);
    EXPECT_EQ(items.size(), count);
    auto stored = slot->take();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(message_of(*stored), c.settled_message);
    if (!c.dispatch_flag) {
      ASSERT_EQ(log->delivered.size(), 1u);
      EXPECT_EQ(message_of(log->delivered[0]), c.settled_message);
      continue;
    }
    EXPECT_EQ(log->observed.size(), c.observed);
    std::size_t with_outcome = 0;
    for (const auto& [item, outcome] : log->observed)
      with_outcome += outcome.has_value();
    // The end reaches the sink through deliver only when no item settled the call.
    EXPECT_EQ(with_outcome + log->delivered.size(), 1u);
  }
}

TEST(Dispatch, dropping_a_wrapped_stream_halfway_cancels_the_sink) {
  auto log = std::make_shared<SinkLog>();
  ServedOutcome given =
      dispatch_served_call(ServedOutcome::of_stream(stream_of({text_delta("a"), text_delta("b")})),
                           false, logging_sink(log), nullptr);
  auto& stream = *std::get<ServedOutcome::Stream>(given.value).stream;
  stream.poll_next([] {});
  given = ServedOutcome{ServeFailure{}};
  ASSERT_EQ(log->delivered.size(), 1u);
  EXPECT_EQ(log->delivered[0].as_failure()->kind, FailureKind::cancelled);
}

TEST(Dispatch, await_dispatch_views_answers_as_streams) {
  auto reply = reply_with_text("hello");
  auto items = drain(*await_dispatch(ServedOutcome{ServedAnswer{ServedAnswer::Completion{reply}}}));
  ASSERT_GE(items.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<StreamItem::OriginItem>(items.front().value));
  EXPECT_TRUE(items.back().is_final());

  auto tool = drain(*await_dispatch(ServedOutcome{tool_answer("x")}));
  ASSERT_EQ(tool.size(), 1u);
  EXPECT_EQ(std::get<StreamItem::Failure>(tool[0].value).failure.message,
            "a streaming dispatch was answered with a tool_call outcome");
}

TEST(Dispatch, a_streaming_consumer_gets_a_completion_answer_settled_by_its_final_item) {
  auto log = std::make_shared<SinkLog>();
  auto reply = reply_with_text("hello");
  ServedOutcome given =
      dispatch_served_call(ServedOutcome{ServedAnswer{ServedAnswer::Completion{reply}}}, true,
                           logging_sink(log), nullptr);
  auto items = drain(*std::get<ServedOutcome::Stream>(given.value).stream);
  ASSERT_FALSE(log->observed.empty());
  EXPECT_EQ(log->observed.size(), items.size());
  ASSERT_TRUE(log->observed.back().second.has_value());
  EXPECT_EQ(*log->observed.back().second,
            ReadyOutcome::answer(ServedAnswer{ServedAnswer::Completion{reply}}));
}

TEST(Dispatch, handler_unavailable_names_both_kinds) {
  ServedRequest reindex{
      ServedRequest::Custom{nullptr, std::make_shared<const std::string>("reindex")}};
  EXPECT_EQ(handler_unavailable(EffectKind::tool_call, reindex).message,
            "a tool_call handler cannot serve a `reindex` effect");
  EXPECT_EQ(handler_unavailable(EffectKind::tool_call, reindex).kind,
            FailureKind::handler_unavailable);
}

// ---- the served-effect task ----

// Answers each call with what its script gives; a script may throw.
class ScriptedHandler final : public EffectHandler {
 public:
  using Script = std::function<ServedOutcome()>;
  explicit ScriptedHandler(Script script) : script_(std::move(script)) {}
  HandlerDefinition describe() const override { return {}; }
  BoxFuture<ServedOutcome> call(ServedRequest, CallContext context) const override {
    return poll_fn<ServedOutcome>(
        [script = script_, hold = std::make_shared<ServeHold>(context)](const Waker&) {
          return std::optional(hold->dispatch(script()));
        });
  }
  std::optional<Touches> footprint(const ServedRequest&) const override { return std::nullopt; }
  std::vector<ExtraEntry> extras(const ServedRequest&) const override { return {}; }

 private:
  Script script_;
};

struct TaskRun {
  ServedResult result;
  bool finished = false;
  int wakes = 0;
};

TaskRun run_task(ScriptedHandler::Script script, std::shared_ptr<Recorder> recorder = nullptr,
                 std::shared_ptr<SideSlot> slot = nullptr) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto wakes = std::make_shared<int>(0);
  ServedEffect effect{slot,
                      std::move(recorder),
                      7,
                      std::make_shared<ScriptedHandler>(std::move(script)),
                      ServedRequest::tool_call("t", "{}"),
                      CallContext{},
                      finished,
                      [wakes] { ++*wakes; }};
  auto task = run_served_effect(std::move(effect));
  ServedResult result = run(*task);
  return {std::move(result), finished->load(), *wakes};
}

TEST(ServedEffect, a_panic_becomes_an_internal_failure_written_to_the_record) {
  auto buffer = std::make_shared<RecordBuffer>(false, false);
  buffer->begin_record(7, nullptr, ServedRequest::tool_call("t", "{}"), {});
  TaskRun ran = run_task([]() -> ServedOutcome { throw std::runtime_error("boom"); }, buffer);
  ASSERT_TRUE(ran.result.outcome.as_failure());
  EXPECT_EQ(ran.result.outcome.as_failure()->kind, FailureKind::internal);
  EXPECT_EQ(message_of(ran.result.outcome), "panicked: boom");
  EXPECT_TRUE(ran.finished);
  EXPECT_EQ(ran.wakes, 1);
  auto record = buffer->take_finished(7);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->outcome, ran.result.outcome);

  TaskRun silent = run_task([]() -> ServedOutcome { throw 42; });
  EXPECT_EQ(message_of(silent.result.outcome), "panicked: no message");
}

TEST(ServedEffect, a_normal_outcome_leaves_the_record_alone) {
  auto buffer = std::make_shared<RecordBuffer>(false, false);
  buffer->begin_record(7, nullptr, ServedRequest::tool_call("t", "{}"), {});
  run_task([] { return ServedOutcome{ServeFailure{}}; }, buffer);
  EXPECT_FALSE(buffer->take_finished(7).has_value());
  EXPECT_TRUE(buffer->has_record(7));
}

TEST(ServedEffect, streams_are_collected_into_ready_outcomes) {
  auto reply = reply_with_text("done");
  TaskRun answered = run_task([&] {
    return ServedOutcome::of_stream(
        stream_of({text_delta("a"), text_delta("b"), text_delta("c"), {StreamItem::Final{reply}}}));
  });
  EXPECT_EQ(answered.result.outcome,
            ReadyOutcome::answer(ServedAnswer{ServedAnswer::Completion{reply}}));

  TaskRun ended = run_task([] { return ServedOutcome::of_stream(stream_of({})); });
  ASSERT_TRUE(ended.result.outcome.as_failure());
  EXPECT_EQ(ended.result.outcome.as_failure()->kind, FailureKind::response);
  EXPECT_EQ(message_of(ended.result.outcome),
            "ResponseError: the reply ended before the provider ended it");
}

TEST(ServedEffect, collection_with_a_slot_stops_when_another_party_fills_it) {
  auto slot = std::make_shared<OutcomeSlot>();
  int read = 0;
  class Counting final : public ServedStream {
   public:
    Counting(int& read, std::shared_ptr<OutcomeSlot> slot) : read_(read), slot_(std::move(slot)) {}
    StreamPoll poll_next(const Waker&) override {
      if (++read_ == 2)
        slot_->replace(ReadyOutcome::failure(serve_failure(FailureKind::other, "set")));
      return StreamPoll::of(text_delta("x"));
    }

   private:
    int& read_;
    std::shared_ptr<OutcomeSlot> slot_;
  };
  auto collect =
      collect_outcome(ServedOutcome::of_stream(std::make_unique<Counting>(read, slot)), slot);
  EXPECT_EQ(message_of(run(*collect)), "set");
  EXPECT_EQ(read, 2);
}

TEST(ServedEffect, the_published_map_leaves_the_side_slot_only_when_it_holds_an_entry) {
  auto slot = std::make_shared<SideSlot>();
  ToolContext context;
  context.first["kept"] = 1;
  slot->context.replace(context);
  EXPECT_FALSE(run_task([] { return ServedOutcome{ServeFailure{}}; }, nullptr, slot).result.meta);

  context.second["url"] = "https://example.com";
  slot->context.replace(context);
  auto meta = run_task([] { return ServedOutcome{ServeFailure{}}; }, nullptr, slot).result.meta;
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(*meta, context.second);
  EXPECT_FALSE(slot->context.take().has_value());
}

// ---- the record buffer ----

ServedRequest streamed_completion() {
  return ServedRequest{
      ServedRequest::Completion{std::make_shared<const completion::CompletionRequest>(), true}};
}

TEST(RecordBuffer, the_newest_record_of_a_key_wins_until_taken) {
  RecordBuffer buffer(true, false);
  buffer.begin_record(1, nullptr, ServedRequest::tool_call("first", ""), {});
  buffer.begin_record(1, nullptr, ServedRequest::tool_call("second", ""), {});
  EXPECT_FALSE(buffer.take_finished(1).has_value());  // pending: stays
  buffer.set_outcome(1, ReadyOutcome::failure(ServeFailure{}));
  buffer.set_meta(1, {{"late", 1}});  // after the outcome: dropped
  auto second = buffer.take_finished(1);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(std::get<ServedRequest::ToolCall>(second->request.value).name, "second");
  EXPECT_FALSE(second->meta.has_value());
  EXPECT_TRUE(buffer.has_record(1));
  buffer.discard_record(1);
  EXPECT_FALSE(buffer.has_record(1));
}

TEST(RecordBuffer, switches_decide_times_and_items) {
  RecordBuffer off(false, false);
  off.begin_record(1, nullptr, streamed_completion(), {});
  off.push_item(1, text_delta("a"));
  off.set_outcome(1, ReadyOutcome::failure(ServeFailure{}));
  auto plain = off.take_finished(1);
  EXPECT_FALSE(plain->started_at || plain->first_item_at || plain->finished_at || plain->items);

  RecordBuffer on(true, true);
  on.begin_record(2, nullptr, ServedRequest::tool_call("t", ""), {});
  on.push_item(2, text_delta("a"));
  on.set_origin(2, msg::Origin{"chat", "p", "m", {}, {}, {}});
  on.set_outcome(2, ReadyOutcome::failure(ServeFailure{}));
  auto tool = on.take_finished(2);
  EXPECT_TRUE(tool->started_at && tool->first_item_at && tool->finished_at);
  EXPECT_FALSE(tool->items.has_value());
  EXPECT_FALSE(tool->origin.has_value());
}

TEST(RecordBuffer, finished_items_are_checked_by_content_block) {
  using S = StreamItem;
  struct Case {
    const char* name;
    std::vector<StreamItem> items;
    bool kept;
  };
  std::vector<Case> cases = {
      {"a call block with its id",
       {{S::BlockStart{0, BlockKind::tool_call, "c1", "t"}},
        {S::BlockDelta{0, BlockKind::tool_call, "{"}},
        {S::BlockEnd{0, BlockKind::tool_call, std::nullopt}},
        {S::Raw{json::Value(1)}}},
       true},
      {"a call block without id",
       {{S::BlockStart{0, BlockKind::tool_call, std::nullopt, "t"}}},
       false},
      {"a piece of an unknown block", {{S::BlockDelta{3, BlockKind::text, "x"}}}, false},
      {"a piece after the block closed",
       {{S::BlockStart{0, BlockKind::text, {}, {}}},
        {S::BlockEnd{0, BlockKind::text, std::nullopt}},
        text_delta("late")},
       false},
      {"a piece of another kind",
       {{S::BlockStart{0, BlockKind::reasoning, {}, {}}}, text_delta("x")},
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordBuffer buffer(true, false);
    buffer.begin_record(1, nullptr, streamed_completion(), {});
    for (const auto& item : c.items)
      buffer.push_item(1, item);
    buffer.set_outcome(1, ReadyOutcome::failure(ServeFailure{}));
    auto record = buffer.take_finished(1);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->items.has_value(), c.kept);
    EXPECT_EQ(record->blocks.has_value(), c.kept);
    if (c.kept) {
      EXPECT_EQ(record->items->size(), c.items.size());
    }
  }
}

TEST(RecordBuffer, copies_with_other_switches_share_the_list) {
  RecordBuffer shared(false, false);
  auto keeping = shared.with_switches(true, true);
  keeping->begin_record(1, nullptr, streamed_completion(), {});
  keeping->push_item(1, {StreamItem::Raw{json::Value(1)}});
  shared.set_outcome(1, ReadyOutcome::failure(ServeFailure{}));
  auto record = shared.take_finished(1);
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(record->started_at.has_value());
  ASSERT_TRUE(record->items.has_value());
  EXPECT_EQ(record->items->size(), 1u);
}

}  // namespace
}  // namespace gantry_core::serve
