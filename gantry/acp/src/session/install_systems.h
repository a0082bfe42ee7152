// The session process's systems and observers, registered once its opening requests arrived.
#pragma once

#include "ecs/ecs.h"

namespace gantry_acp::session {

void register_session_systems(ecs::App& app);

}  // namespace gantry_acp::session
