// Change detection: every component value and resource carries the tick at which it was added and
// the tick at which it was last changed. The world's tick advances once per run of a system,
// condition, observer or one-shot system; each of them remembers the tick of its last run, and a
// value counts as added/changed for it when its tick is newer. Ticks are 64-bit and never wrap.
//
// `Mut<T>` is the writable view: any non-const access marks the value changed at the current run's
// tick; `read()` and the const accessors do not. `Ref<T>` is the read-only view with the ticks.
#pragma once

#include <cstdint>
#include <utility>

namespace ecs {

using Tick = std::uint64_t;

struct ComponentTicks {
  Tick added = 0;
  Tick changed = 0;

  bool is_added(Tick last_run) const { return added > last_run; }
  bool is_changed(Tick last_run) const { return changed > last_run; }
};

// A component type opts into immutability with `static constexpr bool immutable = true;`: it then
// has no `Mut<T>`, and changes only by being inserted again (which runs its hooks and observers).
template <class T>
inline constexpr bool is_immutable_v = requires {
  requires bool(T::immutable);
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(const T* value, const Tick* added, const Tick* changed, Tick last_run)
      : value_(value), added_(added), changed_(changed), last_run_(last_run) {}
  Ref(const T* value, const ComponentTicks* ticks, Tick last_run)
      : Ref(value, &ticks->added, &ticks->changed, last_run) {}

  explicit operator bool() const { return value_ != nullptr; }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }
  const T& read() const { return *value_; }
  const T* get() const { return value_; }

  bool is_added() const { return *added_ > last_run_; }
  bool is_changed() const { return *changed_ > last_run_; }
  ComponentTicks ticks() const { return ComponentTicks{*added_, *changed_}; }

 private:
  const T* value_ = nullptr;
  const Tick* added_ = nullptr;
  const Tick* changed_ = nullptr;
  Tick last_run_ = 0;
};

template <class T>
class Mut {
  static_assert(!is_immutable_v<T>,
                "immutable components have no mutable access: insert a new value instead");

 public:
  Mut() = default;
  Mut(T* value, const Tick* added, Tick* changed, Tick last_run, Tick this_run)
      : value_(value), added_(added), changed_(changed), last_run_(last_run), this_run_(this_run) {}
  Mut(T* value, ComponentTicks* ticks, Tick last_run, Tick this_run)
      : Mut(value, &ticks->added, &ticks->changed, last_run, this_run) {}

  explicit operator bool() const { return value_ != nullptr; }

  T& operator*() { return (set_changed(), *value_); }
  const T& operator*() const { return *value_; }
  T* operator->() { return (set_changed(), value_); }
  const T* operator->() const { return value_; }
  const T& read() const { return *value_; }

  void set_changed() { *changed_ = this_run_; }
  // Writes without marking the value changed (bookkeeping that readers must not react to).
  T& bypass_change_detection() { return *value_; }
  // Assigns and marks changed only when the value differs; returns whether it did.
  bool set_if_neq(T value) requires requires(const T& a, const T& b) { a == b; }
  {
    if (*value_ == value) return false;
    *value_ = std::move(value);
    set_changed();
    return true;
  }

  bool is_added() const { return *added_ > last_run_; }
  bool is_changed() const { return *changed_ > last_run_; }
  ComponentTicks ticks() const { return ComponentTicks{*added_, *changed_}; }

 private:
  T* value_ = nullptr;
  const Tick* added_ = nullptr;
  Tick* changed_ = nullptr;
  Tick last_run_ = 0;
  Tick this_run_ = 0;
};

}  // namespace ecs
