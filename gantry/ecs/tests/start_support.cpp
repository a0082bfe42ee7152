/*
 * Builds the small tools and tool calls the Start stage tests feed into a world, and reads back
 * how an effect ended.
 */
#include "start_support.h"

#include "gantry/ecs/stage/markers.h"

namespace gantry_ecs::stage {

namespace msg = gantry_core::completion::message;

json::Value path_schema() {
  return {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}};
}

tools::ToolDefinition tool_named(std::string name) {
  return tools::ToolDefinition{std::move(name), "A test tool.", path_schema(), {}};
}

ecs::Entity spawn_tool_call(ecs::World& world, std::optional<ecs::Entity> agent, std::string name,
                            json::Value arguments) {
  // Braced initialisers are evaluated left to right, so the call id is built from `name` before
  // `name` is moved from. Swapping the two would leave the id without it.
  tools::ToolRequest request{
      msg::ToolCall{msg::CallId::provider("call-" + name),
                    msg::ToolFunction{std::move(name), std::move(arguments), {}},
                    {}}};
  auto call = world.spawn(std::move(request));
  if (agent) call.insert(ForAgent{*agent});
  return call.id();
}

std::pair<std::uint8_t, std::string> failure_of(ecs::World& world, ecs::Entity effect) {
  const Outcome* outcome = world.get<Outcome>(effect);
  // 255 covers both a missing outcome and a successful one.
  if (!outcome || !outcome->as_failure()) return {255, ""};
  return {failure_kind_number(*outcome->as_failure()), outcome->as_failure()->message};
}

// A settled effect may be despawned, so absence counts as done.
bool settled_or_gone(ecs::World& world, ecs::Entity e) {
  return !world.contains(e) || world.has<Settled>(e);
}

}  // namespace gantry_ecs::stage
