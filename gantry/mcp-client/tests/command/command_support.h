// A world with what the /mcp command needs, over a fresh home and project folder.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "../files/files_support.h"
#include "async/runtime.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/services/services.h"
#include "gantry/mcp_client/approval.h"
#include "gantry/mcp_client/closing.h"
#include "gantry/mcp_client/connect.h"
#include "gantry/mcp_client/mcp_command.h"
#include "gantry/mcp_client/server.h"

namespace mcp_command_test {

using namespace gantry_mcp_client;

struct ServerRow {
  std::string name;
  ServerScope scope;
  McpState state;
  bool operator==(const ServerRow&) const = default;
};

inline void PrintTo(const ServerRow& row, std::ostream* out) {
  *out << row.name << " (" << scope_text(row.scope) << "): " << state_name(row.state);
}

class McpWorld {
 public:
  // With a runtime, servers that may run start (their command need not exist: they retry).
  explicit McpWorld(bool runtime = true) {
    world.add_message<gantry_ecs::agent::Notice>();
    world.insert_resource(McpSettings{});
    world.insert_resource(Groups{});
    world.insert_resource(gantry_harness::services::GantryHome{folders.home()});
    world.insert_resource(gantry_harness::services::ProjectRoot{folders.root()});
    gantry_harness::services::ensure_processes(world);
    world.insert_resource(gantry_ecs::tasks::Wake{});
    world.insert_resource(approval::load_approvals(folders.home(), folders.root()));
    if (runtime) {
      world.insert_resource(gantry_harness::services::AsyncRuntime{*async::Runtime::start()});
    }
  }

  // Servers started by a test are stopped and awaited, as the exit does, before the runtime goes.
  ~McpWorld() {
    world.flush();
    release_servers(world, std::chrono::seconds(5));
  }
  McpWorld(const McpWorld&) = delete;
  McpWorld& operator=(const McpWorld&) = delete;

  McpAnswer run(const std::string& args, bool files_on = true) {
    McpAnswer answer;
    world.run_system_cached(
        [&](Servers servers) { answer = run_mcp_command(servers, files_on, args); });
    return answer;
  }

  std::expected<ServerChangeOutcome, std::string> change(const std::string& name) {
    std::expected<ServerChangeOutcome, std::string> outcome;
    world.run_system_cached([&](Servers servers) { outcome = apply_server_change(servers, name); });
    return outcome;
  }

  ecs::Entity spawn(std::string name, ServerScope scope, McpStatus status,
                    json::Value entry = json::Value::object()) {
    return world.spawn(McpServer{std::move(name), std::move(entry), scope}, std::move(status)).id();
  }

  // The server entities, sorted.
  std::vector<ServerRow> rows() {
    std::vector<ServerRow> out;
    world.run_system_cached([&](ecs::Query<const McpServer&, const McpStatus&> servers) {
      for (auto [server, status] : servers)
        out.push_back({server.name, server.scope, status.state});
    });
    std::sort(out.begin(), out.end(), [](const ServerRow& a, const ServerRow& b) {
      return std::tie(a.name, a.scope) < std::tie(b.name, b.scope);
    });
    return out;
  }

  mcp_files_test::Folders folders;
  ecs::World world;
};

}  // namespace mcp_command_test
