// An agent's title, such as a subagent's task, which names it in views. Whoever spawns a titled
// agent puts it there; the session log saves it on every change as a string under the stable key
// "gantry::title" (its reflected type path).
#pragma once

#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "ecs/reflect.h"

namespace gantry_harness::agent_title {

struct AgentTitle {
  static constexpr std::string_view type_path = "gantry::title";
  std::string text;
  bool operator==(const AgentTitle&) const = default;
};

// Registers the reflection of `AgentTitle` (a saved component), so that the session log's finish
// step adds its logger. Call from a plugin's build, before the session log plugin finishes.
void register_agent_title(ecs::App& app);

}  // namespace gantry_harness::agent_title

template <>
struct ecs::Reflect<gantry_harness::agent_title::AgentTitle> {
  static void describe(TypeBuilder<gantry_harness::agent_title::AgentTitle>& type);
};
