// Systems: plain functions (or closures) whose parameters say what they read and write.
//
//   void admit(Query<Entity, With<Effect>, Without<Admitted>> fresh, Commands commands);
//   ecs::Result save(Res<SessionLog> log, MessageReader<ConversationChanged> changes);
//   void run_passes(World& world, Local<Counter> counter);   // exclusive: the whole world
//
// Parameters: `Commands`, `Query<...>`, `Res<T>`, `ResMut<T>`, `Opt<Res<T>>`, `Opt<ResMut<T>>`,
// `Local<T>` (state kept by the system), `MessageReader<M>`, `MessageWriter<M>`,
// `RemovedComponents<T>`, `SystemChangeTick`, `World&` (exclusive systems), `In<T>` (one-shot
// input, first), and
// user-defined parameter bundles (a class with `using Params = ecs::ParamList<...>` and a
// constructor taking those parameters). A system returns void, `ecs::Result`, or (run conditions,
// one-shot systems) a value. Errors, returned or thrown, go to the world's error handler.
//
// Before a run, the parameters are validated: a missing resource skips the system and reports
// "Parameter `Res<T>` failed validation: Resource does not exist"; a message reader or writer of a
// type that was never added skips it likewise.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ecs/commands.h"
#include "ecs/deferred_world.h"
#include "ecs/message.h"
#include "ecs/query.h"
#include "ecs/world.h"

namespace ecs {

struct SystemMeta {
  std::string name;
  Tick last_run = 0;  // 0: the first run sees everything as added and changed
  Tick this_run = 0;
  std::uint64_t key = 0;  // unique per system instance in the process
};

class System {
 public:
  explicit System(std::string name);
  virtual ~System() = default;
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  const std::string& name() const { return meta_.name; }
  const SystemMeta& meta() const { return meta_; }
  Tick last_run() const { return meta_.last_run; }
  void set_last_run(Tick tick) { meta_.last_run = tick; }
  std::uint64_t key() const { return meta_.key; }

  virtual void initialize(World& world) = 0;
  virtual bool is_initialized() const = 0;
  // A text when a parameter cannot be provided now (the system must not run).
  virtual std::optional<std::string> validate(World& world) = 0;
  // `input` points at the In<T> value, `output` at a std::optional<Out>; either may be null.
  virtual Result run(World& world, void* input, void* output) = 0;
  // Applies the system's deferred work (its commands) now, then flushes the world.
  virtual void apply_deferred(World& world) = 0;
  // Hands the deferred work to the world's queue (observers, which run inside operations).
  virtual void defer(World& world) = 0;
  virtual bool is_exclusive() const = 0;
  virtual std::type_index input_type() const = 0;
  virtual std::type_index output_type() const = 0;

 protected:
  SystemMeta meta_;
};

// ---- Parameter types --------------------------------------------------------------------------

template <class T>
class Res : public Ref<T> {
 public:
  Res() = default;
  explicit Res(Ref<T> ref) : Ref<T>(ref) {}
};

template <class T>
class ResMut : public Mut<T> {
 public:
  ResMut() = default;
  explicit ResMut(Mut<T> value) : Mut<T>(value) {}
};

// Optional resources: empty (false) when the resource is absent; the system still runs.
template <class T>
struct Opt<Res<T>> : Res<T> {
  Opt() = default;
  explicit Opt(Res<T> value) : Res<T>(value) {}
};
template <class T>
struct Opt<ResMut<T>> : ResMut<T> {
  Opt() = default;
  explicit Opt(ResMut<T> value) : ResMut<T>(value) {}
};

// State that belongs to one system instance, default-constructed before its first run.
template <class T>
class Local {
 public:
  explicit Local(T& value) : value_(&value) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }
  T& get() const { return *value_; }

 private:
  T* value_;
};

// The input of a one-shot system; must be its first parameter.
template <class T>
struct In {
  T value;
  T& operator*() { return value; }
  T* operator->() { return &value; }
};

template <class M>
class MessageReader {
 public:
  MessageReader(const Messages<M>* messages, std::uint64_t* cursor)
      : messages_(messages), cursor_(cursor) {}

