/*
 * Gives each test a world that holds the fixture's models, with helpers that act on it and read it
 * back at once, without running a frame. The readers turn a missing component into the text
 * "(none)", so tests compare plain strings. Reading notices moves a mark kept in the fixture, so a
 * notice is handed out once.
 */
#include "model_choice_fixture.h"

#include <algorithm>

namespace gantry_ecs::testing {

ModelChoiceTest::ModelChoiceTest() {
  world().insert_resource(fixture.models());
}

std::vector<agent::Notice> ModelChoiceTest::written() {
  std::vector<agent::Notice> out;
  const auto& messages = world().resource<ecs::Messages<agent::Notice>>();
  // Messages the buffer has let go are skipped: with a mark of 2 and an oldest sequence of 5,
  // reading starts at 5.
  for (std::uint64_t s = std::max(read_up_to, messages.oldest_sequence());
       s < messages.next_sequence(); ++s) {
    if (const agent::Notice* notice = messages.at(s)) out.push_back(*notice);
  }
  read_up_to = messages.next_sequence();
  return out;
}

ecs::Entity ModelChoiceTest::agent_on(std::optional<std::string> reference) {
  auto agent = world().spawn(agent::Agent{});
  if (reference) agent.insert(model::ModelChoice{*reference});
  // Drops whatever notices the spawn and insert caused, so a test's next read holds just those of
  // its own step.
  written();
  return agent.id();
}

std::string ModelChoiceTest::choice(ecs::Entity agent) {
  const auto* chosen = world().get<model::ModelChoice>(agent);
  return chosen ? chosen->reference : "(none)";
}

std::string ModelChoiceTest::connected(ecs::Entity agent) {
  const auto* connection = world().get<model::Connection>(agent);
  return connection ? connection->reference() : "(none)";
}

std::string ModelChoiceTest::refused(ecs::Entity agent) {
  const auto* refusal = world().get<model::ModelRefused>(agent);
  return refusal ? refusal->text : "(none)";
}

}  // namespace gantry_ecs::testing
