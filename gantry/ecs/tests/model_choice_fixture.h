// The model-choice tests' world: the assembled agent world with the small catalog of
// model_test_support.h as its `Models`, agents spawned on a model reference, and readers of each
// agent's choice, connection and refusal and of the notices written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/ecs/model/choice.h"
#include "model_test_support.h"

namespace gantry_ecs::testing {

// What connecting provider "locked" is refused with while it has no connector.
inline constexpr std::string_view no_key =
    "no key for `locked`: set `LOCKED_API_KEY` or pass one with `ConnectOptions::api_key`";

struct ModelChoiceTest : ::testing::Test {
  ModelChoiceTest();

  ecs::World& world() { return app.world(); }

  // Every notice written since the last call.
  std::vector<agent::Notice> written();

  ecs::Entity agent_on(std::optional<std::string> reference);

  std::string choice(ecs::Entity agent);
  std::string connected(ecs::Entity agent);
  std::string refused(ecs::Entity agent);

  ModelFixture fixture;
  AgentApp app;
  std::uint64_t read_up_to = 0;
};

}  // namespace gantry_ecs::testing