  // Every message not read yet (oldest first); they count as read from now on.
  MessageRange<M> read() {
    MessageRange<M> range = messages_->since(*cursor_);
    *cursor_ = messages_->next_sequence();
    return range;
  }
  std::size_t len() const { return messages_->count_since(*cursor_); }
  bool is_empty() const { return len() == 0; }
  void clear() { *cursor_ = messages_->next_sequence(); }

 private:
  const Messages<M>* messages_;
  std::uint64_t* cursor_;
};

template <class M>
class MessageWriter {
 public:
  explicit MessageWriter(World& world) : world_(&world) {}
  // An unregistered message type is dropped with one error naming the type.
  void write(M message) { world_->write_message(std::move(message)); }

 private:
  World* world_;
};

template <class T>
class RemovedComponents {
 public:
  RemovedComponents(const Messages<Entity>* removed, std::uint64_t* cursor)
      : removed_(removed), cursor_(cursor) {}

  MessageRange<Entity> read() {
    if (!removed_) return {};
    MessageRange<Entity> range = removed_->since(*cursor_);
    *cursor_ = removed_->next_sequence();
    return range;
  }
  bool is_empty() const { return !removed_ || removed_->count_since(*cursor_) == 0; }
  void clear() {
    if (removed_) *cursor_ = removed_->next_sequence();
  }

 private:
  const Messages<Entity>* removed_;
  std::uint64_t* cursor_;
};

// The ticks of the system's own runs: lets exclusive code check changes itself, e.g. with a
// cached `QueryState` (`state.query(world, ticks.last_run())` sees what changed since this system
// last ran).
class SystemChangeTick {
 public:
  SystemChangeTick(Tick last_run, Tick this_run) : last_run_(last_run), this_run_(this_run) {}
  Tick last_run() const { return last_run_; }  // 0 before the first run
  Tick this_run() const { return this_run_; }

 private:
  Tick last_run_;
  Tick this_run_;
};

template <class... Ps>
struct ParamList {};

template <class T>
concept ParamBundle = requires {
  typename T::Params;
};

// ---- Parameter traits ---------------------------------------------------------------------------

// How a parameter is set up, checked and handed to a system. Specialise for new parameter kinds.
template <class P>
struct ParamTraits;

struct ParamDefaults {
  template <class State>
  static std::optional<std::string> validate(World&, State&, const SystemMeta&) {
    return std::nullopt;
  }
  template <class State>
  static void apply(World&, State&) {}
  template <class State>
  static void defer(World&, State&) {}
  static constexpr bool exclusive = false;
  static constexpr bool input = false;
};

template <>
struct ParamTraits<World> : ParamDefaults {
  struct State {};
  static State init(World&, SystemMeta&) { return {}; }
  static World& fetch(World& world, State&, const SystemMeta&, void*) { return world; }
  static constexpr bool exclusive = true;
};

template <>
struct ParamTraits<Commands> : ParamDefaults {
  using State = CommandQueue;
  static State init(World&, SystemMeta&) { return {}; }
  static Commands fetch(World& world, State& queue, const SystemMeta&, void*) {
    return Commands(world, queue);
  }
  static void apply(World& world, State& queue) { world.apply_commands(queue); }
  static void defer(World& world, State& queue) { world.world_queue().append(std::move(queue)); }
};

template <class... Items>
struct ParamTraits<Query<Items...>> : ParamDefaults {
  using State = QueryState<Items...>;
  static State init(World& world, SystemMeta&) { return State(world); }
  static Query<Items...> fetch(World& world, State& state, const SystemMeta& meta, void*) {
    return Query<Items...>(world, state, meta.last_run, meta.this_run);
  }
};

namespace detail {
inline std::string missing_resource(std::string_view kind, std::string_view path) {
  return fmt::format("Parameter `{}<{}>` failed validation: Resource does not exist", kind, path);
}
}  // namespace detail

