// Session updates of plugins that know nothing of the editor's protocol beyond its records: a
// plugin writes the message `PluginUpdate`, and in the `acp-session` process `plugin_updates`
// sends each one to the editor in the stream of the agent's own output. The message type is
// registered in every process; only the session process reads it.
//
//   writer.write(gantry_acp::session::PluginUpdate{protocol::Plan{...}});
#pragma once

#include <string_view>

#include "gantry/acp/protocol/records.h"

namespace gantry_acp::session {

// One session update, of any kind, with its fields and `_meta` as the writer built it; the
// sending adds the session id.
struct PluginUpdate {
  static constexpr std::string_view type_path = "gantry_acp::session::PluginUpdate";
  protocol::SessionUpdate update;
};

}  // namespace gantry_acp::session
