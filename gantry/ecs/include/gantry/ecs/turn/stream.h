// Streaming a model call's reply into the world while the call runs.
//
// A started model call carries a `Feed`, filled by its task with each element of the reply and
// the time the task received it. `stream_partials` runs in Arrive on every pass and empties each
// feed: the answer and reasoning pieces grow the call's `agent::Partial` (what views show), the
// call keeps a `StreamTiming` of what it received, its turn keeps the moment of its first
// streamed element in `FirstStreamed`, and every element goes out again as a `StreamDelta` for
// the views, in the order the task sent it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/core/completion/stream_item.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_ecs::turn {

// On a model call: when its task received the first and the latest entry of its feed, and how
// many entries it received (entries without an element included).
struct StreamTiming {
  static constexpr std::string_view type_path = "gantry_ecs::turn::StreamTiming";
  std::chrono::system_clock::time_point first{};
  std::chrono::system_clock::time_point last{};
  std::uint64_t count = 0;
  bool operator==(const StreamTiming&) const = default;
};

// On a turn: when the first element of any of its own model calls was received. Set once.
struct FirstStreamed {
  static constexpr std::string_view type_path = "gantry_ecs::turn::FirstStreamed";
  std::chrono::system_clock::time_point at{};
  bool operator==(const FirstStreamed&) const = default;
};

// One element of a model call's reply as it streamed, for views.
struct StreamDelta {
  static constexpr std::string_view type_path = "gantry_ecs::turn::StreamDelta";
  gantry_core::serve::StreamItem element;
  ecs::Entity call;
  std::optional<ecs::Entity> agent;  // the call's `ForAgent`, if it has one
};

using StreamingCalls =
    ecs::Query<ecs::Entity, ecs::Mut<Feed>, ecs::Opt<ecs::Mut<agent::Partial>>,
               ecs::Opt<ecs::Mut<StreamTiming>>, ecs::Opt<const stage::ForAgent&>,
               ecs::Opt<const agent::CallOf&>, ecs::Has<TurnCall>>;

void stream_partials(StreamingCalls calls, ecs::MessageWriter<StreamDelta> deltas,
                     ecs::Commands commands);

}  // namespace gantry_ecs::turn
