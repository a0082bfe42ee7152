#include "ecs/world.h"

#include <algorithm>
#include <atomic>

#include "ecs/deferred_world.h"
#include "ecs/hierarchy.h"
#include "ecs/log.h"
#include "ecs/observer.h"
#include "ecs/relationship.h"
#include "ecs/schedule.h"
#include "ecs/short_list.h"
#include "ecs/system.h"

namespace ecs {

ComponentId World::add_component(ComponentId id, std::string_view path, bool immutable,
                                 std::unique_ptr<ErasedStorage> storage) {
  if (id >= infos_.size()) {
    infos_.resize(id + 1);
    storages_.resize(id + 1);
  }
  auto info = std::make_unique<ComponentInfo>();
  info->id = id;
  info->path = path;
  info->immutable = immutable;
  infos_[id] = std::move(info);
  storages_[id] = std::move(storage);
  return id;
}

namespace detail {
ComponentId next_component_id() {
  static std::atomic<ComponentId> next{0};
  return next++;
}
std::uint32_t next_resource_id() {
  static std::atomic<std::uint32_t> next{0};
  return next++;
}
}  // namespace detail

World::World() : schedules_(std::make_unique<Schedules>()) {
  register_component<Name>();
  register_component<Disabled>();
  register_component<Internal>();
  // Observers are entities: the component's value registers the observer while it is on the
  // entity; replacing it swaps the observers, removing or despawning it unregisters it.
  component<Observer>()
      .require<Internal>()
      .on_insert([](DeferredWorld& deferred, HookContext context) {
        const auto& data = deferred.get<Observer>(context.entity)->data();
        data->entity = context.entity;
        deferred.world_->register_observer(data);
      })
      .on_discard([](DeferredWorld& deferred, HookContext context) {
        deferred.world_->unregister_observer(deferred.get<Observer>(context.entity)->data());
      });
  component<RegisteredSystem>().require<Internal>();
  component<DelayedQueue>().require<Internal>();
  add_relationship<&ChildOf::parent, &Children::entities>(*this, {.linked_despawn = true});
}

World::~World() {
  // Observers hold systems whose state may refer to this world's storages: drop them first.
  for (auto& info : infos_) {
    if (info) info->observers = {};
  }
  event_observers_.clear();
  // Components go before resources: a component may hold work that runs on a service a resource
  // owns (a task on the async runtime), and dropping it must still find that service alive.
  storages_.clear();
}

// ---- Entities
// ------------------------------------------------------------------------------------

EntityWorldMut World::entity(Entity entity) {
  return EntityWorldMut(*this, entity);
}

std::optional<EntityWorldMut> World::get_entity(Entity entity) {
  flush_entities();
  if (!contains(entity)) return std::nullopt;
  return EntityWorldMut(*this, entity);
}

std::size_t World::entity_count() const {
  const ErasedStorage* internal = storage(component_id<Internal>());
  return entities_.size() - (internal ? internal->size() : 0);
}

std::span<const ComponentId> World::components_of(Entity entity) const {
  if (!contains(entity)) return {};
  return components_[entity.index];
}

bool World::despawn(Entity entity) {
  flush_entities();
  const bool despawned = despawn_without_flush(entity);
  flush();
  return despawned;
}

bool World::despawn_without_flush(Entity entity) {
  if (!contains(entity)) return false;
  const std::vector<ComponentId>& row = components_[entity.index];
  const bool reacts = std::any_of(row.begin(), row.end(), [&](ComponentId id) {
    const ComponentInfo& info = *infos_[id];
    return info.reacts_to(Lifecycle::Despawn) || info.reacts_to(Lifecycle::Discard) ||
           info.reacts_to(Lifecycle::Remove);
  });
  if (reacts) {
    // Hooks and observers cannot change the entity's components, but they may read the row.
    const std::vector<ComponentId> ids = row;
    trigger_lifecycle(Lifecycle::Despawn, entity, ids, Cause::Despawn);
    trigger_lifecycle(Lifecycle::Discard, entity, ids, Cause::Despawn);
    trigger_lifecycle(Lifecycle::Remove, entity, ids, Cause::Despawn);
  }
  // Values are dropped after the entity is freed, so a value's destructor never finds it alive.
  std::vector<ComponentId> ids = std::move(components_[entity.index]);
  entities_.free(entity);
  for (const ComponentId id : ids) {
    storages_[id]->remove(entity);
    record_removal(id, entity);
  }
  ids.clear();
  components_[entity.index] = std::move(ids);
  return true;
}

void World::remove_components(Entity entity, std::span<const ComponentId> ids) {
  std::vector<ComponentId> present;
  present.reserve(ids.size());
  bool reacts = false;
  for (const ComponentId id : ids) {
    if (!storages_[id]->contains(entity)) continue;
    present.push_back(id);
    reacts = reacts || infos_[id]->reacts_to(Lifecycle::Discard) ||
             infos_[id]->reacts_to(Lifecycle::Remove);
  }
  if (present.empty()) return;
  if (reacts) {
    trigger_lifecycle(Lifecycle::Discard, entity, present, Cause::Remove);
    trigger_lifecycle(Lifecycle::Remove, entity, present, Cause::Remove);
  }
  auto& row = components_[entity.index];
  for (const ComponentId id : present) {
    std::erase(row, id);
    storages_[id]->remove(entity);
    record_removal(id, entity);
  }
}

// ---- Insertion
// -----------------------------------------------------------------------------------

bool World::reacts_on_insert(std::span<const ComponentId> ids) const {
  for (const ComponentId id : ids) {
    const ComponentInfo& info = *infos_[id];
    if (!info.required.empty() || info.reacts_to_anything()) return true;
  }
  return false;
}

namespace {

// The lists one insertion makes of its components rarely pass a handful, and every component
// insert makes four of them.
using RequiredList = ShortList<const RequiredComponent*, 8>;
using IdList = ShortList<ComponentId, 8>;

// Depth-first, in declaration order; what the entity has or the bundle brings is skipped.
void collect_required(World& world, Entity entity, std::span<const ComponentId> bundle,
                      const ComponentInfo& info, RequiredList& out) {
  for (const RequiredComponent& required : info.required) {
    if (std::find(bundle.begin(), bundle.end(), required.id) != bundle.end()) continue;
    if (world.storage(required.id)->contains(entity)) continue;
    if (std::any_of(out.begin(), out.end(),
                    [&](const RequiredComponent* r) { return r->id == required.id; })) {
      continue;
    }
    out.push_back(&required);
    collect_required(world, entity, bundle, *world.component_info(required.id), out);
  }
}

}  // namespace

void World::insert_reacting(Entity entity, std::span<const ComponentId> ids,
                            std::span<const bool> present, InsertMode mode,
                            detail::FunctionRef write_values) {
  RequiredList required;
  for (const ComponentId id : ids)
    collect_required(*this, entity, ids, *infos_[id], required);

  IdList replaced;
  IdList added;
  IdList inserted;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!present[i]) {
      added.push_back(ids[i]);
      inserted.push_back(ids[i]);
    } else if (mode == InsertMode::Replace) {
      replaced.push_back(ids[i]);
      inserted.push_back(ids[i]);
    }
  }
  for (const RequiredComponent* r : required) {
    added.push_back(r->id);
    inserted.push_back(r->id);
  }

  if (!replaced.empty())
    trigger_lifecycle(Lifecycle::Discard, entity, replaced.span(), Cause::Replace);
  write_values();
  for (const RequiredComponent* r : required)
    r->write_default(*this, entity);
  trigger_lifecycle(Lifecycle::Add, entity, added.span(), Cause::Insert);
  trigger_lifecycle(Lifecycle::Insert, entity, inserted.span(), Cause::Insert);
}

