/*
 * Commands recorded through a delayed handle gather in a queue of its own. When the handle is
 * destroyed, that queue is spawned through the parent queue as an entity carrying a DelayedQueue
 * with a due time. apply_delayed_commands later takes out the batches whose time has come and
 * applies them, and next_delayed_due finds the earliest time still waiting.
 */
#include "ecs/commands.h"

#include <algorithm>
#include <atomic>

namespace ecs {

namespace {
std::uint64_t next_delayed_sequence() {
  static std::atomic<std::uint64_t> next{0};
  return next++;
}

Duration elapsed_on_default_clock(const World& world) {
  const Time* time = world.get_resource<Time>();
  return time ? time->elapsed : Duration::zero();
}
}  // namespace

DelayedCommands Commands::delayed(Duration delay) {
  return DelayedCommands(*world_, *queue_, delay);
}

DelayedCommands::DelayedCommands(World& world, CommandQueue& parent, Duration delay)
    : Commands(world, own_), parent_(&parent), delay_(delay) {
  hold_spawns_ = true;
}

DelayedCommands::~DelayedCommands() {
  if (own_.empty()) return;
  DelayedQueue batch{elapsed_on_default_clock(world()) + delay_, next_delayed_sequence(),
                     std::move(own_)};
  // The parent queue is used here, so it has to outlive this handle.
  Commands(world(), *parent_).spawn(std::move(batch));
}

void apply_delayed_commands(World& world) {
  const Duration now = elapsed_on_default_clock(world);
  SparseSet<DelayedQueue>& batches = world.storage<DelayedQueue>();
  std::vector<std::pair<std::pair<Duration, std::uint64_t>, Entity>> due;
  for (const Entity entity : batches.entities()) {
    const DelayedQueue& batch = *batches.get(entity);
    if (batch.due <= now) due.push_back({{batch.due, batch.sequence}, entity});
  }
  // Equal due times fall back to the sequence number, so batches 5 and 3 due together run as 3,
  // then 5.
  std::sort(due.begin(), due.end());
  for (const auto& [order, entity] : due) {
    // An earlier batch may have removed this entity, in which case there is nothing left to apply.
    std::optional<DelayedQueue> batch = world.take<DelayedQueue>(entity);
    world.despawn(entity);
    if (batch) world.apply_commands(batch->commands);
  }
}

std::optional<Duration> next_delayed_due(World& world) {
  std::optional<Duration> earliest;
  SparseSet<DelayedQueue>& batches = world.storage<DelayedQueue>();
  for (const Entity entity : batches.entities()) {
    const Duration due = batches.get(entity)->due;
    if (!earliest || due < *earliest) earliest = due;
  }
  return earliest;
}

}  // namespace ecs
