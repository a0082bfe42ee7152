// Test support for the MCP client's systems: a world with the server model, the tool components
// and the client's observers, server entities made by hand, reports delivered as the task
// machinery delivers them, and a scripted MCP server on an in-memory pair for live links.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async/runtime.h"
#include "async/task.h"
#include "ecs/ecs.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/tasks.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/mcp_calls/connection.h"
#include "gantry/mcp_client/apply.h"
#include "gantry/mcp_client/closing.h"
#include "gantry/mcp_client/event.h"
#include "gantry/mcp_client/server.h"
#include "gantry/mcp_client/starting.h"
#include "gantry/mcp_client/tool_entities.h"
#include "json/json.h"
#include "mcp/client.h"
#include "rpc/rpc.h"
#include "rpc/transport.h"

namespace systems_test {

using namespace std::chrono_literals;
using gantry_basics::print::Starting;
using gantry_ecs::agent::Notice;
using gantry_ecs::agent::NoticeLevel;
using gantry_ecs::tasks::Done;
using namespace gantry_mcp_client;

inline json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) throw std::runtime_error(value.error().text());
  return *value;
}

// A listed tool: {"name": name} plus the annotations given.
inline json::Value listed(std::string name, std::optional<bool> read_only = std::nullopt) {
  json::Value tool = {{"name", std::move(name)},
                      {"inputSchema", {{"type", "object"}, {"properties", json::Value::object()}}}};
  if (read_only) tool["annotations"] = {{"readOnlyHint", *read_only}};
  return tool;
}

// A world with what the MCP client's observers need.
struct SystemsWorld {
  ecs::App app;

  SystemsWorld() {
    app.add_message<Notice>();
    add_server_model(app);
    gantry_ecs::tools::install_tool_components(world());
    app.add_observer(ECS_OBSERVER(gantry_mcp_client::apply_event));
    app.add_observer(ECS_OBSERVER(gantry_mcp_client::tools_gone_with_server));
    app.add_observer(ECS_OBSERVER(gantry_mcp_client::close_link));
    app.add_observer(ECS_OBSERVER(gantry_mcp_client::server_task_ended));
  }

  ecs::World& world() { return app.world(); }

  ecs::Entity spawn_server(std::string name, ServerScope scope = ServerScope::Client,
                           bool starting = true) {
    auto entity = world().spawn(ecs::Name{server_entity_name(name)},
                                McpServer{name, json::Value(), scope}, McpStatus{});
    if (starting) entity.insert(Starting{});
    return entity.id();
  }

  // Delivers a report as the task machinery does: one insertion of `Done<ServerEvent>`.
  void report(ecs::Entity server, ServerEvent event) {
    world().insert(server, Done<ServerEvent>{std::move(event)});
    world().flush();
  }

  const McpStatus& status(ecs::Entity server) { return *world().get<McpStatus>(server); }

  // Every notice written so far, oldest first.
  std::vector<Notice> notices() {
    std::vector<Notice> out;
    const auto* messages = world().get_resource<ecs::Messages<Notice>>();
    if (!messages) return out;
    for (std::uint64_t s = messages->oldest_sequence(); s < messages->next_sequence(); ++s) {
      if (const auto* notice = messages->at(s)) out.push_back(*notice);
    }
    return out;
  }
  std::vector<std::string> notice_texts() {
    std::vector<std::string> out;
    for (const Notice& notice : notices())
      out.push_back(notice.text);
    return out;
  }

  // The names of the tool entities of `server`, in relation order.
  std::vector<std::string> tool_names(ecs::Entity server) {
    std::vector<std::string> out;
    if (const auto* tools = world().get<McpTools>(server)) {
      for (const ecs::Entity tool : tools->entities) {
        out.push_back(world().get<gantry_ecs::tools::ToolDef>(tool)->name());
      }
    }
    return out;
  }
  std::optional<ecs::Entity> tool_named(std::string_view name) {
    ecs::QueryState<ecs::Entity, const gantry_ecs::tools::ToolDef&> query(world());
    for (auto [entity, def] : query.query(world())) {
      if (def.name() == name) return entity;
    }
    return std::nullopt;
  }
};

inline ServerEvent connected(std::vector<json::Value> tools,
                             std::shared_ptr<McpConnection> link = nullptr) {
  if (!link) link = std::make_shared<McpConnection>();
  return ServerEvent{ServerEvent::Connected{std::move(tools), std::move(link)}};
}
inline ServerEvent failed(std::string error) {
  return ServerEvent{ServerEvent::Failed{std::move(error)}};
}

// An MCP server on the far end of an in-memory pair answering `initialize` only; its client end
// becomes a live `McpConnection`.
struct ScriptedServer {
  ScriptedServer() {
    auto started = async::Runtime::start({"test-mcp-sys", 1});
    if (!started) throw std::runtime_error(started.error());
    runtime = *started;
    auto [client_end, server_end] = rpc::memory_pair();
    client_transport = std::move(client_end);
    rpc::Handlers handlers;
    handlers.on_request = [](const std::string& method, json::Value, rpc::Responder r) {
      if (method != "initialize") return r.fail({-32601, "Method not found", {}});
      r.respond({{"protocolVersion", "2025-11-25"},
                 {"capabilities", {{"tools", json::Value::object()}}},
                 {"serverInfo", {{"name", "scripted"}, {"version", "1"}}}});
    };
    handlers.on_notification = [](const std::string&, json::Value) {};
    connection = rpc::Connection::start(executor(), std::move(server_end), std::move(handlers));
  }
  // Ends its side and lets every session it served see the end before the runtime goes.
  ~ScriptedServer() {
    connection->close();
    for (const auto& link : links)
      (void)async::spawn(runtime, gantry_mcp_calls::wait_ended(*link)).wait();
  }

  asio::any_io_executor executor() const { return asio::any_io_executor(runtime->executor()); }

  std::shared_ptr<McpConnection> connect() {
    auto task = async::spawn(runtime, mcp::Client::connect(executor(), std::move(client_transport),
                                                           mcp::ClientOptions{}));
    auto client = task.wait();
    if (!client || !*client) throw std::runtime_error("the scripted server did not connect");
    links.push_back(gantry_mcp_calls::make_connection(executor(), **client));
    return links.back();
  }

  async::RuntimeHandle runtime;
  std::unique_ptr<rpc::Transport> client_transport;
  std::shared_ptr<rpc::Connection> connection;
  std::vector<std::shared_ptr<McpConnection>> links;
};

// Waits up to 5 s for `done`.
inline bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

}  // namespace systems_test
