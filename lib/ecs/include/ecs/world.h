// The world: entities, their components, resources, messages, observers, schedules and the
// world's command queue. Single-threaded: one thread owns a world and everything in it.
//
// Structural operations (spawn, insert, remove, despawn, trigger) run the hooks and observers of
// the components they touch before they return, in this fixed order:
//
//   insert   [replaced values: Discard observers, Discard hooks] -> values written ->
//            Add hooks, Add observers (new components) -> Insert hooks, Insert observers (all)
//   remove   Discard observers, Discard hooks -> Remove observers, Remove hooks -> values dropped
//   despawn  Despawn observers, Despawn hooks -> Discard ... -> Remove ... -> values dropped
//
// Each step covers every component of the operation (in bundle or insertion order) before the
// next step starts, so a bundle's hooks and observers see all of its values written, and a
// removal observer still sees the value being removed. Commands that hooks and observers queue
// run when the operation ends, in the order queued, before anything queued earlier that has not
// run yet: an operation applied by a command has its consequences settled before the next command.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ecs/command_queue.h"
#include "ecs/component.h"
#include "ecs/entity.h"
#include "ecs/error.h"
#include "ecs/message.h"
#include "ecs/storage.h"
#include "ecs/tick.h"
#include "ecs/type_path.h"

namespace ecs {

class Commands;
class EntityWorldMut;
class Label;
class Schedules;
class System;
template <class T>
class ComponentConfig;
template <class In, class Out>
struct SystemId;

// An event type whose `entity` member names the entity it targets.
namespace detail {
// A non-owning reference to a callable taking nothing, for non-template code that calls back.
class FunctionRef {
 public:
  template <class F>
  explicit FunctionRef(F& f)
      : object_(&f), call_([](void* object) { (*static_cast<F*>(object))(); }) {}
  void operator()() const { call_(object_); }

 private:
  void* object_;
  void (*call_)(void*);
};
}  // namespace detail

template <class E>
concept EntityEvent = requires(const E& event) {
  { event.entity } -> std::convertible_to<Entity>;
};

template <class T>
std::uint32_t resource_id() {
  static const std::uint32_t id = detail::next_resource_id();
  return id;
}

enum class InsertMode : std::uint8_t { Replace, Keep };

// Context handed to an observer's `On<...>` parameter.
struct TriggerInput {
  void* event = nullptr;
  Entity entity;
  ComponentId component = 0;
  Lifecycle lifecycle = Lifecycle::Add;
};

// Begin/end callbacks around every system run, for timings.
struct SystemRunHooks {
  std::function<void(const Label& schedule, const System& system)> begin;
  std::function<void(const Label& schedule, const System& system)> end;
};

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // ---- Entities -------------------------------------------------------------------------------

  template <class... Cs>
  EntityWorldMut spawn(Cs&&... components);
  bool contains(Entity entity) const { return entities_.contains(entity); }
  EntityWorldMut entity(Entity entity);  // precondition: contains(entity)
  std::optional<EntityWorldMut> get_entity(Entity entity);
  // An id that becomes a live, empty entity at the next flush (commands use it to spawn).
  Entity reserve_entity() { return entities_.reserve(); }
  // An id that stays reserved (not live, not counted) until `spawn_reserved` makes it live.
  Entity reserve_held_entity() { return entities_.reserve_held(); }
  // Makes a held reservation a live, empty entity; false when `entity` is not reserved.
  bool spawn_reserved(Entity entity) {
    if (!entities_.make_live(entity)) return false;
    ensure_entity_row(entity);
    return true;
  }
  bool despawn(Entity entity);
  // Live entities, the library's own (`Internal`) left out.
  std::size_t entity_count() const;
  const Entities& entities() const { return entities_; }
  // The entity's component ids in the order they were added.
  std::span<const ComponentId> components_of(Entity entity) const;

  // Insert a bundle: add or replace each value. False when the entity does not exist.
  template <class... Cs>
  bool insert(Entity entity, Cs&&... components);
  // Like insert, but keeps values the entity already has.
  template <class... Cs>
  bool insert_if_new(Entity entity, Cs&&... components);
  // Removes whichever of the components the entity has. False when the entity does not exist.
  template <class... Cs>
  bool remove(Entity entity);
  // Removes a component and hands its value back.
  template <class T>
  std::optional<T> take(Entity entity);

