/*
 * Puts messages into a small agent world and reads back what the inbox did with them. Sending only
 * spawns an admitted message; nothing happens to it until the test runs a system, so the order is
 * send, run, then read. The readers look at the message's components, the agent's conversation or
 * the stored recalled texts, and leave them all unchanged.
 */
#include "inbox_flow_fixture.h"

namespace gantry_ecs::testing {

// `recalled` uses this message store without checking that it exists, so it has to be registered
// before a test runs.
InboxFlow::InboxFlow() {
  app.add_message<inbox::Recalled>();
}

ecs::Entity InboxFlow::send(std::optional<ecs::Entity> agent, std::vector<inbox::MessagePart> parts,
                            inbox::DeliveryMode mode, msg::Author author) {
  inbox::Incoming incoming;
  incoming.parts = std::move(parts);
  incoming.mode = mode;
  incoming.author = std::move(author);
  auto spawned = world().spawn(std::move(incoming), stage::Admitted{});
  if (agent) spawned.insert(stage::ForAgent{*agent});
  return spawned.id();
}

ecs::Entity InboxFlow::send(std::optional<ecs::Entity> agent, std::string text,
                            inbox::DeliveryMode mode, msg::Author author) {
  return send(agent, {inbox::MessagePart{inbox::MessagePart::Text{std::move(text)}}}, mode,
              std::move(author));
}

// An empty result means no outcome yet. Otherwise a failure's text comes first, and any other
// outcome must hold a string.
std::string InboxFlow::answer(ecs::Entity message) {
  const auto* outcome = world().get<stage::Outcome>(message);
  if (!outcome) return "";
  if (const auto* failure = outcome->as_failure()) return failure->message;
  return outcome->data()->get<std::string>();
}

std::optional<ecs::Entity> InboxFlow::delivered_in(ecs::Entity message) {
  const auto* in = world().get<inbox::DeliveredIn>(message);
  return in ? std::optional(in->turn) : std::nullopt;
}

// Gives one string per message, its items joined by `|`: the text "a" and then an image give
// "a|<image>". Every message must be a user message, as `std::get` throws on another kind.
std::vector<std::string> InboxFlow::user_texts(ecs::Entity agent) {
  std::vector<std::string> out;
  for (const auto& m : conversation(agent).messages) {
    std::string joined;
    for (const auto& item : std::get<msg::Message::User>(m->value).content) {
      if (!joined.empty()) joined += '|';
      joined +=
          std::holds_alternative<msg::Image>(item) ? "<image>" : std::get<msg::Text>(item).text;
    }
    out.push_back(joined);
  }
  return out;
}

// Reads without consuming, so a second call returns the same texts until a test clears the store.
std::vector<inbox::Recalled> InboxFlow::recalled() {
  std::vector<inbox::Recalled> out;
  const auto* messages = world().get_resource<ecs::Messages<inbox::Recalled>>();
  for (std::uint64_t s = messages->oldest_sequence(); s < messages->next_sequence(); ++s) {
    if (const auto* one = messages->at(s)) out.push_back(*one);
  }
  return out;
}

std::vector<std::pair<std::uint64_t, gantry_core::conversation::Aside>> InboxFlow::inbox_asides(
    ecs::Entity agent) {
  std::vector<std::pair<std::uint64_t, gantry_core::conversation::Aside>> out;
  for (const auto& aside : conversation(agent).asides) {
    if (aside.second.kind == inbox::inbox_aside_key) out.push_back(aside);
  }
  return out;
}

std::optional<ecs::Entity> InboxFlow::running_turn(ecs::Entity agent) {
  const auto* active = world().get<agent::ActiveTurn>(agent);
  return active ? std::optional(active->turn) : std::nullopt;
}

std::vector<ecs::Entity> InboxFlow::turn_calls(ecs::Entity turn) {
  return calls_with<turn::TurnCall>(turn);
}

}  // namespace gantry_ecs::testing
