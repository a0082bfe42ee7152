/*
 * Builds the world the turn tests share and fills it by hand, so a test can put a call or message
 * into a given state and then run one system on it. The usual path is an agent, something said to
 * it, a turn, a call on that turn, and then either a system run or settle followed by commit. All
 * helpers work on the one world inside the app, so what one adds the next one sees. The order
 * matters: a turn call built from an empty conversation fails, so tests speak to the agent first.
 */
#include "turn_test_support.h"

namespace gantry_ecs::testing {

// Registers the component types before a test can spawn anything, and inserts an Effects resource
// that starts at its defaults.
TurnWorld::TurnWorld() {
  stage::register_stage_components(app);
  agent::register_agent_types(app);
  turn::register_turn_types(app);
  prompt::register_prompt_types(app);
  inbox::install_inbox_components(world());
  tools::install_tool_components(world());
  world().insert_resource(effects::Effects{});
}

// The model id and the key are the same for every connection made here, so tests tell two
// connections apart by display_name.
model::Connection TurnWorld::connection(
    std::string name, bool images, std::vector<gantry_core::completion::CacheRetention> cache) {
  auto spec = std::make_shared<gantry_core::catalog::ModelSpec>();
  spec->id = "test-model";
  spec->display_name = std::move(name);
  spec->input.image = images;
  spec->caching.retention = std::move(cache);
  return model::Connection{std::move(spec), nullptr,
                           std::make_shared<const std::string>("model:test/test-model")};
}

ecs::Entity TurnWorld::spawn_agent(bool connected) {
  auto agent = world().spawn(agent::Agent{});
  if (connected) agent.insert(connection());
  return agent.id();
}

// The agent must have a Conversation. spawn_agent inserts none itself and relies on Agent to bring
// one.
agent::Conversation& TurnWorld::conversation(ecs::Entity agent) {
  return *world().get_mut<agent::Conversation>(agent);
}

// Adds one user message with a single text part through add_stop_note, not by pushing onto the
// message list directly.
void TurnWorld::say(ecs::Entity agent, std::string text) {
  std::vector<gantry_core::conversation::Entry> entries(1);
  entries[0].message = std::make_shared<const msg::Message>(
      msg::Message::user({msg::Text{std::move(text), {}, {}}}));
  gantry_core::conversation::add_stop_note(conversation(agent), std::move(entries));
}

ecs::Entity TurnWorld::start_turn(ecs::Entity agent) {
  return world().spawn(agent::TurnOf{agent}, stage::ForAgent{agent}).id();
}

ecs::Entity TurnWorld::spawn_call(ecs::Entity turn, ecs::Entity agent) {
  return world().spawn(turn::TurnCall{}, agent::CallOf{turn}, stage::ForAgent{agent}).id();
}

// Admitted and Started are set at spawn, so the message counts as accepted without any admission
// system having run.
ecs::Entity TurnWorld::accepted_message(ecs::Entity agent, inbox::DeliveryMode mode,
                                        std::string text) {
  inbox::Incoming incoming;
  incoming.parts.push_back(inbox::MessagePart{inbox::MessagePart::Text{std::move(text)}});
  incoming.mode = mode;
  return world()
      .spawn(std::move(incoming), stage::ForAgent{agent}, stage::Admitted{}, stage::Started{})
      .id();
}

std::shared_ptr<CompletionReply> TurnWorld::reply(std::vector<msg::AssistantContent> content,
                                                  msg::StopReason::Kind stop) {
  auto out = std::make_shared<CompletionReply>();
  out->content = std::move(content);
  out->stop = msg::StopReason{stop, {}};
  return out;
}

msg::AssistantContent TurnWorld::text(std::string value) {
  return msg::Text{std::move(value), {}, {}};
}

msg::AssistantContent TurnWorld::tool_call(std::string id, std::string name,
                                           json::Value arguments) {
  return msg::ToolCall{msg::CallId::provider(std::move(id)),
                       msg::ToolFunction{std::move(name), std::move(arguments), {}},
                       {}};
}

// The outcome goes in before Settled, so anything that reacts to Settled already finds the answer
// on the call.
void TurnWorld::settle(ecs::Entity call, stage::Outcome outcome) {
  world().insert(call, std::move(outcome));
  world().insert(call, stage::Settled{});
}

const agent::TurnOutcome* TurnWorld::outcome(ecs::Entity turn) {
  return world().get<agent::TurnOutcome>(turn);
}

// Copies the notices still held, oldest first, and skips sequence numbers that have none. Nothing
// is consumed, so a second call returns the same notices again.
std::vector<agent::Notice> TurnWorld::notices() {
  std::vector<agent::Notice> out;
  const auto* messages = world().get_resource<ecs::Messages<agent::Notice>>();
  if (!messages) return out;
  for (std::uint64_t s = messages->oldest_sequence(); s < messages->next_sequence(); ++s) {
    if (const auto* notice = messages->at(s)) out.push_back(*notice);
  }
  return out;
}

// The conversation must hold at least one message, because back() on an empty list is undefined.
const msg::Message& TurnWorld::last_message(ecs::Entity agent) {
  return *conversation(agent).messages.back();
}

}  // namespace gantry_ecs::testing