  template <class T>
  const T* get(Entity entity) const;
  template <class T>
  Mut<T> get_mut(Entity entity);
  template <class T>
  Ref<T> get_ref(Entity entity) const;
  template <class T>
  bool has(Entity entity) const;

  // ---- Components -----------------------------------------------------------------------------

  template <class T>
  ComponentId register_component();
  // Hooks and required components of T.
  template <class T>
  ComponentConfig<T> component();
  template <class T>
  SparseSet<T>& storage();
  ErasedStorage* storage(ComponentId id) {
    return id < storages_.size() ? storages_[id].get() : nullptr;
  }
  const ErasedStorage* storage(ComponentId id) const {
    return id < storages_.size() ? storages_[id].get() : nullptr;
  }
  const ComponentInfo* component_info(ComponentId id) const {
    return id < infos_.size() ? infos_[id].get() : nullptr;
  }
  ComponentInfo& component_info_mut(ComponentId id) { return *infos_.at(id); }

  // ---- Resources ------------------------------------------------------------------------------

  // Constructs R from `args` (or R{} / R(World&)) only when absent; returns the resource.
  template <class R, class... Args>
  R& init_resource(Args&&... args);
  template <class R>
  R& insert_resource(R value);
  template <class R>
  std::optional<R> remove_resource();
  template <class R>
  bool contains_resource() const;
  template <class R>
  const R* get_resource() const;
  template <class R>
  Ref<R> get_resource_ref(Tick last_run = 0) const;
  template <class R>
  Mut<R> get_resource_mut() {
    return get_resource_mut<R>(0, tick_);
  }
  template <class R>
  Mut<R> get_resource_mut(Tick last_run, Tick this_run);
  // Precondition: present (throws std::logic_error otherwise).
  template <class R>
  const R& resource() const;
  template <class R>
  Mut<R> resource_mut();
  // Direct pointer without change detection, for bookkeeping that readers must not react to.
  template <class R>
  R* resource_ptr();
  std::vector<std::string_view> resource_paths() const;

  // ---- Messages -------------------------------------------------------------------------------

  // Creates the queue of M and registers it for the per-frame update; a second call does nothing.
  template <class M>
  void add_message();
  // Appends a message; an unregistered type is dropped with one error naming it.
  template <class M>
  bool write_message(M message);
  void update_messages();
  // Entities that lost component `id` (removal or despawn) in this or the previous frame, once
  // some reader tracks the component (see `track_removals`).
  const Messages<Entity>* removed_components(ComponentId id) const {
    return id < removed_.size() ? removed_[id].get() : nullptr;
  }
  void track_removals(ComponentId id);
  // End of a frame: removed-component buffers move on.
  void clear_trackers();

  // ---- Storage order --------------------------------------------------------------------------

  // A query walking `leader` found `follower` holding its entities in another order (a lookup per
  // row, scattered reads). Remembered until `align_storages`.
  void request_alignment(const ErasedStorage* leader, const ErasedStorage* follower);
  // Reorders each storage asked for so that it holds its leader's entities in the leader's order,
  // which lets later walks read both at one position. Values move, as on any structural change:
  // the App does this at the end of each frame, when nothing walks or holds a value. A storage
  // keeps following its first leader while it still holds that leader's order.
  void align_storages();

  // ---- Observers and events -------------------------------------------------------------------

  // Runs the observers of E in registration order, then applies the commands they queued.
  template <class E>
  void trigger(E event);

  // ---- Commands -------------------------------------------------------------------------------

  Commands commands();  // into the world's own queue
  // Makes reserved entities live and applies the world's queue in order; what each command's
  // hooks and observers queue runs right after that command, before the rest (depth first).
  void flush();
  // Applies a system's queue the same way: each command, then whatever it set off.
  void apply_commands(CommandQueue& queue);

  // ---- Ticks ----------------------------------------------------------------------------------

  Tick change_tick() const { return tick_; }
  // Starts a run: returns the run's tick and advances the world's.
  Tick increment_change_tick() { return tick_++; }

  // ---- Errors ---------------------------------------------------------------------------------

  void report_error(const Error& error, const ErrorContext& context);
  // Null when none is set (the default `ecs::warn` is used then).
  const ErrorHandler* fallback_error_handler() const {
    return error_handler_ ? &*error_handler_ : nullptr;
  }
  // Returns the previous handler, if any.
  std::optional<ErrorHandler> set_fallback_error_handler(ErrorHandler handler);
  std::optional<ErrorHandler> take_fallback_error_handler();

