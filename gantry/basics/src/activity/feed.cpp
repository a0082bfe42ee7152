// The message feed's observer and records.
#include "gantry/basics/activity/feed.h"

#include <variant>

namespace gantry_basics::activity {

// Counts UTF-8 characters rather than bytes, so a cut never splits one: for "aéb" (four bytes) and
// a limit of 2 it returns the first three bytes. Text with fewer characters comes back whole. The
// result is a view into the caller's text and lives no longer than it.
std::string_view first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < max_chars && at < text.size(); ++count) {
    // Step over one character: its lead byte and the continuation bytes after it.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80)
      ++at;
  }
  return text.substr(0, at);
}

void feed_deliveries(
    ecs::On<ecs::Add, gantry_ecs::stage::Started> started,
    ecs::Query<const gantry_ecs::inbox::Incoming&, const gantry_ecs::stage::ForAgent&> messages,
    ecs::Query<ecs::Entity, const gantry_ecs::agent::AgentId&, ecs::With<gantry_ecs::agent::Agent>>
        agents,
    ecs::ResMut<MessageFeed> feed) {
  // The observer runs for whatever entity gains Started; one without both Incoming and ForAgent is
  // not a delivery and leaves no record.
  auto message = messages.get(started.entity());
  if (!message) return;
  auto& [incoming, for_agent] = *message;

  FedMessage record;
  record.to = for_agent.agent;
  if (incoming.author.from) {
    for (auto [entity, id] : agents) {
      if (id.value == *incoming.author.from) {
        record.from = entity;
        break;
      }
    }
  }
  // The author is copied even when no agent matched above, so a record with an empty `from` still
  // tells who wrote the message.
  record.author = incoming.author;
  for (const auto& part : incoming.parts) {
    if (const auto* text = std::get_if<gantry_ecs::inbox::MessagePart::Text>(&part.value)) {
      // The cut is copied into the record, which outlives the view of the message's own text.
      record.text = std::string(first_chars(text->text, FEED_CHARS));
      break;
    }
  }
  auto& entries = feed->entries;
  // Makes room before the push, so the feed never exceeds FEED_LEN. With a length of 64 and 64
  // entries, the range ends 63 from the back and only the oldest goes.
  if (entries.size() >= FEED_LEN) entries.erase(entries.begin(), entries.end() - (FEED_LEN - 1));
  entries.push_back(std::move(record));
}

}  // namespace gantry_basics::activity

using namespace gantry_basics::activity;

void ecs::Reflect<FedMessage>::describe(TypeBuilder<FedMessage>& type) {
  type.doc("one delivery an agent accepted")
      .field("to", &FedMessage::to, "the agent the message went to")
      .field("from", &FedMessage::from,
             "the agent it came from; absent when no agent sent it or the sender is gone")
      .field("text", &FedMessage::text,
             "the first 1000 characters of the message's first text part; empty without one");
}

void ecs::Reflect<MessageFeed>::describe(TypeBuilder<MessageFeed>& type) {
  type.doc(
          "the last 64 deliveries agents accepted, oldest first: every message recorded when "
          "its agent accepted it")
      .field("entries", &MessageFeed::entries,
             "recent deliveries, oldest first, never more than 64");
}
