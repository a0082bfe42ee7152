// An agent's conversation component and its saved state.
//
// The saved state is the conversation's `State` form (gantry/core/conversation/state_json.h).
// The component is registered with the reflection registry with its component operations and its
// own serialize and deserialize operations, so whatever saves or restores components through the
// registry writes and reads it without knowing its type. The saved state is one object:
//
//   {"messages": [...], "meta": [...], "asides": [[id, aside], ...], "halted": "kept",
//    "next_id": 3, "next_aside": 1}
//
// messages in the message encoding, meta and asides in the forms of records_json.h, only the
// asides that are saved, "halted" only when the conversation holds a halt. Reading takes that
// object (keys in any order, unknown keys skipped, "halted" absent for no halt, every other key
// required) or the six values as an array, then checks the ids before the component is built
// from them.
#pragma once

#include <string_view>

#include "ecs/reflect.h"
#include "gantry/core/conversation/conversation.h"
#include "json/json.h"

namespace gantry_ecs::agent {

struct Conversation : gantry_core::conversation::Conversation {
  static constexpr std::string_view type_path = "gantry_ecs::agent::Conversation";

  Conversation() = default;
  explicit Conversation(gantry_core::conversation::Conversation conversation)
      : gantry_core::conversation::Conversation(std::move(conversation)) {}
};

void write_conversation_state(json::Writer& out,
                              const gantry_core::conversation::Conversation& conversation);
void write_conversation_state(json::ValueWriter& out,
                              const gantry_core::conversation::Conversation& conversation);
json::Value conversation_state_value(const gantry_core::conversation::Conversation& conversation);

// The state as saved, read through the general path (tags may also be given by position);
// failures carry the reader's texts or the id checks' reasons.
json::Result<Conversation> read_conversation_state(const json::Value& value);

}  // namespace gantry_ecs::agent

template <>
struct ecs::Reflect<gantry_ecs::agent::Conversation> {
  static void describe(TypeBuilder<gantry_ecs::agent::Conversation>& type);
};
