// The harness plugin group: the services every plugin builds on and the host's own plugins, in
// the order in which later members rely on earlier ones (the services first, the session before
// the agent world and the session log, the launcher before the exit).
//
//   app.add_plugins(gantry_harness::GantryHarnessPlugins{});
#pragma once

#include "ecs/ecs.h"

namespace gantry_harness {

class GantryHarnessPlugins : public ecs::PluginGroup {
 public:
  ecs::PluginGroupBuilder build() override;
};

}  // namespace gantry_harness
