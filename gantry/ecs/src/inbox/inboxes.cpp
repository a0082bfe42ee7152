// An agent's waiting messages, and delivering messages into its conversation.
#include <algorithm>

#include "gantry/ecs/agent/deliver.h"
#include "gantry/ecs/inbox/entry.h"
#include "gantry/ecs/inbox/systems.h"

namespace gantry_ecs::inbox {

// Collects the agent's accepted messages that no decision has settled yet, lowest effect id first.
// Each entry points at the Incoming component instead of copying it, so use the list before that
// component can move or go away.
std::vector<Listed> Inboxes::accepted_messages(ecs::Entity agent) const {
  struct Found {
    std::uint64_t id;
    Listed listed;
  };
  std::vector<Found> found;
  if (auto work = work_.get(agent)) {
    for (const ecs::Entity entity : work->entities) {
      auto row = accepted_.get(entity);
      if (!row) continue;
      const auto& [message, effect, incoming, decision] = *row;
      if (decision.is_decided()) continue;
      found.push_back({effect.id, {message, &incoming}});
    }
  }
  // Effect ids 7, 3, 5 come out as 3, 5, 7; equal ids keep the order of the work list.
  std::ranges::stable_sort(found, {}, &Found::id);
  std::vector<Listed> out;
  out.reserve(found.size());
  for (const auto& f : found)
    out.push_back(f.listed);
  return out;
}

// The conversation changes at once, while the outcome and the DeliveredIn mark wait in the command
// queue.
void deliver_message(ecs::Entity agent, const model::Connection* connection, ecs::Entity message,
                     const Incoming& incoming,
                     gantry_core::conversation::Conversation& conversation,
                     ecs::MessageWriter<agent::Notice>& notices, Into into) {
  agent::deliver_message(agent, connection, &incoming, conversation, notices);
  // The outcome keeps one that is there by the time it is applied.
  into.commands.queue([message](ecs::World& world) {
    // The entity may be despawned between queueing and applying.
    if (!world.contains(message)) return;
    world.insert_if_new(message, stage::Outcome::value(json::Value(delivered_value)));
  });
  if (into.turn) into.commands.entity(message).try_insert(DeliveredIn{*into.turn});
}

// Delivers in list order, so callers pass messages already sorted; all share one `into`, hence the
// same turn.
void deliver_messages(ecs::Entity agent, const model::Connection* connection,
                      std::vector<Listed> messages,
                      gantry_core::conversation::Conversation& conversation,
                      ecs::MessageWriter<agent::Notice>& notices, Into into) {
  for (const auto& [message, incoming] : messages) {
    deliver_message(agent, connection, message, *incoming, conversation, notices, into);
  }
}

// The returned id goes into InboxMark, which `unmark` later uses to take the aside out again.
std::uint64_t keep_in_inbox(gantry_core::conversation::Conversation& conversation,
                            const Incoming& message) {
  return record_in_inbox(conversation, message);
}

}  // namespace gantry_ecs::inbox