  // ---- Schedules ------------------------------------------------------------------------------

  Schedules& schedules() { return *schedules_; }
  const Schedules& schedules() const { return *schedules_; }
  // Takes the schedule out of the store, runs it and puts it back. Fails when there is no such
  // schedule, which includes running a schedule from inside itself.
  Result run_schedule(const Label& label);
  SystemRunHooks& system_run_hooks() { return run_hooks_; }

  // ---- One-shot systems (defined in system.h) --------------------------------------------------

  template <class F>
  auto register_system(F&& function, std::string name = {});
  template <class In, class Out>
  auto run_system(SystemId<In, Out> id);
  template <class In, class Out, class Arg>
  auto run_system_with(SystemId<In, Out> id, Arg&& input);
  template <class F>
  auto run_system_cached(F&& function);
  template <class F, class Arg>
  auto run_system_cached_with(F&& function, Arg&& input);
  template <class In, class Out>
  bool unregister_system(SystemId<In, Out> id) {
    return despawn(id.entity);
  }

  // ---- Internals shared with commands, queries, observers and hooks --------------------------

  template <class... Cs>
  void insert_bundle(Entity entity, InsertMode mode, Cs&&... components);
  void remove_components(Entity entity, std::span<const ComponentId> ids);
  bool despawn_without_flush(Entity entity);
  void flush_entities();
  void push_command(Command command) { world_queue_.push(std::move(command)); }
  CommandQueue& world_queue() { return world_queue_; }
  void register_observer(const std::shared_ptr<ObserverData>& observer);
  void unregister_observer(const std::shared_ptr<ObserverData>& observer);
  void trigger_event(std::type_index type, void* event, Entity target);
  void trigger_lifecycle(Lifecycle event, Entity entity, std::span<const ComponentId> ids,
                         Cause cause);
  using CachedSystems = std::map<std::pair<std::type_index, std::uintptr_t>, Entity>;

 private:
  // One allocation per resource type, never moved: handles (`Res`, `ResMut`, `Mut`) point at its
  // value and ticks, and stay valid while other resources are added (or this one is replaced).
  struct ResourceSlot {
    std::unique_ptr<void, void (*)(void*)> value{nullptr, nullptr};
    ComponentTicks ticks;
    std::string_view path;
  };

  // Out of line: inlined, it would make a storage at every place that names the type.
  template <class T>
  [[gnu::noinline]] ComponentId register_component_slow(ComponentId id);
  ComponentId add_component(ComponentId id, std::string_view path, bool immutable,
                            std::unique_ptr<ErasedStorage> storage);
  template <class R>
  ResourceSlot* resource_slot();
  template <class R>
  const ResourceSlot* resource_slot() const;
  template <class T>
  void write_value(Entity entity, InsertMode mode, bool present, T&& value);
  void ensure_entity_row(Entity entity) {
    if (entity.index >= components_.size()) components_.resize(entity.index + 1);
  }
  void add_to_row(Entity entity, ComponentId id) { components_[entity.index].push_back(id); }
  bool reacts_on_insert(std::span<const ComponentId> ids) const;
  void insert_reacting(Entity entity, std::span<const ComponentId> ids,
                       std::span<const bool> present, InsertMode mode,
                       detail::FunctionRef write_values);
  void run_command(Command& command);
  void drain(CommandQueue pending);
  void run_observers(std::vector<std::shared_ptr<ObserverData>> observers, TriggerInput input);
  void report_unregistered_message(std::string_view path);
  void record_removal(ComponentId id, Entity entity);

  template <class T>
  friend class ComponentConfig;

  Entities entities_;
  std::vector<std::vector<ComponentId>> components_;  // per entity index
  std::vector<std::unique_ptr<ErasedStorage>> storages_;
  std::vector<std::unique_ptr<ComponentInfo>> infos_;
  std::vector<std::unique_ptr<ResourceSlot>> resources_;  // by resource id
  std::vector<void (*)(World&)> message_updaters_;
  std::vector<std::unique_ptr<Messages<Entity>>> removed_;
  std::unordered_map<std::type_index, std::vector<std::shared_ptr<ObserverData>>> event_observers_;
  CachedSystems cached_systems_;
  // (leader, follower) pairs: the requests of this frame, and who follows whom.
  std::vector<std::pair<const ErasedStorage*, const ErasedStorage*>> alignment_requests_;
  std::vector<std::pair<const ErasedStorage*, const ErasedStorage*>> followed_;
  CommandQueue world_queue_;
  std::unique_ptr<Schedules> schedules_;
  std::optional<ErrorHandler> error_handler_;
  SystemRunHooks run_hooks_;
  Tick tick_ = 1;
};