template <class T>
struct ParamTraits<Res<T>> : ParamDefaults {
  struct State {};
  static State init(World&, SystemMeta&) { return {}; }
  static std::optional<std::string> validate(World& world, State&, const SystemMeta&) {
    if (world.contains_resource<T>()) return std::nullopt;
    return detail::missing_resource("Res", type_path<T>());
  }
  static Res<T> fetch(World& world, State&, const SystemMeta& meta, void*) {
    return Res<T>(world.get_resource_ref<T>(meta.last_run));
  }
};

template <class T>
struct ParamTraits<ResMut<T>> : ParamDefaults {
  struct State {};
  static State init(World&, SystemMeta&) { return {}; }
  static std::optional<std::string> validate(World& world, State&, const SystemMeta&) {
    if (world.contains_resource<T>()) return std::nullopt;
    return detail::missing_resource("ResMut", type_path<T>());
  }
  static ResMut<T> fetch(World& world, State&, const SystemMeta& meta, void*) {
    return ResMut<T>(world.get_resource_mut<T>(meta.last_run, meta.this_run));
  }
};

template <class T>
struct ParamTraits<Opt<Res<T>>> : ParamDefaults {
  struct State {};
  static State init(World&, SystemMeta&) { return {}; }
  static Opt<Res<T>> fetch(World& world, State&, const SystemMeta& meta, void*) {
    return Opt<Res<T>>(Res<T>(world.get_resource_ref<T>(meta.last_run)));
  }
};

template <class T>
struct ParamTraits<Opt<ResMut<T>>> : ParamDefaults {
  struct State {};
  static State init(World&, SystemMeta&) { return {}; }
  static Opt<ResMut<T>> fetch(World& world, State&, const SystemMeta& meta, void*) {
    return Opt<ResMut<T>>(ResMut<T>(world.get_resource_mut<T>(meta.last_run, meta.this_run)));
  }
};

template <class T>
struct ParamTraits<Local<T>> : ParamDefaults {
  using State = std::unique_ptr<T>;
  static State init(World&, SystemMeta&) { return std::make_unique<T>(); }
  static Local<T> fetch(World&, State& state, const SystemMeta&, void*) { return Local<T>(*state); }
};

template <class T>
struct ParamTraits<In<T>> : ParamDefaults {
  struct State {};
  static State init(World&, SystemMeta&) { return {}; }
  static In<T> fetch(World&, State&, const SystemMeta&, void* input) {
    return In<T>{std::move(*static_cast<T*>(input))};
  }
  static constexpr bool input = true;
  using InputType = T;
};

template <class M>
struct ParamTraits<MessageReader<M>> : ParamDefaults {
  using State = std::uint64_t;
  static State init(World&, SystemMeta&) { return 0; }
  static std::optional<std::string> validate(World& world, State&, const SystemMeta&) {
    if (world.contains_resource<Messages<M>>()) return std::nullopt;
    return fmt::format(
        "Parameter `MessageReader<{}>` failed validation: the message type was not added",
        type_path<M>());
  }
  static MessageReader<M> fetch(World& world, State& cursor, const SystemMeta&, void*) {
    return MessageReader<M>(world.get_resource<Messages<M>>(), &cursor);
  }
};

template <class M>
struct ParamTraits<MessageWriter<M>> : ParamDefaults {
  struct State {};
  static State init(World&, SystemMeta&) { return {}; }
  static std::optional<std::string> validate(World& world, State&, const SystemMeta&) {
    if (world.contains_resource<Messages<M>>()) return std::nullopt;
    return fmt::format(
        "Parameter `MessageWriter<{}>` failed validation: the message type was not added",
        type_path<M>());
  }
  static MessageWriter<M> fetch(World& world, State&, const SystemMeta&, void*) {
    return MessageWriter<M>(world);
  }
};

template <class T>
struct ParamTraits<RemovedComponents<T>> : ParamDefaults {
  using State = std::uint64_t;
  static State init(World& world, SystemMeta&) {
    world.track_removals(world.register_component<T>());
    return 0;
  }
  static RemovedComponents<T> fetch(World& world, State& cursor, const SystemMeta&, void*) {
    return RemovedComponents<T>(world.removed_components(component_id<T>()), &cursor);
  }
};

