// The exit tests' world: the turn tests' small agent world with the conversation-change messages
// (or without, to make a step of the exit fail), the exit's stop run as one system, and helpers
// that build the tool calls, awaited turns and messages on their way an exit meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "turn_test_support.h"

namespace gantry_ecs::testing {

struct Exit : TurnWorld {
  explicit Exit(bool changes = true);

  void exit();

  // A tool call of `turn` recorded under the reply `reply`.
  ecs::Entity call(ecs::Entity agent, ecs::Entity turn, std::string id, std::uint64_t reply);
  ecs::Entity awaiting(ecs::Entity agent, std::uint64_t reply);
  ecs::Entity on_the_way(ecs::Entity agent, std::string text);

  static stage::Outcome answer(std::string text);
  // The call id and text of each tool result of a user message.
  static std::vector<std::pair<std::string, std::string>> results(const msg::Message& message);
  std::size_t count_with_turn_of();
};

}  // namespace gantry_ecs::testing
