// The inbox flow tests' world: the turn tests' small agent world with the recalled-text messages,
// helpers that send a message to an agent, and readers of what the inbox made of it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gantry/ecs/inbox/inbox.h"
#include "turn_test_support.h"

namespace gantry_ecs::testing {

struct InboxFlow : TurnWorld {
  InboxFlow();

  // A message for the agent, admitted and not yet accepted.
  ecs::Entity send(std::optional<ecs::Entity> agent, std::vector<inbox::MessagePart> parts,
                   inbox::DeliveryMode mode = inbox::DeliveryMode::Steer, msg::Author author = {});
  ecs::Entity send(std::optional<ecs::Entity> agent, std::string text,
                   inbox::DeliveryMode mode = inbox::DeliveryMode::Steer, msg::Author author = {});

  // What the message was answered with: its value, its failure text, or "" without an outcome.
  std::string answer(ecs::Entity message);
  std::optional<ecs::Entity> delivered_in(ecs::Entity message);
  std::vector<std::string> user_texts(ecs::Entity agent);
  std::vector<inbox::Recalled> recalled();
  std::vector<std::pair<std::uint64_t, gantry_core::conversation::Aside>> inbox_asides(
      ecs::Entity agent);
  std::optional<ecs::Entity> running_turn(ecs::Entity agent);
  std::vector<ecs::Entity> turn_calls(ecs::Entity turn);
};

}  // namespace gantry_ecs::testing
