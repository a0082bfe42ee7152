// Schedules: ordered collections of systems, run by label.
//
//   app.configure_sets(AgentPass, ecs::chain(Enter{Stage::Arrive}, Stage::Arrive, ...));
//   app.configure_sets(AgentPass, ecs::chain(PreparePhase::Input, PreparePhase::Fit)
//                                     .in_set(Stage::Prepare));
//   app.configure_sets(AgentPass, ecs::each_run_if(moved_since_quiet, Stage::Review,
//   Stage::Commit)); app.add_systems(Update,
//   ECS_SYSTEM(gantry_ecs::stage::run_passes).in_set(AgentLoop)
//                               .run_if(ecs::any_with<Effect>() || ecs::any_with<Turn>()));
//
// Labels (schedules and system sets) are small values compared by type and value: an enum, an
// empty struct, or a trivially copyable struct of at most 8 bytes without padding. Their debug text
// comes from an ADL function `label_name(value)` when there is one, else from the type's name.
//
// Order: chains, before/after and set membership (nested) give a graph; systems run in a
// topological order that is stable by insertion (the earliest added ready system goes first).
// A set's run conditions are evaluated once per schedule run, when the first of its systems is
// reached, so they see changes made earlier in the same run; a system's own conditions are
// evaluated when it is reached. Every condition on the way is evaluated (none short-circuits), so
// their change ticks and message cursors move consistently. Commands of each system are applied
// right after it. Cycles and sets that are ordered against but never configured fail the build
// with a text.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "ecs/error.h"
#include "ecs/system.h"
#include "ecs/type_path.h"

namespace ecs {

class Label;

namespace detail {
template <class T>
concept HasLabelName = requires(const T& value) {
  { label_name(value) } -> std::convertible_to<std::string_view>;
};
// Labels compare by their bytes, so a struct label may not have padding (whose bytes are
// unspecified) nor members such as floats whose equal values differ in bytes.
template <class T>
concept BytewiseValue = std::is_empty_v<T> || std::has_unique_object_representations_v<T>;
template <class T>
concept CallableObject = requires {
  &T::operator();
};
}  // namespace detail

template <class T>
concept LabelType = !std::is_same_v<T, Label> &&
                    (std::is_enum_v<T> ||
                     (std::is_class_v<T> && std::is_trivially_copyable_v<T> && sizeof(T) <= 8 &&
                      detail::BytewiseValue<T> && !detail::CallableObject<T>));

class Label {
 public:
  template <LabelType T>
  Label(const T& value)  // NOLINT: labels convert implicitly where a Label is expected
      : type_(typeid(T)), type_hash_(hash_of<T>()), value_(encode(value)), text_(&describe<T>) {}

  std::type_index type() const { return type_; }
  // The hash of `type()`, worked out once per label type: schedules are looked up by label on
  // every run, and a type's hash reads its whole mangled name.
  std::size_t type_hash() const { return type_hash_; }
  std::uint64_t value() const { return value_; }
  std::string text() const { return text_(value_); }
  bool operator==(const Label& other) const {
    return type_ == other.type_ && value_ == other.value_;
  }

 private:
  template <class T>
  static std::size_t hash_of() {
    static const std::size_t hash = std::type_index(typeid(T)).hash_code();
    return hash;
  }
  template <class T>
  static std::uint64_t encode(const T& value) {
    if constexpr (std::is_empty_v<T>) {
      return 0;
    } else {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &value, sizeof(T));
      return bits;
    }
  }
  template <class T>
  static std::string describe(std::uint64_t bits) {
    const std::string_view name = short_type_name(type_path<T>());
    if constexpr (std::is_empty_v<T>) {
      return std::string(name);
    } else {
      alignas(T) unsigned char storage[sizeof(T)];
      std::memcpy(storage, &bits, sizeof(T));
      const T& value = *std::launder(reinterpret_cast<const T*>(storage));
      if constexpr (detail::HasLabelName<T>) {
        return std::string(label_name(value));
      } else if constexpr (std::is_enum_v<T>) {
        return fmt::format("{}({})", name, static_cast<std::int64_t>(value));
      } else {
        return fmt::format("{}({})", name, bits);
      }
    }
  }

  std::type_index type_;
  std::size_t type_hash_;
  std::uint64_t value_;
  std::string (*text_)(std::uint64_t);
};

struct LabelHash {
  std::size_t operator()(const Label& label) const {
    return label.type_hash() ^ (label.value() * 0x9e3779b97f4a7c15ull);
  }
};

