#include "ecs/storage.h"

#include <new>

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

}  // namespace ecs
