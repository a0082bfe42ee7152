// The agent world's root plugin, continued: the loop's own systems in the pass schedule's stages
// (see loop_schedule.cpp for the schedule they go in).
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

void add_agent_loop_systems(ecs::App& app) {
  // Ten entries in one call. Members of other plugins' parts take their places in these chains
  // when they are added: streaming and judging after `arrive`; back-off after `stop_calls`; tool
  // binding before `admit`; footprints and ordering after `answer_unprepared`; refusing after
  // `FromRecord`; stopping restored turns after `Gate`; interrupted and unsent work in
  // `Fallback`; accepting messages before `start`. The entries from Prepare on are made in
  // loop_systems_late.cpp.
  std::vector<ecs::SystemConfigs> members;
  // Arrive
  members.push_back(ecs::chain(ECS_SYSTEM(gantry_ecs::tasks::arrive),
                               ECS_SYSTEM(gantry_ecs::turn::stream_partials),
                               ECS_SYSTEM(gantry_ecs::turn::judge_failures))
                        .in_set(Stage::Arrive));
  // Commit
  members.push_back(
      ecs::chain(ECS_SYSTEM(gantry_ecs::turn::stop_calls),
                 ECS_SYSTEM(gantry_ecs::turn::back_off).run_if(stage::passed(Stage::Review)),
                 ECS_SYSTEM(gantry_ecs::stage::settle),
                 ECS_SYSTEM(gantry_ecs::turn::commit_replies),
                 ECS_SYSTEM(gantry_ecs::turn::end_turns).run_if(stage::passed(Stage::Review)),
                 ECS_SYSTEM(gantry_ecs::turn::commit_turn_calls))
          .in_set(Stage::Commit));
  // Admit
  members.push_back(ecs::chain(ECS_SYSTEM(gantry_ecs::tools::complete_calls),
                               ECS_SYSTEM(gantry_ecs::stage::admit),
                               ECS_SYSTEM(gantry_ecs::turn::carry_on_called),
                               ECS_SYSTEM(gantry_ecs::turn::build_requests))
                        .in_set(Stage::Admit));
  for (ecs::SystemConfigs& late : agent_loop_systems_from_prepare()) {
    members.push_back(std::move(late));
  }
  app.add_systems(AgentPass{}, ecs::SystemConfigs::group(std::move(members), false));
}

}  // namespace gantry_ecs
