// Applying a server task's reports to its entity (see apply.h).
#include "gantry/mcp_client/apply.h"

#include <fmt/format.h>

#include <memory>
#include <utility>
#include <vector>

#include "gantry/ecs/tools/calls.h"
#include "gantry/mcp_client/tool_entities.h"

namespace gantry_mcp_client {

namespace {

using gantry_basics::print::Starting;
using gantry_ecs::agent::Notice;
using gantry_ecs::agent::NoticeLevel;
using gantry_ecs::tasks::Done;

void queue_apply_tools(ecs::Commands& commands, ecs::Entity server,
                       std::shared_ptr<McpConnection> link, std::vector<ListedTool> tools,
                       bool after_connecting) {
  // Rebuilding tools needs the whole world, so it waits in the command queue. The lambda is
  // `mutable` so that it can move its captured link and list onward.
  commands.queue([server, link = std::move(link), tools = std::move(tools),
                  after_connecting](ecs::World& world) mutable {
    apply_server_event_command(world, server, std::move(link), std::move(tools), after_connecting);
  });
}

// Marks the server's tools away while it reconnects, or back (`away` false).
void queue_tools_away(ecs::Commands& commands, const std::string& server, bool away) {
  // An empty tool name yields the bare prefix: server "docs" gives "docs__", which begins the name
  // of each of its tools, such as "docs__search".
  commands.queue([prefix = tool_full_name(server, ""), server, away](ecs::World& world) {
    if (!world.contains_resource<gantry_ecs::tools::AwayTools>()) {
      // With no resource there is no mark to clear, so it is created only when a server first goes
      // away.
      if (!away) return;
      world.insert_resource(gantry_ecs::tools::AwayTools{});
    }
    auto& by_prefix = world.resource_ptr<gantry_ecs::tools::AwayTools>()->by_prefix;
    if (away) {
      by_prefix.insert_or_assign(prefix, fmt::format(fmt::runtime(reconnecting_text), server));
    } else {
      by_prefix.erase(prefix);
    }
  });
}

}  // namespace

// Without this, a server removed while reconnecting would leave its prefix marked away for good.
// The name is read from the entity here because the queued command runs after the removal.
void tools_gone_with_server(ecs::On<ecs::Remove, McpServer> trigger,
                            ecs::Query<const McpServer&> servers, ecs::Commands commands) {
  if (auto server = servers.get(trigger.entity())) queue_tools_away(commands, server->name, false);
}

void despawn_server_tools(ecs::World& world, ecs::Entity server) {
  const McpTools* listed = world.get<McpTools>(server);
  if (!listed) return;
  // Copied: each despawn takes its tool out of the list.
  const std::vector<ecs::Entity> tools = listed->entities;
  for (const ecs::Entity tool : tools) {
    // An earlier despawn may have taken this entity along, hence the check.
    if (world.contains(tool)) world.despawn(tool);
  }
}

// Runs once for each report inserted on a server entity. Every branch but the last returns, so
// what remains at the end is a failure.
void apply_event(ecs::On<ecs::Insert, Done<ServerEvent>> trigger,
                 ecs::Query<const McpServer&, ecs::Mut<McpStatus>, const Done<ServerEvent>&,
                            ecs::Opt<const McpLink&>, ecs::Has<Starting>>
                     servers,
                 ecs::Commands commands, ecs::MessageWriter<Notice> notices) {
  const ecs::Entity entity = trigger.entity();
  auto row = servers.get(entity);
  if (!row) return;
  auto&& [server, status, done, link, starting] = *row;
  const std::string& name = server.name;
  const ServerEvent& event = done.value;

  if (event.is<ServerEvent::Connecting>()) {
    status->state = McpState::Connecting;
    return;
  }
  if (const auto* spawned = event.get<ServerEvent::Spawned>()) {
    status->pid = spawned->pid;
    return;
  }
  if (const auto* connected = event.get<ServerEvent::Connected>()) {
    // The queued order matters: the link is on the entity before its tools are built, and the away
    // mark is lifted after that. `last_error` is left standing.
    status->state = McpState::Connected;
    commands.entity(entity).insert(McpLink{connected->link});
    queue_apply_tools(commands, entity, connected->link, connected->tools, true);
    queue_tools_away(commands, name, false);
    commands.entity(entity).remove<Starting>();
    return;
  }
  if (const auto* relisted = event.get<ServerEvent::Relisted>()) {
    // A list that arrives after the link is gone belongs to a connection already lost.
    if (!link) return;
    // A relisting brings only tools, so the link comes from the entity.
    queue_apply_tools(commands, entity, link->connection, relisted->tools, false);
    return;
  }
  if (const auto* failed = event.get<ServerEvent::RelistFailed>()) {
    // The connection still stands, so state, link and the existing tools stay untouched.
    notices.write(Notice{fmt::format(fmt::runtime(relist_failed_notice), name, failed->error),
                         std::nullopt, NoticeLevel::Warn});
    return;
  }
  // `std::get` throws on any other alternative, so a new kind of report needs its own branch above
  // this line.
  const auto& failed = std::get<ServerEvent::Failed>(event.value);
  // The notice is chosen from the state before this report: a lost connection wins over a
  // first attempt that never got a result.
  if (status.read().state == McpState::Connected) {
    notices.write(Notice{fmt::format(fmt::runtime(lost_notice), name, failed.error), std::nullopt,
                         NoticeLevel::Warn});
  } else if (starting) {
    // Later failed retries find the state not Connected and `Starting` gone, so they write no
    // notice: a server that fails five times from the start is announced once.
    notices.write(Notice{fmt::format(fmt::runtime(could_not_connect_notice), name, failed.error),
                         std::nullopt, NoticeLevel::Warn});
  }
  status->last_error = failed.error;
  status->pid.reset();
  status->tools = 0;
  status->state = McpState::Retrying;
  // Taking off `McpLink` closes the connection. The tools go next, and then the prefix is marked
  // away until a later `Connected` clears it.
  commands.entity(entity).remove<McpLink, Starting>();
  commands.queue([entity](ecs::World& world) { despawn_server_tools(world, entity); });
  queue_tools_away(commands, name, true);
}

}  // namespace gantry_mcp_client
