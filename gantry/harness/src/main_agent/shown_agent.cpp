// Keeping the shown agent on a live agent.
#include "gantry/harness/main_agent/shown_agent.h"

#include <string>

namespace gantry_harness::main_agent {

namespace agent = gantry_ecs::agent;

namespace {

struct Candidate {
  ecs::Entity entity;
  const std::string* id;
  bool spawned;
};

// Agents no other agent spawned first, then by id byte by byte (a prefix first); on equal keys
// the earlier one stays.
bool preferred_over(const Candidate& a, const Candidate& b) {
  if (a.spawned != b.spawned) return !a.spawned;
  return *a.id < *b.id;
}

using AgentRows = ecs::Query<ecs::Entity, const agent::AgentId&, ecs::Has<agent::SpawnedBy>,
                             ecs::With<agent::Agent>>;

std::optional<ecs::Entity> preferred(const AgentRows& agents) {
  std::optional<Candidate> best;
  for (const auto& [entity, id, spawned] : agents) {
    const Candidate candidate{entity, &id.value, spawned};
    if (!best || preferred_over(candidate, *best)) best = candidate;
  }
  if (!best) return std::nullopt;
  return best->entity;
}

}  // namespace

void keep_shown(ecs::ResMut<ShownAgent> shown,
                ecs::Query<ecs::Entity, const agent::AgentId&, ecs::Has<agent::SpawnedBy>,
                           ecs::With<agent::Agent>>
                    agents) {
  const std::optional<ecs::Entity> current = shown.read().agent;
  // A stale reference fails the lookup: a despawned entity, or a reused index of another
  // generation.
  if (current && agents.contains(*current)) return;

  const std::optional<ecs::Entity> chosen = preferred(agents);
  if (chosen == current) return;
  shown->agent = chosen;
}

void install_shown_agent(ecs::App& app) {
  app.init_resource<ShownAgent>();
  app.add_systems(ecs::First{}, ECS_SYSTEM(gantry_harness::main_agent::keep_shown));
}

std::optional<ecs::Entity> shown_agent(const ecs::World& world) {
  const auto* shown = world.get_resource<ShownAgent>();
  if (!shown || !shown->agent || !world.contains(*shown->agent)) return std::nullopt;
  return shown->agent;
}

std::optional<ecs::Entity> main_agent(ecs::World& world) {
  const ecs::QueryState<ecs::Entity, const agent::AgentId&, ecs::Has<agent::SpawnedBy>,
                        ecs::With<agent::Agent>>
      state(world);
  return preferred(state.query(world));
}

}  // namespace gantry_harness::main_agent
