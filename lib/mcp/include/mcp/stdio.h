// MCP servers that speak over their standard input and output.
//
// The server is started directly (no shell) with posix_spawn, as the leader of a process group
// of its own, its standard error on /dev/null and no other descriptor of this process. Closing the transport closes the server's standard
// input and kills its whole group, so a server started through a wrapper (npx, a shell script)
// leaves nothing behind; the server is reaped then.
#pragma once

#include <sys/types.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "rpc/transport.h"

namespace mcp {

struct StdioCommand {
  std::string program;  // searched in PATH when it has no "/"
  std::vector<std::string> args;
  // The server's whole environment as NAME=value entries; none inherits ours.
  std::optional<std::vector<std::string>> environment;
  std::optional<std::string> working_directory;
};

struct StdioServer {
  std::unique_ptr<rpc::Transport> transport;
  pid_t pid = 0;  // also the id of its process group
};

// Starts the server; the text says why it could not be started.
std::expected<StdioServer, std::string> start_stdio(const asio::any_io_executor& executor,
                                                    const StdioCommand& command);

}  // namespace mcp