// Exclusive access to one entity.
class EntityWorldMut {
 public:
  EntityWorldMut(World& world, Entity entity) : world_(&world), entity_(entity) {}

  Entity id() const { return entity_; }
  World& world() const { return *world_; }
  bool is_alive() const { return world_->contains(entity_); }

  template <class... Cs>
  EntityWorldMut& insert(Cs&&... components) {
    world_->insert(entity_, std::forward<Cs>(components)...);
    return *this;
  }
  template <class... Cs>
  EntityWorldMut& insert_if_new(Cs&&... components) {
    world_->insert_if_new(entity_, std::forward<Cs>(components)...);
    return *this;
  }
  template <class... Cs>
  EntityWorldMut& remove() {
    world_->remove<Cs...>(entity_);
    return *this;
  }
  template <class T>
  std::optional<T> take() {
    return world_->take<T>(entity_);
  }
  template <class T>
  const T* get() const {
    return world_->get<T>(entity_);
  }
  template <class T>
  Mut<T> get_mut() {
    return world_->get_mut<T>(entity_);
  }
  template <class T>
  bool has() const {
    return world_->has<T>(entity_);
  }
  std::span<const ComponentId> components() const { return world_->components_of(entity_); }
  void despawn() { world_->despawn(entity_); }

 private:
  World* world_;
  Entity entity_;
};

// Hooks and required components of one component type.
template <class T>
class ComponentConfig {
 public:
  ComponentConfig(World& world, ComponentId id) : world_(&world), id_(id) {}

  ComponentConfig& on_add(Hook hook) { return add_hook(Lifecycle::Add, std::move(hook)); }
  ComponentConfig& on_insert(Hook hook) { return add_hook(Lifecycle::Insert, std::move(hook)); }
  ComponentConfig& on_discard(Hook hook) { return add_hook(Lifecycle::Discard, std::move(hook)); }
  ComponentConfig& on_remove(Hook hook) { return add_hook(Lifecycle::Remove, std::move(hook)); }
  ComponentConfig& on_despawn(Hook hook) { return add_hook(Lifecycle::Despawn, std::move(hook)); }

  // Adding T adds R (made by `make`, or R{} by default) when the entity has no R and the same
  // insertion does not bring one. Requirements are transitive and expand depth first.
  template <class R, class Make>
  ComponentConfig& require(Make make) {
    const ComponentId required = world_->register_component<R>();
    auto& list = world_->component_info_mut(id_).required;
    for (const auto& existing : list) {
      if (existing.id == required) return *this;
    }
    list.push_back(RequiredComponent{required, [make = std::move(make)](World& world, Entity e) {
                                       world.storage<R>().emplace(e, R(make()),
                                                                  world.change_tick());
                                       world.add_to_row(e, component_id<R>());
                                     }});
    return *this;
  }
  template <class R>
  ComponentConfig& require() {
    return require<R>([] { return R{}; });
  }

  ComponentId id() const { return id_; }

 private:
  ComponentConfig& add_hook(Lifecycle event, Hook hook) {
    world_->component_info_mut(id_).hooks[static_cast<std::size_t>(event)].push_back(
        std::move(hook));
    return *this;
  }

  World* world_;
  ComponentId id_;
};

// ---- World template definitions -------------------------------------------------------------

template <class T>
ComponentId World::register_component() {
  const ComponentId id = component_id<T>();
  if (id < infos_.size() && infos_[id]) return id;
  return register_component_slow<T>(id);
}

template <class T>
ComponentId World::register_component_slow(ComponentId id) {
  static_assert(std::is_move_constructible_v<T>, "components must be movable");
  return add_component(id, type_path<T>(), is_immutable_v<T>, std::make_unique<SparseSet<T>>());
}

template <class T>
ComponentConfig<T> World::component() {
  return ComponentConfig<T>(*this, register_component<T>());
}

template <class T>
SparseSet<T>& World::storage() {
  return static_cast<SparseSet<T>&>(*storages_[register_component<T>()]);
}

template <class T>
const T* World::get(Entity entity) const {
  const auto* s = storage(component_id<T>());
  return s ? static_cast<const SparseSet<T>*>(s)->get(entity) : nullptr;
}