// The sets the schedule makes for groups of systems (chains, shared conditions).
struct AnonymousSet {
  static constexpr std::string_view type_path = "ecs::AnonymousSet";
  std::uint32_t id = 0;
};
std::string label_name(const AnonymousSet& set);

// ---- System configuration
// ------------------------------------------------------------------------

template <class F>
concept SystemFunction = requires {
  typename detail::Signature<std::decay_t<F>>::type;
};

class SystemConfigs {
 public:
  explicit SystemConfigs(std::unique_ptr<System> system) : system_(std::move(system)) {}
  template <class F>
  requires(SystemFunction<F> && !std::is_same_v<std::decay_t<F>, SystemConfigs>)
      SystemConfigs(F&& function)  // NOLINT: a bare function is a system
      : system_(make_system(std::forward<F>(function))) {}
  static SystemConfigs group(std::vector<SystemConfigs> members, bool chained);

  SystemConfigs in_set(Label set) && {
    sets_.push_back(set);
    return std::move(*this);
  }
  SystemConfigs before(Label set) && {
    before_.push_back(set);
    return std::move(*this);
  }
  SystemConfigs after(Label set) && {
    after_.push_back(set);
    return std::move(*this);
  }
  // On one system: its own condition. On a group: one condition shared by the group, evaluated
  // once per schedule run at its first system.
  SystemConfigs run_if(Condition condition) && {
    conditions_.push_back(std::move(condition));
    return std::move(*this);
  }
  SystemConfigs chain() && {
    chained_ = true;
    return std::move(*this);
  }

 private:
  SystemConfigs() = default;
  friend class Schedule;

  std::unique_ptr<System> system_;      // one system, or
  std::vector<SystemConfigs> members_;  // a group
  bool chained_ = false;
  std::vector<Label> sets_;
  std::vector<Label> before_;
  std::vector<Label> after_;
  std::vector<Condition> conditions_;
};

// A system with its full path as name ("gantry_ecs::stage::settle"), as notices print it.
template <class F>
SystemConfigs system(F&& function, std::string name) {
  return SystemConfigs(make_system(std::forward<F>(function), std::move(name)));
}

class SetConfigs {
 public:
  SetConfigs(Label set) : label_(set) {}  // NOLINT
  template <LabelType T>
  SetConfigs(const T& set) : label_(Label(set)) {}  // NOLINT
  static SetConfigs group(std::vector<SetConfigs> members, bool chained);

  // Group attributes apply to every set of the group (conditions: one instance per set).
  SetConfigs in_set(Label parent) && {
    parents_.push_back(parent);
    return std::move(*this);
  }
  SetConfigs before(Label set) && {
    before_.push_back(set);
    return std::move(*this);
  }
  SetConfigs after(Label set) && {
    after_.push_back(set);
    return std::move(*this);
  }
  SetConfigs run_if(Condition condition) && {
    conditions_.push_back(std::move(condition));
    return std::move(*this);
  }
  SetConfigs chain() && {
    chained_ = true;
    return std::move(*this);
  }

 private:
  SetConfigs() = default;
  friend class Schedule;

  std::optional<Label> label_;
  std::vector<SetConfigs> members_;
  bool chained_ = false;
  std::vector<Label> parents_;
  std::vector<Label> before_;
  std::vector<Label> after_;
  std::vector<Condition> conditions_;
};

template <class T>
concept SetItem = LabelType<std::decay_t<T>> || std::is_same_v<std::decay_t<T>, Label> ||
    std::is_same_v<std::decay_t<T>, SetConfigs>;

template <class T>
concept SystemItem =
    !SetItem<T> && (SystemFunction<T> || std::is_same_v<std::decay_t<T>, SystemConfigs>);

// Systems that run one after another, in the order given.
template <class... Items>
requires(SystemItem<Items>&&...) SystemConfigs chain(Items&&... items) {
  std::vector<SystemConfigs> members;
  (members.emplace_back(SystemConfigs(std::forward<Items>(items))), ...);
  return SystemConfigs::group(std::move(members), true);
}
// Systems with no order among them (attributes apply to all).
template <class... Items>
requires(SystemItem<Items>&&...) SystemConfigs group(Items&&... items) {
  std::vector<SystemConfigs> members;
  (members.emplace_back(SystemConfigs(std::forward<Items>(items))), ...);
  return SystemConfigs::group(std::move(members), false);
}
// Sets that run one after another, in the order given.
template <class... Items>
requires(sizeof...(Items) > 0 && (SetItem<Items> && ...)) SetConfigs chain(Items&&... items) {
  std::vector<SetConfigs> members;
  (members.emplace_back(SetConfigs(std::forward<Items>(items))), ...);
  return SetConfigs::group(std::move(members), true);
}
template <class... Items>
requires(SetItem<Items>&&...) SetConfigs sets(Items&&... items) {
  std::vector<SetConfigs> members;
  (members.emplace_back(SetConfigs(std::forward<Items>(items))), ...);
  return SetConfigs::group(std::move(members), false);
}
// One set, to configure: `ecs::set(PollTasks{}).before(AgentLoop{})`.
inline SetConfigs set(Label label) {
  return SetConfigs(label);
}
// Gives each set its own instance of `condition`.
template <class... Items>
requires(SetItem<Items>&&...) SetConfigs each_run_if(Condition condition, Items&&... items) {
  return sets(std::forward<Items>(items)...).run_if(std::move(condition));
}

