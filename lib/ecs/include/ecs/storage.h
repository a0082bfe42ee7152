// Component storage: one sparse set per component type. `sparse_[entity.index]` holds the slot of
// the entity's value in the dense arrays (entities, ticks, values), which stay packed: removal
// moves the last value into the freed slot. Iterating a component is a walk over dense arrays;
// testing another component for the same entity is one indexed load.
//
// The storage itself does not depend on the value type: values sit in one buffer that is grown,
// moved and emptied through a table of two functions of the type (`ValueTable`), so that the
// code of a storage is compiled once (storage.cpp) instead of once per component type in every
// file that names the type. `SparseSet<T>` adds the typed access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ecs/entity.h"
#include "ecs/tick.h"

namespace ecs {

// How the storage moves and drops values of one type.
struct ValueTable {
  std::size_t size;
  std::size_t align;
  void (*relocate)(void* to, void* from);  // move-constructs *to from *from, then destroys *from
  void (*destroy)(void* value);
};

template <class T>
inline constexpr ValueTable value_table_of{
    sizeof(T), alignof(T),
    [](void* to, void* from) {
      T* source = static_cast<T*>(from);
      std::construct_at(static_cast<T*>(to), std::move(*source));
      std::destroy_at(source);
    },
    [](void* value) { std::destroy_at(static_cast<T*>(value)); }};

class ErasedStorage {
 public:
  static constexpr std::uint32_t npos = ~0u;

  // Drops the values in slot order.
  virtual ~ErasedStorage();
  ErasedStorage(const ErasedStorage&) = delete;
  ErasedStorage& operator=(const ErasedStorage&) = delete;

  std::uint32_t slot(Entity entity) const {
    if (entity.index >= sparse_.size()) return npos;
    const std::uint32_t s = sparse_[entity.index];
    return s != npos && dense_[s] == entity ? s : npos;
  }
  // For entities known to be alive: no generation check.
  std::uint32_t slot_of_live(std::uint32_t index) const {
    return index < sparse_.size() ? sparse_[index] : npos;
  }
  bool contains(Entity entity) const { return slot(entity) != npos; }
  std::size_t size() const { return dense_.size(); }
  bool empty() const { return dense_.empty(); }
  std::span<const Entity> entities() const { return dense_; }
  // Changes whenever an entity joins or leaves (not when values change).
  std::uint64_t layout_version() const { return layout_version_; }

  ComponentTicks ticks_at(std::uint32_t s) const { return ComponentTicks{added_[s], changed_[s]}; }
  Tick& added_at(std::uint32_t s) { return added_[s]; }
  Tick& changed_at(std::uint32_t s) { return changed_[s]; }

  // Raw arrays for query iteration; valid until the storage changes structurally.
  const std::uint32_t* sparse_data() const { return sparse_.data(); }
  std::uint32_t sparse_size() const { return static_cast<std::uint32_t>(sparse_.size()); }
  Tick* added_data() { return added_.data(); }
  Tick* changed_data() { return changed_.data(); }

  const void* get_erased(Entity entity) const {
    const std::uint32_t s = slot(entity);
    return s == npos ? nullptr : value_at(s);
  }
  void* get_erased(Entity entity) {
    const std::uint32_t s = slot(entity);
    return s == npos ? nullptr : value_at(s);
  }
  // Drops the entity's value; false when it had none.
  bool remove(Entity entity);
  // Reorders the values so that the entities `leader` holds come first, in the leader's order,
  // and the others after them in their present order (values, ticks and slots move together).
  void follow(const ErasedStorage& leader);
  // Whether this storage holds the leader's entities at the leader's slots.
  bool follows(const ErasedStorage& leader) const;

 protected:
  explicit ErasedStorage(const ValueTable& table) : table_(&table) {}

  void* value_at(std::uint32_t s) const { return values_ + std::size_t{s} * table_->size; }
  // Room for one more value after the last; the caller constructs it there, then pushes its slot.
  void* reserve_value();
  std::uint32_t push_slot(Entity entity, Tick tick) {
    if (entity.index >= sparse_.size()) sparse_.resize(entity.index + 1, npos);
    const auto s = static_cast<std::uint32_t>(dense_.size());
    ++layout_version_;
    sparse_[entity.index] = s;
    dense_.push_back(entity);
    added_.push_back(tick);
    changed_.push_back(tick);
    return s;
  }
  // Drops the value at slot `s` and moves the last value into its place.
  void erase_slot(std::uint32_t s);
  // Moves the last slot into `s` (bookkeeping only).
  void pop_slot(std::uint32_t s) {
    const Entity removed = dense_[s];
    const std::uint32_t last = static_cast<std::uint32_t>(dense_.size()) - 1;
    ++layout_version_;
    if (s != last) {
      dense_[s] = dense_[last];
      added_[s] = added_[last];
      changed_[s] = changed_[last];
      sparse_[dense_[s].index] = s;
    }
    dense_.pop_back();
    added_.pop_back();
    changed_.pop_back();
    sparse_[removed.index] = npos;
  }

  std::vector<std::uint32_t> sparse_;
  std::vector<Entity> dense_;
  // Added and changed ticks apart: a write marks `changed` without touching `added`.
  std::vector<Tick> added_;
  std::vector<Tick> changed_;
  std::uint64_t layout_version_ = 0;
  // One value per dense slot, `table_->size` bytes apart.
  std::byte* values_ = nullptr;
  std::size_t capacity_ = 0;
  const ValueTable* table_;
};

template <class T>
class SparseSet final : public ErasedStorage {
 public:
  SparseSet() : ErasedStorage(value_table_of<T>) {}

  T* get(Entity entity) {
    const std::uint32_t s = slot(entity);
    return s == npos ? nullptr : &at(s);
  }
  const T* get(Entity entity) const {
    const std::uint32_t s = slot(entity);
    return s == npos ? nullptr : &at(s);
  }
  T& at(std::uint32_t s) { return values_data()[s]; }
  const T& at(std::uint32_t s) const { return values_data()[s]; }
  T* values_data() { return std::launder(reinterpret_cast<T*>(values_)); }
  const T* values_data() const { return std::launder(reinterpret_cast<const T*>(values_)); }

  // Adds a value for an entity that has none.
  void emplace(Entity entity, T&& value, Tick tick) {
    std::construct_at(static_cast<T*>(reserve_value()), std::move(value));
    push_slot(entity, tick);
  }
  // Replaces the value at slot `s`, marking it changed. The old value is destroyed before the
  // new one takes its place, so that a value's destructor runs exactly when it leaves the world
  // (tasks cancel on drop), whatever its move assignment does.
  void replace(std::uint32_t s, T&& value, Tick tick) {
    T* target = &at(s);
    std::destroy_at(target);
    std::construct_at(target, std::move(value));
    changed_[s] = tick;
  }

  std::optional<T> take(Entity entity) {
    const std::uint32_t s = slot(entity);
    if (s == npos) return std::nullopt;
    std::optional<T> value(std::move(at(s)));
    erase_slot(s);
    return value;
  }
};

}  // namespace ecs
