#include "gantry/acp/session/plugin_updates_system.h"

namespace gantry_acp::session {

void plugin_updates(ecs::MessageReader<PluginUpdate> updates, output::Out out) {
  for (const PluginUpdate& written : updates.read()) {
    // A copy: other readers of the message see it as it was written.
    out.send(written.update);
  }
}

}  // namespace gantry_acp::session
