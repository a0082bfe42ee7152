// Component storage: one sparse set per component type. `sparse_[entity.index]` holds the slot of
// the entity's value in the dense arrays (entities, ticks, values), which stay packed: removal
// moves the last value into the freed slot. Iterating a component is a walk over dense arrays;
// testing another component for the same entity is one indexed load.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ecs/entity.h"
#include "ecs/tick.h"

namespace ecs {

class ErasedStorage {
 public:
  static constexpr std::uint32_t npos = ~0u;

  virtual ~ErasedStorage() = default;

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

  virtual const void* get_erased(Entity entity) const = 0;
  virtual void* get_erased(Entity entity) = 0;
  // Drops the entity's value; false when it had none.
  virtual bool remove(Entity entity) = 0;

 protected:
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
  // Moves the last slot into `s` (bookkeeping only; the derived class moves the value).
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
};

template <class T>
class SparseSet final : public ErasedStorage {
 public:
  T* get(Entity entity) {
    const std::uint32_t s = slot(entity);
    return s == npos ? nullptr : &values_[s];
  }
  const T* get(Entity entity) const {
    const std::uint32_t s = slot(entity);
    return s == npos ? nullptr : &values_[s];
  }
  T& at(std::uint32_t s) { return values_[s]; }
  const T& at(std::uint32_t s) const { return values_[s]; }
  T* values_data() { return values_.data(); }

  // Adds a value for an entity that has none.
  void emplace(Entity entity, T&& value, Tick tick) {
    values_.push_back(std::move(value));
    push_slot(entity, tick);
  }
  // Replaces the value at slot `s`, marking it changed.
  void replace(std::uint32_t s, T&& value, Tick tick) {
    assign(values_[s], std::move(value));
    changed_[s] = tick;
  }

  std::optional<T> take(Entity entity) {
    const std::uint32_t s = slot(entity);
    if (s == npos) return std::nullopt;
    std::optional<T> value(std::move(values_[s]));
    erase_slot(s);
    return value;
  }

  const void* get_erased(Entity entity) const override { return get(entity); }
  void* get_erased(Entity entity) override { return get(entity); }
  bool remove(Entity entity) override {
    const std::uint32_t s = slot(entity);
    if (s == npos) return false;
    erase_slot(s);
    return true;
  }

 private:
  // Destroys the old value before the new one takes its place, so that a value's destructor runs
  // exactly when it leaves the world (tasks cancel on drop), whatever its move assignment does.
  static void assign(T& target, T&& value) {
    std::destroy_at(&target);
    std::construct_at(&target, std::move(value));
  }
  void erase_slot(std::uint32_t s) {
    if (s + 1 != values_.size()) assign(values_[s], std::move(values_.back()));
    values_.pop_back();
    pop_slot(s);
  }

  std::vector<T> values_;
};

}  // namespace ecs
