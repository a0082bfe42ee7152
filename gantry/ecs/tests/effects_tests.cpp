/*
 * Runs the dispatch of an effect against handlers that answer from a script, and checks what
 * reaches the entity, the feed, the call's record and the sink. Most tests go through one helper,
 * which spawns an effect, dispatches, runs frames until an outcome is there and copies everything
 * worth checking out of the world. The tests on bursts and on despawning set up the world
 * themselves, because they must stop while the call is still waiting on a gate. Handler work runs
 * on pool threads, so these two poll for a condition under the gate's lock before they go on.
 */
#include "gantry/ecs/effects.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "gantry/core/serve/tool_context.h"
#include "task_harness.h"

namespace gantry_ecs::effects {
namespace {

namespace serve = gantry_core::serve;
namespace message = gantry_core::completion::message;
using testing::eventually;
using testing::Gate;
using testing::gate_future;
using testing::TaskApp;

using Script =
    std::function<serve::BoxFuture<serve::ServedOutcome>(serve::ServedRequest, serve::CallContext)>;

// A handler that answers as its script says.
class ScriptedHandler final : public EffectHandler {
 public:
  explicit ScriptedHandler(Script script) : script_(std::move(script)) {}
  serve::HandlerDefinition describe() const override {
    return serve::HandlerDefinition{
        {},
        serve::HandlerDefinition::Tool{"scripted", "", std::nullopt, json::Value()},
        std::make_shared<const std::string>("tool:scripted")};
  }
  serve::BoxFuture<serve::ServedOutcome> call(serve::ServedRequest request,
                                              serve::CallContext context) const override {
    // Whatever the script throws leaves from here, before any future exists; the failure table
    // relies on this to tell a throwing handler from throwing work.
    return script_(std::move(request), std::move(context));
  }
  std::optional<serve::Touches> footprint(const serve::ServedRequest&) const override {
    return std::nullopt;
  }
  std::vector<serve::ExtraEntry> extras(const serve::ServedRequest&) const override { return {}; }

