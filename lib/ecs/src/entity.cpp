/*
 * Hands out entities as an index plus a generation and prints them as text such as "7v2". Freed
 * indices are reused, last freed first, and the generation raised by free tells an old handle from
 * a new one on the same index.
 */
#include "ecs/entity.h"

fmt::format_context::iterator fmt::formatter<ecs::Entity>::format(
    ecs::Entity entity, fmt::format_context& context) const {
  return fmt::format_to(context.out(), "{}v{}", entity.index, entity.generation);
}

namespace ecs {

std::string Entity::to_string() const {
  return fmt::format("{}", *this);
}

std::ostream& operator<<(std::ostream& out, Entity entity) {
  return out << entity.to_string();
}

Entity Entities::take_index(State state) {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(meta_.size());
    meta_.emplace_back();
  }
  meta_[index].state = state;
  return Entity{index, meta_[index].generation};
}

Entity Entities::alloc() {
  ++alive_;
  return take_index(State::Alive);
}

Entity Entities::reserve() {
  const Entity entity = take_index(State::Reserved);
  // Unlike alloc, this leaves alive_ as it is and notes the entity in pending_.
  pending_.push_back(entity);
  return entity;
}

bool Entities::free(Entity entity) {
  if (!contains(entity)) return false;
  Meta& meta = meta_[entity.index];
  meta.state = State::Free;
  --alive_;
  // A generation that would wrap to 0 retires the index for good: 0 marks the placeholder.
  if (++meta.generation != 0) free_.push_back(entity.index);
  return true;
}

}  // namespace ecs
