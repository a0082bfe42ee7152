// The exit sequence: stopping or keeping the running turns, cancelling their tasks without
// waiting on them for more than a second, and despawning every turn.
#include "gantry/ecs/exit/exit.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "gantry/ecs/inbox/systems.h"
#include "gantry/ecs/tasks.h"

namespace gantry_ecs::turn {

namespace {

void warn(std::string_view step, const ecs::RunSystemError& error) {
  ecs::log(ecs::LogLevel::Warn, exit_log_target, fmt::format("{}{}", step, error.text()));
}

// Polls the cancellations until each has stopped or `limit` has passed since the call; the first
// pass always runs. What is still pending stays in the list. A cancellation whose task had failed
// before it was closed rethrows that failure when polled: its task has stopped all the same.
void wind_down(std::vector<tasks::Running::Cancelling>& pending, std::chrono::milliseconds limit) {
  if (pending.empty()) return;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::erase_if(pending, [](tasks::Running::Cancelling& cancelling) {
      try {
        return cancelling.poll();
      } catch (...) {
        return true;
      }
    });
    if (pending.empty()) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(exit_poll_pause);
  }
}

std::vector<ecs::Entity> running_turns(ecs::World& world) {
  std::vector<ecs::Entity> turns;
  const ecs::QueryState<ecs::Entity, ecs::With<agent::TurnOf>> state(world);
  for (const ecs::Entity turn : state.query(world))
    turns.push_back(turn);
  return turns;
}

}  // namespace

void stop_turns_on_exit(ecs::World& world) {
  // The reason; the first one given stands.
  if (!world.contains_resource<Exiting>()) {
    world.insert_resource(Exiting{std::string(run_ended_text)});
  }
  std::string reason = world.resource<Exiting>().reason;

  // Every task comes off its entity and is cancelled; nothing waits on it here.
  const std::vector<ecs::Entity> owners(world.storage<tasks::Running>().entities().begin(),
                                        world.storage<tasks::Running>().entities().end());
  std::vector<tasks::Running::Cancelling> cancelled;
  for (const ecs::Entity owner : owners) {
    if (!world.contains(owner) || !world.has<tasks::Running>(owner)) continue;
    std::optional<tasks::Running> running = world.take<tasks::Running>(owner);
    if (running) cancelled.push_back(std::move(*running).cancel());
  }

  // The running turns as they stand now: a stop ends a turn in the world at once (it loses
  // `TurnOf`), and the stopped turns are despawned with the others once every running turn goes.
  std::vector<ecs::Entity> turns = running_turns(world);

  // The turns no plugin carries on are stopped; their commands are applied by the run.
  if (auto stopped = world.run_system_cached_with(&stop_for_exit, std::move(reason)); !stopped) {
    warn(stop_failed_warning, stopped.error());
  }

  // Messages still on their way go into their agents' inboxes, so a restart finds them.
  if (auto kept = world.run_system_cached(&inbox::keep_on_the_way); !kept) {
    warn(keep_failed_warning, kept.error());
  }

  // What has not stopped within the second is left cancelled and dropped below.
  wind_down(cancelled, exit_wind_down);

  // The results the tools answered reach the conversations' logs.
  if (auto logged = world.run_system_cached(&log_answered_results); !logged) {
    warn(log_failed_warning, logged.error());
  }

  // Every running turn goes, stopped and carried-on ones alike; a turn's calls go with it.
  for (const ecs::Entity turn : running_turns(world)) {
    if (std::ranges::find(turns, turn) == turns.end()) turns.push_back(turn);
  }
  for (const ecs::Entity turn : turns) {
    if (world.despawn(turn)) continue;
    world.report_error(ecs::Error{fmt::format("entity {} does not exist", turn)},
                       ecs::ErrorContext(ecs::ErrorKind::Command, "ecs::despawn"));
  }
}

void stop_for_exit(ecs::In<std::string> reason,
                   ecs::Query<const agent::TurnOf&, ecs::Without<restore::CarryOn>> turns,
                   Stopper stopper) {
  std::vector<ecs::Entity> agents;
  for (const agent::TurnOf& turn_of : turns)
    agents.push_back(turn_of.agent);
  bool any = false;
  for (const ecs::Entity agent : agents)
    any = stopper.stop(agent, *reason) || any;
  // A failed write stops the log; the log's own writer reports that once.
  if (any) (void)stopper.flush_store();
}

}  // namespace gantry_ecs::turn
