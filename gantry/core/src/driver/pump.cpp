// The reply pump of a model call (driver/pump.h).
#include "gantry/core/driver/pump.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "async/channel.h"
#include "async/runtime.h"
#include "async/task.h"
#include "gantry/core/events.h"
#include "gantry/http/deadline.h"

namespace gantry_core::driver {

using completion::CompletionError;
using completion::ReplyEvent;
using completion::SharedReply;

namespace {

// The pump's state between the reply head and its end.
struct Reading {
  std::uint16_t status = 0;
  std::optional<gantry_http::HeaderMap> headers;
  std::optional<std::string> request_id;
  TransportReply reply;
  bool accumulating = false;
  std::uint64_t frames = 0;
};

std::size_t queued_entries(SharedReply& shared) {
  std::lock_guard lock(shared.mutex);
  return shared.state.queue.size();
}

void push_entry(SharedReply& shared, ReplyEvent entry) {
  std::lock_guard lock(shared.mutex);
  shared.state.queue.push_back(std::move(entry));
}

// Stores the accumulator's reply object (if any) as the final reply.
void store_reply_object(ReplyReader& reader, bool accumulating, SharedReply& shared) {
  if (!accumulating) return;
  auto object = reader.reply_object();
  if (!object) return;
  std::lock_guard lock(shared.mutex);
  shared.state.final_object = std::move(object);
}

void push_failure(PumpInputs& inputs, CompletionError error) {
  // A connection whose stalls are final says so on the stall's failure, before it is recorded.
  if (const auto* stalled = error.get<CompletionError::TimeoutError>();
      stalled && !inputs.stall_retried) {
    error = CompletionError::TimeoutError{stalled->stall, /*transient=*/false};
  }
  if (inputs.exchange) finish_with_error(inputs.exchange, error);
  push_entry(*inputs.shared, ReplyEvent{ReplyEvent::Failed{std::move(error)}});
}

// A whole reply's error found in its body gets the reply head's facts; a streamed one is
// reported as the event gave it.
CompletionError enrich(CompletionError error, const PumpInputs& inputs, const Reading& reading) {
  if (inputs.streamed) return error;
  error = completion::with_status_code(std::move(error), reading.status);
  error = completion::with_call_context(std::move(error), reading.request_id);
  return completion::map_transport_error(std::move(error), reading.headers);
}

void enrich_and_fail(PumpInputs& inputs, const Reading& reading, CompletionError error) {
  store_reply_object(*inputs.reader, reading.accumulating, *inputs.shared);
  push_failure(inputs, enrich(std::move(error), inputs, reading));
}

void warn_unmodeled(const Decoded::Unmodeled& payload) {
  events::emit({events::Level::warn,
                std::string(driver_target),
                "skipping unmodeled wire payload",
                {{"kind", payload.kind},
                 {"payload_bytes", std::to_string(json::write(payload.payload).size())}}});
}

void trace_reply(SharedReply& shared) {
  if (!trace::enabled(trace::Level::trace)) return;
  std::string text;
  {
    std::lock_guard lock(shared.mutex);
    const auto& state = shared.state;
    if (state.final_object) {
      text = json::write(*state.final_object);
    } else if (state.whole_body) {
      text = json::write(*state.whole_body);
    } else {
      return;
    }
  }
  events::emit({events::Level::trace, std::string(completions_target), "reply: " + text, {}});
}

void note_usage(PumpInputs& inputs) {
  if (!inputs.exchange) return;
  std::optional<completion::Usage> usage;
  {
    std::lock_guard lock(inputs.shared->mutex);
    if (inputs.shared->state.end) usage = inputs.shared->state.end->usage;
  }
  note_usage_and_finish(inputs.exchange, usage);
}

// Takes the reply head: what the pump keeps, the request id on the span, the shared record's
// copies.
Reading take_reply_head(PumpInputs& inputs, TransportReply reply) {
  Reading reading;
  reading.status = reply.status;
  reading.headers = reply.headers;
  reading.request_id = reply.request_id;
  completion::record_on_span(inputs.span, reply.request_id);
  if (!reply.raw_json) {
    reading.accumulating = true;
    inputs.reader->open_accumulator();
  }
  {
    std::lock_guard lock(inputs.shared->mutex);
    auto& state = inputs.shared->state;
    state.request_id = reply.request_id;
    if (reply.raw_json) state.whole_body = reply.raw_json;
    state.request_path = reply.path;
  }
  if (!inputs.exchange) inputs.exchange = reply.exchange;
  reading.reply = std::move(reply);
  return reading;
}

asio::awaitable<std::optional<TransportReply>> send_request(PumpInputs& inputs) {
  if (!inputs.streamed) {
    std::optional<asio::awaitable<TransportReply>> send;
    {
      trace::Entered entered(inputs.span);
      send.emplace(inputs.send());
    }
    auto reply = co_await std::move(*send);
    co_return std::optional<TransportReply>(std::move(reply));
  }
  // The reply head must arrive within the stall time-out of the start.
  auto send = inputs.send();
  auto raced =
      gantry_http::select_with_timeout<TransportReply>(inputs.stall, std::move(send), nullptr);
  auto reply = co_await std::move(raced);
  if (!reply) {
    push_failure(inputs, stall_timeout_error(reply.error()));
    co_return std::nullopt;
  }
  co_return std::optional<TransportReply>(std::move(*reply));
}

// The body ended: the wire's end-of-body step may still end the reply; otherwise the provider
// never ended it. True when the reply ended.
bool body_ended(PumpInputs& inputs, Reading& reading) {
  if (inputs.exchange) note_frame_count(inputs.exchange, reading.frames);
  if (auto step = inputs.reader->end_of_body(*inputs.shared)) {
    if (!*step) {
      enrich_and_fail(inputs, reading, std::move(step->error()));
      return false;
    }
    if (**step) return true;
  }
  if (inputs.exchange) finish_after_frames(inputs.exchange, reading.frames);
  enrich_and_fail(inputs, reading, CompletionError(CompletionError::IncompleteReply{}));
  return false;
}

enum class Step : std::uint8_t { go_on, finished, failed };

// One frame text: the exchange's hook, the decoder and the wire's handler. The frame's text is
// let go once decoded: a frame may be as large as the reply's largest item.
Step read_frame(PumpInputs& inputs, Reading& reading, gantry_http::BodyRecord frame) {
  bool taken = false;
  if (inputs.exchange && reading.reply.reply_hook) {
    taken = call_under_lock(inputs.exchange, reading.reply.reply_hook, frame.bytes);
  }
  Decoded decoded = inputs.reader->decode(frame);
  std::string().swap(frame.bytes);
  const bool undecodable = std::holds_alternative<Decoded::Undecodable>(decoded.value);
  if (inputs.exchange && (undecodable || !taken)) {
    ++reading.frames;
    if (undecodable) note_decode_failures(inputs.exchange, reading.frames);
  }
  if (auto* bad = std::get_if<Decoded::Undecodable>(&decoded.value)) {
    enrich_and_fail(inputs, reading, CompletionError::from_json(std::move(bad->error)));
    return Step::failed;
  }
  if (auto* unmodeled = std::get_if<Decoded::Unmodeled>(&decoded.value)) {
    warn_unmodeled(*unmodeled);
    push_entry(*inputs.shared, ReplyEvent{ReplyEvent::RawPayload{std::move(unmodeled->payload)}});
    return Step::go_on;
  }
  if (auto* passed = std::get_if<Decoded::PassedOn>(&decoded.value)) {
    push_entry(*inputs.shared, ReplyEvent{ReplyEvent::RawPayload{std::move(passed->payload)}});
    return Step::go_on;
  }
  auto& event = std::get<Decoded::Event>(decoded.value).event;
  if (reading.accumulating) inputs.reader->fold(event);
  auto handled = inputs.reader->handle(std::move(event), *inputs.shared);
  if (!handled) {
    enrich_and_fail(inputs, reading, std::move(handled.error()));
    return Step::failed;
  }
  return *handled ? Step::finished : Step::go_on;
}

}  // namespace

asio::awaitable<void> drive_request(PumpInputs inputs, PumpSignals signals) {
  auto sent = co_await send_request(inputs);
  if (!sent) co_return;
  Reading reading = take_reply_head(inputs, std::move(*sent));

  for (;;) {
    auto next = next_frame_within(inputs.stall, reading.reply);
    std::optional<FrameResult> item = co_await std::move(next);
    Step step = Step::go_on;
    std::size_t frame_size = 0;
    if (!item) {
      if (!body_ended(inputs, reading)) co_return;
      step = Step::finished;
    } else if (!*item) {
      // A stall or the transport's error, which it has already enriched.
      store_reply_object(*inputs.reader, reading.accumulating, *inputs.shared);
      push_failure(inputs, std::move(item->error()));
      co_return;
    } else {
      frame_size = (**item).bytes.size();
      step = read_frame(inputs, reading, std::move(**item));
      if (step == Step::failed) co_return;
    }
    if (step == Step::finished) break;
    // A reader that keeps up costs no round trip to it for each frame; one that falls behind
    // holds the pump back, and so does a large frame.
    if (signals.told && frame_size <= read_ahead_frame_bytes &&
        queued_entries(*inputs.shared) < read_ahead_entries) {
      signals.told();
      continue;
    }
    signals.woke();
    auto resume = signals.resume();
    co_await std::move(resume);
  }

  store_reply_object(*inputs.reader, reading.accumulating, *inputs.shared);
  note_usage(inputs);
  trace_reply(*inputs.shared);
  // The end's wake-up follows: the reader takes every entry before it sees the pump ended.
}

// ---- the pump as the reply stream polls it ----

namespace {

struct PumpGate {
  std::mutex mutex;
  bool wake_pending = false;  // a wake-up given and not yet answered
  bool held = false;          // the pump waits for the next poll
  bool ended = false;
  serve::Waker waker;
  std::optional<async::Sender<int>> resume;
};

class TaskPump final : public completion::ReplyPump {
 public:
  explicit TaskPump(PumpInputs inputs) : inputs_(std::move(inputs)) {}

