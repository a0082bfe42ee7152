// The session process's sender of plugin updates (plugin_updates.h).
#pragma once

#include "ecs/ecs.h"
#include "gantry/acp/session/output.h"
#include "gantry/acp/session/plugin_updates.h"

namespace gantry_acp::session {

// Update, after the agent loop: every `PluginUpdate` written since its last run, in order, each
// after the text streamed before it. A run without one sends nothing.
void plugin_updates(ecs::MessageReader<PluginUpdate> updates, output::Out out);

}  // namespace gantry_acp::session
