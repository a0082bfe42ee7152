// The parent/child hierarchy: one relationship with linked despawn, installed in every world.
//
//   const Entity child = commands.spawn(Effect{...}, ChildOf{parent}).id();
//   if (const ChildOf* up = world.get<ChildOf>(effect)) read(up->parent);
//   for (const Entity child : world.get<Children>(parent)->entities) ...
//
// `ChildOf` on a child names its parent; `Children` on the parent lists its children in the order
// they were linked, and is kept by the relationship's hooks (never edit it by hand). Inserting
// another `ChildOf` moves the child; removing it unlinks the child; despawning a parent despawns
// its children, and theirs in turn. A `ChildOf` naming the child itself or an entity that does
// not exist is refused with a warning and removed.
#pragma once

#include <string_view>
#include <vector>

#include "ecs/entity.h"

namespace ecs {

struct ChildOf {
  static constexpr std::string_view type_path = "ecs::ChildOf";
  // Changes only by being inserted again, so that the parent's list always follows.
  static constexpr bool immutable = true;
  Entity parent;

  bool operator==(const ChildOf&) const = default;
};

struct Children {
  static constexpr std::string_view type_path = "ecs::Children";
  std::vector<Entity> entities;

  bool operator==(const Children&) const = default;
};

}  // namespace ecs
