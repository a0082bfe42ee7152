// Applying a server task's reports: the one place where a server's connection results reach the
// world.
//
// Each report arrives on the server entity as `Done<ServerEvent>`; `apply_event` updates the
// entity's `McpStatus` at once and queues the rest: `McpLink` in or out, `Starting` off, the
// server's tool entities rebuilt (`apply_server_event_command`) or despawned. The user hears of
// a first connection that failed, a connection that was lost and a relisting that failed.
#pragma once

#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/tasks.h"
#include "gantry/mcp_client/event.h"
#include "gantry/mcp_client/server.h"
#include "gantry/mcp_client/starting.h"

namespace gantry_mcp_client {

// "MCP server `{}` ..." notices; the first {} is the server's name, the second the error.
inline constexpr std::string_view relist_failed_notice =
    "MCP server `{}`: its tools could not be listed again: {}; the last list stays.";
inline constexpr std::string_view lost_notice = "MCP server `{}` was lost: {}; reconnecting.";
// The answer to a call of a tool of a server that is reconnecting (its tools are away).
inline constexpr std::string_view reconnecting_text =
    "MCP server `{}` is reconnecting; try again in a moment.";
inline constexpr std::string_view could_not_connect_notice =
    "MCP server `{}` could not connect: {}.";

// Observer of every insertion of `Done<ServerEvent>`.
void apply_event(
    ecs::On<ecs::Insert, gantry_ecs::tasks::Done<ServerEvent>> trigger,
    ecs::Query<const McpServer&, ecs::Mut<McpStatus>, const gantry_ecs::tasks::Done<ServerEvent>&,
               ecs::Opt<const McpLink&>, ecs::Has<gantry_basics::print::Starting>>
        servers,
    ecs::Commands commands, ecs::MessageWriter<gantry_ecs::agent::Notice> notices);

// Observer of a server's removal (its entity despawned): its tools are no longer away but gone.
void tools_gone_with_server(ecs::On<ecs::Remove, McpServer> trigger,
                            ecs::Query<const McpServer&> servers, ecs::Commands commands);

// Queued: despawns every tool entity the server's `McpTools` lists (the server stays).
void despawn_server_tools(ecs::World& world, ecs::Entity server);

}  // namespace gantry_mcp_client
