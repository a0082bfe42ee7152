// The harness plugin group: the services every plugin builds on and the host's own plugins, in
// the order in which later members rely on earlier ones (the services first, the session before
// the agent world and the session log, the launcher before the exit).
//
//   app.add_plugins(gantry_harness::GantryHarnessPlugins{});
//
// `RouterHarnessPlugins` is the part of it a router front runs on: the services, the session
// folder with its log, the launcher and the exit, in the same order; none of the agent world's
// members (the agent world, the session log's writers, commands, clock, watch, ask, pick,
// progress). Without the agent world an exit request ends the run without passing the stage
// pipeline (see gantry/harness/host/exit.h).
//
//   app.add_plugins(gantry_harness::RouterHarnessPlugins{});
#pragma once

#include "ecs/ecs.h"

namespace gantry_harness {

class GantryHarnessPlugins : public ecs::PluginGroup {
 public:
  ecs::PluginGroupBuilder build() override;
};

class RouterHarnessPlugins : public ecs::PluginGroup {
 public:
  ecs::PluginGroupBuilder build() override;
};

}  // namespace gantry_harness