  Poll poll(const serve::Waker& wake) override {
    if (!started_) start();
    std::lock_guard lock(gate_->mutex);
    if (gate_->wake_pending) {
      gate_->wake_pending = false;
      return Poll::woke;
    }
    if (gate_->held) {
      gate_->held = false;
      gate_->resume->send(0);
    }
    if (gate_->ended) return Poll::ended;
    gate_->waker = wake;
    return Poll::pending;
  }

 private:
  void start() {
    started_ = true;
    auto [tx, rx] = async::channel<int>();
    gate_->resume.emplace(tx);
    auto receiver = std::make_shared<async::Receiver<int>>(std::move(rx));
    PumpSignals signals;
    signals.woke = [gate = gate_] {
      serve::Waker waker;
      {
        std::lock_guard lock(gate->mutex);
        gate->wake_pending = true;
        gate->held = true;
        waker = gate->waker;
      }
      if (waker) waker();
    };
    // Only a wake-up the reader has answered needs another: an unanswered one still brings it
    // to the entries added since.
    signals.told = [gate = gate_] {
      serve::Waker waker;
      {
        std::lock_guard lock(gate->mutex);
        if (gate->wake_pending) return;
        gate->wake_pending = true;
        waker = gate->waker;
      }
      if (waker) waker();
    };
    signals.resume = [receiver]() -> asio::awaitable<void> {
      auto next = receiver->receive();
      co_await std::move(next);
    };
    auto runtime = async::current_or_fallback_runtime();
    if (!runtime) {
      push_entry(*inputs_.shared,
                 ReplyEvent{ReplyEvent::Failed{CompletionError::request_error(
                     fmt::format("the async runtime could not start: {}", runtime.error()))}});
      gate_->ended = true;
      return;
    }
    auto body = run(std::move(inputs_), std::move(signals), gate_);
    task_ = async::spawn<void>(*runtime, std::move(body));
  }