// ---- Hooks and observers
// -------------------------------------------------------------------------

void World::trigger_lifecycle(Lifecycle event, Entity entity, std::span<const ComponentId> ids,
                              Cause cause) {
  const auto kind = static_cast<std::size_t>(event);
  auto run_hooks = [&] {
    DeferredWorld deferred(*this);
    for (const ComponentId id : ids) {
      const auto& hooks = infos_[id]->hooks[kind];
      for (std::size_t i = 0; i < hooks.size(); ++i)
        hooks[i](deferred, HookContext{entity, id, cause});
    }
  };
  auto run_component_observers = [&] {
    for (const ComponentId id : ids) {
      const auto& observers = infos_[id]->observers[kind];
      if (observers.empty()) continue;
      run_observers(observers, TriggerInput{nullptr, entity, id, event});
    }
  };
  // Add and Insert: hooks prepare, observers react. Discard, Remove, Despawn: observers see the
  // state before the hooks clean up (a relationship hook unlinks the source, for example).
  if (event == Lifecycle::Add || event == Lifecycle::Insert) {
    run_hooks();
    run_component_observers();
  } else {
    run_component_observers();
    run_hooks();
  }
}

void World::run_observers(std::vector<std::shared_ptr<ObserverData>> observers,
                          TriggerInput input) {
  for (const auto& observer : observers) {
    if (!observer->alive) continue;
    System& system = *observer->system;
    if (!system.is_initialized()) system.initialize(*this);
    if (auto problem = system.validate(*this)) {
      report_error(Error{*problem}, ErrorContext{ErrorKind::Observer, system.name()});
      continue;
    }
    TriggerInput local = input;
    Result result = system.run(*this, &local, nullptr);
    system.defer(*this);
    if (!result) report_error(result.error(), ErrorContext{ErrorKind::Observer, system.name()});
  }
}