template <class T>
Mut<T> World::get_mut(Entity entity) {
  auto* s = static_cast<SparseSet<T>*>(storage(component_id<T>()));
  if (!s) return {};
  const std::uint32_t slot = s->slot(entity);
  if (slot == ErasedStorage::npos) return {};
  return Mut<T>(&s->at(slot), &s->added_at(slot), &s->changed_at(slot), 0, tick_);
}

template <class T>
Ref<T> World::get_ref(Entity entity) const {
  auto* s = static_cast<SparseSet<T>*>(const_cast<ErasedStorage*>(storage(component_id<T>())));
  if (!s) return {};
  const std::uint32_t slot = s->slot(entity);
  if (slot == ErasedStorage::npos) return {};
  return Ref<T>(&s->at(slot), &s->added_at(slot), &s->changed_at(slot), 0);
}

template <class T>
bool World::has(Entity entity) const {
  const auto* s = storage(component_id<T>());
  return s && s->contains(entity);
}

template <class T>
void World::write_value(Entity entity, InsertMode mode, bool present, T&& value) {
  using C = std::decay_t<T>;
  SparseSet<C>& s = storage<C>();
  if (!present) {
    s.emplace(entity, C(std::forward<T>(value)), tick_);
    add_to_row(entity, component_id<C>());
    return;
  }
  if (mode == InsertMode::Keep) return;
  s.replace(s.slot(entity), C(std::forward<T>(value)), tick_);
}

namespace detail {
template <class... Ts>
inline constexpr bool distinct_types = true;
template <class T, class... Ts>
inline constexpr bool distinct_types<T, Ts...> =
    (!std::is_same_v<T, Ts> && ...) && distinct_types<Ts...>;
}  // namespace detail

template <class... Cs>
void World::insert_bundle(Entity entity, InsertMode mode, Cs&&... components) {
  static_assert(sizeof...(Cs) > 0, "a bundle holds at least one component");
  static_assert(detail::distinct_types<std::decay_t<Cs>...>,
                "a bundle holds each component type once");
  const std::array<ComponentId, sizeof...(Cs)> ids{register_component<std::decay_t<Cs>>()...};
  const std::array<bool, sizeof...(Cs)> present{storage<std::decay_t<Cs>>().contains(entity)...};
  auto values = std::forward_as_tuple(std::forward<Cs>(components)...);
  auto write_all = [&] {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (write_value(entity, mode, present[I], std::forward<Cs>(std::get<I>(values))), ...);
    }
    (std::index_sequence_for<Cs...>{});
  };
  if (!reacts_on_insert(ids)) {
    write_all();
    return;
  }
  insert_reacting(entity, ids, present, mode, detail::FunctionRef(write_all));
}

template <class... Cs>
EntityWorldMut World::spawn(Cs&&... components) {
  flush_entities();
  const Entity entity = entities_.alloc();
  ensure_entity_row(entity);
  if constexpr (sizeof...(Cs) > 0)
    insert_bundle(entity, InsertMode::Replace, std::forward<Cs>(components)...);
  flush();
  return EntityWorldMut(*this, entity);
}

template <class... Cs>
bool World::insert(Entity entity, Cs&&... components) {
  flush_entities();
  if (!contains(entity)) return false;
  insert_bundle(entity, InsertMode::Replace, std::forward<Cs>(components)...);
  flush();
  return true;
}

template <class... Cs>
bool World::insert_if_new(Entity entity, Cs&&... components) {
  flush_entities();
  if (!contains(entity)) return false;
  insert_bundle(entity, InsertMode::Keep, std::forward<Cs>(components)...);
  flush();
  return true;
}

template <class... Cs>
bool World::remove(Entity entity) {
  flush_entities();
  if (!contains(entity)) return false;
  const std::array<ComponentId, sizeof...(Cs)> ids{register_component<Cs>()...};
  remove_components(entity, ids);
  flush();
  return true;
}

template <class T>
std::optional<T> World::take(Entity entity) {
  flush_entities();
  if (!has<T>(entity)) return std::nullopt;
  const ComponentId id = component_id<T>();
  const ComponentInfo& info = *infos_[id];
  const ComponentId ids[] = {id};
  if (info.reacts_to(Lifecycle::Discard) || info.reacts_to(Lifecycle::Remove)) {
    trigger_lifecycle(Lifecycle::Discard, entity, ids, Cause::Remove);
    trigger_lifecycle(Lifecycle::Remove, entity, ids, Cause::Remove);
  }
  std::optional<T> value = storage<T>().take(entity);
  auto& row = components_[entity.index];
  std::erase(row, id);
  record_removal(id, entity);
  flush();
  return value;
}

