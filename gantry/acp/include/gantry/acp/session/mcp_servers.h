// The MCP servers an editor names with its opening request ("session/new", "session/load",
// "session/resume"), made MCP servers of this session.
//
// `convert_client_servers` turns the editor's list, in its order, into servers in the MCP
// client's form: a name that obeys the MCP client's server-name rule (`server_name_of`), a stdio
// or http launch, or the reason why the server cannot be used (SSE). Every server whose name had
// to change gets a note for the editor. Nothing is checked here: a command that does not exist or
// a bad url shows when the MCP client connects, and the client reports it.
//
// `add_client_servers` adds the system that hands the converted servers to the MCP client, once,
// in the pre-start-up schedule, so they exist before any session system runs.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/acp/protocol/records.h"
#include "gantry/mcp_client/server.h"

namespace gantry_acp::session {

// How the MCP client reaches a server, or why it cannot (the form of `AddMcpServer`).
using ServerSetup = std::variant<gantry_mcp_client::ServerLaunch, std::string>;

// One server made ready for the MCP client.
struct ConvertedServer {
  std::string name;
  ServerSetup setup;
  bool operator==(const ConvertedServer&) const = default;
};

struct ConvertedServers {
  std::vector<ConvertedServer> servers;  // one per listed server, in list order
  std::vector<std::string> notes;        // one per renamed server, in list order
};

inline constexpr std::string_view sse_refusal =
    "gantry speaks MCP over stdio and streamable HTTP, not SSE";

// The MCP client's name for a server the editor calls `client_name`: every character but ASCII
// letters, digits and `_` made a `-` (one per character, however long in UTF-8), runs of `_` made
// one, `_` at the end dropped, "server" for nothing left, and a `_` in front of a leading digit or
// `-`.
std::string server_name_of(std::string_view client_name);

// The note for a server renamed from `client_name` to `server_name`.
std::string rename_note(std::string_view client_name, std::string_view server_name);

// A list of (name, value) pairs as a map: a later entry replaces every earlier one whose name is
// the same but for ASCII case, and keeps its own spelling of the name.
std::map<std::string, std::string> pairs_to_map(
    const std::vector<std::pair<std::string, std::string>>& pairs);

// The editor's `mcpServers`, converted in order; `_meta` members are not used.
ConvertedServers convert_client_servers(const std::vector<protocol::McpServer>& servers);

// Adds `session_install_closure_system_2` to the pre-start-up schedule: one run that triggers
// `AddMcpServer` for each server, in order.
void add_client_servers(ecs::App& app, std::vector<ConvertedServer> servers);

}  // namespace gantry_acp::session