template <>
struct ParamTraits<SystemChangeTick> : ParamDefaults {
  struct State {};
  static State init(World&, SystemMeta&) { return {}; }
  static SystemChangeTick fetch(World&, State&, const SystemMeta& meta, void*) {
    return SystemChangeTick(meta.last_run, meta.this_run);
  }
};

template <>
struct ParamTraits<DeferredWorld> : ParamDefaults {
  struct State {};
  static State init(World&, SystemMeta&) { return {}; }
  static DeferredWorld fetch(World& world, State&, const SystemMeta&, void*) {
    return DeferredWorld(world);
  }
};

namespace detail {

template <class P>
using ParamOf = ParamTraits<std::remove_cvref_t<P>>;

template <class T, class List>
struct BundleTraits;

template <class T, class... Ps>
struct BundleTraits<T, ParamList<Ps...>> : ParamDefaults {
  using State = std::tuple<typename ParamOf<Ps>::State...>;
  static State init(World& world, SystemMeta& meta) {
    return State{ParamOf<Ps>::init(world, meta)...};
  }
  static std::optional<std::string> validate(World& world, State& state, const SystemMeta& meta) {
    std::optional<std::string> error;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((error || (error = ParamOf<Ps>::validate(world, std::get<I>(state), meta), false)), ...);
    }
    (std::index_sequence_for<Ps...>{});
    return error;
  }
  static T fetch(World& world, State& state, const SystemMeta& meta, void* input) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return T(ParamOf<Ps>::fetch(world, std::get<I>(state), meta, input)...);
    }
    (std::index_sequence_for<Ps...>{});
  }
  static void apply(World& world, State& state) {
    std::apply([&](auto&... s) { (ParamOf<Ps>::apply(world, s), ...); }, state);
  }
  static void defer(World& world, State& state) {
    std::apply([&](auto&... s) { (ParamOf<Ps>::defer(world, s), ...); }, state);
  }
  static constexpr bool exclusive = (ParamOf<Ps>::exclusive || ...);
};

}  // namespace detail

template <class T>
requires ParamBundle<T>
struct ParamTraits<T> : detail::BundleTraits<T, typename T::Params> {
};

// ---- Function systems ---------------------------------------------------------------------------

namespace detail {

// The call signature of a function, function pointer or closure; empty for anything else.
template <class F>
struct Signature {};
template <class F>
requires requires {
  &F::operator();
}
struct Signature<F> : Signature<decltype(&F::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using type = R(A...);
};
template <class R, class... A>
struct Signature<R(A...)> {
  using type = R(A...);
};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> {
  using type = R(A...);
};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> {
  using type = R(A...);
};

template <class R>
struct OutputOf {
  using type = R;
};
template <>
struct OutputOf<Result> {
  using type = void;
};
template <class V>
struct OutputOf<std::expected<V, Error>> {
  using type = V;
};

template <class... Ps>
struct InputOf {
  using type = void;
};
template <class First, class... Rest>
requires ParamOf<First>::input struct InputOf<First, Rest...> {
  using type = typename ParamOf<First>::InputType;
};

template <class T>
inline constexpr bool is_expected_v = false;
template <class V>
inline constexpr bool is_expected_v<std::expected<V, Error>> = true;

std::uint64_t next_system_key();
std::string unnamed_system(const std::type_info& type);

}  // namespace detail

// What a system does with one parameter's state without knowing the parameter's type: the
// states live on the heap behind `void*`, so that setting up, checking, applying and dropping
// them is compiled once (system.cpp) and not once per system signature. Only fetching the
// parameters and calling the function depend on the signature.
struct ParamOps {
  void* (*init)(World&, SystemMeta&);
  void (*destroy)(void* state);
  std::optional<std::string> (*validate)(World&, void* state, const SystemMeta&);
  void (*apply)(World&, void* state);
  void (*defer)(World&, void* state);
  // False where the parameter keeps the default (nothing to check, apply or defer): a system
  // passes over it instead of calling it, in each of its runs.
  bool validates = true;
  bool applies = true;
  bool defers = true;
};

