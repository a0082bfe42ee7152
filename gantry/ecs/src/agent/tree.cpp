// The agent tree: `SpawnedBy`/`Spawned` kept as a relationship whose links never close a cycle,
// and the first agent of a run.
#include "gantry/ecs/agent/tree.h"

#include <algorithm>
#include <deque>
#include <vector>

#include <fmt/format.h>

#include "gantry/core/events.h"

namespace gantry_ecs::agent {

namespace {

using Tree = ecs::detail::Relationship<&SpawnedBy::parent, &Spawned::entities>;

// Follows `SpawnedBy` up from `agent`; stops at a root, or at an agent seen before should the
// links already hold a cycle.
template <class WorldLike>
bool reaches(const WorldLike& world, ecs::Entity agent, ecs::Entity ancestor) {
  std::vector<ecs::Entity> seen;
  for (ecs::Entity at = agent;;) {
    if (at == ancestor) return true;
    if (std::ranges::find(seen, at) != seen.end()) return false;
    seen.push_back(at);
    const SpawnedBy* link = world.template get<SpawnedBy>(at);
    if (!link) return false;
    at = link->parent;
  }
}

std::vector<gantry_core::events::Field> agent_field(const ecs::DeferredWorld& world,
                                                    ecs::Entity agent) {
  const AgentId* id = world.get<AgentId>(agent);
  if (!id) return {};
  return {{"agent", id->value}};
}

void on_spawned_by_insert(ecs::DeferredWorld& world, ecs::HookContext context) {
  const ecs::Entity child = context.entity;
  const ecs::Entity parent = world.get<SpawnedBy>(child)->parent;
  // The relationship itself refuses a link to the agent itself or to a missing entity; a link to
  // a descendant is refused the same way, before the parent's list takes the child in.
  if (parent != child && world.contains(parent) && reaches(world, parent, child)) {
    gantry_core::events::emit(
        {gantry_core::events::Level::warn, "gantry_ecs::agent",
         fmt::format("agent {} cannot be spawned by {}, which lies below it; the link is removed",
                     child, parent),
         agent_field(world, child)});
    world.commands().queue([child, parent](ecs::World& w) {
      if (Tree::names(w, child, parent)) w.remove<SpawnedBy>(child);
    });
    return;
  }
  Tree::on_source_insert(world, context);
}

}  // namespace

void install_agent_tree(ecs::World& world) {
  world.component<SpawnedBy>()
      .on_insert(&on_spawned_by_insert)
      .on_discard(&Tree::on_source_discard);
  auto target = world.component<Spawned>();
  world.component_info_mut(target.id()).relationship_target.linked_despawn = true;
  target.on_discard([](ecs::DeferredWorld& w, ecs::HookContext context) {
    Tree::on_target_discard(w, context, true);
  });
  target.on_despawn(&Tree::on_target_despawn);
}

bool is_at_or_below(const ecs::World& world, ecs::Entity agent, ecs::Entity ancestor) {
  return reaches(world, agent, ancestor);
}

std::vector<ecs::Entity> agents_below(const ecs::World& world, ecs::Entity agent) {
  std::vector<ecs::Entity> out;
  std::vector<ecs::Entity> seen{agent};
  std::deque<ecs::Entity> queue{agent};
  while (!queue.empty()) {
    const ecs::Entity at = queue.front();
    queue.pop_front();
    const Spawned* children = world.get<Spawned>(at);
    if (!children) continue;
    for (const ecs::Entity child : children->entities) {
      if (std::ranges::find(seen, child) != seen.end()) continue;
      seen.push_back(child);
      out.push_back(child);
      queue.push_back(child);
    }
  }
  return out;
}

}  // namespace gantry_ecs::agent

namespace gantry_ecs {

void spawn_first_agent(ecs::Commands commands,
                       ecs::Query<ecs::Entity, ecs::With<agent::Agent>> agents) {
  if (!agents.is_empty()) return;
  commands.spawn(ecs::Name("agent"), agent::Agent{});
}

}  // namespace gantry_ecs
