// The session process's systems and observers, registered once its opening requests arrived.
#pragma once

#include "ecs/ecs.h"

namespace gantry_acp::session {

void register_session_systems(ecs::App& app);
// The output's systems and the observers (register_session_systems adds them after the update's
// systems).
void register_session_output(ecs::App& app);

}  // namespace gantry_acp::session
