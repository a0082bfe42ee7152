// The message feed: a short history of the deliveries agents accepted, oldest first, for views
// and inspection. A delivery is recorded when its message effect starts (the agent accepted it),
// whether the model reads it at once or after the running turn; slash commands and messages a
// plugin takes over never start as messages and never appear. Not saved.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/completion/message.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/stage/markers.h"

namespace gantry_basics::activity {

// Most deliveries the feed holds.
inline constexpr std::size_t FEED_LEN = 64;
// Most characters (Unicode scalar values) of a delivery's text that are kept.
inline constexpr std::size_t FEED_CHARS = 1000;

// One delivery.
struct FedMessage {
  static constexpr std::string_view type_path = "gantry_basics::activity::FedMessage";
  ecs::Entity to;                   // the agent the message went to
  std::optional<ecs::Entity> from;  // the sending agent, when one sent it and still exists
  gantry_core::completion::message::Author author;  // a copy of the message's author record
  std::string text;  // the first FEED_CHARS characters of its first text part
  bool operator==(const FedMessage&) const = default;
};

// Recent deliveries, oldest first, never more than FEED_LEN.
struct MessageFeed {
  static constexpr std::string_view type_path = "gantry_basics::activity::MessageFeed";
  std::vector<FedMessage> entries;
  bool operator==(const MessageFeed&) const = default;
};

// The first `max_chars` characters of UTF-8 `text`, never splitting a character.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

// Records the delivery of a message effect when it starts; other effects add nothing.
void feed_deliveries(
    ecs::On<ecs::Add, gantry_ecs::stage::Started> started,
    ecs::Query<const gantry_ecs::inbox::Incoming&, const gantry_ecs::stage::ForAgent&> messages,
    ecs::Query<ecs::Entity, const gantry_ecs::agent::AgentId&, ecs::With<gantry_ecs::agent::Agent>>
        agents,
    ecs::ResMut<MessageFeed> feed);

}  // namespace gantry_basics::activity

template <>
struct ecs::Reflect<gantry_basics::activity::FedMessage> {
  static void describe(TypeBuilder<gantry_basics::activity::FedMessage>& type);
};
template <>
struct ecs::Reflect<gantry_basics::activity::MessageFeed> {
  static void describe(TypeBuilder<gantry_basics::activity::MessageFeed>& type);
};
