// Members of `GantryHarnessPlugins`, in order, and the part of them a router runs on.
#include "gantry/harness/plugins.h"

#include "gantry/ecs/plugin.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/harness/ask/ask.h"
#include "gantry/harness/clock/clock.h"
#include "gantry/harness/commands/commands.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/launcher.h"
#include "gantry/harness/host/session/plugin.h"
#include "gantry/harness/pick/pick.h"
#include "gantry/harness/progress/progress.h"
#include "gantry/harness/services/services.h"
#include "gantry/harness/watch/watch.h"

namespace gantry_harness {

// Builds the group from default-made plugins and touches no app itself. The order of the calls is
// the order of the members, so a plugin that relies on another belongs after it.
ecs::PluginGroupBuilder GantryHarnessPlugins::build() {
  return ecs::PluginGroupBuilder("gantry_harness::GantryHarnessPlugins")
      .add(services::ServicesPlugin{})
      .add(host::session::SessionPlugin{})
      .add(gantry_ecs::AgentPlugin{})
      .add(gantry_ecs::session_log::SessionLogPlugin{})
      .add(commands::CommandPlugin{})
      .add(host::launcher::LauncherPlugin{})
      .add(host::exit::ExitPlugin{})
      .add(clock::ClockPlugin{})
      .add(watch::WatchPlugin{})
      .add(ask::AskPlugin{})
      .add(pick::PickPlugin{})
      .add(progress::ProgressPlugin{});
}

// The same members in the same order, less the agent world's.
ecs::PluginGroupBuilder RouterHarnessPlugins::build() {
  // Four of the twelve members above: services, session, launcher and exit. The list is written
  // out separately, so a plugin added to the full group does not reach a router until it is added
  // here too, at the matching place.
  return ecs::PluginGroupBuilder("gantry_harness::RouterHarnessPlugins")
      .add(services::ServicesPlugin{})
      .add(host::session::SessionPlugin{})
      .add(host::launcher::LauncherPlugin{})
      .add(host::exit::ExitPlugin{});
}

}  // namespace gantry_harness
