// The compaction plugin's build: its policy, command, observers and the systems of the agent loop,
// registered in one place.
#include "gantry/basics/compaction/plugin.h"

#include <memory>
#include <string>

#include "gantry/basics/compaction/apply.h"
#include "gantry/basics/compaction/commands.h"
#include "gantry/basics/compaction/overflow.h"
#include "gantry/basics/compaction/replies.h"
#include "gantry/basics/compaction/retry.h"
#include "gantry/basics/compaction/summary.h"
#include "gantry/ecs/stage/schedule.h"
#include "gantry/ecs/turn/supersede.h"
#include "gantry/harness/settings/settings.h"
#include "gantry/tools/workspace/local.h"

namespace gantry_basics::compaction {

void CompactionPlugin::build(ecs::App& app) {
  ecs::World& world = app.world();
  // 1-3. The policy, read through the harness's section access (which loads `Settings`).
  world.insert_resource(CompactionDefault{
      gantry_harness::settings::settings_section<PolicyTable>(world, section_name)});
  // 4. The project's root and workspace, with their defaults when missing.
  gantry_harness::services::ensure_project_root(world);
  if (!world.contains_resource<gantry_harness::workspace::ProjectWorkspace>()) {
    world.insert_resource(gantry_harness::workspace::ProjectWorkspace{
        std::make_shared<gantry_tools::workspace::Local>()});
  }
  app.register_type<Compact>();
  app.register_type<Uncompact>();
  app.register_type<Recovering>();
  // 5. The command.
  gantry_harness::commands::ensure_command_systems(app);
  gantry_harness::commands::add_slash_command(app, "compact", std::string(compact_help),
                                              &compact_command);
  // 6. The observers of the two events.
  add_compact_observers(app);
  // 7. The systems of the agent loop.
  app.add_systems(gantry_ecs::stage::AgentPass{},
                  ecs::chain(ECS_SYSTEM(gantry_basics::compaction::compact_near_the_window),
                             ECS_SYSTEM(gantry_basics::compaction::ask_in_place))
                      .in_set(gantry_ecs::stage::PreparePhase::Fit));
  add_reply_reading(app);
  add_compaction_retry(app);
  app.add_systems(gantry_ecs::stage::AgentPass{},
                  ECS_SYSTEM(gantry_basics::compaction::recover_from_overflow)
                      .in_set(gantry_ecs::stage::ReviewPhase::Act));
  // 8. Settled compaction calls are applied; the call markers follow a superseding effect, and
  // so does the recovery step.
  app.add_observer(ECS_OBSERVER(gantry_basics::compaction::take_summary));
  app.add_observer(ECS_OBSERVER(gantry_basics::compaction::take_notes));
  gantry_ecs::stage::add_successor_follower<Summarizing>(app);
  gantry_ecs::stage::add_successor_follower<Noting>(app);
  gantry_ecs::stage::add_successor_follower<Fallback>(app);
  app.add_observer(ECS_OBSERVER(gantry_basics::compaction::carry_recovery));
}

}  // namespace gantry_basics::compaction
