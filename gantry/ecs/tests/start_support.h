// What the Start stage tests share: tools and tool calls as a reply brings them, and what an
// effect was answered with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "plugin_test_support.h"

namespace gantry_ecs::stage {

// An object schema with one string property, "path".
json::Value path_schema();

tools::ToolDefinition tool_named(std::string name);

ecs::Entity spawn_tool_call(ecs::World& world, std::optional<ecs::Entity> agent, std::string name,
                            json::Value arguments = json::Value::object());

// The failure kind and message of an effect's outcome; kind 255 when it has none.
std::pair<std::uint8_t, std::string> failure_of(ecs::World& world, ecs::Entity effect);

bool settled_or_gone(ecs::World& world, ecs::Entity e);

}  // namespace gantry_ecs::stage
