// Our client for GitHub Copilot's command-line agent: `copilot --headless --stdio` started as a
// hidden child (no shell) in a given folder, spoken to with JSON-RPC 2.0 in Content-Length frames
// on its standard streams (README.md in this folder describes the wire).
//
//   auto client = CopilotClient::start(copilot_client_options(program, folder), log);
//   auto status = co_await (*client)->request("auth.getStatus", json::Value::object());
//   co_await (*client)->stop(std::chrono::milliseconds(2000));
//
// The program's "session.event" notifications, a missed-events report and the end of the
// connection arrive in the client's inbox, in order; its client tool calls
// ("external_tool.requested") and permission requests ("permission.requested") go to the
// handlers, and each is answered once ("session.tools.handlePendingToolCall",
// "session.permissions.handlePendingPermissionRequest"). Everything runs on the runtime the
// client was started on; dropping the client ends the program's process group.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "agent/harness/transport/cli/child.h"
#include "async/channel.h"
#include "json/json.h"
#include "rpc/rpc.h"

namespace corvella::agent::harness::copilot {

inline constexpr std::string_view copilot_stopped_text = "GitHub Copilot stopped unexpectedly.";
// The version of the program's protocol this client speaks (the "protocolVersion" of its "ping").
inline constexpr int copilot_protocol_version = 3;

// How the client starts the program.
struct CopilotClientOptions {
  std::filesystem::path program;
  std::filesystem::path folder;  // its working folder
  std::vector<std::string> arguments = {"--headless", "--stdio"};
};

// The options for a program and folder; the environment is the add-in's own without CLAUDECODE
// (as every agent child starts).
CopilotClientOptions copilot_client_options(const std::filesystem::path& program,
                                            const std::filesystem::path& folder);

// What the client's inbox holds, in the order it came. `turn` marks what a turn itself put there
// (its stops and their time limit), so that a later turn passes over them.
struct CopilotInput {
  struct Event {
    std::string type;
    json::Value data;  // null when the notification had none
  };
  struct StreamError {
    std::string text;
  };
  struct Ended {
    std::string reason;
  };
  struct Stop {};
  struct StopTimeUp {};
  // The answer to a request the turn made without waiting for it (a compaction).
  struct Reply {
    rpc::Result<json::Value> result;
  };
  std::variant<Event, StreamError, Ended, Stop, StopTimeUp, Reply> value;
  std::uint64_t turn = 0;
};

// The answers the client gives to the program's requests. `tool` gets the tool's name and
// arguments and yields the tool result; `permission` gets the permission's kind and yields the
// decision, {"kind": "approve-once"} or {"kind": "reject", "feedback": ...}. Unset: a tool call
// fails as unknown, a permission is refused.
struct CopilotHandlers {
  std::function<asio::awaitable<json::Value>(std::string name, json::Value arguments)> tool;
  std::function<json::Value(std::string_view kind)> permission;
};

class CopilotClient {
 public:
  // Starts the program on the calling thread's runtime; the failure text is
  // "GitHub Copilot stopped unexpectedly.\nstarting ...".
  static std::expected<std::unique_ptr<CopilotClient>, std::string> start(
      const CopilotClientOptions& options, transport::cli::LogSink log);

  CopilotClient(const CopilotClient&) = delete;
  CopilotClient& operator=(const CopilotClient&) = delete;
  ~CopilotClient();

  // One request; an error of the program, or this side's (the connection ended, or `timeout`
  // passed).
  asio::awaitable<rpc::Result<json::Value>> request(
      std::string method, json::Value params,
      std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // The connection, for a request whose answer may come after the client is gone.
  const std::shared_ptr<rpc::Connection>& connection() const { return connection_; }

  void set_handlers(CopilotHandlers handlers);
  async::Receiver<CopilotInput>& inbox() { return inbox_; }
  const async::Sender<CopilotInput>& inbox_sender() const { return inbox_sender_; }

  // Ends the connection, gives the program what is left of `limit` to exit, then ends its group.
  // The program is gone when it returns.
  asio::awaitable<void> stop(std::chrono::milliseconds limit);

  pid_t pid() const { return process_.child.pid(); }
  bool exited() const { return process_.child.exited(); }
  const transport::cli::AgentProcess& process() const { return process_; }

 private:
  CopilotClient(transport::cli::AgentProcess process, async::Sender<CopilotInput> sender,
                async::Receiver<CopilotInput> receiver);

  transport::cli::AgentProcess process_;
  std::shared_ptr<rpc::Connection> connection_;
  std::shared_ptr<CopilotHandlers> handlers_;
  async::Sender<CopilotInput> inbox_sender_;
  async::Receiver<CopilotInput> inbox_;
};

// Asks the program's "ping" and checks its "protocolVersion": nothing when it is
// `copilot_protocol_version`, else the pane's notice (`copilot_protocol_text`); a program that
// does not answer within `limit` fails as stopped.
asio::awaitable<std::expected<void, std::string>> copilot_handshake(
    CopilotClient& client, std::string_view version, std::chrono::milliseconds limit);
// The notice for a program of `version` whose "ping" named `found` (none: no version at all):
// too old below `copilot_protocol_version`, unknown above it.
std::string copilot_protocol_text(std::string_view version, std::optional<std::int64_t> found);

// What the client makes of one message of the program that is not an answer: an inbox entry for
// "session.event" and "session.eventError" notifications, none for anything else.
std::optional<CopilotInput> copilot_notification_input(std::string_view method,
                                                       const json::Value& params);

// The permission kind of a "permission.requested" event's data: data.permissionRequest.kind,
// else empty.
std::string copilot_permission_kind(const json::Value& data);

// A call of the program waiting for the client's answer: an "external_tool.requested" event's
// data (`tool` and `arguments` are its "toolName" and "arguments"), or a "permission.requested"
// one's (only the ids).
struct CopilotPendingCall {
  std::string session_id;
  std::string request_id;
  std::string tool;
  json::Value arguments;
};
// None without a "requestId" text and a "sessionId" text in the data or else in the
// notification's params.
std::optional<CopilotPendingCall> copilot_pending_call(const json::Value& data,
                                                       const json::Value& params = {});

}  // namespace corvella::agent::harness::copilot
