// TurnWorld::commit, apart from the rest of turn_test_support.cpp: the three systems it runs cost
// about as much to compile as the rest of the world together.
#include "turn_test_support.h"

namespace gantry_ecs::testing {

void TurnWorld::commit() {
  run(&turn::commit_turn_calls);
  run(&turn::commit_replies);
  run(&turn::stop_calls);
}

}  // namespace gantry_ecs::testing
