// How a served call's outcome reaches its two parties, and the body of a served call's task.
//
// `dispatch_served_call` gives the caller its outcome and answers the result sink (once) or,
// for a stream, wraps the stream so that the call settles while it is read. `run_served_effect`
// is the work the world runs for a started effect: it calls the handler, turns a panic into a
// failure, collects a stream into a ready outcome and takes the tool context's published map out
// of the side slot. It sits below the agent world: the world's wake-up comes in as a callable,
// and the world pairs the result with the change it applies to the effect's entity.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "gantry/core/completion/poll.h"
#include "gantry/core/completion/served.h"
#include "gantry/core/serve/call.h"
#include "gantry/core/serve/tool_context.h"

namespace gantry_core::serve {

class Recorder;

// The outcome the caller receives. `sink` and `outcome_slot` are passed only by the last serve
// future of a context (see `ServeHold`).
ServedOutcome dispatch_served_call(ServedOutcome outcome, bool dispatch_flag,
                                   std::optional<ResultSink> sink,
                                   std::shared_ptr<OutcomeSlot> outcome_slot);

// The stream an outcome stands for: a stream as it is; a failure as one failure item; a
// completion answer as its origin, its content and the final item; another answer as the
// Internal failure "a streaming dispatch was answered with a {} outcome".
BoxStream await_dispatch(ServedOutcome outcome);

// A serve future's share of its context: counts itself into the sender count when built and out
// when it goes. `dispatch` takes the sink out of the result slot when this future is the only
// holder, and passes it on with the outcome slot.
class ServeHold {
 public:
  explicit ServeHold(const CallContext& context);
  ServeHold(ServeHold&& other) noexcept;
  ServeHold& operator=(ServeHold&&) = delete;
  ~ServeHold();

  ServedOutcome dispatch(ServedOutcome outcome);

 private:
  std::shared_ptr<SenderCount> sender_;
  std::shared_ptr<ResultSlot> result_slot_;
  std::shared_ptr<OutcomeSlot> outcome_slot_;
  bool dispatch_flag_ = false;
};

// What a served-effect task yields: never a stream.
struct ServedResult {
  ReadyOutcome outcome;
  std::optional<JsonMap> meta;  // the tool context's second map, when it holds an entry
};

// What the start stage hands the task.
struct ServedEffect {
  std::shared_ptr<SideSlot> side_slot;
  std::shared_ptr<Recorder> recorder;  // none when the call is not recorded
  std::uint64_t key = 0;
  std::shared_ptr<const EffectHandler> handler;
  ServedRequest request;
  CallContext context;
  std::shared_ptr<std::atomic<bool>> finished;
  std::function<void()> wake;  // wakes the world's frame loop once the result is ready
};

// The task's work: poll it until it yields; it sets `finished` and calls `wake` before it does.
// Dropping it early drops the handler's future or stream and tells the recorder nothing.
BoxFuture<ServedResult> run_served_effect(ServedEffect effect);

// Runs a served call so that an exception escaping a poll becomes the Internal failure
// "panicked: {}" (the exception's what(), or "no message"), written into the record when a
// recorder is given. The call's state is dropped at once when it throws.
BoxFuture<ReadyOutcome> guard_panics(BoxFuture<ReadyOutcome> call,
                                     std::shared_ptr<Recorder> recorder, std::uint64_t key);

// A ready outcome from a handler's outcome: a stream is read to its final or failure item, or,
// with an outcome slot, until another party put an outcome there.
BoxFuture<ReadyOutcome> collect_outcome(ServedOutcome outcome,
                                        std::shared_ptr<OutcomeSlot> outcome_slot);

}  // namespace gantry_core::serve
