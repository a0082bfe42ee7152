// The reflection of the agent world's own types: their paths, fields and saved forms.
#pragma once

#include "ecs/ecs.h"

namespace gantry_ecs::agent {

void register_agent_reflection(ecs::App& app);

}  // namespace gantry_ecs::agent
