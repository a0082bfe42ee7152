// The dispatcher of served calls, the stream wrapper that settles a streamed call, and the body
// of a served call's task.
#include "gantry/core/serve/dispatch.h"

#include <fmt/format.h>
#include <exception>

#include "gantry/core/completion/error.h"
#include "gantry/core/driver/recorder.h"

namespace gantry_core::serve {

namespace {

ServedAnswer completion_answer(const StreamItem::Final& final) {
  return ServedAnswer{ServedAnswer::Completion{final.reply}};
}

// Yields the inner stream's items unchanged and settles the call on the way: the first failure
// or final item, or the end of the stream, answers the sink and fills the outcome slot.
class SettlingStream final : public ServedStream {
 public:
  SettlingStream(BoxStream inner, std::optional<ResultSink> sink, std::shared_ptr<OutcomeSlot> slot,
                 bool dispatch_flag, std::optional<ServedAnswer> prepared)
      : inner_(std::move(inner)),
        sink_(std::move(sink)),
        slot_(std::move(slot)),
        dispatch_flag_(dispatch_flag),
        prepared_(std::move(prepared)) {}

  StreamPoll poll_next(const Waker& wake) override {
    StreamPoll next = inner_->poll_next(wake);
    if (next.state == StreamPoll::State::pending) return next;
    if (next.state == StreamPoll::State::ended) {
      if (!settled_) settle_at_end();
      return next;
    }
    const StreamItem& item = *next.item;
    std::optional<ReadyOutcome> settling;
    if (!settled_) settling = settling_outcome(item);
    if (settling) settled_ = true;
    answer_sink(item, settling);
    if (settling && slot_) slot_->replace(std::move(settling));
    return next;
  }

 private:
  std::optional<ReadyOutcome> settling_outcome(const StreamItem& item) {
    if (const auto* failure = std::get_if<StreamItem::Failure>(&item.value)) {
      return ReadyOutcome::failure(failure->failure);
    }
    if (const auto* final = std::get_if<StreamItem::Final>(&item.value)) {
      if (prepared_)
        return ReadyOutcome::answer(std::move(*std::exchange(prepared_, std::nullopt)));
      return ReadyOutcome::answer(completion_answer(*final));
    }
    return std::nullopt;
  }

  void answer_sink(const StreamItem& item, const std::optional<ReadyOutcome>& settling) {
    if (!sink_) return;
    if (!dispatch_flag_) {
      if (settling && sink_->is_open()) sink_->deliver(*settling);
      return;
    }
    std::optional<ReadyOutcome> outcome;
    if (settling && sink_->is_open()) outcome = *settling;
    sink_->observe_item(item, std::move(outcome));
  }

  void settle_at_end() {
    settled_ = true;
    ReadyOutcome failure = ReadyOutcome::failure(ended_early_failure());
    if (sink_ && sink_->is_open()) sink_->deliver(failure);
    if (slot_) slot_->replace(std::move(failure));
  }

