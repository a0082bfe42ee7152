// One connection attempt to one MCP server: start its process or reach its URL, then the
// `initialize` handshake.
//
// A stdio server is started directly (no shell), the leader of a process group of its own, its
// standard error on the null device, with the agent's environment less the run's own variables
// and every GANTRY_SECRET_ variable, plus what the process service sets, GANTRY_PROCESS_LEDGER
// and GIT_TERMINAL_PROMPT=0, and the entry's own `env` last (so an entry may override any of
// them). It is started under the `Groups` lock and recorded there and in the process ledger; its
// `ServerProcess` record owns it from then on, and releasing the record strikes it from both and
// ends its whole group. An HTTP server is reached over streamable HTTP with the entry's headers,
// checked before anything is sent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "gantry/http/headers.h"
#include "gantry/mcp_client/listing.h"
#include "gantry/mcp_client/server.h"
#include "gantry/processes/processes.h"
#include "system/process.h"

namespace gantry_mcp_client {

class ServerEvents;

// What the server task lends every attempt unchanged.
struct ConnectInputs {
  std::filesystem::path root;  // a relative `cwd` is taken from here
  ServerLaunch launch;
  // One attempt's limit; only the server task uses it.
  std::chrono::milliseconds connect_limit{std::chrono::seconds(30)};
  gantry_harness::processes::Processes processes;
  std::shared_ptr<GroupsRecord> groups;
};

// Owns a running stdio server's process. Releasing it takes the id out of `Groups` and the
// process ledger (when the exit has not done so already), then kills the process group and
// reaps the server.
class ServerProcess {
 public:
  ServerProcess(pid_t pid, std::shared_ptr<GroupsRecord> groups)
      : pid_(pid), groups_(std::move(groups)) {}
  ServerProcess(ServerProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), groups_(std::move(other.groups_)) {}
  ServerProcess& operator=(ServerProcess&&) = delete;
  ServerProcess(const ServerProcess&) = delete;
  ~ServerProcess();

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::shared_ptr<GroupsRecord> groups_;
};

// What a successful attempt gives: the live connection and, for a stdio server, its process.
// Dropping it releases the process.
struct ConnectionRecord {
  std::shared_ptr<McpConnection> link;
  std::optional<ServerProcess> process;
};

// A stdio server's program, arguments, environment and working folder.
struct StdioStart {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;  // NAME=value, the whole environment
  std::optional<std::filesystem::path> work_dir;
  bool operator==(const StdioStart&) const = default;
};

// The start of a stdio server from the agent's environment `base` (NAME=value entries) and the
// process service's setup; `ledger` is the process ledger's path when the run has one.
StdioStart stdio_start(const ServerLaunch::Stdio& server, const std::filesystem::path& root,
                       const gantry_harness::processes::Processes& processes,
                       const std::vector<std::string>& base,
                       const std::optional<std::filesystem::path>& ledger);

// The entry's headers as the requests' extra headers, or "header `{}`: {}" for the first bad one.
std::expected<gantry_http::HeaderMap, std::string> request_headers(
    const std::map<std::string, std::string>& headers);

// Starts a stdio server under the `Groups` lock: "could not start `{}`: {}" when it cannot.
// The pipes are the agent's ends of the server's standard input and output.
struct StartedServer {
  ServerProcess process;
  corvella_system::UniqueFd from_server;
  corvella_system::UniqueFd to_server;
};
std::expected<StartedServer, std::string> start_stdio_server(const ServerLaunch::Stdio& server,
                                                             const ConnectInputs& inputs);

// One attempt. Sends `Spawned` on `events` once a stdio server's process runs. Abandoning it
// (dropping the coroutine) releases what it made.
asio::awaitable<std::expected<ConnectionRecord, std::string>> connect_server(
    const ConnectInputs& inputs, const ServerEvents& events, ToolsChangedSender tools_changed);

}  // namespace gantry_mcp_client
