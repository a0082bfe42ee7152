// Every reflected type of the basics plugins in one call, so that the program's type registry
// knows them from start-up whether or not the plugin that uses them is added.
#pragma once

#include "ecs/ecs.h"

namespace gantry_basics {

// Registers the types of the models, approval, subagents, reload, usage, session and activity
// records; registering twice changes nothing.
void register_basics_types(ecs::App& app);

}  // namespace gantry_basics