namespace detail {

// Whether the traits `T` declare their own validate, apply or defer: `ParamDefaults` gives
// templates, whose address cannot be taken without naming the state; a traits class's own is a
// plain function.
template <class T>
inline constexpr bool declares_validate = requires {
  &T::validate;
};
template <class T>
inline constexpr bool declares_apply = requires {
  &T::apply;
};
template <class T>
inline constexpr bool declares_defer = requires {
  &T::defer;
};

template <class P>
inline constexpr ParamOps param_ops{
    [](World& world, SystemMeta& meta) -> void* {
      return new typename ParamOf<P>::State(ParamOf<P>::init(world, meta));
    },
    [](void* state) { delete static_cast<typename ParamOf<P>::State*>(state); },
    [](World& world, void* state, const SystemMeta& meta) {
      return ParamOf<P>::validate(world, *static_cast<typename ParamOf<P>::State*>(state), meta);
    },
    [](World& world, void* state) {
      ParamOf<P>::apply(world, *static_cast<typename ParamOf<P>::State*>(state));
    },
    [](World& world, void* state) {
      ParamOf<P>::defer(world, *static_cast<typename ParamOf<P>::State*>(state));
    },
    declares_validate<ParamOf<P>>,
    declares_apply<ParamOf<P>>,
    declares_defer<ParamOf<P>>};

template <class P>
typename ParamOf<P>::State& param_state(void* state) {
  return *static_cast<typename ParamOf<P>::State*>(state);
}

}  // namespace detail

// What a function system does whatever its signature.
class ParamSystem : public System {
 public:
  ~ParamSystem() override;

  void initialize(World& world) override;
  bool is_initialized() const override { return initialized_; }
  std::optional<std::string> validate(World& world) override;
  Result run(World& world, void* input, void* output) override;
  void apply_deferred(World& world) override;
  void defer(World& world) override;
  bool is_exclusive() const override { return exclusive_; }
  std::type_index input_type() const override { return input_; }
  std::type_index output_type() const override { return output_; }

 protected:
  ParamSystem(std::string name, std::span<const ParamOps* const> params, bool exclusive,
              std::type_index input, std::type_index output);

  // Calls the function with its parameters fetched; exceptions become errors.
  virtual Result call(World& world, void* input, void* output) = 0;
  void* state(std::size_t i) const { return states_[i]; }
  // Drops the parameters' states in parameter order (before the function, which the derived
  // class holds).
  void release_states();

 private:
  std::span<const ParamOps* const> params_;
  std::vector<void*> states_;
  bool initialized_ = false;
  bool exclusive_;
  std::type_index input_;
  std::type_index output_;
};

template <class F, class Sig = typename detail::Signature<F>::type>
class FunctionSystem;

template <class F, class R, class... Ps>
class FunctionSystem<F, R(Ps...)> final : public ParamSystem {
  static constexpr std::array<const ParamOps*, sizeof...(Ps)> ops{&detail::param_ops<Ps>...};

 public:
  using Output = typename detail::OutputOf<R>::type;
  using Input = typename detail::InputOf<Ps...>::type;

  FunctionSystem(F function, std::string name)
      : ParamSystem(std::move(name), ops, (detail::ParamOf<Ps>::exclusive || ... || false),
                    typeid(Input), typeid(Output)),
        function_(std::in_place, std::move(function)) {}
  ~FunctionSystem() override { release_states(); }

  // Runs `function` from now on, keeping the state of the parameters (a cached one-shot system
  // called with another closure of the same type runs that closure's captures).
  void replace_function(F function) { function_.emplace(std::move(function)); }

