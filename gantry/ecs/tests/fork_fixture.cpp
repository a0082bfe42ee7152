/*
 * Extends the saving world with what fork tests need: agents with a short conversation, the texts
 * they hold, and a list of the forks announced. The observer appends to that list as each event
 * fires.
 */
#include "fork_fixture.h"

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace gantry_ecs::testing {

namespace msg = gantry_core::completion::message;
namespace conv = gantry_core::conversation;

Forking::Forking(SavingWorld::Store store)
    : saving(store, [this](ecs::App& app) {
        app.register_type<testing::Sealed>();
        app.add_observer(ecs::observer(
            [this](ecs::On<fork::AgentForked> forked) { announced.push_back(forked.event()); },
            "test::announced"));
      }) {}

// Adds the reply through a conversation edit, as an entry numbered with the conversation's own
// next_id, so ids go on from the messages already there.
void Forking::reply(ecs::Entity agent, std::string text) {
  auto conversation = world().get_mut<agent::Conversation>(agent);
  auto content = std::make_shared<const msg::Message>(
      msg::Message::assistant(msg::AssistantMessage{{msg::Text{std::move(text), {}, {}}}, {}, {}}));
  conv::edit_conversation(
      *conversation, conv::Edit{conv::Edit::Push{{conv::Entry{conversation->next_id, std::nullopt,
                                                              std::nullopt, content}}}});
}

// Leaves four messages in the order "hello", "hi", "more", "sure", user and assistant in turn.
ecs::Entity Forking::talkative(std::string id) {
  const ecs::Entity source = saving.spawn_agent(std::move(id));
  saving.say(source, "hello");
  reply(source, "hi");
  saving.say(source, "more");
  reply(source, "sure");
  return source;
}

// Takes the first part of user and assistant messages and skips other kinds, so the list can be
// shorter than the conversation. A first part that isn't text makes std::get throw.
std::vector<std::string> Forking::texts(ecs::Entity agent) {
  std::vector<std::string> out;
  for (const auto& entry : world().get<agent::Conversation>(agent)->messages) {
    std::visit(
        [&](const auto& value) {
          using V = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<V, msg::AssistantMessage>) {
            out.push_back(std::get<msg::Text>(value.content.at(0)).text);
          } else if constexpr (std::is_same_v<V, msg::Message::User>) {
            out.push_back(std::get<msg::Text>(value.content.at(0)).text);
          }
        },
        entry->value);
  }
  return out;
}

std::size_t Forking::agents() {
  std::size_t n = 0;
  world().run_system_cached([&n](ecs::Query<ecs::Entity, ecs::With<agent::Agent>> all) {
    for ([[maybe_unused]] ecs::Entity agent : all)
      ++n;
  });
  return n;
}

}  // namespace gantry_ecs::testing