template <class R>
World::ResourceSlot* World::resource_slot() {
  const std::uint32_t id = resource_id<R>();
  if (id >= resources_.size() || !resources_[id] || !resources_[id]->value) return nullptr;
  return resources_[id].get();
}

template <class R>
const World::ResourceSlot* World::resource_slot() const {
  const std::uint32_t id = resource_id<R>();
  if (id >= resources_.size() || !resources_[id] || !resources_[id]->value) return nullptr;
  return resources_[id].get();
}

template <class R>
R& World::insert_resource(R value) {
  const std::uint32_t id = resource_id<R>();
  if (id >= resources_.size()) resources_.resize(id + 1);
  if (!resources_[id]) resources_[id] = std::make_unique<ResourceSlot>();
  ResourceSlot& slot = *resources_[id];
  if (slot.value) {
    *static_cast<R*>(slot.value.get()) = std::move(value);
    slot.ticks.changed = tick_;
    return *static_cast<R*>(slot.value.get());
  }
  slot.value = std::unique_ptr<void, void (*)(void*)>(new R(std::move(value)),
                                                      [](void* p) { delete static_cast<R*>(p); });
  slot.ticks = ComponentTicks{tick_, tick_};
  slot.path = type_path<R>();
  return *static_cast<R*>(slot.value.get());
}

template <class R, class... Args>
R& World::init_resource(Args&&... args) {
  if (ResourceSlot* slot = resource_slot<R>()) return *static_cast<R*>(slot->value.get());
  if constexpr (sizeof...(Args) == 0 && std::is_constructible_v<R, World&>) {
    return insert_resource<R>(R(*this));
  } else {
    return insert_resource<R>(R(std::forward<Args>(args)...));
  }
}

template <class R>
std::optional<R> World::remove_resource() {
  ResourceSlot* slot = resource_slot<R>();
  if (!slot) return std::nullopt;
  std::optional<R> value(std::move(*static_cast<R*>(slot->value.get())));
  slot->value.reset();
  return value;
}

template <class R>
bool World::contains_resource() const {
  return resource_slot<R>() != nullptr;
}

template <class R>
const R* World::get_resource() const {
  const ResourceSlot* slot = resource_slot<R>();
  return slot ? static_cast<const R*>(slot->value.get()) : nullptr;
}

template <class R>
Ref<R> World::get_resource_ref(Tick last_run) const {
  const ResourceSlot* slot = resource_slot<R>();
  if (!slot) return {};
  return Ref<R>(static_cast<const R*>(slot->value.get()), &slot->ticks, last_run);
}

template <class R>
Mut<R> World::get_resource_mut(Tick last_run, Tick this_run) {
  ResourceSlot* slot = resource_slot<R>();
  if (!slot) return {};
  return Mut<R>(static_cast<R*>(slot->value.get()), &slot->ticks, last_run, this_run);
}

template <class R>
const R& World::resource() const {
  if (const R* value = get_resource<R>()) return *value;
  throw std::logic_error(fmt::format("the resource `{}` does not exist", type_path<R>()));
}

template <class R>
Mut<R> World::resource_mut() {
  if (Mut<R> value = get_resource_mut<R>()) return value;
  throw std::logic_error(fmt::format("the resource `{}` does not exist", type_path<R>()));
}

template <class R>
R* World::resource_ptr() {
  ResourceSlot* slot = resource_slot<R>();
  return slot ? static_cast<R*>(slot->value.get()) : nullptr;
}

template <class M>
void World::add_message() {
  if (contains_resource<Messages<M>>()) return;
  insert_resource(Messages<M>{});
  message_updaters_.push_back([](World& world) {
    if (auto* messages = world.resource_ptr<Messages<M>>()) messages->update();
  });
}

template <class M>
bool World::write_message(M message) {
  if (auto* messages = resource_ptr<Messages<M>>()) {
    messages->write(std::move(message));
    return true;
  }
  report_unregistered_message(type_path<M>());
  return false;
}

template <class E>
void World::trigger(E event) {
  Entity target = Entity::placeholder();
  if constexpr (EntityEvent<E>) target = event.entity;
  trigger_event(std::type_index(typeid(E)), &event, target);
  flush();
}

}  // namespace ecs
