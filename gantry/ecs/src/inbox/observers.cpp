// The inbox's observers (sending, a turn's end, an answered message) and keeping the messages
// still on their way at exit.
#include <chrono>

#include "gantry/ecs/inbox/systems.h"

namespace gantry_ecs::inbox {

void on_deliver(ecs::On<Deliver> event, ecs::Query<ecs::Entity, ecs::With<agent::Agent>> agents,
                ecs::Commands commands) {
  const ecs::Entity agent = event->entity;
  if (!agents.contains(agent)) return;
  commands.spawn(Incoming(event->message), stage::ForAgent{agent});
}

void unsent_on_turn_end(ecs::On<ecs::Remove, agent::TurnOf> event,
                        ecs::Query<const agent::TurnOf&, ecs::Opt<const agent::TurnOutcome&>> turns,
                        Inboxes inbox, ecs::Opt<ecs::Res<turn::Exiting>> exiting,
                        ecs::Commands commands) {
  // While the app exits, waiting messages stay accepted for the restart.
  if (exiting) return;
  auto row = turns.get(event.entity());
  if (!row) return;
  const auto& [turn_of, outcome] = *row;
  // The outcome is copied only for a message that waits: it may hold a long reply.
  std::optional<agent::TurnOutcome> ended;
  for (const auto& [message, incoming] : inbox.accepted_messages(turn_of.agent)) {
    if (!ended && outcome) ended = *outcome;
    commands.entity(message).try_insert(Unsent{ended});
  }
}

void unmark(ecs::On<ecs::Insert, stage::Outcome> event,
            ecs::Query<const InboxMark&, const stage::ForAgent&> marks,
            ecs::Query<ecs::Mut<agent::Conversation>> agents) {
  auto mark = marks.get(event.entity());
  if (!mark) return;
  const auto& [inbox_mark, for_agent] = *mark;
  auto conversation = agents.get(for_agent.agent);
  if (!conversation) return;
  // The aside is saved, so its removal goes to the session log with the conversation's changes.
  gantry_core::conversation::take_aside(**conversation, inbox_mark.aside);
}

void keep_on_the_way(
    ecs::Query<ecs::Entity, const Incoming&, const stage::ForAgent&, ecs::Without<stage::Started>,
               ecs::Without<stage::Outcome>, ecs::Without<stage::SupersededBy>>
        messages,
    ecs::Query<ecs::Mut<agent::Conversation>> agents, ecs::Commands commands) {
  const stage::Started now = stage::Started::now();
  for (auto [message, incoming, for_agent] : messages) {
    auto conversation = agents.get(for_agent.agent);
    if (!conversation) continue;
    const std::uint64_t aside = keep_in_inbox(**conversation, incoming);
    commands.entity(message).try_insert(now, InboxMark{aside});
  }
}

}  // namespace gantry_ecs::inbox
