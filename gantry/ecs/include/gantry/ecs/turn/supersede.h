// Followers of supersession: a plugin that marks its own effects with a component T, and acts on
// T when the effect settles, registers `follow_successor<T>` once. When an effect carrying T is
// superseded, T moves whole to the successor, together with the effect's place as a hold, so the
// marker and what the effect held stay with the effect whose outcome is applied.
//
//   add_successor_follower<Summarizing>(app);
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "ecs/ecs.h"
#include "gantry/ecs/stage/markers.h"

namespace gantry_ecs::stage {

// Moves T (and the hold) from `superseded` to `successor`; `held` is what `superseded` held.
// The held effect gains the successor as a hold before it loses the superseded one.
template <class T>
void move_to_successor(ecs::World& world, ecs::Entity successor, ecs::Entity superseded,
                       std::optional<ecs::Entity> held) {
  if (!world.contains(successor)) return;
  if (held) world.insert(successor, HoldOf{*held});
  if (!world.contains(superseded)) return;
  std::optional<T> value = world.take<T>(superseded);
  if (held && world.has<HoldOf>(superseded)) world.remove<HoldOf>(superseded);
  if (value && world.contains(successor)) world.insert(successor, std::move(*value));
}

// Observer of the addition of `SupersededBy`: queues the move of T for an effect that carries it.
template <class T>
void follow_successor(
    ecs::On<ecs::Add, SupersededBy> added,
    ecs::Query<const SupersededBy&, ecs::Opt<const HoldOf&>, ecs::With<T>> effects,
    ecs::Commands commands) {
  const ecs::Entity superseded = added.entity();
  auto row = effects.get(superseded);
  if (!row) return;
  const auto& [by, hold] = *row;
  const ecs::Entity successor = by.successor;
  const std::optional<ecs::Entity> held =
      hold ? std::optional<ecs::Entity>(hold->held) : std::nullopt;
  commands.queue([successor, superseded, held](ecs::World& world) {
    move_to_successor<T>(world, successor, superseded, held);
  });
}

// Registers the follower of T as a global observer.
template <class T>
void add_successor_follower(ecs::App& app) {
  app.add_observer(ecs::observer(&follow_successor<T>, "gantry_ecs::stage::follow_successor"));
}

}  // namespace gantry_ecs::stage
