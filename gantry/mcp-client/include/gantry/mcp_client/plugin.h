// The MCP client plugin: the one place where the MCP client's systems are attached.
//
// Its build reads the `[mcp]` section of settings.toml into `McpSettings`, makes sure the
// resources the client's systems need exist, registers the server model, adds the start-up
// system that connects the configured servers, the observers that add the client's servers,
// apply their tasks' reports and close their links, the exit systems, and the `/mcp` command.
//
//   [mcp]
//   first_retry_secs = 1        # delay before a server's first reconnection
//   connect_timeout_secs = 30   # limit of one connection attempt
//   trust_read_only = ["docs"]  # user servers whose read-only tools are trusted
#pragma once

#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/harness/host/cli.h"
#include "gantry/mcp_client/server.h"
#include "json/json.h"

namespace gantry_mcp_client {

inline constexpr std::string_view settings_section_name = "mcp";
inline constexpr std::string_view mcp_command_name = "mcp";

// Reads the section strictly: whole numbers not below 0 for the two durations, a list of texts
// for `trust_read_only`, no other key, no key twice. Also takes the positional form of up to
// three values in field order.
json::Result<McpSettings> read_mcp_settings(json::Reader& reader);

// Start-up condition: false only when the command line chose a sessionless front.
bool front_has_sessions(ecs::Opt<ecs::Res<gantry_harness::host::cli::Cli>> cli);

class McpCorePlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_mcp_client::McpCorePlugin"; }
};

}  // namespace gantry_mcp_client
