// Bringing server entities into being: the servers the ACP client names for this session
// (`AddMcpServer`, observed by `add_server`) and those of the mcp.json files, read once at
// start-up (`connect_configured`).
//
// Every server that may run is started by `start_server`, which spawns its connection task on
// the async runtime and, in one queued spawn, its entity "mcp:<name>" with `McpStatus`
// (`Connecting`), `McpServer`, `Starting` and the `Running` that delivers the task's reports. A
// configured server that may not run (disabled, invalid, a project's server not approved) gets an
// idle entity and no task. A client's server always wins over a configured one of its name.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/mcp_client/connect.h"
#include "gantry/mcp_client/files.h"
#include "gantry/mcp_client/server.h"

namespace gantry_mcp_client {

// Event: the ACP client named a server for this session; `server` is how to reach it, or why it
// cannot be used.
struct AddMcpServer {
  static constexpr std::string_view type_path = "gantry_mcp_client::AddMcpServer";
  std::string name;
  std::variant<ServerLaunch, std::string> server;
};

inline constexpr std::string_view no_runtime_text = "MCP is off: gantry has no async runtime.";
inline constexpr std::string_view client_named_two_notice =
    "MCP server `{}`: the client named two; the first stays.";
inline constexpr std::string_view configured_displaced_notice =
    "MCP server `{}` of the {} mcp.json does not run: the client named one of that name for this "
    "session.";
inline constexpr std::string_view not_approved_notice =
    "{} names MCP servers you have not approved, so they did not start:\n{}\n/mcp approve <name> "
    "starts one and remembers it; /mcp deny <name> stops asking.";

// Starts one server: its task on the runtime and its entity, named `entity_name`. Fails with
// `no_runtime_text` (nothing spawned) when there is no async runtime.
std::expected<void, std::string> start_server(Connect& connect, ecs::Commands& commands,
                                              McpServer server, std::string entity_name,
                                              ServerLaunch launch);

// The entity of one loaded entry: started when it may run, else idle in its state.
std::expected<void, std::string> spawn_configured_server(Connect& connect, ecs::Commands& commands,
                                                         std::string name,
                                                         const LoadedEntry& entry);

// Takes every entry named in `client_names` out of both maps; gives (name, scope) of each taken,
// those of `servers` first, then those set aside, each in name order.
std::vector<std::pair<std::string, ServerScope>> drop_client_named(
    LoadedFiles& files, const std::set<std::string>& client_names);

// Observer of `AddMcpServer`.
void add_server(ecs::On<AddMcpServer> event, Connect connect,
                ecs::Query<ecs::Entity, const McpServer&> servers,
                ecs::MessageWriter<gantry_ecs::agent::Notice> notices, ecs::Commands commands);

// Start-up system: reads the approvals and both mcp.json files and makes their servers.
void connect_configured(Connect connect, ecs::Query<const McpServer&> servers,
                        ecs::MessageWriter<gantry_ecs::agent::Notice> notices,
                        ecs::Commands commands);

}  // namespace gantry_mcp_client
