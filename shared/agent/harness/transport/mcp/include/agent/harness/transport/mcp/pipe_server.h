// The MCP pipe server: the tool server reachable from agent programs in other processes, and the
// same server in process.
//
//   auto endpoint = start_mcp_pipe_server(tool_server);     // on the loop's runtime
//   // the agent runs: corvella_mcp_relay <endpoint->pipe_path>, CORVELLA_MCP_TOKEN=<token>
//   ...
//   endpoint.reset();   // stops accepting, ends every connection, removes the socket
//
// The pipe is a local endpoint "corvella-mcp-<pid>-<24 hex>.sock" in a private 0700 folder; the
// token is 64 lowercase hexadecimal digits. Both are new random values at every start and never
// stored. A connection is served only once its first line is the token: a connection of another
// user is closed before anything is read from it; the first line is at most 256 bytes (a longer
// one is refused like a wrong token) and comes within 10 seconds, is valid UTF-8, and with its
// white space trimmed equals the token (compared in constant time). A refused connection is
// closed without an answer and nothing is logged. Whatever the client wrote after the token line
// starts the MCP stream: one JSON-RPC message a line, both ways.
//
// `start_in_process_mcp` serves the same tool server over two channels of parsed messages, for
// a harness that carries the MCP messages itself. Both must be called on the runtime that is to
// run the server (the harness loop's); dropping the handle is the only way to stop a server.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "agent/harness/transport/mcp/tool_server.h"
#include "async/channel.h"
#include "async/stop_signal.h"

namespace corvella::agent::harness {

inline constexpr std::size_t token_bytes = 32;
inline constexpr std::size_t pipe_suffix_bytes = 12;
// The longest first line read, its line feed included: the token and its line end fit easily.
inline constexpr std::size_t max_token_line = 256;
inline constexpr std::size_t client_read_buffer = 8192;

// Removes the socket and its private folder when it goes; the endpoint holds it so that the
// path is gone when the endpoint is, before the server's tasks have wound down.
class SocketFile {
 public:
  SocketFile() = default;
  explicit SocketFile(std::filesystem::path path) : path_(std::move(path)) {}
  SocketFile(SocketFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  SocketFile& operator=(SocketFile&& other) noexcept;
  SocketFile(const SocketFile&) = delete;
  SocketFile& operator=(const SocketFile&) = delete;
  ~SocketFile() { remove(); }

 private:
  void remove();
  std::filesystem::path path_;
};

// A running pipe server as its starter holds it.
struct McpEndpoint {
  std::string pipe_path;  // the relay's argument
  std::string token;      // the relay's CORVELLA_MCP_TOKEN
  // Dropping it stops the server's signal, and with it accepting and every connection.
  async::StopGuard stop;
  SocketFile socket;
};

struct McpPipeOptions {
  // Where the socket's private folder is made; empty: the local endpoints' default.
  std::filesystem::path folder_base;
  // How long a client has for its token line.
  std::chrono::milliseconds token_limit{10'000};
  // Whether the process at the other end of a connection may be served; none: only one of
  // this process's user.
  std::function<bool(int socket_fd)> peer_allowed;
};

// Starts the server's accept task on the calling thread's runtime; the socket exists when it
// returns. A failure is "the tools' pipe: " and the system's text, and leaves nothing running.
std::expected<McpEndpoint, std::string> start_mcp_pipe_server(ToolServer server,
                                                              McpPipeOptions options = {});

// `bytes` random bytes from the system's secure generator, each as two lowercase hexadecimal
// digits; the system's text when the generator fails.
std::expected<std::string, std::string> random_hex(std::size_t bytes);

// Whether a first line is the token: valid UTF-8 that, with its leading and trailing white
// space (Unicode White_Space) removed, equals `token` exactly; in time that does not depend on
// where the two differ.
bool token_line_matches(std::string_view line, std::string_view token);

// The tool server in process. Dropping the handle closes `input` and stops the service.
struct InProcessMcp {
  async::Sender<json::Value> input;     // the client's messages, in order
  async::Receiver<json::Value> output;  // the server's answers, in the order it sends them
  async::StopGuard stop;
};

// Starts serving on the calling thread's runtime.
std::expected<InProcessMcp, std::string> start_in_process_mcp(ToolServer server);

}  // namespace corvella::agent::harness