 private:
  Result call(World& world, void* input, void* output) override {
    try {
      return [&]<std::size_t... I>(std::index_sequence<I...>)->Result {
        if constexpr (std::is_void_v<R>) {
          (*function_)(detail::ParamOf<Ps>::fetch(world, detail::param_state<Ps>(state(I)), meta_,
                                                  input)...);
          return {};
        } else if constexpr (std::is_same_v<R, Result>) {
          return (*function_)(detail::ParamOf<Ps>::fetch(world, detail::param_state<Ps>(state(I)),
                                                         meta_, input)...);
        } else if constexpr (detail::is_expected_v<R>) {
          R value = (*function_)(detail::ParamOf<Ps>::fetch(
              world, detail::param_state<Ps>(state(I)), meta_, input)...);
          if (!value) return std::unexpected(std::move(value.error()));
          if (output) static_cast<std::optional<Output>*>(output)->emplace(std::move(*value));
          return {};
        } else {
          R value = (*function_)(detail::ParamOf<Ps>::fetch(
              world, detail::param_state<Ps>(state(I)), meta_, input)...);
          if (output) static_cast<std::optional<Output>*>(output)->emplace(std::move(value));
          return {};
        }
      }
      (std::index_sequence_for<Ps...>{});
    } catch (const std::exception& error) {
      return fail(error.what());
    } catch (...) {
      return fail("unknown exception");
    }
  }

  std::optional<F> function_;  // optional: closures cannot be assigned, only rebuilt
};

// Boxes a function or closure as a system named `name` (the full path, as notices print it).
template <class F>
std::unique_ptr<System> make_system(F&& function, std::string name = {}) {
  using Fn = std::decay_t<F>;
  if (name.empty()) name = detail::unnamed_system(typeid(Fn));
  return std::make_unique<FunctionSystem<Fn>>(std::forward<F>(function), std::move(name));
}

// ---- Run conditions -----------------------------------------------------------------------------

// A recipe for a run condition: a read-only system returning bool. Copyable, so one condition can
// guard several sets, each with its own instance (and its own change ticks).
class Condition {
 public:
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, Condition> &&
           requires { typename detail::Signature<std::decay_t<F>>::type; })
      Condition(F function, std::string name = {})  // NOLINT: implicit, so run_if takes functions
      : name_(name.empty() ? detail::unnamed_system(typeid(F)) : std::move(name)) {
    make_ = [function = std::move(function), name = name_] { return make_system(function, name); };
  }

  std::unique_ptr<System> instantiate() const { return make_(); }
  const std::string& name() const { return name_; }

  friend Condition operator||(Condition a, Condition b);
  friend Condition operator&&(Condition a, Condition b);
  friend Condition operator!(Condition a);

 private:
  Condition() = default;
  std::function<std::unique_ptr<System>()> make_;
  std::string name_;
};

// Evaluates a condition system: validation failure or an error reports and counts as false.
bool evaluate_condition(World& world, System& condition, std::string_view system_name, bool on_set);

template <class R>
Condition resource_exists() {
  return Condition([](Opt<Res<R>> resource) { return bool(resource); },
                   fmt::format("ecs::resource_exists<{}>", type_path<R>()));
}
// True when R exists and was added or changed since the condition last ran.
template <class R>
Condition resource_changed() {
  return Condition([](Opt<Res<R>> resource) { return resource && resource.is_changed(); },
                   fmt::format("ecs::resource_changed<{}>", type_path<R>()));
}
template <class R>
Condition resource_added() {
  return Condition([](Opt<Res<R>> resource) { return resource && resource.is_added(); },
                   fmt::format("ecs::resource_added<{}>", type_path<R>()));
}
// True when a message of M was written since the condition last ran.
template <class M>
Condition on_message() {
  return Condition(
      [](MessageReader<M> reader) {
        const bool any = !reader.is_empty();
        reader.clear();
        return any;
      },
      fmt::format("ecs::on_message<{}>", type_path<M>()));
}
// True when some (enabled) entity has T.
template <class T>
Condition any_with() {
  return Condition([](Query<Entity, With<T>> query) { return !query.is_empty(); },
                   fmt::format("ecs::any_with<{}>", type_path<T>()));
}

// ---- One-shot systems ---------------------------------------------------------------------------

template <class In, class Out>
struct SystemId {
  Entity entity;
  bool operator==(const SystemId&) const = default;
};

// The component that holds a registered one-shot system on its entity.
struct RegisteredSystem {
  static constexpr std::string_view type_path = "ecs::RegisteredSystem";
  std::unique_ptr<System> system;  // empty while the system runs
};

