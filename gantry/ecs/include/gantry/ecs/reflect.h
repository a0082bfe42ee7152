// The reflected types of the agent world that no other part of the kernel registers: the stop
// event, the side call and request of a model call, the back-off wait, the agent's own prompt
// sections and the restore's mark. Together with the registrations of the agent, stage, turn,
// prompt, tool, model and inbox types they make the world's table of reflected types, which
// saving, restoring and forking walk without knowing the types.
#pragma once

#include "ecs/ecs.h"

namespace gantry_ecs {

// Registers the types above in the app's type registry; registering twice changes nothing.
void register_reflected_types(ecs::App& app);

}  // namespace gantry_ecs
