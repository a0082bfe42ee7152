// Effect dispatch: the dispatch task, its streaming consumer for model calls, and the change that
// records the result on the effect's entity.
#include "gantry/ecs/effects.h"

#include <utility>

#include "gantry/core/serve/tool_context.h"
#include "gantry/ecs/stage/markers.h"

namespace gantry_ecs::effects {

namespace serve = gantry_core::serve;

namespace {

// Reads the handler's answer as a stream and passes each partial item to the feed as it
// arrives; the reply's opening item is dropped, the final one sends the marker and settles.
class StreamingConsumer final : public serve::Future<serve::ReadyOutcome> {
 public:
  StreamingConsumer(std::shared_ptr<const EffectHandler> handler, serve::ServedRequest request,
                    serve::CallContext context, FeedSender feed, tasks::Wake wake)
      : handler_(std::move(handler)),
        request_(std::move(request)),
        context_(std::move(context)),
        feed_(std::move(feed)),
        wake_(std::move(wake)) {}

  std::optional<serve::ReadyOutcome> poll(const serve::Waker& waker) override {
    if (!stream_) {
      if (!call_) call_ = handler_->call(std::move(request_), std::move(context_));
      auto outcome = call_->poll(waker);
      if (!outcome) return pending();
      call_.reset();
      handler_.reset();
      stream_ = await_dispatch(std::move(*outcome));
    }
    for (;;) {
      serve::StreamPoll next = stream_->poll_next(waker);
      if (next.state == serve::StreamPoll::State::pending) return pending();
      if (next.state == serve::StreamPoll::State::ended) {
        return finish(serve::ReadyOutcome::failure(serve::ended_early_failure()));
      }
      serve::StreamItem& item = *next.item;
      if (std::holds_alternative<serve::StreamItem::OriginItem>(item.value)) continue;
      if (auto* failure = std::get_if<serve::StreamItem::Failure>(&item.value)) {
        return finish(serve::ReadyOutcome::failure(std::move(failure->failure)));
      }
      if (auto* final = std::get_if<serve::StreamItem::Final>(&item.value)) {
        send(std::nullopt);
        return finish(serve::ReadyOutcome::answer(
            serve::ServedAnswer{serve::ServedAnswer::Completion{std::move(final->reply)}}));
      }
      send(std::move(item));
    }
  }

 private:
  // A feed whose receiver is gone drops the item; the reply is read on. The items sent in one
  // poll are announced together when the poll has to wait (`pending`); when the poll ends the
  // reply instead, the task's own wake-up after its result announces them.
  void send(std::optional<serve::StreamItem> item) {
    if (!feed_) return;
    if (!feed_->sender.send(FeedItem{std::move(item), std::chrono::system_clock::now()})) return;
    unannounced_ = true;
  }
  // Asks for a frame for the items sent since the last one, unless items wait already: their
  // frame takes them all in, as the world clears the flag before it empties the channel.
  std::optional<serve::ReadyOutcome> pending() {
    if (unannounced_ && feed_) {
      unannounced_ = false;
      if (!feed_->waiting->exchange(true)) wake_.wake();
    }
    return std::nullopt;
  }
  serve::ReadyOutcome finish(serve::ReadyOutcome outcome) {
    stream_.reset();
    feed_.reset();  // the world sees the feed closed after the last item
    return outcome;
  }

  std::shared_ptr<const EffectHandler> handler_;
  serve::ServedRequest request_;
  serve::CallContext context_;
  std::optional<FeedSender> feed_;
  tasks::Wake wake_;
  serve::BoxFuture<serve::ServedOutcome> call_;
  serve::BoxStream stream_;
  bool unannounced_ = false;
};

// Runs the guarded call, then takes the published map out of the side slot.
class WithSideSlot final : public serve::Future<serve::ServedResult> {
 public:
  WithSideSlot(serve::BoxFuture<serve::ReadyOutcome> call, std::shared_ptr<serve::SideSlot> slot)
      : call_(std::move(call)), slot_(std::move(slot)) {}

  std::optional<serve::ServedResult> poll(const serve::Waker& waker) override {
    auto outcome = call_->poll(waker);
    if (!outcome) return std::nullopt;
    call_.reset();
    serve::ServedResult result{std::move(*outcome), std::nullopt};
    if (auto context = slot_->context.take(); context && !context->second.empty()) {
      result.meta = std::move(context->second);
    }
    slot_.reset();
    return result;
  }

 private:
  serve::BoxFuture<serve::ReadyOutcome> call_;
  std::shared_ptr<serve::SideSlot> slot_;
};

std::uint64_t record_key(ecs::Entity effect) {
  return effect.to_bits();
}

}  // namespace

serve::BoxFuture<serve::ServedResult> dispatch_work(ecs::Entity effect, Dispatch dispatch,
                                                    const Effects& effects,
                                                    const tasks::Wake& wake) {
  const std::uint64_t key = dispatch.record_key ? *dispatch.record_key : record_key(effect);
  // The dispatch keeps the switches it started with; the record list is the one log.
  std::shared_ptr<serve::Recorder> recorder =
      effects.log->with_switches(effects.keep_stream_items, effects.record_times);
  recorder->begin_record(key, nullptr, dispatch.request, std::move(dispatch.attribution));

  auto side_slot = std::make_shared<serve::SideSlot>();
  serve::CallContext context;
  context.extensions = std::move(dispatch.extensions);
  context.extensions.push_back(side_slot);
  context.result_slot = std::make_shared<serve::ResultSlot>();
  if (dispatch.sink.state() != serve::ResultSink::State::none) {
    context.result_slot->replace(std::move(dispatch.sink));
  }

  if (!dispatch.feed) {
    // The task itself wakes the loop when the result is ready.
    return serve::run_served_effect(serve::ServedEffect{
        .side_slot = std::move(side_slot),
        .recorder = std::move(recorder),
        .key = key,
        .handler = std::move(dispatch.handler),
        .request = std::move(dispatch.request),
        .context = std::move(context),
        .finished = nullptr,
        .wake = nullptr,
    });
  }
  auto consumer =
      std::make_unique<StreamingConsumer>(std::move(dispatch.handler), std::move(dispatch.request),
                                          std::move(context), std::move(*dispatch.feed), wake);
  return std::make_unique<WithSideSlot>(
      serve::guard_panics(std::move(consumer), std::move(recorder), key), std::move(side_slot));
}

void apply_result(ecs::EntityWorldMut& effect, serve::ServedResult result) {
  if (effect.has<stage::Settled>()) return;
  if (result.meta) effect.insert(stage::Published{std::move(*result.meta)});
  effect.insert(stage::Outcome{std::move(result.outcome)});
}

void dispatch(ecs::Commands& commands, ecs::Entity effect, Dispatch call, const Effects& effects,
              const tasks::Wake& wake) {
  tasks::Running running = tasks::spawn_task<serve::ServedResult>(
      wake, dispatch_work(effect, std::move(call), effects, wake), &apply_result);
  commands.entity(effect).insert(std::move(running), stage::Started::now());
}

}  // namespace gantry_ecs::effects
