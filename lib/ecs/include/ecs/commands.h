// Commands: deferred world operations queued by systems, hooks and observers.
//
// A system's commands run right after the system; those of hooks and observers at the end of the
// world operation that ran them. Each applied command is followed by the commands its own hooks
// and observers queued (and what those queue), before the next command runs, so relationship
// lists follow spawn order and a link is made before a later command of the same batch despawns.
//
// Failures go to the world's error handler as kind "command": an insert, remove or despawn
// naming an entity that no longer exists fails; the `try_` forms and `insert_if_new` on a live
// entity stay silent.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "ecs/command_queue.h"
#include "ecs/time.h"
#include "ecs/world.h"

namespace ecs {

class Commands;
class DelayedCommands;

namespace detail {

template <class... Ts>
std::string type_list() {
  std::string out;
  ((out += out.empty() ? "" : ", ", out += type_path<Ts>()), ...);
  return out;
}

template <class... Cs>
std::string insert_name() {
  return "ecs::insert<" + type_list<Cs...>() + ">";
}
template <class... Cs>
std::string remove_name() {
  return "ecs::remove<" + type_list<Cs...>() + ">";
}
inline std::string despawn_name() {
  return "ecs::despawn";
}
inline std::string spawn_name() {
  return "ecs::spawn";
}
inline std::string entity_queue_name() {
  return "ecs::entity_command";
}
inline std::string queue_name() {
  return "ecs::command";
}
inline std::string write_message_name() {
  return "ecs::write_message";
}
template <class E>
std::string trigger_name() {
  return "ecs::trigger<" + std::string(type_path<E>()) + ">";
}

inline Error missing_entity(Entity entity) {
  return Error{fmt::format("entity {} does not exist", entity)};
}

// Wraps `void(World&)` and `Result(World&)` callables alike.
template <class F>
Result call_world_command(F& f, World& world) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&, World&>>) {
    f(world);
    return {};
  } else {
    return f(world);
  }
}

}  // namespace detail

// A batch of commands waiting for the default clock (`Time`) to reach `due`, kept on an entity.
struct DelayedQueue {
  static constexpr std::string_view type_path = "ecs::DelayedQueue";
  Duration due{};
  std::uint64_t sequence = 0;  // orders batches with the same due time
  CommandQueue commands;
};

class EntityCommands {
 public:
  EntityCommands(Commands& commands, Entity entity) : commands_(&commands), entity_(entity) {}

  Entity id() const { return entity_; }
  Commands& commands() const { return *commands_; }

  template <class... Cs>
  EntityCommands& insert(Cs&&... components) {
    return push_insert<true, InsertMode::Replace>(std::forward<Cs>(components)...);
  }
  template <class... Cs>
  EntityCommands& try_insert(Cs&&... components) {
    return push_insert<false, InsertMode::Replace>(std::forward<Cs>(components)...);
  }
  template <class... Cs>
  EntityCommands& insert_if_new(Cs&&... components) {
    return push_insert<true, InsertMode::Keep>(std::forward<Cs>(components)...);
  }
  template <class... Cs>
  EntityCommands& remove() {
    return push_remove<true, Cs...>();
  }
  template <class... Cs>
  EntityCommands& try_remove() {
    return push_remove<false, Cs...>();
  }
  void despawn() { push_despawn<true>(); }
  void try_despawn() { push_despawn<false>(); }

  // Runs `f(EntityWorldMut)` with exclusive access; an entity gone by then is an error.
  // `f` may return void or Result.
  template <class F>
  EntityCommands& queue(F&& f);

 private:
  template <bool Report, InsertMode Mode, class... Cs>
  EntityCommands& push_insert(Cs&&... components);
  template <bool Report, class... Cs>
  EntityCommands& push_remove();
  template <bool Report>
  void push_despawn();

  Commands* commands_;
  Entity entity_;
};

class Commands {
 public:
  Commands(World& world, CommandQueue& queue) : world_(&world), queue_(&queue) {}

  // Reserves an id at once; the entity and its components appear when the command is applied
  // (the id is live from the next flush, or, for delayed commands, from when the batch runs).
  template <class... Cs>
  EntityCommands spawn(Cs&&... components) {
    const bool held = hold_spawns_;
    const Entity entity = held ? world_->reserve_held_entity() : world_->reserve_entity();
    if (held || sizeof...(Cs) > 0) {
      push({[entity, held,
             bundle = std::tuple<std::decay_t<Cs>...>(std::forward<Cs>(components)...)](
                World& world) mutable -> Result {
              if (held) world.spawn_reserved(entity);
              if (!world.contains(entity)) return std::unexpected(detail::missing_entity(entity));
              if constexpr (sizeof...(Cs) > 0) {
                std::apply([&](auto&&... values) { world.insert(entity, std::move(values)...); },
                           std::move(bundle));
              }
              return {};
            },
            &detail::spawn_name});
    }
    return EntityCommands(*this, entity);
  }
  // No check now: commands on an entity that is gone when they run report an error.
  EntityCommands entity(Entity entity) { return EntityCommands(*this, entity); }