  static asio::awaitable<void> run(PumpInputs inputs, PumpSignals signals,
                                   std::shared_ptr<PumpGate> gate) {
    auto body = drive_request(std::move(inputs), std::move(signals));
    co_await std::move(body);
    serve::Waker waker;
    {
      std::lock_guard lock(gate->mutex);
      gate->ended = true;
      waker = gate->waker;
    }
    if (waker) waker();
  }

  PumpInputs inputs_;
  bool started_ = false;
  std::shared_ptr<PumpGate> gate_ = std::make_shared<PumpGate>();
  async::Task<void> task_;
};

class SpanEntered final : public completion::ReplyPump {
 public:
  SpanEntered(std::unique_ptr<completion::ReplyPump> inner, trace::SpanHandle span)
      : inner_(std::move(inner)), span_(std::move(span)) {}
  Poll poll(const serve::Waker& wake) override {
    trace::Entered entered(span_);
    return inner_->poll(wake);
  }

 private:
  std::unique_ptr<completion::ReplyPump> inner_;
  trace::SpanHandle span_;
};

}  // namespace

std::unique_ptr<completion::ReplyPump> make_reply_pump(PumpInputs inputs) {
  return std::make_unique<TaskPump>(std::move(inputs));
}

std::unique_ptr<completion::ReplyPump> enter_span_while_polled(
    std::unique_ptr<completion::ReplyPump> pump, trace::SpanHandle span) {
  return std::make_unique<SpanEntered>(std::move(pump), std::move(span));
}

}  // namespace gantry_core::driver
