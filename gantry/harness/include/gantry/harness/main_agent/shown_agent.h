// The agent shown to the user: by default the session's main agent, and the agent a picker's
// command runs for when the picker names none. `keep_shown` keeps it on a live agent once per
// frame: a front may point it at any live agent (a subagent too) and it stays there while that
// agent lives; when it names no live agent it moves to the preferred one (an agent no other agent
// spawned, then the smallest id).
#pragma once

#include <optional>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"

namespace gantry_harness::main_agent {

// Not saved with the session. Between a change to the world and the next frame's `First` it may
// still name an agent that is gone: readers treat an entity that no longer exists as none.
struct ShownAgent {
  static constexpr std::string_view type_path = "gantry_harness::main_agent::ShownAgent";
  std::optional<ecs::Entity> agent;
  bool operator==(const ShownAgent&) const = default;
};

// System of `First`. Writes `ShownAgent` only when its value really changes.
void keep_shown(
    ecs::ResMut<ShownAgent> shown,
    ecs::Query<ecs::Entity, const gantry_ecs::agent::AgentId&,
               ecs::Has<gantry_ecs::agent::SpawnedBy>, ecs::With<gantry_ecs::agent::Agent>>
        agents);

// What the pick plugin's build does for the shown agent: `ShownAgent` unless one exists, and
// `keep_shown` in `First` with no condition and no ordering.
void install_shown_agent(ecs::App& app);

// The shown agent when it still exists; none otherwise.
std::optional<ecs::Entity> shown_agent(const ecs::World& world);

// The session's main agent as `keep_shown` prefers it: among the entities with `Agent` and
// `AgentId`, those without `SpawnedBy` first, then the smallest id; none without agents.
std::optional<ecs::Entity> main_agent(ecs::World& world);

}  // namespace gantry_harness::main_agent
