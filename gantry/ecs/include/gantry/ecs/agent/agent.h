// The agent entity and the components that hang off it.
//
// An agent is an entity with the marker `Agent`; spawning the marker adds, in this order, a fresh
// `AgentId`, an empty `Conversation`, no `ReasoningSetting`, no `LastUsage`, an empty
// `SystemPrompt` and `ToolAccess` all (explicit values in the same spawn win). A turn is an
// entity `TurnOf` its agent (the agent holds it as `ActiveTurn`: busy while it has one); its calls
// are entities `CallOf` the turn, listed in spawn order in the turn's `Calls`. `SpawnedBy` ties a
// child agent to the agent that spawned it. Despawning a turn despawns its calls, and despawning
// an agent despawns the agents it spawned.
//
// Saved with the session under their type paths: `SystemPrompt` (null when empty, else a string),
// `ToolAccess` ("All" or {"Only": [names]}), `CacheKey` (a string), `LastUsage` (null or
// {"usage": ..., "through": n}) and `ContextStale` ({}).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/completion/streamed_text.h"
#include "gantry/ecs/agent/conversation.h"
#include "json/json.h"

namespace gantry_ecs::agent {

struct Agent {
  static constexpr std::string_view type_path = "gantry_ecs::agent::Agent";
};

// The agent's stable id: a random version-4 UUID in its 36-character form.
struct AgentId {
  static constexpr bool immutable = true;
  static constexpr std::string_view type_path = "gantry_ecs::agent::AgentId";
  std::string value;

  static AgentId fresh();
  bool operator==(const AgentId&) const = default;
};

// The agent's own part of its system prompt; empty: none of its own.
struct SystemPrompt {
  static constexpr std::string_view type_path = "gantry_ecs::agent::SystemPrompt";
  std::string text;
  bool operator==(const SystemPrompt&) const = default;
};

// Which registered tools the agent may call: all of them, or only those named (in the order
// given; an empty list allows none).
struct ToolAccess {
  static constexpr std::string_view type_path = "gantry_ecs::agent::ToolAccess";
  std::optional<std::vector<std::string>> only;

  static ToolAccess all() { return {}; }
  static ToolAccess only_these(std::vector<std::string> names) { return {std::move(names)}; }
  // Byte-for-byte name match against the list.
  bool allows(std::string_view tool) const;
  bool operator==(const ToolAccess&) const = default;
};

// The key the agent's requests share a provider's prompt cache under; absent or empty: the
// agent's id serves.
struct CacheKey {
  static constexpr std::string_view type_path = "gantry_ecs::agent::CacheKey";
  std::string key;
  bool operator==(const CacheKey&) const = default;
};

// `LastUsage` no longer counts the conversation (a compaction changed it).
struct ContextStale {
  static constexpr std::string_view type_path = "gantry_ecs::agent::ContextStale";
  bool operator==(const ContextStale&) const = default;
};

// The effect the agent's model calls are recorded under. Never saved.
struct EffectParent {
  static constexpr std::string_view type_path = "gantry_ecs::agent::EffectParent";
  std::uint64_t effect = 0;
  bool operator==(const EffectParent&) const = default;
};

// The usage of the agent's last reply that reported tokens, with the index of the conversation
// entry it counts through; none until a reply has.
struct LastUsage {
  static constexpr std::string_view type_path = "gantry_ecs::agent::LastUsage";
  std::optional<gantry_core::completion::Anchor> value;
  bool operator==(const LastUsage&) const = default;
};

// ---- turns and calls ----

struct TurnOf {
  static constexpr bool immutable = true;
  static constexpr std::string_view type_path = "gantry_ecs::agent::TurnOf";
  ecs::Entity agent;
};

// The agent's running turn; present: busy.
struct ActiveTurn {
  static constexpr std::string_view type_path = "gantry_ecs::agent::ActiveTurn";
  ecs::Entity turn;
};

struct CallOf {
  static constexpr bool immutable = true;
  static constexpr std::string_view type_path = "gantry_ecs::agent::CallOf";
  ecs::Entity turn;
};

// The turn's calls in spawn order.
struct Calls {
  static constexpr std::string_view type_path = "gantry_ecs::agent::Calls";
  std::vector<ecs::Entity> entities;
};

// Where a turn stands: how many turns its agent started before it, and the model call whose
// reply's tool calls are out (set when they are spawned, cleared when their results went back).
struct Turn {
  static constexpr std::string_view type_path = "gantry_ecs::agent::Turn";
  std::uint64_t index = 0;
  std::optional<std::uint64_t> pending_reply;
  std::uint64_t start = 0;  // the id of the message its turn record starts at
  bool operator==(const Turn&) const = default;
};

// How a turn ends. A turn with one is ended by the Commit stage.
struct TurnOutcome {
  static constexpr std::string_view type_path = "gantry_ecs::agent::TurnOutcome";
  struct Replied {
    // The model message that ended it, never null: shared with the conversation, which holds
    // the same message, rather than copied (a reply may be long).
    std::shared_ptr<const gantry_core::completion::message::Message> message;
    bool operator==(const Replied& other) const {
      return message == other.message || (message && other.message && *message == *other.message);
    }
  };
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  struct Stopped {
    std::optional<std::string> reason;  // none: the user stopped it
    bool operator==(const Stopped&) const = default;
  };
  std::variant<Replied, Failed, Stopped> value;

