// Settling messages that went nowhere, and handing unanswered texts back to the user.
#include <algorithm>

#include "gantry/ecs/inbox/systems.h"
#include "gantry/ecs/prompt/prompt.h"

namespace gantry_ecs::inbox {

namespace conv = gantry_core::conversation;
namespace msg = gantry_core::completion::message;

namespace {

// Decides the route in `settle_unsent`: a plain user's text goes back to the user, while a message
// with a sender, request or title is delivered into the conversation.
bool is_plain_user(const msg::Author& author) {
  return author.kind.kind == msg::AuthorKind::Kind::user && !author.from && !author.request &&
         !author.title;
}

// The texts to hand back, per agent, in the order the agents were first met.
class HandBack {
 public:
  // Finds the agent's list or adds an empty one. The reference holds only until the next call,
  // since adding an agent can reallocate `entries_`.
  std::vector<std::string>& of(ecs::Entity agent) {
    for (auto& [entity, texts] : entries_) {
      if (entity == agent) return texts;
    }
    return entries_.emplace_back(agent, std::vector<std::string>{}).second;
  }
  // Sends one Recalled per agent, its texts parted by a blank line: "a" and "b" become "a\n\nb".
  void write(ecs::MessageWriter<Recalled>& recalled) {
    for (auto& [agent, texts] : entries_) {
      std::string joined;
      for (std::size_t n = 0; n < texts.size(); ++n) {
        if (n > 0) joined += "\n\n";
        joined += texts[n];
      }
      recalled.write(Recalled{agent, std::move(joined)});
    }
  }

 private:
  std::vector<std::pair<ecs::Entity, std::vector<std::string>>> entries_;
};

}  // namespace

void settle_unsent(ecs::Query<ecs::Entity, const stage::Effect&, const Incoming&,
                              const stage::ForAgent&, const stage::Decision&, ecs::With<Unsent>,
                              ecs::Without<stage::Outcome>, ecs::Without<stage::Holds>>
                       unsent,
                   ecs::Query<ecs::Mut<agent::Conversation>, ecs::Opt<const model::Connection&>,
                              ecs::Has<agent::ActiveTurn>>
                       agents,
                   ecs::Query<ecs::Entity, const Unanswered&> unanswered, ecs::Commands commands,
                   ecs::MessageWriter<Recalled> recalled,
                   ecs::MessageWriter<agent::Notice> notices) {
  struct Row {
    std::uint64_t id;
    ecs::Entity message;
    const Incoming* incoming;
    ecs::Entity agent;
    bool decided;
  };
  std::vector<Row> rows;
  for (auto [message, effect, incoming, for_agent, decision] : unsent) {
    rows.push_back({effect.id, message, &incoming, for_agent.agent, decision.is_decided()});
  }
  // Query order is not arrival order, so rows are sorted by effect id before anything is delivered
  // or joined.
  std::ranges::stable_sort(rows, {}, &Row::id);

  // Texts a failed turn took out of the conversation come first.
  HandBack hand_back;
  for (auto [agent, list] : unanswered) {
    commands.entity(agent).try_remove<Unanswered>();
    auto& texts = hand_back.of(agent);
    for (const auto& text : list.texts)
      texts.emplace_back(prompt::trim_white_space(text));
  }

  for (const Row& row : rows) {
    auto agent_row = agents.get(row.agent);
    if (!agent_row || row.decided) continue;
    auto& [conversation, connection, busy] = *agent_row;
    // With a turn active, the message only loses its Unsent mark and gets no outcome, so it goes
    // on waiting; the end of that turn can mark it again.
    if (busy) {
      commands.entity(row.message).try_remove<Unsent>();
      continue;
    }
    if (is_plain_user(row.incoming->author)) {
      const ecs::Entity message = row.message;
      commands.queue([message](ecs::World& world) {
        if (!world.contains(message)) return;
        world.insert_if_new(message, stage::Outcome::value(json::Value(recalled_value)));
      });
      hand_back.of(row.agent).emplace_back(prompt::trim_white_space(row.incoming->text()));
      continue;
    }
    conv::Conversation& history = *conversation;
    // Taken before delivery to tell whether it added anything: with `next_id` at 12, a last entry
    // of id 12 or more is new, and 11 means nothing was appended.
    const std::uint64_t first_new = history.next_id;
    deliver_message(row.agent, connection, row.message, *row.incoming, history, notices,
                    Into{std::nullopt, commands});
    // Halts only when the delivery left a new user message last and no halt is set, so an existing
    // halt is not replaced.
    if (!history.halted && !history.meta.empty() && history.meta.back().id >= first_new &&
        std::holds_alternative<msg::Message::User>(history.messages.back()->value)) {
      conv::edit_conversation(history, conv::Edit{conv::Edit::SetHalt{conv::Halt::kept}});
    }
  }

  // Written after both loops, so an agent with unanswered texts and recalled messages gets them in
  // a single Recalled.
  hand_back.write(recalled);
}

}  // namespace gantry_ecs::inbox
