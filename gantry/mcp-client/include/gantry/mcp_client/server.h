// The MCP client's data model: every MCP server the agent knows is one entity of the world.
//
// A server entity carries its name "mcp:<server>", `McpServer` (which server), `McpStatus` (where
// it stands), while it starts `Starting`, while its connection task runs `Running` with the
// task's latest report as `Done<ServerEvent>`, while connected `McpLink`, and while it has tool
// entities `McpTools`. Each tool entity names its server with `McpToolOf`; despawning a server
// despawns its tools.
//
// `Groups` keeps the process ids of the stdio servers that run, under one lock that is also held
// across every matching change of the process ledger, so that the two always agree.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "ecs/ecs.h"
#include "json/json.h"

namespace gantry_mcp_calls {
struct McpConnection;
}

namespace gantry_mcp_client {

using gantry_mcp_calls::McpConnection;

// Where a server was named. Only `Project` servers need the user's approval.
enum class ServerScope : std::uint8_t {
  User = 0,
  Project = 1,
  Client = 2,  // named by the ACP client for this session
};

// "user", "project" or "client".
std::string_view scope_text(ServerScope scope);

// Which server an entity stands for.
struct McpServer {
  static constexpr std::string_view type_path = "gantry_mcp_client::McpServer";
  std::string name;
  // The server's object as written under `mcpServers` (file key order), also when it is disabled
  // or invalid; null for a server the ACP client named.
  json::Value entry;
  ServerScope scope = ServerScope::User;
  bool operator==(const McpServer&) const = default;
};

enum class McpState : std::uint8_t {
  Connecting = 0,  // an attempt runs: the first one or a retry
  Connected = 1,   // handshake and first listing done; `McpLink` is present
  Retrying = 2,    // the last attempt failed or the connection was lost; the task waits
  NotApproved = 3,
  Denied = 4,
  Disabled = 5,
  Invalid = 6,
};

// Connecting, Connected and Retrying: the entity has a connection task.
bool is_live(McpState state);
// "Connecting", "Connected", ... as declared.
std::string_view state_name(McpState state);

// A server's state, for `/mcp` and views. Lives only in the world: no file, no log.
struct McpStatus {
  static constexpr std::string_view type_path = "gantry_mcp_client::McpStatus";
  McpState state = McpState::Connecting;
  // Tool entities made from the last applied list (tools left out not counted); 0 after a loss.
  std::uint64_t tools = 0;
  // Why it was last lost, failed to connect, or is invalid; a later connection leaves it.
  std::optional<std::string> last_error;
  // The stdio server's process of the current attempt; cleared on a loss.
  std::optional<std::uint32_t> pid;
  bool operator==(const McpStatus&) const = default;
};

// The live connection of a connected server. Removing it (alone or with the entity) closes the
// connection.
struct McpLink {
  static constexpr std::string_view type_path = "gantry_mcp_client::McpLink";
  std::shared_ptr<McpConnection> connection;
};

// On a tool entity: its server entity. Replaced, never edited.
struct McpToolOf {
  static constexpr std::string_view type_path = "gantry_mcp_client::McpToolOf";
  static constexpr bool immutable = true;
  ecs::Entity server;
};

// On a server entity: its tool entities, kept by the relation with `McpToolOf`.
struct McpTools {
  static constexpr std::string_view type_path = "gantry_mcp_client::McpTools";
  std::vector<ecs::Entity> entities;
};

// The stdio server processes that run. Shared with the connection tasks.
struct GroupsRecord {
  std::mutex lock;
  std::set<std::uint32_t> pids;  // under `lock`
  bool closed = false;           // under `lock`; set once, at exit
};

// Resource: one shared record. Lock order: this lock before the process ledger's.
struct Groups {
  static constexpr std::string_view type_path = "gantry_mcp_client::Groups";
  std::shared_ptr<GroupsRecord> record = std::make_shared<GroupsRecord>();
};

// The text of a refused start once the exit has closed `Groups`.
inline constexpr std::string_view exiting_text = "gantry is exiting";

// At exit: marks `Groups` closed, so that no stdio server starts any more, and takes every id
// out of it and out of the process ledger (the processes themselves are left alone).
void close_groups(GroupsRecord& groups);

// How a server is reached.
struct ServerLaunch {
  // A child process speaking MCP on its standard input and output.
  struct Stdio {
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::optional<std::string> cwd;
    bool operator==(const Stdio&) const = default;
  };
  // A server over streamable HTTP.
  struct Http {
    std::string url;
    std::map<std::string, std::string> headers;
    bool operator==(const Http&) const = default;
  };

  std::variant<Stdio, Http> value;
  bool operator==(const ServerLaunch&) const = default;

  bool is_stdio() const { return std::holds_alternative<Stdio>(value); }
};

// Resource: the `[mcp]` section of settings.toml.
struct McpSettings {
  static constexpr std::string_view type_path = "gantry_mcp_client::McpSettings";
  std::uint64_t first_retry_secs = 1;       // delay before the first reconnection
  std::uint64_t connect_timeout_secs = 30;  // limit of one connection attempt
  // Servers whose read-only tools are trusted; names compared exactly.
  std::vector<std::string> trust_read_only;
  bool operator==(const McpSettings&) const = default;
};

// The entity name of a server: "mcp:" and its name.
std::string server_entity_name(std::string_view server);

// Registers the relation between servers and their tools (linked despawn) and the reflection of
// `McpStatus` and `McpState`. Once per app.
void add_server_model(ecs::App& app);

}  // namespace gantry_mcp_client

template <>
struct ecs::Reflect<gantry_mcp_client::McpState> {
  static void describe(TypeBuilder<gantry_mcp_client::McpState>& type);
};
template <>
struct ecs::Reflect<gantry_mcp_client::McpStatus> {
  static void describe(TypeBuilder<gantry_mcp_client::McpStatus>& type);
};

template <>
struct fmt::formatter<gantry_mcp_client::ServerScope> : fmt::formatter<std::string_view> {
  auto format(gantry_mcp_client::ServerScope scope, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(gantry_mcp_client::scope_text(scope), ctx);
  }
};