  static TurnOutcome replied(gantry_core::completion::message::Message message) {
    return replied(
        std::make_shared<const gantry_core::completion::message::Message>(std::move(message)));
  }
  static TurnOutcome replied(
      std::shared_ptr<const gantry_core::completion::message::Message> message) {
    return {Replied{std::move(message)}};
  }
  static TurnOutcome failed(std::string text) { return {Failed{std::move(text)}}; }
  static TurnOutcome stopped(std::optional<std::string> reason = {}) {
    return {Stopped{std::move(reason)}};
  }
  // Why the turn did not answer: none for Replied; "the turn failed: " + text; the stop reason,
  // or "the user stopped the turn".
  std::optional<std::string> stop_reason() const;
  bool operator==(const TurnOutcome&) const = default;
};

// The stop reason of a turn that may have no outcome (none then).
std::optional<std::string> stop_reason(const TurnOutcome* outcome);

inline constexpr std::string_view user_stopped_text = "the user stopped the turn";

// What a model call has streamed so far, for views. The answer's text shares the reply's own
// copy while the reply streams: a long answer is not held twice.
struct Partial {
  static constexpr std::string_view type_path = "gantry_ecs::agent::Partial";
  gantry_core::completion::StreamedText text;
  std::string reasoning;
  bool operator==(const Partial&) const = default;
};

// ---- the agent tree ----

struct SpawnedBy {
  static constexpr bool immutable = true;
  static constexpr std::string_view type_path = "gantry_ecs::agent::SpawnedBy";
  ecs::Entity parent;
};

struct Spawned {
  static constexpr std::string_view type_path = "gantry_ecs::agent::Spawned";
  std::vector<ecs::Entity> entities;
};

// Entity event: stops the agent's running turn and those of every agent below it.
struct StopTurn {
  static constexpr std::string_view type_path = "gantry_ecs::agent::StopTurn";
  ecs::Entity entity;
  std::optional<std::string> reason;
};

// ---- saved forms ----

json::Value system_prompt_value(const SystemPrompt& prompt);
json::Result<SystemPrompt> read_system_prompt(const json::Value& value);
json::Value tool_access_value(const ToolAccess& access);
json::Result<ToolAccess> read_tool_access(const json::Value& value);
json::Value last_usage_value(const LastUsage& usage);
json::Result<LastUsage> read_last_usage(const json::Value& value);

// Registers the agent's components for reflection, the turn, call and agent-tree relationships
// (turns despawn their calls, agents the agents they spawned) and the defaults `Agent` requires.
void register_agent_types(ecs::App& app);

}  // namespace gantry_ecs::agent
