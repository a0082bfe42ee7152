// The Copilot client: the program as a child, the JSON-RPC connection on its standard streams,
// the inbox of its session events and the answers to its requests.
#include "agent/harness/copilot/copilot_client.h"

#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "async/runtime.h"
#include "async/timer.h"
#include "system/process.h"

namespace corvella::agent::harness::copilot {

namespace cli_transport = transport::cli;

namespace {

// Runs the Copilot program as a child process and speaks JSON-RPC with it over its standard input
// and output. CopilotClient::start spawns the child, hands its pipes to a framed transport and
// installs callbacks that sort what arrives: tool and permission requests are answered from the
// shared handlers, while other session events, stream errors and the end of the connection go into
// the inbox. A caller sets the handlers, does the handshake, sends its requests and at the end
// awaits stop, which waits for the child's exit.
const json::Value* copilot_field(const json::Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// The program's standard streams as bytes, for the framing above them.
class CopilotPipes final : public rpc::Transport {
 public:
  CopilotPipes(cli_transport::ChildOutput output, cli_transport::ChildInput input)
      : output_(std::move(output)), input_(std::move(input)) {}

  asio::awaitable<std::size_t> read_some(std::span<char> buffer) override {
    auto reading = output_.read_some(buffer);
    co_return co_await std::move(reading);
  }

  // Reports a failed write by throwing, since the transport's interface returns no status: a false
  // from write_all becomes a broken_pipe system_error.
  asio::awaitable<void> write(std::string_view bytes) override {
    auto writing = input_.write_all(bytes);
    const bool written = co_await std::move(writing);
    if (!written) {
      throw std::system_error(std::make_error_code(std::errc::broken_pipe), "Copilot's input");
    }
  }

  // Ends the program's input; its output ends when it goes.
  void close() override { input_.close(); }

 private:
  cli_transport::ChildOutput output_;
  cli_transport::ChildInput input_;
};

// The answer to a permission request while no permission handler is set: a decision of kind
// "reject" with the reason as feedback.
json::Value copilot_refusal(std::string_view reason) {
  json::Value answer = json::Value::object();
  answer["kind"] = "reject";
  answer["feedback"] = reason;
  return answer;
}

// Runs one client tool call and answers it with "session.tools.handlePendingToolCall"; a tool
// nobody handles fails as unknown.
asio::awaitable<void> copilot_answer_tool(CopilotPendingCall call,
                                          std::shared_ptr<CopilotHandlers> answers,
                                          std::shared_ptr<std::weak_ptr<rpc::Connection>> link) {
  json::Value params = json::Value::object();
  params["sessionId"] = call.session_id;
  params["requestId"] = call.request_id;
  // The result is awaited before the connection is locked, so a long tool doesn't keep the
  // connection alive. Only this branch moves call.tool away; the other still needs the name for
  // its error text.
  if (answers->tool) {
    auto work = answers->tool(std::move(call.tool), std::move(call.arguments));
    params["result"] = co_await std::move(work);
  } else {
    params["error"] = fmt::format("Corvella has no tool named {}", call.tool);
  }
  auto connection = link->lock();
  // The connection went away while the tool ran, so there is nobody left to take the result.
  if (!connection) co_return;
  auto answered = connection->request("session.tools.handlePendingToolCall", std::move(params));
  // The answer is awaited to let the request run to its end, then dropped: nothing here depends on
  // whether the program accepted the result.
  rpc::Result<json::Value> answer = co_await std::move(answered);
  (void)answer;
}

}  // namespace

CopilotClientOptions copilot_client_options(const std::filesystem::path& program,
                                            const std::filesystem::path& folder) {
  CopilotClientOptions options;
  options.program = program;
  options.folder = folder;
  return options;
}

// Turns a notification into an inbox entry, or nullopt for a method the client doesn't follow. For
// example, a "session.event" whose event is {"type": "session.idle", "data": {}} gives an Event
// with that type and an empty object as data. Missing parts don't drop the event: the type becomes
// an empty string and the data null.
std::optional<CopilotInput> copilot_notification_input(std::string_view method,
                                                       const json::Value& params) {
  if (method == "session.event") {
    // {"sessionId", "event": {"type", "data", "id", "timestamp", "parentId", "ephemeral"?}}
    const json::Value* event = copilot_field(params, "event");
    const json::Value* type = event ? copilot_field(*event, "type") : nullptr;
    const json::Value* data = event ? copilot_field(*event, "data") : nullptr;
    CopilotInput::Event read;
    read.type = type && type->is_string() ? type->get<std::string>() : std::string();
    read.data = data ? *data : json::Value();
    return CopilotInput{std::move(read)};
  }
  if (method == "session.eventError") {
    const json::Value* message = copilot_field(params, "message");
    // Without a readable message the whole params are written out as JSON, so the log still shows
    // what came.
    return CopilotInput{CopilotInput::StreamError{
        message && message->is_string() ? message->get<std::string>() : json::write(params)}};
  }
  return std::nullopt;
}

// An absent or non-string kind gives an empty string, which the permission handler sees like any
// other kind it doesn't know.
std::string copilot_permission_kind(const json::Value& data) {
  const json::Value* permission = copilot_field(data, "permissionRequest");
  const json::Value* kind = permission ? copilot_field(*permission, "kind") : nullptr;
  return kind && kind->is_string() ? kind->get<std::string>() : std::string();
}

// Reads the ids that an answer has to repeat. Both the tool and the permission requests use it, so
// the tool's name and arguments are optional while the session and request ids are not.
std::optional<CopilotPendingCall> copilot_pending_call(const json::Value& data,
                                                       const json::Value& params) {
  const json::Value* session = copilot_field(data, "sessionId");
  // The event's own session id comes first; the one on the notification around it serves only when
  // the data has no such field.
  if (!session) session = copilot_field(params, "sessionId");
  const json::Value* request = copilot_field(data, "requestId");
  if (!session || !session->is_string() || !request || !request->is_string()) return std::nullopt;
  CopilotPendingCall call;
  call.session_id = session->get<std::string>();
  call.request_id = request->get<std::string>();
  if (const json::Value* name = copilot_field(data, "toolName"); name && name->is_string()) {
    call.tool = name->get<std::string>();
  }
  const json::Value* arguments = copilot_field(data, "arguments");
  // Missing arguments become an empty object rather than null, so a tool handler finds an object
  // even for a call without any.
  call.arguments = arguments ? *arguments : json::Value::object();
  return call;
}

// The handlers object exists from here on, before the connection does, so that the callbacks and
// the client share one object for the client's whole life.
CopilotClient::CopilotClient(cli_transport::AgentProcess process,
                             async::Sender<CopilotInput> sender,
                             async::Receiver<CopilotInput> receiver)
    : process_(std::move(process)),
      handlers_(std::make_shared<CopilotHandlers>()),
      inbox_sender_(std::move(sender)),
      inbox_(std::move(receiver)) {}

// Only closes the connection; waiting for the child and ending its group is the work of stop,
// which a destructor can't await. The connection is null when the client is dropped before start
// has set it.
CopilotClient::~CopilotClient() {
  if (connection_) connection_->close("the Copilot client was dropped");
}

// Must be called on a thread that an async runtime runs, because the connection and the tool
// coroutines use that runtime's executor. It doesn't suspend, and each failure comes back as text
// for the chat.
std::expected<std::unique_ptr<CopilotClient>, std::string> CopilotClient::start(
    const CopilotClientOptions& options, cli_transport::LogSink log) {
  async::RuntimeHandle runtime = async::current_runtime();
  if (!runtime) {
    return std::unexpected(std::string(copilot_stopped_text) +
                           "\nno async runtime runs this thread");
  }
  const asio::any_io_executor executor = runtime->executor();
  auto started =
      cli_transport::spawn_agent_process(options.program, options.arguments, options.folder, {},
                                         "GitHub Copilot", std::move(log), copilot_stopped_text);
  if (!started) return std::unexpected(std::move(started.error()));
  if (!started->output || !started->input) {
    return std::unexpected(std::string(copilot_stopped_text) + "\nno pipes");
  }
  // The sender is copied: the client keeps one to hand out for its turns' own entries, and the
  // callbacks below keep others for what the program sends.
  auto [sender, receiver] = async::channel<CopilotInput>();
  std::unique_ptr<CopilotClient> client(
      new CopilotClient(std::move(*started), sender, std::move(receiver)));
  // The program frames every message with a Content-Length header, both ways.
  auto transport = rpc::content_length_transport(std::make_unique<CopilotPipes>(
      std::move(*client->process_.output), std::move(*client->process_.input)));
  // Moving out of an optional leaves it engaged with a moved-from stream. The resets empty both,
  // so process_ no longer claims streams that now belong to the transport.
  client->process_.output.reset();
  client->process_.input.reset();

  // The handlers reach the connection without owning it.
  auto link = std::make_shared<std::weak_ptr<rpc::Connection>>();
  rpc::Handlers handlers;
  // The callbacks capture the sender, the shared handlers and the link, not the client itself, so
  // none of them depends on the client's address or lifetime.
  handlers.on_notification = [inbox = sender, answers = client->handlers_, link, executor](
                                 const std::string& method, json::Value params) {
    std::optional<CopilotInput> input = copilot_notification_input(method, params);
    if (!input) return;
    auto* event = std::get_if<CopilotInput::Event>(&input->value);
    // Tool and permission requests end here and don't reach the inbox, so they are answered even
    // while no turn is reading it.
    if (event && event->type == "external_tool.requested") {
      // A client tool: run it, then hand its result to the pending call.
      std::optional<CopilotPendingCall> call = copilot_pending_call(event->data, params);
      // Without both ids there is no pending call that an answer could name, so the request is
      // dropped.
      if (!call) return;
      // The tool runs as a coroutine of its own, so the callback returns at once and further
      // notifications are handled while the tool works. The coroutine takes the call by value and
      // shares the handlers and the link, because it outlives this callback.
      asio::co_spawn(executor, copilot_answer_tool(std::move(*call), answers, link),
                     asio::detached);
      return;
    }
    if (event && event->type == "permission.requested") {
      const json::Value* hooked = copilot_field(event->data, "resolvedByHook");
      // A request that a hook has already decided needs no answer from the client.
      if (hooked && hooked->is_boolean() && hooked->get<bool>()) return;
      std::optional<CopilotPendingCall> call = copilot_pending_call(event->data, params);
      auto connection = link->lock();
      if (!call || !connection) return;
      const std::string kind = copilot_permission_kind(event->data);
      json::Value params = json::Value::object();
      params["sessionId"] = call->session_id;
      params["requestId"] = call->request_id;
      // The decision is made in place, without a coroutine, so a permission handler has to return
      // quickly. Until set_handlers has supplied one, the request is refused.
      params["result"] = answers->permission ? answers->permission(kind)
                                             : copilot_refusal("Corvella doesn't allow this.");
      // This is sent as a request with an id of its own, and the callback ignores the reply
      // because nothing waits for it.
      connection->send_request(connection->new_request_id(),
                               "session.permissions.handlePendingPermissionRequest",
                               std::move(params), [](rpc::Result<json::Value>) {});
      return;
    }
    inbox.send(std::move(*input));
  };
  // The end of the connection travels through the same inbox as the events, so a turn waiting
  // there wakes up and sees it after whatever was queued before.
  handlers.on_closed = [inbox = sender](const std::string& reason) {
    inbox.send(CopilotInput{CopilotInput::Ended{reason}});
  };
  // The program may ask the client too: a "ping" gets an empty object, and other methods get a
  // proper JSON-RPC error so that the program isn't left waiting.
  handlers.on_request = [](const std::string& method, json::Value params,
                           rpc::Responder responder) {
    (void)params;
    if (method == "ping") {
      responder.respond(json::Value::object());
      return;
    }
    responder.fail(rpc::Error{rpc::codes::method_not_found, "Method not found", nullptr});
  };
  client->connection_ = rpc::Connection::start(executor, std::move(transport), std::move(handlers));
  *link = client->connection_;
  return client;
}

// Chooses between two remedies: no version or a lower one means the program must be updated, a
// higher one means Corvella must be. The caller has to rule out an equal version first, as that
// would fall into the second text. An empty program version leaves just the name "GitHub Copilot".
std::string copilot_protocol_text(std::string_view version, std::optional<std::int64_t> found) {
  const std::string program =
      version.empty() ? std::string("GitHub Copilot") : fmt::format("GitHub Copilot {}", version);
  if (!found || *found < copilot_protocol_version) {
    return fmt::format(
        "{} is too old for Corvella: it doesn't speak protocol version {}. Update the Copilot CLI "
        "(in a terminal: copilot update, or npm install -g @github/copilot), then send your "
        "message again.",
        program, copilot_protocol_version);
  }
  return fmt::format(
      "{} speaks protocol version {}, which this Corvella doesn't know (it speaks version {}). "
      "Update Corvella, or install a Copilot CLI that speaks version {}, then send your message "
      "again.",
      program, *found, copilot_protocol_version, copilot_protocol_version);
}

// Succeeds only when the "ping" answer names exactly the protocol version this client speaks. A
// missing or non-integer version counts as none, so it is reported as too old.
asio::awaitable<std::expected<void, std::string>> copilot_handshake(
    CopilotClient& client, std::string_view version, std::chrono::milliseconds limit) {
  auto asked = client.request("ping", json::Value::object(), limit);
  rpc::Result<json::Value> answer = co_await std::move(asked);
  if (!answer) {
    // A program without "ping" is older than the protocol; one that did not answer is stuck.
    if (answer.error().code == rpc::codes::method_not_found) {
      co_return std::unexpected(copilot_protocol_text(version, std::nullopt));
    }
    co_return std::unexpected(fmt::format("{}\nits server didn't answer: {}", copilot_stopped_text,
                                          answer.error().text()));
  }
  const json::Value* found = copilot_field(*answer, "protocolVersion");
  std::optional<std::int64_t> number;
  if (found && found->is_number_integer()) number = found->get<std::int64_t>();
  if (number && *number == copilot_protocol_version) co_return std::expected<void, std::string>();
  co_return std::unexpected(copilot_protocol_text(version, number));
}

// Without a timeout the limit stays empty. The connection must exist, which holds for each client
// that start has returned.
asio::awaitable<rpc::Result<json::Value>> CopilotClient::request(
    std::string method, json::Value params, std::optional<std::chrono::milliseconds> timeout) {
  std::optional<rpc::Connection::Clock::duration> limit;
  if (timeout) limit = *timeout;
  auto answer = connection_->request(std::move(method), std::move(params), limit);
  co_return co_await std::move(answer);
}

// Assigns into the shared object instead of replacing the pointer, since the callbacks made in
// start hold that same object and would otherwise go on using the old handlers.
void CopilotClient::set_handlers(CopilotHandlers handlers) {
  *handlers_ = std::move(handlers);
}

// Closes the connection, gives the program up to the limit to leave by itself, then ends its
// process group and waits for the exit. With a limit of 0 the first loop is skipped and the group
// is ended at once.
asio::awaitable<void> CopilotClient::stop(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  if (connection_) connection_->close("the Copilot client was stopped");
  const pid_t pid = process_.child.pid();
  // Without a valid process id there is nothing to wait for, and no group to signal.
  if (pid <= 0) co_return;
  while (!process_.child.exited() && std::chrono::steady_clock::now() < until) {
    auto pause = async::sleep_for(std::chrono::milliseconds(10));
    co_await std::move(pause);
  }
  // A program that lingers, and whatever it started, go with its group.
  corvella_system::kill_group(pid);
  // This wait has no limit of its own: the group has been killed, and the loop runs until the
  // child's exit has been noticed.
  while (!process_.child.exited()) {
    auto pause = async::sleep_for(std::chrono::milliseconds(5));
    co_await std::move(pause);
  }
}

}  // namespace corvella::agent::harness::copilot
