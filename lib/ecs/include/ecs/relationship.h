// Relationships: a source component naming one target entity, and a target component listing
// the sources that name it, in relation order. Hooks keep the two sides in agreement:
//
//   app.relationship<&CallOf::turn, &Calls::entities>({.linked_despawn = true});
//   app.relationship<&TurnOf::agent, &ActiveTurn::turn>();   // single target: at most one source
//
// - Inserting a source that names its own entity, or an entity that does not exist, logs a warning
//   and removes the source component again (queued).
// - Otherwise the source joins the end of the target's list (the list component is created, by a
//   queued command, when the target has none). Inserting the source again moves it to the end.
// - Replacing, removing or despawning a source takes it out of the list at once; a list left
//   empty is removed by a queued command, only if it is still empty when the command runs.
// - Discarding the list (replace, remove, despawn of the target) removes the source component
//   from every source still alive; with linked despawn, despawning the target despawns every
//   source instead (recursively, through their own relationships).
// - A single-target relationship holds one source; a new source takes the place and the previous
//   source loses its source component.
//
// The source component should be immutable, so that it changes only through its hooks.
#pragma once

#include <algorithm>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "ecs/commands.h"
#include "ecs/deferred_world.h"
#include "ecs/log.h"
#include "ecs/world.h"

namespace ecs {

struct RelationshipOptions {
  bool linked_despawn = false;
};

namespace detail {

template <class M>
struct MemberOf;
template <class C, class F>
struct MemberOf<F C::*> {
  using Class = C;
  using Field = F;
};

template <auto SourceField, auto TargetField>
struct Relationship {
  using Source = typename MemberOf<decltype(SourceField)>::Class;
  using Target = typename MemberOf<decltype(TargetField)>::Class;
  using List = typename MemberOf<decltype(TargetField)>::Field;
  static constexpr bool single = std::is_same_v<List, Entity>;
  static_assert(std::is_same_v<typename MemberOf<decltype(SourceField)>::Field, Entity>,
                "the source field is one Entity");
  static_assert(single || std::is_same_v<List, std::vector<Entity>>,
                "the target field is an Entity or a std::vector<Entity>");
  static_assert(std::is_default_constructible_v<Target>, "the target component needs a default");

  static Entity target_of(const Source& source) { return source.*SourceField; }

  static bool names(World& world, Entity source, Entity target) {
    const Source* value = world.get<Source>(source);
    return value && target_of(*value) == target;
  }

  static bool is_empty(const Target& target) {
    if constexpr (single) {
      return (target.*TargetField).is_placeholder();
    } else {
      return (target.*TargetField).empty();
    }
  }

  // Adds `source` to an existing target component, at the end.
  static void link(DeferredWorld& world, Mut<Target> target, Entity target_entity, Entity source) {
    if constexpr (single) {
      const Entity previous = (*target).*TargetField;
      if (previous != source && !previous.is_placeholder()) {
        world.commands().queue([previous, target_entity](World& w) {
          if (names(w, previous, target_entity)) w.remove<Source>(previous);
        });
      }
      (*target).*TargetField = source;
    } else {
      std::vector<Entity>& list = (*target).*TargetField;
      std::erase(list, source);
      list.push_back(source);
    }
  }

  static void queue_removal_if_empty(DeferredWorld& world, Entity target) {
    world.commands().queue([target](World& w) {
      const Target* value = w.get<Target>(target);
      if (value && is_empty(*value)) w.remove<Target>(target);
    });
  }

  static void on_source_insert(DeferredWorld& world, HookContext context) {
    const Entity source = context.entity;
    const Entity target = target_of(*world.get<Source>(source));
    if (target == source || !world.contains(target)) {
      log_warn(fmt::format(
          "The `{}` relationship on entity {} relates to itself or to an entity that does not "
          "exist; it has been removed",
          type_path<Source>(), source));
      world.commands().queue([source, target](World& w) {
        if (names(w, source, target)) w.remove<Source>(source);
      });
      return;
    }
    if (Mut<Target> existing = world.get_mut<Target>(target)) {
      link(world, existing, target, source);
      return;
    }
    world.commands().queue([source, target](World& w) {
      if (!w.contains(target) || !names(w, source, target)) return;
      if (Mut<Target> existing = w.get_mut<Target>(target)) {
        DeferredWorld deferred(w);
        link(deferred, existing, target, source);
        return;
      }
      Target created{};
      if constexpr (single) {
        created.*TargetField = source;
      } else {
        (created.*TargetField).push_back(source);
      }
      w.insert(target, std::move(created));
    });
  }

  static void on_source_discard(DeferredWorld& world, HookContext context) {
    const Entity source = context.entity;
    const Entity target = target_of(*world.get<Source>(source));
    Mut<Target> existing = world.get_mut<Target>(target);
    if (!existing) return;
    if constexpr (single) {
      if (existing.read().*TargetField != source) return;
      (*existing).*TargetField = Entity::placeholder();
    } else {
      const std::vector<Entity>& list = existing.read().*TargetField;
      if (std::find(list.begin(), list.end(), source) == list.end()) return;
      std::erase((*existing).*TargetField, source);
    }
    if (is_empty(existing.read())) queue_removal_if_empty(world, target);
  }

  static std::vector<Entity> sources_of(const Target& target) {
    if constexpr (single) {
      if ((target.*TargetField).is_placeholder()) return {};
      return {target.*TargetField};
    } else {
      return target.*TargetField;
    }
  }

  static void on_target_discard(DeferredWorld& world, HookContext context, bool linked) {
    // With linked despawn the despawn hook takes the sources along; unlinking them first would
    // only produce a removal per source that finds nothing to do.
    if (context.cause == Cause::Despawn && linked) return;
    const Entity target = context.entity;
    for (const Entity source : sources_of(*world.get<Target>(target))) {
      if (!world.contains(source)) {
        log_warn(fmt::format("The `{}` list on entity {} names {}, which no longer exists",
                             type_path<Target>(), target, source));
        continue;
      }
      world.commands().queue([source, target](World& w) {
        if (names(w, source, target)) w.remove<Source>(source);
      });
    }
  }

  // Each source's despawn is a command that does not flush: what it sets off (its own sources'
  // despawns) runs right after it from the queue being applied, so a long chain does not nest.
  static void on_target_despawn(DeferredWorld& world, HookContext context) {
    for (const Entity source : sources_of(*world.get<Target>(context.entity))) {
      world.commands().queue([source](World& w) { w.despawn_without_flush(source); });
    }
  }
};

}  // namespace detail

// Installs the hooks of a relationship on its source and target components.
template <auto SourceField, auto TargetField>
void add_relationship(World& world, RelationshipOptions options = {}) {
  using R = detail::Relationship<SourceField, TargetField>;
  world.component<typename R::Source>()
      .on_insert(&R::on_source_insert)
      .on_discard(&R::on_source_discard);
  auto target = world.component<typename R::Target>();
  world.component_info_mut(target.id()).relationship_target.linked_despawn = options.linked_despawn;
  const bool linked = options.linked_despawn;
  target.on_discard([linked](DeferredWorld& w, HookContext context) {
    R::on_target_discard(w, context, linked);
  });
  if (linked) target.on_despawn(&R::on_target_despawn);
}

}  // namespace ecs
