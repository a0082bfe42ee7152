// The completion types that the reflection registry saves: an agent's reasoning choice
// (`Effort`, `Reasoning`) and a tool's definition (`ToolDefinition`).
//
// Each is registered with its own JSON form both ways (ReflectSerialize / ReflectDeserialize),
// so that whatever saves and restores values through the registry writes exactly the forms of
// reasoning.h and request.h and reads them back with the same failure texts:
//
//   app.register_type<gantry_core::completion::Reasoning>();
//   auto value = ecs::from_json(*registry->get<Reasoning>(), saved);  // boxed Reasoning or error
#pragma once

#include "ecs/reflect.h"
#include "gantry/core/completion/reasoning.h"
#include "gantry/core/completion/request.h"

ECS_TYPE_PATH(gantry_core::completion::Effort);
ECS_TYPE_PATH(gantry_core::completion::Reasoning);
ECS_TYPE_PATH(gantry_core::completion::ToolDefinition);

template <>
struct ecs::Reflect<gantry_core::completion::Effort> {
  static void describe(TypeBuilder<gantry_core::completion::Effort>& type);
};

template <>
struct ecs::Reflect<gantry_core::completion::Reasoning> {
  static void describe(TypeBuilder<gantry_core::completion::Reasoning>& type);
};

template <>
struct ecs::Reflect<gantry_core::completion::ToolDefinition> {
  static void describe(TypeBuilder<gantry_core::completion::ToolDefinition>& type);
};

namespace gantry_core::completion {

// A reading failure as the registry reports it: the reader's text unchanged.
inline ecs::Error registry_error(const json::Error& error) {
  return ecs::Error{error.text()};
}

}  // namespace gantry_core::completion
