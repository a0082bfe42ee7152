// A connected server's tools as tool entities of the agents' tool registry.
//
// Each listed tool is offered as "<server>__<tool>" (1 to 64 ASCII letters, digits, `_` and `-`,
// what model providers take), with the footprint its read-only hint earns and `McpToolOf` naming
// its server. `apply_server_event_command` rebuilds a server's whole set from a new list: the
// previous entities go first, then the list registers in the server's order, and tools whose
// name is refused or taken are left out and named in one notice.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/serve/footprint.h"
#include "gantry/mcp_client/event.h"
#include "gantry/mcp_client/server.h"

namespace gantry_mcp_client {

inline constexpr std::size_t longest_tool_name = 64;

inline constexpr std::string_view connected_notice = "MCP server `{}` connected: {} {}.";
inline constexpr std::string_view left_out_notice = "MCP server `{}`: left out {}.";
inline constexpr std::string_view left_out_provider_text =
    "`{}` (model providers take only 1 to 64 letters, digits, `_` and `-`)";
inline constexpr std::string_view left_out_taken_text = "`{}` (another tool has that name)";

// "{server}__{tool}".
std::string tool_full_name(std::string_view server, std::string_view tool);

// 1 to 64 bytes, each an ASCII letter, digit, `_` or `-`.
bool tool_name_valid(std::string_view name);

// A `User` server named (exactly) in the settings' `trust_read_only`; no settings trust nobody.
bool server_trusted(const McpServer& server, const McpSettings* settings);

// The footprints `register_tool` is given: the overriding one only for a trusted server.
struct ToolFootprints {
  std::optional<gantry_core::serve::Touches> declared;
  gantry_core::serve::Touches fallback;
  bool operator==(const ToolFootprints&) const = default;
};
ToolFootprints tool_footprints(bool trusted, std::optional<bool> read_only_hint);

// Runs as a queued command: rebuilds the tool entities of `server` from `tools` (see the top of
// this file). Nothing happens when the server entity is gone or has no `McpServer`.
void apply_server_event_command(ecs::World& world, ecs::Entity server,
                                std::shared_ptr<McpConnection> link, std::vector<ListedTool> tools,
                                bool after_connecting);

}  // namespace gantry_mcp_client
