/*
 * Turns a server's launch settings into an open MCP connection. A stdio server gets its command
 * line and environment worked out, then is started in its own process group with one pipe each
 * way; an HTTP server gets its headers checked. Both then go through the same handshake. A started
 * process belongs to a ServerProcess, whose destructor ends the whole group. Process ids are
 * recorded and struck under the lock of the shared groups record, so that starting, stopping and
 * the exit do not cross.
 */
#include "gantry/mcp_client/connect_server.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "gantry/mcp_calls/connection.h"
#include "gantry/mcp_client/server_task.h"
#include "gantry/mcp_http/http.h"
#include "mcp/client.h"
#include "rpc/transport.h"

namespace gantry_mcp_client {
namespace {

namespace processes = gantry_harness::processes;
namespace sys = corvella_system;

std::string_view name_of(std::string_view entry) {
  // `PATH=/bin` gives `PATH`. With no `=`, find returns npos and the whole entry is the name.
  return entry.substr(0, std::min(entry.find('='), entry.size()));
}

void set_variable(std::vector<std::string>& env, std::string_view name, std::string_view value) {
  // All earlier entries of the name go first, since a list with two of them would leave it to the
  // reader which one counts. Setting A to 3 over A=1 and A=2 leaves only A=3.
  std::erase_if(env, [&](const std::string& entry) { return name_of(entry) == name; });
  env.push_back(fmt::format("{}={}", name, value));
}

std::string could_not_start(const ServerLaunch::Stdio& server, std::string_view why) {
  return fmt::format("could not start `{}`: {}", server.command, why);
}

asio::awaitable<std::expected<ConnectionRecord, std::string>> handshake(
    std::unique_ptr<rpc::Transport> transport, ToolsChangedSender tools_changed,
    std::optional<ServerProcess> process) {
  auto executor = co_await asio::this_coro::executor;
  mcp::ClientOptions options;
  // An answer past the line cap fails only the call it answers; the server stays connected.
  options.rpc.too_long = rpc::LineReader::TooLong::skip_answers;
  // The handler has to be installed before connect, which takes the options over.
  McpClientHandler(std::move(tools_changed)).install(options);
  auto connecting = mcp::Client::connect(executor, std::move(transport), std::move(options));
  auto client = co_await std::move(connecting);
  // A failed handshake drops the process record here, which ends the process.
  if (!client) co_return std::unexpected(client.error().text());
  co_return ConnectionRecord{gantry_mcp_calls::make_connection(executor, std::move(*client)),
                             std::move(process)};
}

}  // namespace

ServerProcess::~ServerProcess() {
  // Without a process there is nothing to end, and on POSIX a group id of 0 would mean the
  // caller's own group.
  if (pid_ <= 0) return;
  const auto id = static_cast<std::uint32_t>(pid_);
  {
    // The lock covers only the bookkeeping; it is released before the kill and the wait, so ending
    // one server does not hold up the start of another.
    std::scoped_lock held(groups_->lock);
    // The exit may have struck it already; then it is left to end with the agent.
    if (groups_->pids.erase(id) > 0) processes::update_process_ledger(id, false);
  }
  // The group outlives its leader when the server started children of its own. The leader is
  // reaped only here, so its id cannot name another process before the kill.
  sys::kill_group(pid_);
  (void)sys::wait_child(pid_);
}

// Works out what to run without starting anything. The environment is built in layers: the base
// list without the removed names, then the setup's variables, the ledger, the git setting and last
// the server's own. Each later layer replaces an earlier value of the same name.
StdioStart stdio_start(const ServerLaunch::Stdio& server, const std::filesystem::path& root,
                       const processes::Processes& processes, const std::vector<std::string>& base,
                       const std::optional<std::filesystem::path>& ledger) {
  const processes::ProcessSetup setup =
      processes.setup ? *processes.setup : processes::ProcessSetup{};
  std::vector<std::string> remove = setup.env_remove;
  if (processes.secret_names) {
    for (const std::string& secret : *processes.secret_names) {
      if (std::find(remove.begin(), remove.end(), secret) == remove.end()) remove.push_back(secret);
    }
  }

  StdioStart start;
  if (setup.wrapper.empty()) {
    start.program = server.command;
  } else {
    // The wrapper runs the server's command as its own argument: wrapper {box, -q}, command srv
    // and args {x} give program box with arguments -q, srv, x.
    start.program = setup.wrapper.front();
    start.args.assign(setup.wrapper.begin() + 1, setup.wrapper.end());
    start.args.push_back(server.command);
  }
  start.work_dir = setup.work_dir;

  for (const std::string& entry : base) {
    if (std::find(remove.begin(), remove.end(), name_of(entry)) == remove.end()) {
      start.env.push_back(entry);
    }
  }
  for (const auto& [name, value] : setup.env_set)
    set_variable(start.env, name, value);
  if (ledger) set_variable(start.env, processes::ledger_variable, ledger->string());
  // With this set, git fails instead of asking for a password on a terminal; a server would
  // otherwise hang on a question nobody sees.
  set_variable(start.env, "GIT_TERMINAL_PROMPT", "0");
  start.args.insert(start.args.end(), server.args.begin(), server.args.end());
  // Last, so that an entry may set what the steps above set or removed.
  for (const auto& [name, value] : server.env)
    set_variable(start.env, name, value);
  // A relative folder is taken from the project's root: /p and `tools` give /p/tools. An absolute
  // one replaces the root, as the path operator does. Either way it overrides the setup's folder.
  if (server.cwd) start.work_dir = root / *server.cwd;
  return start;
}

std::expected<gantry_http::HeaderMap, std::string> request_headers(
    const std::map<std::string, std::string>& headers) {
  gantry_http::HeaderMap map;
  // In name order, so of two names that differ only in case the later one's value wins.
  for (const auto& [name, value] : headers) {
    if (!gantry_http::is_token(name)) {
      return std::unexpected(fmt::format("header `{}`: invalid HTTP header name", name));
    }
    std::string parsed = name;
    // Names are stored in lower case, so `Accept` and `accept` become one header.
    std::transform(parsed.begin(), parsed.end(), parsed.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!gantry_http::is_valid_header_value(value)) {
      // The message names the header but leaves out its value, which may be a credential.
      return std::unexpected(fmt::format("header `{}`: failed to parse header value", parsed));
    }
    if (!map.insert(parsed, value)) {
      return std::unexpected(fmt::format("header `{}`: failed to parse header value", parsed));
    }
  }
  return map;
}

std::expected<StartedServer, std::string> start_stdio_server(const ServerLaunch::Stdio& server,
                                                             const ConnectInputs& inputs) {
  const StdioStart start =
      stdio_start(server, inputs.root, inputs.processes, sys::environment_entries(),
                  processes::process_ledger_path());
  // Each pipe is named for the direction of its data. The child's ends stay in these objects and
  // are not returned: if the agent kept the write end of from_server open, it would see no end of
  // file when the server exits.
  auto to_server = sys::make_pipe();
  if (!to_server) return std::unexpected(could_not_start(server, to_server.error().message()));
  auto from_server = sys::make_pipe();
  if (!from_server) return std::unexpected(could_not_start(server, from_server.error().message()));

  sys::SpawnRequest request;
  request.program = start.program;
  request.args = start.args;
  request.env = start.env;
  request.work_dir = start.work_dir;
  request.streams.input = to_server->read.get();
  request.streams.output = from_server->write.get();
  // The child leads a group of its own, so a kill of the group reaches the processes it started
  // and not the agent.
  request.own_group = true;

  // Under the lock: an exit either comes first and prevents the start, or comes after and finds
  // the id recorded.
  std::scoped_lock held(inputs.groups->lock);
  if (inputs.groups->closed) return std::unexpected(could_not_start(server, exiting_text));
  auto pid = sys::spawn_process(request);
  if (!pid) return std::unexpected(could_not_start(server, pid.error().message()));
  const auto id = static_cast<std::uint32_t>(*pid);
  // The id is recorded before the lock is released, and a failed spawn has returned by now, so it
  // leaves no id behind.
  inputs.groups->pids.insert(id);
  processes::update_process_ledger(id, true);
  return StartedServer{ServerProcess(*pid, inputs.groups), std::move(from_server->read),
                       std::move(to_server->write)};
}

asio::awaitable<std::expected<ConnectionRecord, std::string>> connect_server(
    const ConnectInputs& inputs, const ServerEvents& events, ToolsChangedSender tools_changed) {
  auto executor = co_await asio::this_coro::executor;
  if (const auto* server = std::get_if<ServerLaunch::Stdio>(&inputs.launch.value)) {
    auto started = start_stdio_server(*server, inputs);
    if (!started) co_return std::unexpected(std::move(started.error()));
    // Sent before the handshake, so the process id is known even while the server is slow to
    // answer or when it fails to.
    events.send(
        ServerEvent{ServerEvent::Spawned{static_cast<std::uint32_t>(started->process.pid())}});
    // The transport takes over both descriptors; release makes `started` let go of them so that
    // they are not closed twice.
    auto transport =
        rpc::fd_transport(executor, started->from_server.release(), started->to_server.release());
    // The process travels with the handshake and comes back inside the ConnectionRecord, so it
    // lives as long as the connection's record.
    auto shaking =
        handshake(std::move(transport), std::move(tools_changed), std::move(started->process));
    co_return co_await std::move(shaking);
  }

  // The launch must hold one of the two kinds; std::get throws if it holds neither.
  const auto& server = std::get<ServerLaunch::Http>(inputs.launch.value);
  auto headers = request_headers(server.headers);
  if (!headers) co_return std::unexpected(std::move(headers.error()));
  auto transport =
      mcp::http_transport(executor, mcp::HttpTransportConfig{server.url, std::move(*headers), {}});
  auto shaking = handshake(std::move(transport), std::move(tools_changed), std::nullopt);
  co_return co_await std::move(shaking);
}

}  // namespace gantry_mcp_client