void World::trigger_event(std::type_index type, void* event, Entity target) {
  auto found = event_observers_.find(type);
  if (found == event_observers_.end() || found->second.empty()) return;
  run_observers(found->second, TriggerInput{event, target, 0, Lifecycle::Add});
}

void World::register_observer(const std::shared_ptr<ObserverData>& observer) {
  if (observer->alive) return;  // one value on two entities still observes once
  observer->alive = true;
  if (!observer->lifecycle) {
    event_observers_[observer->event_type].push_back(observer);
    return;
  }
  if (observer->register_components) observer->register_components(*this);
  const auto kind = static_cast<std::size_t>(observer->event_kind);
  for (const ComponentId id : observer->components)
    infos_[id]->observers[kind].push_back(observer);
}

void World::unregister_observer(const std::shared_ptr<ObserverData>& observer) {
  if (!observer->alive) return;
  observer->alive = false;
  if (!observer->lifecycle) {
    auto found = event_observers_.find(observer->event_type);
    if (found != event_observers_.end()) std::erase(found->second, observer);
    return;
  }
  const auto kind = static_cast<std::size_t>(observer->event_kind);
  for (const ComponentId id : observer->components)
    std::erase(infos_[id]->observers[kind], observer);
}

// ---- Commands
// ------------------------------------------------------------------------------------

void World::flush_entities() {
  if (!entities_.has_pending()) return;
  entities_.flush([&](Entity entity) { ensure_entity_row(entity); });
}

void World::flush() {
  // Checked here first: a flush follows every system run and every command, most with no
  // entity reserved.
  if (entities_.has_pending()) flush_entities();
  if (world_queue_.empty()) return;
  drain(std::exchange(world_queue_, CommandQueue()));
}

void World::apply_commands(CommandQueue& queue) {
  // Most systems queue nothing in most runs; an empty queue needs no drain's stack.
  if (!queue.empty()) drain(std::exchange(queue, CommandQueue()));
  flush();
}

// Depth first: after each command, what its operations' hooks and observers queued (the world
// queue, drained by the flush at the end of each operation, or here for what the command queued
// directly) runs before the next command of `pending`. What a command leaves in the world queue
// goes on a stack of queues instead of a nested drain, so a command that sets off a command that
// sets off another (linked despawn down a long chain) runs in constant stack depth; only a
// command's own operations flush on their own, nested.
void World::drain(CommandQueue pending) {
  std::vector<CommandQueue> stack;
  stack.push_back(std::move(pending));
  // An error handler may throw out of here: what has not run yet stays queued for the next flush
  // (innermost first, as it would have run) instead of being lost, and no state is left half-set.
  struct KeepRest {
    World& world;
    std::vector<CommandQueue>& stack;
    ~KeepRest() {
      for (auto queue = stack.rbegin(); queue != stack.rend(); ++queue)
        world.world_queue_.append(std::move(*queue));
    }
  } keep_rest{*this, stack};
  while (!stack.empty()) {
    CommandQueue& top = stack.back();
    if (top.empty()) {
      stack.pop_back();
      continue;
    }
    Command command = top.pop_front();
    // A finished queue leaves before its last command runs: a chain stays one queue deep.
    if (top.empty()) stack.pop_back();
    run_command(command);
    flush_entities();
    if (!world_queue_.empty()) stack.push_back(std::exchange(world_queue_, CommandQueue()));
  }
}

