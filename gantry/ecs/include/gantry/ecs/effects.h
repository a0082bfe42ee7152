// Effect dispatch: every started model call and tool call is handed to its `EffectHandler` as a
// one-shot task on the I/O pool, and its answer comes back onto the effect's entity.
//
//   effects::dispatch(commands, effect, {.request = request, .handler = handler}, effects, wake);
//
// The dispatch opens the call's record in the effect log, spawns the task (`tasks::spawn_task`)
// and inserts it on the entity as `Running` together with `Started`. The task calls the handler
// under panic capture ("panicked: {}"), collects the answer into a ready outcome and takes the
// tool context's published map out of the call's side slot. When the call has a feed (model
// calls), the answer is read as a stream (`await_dispatch`) and each partial item is sent on the
// feed with its time of arrival as it comes, followed by a marker item once the reply is whole.
// `arrive` then applies the result: `Published` when the map has entries, then `Outcome`; an
// effect already `Settled` drops both.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/core/completion/served.h"
#include "gantry/core/completion/stream_item.h"
#include "gantry/core/driver/recorder.h"
#include "gantry/core/serve/call.h"
#include "gantry/core/serve/dispatch.h"
#include "gantry/core/serve/record_buffer.h"
#include "gantry/ecs/tasks.h"

namespace gantry_ecs::effects {

using gantry_core::serve::await_dispatch;
using gantry_core::serve::EffectHandler;

// The fixed failure texts a consumer of a dispatch can see.
inline constexpr std::string_view streaming_whole_outcome_text =
    "a streaming dispatch was answered with a {} outcome";
inline constexpr std::string_view ended_early_text =
    "ResponseError: the reply ended before the provider ended it";
inline constexpr std::string_view cancelled_text = gantry_core::serve::cancelled_dispatch_message;

// A number source that changes atomically; copies carry the value.
class Counter {
 public:
  Counter() = default;
  Counter(const Counter& other) : value_(other.load()) {}
  Counter& operator=(const Counter& other) {
    value_.store(other.load());
    return *this;
  }
  // Adds one and gives the new value.
  std::uint64_t next() const { return value_.fetch_add(1) + 1; }
  std::uint64_t load() const { return value_.load(); }

 private:
  mutable std::atomic<std::uint64_t> value_{0};
};

// The world's handle on the effect log. Systems take it read-only.
struct Effects {
  static constexpr std::string_view type_path = "gantry_ecs::effects::Effects";

  Counter counter;
  // The record list all dispatches share; each dispatch records through a copy carrying the
  // two switches below as they were when it started.
  std::shared_ptr<gantry_core::serve::RecordBuffer> log =
      std::make_shared<gantry_core::serve::RecordBuffer>(false, true);
  bool keep_stream_items = false;
  bool record_times = true;
};

// An item of a model call's feed: a partial reply item with its time of arrival, or, without an
// item, the marker that the reply is whole.
struct FeedItem {
  std::optional<gantry_core::serve::StreamItem> item;
  std::chrono::system_clock::time_point at;
};

// The dispatch's end of a model call's feed: the channel the world reads, and the flag that tells
// the world items wait in it.
struct FeedSender {
  ecs::Sender<FeedItem> sender;
  std::shared_ptr<std::atomic<bool>> waiting = std::make_shared<std::atomic<bool>>(false);
};

struct Dispatch {
  gantry_core::serve::ServedRequest request;
  std::shared_ptr<const EffectHandler> handler;
  std::optional<FeedSender> feed;             // model calls read as a stream
  gantry_core::serve::ResultSink sink;        // the consumer's receiver of the outcome
  gantry_core::serve::Extensions extensions;  // given to the handler beside the side slot
  // The key the call's record is opened under (the effect's id); the entity's bits when none.
  std::optional<std::uint64_t> record_key;
  // Whom the record names (the agent's id text).
  gantry_core::serve::Attribution attribution;
};

// The work of one dispatch, as the task runs it. `wake` is called for every fed item.
gantry_core::serve::BoxFuture<gantry_core::serve::ServedResult> dispatch_work(
    ecs::Entity effect, Dispatch dispatch, const Effects& effects, const tasks::Wake& wake);

// Records the result on the effect's entity (see the top of this file).
void apply_result(ecs::EntityWorldMut& effect, gantry_core::serve::ServedResult result);

// Opens the call's record, spawns its task and queues `Running` with `Started` on the entity.
void dispatch(ecs::Commands& commands, ecs::Entity effect, Dispatch call, const Effects& effects,
              const tasks::Wake& wake);

}  // namespace gantry_ecs::effects
