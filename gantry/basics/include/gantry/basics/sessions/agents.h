// The agent the user looks at, and the columns of an agent's line in an agent list.
//
// A column is an entity of its own with an `AgentColumn` and a `ColumnOf` naming its agent; the
// agent lists its columns in `AgentColumns`, and despawning the agent despawns them. Columns
// follow the agent's name, model and state, ordered by tag; an empty text or a disabled entity
// leaves a column out. Only `ShownId` is saved with the session (as a JSON string).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"

namespace gantry_basics::sessions::agents {

// The id of the agent the user looks at; empty for the main agent.
struct ShownId {
  static constexpr std::string_view type_path = "gantry_basics::sessions::agents::ShownId";
  std::string value;
  bool operator==(const ShownId&) const = default;
};

// One column of an agent's line in an agent list.
struct AgentColumn {
  static constexpr std::string_view type_path = "gantry_basics::sessions::agents::AgentColumn";
  std::string tag;
  std::string text;
  bool operator==(const AgentColumn&) const = default;
};

// On a column entity: the agent whose line it belongs to. Only ever inserted or replaced whole.
struct ColumnOf {
  static constexpr bool immutable = true;
  static constexpr std::string_view type_path = "gantry_basics::sessions::agents::ColumnOf";
  ecs::Entity agent;
  bool operator==(const ColumnOf&) const = default;
};

// On an agent: its column entities, kept by the world as columns come and go.
struct AgentColumns {
  static constexpr std::string_view type_path = "gantry_basics::sessions::agents::AgentColumns";
  std::vector<ecs::Entity> entities;
  bool operator==(const AgentColumns&) const = default;
};

}  // namespace gantry_basics::sessions::agents

template <>
struct ecs::Reflect<gantry_basics::sessions::agents::ShownId> {
  static void describe(TypeBuilder<gantry_basics::sessions::agents::ShownId>& type);
};
template <>
struct ecs::Reflect<gantry_basics::sessions::agents::AgentColumn> {
  static void describe(TypeBuilder<gantry_basics::sessions::agents::AgentColumn>& type);
};
template <>
struct ecs::Reflect<gantry_basics::sessions::agents::ColumnOf> {
  static void describe(TypeBuilder<gantry_basics::sessions::agents::ColumnOf>& type);
};
template <>
struct ecs::Reflect<gantry_basics::sessions::agents::AgentColumns> {
  static void describe(TypeBuilder<gantry_basics::sessions::agents::AgentColumns>& type);
};