void World::run_command(Command& command) {
  flush_entities();
  Result result;
  try {
    result = command.apply(*this);
  } catch (const std::exception& error) {
    result = fail(error.what());
  } catch (...) {
    result = fail("unknown exception");
  }
  if (result) return;
  report_error(result.error(),
               ErrorContext{ErrorKind::Command, command.name ? command.name() : "ecs::command"});
}

// ---- Errors
// --------------------------------------------------------------------------------------

void World::report_error(const Error& error, const ErrorContext& context) {
  if (!error_handler_) {
    warn(error, context);
    return;
  }
  // A copy: the handler may replace itself while it runs.
  const ErrorHandler handler = *error_handler_;
  handler(error, context);
}

std::optional<ErrorHandler> World::set_fallback_error_handler(ErrorHandler handler) {
  std::optional<ErrorHandler> previous = std::move(error_handler_);
  error_handler_ = std::move(handler);
  return previous;
}

std::optional<ErrorHandler> World::take_fallback_error_handler() {
  std::optional<ErrorHandler> previous = std::move(error_handler_);
  error_handler_.reset();
  return previous;
}

// ---- Schedules
// -----------------------------------------------------------------------------------

Result World::run_schedule(const Label& label) {
  std::unique_ptr<Schedule> schedule = schedules_->take(label);
  if (!schedule)
    return fail(fmt::format("The schedule with the label {} was not found.", label.text()));
  struct PutBack {
    Schedules& store;
    std::unique_ptr<Schedule>& schedule;
    ~PutBack() { store.put_back(std::move(schedule)); }
  } put_back{*schedules_, schedule};
  return schedule->run(*this);
}

// ---- Messages and trackers
// -----------------------------------------------------------------------

void World::update_messages() {
  for (std::size_t i = 0; i < message_updaters_.size(); ++i)
    message_updaters_[i](*this);
}

void World::report_unregistered_message(std::string_view path) {
  log_error(fmt::format(
      "Unable to write message `{}`: message types must be added to the app with `add_message` "
      "first",
      path));
}

void World::track_removals(ComponentId id) {
  if (id >= removed_.size()) removed_.resize(id + 1);
  if (!removed_[id]) removed_[id] = std::make_unique<Messages<Entity>>();
}

void World::record_removal(ComponentId id, Entity entity) {
  if (id < removed_.size() && removed_[id]) removed_[id]->write(entity);
}

void World::clear_trackers() {
  for (auto& removed : removed_) {
    if (removed) removed->update();
  }
}

// ---- Storage order
// -------------------------------------------------------------------------------

void World::request_alignment(const ErasedStorage* leader, const ErasedStorage* follower) {
  const std::pair request{leader, follower};
  if (std::find(alignment_requests_.begin(), alignment_requests_.end(), request) ==
      alignment_requests_.end())
    alignment_requests_.push_back(request);
}

void World::align_storages() {
  if (alignment_requests_.empty()) return;
  const auto requests = std::exchange(alignment_requests_, {});
  // A storage moves at most once per pass, and not after it has led another one this pass (that
  // would undo the other's order).
  std::vector<const ErasedStorage*> settled;
  auto is_settled = [&](const ErasedStorage* s) {
    return std::find(settled.begin(), settled.end(), s) != settled.end();
  };
  for (const auto& [leader, follower] : requests) {
    if (leader == follower || is_settled(follower) || follower->follows(*leader)) continue;
    auto previous = std::find_if(followed_.begin(), followed_.end(),
                                 [&](const auto& pair) { return pair.second == follower; });
    // Two walks that want one storage in two orders would otherwise swap it back and forth.
    if (previous != followed_.end() && previous->first != leader &&
        follower->follows(*previous->first))
      continue;
    const auto owned = std::find_if(storages_.begin(), storages_.end(),
                                    [&](const auto& s) { return s.get() == follower; });
    if (owned == storages_.end()) continue;
    (*owned)->follow(*leader);
    settled.push_back(follower);
    settled.push_back(leader);
    if (previous != followed_.end()) {
      previous->first = leader;
    } else {
      followed_.emplace_back(leader, follower);
    }
  }
}

std::vector<std::string_view> World::resource_paths() const {
  std::vector<std::string_view> paths;
  for (const auto& slot : resources_) {
    if (slot && slot->value) paths.push_back(slot->path);
  }
  return paths;
}

}  // namespace ecs
