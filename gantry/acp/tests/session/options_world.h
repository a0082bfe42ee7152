// A session process's world for the tests of changing the session's options: the tests' session
// world with the model-choice tests' small catalog, agent "a" on test/beta, the model observers,
// and a frame of the intake and the options' change updates run on demand.
#pragma once

#include <string>
#include <variant>

#include "model_test_support.h"
#include "turns_world.h"

namespace gantry_acp::testing {

struct OptionsWorld : TurnsWorld {
  OptionsWorld();
  void set(int id, std::string config, std::variant<std::string, bool> value);
  void frame();
  gantry_ecs::testing::ModelFixture fixture;
};

}  // namespace gantry_acp::testing
