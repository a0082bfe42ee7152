// The tree of agents and the first agent of a run.
//
// A child agent names its parent with `SpawnedBy`; the parent lists its children in `Spawned`,
// in the order their links were made. The list follows the links by itself: a link to the agent
// itself, to an entity that does not exist, or to one of the agent's own descendants (which
// would close a cycle) is refused with a warning and removed again, so the tree stays a tree and
// every walk below an agent ends. Despawning an agent despawns the agents below it.
#pragma once

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"

namespace gantry_ecs::agent {

// Installs the hooks that keep `SpawnedBy` and `Spawned` in agreement.
void install_agent_tree(ecs::World& world);

// Whether `agent` is `ancestor` or lies below it, following `SpawnedBy` upwards.
bool is_at_or_below(const ecs::World& world, ecs::Entity agent, ecs::Entity ancestor);

// The agents below `agent`, breadth first in spawn order, each once; `agent` itself not
// included.
std::vector<ecs::Entity> agents_below(const ecs::World& world, ecs::Entity agent);

}  // namespace gantry_ecs::agent

namespace gantry_ecs {

// Start-up: spawns the agent "agent" when no agent exists (a restored session brings its own).
void spawn_first_agent(ecs::Commands commands,
                       ecs::Query<ecs::Entity, ecs::With<agent::Agent>> agents);

}  // namespace gantry_ecs
