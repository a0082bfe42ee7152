// The agent world's root plugin, continued: the loop's own systems from the Prepare stage up to
// the Gate's fallback (see loop_systems.cpp for the ones before, loop_systems_start.cpp for the
// ones after).
#include "gantry/ecs/plugin.h"

#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/agent/tree.h"
#include "gantry/ecs/effects.h"
#include "gantry/ecs/exit/exit.h"
#include "gantry/ecs/fork/fork.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/inbox/systems.h"
#include "gantry/ecs/model/choice.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/prompt/prompt.h"
#include "gantry/ecs/reflect.h"
#include "gantry/ecs/restore/restore.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/stage/hooks.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/stage/passes.h"
#include "gantry/ecs/stage/record.h"
#include "gantry/ecs/stage/start.h"
#include "gantry/ecs/stage/systems.h"
#include "gantry/ecs/tasks.h"
#include "gantry/ecs/tools/calls.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/backoff.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/ecs/turn/retry.h"
#include "gantry/ecs/turn/stop.h"
#include "gantry/ecs/turn/stream.h"
#include "gantry/ecs/turn/systems.h"

namespace gantry_ecs {

using stage::Enter;
using stage::GatePhase;
using stage::PreparePhase;
using stage::Stage;

std::vector<ecs::SystemConfigs> agent_loop_systems_from_prepare() {
  std::vector<ecs::SystemConfigs> members;
  // Prepare: routing between the Edit and Adapt phases
  members.push_back(ECS_SYSTEM(gantry_ecs::turn::route_calls)
                        .in_set(Stage::Prepare)
                        .after(PreparePhase::Edit)
                        .before(PreparePhase::Adapt));
  // Enter(Gate)
  members.push_back(
      ecs::chain(
          ECS_SYSTEM(gantry_ecs::stage::answer_unprepared),
          ECS_SYSTEM(gantry_ecs::tools::compute_footprints)
              .run_if(stage::moved_since_quiet_condition()),
          ECS_SYSTEM(gantry_ecs::turn::wait_in_order).run_if(stage::moved_since_quiet_condition()))
          .in_set(Enter{Stage::Gate}));
  // Between `FromRecord` and Gate: refusing calls that cannot run
  members.push_back(ECS_SYSTEM(gantry_ecs::tools::refuse_calls)
                        .after(GatePhase::FromRecord)
                        .before(Stage::Gate)
                        .run_if(stage::moved_since_quiet_condition()));
  // After Gate: restored turns no plugin carries on are stopped
  members.push_back(
      ECS_SYSTEM(gantry_ecs::restore::stop_restored).after(Stage::Gate).before(GatePhase::After));
  for (ecs::SystemConfigs& late : agent_loop_systems_from_fallback()) {
    members.push_back(std::move(late));
  }
  return members;
}

}  // namespace gantry_ecs
