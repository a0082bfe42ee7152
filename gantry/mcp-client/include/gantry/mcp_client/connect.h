// The MCP client's system parameters.
//
// `Connect` bundles what connecting a server needs: the settings, the child-process service, the
// stdio servers' groups, the project root, the home folder and the frame loop's wake, and, when
// the process has them, the async runtime and the project's workspace. A system that takes it
// does not run while one of the required resources is missing.
//
// `Servers` adds the server entities, the writable approvals and a command queue: what the /mcp
// command and `apply_server_change` work on.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "ecs/ecs.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/services/services.h"
#include "gantry/harness/workspace/workspace.h"
#include "gantry/mcp_client/approval.h"
#include "gantry/mcp_client/files.h"
#include "gantry/mcp_client/server.h"
#include "gantry/processes/processes.h"

namespace gantry_mcp_client {

class Connect {
 public:
  using Params =
      ecs::ParamList<ecs::Res<McpSettings>, ecs::Res<gantry_harness::processes::Processes>,
                     ecs::Res<Groups>, ecs::Res<gantry_harness::services::ProjectRoot>,
                     ecs::Res<gantry_harness::services::GantryHome>,
                     ecs::Res<gantry_ecs::tasks::Wake>,
                     ecs::Opt<ecs::Res<gantry_harness::services::AsyncRuntime>>,
                     ecs::Opt<ecs::Res<gantry_harness::workspace::ProjectWorkspace>>>;

  Connect(ecs::Res<McpSettings> settings, ecs::Res<gantry_harness::processes::Processes> processes,
          ecs::Res<Groups> groups, ecs::Res<gantry_harness::services::ProjectRoot> root,
          ecs::Res<gantry_harness::services::GantryHome> home,
          ecs::Res<gantry_ecs::tasks::Wake> wake,
          ecs::Opt<ecs::Res<gantry_harness::services::AsyncRuntime>> runtime,
          ecs::Opt<ecs::Res<gantry_harness::workspace::ProjectWorkspace>> workspace)
      : settings(std::move(settings)),
        processes(std::move(processes)),
        groups(std::move(groups)),
        root(std::move(root)),
        home(std::move(home)),
        wake(std::move(wake)),
        runtime(std::move(runtime)),
        workspace(std::move(workspace)) {}

  ecs::Res<McpSettings> settings;
  ecs::Res<gantry_harness::processes::Processes> processes;
  ecs::Res<Groups> groups;
  ecs::Res<gantry_harness::services::ProjectRoot> root;
  ecs::Res<gantry_harness::services::GantryHome> home;
  ecs::Res<gantry_ecs::tasks::Wake> wake;
  ecs::Opt<ecs::Res<gantry_harness::services::AsyncRuntime>> runtime;         // may be absent
  ecs::Opt<ecs::Res<gantry_harness::workspace::ProjectWorkspace>> workspace;  // may be absent

  // The folders as the file readers need them.
  McpFolders folders() const;
};

// Why the project's .gantry/mcp.json is not read, or none when it is.
std::optional<std::string> project_scope_note(const Connect& connect);

using ServerEntities = ecs::Query<ecs::Entity, const McpServer&, const McpStatus&>;

class Servers {
 public:
  using Params =
      ecs::ParamList<ServerEntities, Connect, ecs::ResMut<approval::Approvals>, ecs::Commands>;

  Servers(ServerEntities entities, Connect connect, ecs::ResMut<approval::Approvals> approvals,
          ecs::Commands commands)
      : entities(std::move(entities)),
        connect(std::move(connect)),
        approvals(std::move(approvals)),
        commands(std::move(commands)) {}

  ServerEntities entities;
  Connect connect;
  ecs::ResMut<approval::Approvals> approvals;
  ecs::Commands commands;
};

// What `apply_server_change` did with the entities of a name.
enum class ServerChange : std::uint8_t {
  LeftAlone,  // a client server holds the name, or no file entry of it is in force
  Kept,       // an entity already matched the files
  Spawned,    // a new entity was spawned (after the despawns)
};

struct ServerChangeOutcome {
  std::optional<McpState> state;  // of the entity kept or spawned
  ServerChange change = ServerChange::LeftAlone;
  bool operator==(const ServerChangeOutcome&) const = default;
};

// After a file changed: makes the server entities of `name` match both files as they are now
// (read afresh with the current approvals). At most one entity of the name stays, when its scope
// and entry equal the entry in force and its state satisfies the entry's; the others are
// despawned through the command queue; when none stayed the entry's entity is spawned. A name
// that a client server holds is left alone. Fails only when the spawn fails.
std::expected<ServerChangeOutcome, std::string> apply_server_change(Servers& servers,
                                                                    std::string_view name);

// /mcp approve and /mcp deny: records the answer for the project's entry of `name` as written and
// brings the entities in line. The answer's text, or the refusal's.
std::expected<std::string, std::string> answer_server_approval(Servers& servers,
                                                               std::string_view name, bool approve);

}  // namespace gantry_mcp_client
