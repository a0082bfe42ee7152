#include "ecs/storage.h"

#include <algorithm>
#include <new>
#include <vector>

namespace ecs {

ErasedStorage::~ErasedStorage() {
  for (std::uint32_t s = 0; s < dense_.size(); ++s)
    table_->destroy(value_at(s));
  if (values_) ::operator delete (values_, std::align_val_t{table_->align});
}

void* ErasedStorage::reserve_value() {
  const std::size_t count = dense_.size();
  if (count == capacity_) {
    const std::size_t capacity = capacity_ == 0 ? 4 : capacity_ * 2;
    auto* values = static_cast<std::byte*>(
        ::operator new (capacity * table_->size, std::align_val_t{table_->align}));
    for (std::size_t i = 0; i < count; ++i)
      table_->relocate(values + i * table_->size, values_ + i * table_->size);
    if (values_) ::operator delete (values_, std::align_val_t{table_->align});
    values_ = values;
    capacity_ = capacity;
  }
  return values_ + count * table_->size;
}

void ErasedStorage::erase_slot(std::uint32_t s) {
  const auto last = static_cast<std::uint32_t>(dense_.size()) - 1;
  table_->destroy(value_at(s));
  if (s != last) table_->relocate(value_at(s), value_at(last));
  pop_slot(s);
}

bool ErasedStorage::remove(Entity entity) {
  const std::uint32_t s = slot(entity);
  if (s == npos) return false;
  erase_slot(s);
  return true;
}

void ErasedStorage::follow(const ErasedStorage& leader) {
  const auto count = static_cast<std::uint32_t>(dense_.size());
  if (count == 0 || &leader == this) return;
  // The walk's lists are kept from one call to the next on this thread: a pass aligns storages
  // again and again, and each call would otherwise allocate them anew.
  struct Scratch {
    std::vector<std::uint32_t> order;
    std::vector<bool> taken;
    std::vector<Entity> dense;
    std::vector<Tick> added;
    std::vector<Tick> changed;
  };
  thread_local Scratch scratch;
  // The new order as old slots: the leader's entities this storage holds, in the leader's order,
  // then the others in their present order.
  std::vector<std::uint32_t>& order = scratch.order;
  order.clear();
  order.reserve(count);
  std::vector<bool>& taken = scratch.taken;
  taken.assign(count, false);
  for (const Entity entity : leader.dense_) {
    const std::uint32_t s = slot(entity);
    if (s == npos) continue;
    order.push_back(s);
    taken[s] = true;
  }
  for (std::uint32_t s = 0; s < count; ++s) {
    if (!taken[s]) order.push_back(s);
  }
  // Slots before `first` stay; every slot the rest takes from lies at or after `first`. A storage
  // that fell out of step by a few removals moves only its tail.
  std::uint32_t first = 0;
  while (first < count && order[first] == first)
    ++first;
  if (first == count) return;

  const std::uint32_t moved = count - first;
  const std::size_t size = table_->size;
  auto* old_values = static_cast<std::byte*>(
      ::operator new (std::size_t{moved} * size, std::align_val_t{table_->align}));
  for (std::uint32_t i = 0; i < moved; ++i)
    table_->relocate(old_values + std::size_t{i} * size, value_at(first + i));
  std::vector<Entity>& old_dense = scratch.dense;
  old_dense.assign(dense_.begin() + first, dense_.end());
  std::vector<Tick>& old_added = scratch.added;
  old_added.assign(added_.begin() + first, added_.end());
  std::vector<Tick>& old_changed = scratch.changed;
  old_changed.assign(changed_.begin() + first, changed_.end());
  for (std::uint32_t s = first; s < count; ++s) {
    const std::uint32_t from = order[s] - first;
    table_->relocate(value_at(s), old_values + std::size_t{from} * size);
    dense_[s] = old_dense[from];
    added_[s] = old_added[from];
    changed_[s] = old_changed[from];
    sparse_[dense_[s].index] = s;
  }
  ::operator delete (old_values, std::align_val_t{table_->align});
  ++layout_version_;
}

bool ErasedStorage::follows(const ErasedStorage& leader) const {
  return dense_.size() >= leader.dense_.size() &&
         std::equal(leader.dense_.begin(), leader.dense_.end(), dense_.begin());
}

}  // namespace ecs
