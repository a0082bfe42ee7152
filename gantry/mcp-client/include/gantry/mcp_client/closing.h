// What happens when something of a server ends: its link, its task, the application.
//
// - `close_link`: a removed `McpLink` (a lost connection, a despawned server) closes its
//   connection on the async runtime; the first close cancels it, later ones only wait.
// - `server_task_ended`: a server whose task ended (its `Running` removed) is no longer starting.
// - `kill_on_exit`: at the application's exit `Groups` is closed, so that no stdio server starts
//   any more, and every recorded server process is struck from the process ledger.
// - `release_servers_on_exit`: right after that, every server task is stopped and awaited (for a
//   bounded time), so that each server process has been ended by its task's release before the
//   agent process ends: once struck from the ledger, nothing else would end it.
#pragma once

#include <chrono>

#include "ecs/ecs.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/services/services.h"
#include "gantry/mcp_client/server.h"

namespace gantry_mcp_client {

// How long the exit waits, in all, for the server tasks to release their servers.
inline constexpr std::chrono::milliseconds server_release_wait{5000};

// The exit work of the MCP client in the last schedule; nothing else orders or configures it.
struct McpExitSystems {
  static constexpr std::string_view type_path = "gantry_mcp_client::McpExitSystems";
};
inline std::string_view label_name(McpExitSystems) {
  return "McpExitSystems";
}

// Observer of every removal of `McpLink`.
void close_link(ecs::On<ecs::Remove, McpLink> trigger, ecs::Query<const McpLink&> links,
                ecs::Opt<ecs::Res<gantry_harness::services::AsyncRuntime>> runtime);

// Observer of every removal of `Running`: queues taking `Starting` off a server entity.
void server_task_ended(ecs::On<ecs::Remove, gantry_ecs::tasks::Running> trigger,
                       ecs::Query<ecs::Has<McpServer>> servers, ecs::Commands commands);

// Last schedule, in a frame whose exit message arrived.
void kill_on_exit(ecs::Res<Groups> groups);

// Last schedule, after `kill_on_exit`: stops every server task and waits up to `wait` in all for
// them to end.
void release_servers(ecs::World& world, std::chrono::steady_clock::duration wait);
void release_servers_on_exit(ecs::World& world);

}  // namespace gantry_mcp_client
