// Observers: systems that run when something happens, instead of once per frame.
//
//   void on_stop_turn(On<StopTurn> stop, Query<const Spawned&> spawned, Commands commands);
//   void check_effort(On<Insert, Connection, ReasoningSetting> inserted, Query<...> agents);
//   app.add_observer(ECS_OBSERVER(gantry_ecs::turn::on_stop_turn));
//
// The first parameter says what triggers the observer: a lifecycle event of one or several
// component types (`On<Add|Insert|Discard|Remove|Despawn, Cs...>`, see world.h for the order), or
// an event type triggered with `World::trigger` / `Commands::trigger`. An event with an `entity`
// member targets that entity (`entity()` gives it); other events are untargeted. Observers are
// global: each runs for every occurrence, in registration order. Every observer is an entity
// carrying an `Observer` component; despawning the entity removes the observer. Commands an
// observer queues run right after the operation or trigger that ran it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "ecs/system.h"
#include "ecs/world.h"

namespace ecs {

// Lifecycle events as observer triggers.
struct Add {};
struct Insert {};
struct Discard {};
struct Remove {};
struct Despawn {};

namespace detail {
template <class E>
inline constexpr bool is_lifecycle_v =
    std::is_same_v<E, Add> || std::is_same_v<E, Insert> || std::is_same_v<E, Discard> ||
    std::is_same_v<E, Remove> || std::is_same_v<E, Despawn>;

template <class E>
constexpr Lifecycle lifecycle_of() {
  if constexpr (std::is_same_v<E, Add>) return Lifecycle::Add;
  if constexpr (std::is_same_v<E, Insert>) return Lifecycle::Insert;
  if constexpr (std::is_same_v<E, Discard>) return Lifecycle::Discard;
  if constexpr (std::is_same_v<E, Remove>) return Lifecycle::Remove;
  return Lifecycle::Despawn;
}
}  // namespace detail

template <class E, class... Cs>
class On {
  static_assert(detail::is_lifecycle_v<E> == (sizeof...(Cs) > 0),
                "lifecycle triggers name their components; event triggers name none");

 public:
  On(E* event, Entity entity, ComponentId component)
      : event_(event), entity_(entity), component_(component) {}

  const E& event() const { return *event_; }
  E& event_mut() { return *event_; }
  const E* operator->() const { return event_; }
  // The entity the lifecycle event happened on, or the target of an entity event; the
  // placeholder for untargeted events.
  Entity entity() const { return entity_; }
  // Lifecycle triggers: the component the event happened to.
  ComponentId component() const { return component_; }

 private:
  E* event_;
  Entity entity_;
  ComponentId component_;
};

struct ObserverData {
  std::unique_ptr<System> system;
  bool lifecycle = false;
  Lifecycle event_kind = Lifecycle::Add;
  std::vector<ComponentId> components;
  void (*register_components)(World&) = nullptr;
  std::type_index event_type = typeid(void);
  Entity entity;
  bool alive = false;  // registered and not yet despawned
};

// The component that makes an entity an observer.
class Observer {
 public:
  static constexpr std::string_view type_path = "ecs::Observer";
  explicit Observer(std::shared_ptr<ObserverData> data) : data_(std::move(data)) {}
  const std::shared_ptr<ObserverData>& data() const { return data_; }
  const std::string& name() const { return data_->system->name(); }

 private:
  std::shared_ptr<ObserverData> data_;
};

template <class E, class... Cs>
struct ParamTraits<On<E, Cs...>> : ParamDefaults {
  struct State {};
  static State init(World&, SystemMeta&) { return {}; }
  static On<E, Cs...> fetch(World&, State&, const SystemMeta&, void* input) {
    static E empty_lifecycle_event{};
    auto* trigger = static_cast<TriggerInput*>(input);
    E* event = detail::is_lifecycle_v<E> ? &empty_lifecycle_event : static_cast<E*>(trigger->event);
    return On<E, Cs...>(event, trigger->entity, trigger->component);
  }
};

namespace detail {

template <class P>
struct TriggerOf;
template <class E, class... Cs>
struct TriggerOf<On<E, Cs...>> {
  static void describe(ObserverData& data) {
    if constexpr (is_lifecycle_v<E>) {
      data.lifecycle = true;
      data.event_kind = lifecycle_of<E>();
      data.components = {component_id<Cs>()...};
      data.register_components = [](World& world) { (world.register_component<Cs>(), ...); };
    } else {
      data.event_type = typeid(E);
    }
  }
};

template <class Sig>
struct FirstParam;
template <class R, class First, class... Rest>
struct FirstParam<R(First, Rest...)> {
  using type = std::remove_cvref_t<First>;
};

}  // namespace detail

// Makes the `Observer` component for a function whose first parameter is `On<...>`.
template <class F>
Observer observer(F&& function, std::string name = {}) {
  using Sig = typename detail::Signature<std::decay_t<F>>::type;
  using Trigger = typename detail::FirstParam<Sig>::type;
  auto data = std::make_shared<ObserverData>();
  detail::TriggerOf<Trigger>::describe(*data);
  data->system = make_system(std::forward<F>(function), std::move(name));
  // Observers run inside world operations; the whole world is not theirs to change.
  if (data->system->is_exclusive()) {
    throw std::logic_error("an observer cannot take World&: " + data->system->name());
  }
  return Observer(std::move(data));
}

}  // namespace ecs

#define ECS_OBSERVER(...) ::ecs::observer(&__VA_ARGS__, #__VA_ARGS__)
