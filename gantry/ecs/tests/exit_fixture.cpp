/*
 * Builds the agents, turns, calls and messages that an exit meets, and runs the exit's stop as a
 * single system on the turn tests' world. A call belongs to an awaited reply when both carry the
 * same number.
 */
#include "exit_fixture.h"

#include "gantry/ecs/exit/exit.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/turn/stop.h"
#include "gantry/ecs/turn/texts.h"

namespace gantry_ecs::testing {

Exit::Exit(bool changes) {
  if (changes) app.add_message<session_log::ConversationChanged>();
}

void Exit::exit() {
  run(&turn::stop_turns_on_exit);
}

ecs::Entity Exit::call(ecs::Entity agent, ecs::Entity turn, std::string id, std::uint64_t reply) {
  stage::Effect effect;
  // This links the call to a reply: with a turn awaiting 7, a call made with 6 counts as one of an
  // earlier reply.
  effect.parent = reply;
  return world()
      .spawn(tools::ToolRequest{std::get<msg::ToolCall>(tool_call(std::move(id), "edit"))},
             std::move(effect), agent::CallOf{turn}, stage::ForAgent{agent}, stage::Admitted{})
      .id();
}

ecs::Entity Exit::awaiting(ecs::Entity agent, std::uint64_t reply) {
  const ecs::Entity turn = start_turn(agent);
  world().get_mut<agent::Turn>(turn)->pending_reply = reply;
  return turn;
}

ecs::Entity Exit::on_the_way(ecs::Entity agent, std::string text) {
  inbox::Incoming incoming;
  incoming.parts.push_back(inbox::MessagePart{inbox::MessagePart::Text{std::move(text)}});
  return world().spawn(std::move(incoming), stage::ForAgent{agent}).id();
}

stage::Outcome Exit::answer(std::string text) {
  return turn::tool_text_answer(std::move(text), msg::ToolErrorKind::other);
}

// Expects a user message made of tool results with provider ids; std::get and at(0) throw on
// anything else. Only the first content part of each result is read.
std::vector<std::pair<std::string, std::string>> Exit::results(const msg::Message& message) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& part : std::get<msg::Message::User>(message.value).content) {
    const auto& result = std::get<msg::ToolResult>(part);
    out.emplace_back(std::get<msg::CallId::Provider>(result.call.value).id,
                     std::get<msg::Text>(result.content.at(0)).text);
  }
  return out;
}

// Counts over the whole world, so turns of every agent are included.
std::size_t Exit::count_with_turn_of() {
  std::size_t n = 0;
  run([&n](ecs::Query<ecs::Entity, ecs::With<agent::TurnOf>> turns) {
    for ([[maybe_unused]] ecs::Entity turn : turns)
      ++n;
  });
  return n;
}

}  // namespace gantry_ecs::testing
