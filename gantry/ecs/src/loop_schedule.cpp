// The agent world's root plugin, continued: the pass schedule and the loop driver (see
// plugin.cpp for the first). Apart from plugin.cpp, and the loop's own systems apart again in
// loop_systems.cpp, so that no one file instantiates the system machinery of every system the
// plugin adds.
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
using stage::ReviewPhase;
using stage::Stage;

void wire_agent_loop_schedule(ecs::App& app) {
  // The loop's bookkeeping and messages.
  app.init_resource<stage::Passes>();
  app.add_message<stage::EffectRecorded>();
  app.add_message<turn::StreamDelta>();

  // The pass schedule.
  app.init_schedule(AgentPass{});

  // The stages and their entry sets, one chain of 17.
  app.configure_sets(
      AgentPass{},
      ecs::chain(Enter{Stage::Arrive}, Stage::Arrive, Enter{Stage::Review}, Stage::Review,
                 Enter{Stage::Commit}, Stage::Commit, Enter{Stage::Admit}, Stage::Admit,
                 Enter{Stage::Prepare}, Stage::Prepare, Enter{Stage::Gate}, GatePhase::FromRecord,
                 Stage::Gate, GatePhase::After, GatePhase::Fallback, Enter{Stage::Start},
                 Stage::Start));

  // The phases of Prepare and of Review, in one call.
  app.configure_sets(
      AgentPass{},
      ecs::SetConfigs::group(
          {ecs::chain(PreparePhase::Input, PreparePhase::Compose, PreparePhase::Edit,
                      PreparePhase::Adapt, PreparePhase::AdaptOutermost, PreparePhase::Fit)
               .in_set(Stage::Prepare),
           ecs::chain(ReviewPhase::Edit, ReviewPhase::Act).in_set(Stage::Review)},
          false));

  // `Enter(Commit)`: redacting tool results.
  app.add_systems(AgentPass{},
                  ECS_SYSTEM(gantry_ecs::tools::redact_results).in_set(Enter{Stage::Commit}));

  // Each set from Review on runs only while the loop moves.
  for (const ecs::Label set :
       {ecs::Label(Stage::Review), ecs::Label(Stage::Commit), ecs::Label(Stage::Admit),
        ecs::Label(Stage::Prepare), ecs::Label(GatePhase::FromRecord), ecs::Label(Stage::Gate),
        ecs::Label(GatePhase::After), ecs::Label(GatePhase::Fallback), ecs::Label(Stage::Start)}) {
    app.configure_sets(AgentPass{}, ecs::set(set).run_if(stage::moved_since_quiet_condition()));
  }

  // The loop's own systems (loop_systems.cpp).
  add_agent_loop_systems(app);

  // The loop driver runs in frames with an effect or a turn.
  app.add_systems(ecs::Update{},
                  ECS_SYSTEM(gantry_ecs::stage::run_passes)
                      .in_set(AgentLoop{})
                      .run_if(ecs::any_with<stage::Effect>() || ecs::any_with<agent::Turn>()));

  // Each stage's entry marks it current.
  for (const Stage stage : {Stage::Arrive, Stage::Review, Stage::Commit, Stage::Admit,
                            Stage::Prepare, Stage::Gate, Stage::Start}) {
    app.add_systems(AgentPass{}, stage::entering(stage).in_set(Enter{stage}));
  }

  // The eight save points: before each stage's entry, after the set that closes the stage
  //     before it (`Fallback` closes Gate), and once after Start.
  const ecs::Label closing[] = {Stage::Arrive, Stage::Review,  Stage::Commit,
                                Stage::Admit,  Stage::Prepare, GatePhase::Fallback};
  const Stage stages[] = {Stage::Arrive,  Stage::Review, Stage::Commit, Stage::Admit,
                          Stage::Prepare, Stage::Gate,   Stage::Start};
  for (std::size_t n = 0; n < 7; ++n) {
    ecs::SystemConfigs point = ECS_SYSTEM(gantry_ecs::stage::save_in_pass).before(Enter{stages[n]});
    if (n > 0) point = std::move(point).after(closing[n - 1]);
    app.add_systems(AgentPass{}, std::move(point));
  }
  app.add_systems(AgentPass{}, ECS_SYSTEM(gantry_ecs::stage::save_in_pass).after(Stage::Start));
}

}  // namespace gantry_ecs
