// Accepting admitted messages, and carrying an answered turn on with a message that asks for an
// answer.
#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "gantry/ecs/inbox/systems.h"
#include "gantry/ecs/prompt/prompt.h"

namespace gantry_ecs::inbox {

namespace conv = gantry_core::conversation;
namespace msg = gantry_core::completion::message;

namespace {

bool is_empty(const Incoming& message) {
  return std::ranges::none_of(message.parts, [](const MessagePart& part) {
    const auto* text = std::get_if<MessagePart::Text>(&part.value);
    return !text || !prompt::trim_white_space(text->text).empty();
  });
}

}  // namespace

void accept(ecs::Commands commands, AcceptedMessages messages, InboxAgents agents,
            ecs::MessageWriter<agent::Notice> notices) {
  const stage::Started now = stage::Started::now();

  struct Row {
    std::uint64_t id;
    ecs::Entity message;
    const stage::Effect* effect;
    const Incoming* incoming;
    std::optional<ecs::Entity> agent;
  };
  std::vector<Row> rows;
  for (auto [message, effect, incoming, for_agent] : messages) {
    rows.push_back({effect.id, message, &effect, &incoming,
                    for_agent ? std::optional(for_agent->agent) : std::nullopt});
  }
  std::ranges::stable_sort(rows, {}, &Row::id);

  std::map<ecs::Entity, ecs::Entity> started_turns;
  for (const Row& row : rows) {
    // An agent to go to.
    auto agent_row = row.agent ? agents.get(*row.agent) : std::nullopt;
    if (!agent_row) {
      commands.entity(row.message)
          .try_insert(stage::Outcome::failure(stage::kind_not_run, std::string(needs_agent_text)));
      continue;
    }
    const ecs::Entity agent = *row.agent;
    auto& [conversation, connection, busy] = *agent_row;

    // Something to say.
    if (is_empty(*row.incoming)) {
      commands.entity(row.message).try_insert(stage::Outcome::value(json::Value(empty_value)));
      continue;
    }

    // A busy agent keeps it in its inbox.
    if (busy) {
      const std::uint64_t aside = keep_in_inbox(*conversation, *row.incoming);
      commands.entity(row.message).try_insert(now, InboxMark{aside});
      continue;
    }

    // An idle agent takes it now; a message that asks for an answer starts a turn.
    std::optional<ecs::Entity> turn;
    bool started_here = false;
    if (auto found = started_turns.find(agent); found != started_turns.end()) {
      turn = found->second;
    } else if (row.incoming->mode != DeliveryMode::Inform) {
      turn = commands.spawn(agent::TurnOf{agent}).id();
      started_here = true;
    }
    commands.entity(row.message).try_insert(now);
    conv::Conversation& history = *conversation;
    const std::uint64_t first_new = history.next_id;
    deliver_message(agent, connection, row.message, *row.incoming, history, notices,
                    Into{turn, commands});
    if (!turn && !history.halted && !history.meta.empty() && history.meta.back().id >= first_new &&
        std::holds_alternative<msg::Message::User>(history.messages.back()->value)) {
      // The conversation ends with a message kept for the next turn, not a request unanswered.
      conv::edit_conversation(history, conv::Edit{conv::Edit::SetHalt{conv::Halt::kept}});
    }
    if (started_here) {
      started_turns.emplace(agent, *turn);
      stage::Effect effect;
      effect.parent = row.effect->id;
      commands.spawn(turn::TurnCall{}, agent::CallOf{*turn}, stage::ForAgent{agent},
                     std::move(effect));
    }
  }
}

void carry_on_accepted(
    ecs::Query<const Incoming&, const stage::ForAgent&, ecs::Added<stage::Started>,
               ecs::Without<stage::Outcome>>
        started,
    ecs::Query<ecs::Mut<agent::Conversation>, ecs::Opt<const model::Connection&>,
               const agent::ActiveTurn&>
        busy,
    ecs::Query<const agent::TurnOutcome&, ecs::Opt<const stage::Holds&>> answered, Inboxes inbox,
    ecs::Commands commands, ecs::MessageWriter<agent::Notice> notices) {
  std::set<ecs::Entity> handled;
  for (auto [incoming, for_agent] : started) {
    // A message that asks for an answer, for an agent not yet looked at.
    if (incoming.mode == DeliveryMode::Inform) continue;
    const ecs::Entity agent = for_agent.agent;
    if (!handled.insert(agent).second) continue;

    // A busy agent whose running turn has been answered.
    auto agent_row = busy.get(agent);
    if (!agent_row) continue;
    auto& [conversation, connection, active] = *agent_row;
    const ecs::Entity turn = active.turn;
    auto turn_row = answered.get(turn);
    if (!turn_row) continue;
    const auto& [outcome, holds] = *turn_row;
    if (!std::holds_alternative<agent::TurnOutcome::Replied>(outcome.value)) continue;

    // What goes now: the steering messages if any, else the queued ones; notes go along.
    std::vector<Listed> listed = inbox.accepted_messages(agent);
    const bool steer = std::ranges::any_of(
        listed, [](const Listed& item) { return item.second->mode == DeliveryMode::Steer; });
    const DeliveryMode chosen = steer ? DeliveryMode::Steer : DeliveryMode::Queue;
    std::erase_if(listed, [&](const Listed& item) {
      return item.second->mode != chosen && item.second->mode != DeliveryMode::Inform;
    });
    if (std::ranges::none_of(listed,
                             [&](const Listed& item) { return item.second->mode == chosen; })) {
      continue;
    }

    // Into the turn, which carries on with a new model call.
    deliver_messages(agent, connection, std::move(listed), *conversation, notices,
                     Into{turn, commands});
    commands.entity(turn).try_remove<agent::TurnOutcome>();
    if (holds) {
      for (const ecs::Entity hold : holds->entities)
        commands.entity(hold).try_despawn();
    }
    commands.spawn(turn::TurnCall{}, agent::CallOf{turn}, stage::ForAgent{agent});
  }
}

}  // namespace gantry_ecs::inbox
