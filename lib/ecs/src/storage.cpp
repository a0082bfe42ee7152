#include "ecs/storage.h"

#include <algorithm>
#include <new>
#include <vector>

namespace ecs {

ErasedStorage::~ErasedStorage() {
  for (std::uint32_t s = 0; s < dense_.size(); ++s)
    table_->destroy(value_at(s));
  if (values_) ::operator delete(values_, std::align_val_t{table_->align});
}

void* ErasedStorage::reserve_value() {
  const std::size_t count = dense_.size();
  if (count == capacity_) {
    const std::size_t capacity = capacity_ == 0 ? 4 : capacity_ * 2;
    auto* values = static_cast<std::byte*>(
        ::operator new(capacity * table_->size, std::align_val_t{table_->align}));
    for (std::size_t i = 0; i < count; ++i)
      table_->relocate(values + i * table_->size, values_ + i * table_->size);
    if (values_) ::operator delete(values_, std::align_val_t{table_->align});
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
  const std::size_t count = dense_.size();
  if (count == 0 || &leader == this) return;
  // The new order as old slots: the leader's entities this storage holds, in the leader's order,
  // then the others in their present order.
  std::vector<std::uint32_t> order;
  order.reserve(count);
  std::vector<bool> taken(count, false);
  for (const Entity entity : leader.dense_) {
    const std::uint32_t s = slot(entity);
    if (s == npos) continue;
    order.push_back(s);
    taken[s] = true;
  }
  for (std::uint32_t s = 0; s < count; ++s) {
    if (!taken[s]) order.push_back(s);
  }
  bool moved = false;
  for (std::uint32_t s = 0; s < count && !moved; ++s)
    moved = order[s] != s;
  if (!moved) return;

  auto* values = static_cast<std::byte*>(
      ::operator new(capacity_ * table_->size, std::align_val_t{table_->align}));
  std::vector<Entity> dense(count);
  std::vector<Tick> added(count);
  std::vector<Tick> changed(count);
  for (std::uint32_t s = 0; s < count; ++s) {
    const std::uint32_t from = order[s];
    table_->relocate(values + std::size_t{s} * table_->size, value_at(from));
    dense[s] = dense_[from];
    added[s] = added_[from];
    changed[s] = changed_[from];
    sparse_[dense[s].index] = s;
  }
  ::operator delete(values_, std::align_val_t{table_->align});
  values_ = values;
  dense_ = std::move(dense);
  added_ = std::move(added);
  changed_ = std::move(changed);
  ++layout_version_;
}

bool ErasedStorage::follows(const ErasedStorage& leader) const {
  return dense_.size() >= leader.dense_.size() &&
         std::equal(leader.dense_.begin(), leader.dense_.end(), dense_.begin());
}

}  // namespace ecs