// ---- Schedules
// -----------------------------------------------------------------------------------

class Schedule {
 public:
  explicit Schedule(Label label) : label_(label) {}

  const Label& label() const { return label_; }
  void add_systems(SystemConfigs configs);
  void configure_sets(SetConfigs configs);

  // Initialises new systems and orders them; the error text names a cycle or an unknown set.
  Result build(World& world);
  Result run(World& world);

  // Systems in insertion order, and (after a build) in run order.
  std::vector<const System*> systems() const;
  std::vector<const System*> systems_in_order() const;
  // The same count and systems in insertion order, without a list made for them.
  std::size_t system_count() const { return systems_.size(); }
  const System& system(std::size_t index) const { return *systems_[index].system; }

 private:
  struct Node {
    bool is_set = false;
    std::uint32_t index = 0;
    bool operator==(const Node&) const = default;
  };
  struct SystemNode {
    std::unique_ptr<System> system;
    std::vector<std::unique_ptr<System>> conditions;
    std::vector<std::uint32_t> guarded_by;  // sets with conditions, outermost first
    std::uint64_t key = 0;
  };
  struct SetNode {
    Label label;
    std::vector<std::unique_ptr<System>> conditions;
    bool configured = false;
    bool has_members = false;
    std::uint64_t key = 0;
  };

  Node add_config(SystemConfigs& configs);
  void apply_set_attributes(Node set, const SetConfigs& configs);
  Node set_node(const Label& label);
  Node anonymous_set();
  void add_hierarchy(Node parent, Node child);
  void add_dependency(Node before, Node after) { dependencies_.push_back({before, after}); }
  std::string node_name(Node node) const;
  Result order_systems();
  std::string describe_cycle(const std::vector<std::vector<std::uint32_t>>& edges,
                             const std::vector<std::uint32_t>& indegree) const;
  void collect_guards(Node node, std::vector<std::uint32_t>& out, std::vector<char>& seen) const;
  void run_system(World& world, SystemNode& node);

  Label label_;
  std::vector<SystemNode> systems_;
  std::vector<SetNode> sets_;
  std::unordered_map<Label, std::uint32_t, LabelHash> set_index_;
  std::vector<std::pair<Node, Node>> hierarchy_;     // (parent set, member)
  std::vector<std::pair<Node, Node>> dependencies_;  // (runs first, runs after)
  std::vector<std::uint32_t> order_;
  std::vector<signed char> set_results_;  // per run: -1 not evaluated, 0 false, 1 true
  std::uint64_t next_key_ = 0;
  std::uint32_t next_anonymous_ = 0;
  bool dirty_ = true;
  std::optional<std::string> build_error_;
};

class Schedules {
 public:
  Schedules();
  ~Schedules();

  // The schedule of `label`, created when missing.
  Schedule& entry(const Label& label);
  Schedule* get(const Label& label);
  bool contains(const Label& label) const;
  // Takes the schedule out of the store (running it); nothing when absent or already out.
  std::unique_ptr<Schedule> take(const Label& label);
  void put_back(std::unique_ptr<Schedule> schedule);

  struct Listing {
    std::string schedule;
    std::string system;
    std::uint64_t key = 0;  // identifies the system instance
  };
  // Every system of every schedule, those running now included, by schedule in creation order.
  std::vector<Listing> listing() const;
  // The same systems in the same order, each with its schedule's text, without copying names.
  void visit_systems(
      const std::function<void(const std::string& schedule, const System& system)>& visit) const;
  std::vector<Label> labels() const { return order_; }

 private:
  struct Slot {
    std::unique_ptr<Schedule> owned;    // none while it runs
    const Schedule* running = nullptr;  // taken out, still listed
  };
  std::unordered_map<Label, Slot, LabelHash> schedules_;
  std::vector<Label> order_;
};

}  // namespace ecs

#define ECS_SYSTEM(...) ::ecs::system(&__VA_ARGS__, #__VA_ARGS__)
