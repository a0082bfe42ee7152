// Adding the client's servers and the configured ones (see add.h).
#include "gantry/mcp_client/add.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include "async/runtime.h"
#include "gantry/ecs/tasks.h"
#include "gantry/mcp_client/apply.h"
#include "gantry/mcp_client/approval.h"
#include "gantry/mcp_client/event.h"
#include "gantry/mcp_client/server_task.h"
#include "gantry/mcp_client/starting.h"

namespace gantry_mcp_client {

namespace {

using gantry_ecs::agent::Notice;
using gantry_ecs::agent::NoticeLevel;

// Spawns a server that gets no connection task. It carries neither `Starting` nor `Running`, so it
// does not hold up the opening of a session and no reports arrive for it.
void spawn_idle(ecs::Commands& commands, std::string name, const LoadedEntry& entry, McpState state,
                std::optional<std::string> last_error = std::nullopt) {
  McpStatus status;
  status.state = state;
  status.last_error = std::move(last_error);
  commands.spawn(ecs::Name{server_entity_name(name)},
                 McpServer{std::move(name), entry.written, entry.scope}, std::move(status));
}

Notice warn(std::string text) {
  return Notice{std::move(text), std::nullopt, NoticeLevel::Warn};
}

// Takes off a single final stop, so that a reason written as a sentence can stand inside a notice:
// "not ready." becomes "not ready". An empty text comes back as it is.
std::string without_final_stop(std::string text) {
  if (text.ends_with('.')) text.pop_back();
  return text;
}

// Only a project entry with a launch counts. Asking about one that is disabled or invalid would be
// pointless, since an approval could not start it.
bool waits_for_approval(const LoadedEntry& entry) {
  return entry.scope == ServerScope::Project && entry.approval == Approval::Unanswered &&
         entry.config.launch() != nullptr;
}

}  // namespace

std::expected<void, std::string> start_server(Connect& connect, ecs::Commands& commands,
                                              McpServer server, std::string entity_name,
                                              ServerLaunch launch) {
  // Tested before anything is made, so a refusal leaves neither a task nor an entity behind and
  // the caller has only the text to report.
  if (!connect.runtime || !connect.runtime->runtime) {
    return std::unexpected(std::string(no_runtime_text));
  }
  const McpSettings& settings = *connect.settings;
  // The task outlives this call, so it gets its inputs by value. The `Groups` record is the
  // exception: it is shared, which is how a close at exit reaches tasks that already run.
  ConnectInputs inputs{connect.root->path, std::move(launch), connect_limit_of(settings),
                       *connect.processes, connect.groups->record};
  // Two ends of one channel: `running` goes to the entity, `feeder` to the task. Dropping
  // `Running` closes the channel and ends the task, so despawning the entity is enough to stop a
  // server.
  auto [running, feeder] = gantry_ecs::tasks::feed_from_outside<ServerEvent>(*connect.wake);
  // On a strand: the branches of the task's `a || b` waits must never run on two of the runtime's
  // workers at once (one branch's end cancels the other, which may be clearing its cancellation
  // slot meanwhile).
  asio::co_spawn(asio::make_strand(connect.runtime->runtime->executor()),
                 run_server_task(server.name, std::move(inputs), timings_of(settings),
                                 ServerEvents::feeding(std::move(feeder))),
                 asio::detached);

  // `server` may be moved only here, after the task was given its name. The default `McpStatus`
  // already says Connecting, and `Starting` stays until the first result. The spawn is queued, so
  // the task may be running before the entity exists.
  commands.spawn(ecs::Name{std::move(entity_name)}, McpStatus{}, std::move(server),
                 gantry_basics::print::Starting{}, std::move(running));
  return {};
}

// The order of the checks decides the state shown: a disabled entry is Disabled even when its
// approval was denied. Idle outcomes count as success; an error can come only from `start_server`.
std::expected<void, std::string> spawn_configured_server(Connect& connect, ecs::Commands& commands,
                                                         std::string name,
                                                         const LoadedEntry& entry) {
  if (entry.config.disabled()) {
    spawn_idle(commands, std::move(name), entry, McpState::Disabled);
    return {};
  }
  if (const auto* invalid = entry.config.invalid()) {
    spawn_idle(commands, std::move(name), entry, McpState::Invalid, invalid->reason);
    return {};
  }
  // `launch()` may be dereferenced only because the disabled and invalid cases have returned
  // above.
  const ServerLaunch& launch = *entry.config.launch();
  if (entry.scope == ServerScope::Project && entry.approval == Approval::Denied) {
    spawn_idle(commands, std::move(name), entry, McpState::Denied);
    return {};
  }
  if (entry.scope == ServerScope::Project && entry.approval == Approval::Unanswered) {
    spawn_idle(commands, std::move(name), entry, McpState::NotApproved);
    return {};
  }
  // Built before the call below, because that call moves `name` away.
  std::string entity_name = server_entity_name(name);
  return start_server(connect, commands, McpServer{std::move(name), entry.written, entry.scope},
                      std::move(entity_name), launch);
}

std::vector<std::pair<std::string, ServerScope>> drop_client_named(
    LoadedFiles& files, const std::set<std::string>& client_names) {
  std::vector<std::pair<std::string, ServerScope>> dropped;
  // Both maps are searched, so a name present in each is reported twice, once with each scope, the
  // active entry first.
  for (auto* map : {&files.servers, &files.set_aside}) {
    for (auto it = map->begin(); it != map->end();) {
      if (!client_names.contains(it->first)) {
        ++it;
        continue;
      }
      // The name and scope are copied out before `erase` destroys the entry; `erase` then hands
      // back the next valid position.
      dropped.emplace_back(it->first, it->second.scope);
      it = map->erase(it);
    }
  }
  return dropped;
}

void add_server(ecs::On<AddMcpServer> event, Connect connect,
                ecs::Query<ecs::Entity, const McpServer&> servers,
                ecs::MessageWriter<Notice> notices, ecs::Commands commands) {
  const std::string& name = event->name;
  // This pass finishes before anything is changed, so a second client server of the same name
  // leaves the first one running.
  for (const auto& [entity, server] : servers) {
    if (server.name == name && server.scope == ServerScope::Client) {
      notices.write(warn(fmt::format(fmt::runtime(client_named_two_notice), name)));
      return;
    }
  }
  for (const auto& [entity, server] : servers) {
    if (server.name != name) continue;
    // Only user and project servers can match here. The despawn is queued ahead of the new
    // server's spawn, so the old entity, with its task and tools, goes before the new one appears.
    commands.entity(entity).despawn();
    notices.write(warn(fmt::format(fmt::runtime(configured_displaced_notice), name, server.scope)));
  }

  std::optional<std::string> reason = check_server_name(name);
  if (!reason) {
    // A bad name takes precedence over a refusal that came with the event. Once neither gives a
    // reason, the variant holds a launch and the `std::get` below is valid.
    if (const auto* refusal = std::get_if<std::string>(&event->server)) reason = *refusal;
  }
  if (!reason) {
    auto started =
        start_server(connect, commands, McpServer{name, json::Value(), ServerScope::Client},
                     server_entity_name(name), std::get<ServerLaunch>(event->server));
    if (started) return;
    reason = without_final_stop(std::move(started.error()));
  }
  notices.write(warn(fmt::format(fmt::runtime(could_not_connect_notice), name, *reason)));
}

void connect_configured(Connect connect, ecs::Query<const McpServer&> servers,
                        ecs::MessageWriter<Notice> notices, ecs::Commands commands) {
  // Approvals come first because loading the files needs their answers; they are moved into the
  // world only after that use.
  approval::Approvals approvals = approval::load_approvals(connect.home->path, connect.root->path);
  LoadedFiles files = load_mcp_files(connect.folders(), approvals.answers);
  commands.insert_resource(std::move(approvals));

  for (std::string& problem : files.problems) {
    notices.write(Notice{std::move(problem), std::nullopt, NoticeLevel::Error});
  }

  // Client servers already in the world win over configured ones. Dropping those names before the
  // lines are collected keeps the user from being asked about a server that will not be used.
  std::set<std::string> client_names;
  for (const McpServer& server : servers) {
    if (server.scope == ServerScope::Client) client_names.insert(server.name);
  }
  for (const auto& [name, scope] : drop_client_named(files, client_names)) {
    notices.write(warn(fmt::format(fmt::runtime(configured_displaced_notice), name, scope)));
  }

  std::vector<std::string> lines;
  for (const auto& [name, entry] : files.servers) {
    if (waits_for_approval(entry))
      lines.push_back(fmt::format("  {}: {}", name, entry_text(entry.written)));
  }
  // Entries set aside are never spawned here, yet they are still asked about, with a remark that
  // the user's own server of that name is in use.
  for (const auto& [name, entry] : files.set_aside) {
    if (waits_for_approval(entry)) {
      lines.push_back(fmt::format("  {} (yours of that name comes first meanwhile): {}", name,
                                  entry_text(entry.written)));
    }
  }

  for (const auto& [name, entry] : files.servers) {
    auto spawned = spawn_configured_server(connect, commands, name, entry);
    // One server that cannot start does not stop the loop; each failure gets its own notice.
    if (!spawned)
      notices.write(Notice{std::move(spawned.error()), std::nullopt, NoticeLevel::Error});
  }

  if (lines.empty()) return;
  std::string joined;
  for (const std::string& line : lines) {
    // The newline goes between lines only, so two waiting servers give one notice with a single
    // break between their lines.
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  notices.write(warn(fmt::format(fmt::runtime(not_approved_notice),
                                 (connect.root->path / ".gantry" / "mcp.json").string(), joined)));
}

}  // namespace gantry_mcp_client