  BoxStream inner_;
  std::optional<ResultSink> sink_;
  std::shared_ptr<OutcomeSlot> slot_;
  bool dispatch_flag_ = false;
  std::optional<ServedAnswer> prepared_;
  bool settled_ = false;
};

BoxStream failure_stream(ServeFailure failure) {
  std::vector<StreamItem> items;
  items.push_back({StreamItem::Failure{std::move(failure)}});
  return stream_of(std::move(items));
}

}  // namespace

BoxStream await_dispatch(ServedOutcome outcome) {
  if (auto* stream = std::get_if<ServedOutcome::Stream>(&outcome.value)) {
    return std::move(stream->stream);
  }
  if (auto* failure = std::get_if<ServeFailure>(&outcome.value)) {
    return failure_stream(std::move(*failure));
  }
  auto& answer = std::get<ServedAnswer>(outcome.value);
  if (const auto* completion = std::get_if<ServedAnswer::Completion>(&answer.value)) {
    auto items = reply_stream_items(completion->reply);
    if (!items) return failure_stream(completion::to_error_record(items.error()));
    return stream_of(std::move(*items));
  }
  return failure_stream(serve_failure(
      FailureKind::internal, fmt::format("a streaming dispatch was answered with a {} outcome",
                                         kind_name(answer.kind()))));
}

ServedOutcome dispatch_served_call(ServedOutcome outcome, bool dispatch_flag,
                                   std::optional<ResultSink> sink,
                                   std::shared_ptr<OutcomeSlot> outcome_slot) {
  if (sink && sink->state() == ResultSink::State::none) sink.reset();
  const bool settles = sink || outcome_slot;
  if (!dispatch_flag) {
    if (!outcome.is_stream()) {
      if (sink && sink->is_open()) {
        if (const auto* failure = std::get_if<ServeFailure>(&outcome.value)) {
          sink->deliver(ReadyOutcome::failure(*failure));
        } else {
          sink->deliver(ReadyOutcome::answer(std::get<ServedAnswer>(outcome.value)));
        }
      }
      return outcome;
    }
    if (!settles) return outcome;
    auto& stream = std::get<ServedOutcome::Stream>(outcome.value);
    stream.stream = std::make_unique<SettlingStream>(std::move(stream.stream), std::move(sink),
                                                     std::move(outcome_slot), false, std::nullopt);
    return outcome;
  }
  std::optional<ServedAnswer> prepared;
  if (const auto* answer = std::get_if<ServedAnswer>(&outcome.value);
      answer && answer->kind() == EffectKind::completion) {
    prepared = *answer;
  }
  BoxStream stream = await_dispatch(std::move(outcome));
  if (!settles) return ServedOutcome::of_stream(std::move(stream));
  return ServedOutcome::of_stream(std::make_unique<SettlingStream>(
      std::move(stream), std::move(sink), std::move(outcome_slot), true, std::move(prepared)));
}

// ---- the serve future's share of its context ----

ServeHold::ServeHold(const CallContext& context)
    : sender_(context.sender),
      result_slot_(context.result_slot),
      outcome_slot_(context.outcome_slot),
      dispatch_flag_(context.dispatch_flag) {
  if (sender_) sender_->count.fetch_add(1);
}

ServeHold::ServeHold(ServeHold&& other) noexcept
    : sender_(std::move(other.sender_)),
      result_slot_(std::move(other.result_slot_)),
      outcome_slot_(std::move(other.outcome_slot_)),
      dispatch_flag_(other.dispatch_flag_) {}

ServeHold::~ServeHold() {
  if (sender_) sender_->count.fetch_sub(1);
}

ServedOutcome ServeHold::dispatch(ServedOutcome outcome) {
  std::optional<ResultSink> sink;
  std::shared_ptr<OutcomeSlot> slot;
  if (sender_ && sender_->count.load() == 1) {
    if (result_slot_) sink = result_slot_->take();
    slot = std::move(outcome_slot_);
  }
  result_slot_.reset();
  outcome_slot_.reset();
  ServedOutcome given =
      dispatch_served_call(std::move(outcome), dispatch_flag_, std::move(sink), std::move(slot));
  if (sender_) sender_->count.fetch_sub(1);
  sender_.reset();
  return given;
}

// ---- the served-effect task ----

namespace {

std::string panic_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "no message";
  }
}

class PanicGuard final : public Future<ReadyOutcome> {
 public:
  PanicGuard(BoxFuture<ReadyOutcome> call, std::shared_ptr<Recorder> recorder, std::uint64_t key)
      : call_(std::move(call)), recorder_(std::move(recorder)), key_(key) {}

  std::optional<ReadyOutcome> poll(const Waker& wake) override {
    std::exception_ptr error;
    try {
      auto ready = call_->poll(wake);
      if (!ready) return std::nullopt;
      call_.reset();
      recorder_.reset();
      return ready;
    } catch (...) {
      error = std::current_exception();
    }
    call_.reset();
    ServeFailure failure = panic_failure(panic_text(error));
    if (recorder_) {
      recorder_->set_outcome(key_, ReadyOutcome::failure(failure));
      recorder_.reset();
    }
    return ReadyOutcome::failure(std::move(failure));
  }

 private:
  BoxFuture<ReadyOutcome> call_;
  std::shared_ptr<Recorder> recorder_;
  std::uint64_t key_ = 0;
};

class Collect final : public Future<ReadyOutcome> {
 public:
  Collect(ServedOutcome outcome, std::shared_ptr<OutcomeSlot> slot)
      : outcome_(std::move(outcome)), slot_(std::move(slot)) {}

