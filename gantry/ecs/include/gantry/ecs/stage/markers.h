// The effect pipeline's components that the task and dispatch machinery reads and writes.
//
// An effect entity is a unit of work moving through the agent loop's stages: `Effect` marks it,
// `Started` says its work was dispatched, `Published` holds what the call's tool context
// published, and `Outcome` is its ready answer or failure, which the settling stages read.
#pragma once

#include <string_view>

#include "gantry/core/serve/served.h"
#include "gantry/core/serve/tool_context.h"

namespace gantry_ecs::stage {

struct Effect {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Effect";
};

struct Started {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Started";
};

struct Settled {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Settled";
};

struct Outcome {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Outcome";
  gantry_core::serve::ReadyOutcome outcome;
  bool operator==(const Outcome&) const = default;
};

struct Published {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Published";
  gantry_core::serve::JsonMap values;
  bool operator==(const Published&) const = default;
};

}  // namespace gantry_ecs::stage
