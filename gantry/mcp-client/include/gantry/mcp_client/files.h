// The MCP server files: GANTRY_HOME/mcp.json (the user's) and <project>/.gantry/mcp.json (the
// project's), their format, reading and checking, and how the two combine into the servers in
// force.
//
//   {"mcpServers": {"<name>": {"command": "npx", "args": ["-y", "srv"], "env": {...}},
//                   "<name>": {"type": "http", "url": "https://...", "headers": {...}}}}
//
// An entry's keys are `type`, `command`, `args`, `env`, `cwd`, `url`, `headers` and `disabled`;
// string values may name environment variables (env_vars.h). A project's entry takes the place of
// the user's entry of the same name only when the user approved exactly that entry.
//
// Reading never writes and never starts a server; it runs on the frame loop's thread, takes no
// lock, and every call reads the disk afresh. The files are read only while the resource `Files`
// exists.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gantry/mcp_client/approval.h"
#include "gantry/mcp_client/server.h"
#include "json/json.h"

namespace gantry_mcp_client {

// Resource without data: while it exists the mcp.json files are read (at start-up and by /mcp).
struct Files {
  static constexpr std::string_view type_path = "gantry_mcp_client::Files";
};

// What the readers need to know about the folders.
struct McpFolders {
  std::filesystem::path home;  // GANTRY_HOME
  std::filesystem::path root;  // the project root
  bool on_other_host = false;  // the project's workspace lies on another host
};

// Why the project's .gantry/mcp.json is not read, or none when it is.
std::optional<std::string> project_scope_note(const McpFolders& folders);

// One place where an mcp.json may lie.
struct McpPlace {
  std::filesystem::path folder;  // holds mcp.json
  std::filesystem::path lock;    // GANTRY_HOME/mcp.lock, one for both places
  ServerScope scope = ServerScope::User;

  std::filesystem::path file() const { return folder / "mcp.json"; }
  bool operator==(const McpPlace&) const = default;
};

// The user's place, then the project's unless `project_scope_note` gives a reason.
std::vector<McpPlace> mcp_places(const McpFolders& folders);
// The place of `scope` (User or Project), or the note's text when the project's is left out.
std::expected<McpPlace, std::string> mcp_place(const McpFolders& folders, ServerScope scope);

// A checked entry: how to reach the server, or disabled, or why it is no server.
struct ServerConfig {
  struct Disabled {
    bool operator==(const Disabled&) const = default;
  };
  struct Invalid {
    std::string reason;
    bool operator==(const Invalid&) const = default;
  };
  std::variant<ServerLaunch, Disabled, Invalid> value;
  bool operator==(const ServerConfig&) const = default;

  const ServerLaunch* launch() const { return std::get_if<ServerLaunch>(&value); }
  bool disabled() const { return std::holds_alternative<Disabled>(value); }
  const Invalid* invalid() const { return std::get_if<Invalid>(&value); }
};

enum class Approval : std::uint8_t { Unanswered, Approved, Denied };

// One server as loaded from a file.
struct LoadedEntry {
  ServerConfig config;
  json::Value written;  // the entry as written, member order kept
  ServerScope scope = ServerScope::User;
  Approval approval = Approval::Unanswered;  // always unanswered for user entries
};

struct LoadedFiles {
  std::vector<std::string> problems;  // one line per unreadable file or invalid entry, as met
  std::map<std::string, LoadedEntry> servers;    // in force, by name (byte order)
  std::map<std::string, LoadedEntry> set_aside;  // project entries a user entry keeps out
};

// The file's text; none when it does not exist; or the problem text. The project's file is
// refused when it is a link or its folder leads out of the project.
std::expected<std::optional<std::string>, std::string> read_mcp_json_text(const McpPlace& place);

// The members of `mcpServers` in file order (a name given twice: the later value at the first
// place), or the problem text. A top level that is no object, or without `mcpServers`, has none.
std::expected<std::vector<std::pair<std::string, json::Value>>, std::string> read_mcp_servers(
    const McpPlace& place);

// Checks one entry and expands its values. Never fails: a bad entry is `Invalid` with the reason.
ServerConfig parse_server_entry(const json::Value& entry);

// None for a good server name, else the rule's message.
std::optional<std::string> check_server_name(std::string_view name);

// Reads both files and combines them with the project's answers. Never fails.
LoadedFiles load_mcp_files(const McpFolders& folders,
                           const std::map<std::string, approval::Answer>& answers);

// Equality of entries: object members in any order; an integer never equals a number written
// with a fraction or an exponent; strings byte for byte.
bool same_entry(const json::Value& a, const json::Value& b);

// An entry as compact JSON, keys in the order written.
std::string entry_text(const json::Value& entry);

}  // namespace gantry_mcp_client