  std::optional<ReadyOutcome> poll(const Waker& wake) override {
    if (!outcome_.is_stream()) {
      slot_.reset();
      return std::move(outcome_).take_ready();
    }
    auto& stream = std::get<ServedOutcome::Stream>(outcome_.value).stream;
    for (;;) {
      StreamPoll next = stream->poll_next(wake);
      if (next.state == StreamPoll::State::pending) return std::nullopt;
      if (next.state == StreamPoll::State::ended)
        return finish(ReadyOutcome::failure(ended_early_failure()));
      if (slot_) {
        if (auto stored = slot_->take()) return finish(std::move(*stored));
        continue;
      }
      if (const auto* final = std::get_if<StreamItem::Final>(&next.item->value)) {
        return finish(ReadyOutcome::answer(completion_answer(*final)));
      }
      if (auto* failure = std::get_if<StreamItem::Failure>(&next.item->value)) {
        return finish(ReadyOutcome::failure(std::move(failure->failure)));
      }
    }
  }

 private:
  ReadyOutcome finish(ReadyOutcome outcome) {
    outcome_ = ServedOutcome{ServeFailure{}};  // drops the stream before the slot
    slot_.reset();
    return outcome;
  }

  ServedOutcome outcome_;
  std::shared_ptr<OutcomeSlot> slot_;
};

// Serves the call on its first poll, waits for the handler's outcome, then collects it.
class HandlerCall final : public Future<ReadyOutcome> {
 public:
  HandlerCall(std::shared_ptr<const EffectHandler> handler, ServedRequest request,
              CallContext context)
      : handler_(std::move(handler)), request_(std::move(request)), context_(std::move(context)) {}

  std::optional<ReadyOutcome> poll(const Waker& wake) override {
    if (!collect_) {
      if (!future_) {
        future_ = handler_->call(std::move(request_), std::move(context_));
      }
      auto outcome = future_->poll(wake);
      if (!outcome) return std::nullopt;
      future_.reset();
      handler_.reset();
      collect_ = collect_outcome(std::move(*outcome), nullptr);
    }
    return collect_->poll(wake);
  }

 private:
  std::shared_ptr<const EffectHandler> handler_;
  ServedRequest request_;
  CallContext context_;
  BoxFuture<ServedOutcome> future_;
  BoxFuture<ReadyOutcome> collect_;
};

class ServedEffectTask final : public Future<ServedResult> {
 public:
  explicit ServedEffectTask(ServedEffect effect)
      : side_slot_(std::move(effect.side_slot)),
        finished_(std::move(effect.finished)),
        wake_(std::move(effect.wake)),
        call_(guard_panics(
            std::make_unique<HandlerCall>(std::move(effect.handler), std::move(effect.request),
                                          std::move(effect.context)),
            std::move(effect.recorder), effect.key)) {}

  std::optional<ServedResult> poll(const Waker& wake) override {
    auto outcome = call_->poll(wake);
    if (!outcome) return std::nullopt;
    call_.reset();
    ServedResult result{std::move(*outcome), std::nullopt};
    if (side_slot_) {
      if (auto context = side_slot_->context.take(); context && !context->second.empty()) {
        result.meta = std::move(context->second);
      }
      side_slot_.reset();
    }
    if (finished_) finished_->store(true);
    if (wake_) wake_();
    finished_.reset();
    wake_ = nullptr;
    return result;
  }

 private:
  std::shared_ptr<SideSlot> side_slot_;
  std::shared_ptr<std::atomic<bool>> finished_;
  std::function<void()> wake_;
  BoxFuture<ReadyOutcome> call_;
};

}  // namespace

BoxFuture<ReadyOutcome> guard_panics(BoxFuture<ReadyOutcome> call,
                                     std::shared_ptr<Recorder> recorder, std::uint64_t key) {
  return std::make_unique<PanicGuard>(std::move(call), std::move(recorder), key);
}

BoxFuture<ReadyOutcome> collect_outcome(ServedOutcome outcome,
                                        std::shared_ptr<OutcomeSlot> outcome_slot) {
  return std::make_unique<Collect>(std::move(outcome), std::move(outcome_slot));
}

BoxFuture<ServedResult> run_served_effect(ServedEffect effect) {
  return std::make_unique<ServedEffectTask>(std::move(effect));
}

}  // namespace gantry_core::serve
