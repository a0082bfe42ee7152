// The Copilot client: the program as a child, the JSON-RPC connection on its standard streams,
// the inbox of its session events and the answers to its requests.
#include "agent/harness/copilot/copilot_client.h"

#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "agent/harness/transport/acp/acp_client.h"
#include "async/runtime.h"
#include "async/timer.h"
#include "system/process.h"

namespace corvella::agent::harness::copilot {

namespace cli_transport = transport::cli;

namespace {

const json::Value* copilot_field(const json::Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

json::Value copilot_refusal(std::string_view reason) {
  json::Value answer = json::Value::object();
  answer["granted"] = false;
  answer["reason"] = reason;
  return answer;
}

}  // namespace

CopilotClientOptions copilot_client_options(const std::filesystem::path& program,
                                            const std::filesystem::path& folder) {
  CopilotClientOptions options;
  options.program = program;
  options.folder = folder;
  return options;
}

std::optional<CopilotInput> copilot_notification_input(std::string_view method,
                                                       const json::Value& params) {
  if (method == "session.event") {
    const json::Value* type = copilot_field(params, "type");
    const json::Value* data = copilot_field(params, "data");
    CopilotInput::Event event;
    event.type = type && type->is_string() ? type->get<std::string>() : std::string();
    event.data = data ? *data : json::Value();
    return CopilotInput{std::move(event)};
  }
  if (method == "session.eventError") {
    const json::Value* message = copilot_field(params, "message");
    return CopilotInput{CopilotInput::StreamError{
        message && message->is_string() ? message->get<std::string>() : json::write(params)}};
  }
  return std::nullopt;
}

std::string copilot_permission_kind(const json::Value& params) {
  const json::Value* permission = copilot_field(params, "permission");
  const json::Value* kind = permission ? copilot_field(*permission, "kind") : nullptr;
  return kind && kind->is_string() ? kind->get<std::string>() : std::string();
}

CopilotClient::CopilotClient(cli_transport::AgentProcess process,
                             async::Sender<CopilotInput> sender,
                             async::Receiver<CopilotInput> receiver)
    : process_(std::move(process)),
      handlers_(std::make_shared<CopilotHandlers>()),
      inbox_sender_(std::move(sender)),
      inbox_(std::move(receiver)) {}

CopilotClient::~CopilotClient() {
  if (connection_) connection_->close("the Copilot client was dropped");
}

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
  auto [sender, receiver] = async::channel<CopilotInput>();
  std::unique_ptr<CopilotClient> client(
      new CopilotClient(std::move(*started), sender, std::move(receiver)));
  auto transport = transport::acp::agent_child_transport(std::move(*client->process_.output),
                                                         std::move(*client->process_.input));
  client->process_.output.reset();
  client->process_.input.reset();

  rpc::Handlers handlers;
  handlers.on_notification = [inbox = sender](const std::string& method, json::Value params) {
    if (auto input = copilot_notification_input(method, params)) inbox.send(std::move(*input));
  };
  handlers.on_closed = [inbox = sender](const std::string& reason) {
    inbox.send(CopilotInput{CopilotInput::Ended{reason}});
  };
  handlers.on_request = [answers = client->handlers_, executor](const std::string& method,
                                                                json::Value params,
                                                                rpc::Responder responder) {
    if (method == "permission.request") {
      const std::string kind = copilot_permission_kind(params);
      responder.respond(answers->permission ? answers->permission(kind)
                                            : copilot_refusal("Corvella doesn't allow this."));
      return;
    }
    if (method == "tool.call" && answers->tool) {
      const json::Value* name = copilot_field(params, "toolName");
      const json::Value* arguments = copilot_field(params, "arguments");
      auto call = answers->tool(name && name->is_string() ? name->get<std::string>() : "",
                                arguments ? *arguments : json::Value::object());
      auto answer = std::make_shared<rpc::Responder>(std::move(responder));
      asio::co_spawn(
          executor,
          [](auto work, std::shared_ptr<rpc::Responder> answer) -> asio::awaitable<void> {
            json::Value result = co_await std::move(work);
            answer->respond(std::move(result));
          }(std::move(call), answer),
          asio::detached);
      return;
    }
    responder.fail(rpc::Error{rpc::codes::method_not_found, "Method not found", nullptr});
  };
  client->connection_ = rpc::Connection::start(executor, std::move(transport), std::move(handlers));
  return client;
}

asio::awaitable<rpc::Result<json::Value>> CopilotClient::request(
    std::string method, json::Value params, std::optional<std::chrono::milliseconds> timeout) {
  std::optional<rpc::Connection::Clock::duration> limit;
  if (timeout) limit = *timeout;
  auto answer = connection_->request(std::move(method), std::move(params), limit);
  co_return co_await std::move(answer);
}

void CopilotClient::set_handlers(CopilotHandlers handlers) {
  *handlers_ = std::move(handlers);
}

asio::awaitable<void> CopilotClient::stop(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  if (connection_) connection_->close("the Copilot client was stopped");
  const pid_t pid = process_.child.pid();
  if (pid <= 0) co_return;
  while (!process_.child.exited() && std::chrono::steady_clock::now() < until) {
    auto pause = async::sleep_for(std::chrono::milliseconds(10));
    co_await std::move(pause);
  }
  // A program that lingers, and whatever it started, go with its group.
  corvella_system::kill_group(pid);
  while (!process_.child.exited()) {
    auto pause = async::sleep_for(std::chrono::milliseconds(5));
    co_await std::move(pause);
  }
}

}  // namespace corvella::agent::harness::copilot
