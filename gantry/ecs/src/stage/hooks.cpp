// The hooks of the stage components: effect ids and parents, ending codes, records of effects
// that vanish unsettled, the moves that wake the loop, and the three relations.
#include "gantry/ecs/stage/hooks.h"

#include "gantry/ecs/effects.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/stage/passes.h"
#include "gantry/ecs/stage/record.h"
#include "gantry/ecs/tasks.h"
#include "gantry/ecs/turn/components.h"

// The reflected stage types: the markers and the relation components, for inspection.
template <>
struct ecs::Reflect<gantry_ecs::stage::Admitted> {
  // The three markers carry no data, so a default value is all a reader of the reflected type
  // needs to make one.
  static void describe(TypeBuilder<gantry_ecs::stage::Admitted>& type) {
    type.doc("an effect taken into the agent loop by the Admit stage")
        .no_fields()
        .component()
        .default_value();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::stage::Waiting> {
  static void describe(TypeBuilder<gantry_ecs::stage::Waiting>& type) {
    type.doc("a call that waits for an earlier conflicting call of its reply")
        .no_fields()
        .component()
        .default_value();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::stage::Settled> {
  static void describe(TypeBuilder<gantry_ecs::stage::Settled>& type) {
    type.doc("an effect whose result is final and whose record went out; despawned next frame")
        .no_fields()
        .component()
        .default_value();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::stage::ForAgent> {
  // Unlike the markers, the relation components give no default value, since one without a target
  // entity would mean nothing.
  static void describe(TypeBuilder<gantry_ecs::stage::ForAgent>& type) {
    type.doc("the agent an effect or a turn works for")
        .element(&gantry_ecs::stage::ForAgent::agent, "the agent entity")
        .component();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::stage::AgentWork> {
  // This is the list side of `ForAgent`. The relationship registered below pairs the two, so the
  // list follows from the `ForAgent` components and isn't a second place to edit. `Holds` and
  // `Supersedes` stand in the same way to `HoldOf` and `SupersededBy`.
  static void describe(TypeBuilder<gantry_ecs::stage::AgentWork>& type) {
    type.doc("the effects and turns that work for this agent, in the order they were related")
        .element(&gantry_ecs::stage::AgentWork::entities)
        .component();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::stage::HoldOf> {
  static void describe(TypeBuilder<gantry_ecs::stage::HoldOf>& type) {
    type.doc("a hold: keeps the held effect from starting and from settling")
        .element(&gantry_ecs::stage::HoldOf::held, "the held entity")
        .component();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::stage::Holds> {
  static void describe(TypeBuilder<gantry_ecs::stage::Holds>& type) {
    type.doc("the holds on this entity, in the order they were placed")
        .element(&gantry_ecs::stage::Holds::entities)
        .component();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::stage::SupersededBy> {
  static void describe(TypeBuilder<gantry_ecs::stage::SupersededBy>& type) {
    type.doc("the effect that replaces this one; it never starts and settles as superseded")
        .element(&gantry_ecs::stage::SupersededBy::successor, "the successor")
        .component();
  }
};
template <>
struct ecs::Reflect<gantry_ecs::stage::Supersedes> {
  static void describe(TypeBuilder<gantry_ecs::stage::Supersedes>& type) {
    type.doc("the effects this one replaces, in the order they were related")
        .element(&gantry_ecs::stage::Supersedes::entities)
        .component();
  }
};

namespace gantry_ecs::stage {

namespace {

// Everything is read from the world before the mutable access to the effect is taken. Without the
// `Effects` resource the effect keeps the id it came with; with it, the counter's next number
// replaces that id.
void on_effect_added(ecs::DeferredWorld& world, ecs::HookContext context) {
  const auto* effects = world.get_resource<effects::Effects>();
  const std::optional<std::uint64_t> id =
      effects ? std::optional(effects->counter.next()) : std::nullopt;
  std::optional<std::uint64_t> parent;
  // Only the direct parent entity is looked at. A child of an entity whose effect has id 7 gets
  // parent 7; if that entity has no `Effect`, the parent stays empty even when a grandparent has
  // one.
  if (const auto* child_of = world.get<ecs::ChildOf>(context.entity)) {
    if (const Effect* parent_effect = world.get<Effect>(child_of->parent)) {
      parent = parent_effect->id;
    }
  }
  ecs::Mut<Effect> effect = world.get_mut<Effect>(context.entity);
  if (id) effect->id = *id;
  // A parent set by whoever made the effect wins over the one found through `ChildOf`.
  if (!effect->parent) effect->parent = parent;
  note_move(world, "gantry_ecs::stage::Effect", context.entity);
}

// Writes the record of an effect that goes away without having settled. A settled one returns
// early, or it would be recorded twice. The ending passed here overrides the effect's own code
// even when it has an outcome. Without an `Effects` resource or a request to name, `record_effect`
// gives nothing and no message is written.
void on_effect_removed(ecs::DeferredWorld& world, ecs::HookContext context) {
  if (world.contains(context.entity) && world.has<Settled>(context.entity)) return;
  std::optional<EffectRecord> record = record_effect(world, context.entity, ending_without_own);
  if (record) world.write_message(EffectRecorded{std::move(*record)});
}

// The first outcome fixes the ending code; later ones leave it alone and set the flag that makes
// `build` fill in the earlier outcome. With `Started` and `Running` present the code is
// `ending_while_running`, with `Started` alone `ending_after_start`, and with neither
// `ending_before_start`.
void on_outcome_inserted(ecs::DeferredWorld& world, ecs::HookContext context) {
  if (world.has<Effect>(context.entity)) {
    const bool first = !world.get<Effect>(context.entity)->ending.has_value();
    ecs::Mut<Effect> effect = world.get_mut<Effect>(context.entity);
    if (first) {
      std::uint8_t code = ending_before_start;
      // `Running` is looked at only once `Started` is found, so an effect without `Started` counts
      // as ended before its start whatever else it carries.
      if (world.has<Started>(context.entity)) {
        code =
            world.has<tasks::Running>(context.entity) ? ending_while_running : ending_after_start;
      }
      effect->ending = code;
      const Outcome& first = *world.get<Outcome>(context.entity);
      // A turn call keeps the reduced reply here, the same form its record takes, so `build` can
      // use it as it is.
      effect->first_outcome = world.has<turn::TurnCall>(context.entity)
                                  ? Outcome{turn_call_record_outcome(first.outcome)}
                                  : first;
    } else {
      // `first_outcome` isn't touched, so after a third outcome the record still shows the first
      // as the earlier one, not the second.
      effect->outcome_replaced = true;
    }
  }
  note_move(world, "gantry_ecs::stage::Outcome", context.entity);
}

// The hook keeps a view of the path, not a copy, so the text must outlive the hook. The string
// literals passed below do.
template <class T>
ecs::Hook moves(std::string_view path) {
  return [path](ecs::DeferredWorld& world, ecs::HookContext context) {
    note_move(world, path, context.entity);
  };
}

}  // namespace

void register_stage_components(ecs::App& app) {
  ecs::World& world = app.world();
  world.component<Effect>()
      .require<Decision>()
      .on_add(&on_effect_added)
      .on_remove(&on_effect_removed);
  world.component<EffectRequest>().require<Effect>();
  // This is an insert hook, not an add hook, because it must also run when an outcome replaces
  // another; that is how `outcome_replaced` gets set.
  world.component<Outcome>().on_insert(&on_outcome_inserted);
  world.component<Admitted>().on_add(moves<Admitted>("gantry_ecs::stage::Admitted"));
  world.component<Started>().on_add(moves<Started>("gantry_ecs::stage::Started"));
  // For `Waiting` the removal counts as the move, since the end of the wait is what gives later
  // stages something to do.
  world.component<Waiting>().on_remove(moves<Waiting>("gantry_ecs::stage::Waiting"));
  world.component<Settled>().on_add(moves<Settled>("gantry_ecs::stage::Settled"));

  // Effects, turns and holds are tied to the life of the entity they point at. Supersession is
  // registered without `linked_despawn`, so the replaced effect isn't tied to its successor in
  // that way.
  app.relationship<&ForAgent::agent, &AgentWork::entities>({.linked_despawn = true});
  app.relationship<&HoldOf::held, &Holds::entities>({.linked_despawn = true});
  app.relationship<&SupersededBy::successor, &Supersedes::entities>();
  // Registered after the relations' own hooks, so a release is noted once the hold has left the
  // list, and a supersession once it was added.
  world.component<HoldOf>().on_remove(moves<HoldOf>("gantry_ecs::stage::HoldOf"));
  world.component<SupersededBy>().on_add(moves<SupersededBy>("gantry_ecs::stage::SupersededBy"));

  app.register_type<Admitted>()
      .register_type<Waiting>()
      .register_type<Settled>()
      .register_type<ForAgent>()
      .register_type<AgentWork>()
      .register_type<HoldOf>()
      .register_type<Holds>()
      .register_type<SupersededBy>()
      .register_type<Supersedes>();
  // `on_effect_removed` writes this message, so it belongs with the registration of that hook.
  app.add_message<EffectRecorded>();
}

}  // namespace gantry_ecs::stage