struct RunSystemError {
  enum class Kind : std::uint8_t {
    NotFound,
    Recursive,
    SelfRemoved,
    InvalidParams,
    Failed,
    WrongType
  };
  Kind kind = Kind::NotFound;
  Entity system;
  std::string detail;

  std::string text() const;
};

template <class Out>
using RunSystemResult = std::expected<Out, RunSystemError>;

namespace detail {

template <class F>
using SystemOf = FunctionSystem<std::decay_t<F>>;

template <class F>
std::pair<std::type_index, std::uintptr_t> cache_key(const F& function) {
  std::uintptr_t address = 0;
  if constexpr (std::is_pointer_v<F>) address = reinterpret_cast<std::uintptr_t>(function);
  return {std::type_index(typeid(F)), address};
}

// Shared part of running a registered system: takes it out of its entity, checks, runs, applies
// its commands and puts it back. `input`/`output` as in System::run.
std::optional<RunSystemError> run_registered(World& world, Entity entity, std::type_index in,
                                             std::type_index out, void* input, void* output);

}  // namespace detail

template <class F>
auto World::register_system(F&& function, std::string name) {
  using S = detail::SystemOf<F>;
  const Entity entity =
      spawn(RegisteredSystem{make_system(std::forward<F>(function), std::move(name))}).id();
  return SystemId<typename S::Input, typename S::Output>{entity};
}

namespace detail {
template <class In, class Out>
RunSystemResult<Out> run_typed(World& world, Entity entity, void* input) {
  if constexpr (std::is_void_v<Out>) {
    if (auto error = run_registered(world, entity, typeid(In), typeid(Out), input, nullptr)) {
      return std::unexpected(std::move(*error));
    }
    return {};
  } else {
    std::optional<Out> output;
    if (auto error = run_registered(world, entity, typeid(In), typeid(Out), input, &output)) {
      return std::unexpected(std::move(*error));
    }
    if (!output)
      return std::unexpected(RunSystemError{RunSystemError::Kind::Failed, entity, "no value"});
    return std::move(*output);
  }
}
}  // namespace detail

template <class In, class Out>
auto World::run_system(SystemId<In, Out> id) {
  static_assert(std::is_void_v<In>, "this system takes an input: use run_system_with");
  return detail::run_typed<void, Out>(*this, id.entity, nullptr);
}

template <class In, class Out, class Arg>
auto World::run_system_with(SystemId<In, Out> id, Arg&& input) {
  In value(std::forward<Arg>(input));
  return detail::run_typed<In, Out>(*this, id.entity, &value);
}

namespace detail {
// The cached system of `function`'s type (and, for function pointers, address), registered on
// first use. It runs the closure given now: closures of one type differ in their captures.
template <class F>
Entity cached_system(World& world, World::CachedSystems& cache, F&& function) {
  using S = SystemOf<F>;
  const auto key = cache_key(function);
  auto found = cache.find(key);
  if (found == cache.end() || !world.contains(found->second)) {
    const auto id = world.register_system(std::forward<F>(function));
    cache.insert_or_assign(key, id.entity);
    return id.entity;
  }
  // Empty while it runs: the nested run then reports the recursion.
  if (Mut<RegisteredSystem> slot = world.get_mut<RegisteredSystem>(found->second)) {
    System* system = slot.bypass_change_detection().system.get();
    if (system && typeid(*system) == typeid(S))
      static_cast<S&>(*system).replace_function(std::forward<F>(function));
  }
  return found->second;
}
}  // namespace detail

template <class F>
auto World::run_system_cached(F&& function) {
  using S = detail::SystemOf<F>;
  const Entity entity = detail::cached_system(*this, cached_systems_, std::forward<F>(function));
  return detail::run_typed<typename S::Input, typename S::Output>(*this, entity, nullptr);
}

template <class F, class Arg>
auto World::run_system_cached_with(F&& function, Arg&& input) {
  using S = detail::SystemOf<F>;
  const Entity entity = detail::cached_system(*this, cached_systems_, std::forward<F>(function));
  typename S::Input value(std::forward<Arg>(input));
  return detail::run_typed<typename S::Input, typename S::Output>(*this, entity, &value);
}

}  // namespace ecs
