// The world as hooks see it: component values and resources can be read and written, messages
// written and commands queued, but nothing is added or removed, since the operation that runs the
// hook is still in progress. Queued commands run when that operation ends.
#pragma once

#include "ecs/commands.h"
#include "ecs/world.h"

namespace ecs {

class DeferredWorld {
 public:
  explicit DeferredWorld(World& world) : world_(&world) {}

  bool contains(Entity entity) const { return world_->contains(entity); }
  template <class T>
  const T* get(Entity entity) const {
    return world_->get<T>(entity);
  }
  template <class T>
  Mut<T> get_mut(Entity entity) {
    return world_->get_mut<T>(entity);
  }
  template <class T>
  bool has(Entity entity) const {
    return world_->has<T>(entity);
  }
  std::span<const ComponentId> components_of(Entity entity) const {
    return world_->components_of(entity);
  }
  const ComponentInfo* component_info(ComponentId id) const { return world_->component_info(id); }

  template <class R>
  const R* get_resource() const {
    return world_->get_resource<R>();
  }
  template <class R>
  Mut<R> get_resource_mut() {
    return world_->get_resource_mut<R>();
  }

  template <class M>
  bool write_message(M message) {
    return world_->write_message(std::move(message));
  }
  // Queued: observers of the event run when the current operation ends.
  template <class E>
  void trigger(E event) {
    commands().trigger(std::move(event));
  }
  Commands commands() { return world_->commands(); }
  Tick change_tick() const { return world_->change_tick(); }
  void report_error(const Error& error, const ErrorContext& context) {
    world_->report_error(error, context);
  }

 private:
  friend class World;
  World* world_;
};

}  // namespace ecs
