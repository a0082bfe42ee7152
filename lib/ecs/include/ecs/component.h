// Component types and what the world knows about each: its id, type path, storage, hooks,
// observers and required components.
//
// Any movable type is a component. Per type the world can hold hooks, which run inside the world
// operation that adds, inserts, discards (an old value leaving on replace, remove or despawn),
// removes or despawns the component. Hooks receive a `DeferredWorld`: they may read and write
// component values and resources and queue commands, but not add or remove components themselves.
// Hooks must not throw: the operation that runs them would stop half-done. Work that can fail
// belongs in a queued command or an observer, whose failures reach the error handler.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/entity.h"
#include "ecs/storage.h"
#include "ecs/type_path.h"

namespace ecs {

class World;
class DeferredWorld;
struct ObserverData;

using ComponentId = std::uint32_t;

namespace detail {
ComponentId next_component_id();
std::uint32_t next_resource_id();
}  // namespace detail

// Dense per-process id of a component type, the same in every world.
template <class T>
ComponentId component_id() {
  static const ComponentId id = detail::next_component_id();
  return id;
}

// The lifecycle events, in the order a component meets them.
enum class Lifecycle : std::uint8_t { Add, Insert, Discard, Remove, Despawn };
inline constexpr std::size_t lifecycle_count = 5;

// Why a hook runs; lets a discard hook tell a replacement from a removal or a despawn.
enum class Cause : std::uint8_t { Insert, Replace, Remove, Despawn };

struct HookContext {
  Entity entity;
  ComponentId component = 0;
  Cause cause = Cause::Insert;
};

using Hook = std::function<void(DeferredWorld&, HookContext)>;

// A component that another one requires: added with its default when the entity lacks it.
struct RequiredComponent {
  ComponentId id = 0;
  // Writes the default value into storage without running hooks (the insertion runs them).
  std::function<void(World&, Entity)> write_default;
};

struct RelationshipTargetInfo {
  bool linked_despawn = false;
};

struct ComponentInfo {
  ComponentId id = 0;
  std::string_view path;
  bool immutable = false;
  std::array<std::vector<Hook>, lifecycle_count> hooks;
  std::array<std::vector<std::shared_ptr<ObserverData>>, lifecycle_count> observers;
  std::vector<RequiredComponent> required;
  RelationshipTargetInfo relationship_target;

  bool reacts_to(Lifecycle event) const {
    const auto i = static_cast<std::size_t>(event);
    return !hooks[i].empty() || !observers[i].empty();
  }
  bool reacts_to_anything() const {
    for (std::size_t i = 0; i < lifecycle_count; ++i) {
      if (!hooks[i].empty() || !observers[i].empty()) return true;
    }
    return false;
  }
};

// The name component: a display name for an entity ("retry wait", "agent").
struct Name {
  static constexpr std::string_view type_path = "ecs::Name";
  std::string value;

  Name() = default;
  Name(std::string text) : value(std::move(text)) {}  // NOLINT: implicit by design
  Name(const char* text) : value(text) {}             // NOLINT
  const std::string& as_str() const { return value; }
  bool operator==(const Name&) const = default;
};

// Marker that hides an entity from every query that does not mention `Disabled` itself.
struct Disabled {
  static constexpr std::string_view type_path = "ecs::Disabled";
};

// Marker of the library's own entities (observers, registered one-shot systems, delayed command
// batches): hidden from every query that does not mention `Internal`, and not counted by
// `World::entity_count`.
struct Internal {
  static constexpr std::string_view type_path = "ecs::Internal";
};

}  // namespace ecs
