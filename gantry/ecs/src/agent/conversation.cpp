// The saved state of an agent's conversation, and the component's registration.
#include "gantry/ecs/agent/conversation.h"

#include "gantry/core/conversation/state_json.h"

namespace gantry_ecs::agent {

namespace conversation = gantry_core::conversation;

// The registry hands over values as the general path does: a tag may also be a position.
void write_conversation_state(json::Writer& out, const conversation::Conversation& state) {
  conversation::write_state(out, state);
}

void write_conversation_state(json::ValueWriter& out, const conversation::Conversation& state) {
  conversation::write_state(out, state);
}

json::Value conversation_state_value(const conversation::Conversation& state) {
  return conversation::state_value(state);
}

json::Result<Conversation> read_conversation_state(const json::Value& value) {
  auto read =
      conversation::read_state(value, gantry_core::completion::message::ReadMode::general());
  if (!read) return std::unexpected(read.error());
  return Conversation(std::move(*read));
}

}  // namespace gantry_ecs::agent

void ecs::Reflect<gantry_ecs::agent::Conversation>::describe(
    TypeBuilder<gantry_ecs::agent::Conversation>& type) {
  using gantry_ecs::agent::Conversation;
  // Opaque: the saved state is the form both ways; the reflected shape must not bypass the
  // id checks on reading or carry unsaved asides on writing.
  type.doc("an agent's conversation: its messages with one record each, its asides and its halt")
      .opaque()
      .component()
      .default_value()
      .serialize([](const Conversation& state) { return conversation_state_value(state); },
                 [](const json::Value& value) -> std::expected<Conversation, ecs::Error> {
                   auto read = gantry_ecs::agent::read_conversation_state(value);
                   if (!read) return std::unexpected(ecs::Error{read.error().text()});
                   return std::move(*read);
                 });
}