 private:
  Script script_;
};

// Used on both sides of a check: as the handler's answer, and through take_ready as the expected
// outcome.
serve::ServedOutcome tool_answer(std::string text) {
  return serve::ServedOutcome{
      serve::ServedAnswer{serve::ServedAnswer::ToolCall{message::ToolDisposition{
          message::ToolDisposition::Success{{message::Text{std::move(text)}}}}}}};
}

std::shared_ptr<const gantry_core::completion::CompletionReply> reply_of(std::string text) {
  auto reply = std::make_shared<gantry_core::completion::CompletionReply>();
  reply->content.push_back(message::Text{std::move(text)});
  return reply;
}

// Each piece has block index 0, so the pieces of one test belong to the same text block.
serve::StreamItem delta(std::string text) {
  return serve::StreamItem{
      serve::StreamItem::BlockDelta{0, serve::BlockKind::text, std::move(text)}};
}

// The answer is built inside the poll, not when the script is called, and is there at the first
// poll, so this future is never pending. The inner lambda holds its own copy of `answer`, since
// the future can outlive the call that made it.
Script answering(std::function<serve::ServedOutcome()> answer) {
  return [answer](serve::ServedRequest, serve::CallContext) {
    return serve::poll_fn<serve::ServedOutcome>(
        [answer](const serve::Waker&) -> std::optional<serve::ServedOutcome> { return answer(); });
  };
}

// The pointer may stay null because the scripts here leave their request unnamed and never read
// it.
serve::ServedRequest model_request() {
  return serve::ServedRequest{serve::ServedRequest::Completion{nullptr, true}};
}

// What is left of a run once its world is gone: dispatch_once destroys its TaskApp on return, so
// these are values and not pointers into components. `published` is empty when the entity has no
// such component, and `record` when the log has no finished record for it.
struct Dispatched {
  serve::ReadyOutcome outcome;
  std::optional<serve::JsonMap> published;
  std::vector<FeedItem> fed;
  std::optional<serve::FinishedRecord> record;
};

// Dispatches one call on a fresh effect and runs frames until its outcome is on the entity.
Dispatched dispatch_once(Script script, bool with_feed,
                         serve::ServedRequest request = serve::ServedRequest::tool_call("scripted",
                                                                                        "{}"),
                         Effects effects = {}) {
  TaskApp t;
  const ecs::Entity e = t.world().spawn(stage::Effect{}).id();
  std::optional<ecs::Receiver<FeedItem>> feed;
  Dispatch call{
      std::move(request), std::make_shared<ScriptedHandler>(std::move(script)), {}, {}, {}};
  // The call takes the sending end and the test keeps the receiving one; without a feed, `fed`
  // stays empty.
  if (with_feed) {
    auto [sender, receiver] = ecs::channel<FeedItem>();
    call.feed = FeedSender{std::move(sender)};
    feed.emplace(std::move(receiver));
  }
  ecs::Commands commands = t.world().commands();
  dispatch(commands, e, std::move(call), effects, t.wake);
  // The dispatch is queued as commands, so the flush must come before the check for Started, which
  // needs no frame to have run.
  t.world().flush();
  EXPECT_TRUE(t.world().has<stage::Started>(e));
  EXPECT_TRUE(t.update_until([&] { return t.world().has<stage::Outcome>(e); }));
  Dispatched run{t.world().get<stage::Outcome>(e)->outcome, std::nullopt, {}, std::nullopt};
  if (const auto* published = t.world().get<stage::Published>(e)) run.published = published->values;
  // Drained only after the outcome is on the entity, so the items and the marker sent before it
  // are already in the channel; try_recv gives nothing once it is empty, which ends the loop.
  if (feed) {
    while (auto item = feed->try_recv())
      run.fed.push_back(std::move(*item));
  }
  // The log is reached through a pointer in `effects`, so the record written by the dispatch can
  // be taken here, keyed by the entity's bits.
  run.record = effects.log->take_finished(e.to_bits());
  return run;
}

// An answer gives a placeholder text, so a case that expected a failure shows a readable mismatch
// instead of reading through null.
std::string failure_message(const serve::ReadyOutcome& outcome) {
  const auto* failure = outcome.as_failure();
  return failure ? failure->message : "(an answer)";
}

// The failure table of the dispatch: what the consumer sees for each situation.
TEST(EffectDispatch, failures_reach_the_effect_with_their_fixed_texts) {
  struct Case {
    const char* name;
    Script script;
    // True sends the model request with a feed attached, false a tool call without one.
    bool model_call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"handler throws with text",
       [](serve::ServedRequest, serve::CallContext) -> serve::BoxFuture<serve::ServedOutcome> {
         // Thrown from the call itself, so there is no future to poll; the text comes from the
         // exception's what().
         throw std::runtime_error("boom");
       },
       false, "panicked: boom"},
      {"handler's work throws without text",
       [](serve::ServedRequest, serve::CallContext) {
         // Here the call succeeds and the first poll throws. An int is no std::exception and has
         // no text to offer, hence the fixed "no message".
         return serve::poll_fn<serve::ServedOutcome>(
             [](const serve::Waker&) -> std::optional<serve::ServedOutcome> { throw 7; });
       },
       false, "panicked: no message"},
      {"streaming consumer given a whole tool outcome", answering([] { return tool_answer("x"); }),
       true, "a streaming dispatch was answered with a tool_call outcome"},
      {"reply stream ends without its final item",
       answering([] { return serve::ServedOutcome::of_stream(serve::stream_of({delta("a")})); }),
       true, "ResponseError: the reply ended before the provider ended it"},
      {"model call throws while streaming",
       [](serve::ServedRequest, serve::CallContext) -> serve::BoxFuture<serve::ServedOutcome> {
         // Also thrown before a stream exists, but with a feed attached: the text gets the same
         // "panicked: " prefix as for a tool call.
         throw std::logic_error("stream broke");
       },
       true, "panicked: stream broke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dispatched run = c.model_call ? dispatch_once(c.script, true, model_request())
                                  : dispatch_once(c.script, false);
    EXPECT_EQ(failure_message(run.outcome), c.message);
    // Holds for the three cases that throw; the other two fail through what the handler answered
    // and are checked by their text alone.
    if (c.message.starts_with("panicked: ")) {
      EXPECT_EQ(run.outcome.as_failure()->kind, serve::FailureKind::internal);
      // The panic is written into the call's record as its outcome.
      ASSERT_TRUE(run.record.has_value());
      // Compares the whole outcome, so the kind in the record must match as well as the text.
      EXPECT_EQ(run.record->outcome, run.outcome);
    }
  }
}

TEST(EffectDispatch, tool_call_answer_becomes_the_outcome) {
  Dispatched run = dispatch_once(answering([] { return tool_answer("done"); }), false);
  // The helper's outcome is taken in its ready form, because that is the type the entity carries.
  EXPECT_EQ(run.outcome, *tool_answer("done").take_ready());
  EXPECT_FALSE(run.published.has_value());
}

TEST(EffectDispatch, model_reply_items_are_fed_as_they_arrive_then_the_marker) {
  struct Case {
    const char* name;
    std::function<serve::ServedOutcome()> answer;
    // Left empty, it means that the pieces aren't compared and only the closing marker is checked,
    // as for the replayed reply, where the test doesn't fix how the text is cut up.
    std::vector<std::optional<serve::StreamItem>> fed;
  };
  auto reply = reply_of("hi");
  const std::vector<Case> cases = {
      {"streamed reply",
       [reply] {
         // Four stream items give three feed entries: the origin and the final item are not fed,
         // "h" and "i" are, and the marker, an entry without an item, closes the feed. The reply
         // in the final item becomes the outcome.
         return serve::ServedOutcome::of_stream(serve::stream_of(
             {serve::StreamItem{serve::StreamItem::OriginItem{reply->origin}}, delta("h"),
              delta("i"), serve::StreamItem{serve::StreamItem::Final{reply}}}));
       },
       {delta("h"), delta("i"), std::nullopt}},
      {"whole reply replayed",
       [reply] {
         return serve::ServedOutcome{serve::ServedAnswer{serve::ServedAnswer::Completion{reply}}};
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dispatched run = dispatch_once(answering(c.answer), true, model_request());
    ASSERT_NE(run.outcome.as_answer(), nullptr) << failure_message(run.outcome);
    EXPECT_EQ(*run.outcome.as_answer(),
              (serve::ServedAnswer{serve::ServedAnswer::Completion{reply}}));
    // Must stop the test when nothing was fed, since back() on an empty vector is undefined.
    ASSERT_FALSE(run.fed.empty());
    EXPECT_FALSE(run.fed.back().item.has_value());  // the marker comes last
    if (c.fed.empty()) continue;
    std::vector<std::optional<serve::StreamItem>> fed;
    for (const FeedItem& item : run.fed)
      fed.push_back(item.item);
    EXPECT_EQ(fed, c.fed);
  }
}

// Items that come in one burst ask the frame loop for one frame, not one each; the reply's end
// asks for its own once its result is there.
TEST(EffectDispatch, a_burst_of_reply_items_asks_for_one_frame) {
  // Three pieces at once, then a wait until the gate opens, then the end of the reply.
  class BurstThenWait final : public serve::ServedStream {
   public:
    BurstThenWait(std::shared_ptr<Gate<int>> gate,
                  std::shared_ptr<const gantry_core::completion::CompletionReply> reply)
        : gate_(std::move(gate)), reply_(std::move(reply)) {}
    // Moves through three states in order: pieces, waiting at the gate, then the final item
    // followed by the end. The first three polls never return pending, which is what makes the
    // pieces one burst.
    serve::StreamPoll poll_next(const serve::Waker& wake) override {
      // sent_ goes 0, 1, 2 and gives "a", "b", "c"; at 3 the poll falls through to the gate.
      if (sent_ < 3) return serve::StreamPoll::of(delta(std::string(1, char('a' + sent_++))));
      if (!opened_) {
        // The value is tested and the waker stored under one lock, so an opening that takes the
        // same lock can't fall between the two and leave the stream asleep.
        std::lock_guard lock(gate_->mutex);
        if (!gate_->value) {
          gate_->waker = wake;
          return serve::StreamPoll::pending();
        }
        // Remembered so that later polls go past the gate without locking it again.
        opened_ = true;
      }
      // Tested before it is set, so the final item goes out once and the poll after it reports the
      // end.
      if (ended_) return serve::StreamPoll::ended();
      ended_ = true;
      return serve::StreamPoll::of(serve::StreamItem{serve::StreamItem::Final{reply_}});
    }

   private:
    std::shared_ptr<Gate<int>> gate_;
    std::shared_ptr<const gantry_core::completion::CompletionReply> reply_;
    int sent_ = 0;
    bool opened_ = false;
    bool ended_ = false;
  };
  auto gate = std::make_shared<Gate<int>>();
  auto reply = reply_of("abc");
  TaskApp t;
  const ecs::Entity e = t.world().spawn(stage::Effect{}).id();
  auto [sender, receiver] = ecs::channel<FeedItem>();
  FeedSender feed{std::move(sender)};
  // Copied out now, because the feed is moved into the call below and the flag has to be read
  // afterwards.
  const std::shared_ptr<std::atomic<bool>> waiting = feed.waiting;
  Dispatch call{
      model_request(),
      std::make_shared<ScriptedHandler>(answering([gate, reply] {
        return serve::ServedOutcome::of_stream(std::make_unique<BurstThenWait>(gate, reply));
      })),
      std::move(feed),
      {},
      {}};
  ecs::Commands commands = t.world().commands();
  dispatch(commands, e, std::move(call), Effects{}, t.wake);
  t.world().flush();
  // The burst is announced once the stream has to wait.
  ASSERT_TRUE(eventually([&] {
    // The stored waker proves that the stream has sent its three pieces and is parked. The request
    // count is awaited with it, as the request may come slightly later from another thread.
    std::lock_guard lock(gate->mutex);
    return static_cast<bool>(gate->waker) && *t.requests > 0;
  }));
  // Three pieces, one request. No frame has been run since the dispatch, so the count comes from
  // the background work alone.
  EXPECT_EQ(*t.requests, 1);
  EXPECT_TRUE(waiting->load());
  // Lets the parked stream go on to its final item; without this the outcome awaited next would
  // never come.
  gate->open(1);
  ASSERT_TRUE(t.update_until([&] { return t.world().has<stage::Outcome>(e); }));
  std::vector<std::optional<serve::StreamItem>> fed;
  while (auto item = receiver.try_recv())
    fed.push_back(item->item);
  EXPECT_EQ(fed, (std::vector<std::optional<serve::StreamItem>>{delta("a"), delta("b"), delta("c"),
                                                                std::nullopt}));
}

TEST(EffectDispatch, published_map_goes_with_the_result_only_when_it_has_entries) {
  for (const bool with_entry : {true, false}) {
    SCOPED_TRACE(with_entry ? "one entry" : "empty map");
    Script script = [with_entry](serve::ServedRequest, serve::CallContext context) {
      // The handler publishes through the slot it finds in the context's extensions, not through
      // its answer.
      auto slot = serve::find_extension<serve::SideSlot>(context.extensions);
      serve::ToolContext tool;
      if (with_entry) tool.second["seen"] = json::Value(1);
      // Replaced in both cases, so the second one tests a map that was handed over empty, not a
      // slot left untouched.
      slot->context.replace(std::move(tool));
      return serve::ready_future(tool_answer("ok"));
    };
    Dispatched run = dispatch_once(script, false);
    if (with_entry) {
      ASSERT_TRUE(run.published.has_value());
      EXPECT_EQ(run.published->at("seen"), json::Value(1));
    } else {
      EXPECT_FALSE(run.published.has_value());
    }
  }
}

TEST(EffectDispatch, records_carry_times_only_when_asked) {
  for (const bool times : {true, false}) {
    SCOPED_TRACE(times ? "times" : "no times");
    Effects effects;
    effects.record_times = times;
    Script script = [](serve::ServedRequest,
                       serve::CallContext) -> serve::BoxFuture<serve::ServedOutcome> {
      // Throwing gives a finished record without a real answer, as the failure table shows.
      throw std::runtime_error("boom");
    };
    Dispatched run =
        dispatch_once(script, false, serve::ServedRequest::tool_call("scripted", "{}"), effects);
    ASSERT_TRUE(run.record.has_value());
    EXPECT_EQ(run.record->started_at.has_value(), times);
    EXPECT_EQ(run.record->finished_at.has_value(), times);
  }
}

// The outcomes a sink was given; delivered on a pool thread, read by the test.
struct Delivered {
  std::mutex mutex;
  std::vector<serve::ReadyOutcome> outcomes;

  // Hands out a snapshot taken under the lock, so the test can compare it while a pool thread may
  // still be delivering.
  std::vector<serve::ReadyOutcome> copy() {
    std::lock_guard lock(mutex);
    return outcomes;
  }
};

// Shares its log with the test, because the sink itself is owned by the call and is destroyed with
// it.
class SinkLog final : public serve::SinkReceiver {
 public:
  explicit SinkLog(std::shared_ptr<Delivered> log) : log_(std::move(log)) {}
  void deliver(serve::ReadyOutcome outcome) override {
    std::lock_guard lock(log_->mutex);
    log_->outcomes.push_back(std::move(outcome));
  }
  void observe_item(const serve::StreamItem&, std::optional<serve::ReadyOutcome>) override {}

 private:
  std::shared_ptr<Delivered> log_;
};

TEST(EffectDispatch, despawned_effect_drops_the_call_and_answers_its_sink_cancelled) {
  TaskApp t;
  auto delivered = std::make_shared<Delivered>();
  auto gate = std::make_shared<Gate<serve::ServedOutcome>>();
  const ecs::Entity e = t.world().spawn(stage::Effect{}).id();
  Script script = [gate](serve::ServedRequest, serve::CallContext context) {
    // The handler's future holds the context, and with it the sink, until it is dropped.
    struct Holding final : serve::Future<serve::ServedOutcome> {
      // Declared before `inner` on purpose: members are destroyed in reverse order, so the gate's
      // future goes first and the context with its sink last. The test reads the gate's `dropped`
      // flag as soon as it sees a delivery.
      serve::CallContext context;
      serve::BoxFuture<serve::ServedOutcome> inner;
      std::optional<serve::ServedOutcome> poll(const serve::Waker& wake) override {
        return inner->poll(wake);
      }
    };
    auto holding = std::make_unique<Holding>();
    holding->context = std::move(context);
    holding->inner = gate_future(gate);
    return serve::BoxFuture<serve::ServedOutcome>(std::move(holding));
  };
  Effects effects;
  ecs::Commands commands = t.world().commands();
  dispatch(commands, e,
           Dispatch{serve::ServedRequest::tool_call("scripted", "{}"),
                    std::make_shared<ScriptedHandler>(script),
                    std::nullopt,
                    serve::ResultSink(std::make_unique<SinkLog>(delivered)),
                    {}},
           effects, t.wake);
  t.world().flush();
  ASSERT_TRUE(eventually([&] {
    // A stored waker means that the future was polled and is waiting, so the despawn meets a call
    // in progress and not one still to begin.
    std::lock_guard lock(gate->mutex);
    return gate->waker != nullptr;
  }));
  EXPECT_TRUE(delivered->copy().empty());
  t.world().despawn(e);
  // The call is dropped on a pool thread, so the delivery may come some time after the despawn.
  ASSERT_TRUE(eventually([&] { return !delivered->copy().empty(); }));
  EXPECT_TRUE(gate->dropped.load());
  const auto outcomes = delivered->copy();
  // Exactly one delivery: the drop must not answer the sink twice, and front() needs an element.
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(failure_message(outcomes.front()), cancelled_text);
}

TEST(EffectDispatch, settled_effect_drops_a_late_result) {
  ecs::World world;
  // Settled from the start, so the result handed to apply_result below is late by construction; no
  // dispatch or task is needed.
  const ecs::Entity e = world.spawn(stage::Effect{}, stage::Settled{}).id();
  ecs::EntityWorldMut entity = world.entity(e);
  apply_result(entity, serve::ServedResult{*tool_answer("late").take_ready(), serve::JsonMap{}});
  EXPECT_FALSE(world.has<stage::Outcome>(e));
  EXPECT_FALSE(world.has<stage::Published>(e));
}

}  // namespace
}  // namespace gantry_ecs::effects
