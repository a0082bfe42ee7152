// Forking an agent: a new agent that carries on from an existing one (the source) as it stood at
// a message of its conversation.
//
//   world.trigger(gantry_ecs::fork::ForkAgent{source, gantry_ecs::fork::MessageId{7}});
//
// The fork gets a fresh `AgentId` and a log of its own, copied from the source's log through the
// message named (all of it when none is named); the conversation that log holds; a copy of each
// saved component the source carries; the source's prompt cache key (its id when it has none);
// and the source's live connection. It has no parent, no turn and none of the source's pending
// work. The source is left as it was, except that its unsaved conversation changes are saved
// first. Success is announced by `AgentForked`; a failure by one Error notice on the source,
// "Could not fork the agent: " and the reason, and nothing is spawned.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ecs/ecs.h"

namespace gantry_ecs::fork {

// The id of one message of a conversation; written "MessageId(7)".
struct MessageId {
  std::uint64_t value = 0;
  bool operator==(const MessageId&) const = default;
};
std::string message_id_text(MessageId id);

// Entity event: fork the agent `entity`, keeping its conversation through `at` (none: all of it).
struct ForkAgent {
  static constexpr std::string_view type_path = "gantry_ecs::fork::ForkAgent";
  ecs::Entity entity;
  std::optional<MessageId> at;
};

// Event: `fork` was made from `source`.
struct AgentForked {
  static constexpr std::string_view type_path = "gantry_ecs::fork::AgentForked";
  ecs::Entity source;
  ecs::Entity fork;
  std::optional<MessageId> at;
};

inline constexpr std::string_view fork_failed_text = "Could not fork the agent: ";
inline constexpr std::string_view no_agent_text = "it is no agent";
inline constexpr std::string_view not_logged_text = "the session is not logged";
inline constexpr std::string_view no_registry_text = "the app has no type registry";

// Observer of `ForkAgent`: queues the fork, which runs with the world when commands apply.
void fork_agent(ecs::On<ForkAgent> event, ecs::Commands commands);

// The fork itself: the new agent, or the reason it failed (nothing spawned then). Writes no
// notice and triggers nothing; `fork_agent`'s command does both around it.
std::expected<ecs::Entity, std::string> fork_now(ecs::World& world, ecs::Entity source,
                                                 std::optional<MessageId> at);

}  // namespace gantry_ecs::fork
