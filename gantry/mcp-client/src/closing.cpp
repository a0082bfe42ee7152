// Closing links, ended tasks and the exit (see closing.h).
#include "gantry/mcp_client/closing.h"

#include <memory>
#include <utility>
#include <vector>

#include "async/task.h"
#include "gantry/mcp_calls/connection.h"
#include "gantry/mcp_client/starting.h"

namespace gantry_mcp_client {

namespace {

// Taking the shared pointer by value lets the coroutine keep the connection alive until the close
// is done, even though the link that held it is gone by then.
asio::awaitable<void> close_connection(std::shared_ptr<McpConnection> connection) {
  co_await gantry_mcp_calls::close(*connection);
}

}  // namespace

void close_link(ecs::On<ecs::Remove, McpLink> trigger, ecs::Query<const McpLink&> links,
                ecs::Opt<ecs::Res<gantry_harness::services::AsyncRuntime>> runtime) {
  if (!runtime || !runtime->runtime) return;
  auto link = links.get(trigger.entity());
  if (!link || !link->connection) return;
  // The close runs as a detached task because this handler cannot wait for it. With no runtime or
  // no connection the function has already returned.
  async::spawn<void>(runtime->runtime, close_connection(link->connection)).detach();
}

void server_task_ended(ecs::On<ecs::Remove, gantry_ecs::tasks::Running> trigger,
                       ecs::Query<ecs::Has<McpServer>> servers, ecs::Commands commands) {
  auto is_server = servers.get(trigger.entity());
  // Tasks run on other entities too, so one without McpServer keeps its components.
  if (!is_server || !*is_server) return;
  commands.entity(trigger.entity()).try_remove<gantry_basics::print::Starting>();
}

void kill_on_exit(ecs::Res<Groups> groups) {
  close_groups(*groups->record);
}

void release_servers(ecs::World& world, std::chrono::steady_clock::duration wait) {
  std::vector<ecs::Entity> servers;
  {
    // The entities are gathered first because taking Running off them below changes the very set
    // this query walks.
    ecs::QueryState<ecs::Entity, ecs::With<McpServer>, ecs::With<gantry_ecs::tasks::Running>> query(
        world);
    for (const ecs::Entity entity : query.query(world))
      servers.push_back(entity);
  }
  std::vector<gantry_ecs::tasks::Running::Cancelling> stopping;
  for (const ecs::Entity entity : servers) {
    // Every task is told to stop before the first wait, so they wind down side by side.
    auto running = world.take<gantry_ecs::tasks::Running>(entity);
    if (running) stopping.push_back(std::move(*running).cancel());
  }
  // One deadline serves all tasks: with a wait of 2 s and three slow servers, the loop waits about
  // 2 s in all and not 6. Once it has passed, `left` is negative and is raised to zero, so the
  // remaining tasks are looked at without further waiting.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (auto& task : stopping) {
    const auto left = deadline - std::chrono::steady_clock::now();
    try {
      (void)task.wait_for(std::max(left, std::chrono::steady_clock::duration::zero()));
    } catch (...) {
      // A task that had failed has let go of its server all the same; the exit goes on.
    }
  }
}

void release_servers_on_exit(ecs::World& world) {
  release_servers(world, server_release_wait);
}

}  // namespace gantry_mcp_client