  // A closure over the whole world; may return void or Result.
  template <class F>
  void queue(F&& f) {
    push({[f = std::forward<F>(f)](World& world) mutable -> Result {
            return detail::call_world_command(f, world);
          },
          &detail::queue_name});
  }
  template <class E>
  void trigger(E event) {
    push({[event = std::move(event)](World& world) mutable -> Result {
            world.trigger(std::move(event));
            return {};
          },
          &detail::trigger_name<E>});
  }
  template <class M>
  void write_message(M message) {
    push({[message = std::move(message)](World& world) mutable -> Result {
            world.write_message(std::move(message));
            return {};
          },
          &detail::write_message_name});
  }
  template <class R>
  void insert_resource(R value) {
    queue([value = std::move(value)](World& world) mutable {
      world.insert_resource(std::move(value));
    });
  }
  template <class R>
  void init_resource() {
    queue([](World& world) { world.init_resource<R>(); });
  }
  template <class R>
  void remove_resource() {
    queue([](World& world) { world.remove_resource<R>(); });
  }
  // Runs a registered one-shot system (and applies its commands); a failure is reported.
  template <class In, class Out>
  void run_system(SystemId<In, Out> id) {
    queue([id](World& world) -> Result {
      auto result = world.run_system(id);
      if (!result) return fail(result.error().text());
      return {};
    });
  }
  template <class In, class Out, class Arg>
  void run_system_with(SystemId<In, Out> id, Arg input) {
    queue([id, input = std::move(input)](World& world) mutable -> Result {
      auto result = world.run_system_with(id, std::move(input));
      if (!result) return fail(result.error().text());
      return {};
    });
  }
  // Commands that run once the default clock (`Time`) has advanced by `delay` from now.
  DelayedCommands delayed(Duration delay);

  void push(Command command) { queue_->push(std::move(command)); }
  World& world() const { return *world_; }

 protected:
  // Spawns wait for their command: a delayed spawn is not a live entity before its delay.
  bool hold_spawns_ = false;

 private:
  World* world_;
  CommandQueue* queue_;
};

// The commands of one delayed batch. The batch is handed over when this object goes away, as one
// entity carrying a `DelayedQueue`; `apply_delayed_commands` runs it once it is due.
class DelayedCommands : public Commands {
 public:
  DelayedCommands(World& world, CommandQueue& parent, Duration delay);
  DelayedCommands(const DelayedCommands&) = delete;
  DelayedCommands& operator=(const DelayedCommands&) = delete;
  ~DelayedCommands();

 private:
  CommandQueue own_;
  CommandQueue* parent_;
  Duration delay_;
};

// Applies every due `DelayedQueue` (due time reached on `Time`; absent `Time` reads as zero),
// earliest first, despawning its entity. Added to the First schedule by App.
void apply_delayed_commands(World& world);
// The earliest due time of the delayed batches, on the elapsed time of `Time`.
std::optional<Duration> next_delayed_due(World& world);

template <class F>
EntityCommands& EntityCommands::queue(F&& f) {
  const Entity entity = entity_;
  commands_->push({[entity, f = std::forward<F>(f)](World& world) mutable -> Result {
                     if (!world.contains(entity))
                       return std::unexpected(detail::missing_entity(entity));
                     EntityWorldMut target(world, entity);
                     if constexpr (std::is_void_v<std::invoke_result_t<F&, EntityWorldMut&>>) {
                       f(target);
                       return {};
                     } else {
                       return f(target);
                     }
                   },
                   &detail::entity_queue_name});
  return *this;
}

template <bool Report, InsertMode Mode, class... Cs>
EntityCommands& EntityCommands::push_insert(Cs&&... components) {
  const Entity entity = entity_;
  commands_->push({[entity, bundle = std::tuple<std::decay_t<Cs>...>(
                                std::forward<Cs>(components)...)](World& world) mutable -> Result {
                     if (!world.contains(entity)) {
                       if constexpr (Report) return std::unexpected(detail::missing_entity(entity));
                       return {};
                     }
                     std::apply(
                         [&](auto&&... values) {
                           if constexpr (Mode == InsertMode::Replace) {
                             world.insert(entity, std::move(values)...);
                           } else {
                             world.insert_if_new(entity, std::move(values)...);
                           }
                         },
                         std::move(bundle));
                     return {};
                   },
                   &detail::insert_name<std::decay_t<Cs>...>});
  return *this;
}

template <bool Report, class... Cs>
EntityCommands& EntityCommands::push_remove() {
  const Entity entity = entity_;
  commands_->push({[entity](World& world) -> Result {
                     if (world.remove<Cs...>(entity) || !Report) return {};
                     return std::unexpected(detail::missing_entity(entity));
                   },
                   &detail::remove_name<Cs...>});
  return *this;
}

template <bool Report>
void EntityCommands::push_despawn() {
  const Entity entity = entity_;
  commands_->push({[entity](World& world) -> Result {
                     if (world.despawn(entity) || !Report) return {};
                     return std::unexpected(detail::missing_entity(entity));
                   },
                   &detail::despawn_name});
}

inline Commands World::commands() {
  return Commands(*this, world_queue_);
}

}  // namespace ecs
