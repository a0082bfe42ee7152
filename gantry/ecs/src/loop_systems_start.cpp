// The agent world's root plugin, continued: the loop's own systems from the Gate's fallback on,
// through the Start stage (see loop_systems_late.cpp for the ones before).
#include "gantry/ecs/plugin.h"

#include "gantry/ecs/inbox/systems.h"
#include "gantry/ecs/restore/restore.h"
#include "gantry/ecs/stage/passes.h"
#include "gantry/ecs/stage/start.h"
#include "gantry/ecs/stage/systems.h"

namespace gantry_ecs {

using stage::Enter;
using stage::GatePhase;
using stage::Stage;

std::vector<ecs::SystemConfigs> agent_loop_systems_from_fallback() {
  std::vector<ecs::SystemConfigs> members;
  // Fallback: messages that went nowhere, calls the previous run began
  members.push_back(ECS_SYSTEM(gantry_ecs::inbox::settle_unsent).in_set(GatePhase::Fallback));
  members.push_back(
      ECS_SYSTEM(gantry_ecs::restore::answer_interrupted).in_set(GatePhase::Fallback));
  // Enter(Start)
  members.push_back(ECS_SYSTEM(gantry_ecs::stage::apply_decisions).in_set(Enter{Stage::Start}));
  // Start
  members.push_back(
      ecs::chain(ECS_SYSTEM(gantry_ecs::inbox::accept).run_if(stage::passed(Stage::Gate)),
                 ECS_SYSTEM(gantry_ecs::inbox::carry_on_accepted),
                 ECS_SYSTEM(gantry_ecs::stage::start))
          .in_set(Stage::Start));
  return members;
}

}  // namespace gantry_ecs
