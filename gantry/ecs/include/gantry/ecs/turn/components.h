// The turn module's components: what a model call carries besides its `Effect`.
//
// A model call is a turn's own call (`TurnCall`, `CallOf` its turn), a side call (`SideCall`,
// built like a turn's request from the agent it names, belonging to no turn) or a plugin's own
// call that brings its `ModelRequest`. In the order of its life it gains: its `ModelRequest`
// (spawned with it, or built when admitted), `Adapted` (the connection it is to go to, from
// Prepare until Start), `SentTo`, `DroppedOptions` and `Feed` (from Start), the streaming
// system's `StreamTiming` and `FirstStreamed` (turn/stream.h), and a `RetryVerdict` when its
// failure is judged.
// A turn keeps its retry count in `Recovery`; a hold with `Backoff` keeps a failed call waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/completion/stream_item.h"
#include "gantry/core/conversation/conversation.h"
#include "gantry/ecs/effects.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/prompt/prompt.h"

namespace gantry_ecs::turn {

struct TurnCall {
  static constexpr std::string_view type_path = "gantry_ecs::turn::TurnCall";
};

// A model call built from the named agent's data that belongs to no turn.
struct SideCall {
  static constexpr std::string_view type_path = "gantry_ecs::turn::SideCall";
  ecs::Entity agent;
};

struct ModelRequest {
  static constexpr std::string_view type_path = "gantry_ecs::turn::ModelRequest";
  // The conversation sent, beside the request rather than inside it.
  gantry_core::conversation::Conversation history;
  prompt::PromptParts prompt;
  // The request proper, made without messages.
  std::shared_ptr<const gantry_core::completion::CompletionRequest> request;
  // None: the connection of the agent the call works for.
  std::optional<model::Connection> connection;

  // A plugin's own request: its history, its own system text and request, and optionally the
  // connection it names.
  static ModelRequest make(gantry_core::conversation::Conversation history, std::string system,
                           gantry_core::completion::CompletionRequest request,
                           std::optional<model::Connection> connection = {});
};

// The connection the call is to be sent to; replaced in the Adapt phases, taken by Start.
struct Adapted {
  static constexpr std::string_view type_path = "gantry_ecs::turn::Adapted";
  model::Connection connection;
};

// Where the started call went.
struct SentTo {
  static constexpr std::string_view type_path = "gantry_ecs::turn::SentTo";
  model::Connection connection;
};

// The request options Start left out to fit the connection.
struct DroppedOptions {
  static constexpr std::string_view type_path = "gantry_ecs::turn::DroppedOptions";
  std::vector<model::DroppedOption> entries;
  bool operator==(const DroppedOptions&) const = default;
};

// The receiving end of the call's streamed reply.
struct Feed {
  static constexpr std::string_view type_path = "gantry_ecs::turn::Feed";
  ecs::Receiver<effects::FeedItem> receiver;
  std::shared_ptr<std::atomic<bool>> waiting;  // items wait in the channel
};

// The wait before a failed turn call is sent again, on the hold put on the failed call.
struct Backoff {
  static constexpr std::string_view type_path = "gantry_ecs::turn::Backoff";
  std::uint32_t attempt = 1;
  std::chrono::steady_clock::time_point until;
};

// The failed calls retried since the turn's last reply.
struct Recovery {
  static constexpr std::string_view type_path = "gantry_ecs::turn::Recovery";
  std::uint32_t retries = 0;
  bool operator==(const Recovery&) const = default;
};

// Present while the run ends: why ("the run was interrupted" or "the run ended").
struct Exiting {
  static constexpr std::string_view type_path = "gantry_ecs::turn::Exiting";
  std::string reason;
};

// Registers the turn module's components and messages (with `TurnCall`'s requirements).
void register_turn_types(ecs::App& app);

}  // namespace gantry_ecs::turn
