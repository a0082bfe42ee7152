// Entities: an index into the world's tables plus a generation, so that an id kept after its
// entity was despawned never names the entity that later reuses the index. Ids order by index,
// then generation, and print as "{index}v{generation}" ("12v3").
#pragma once

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace ecs {

struct Entity {
  std::uint32_t index = ~0u;
  std::uint32_t generation = 0;  // live entities have generation >= 1

  static constexpr Entity placeholder() { return {}; }
  constexpr bool is_placeholder() const { return generation == 0; }

  constexpr std::uint64_t to_bits() const {
    return (std::uint64_t{generation} << 32) | std::uint64_t{index};
  }
  static constexpr Entity from_bits(std::uint64_t bits) {
    return {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
  }

  std::string to_string() const;
  friend constexpr auto operator<=>(const Entity&, const Entity&) = default;
};

std::ostream& operator<<(std::ostream& out, Entity entity);

// The allocator of entity ids. `reserve` hands out an id at once (from any code that only queues
// work, such as `Commands::spawn`); the id becomes a live, empty entity at the next `flush`.
class Entities {
 public:
  Entity alloc();
  Entity reserve();
  // A reserved id that `flush` leaves alone: it becomes live only through `make_live` (a spawn
  // that waits, such as a delayed command's).
  Entity reserve_held() { return take_index(State::Reserved); }
  // Makes a reserved id live; false when it is not reserved.
  bool make_live(Entity entity) {
    if (!is_reserved(entity)) return false;
    meta_[entity.index].state = State::Alive;
    ++alive_;
    return true;
  }
  // Makes every reserved id live; calls `on_live(entity)` for each, in reservation order.
  template <class F>
  void flush(F&& on_live) {
    if (pending_.empty()) return;
    for (const Entity entity : pending_) {
      Meta& meta = meta_[entity.index];
      if (meta.state != State::Reserved || meta.generation != entity.generation) continue;
      meta.state = State::Alive;
      ++alive_;
      on_live(entity);
    }
    pending_.clear();
  }
  bool has_pending() const { return !pending_.empty(); }

  // Frees a live entity; its index returns with the next generation. False when not alive.
  bool free(Entity entity);

  bool contains(Entity entity) const {
    return entity.index < meta_.size() && meta_[entity.index].generation == entity.generation &&
           meta_[entity.index].state == State::Alive;
  }
  bool is_reserved(Entity entity) const {
    return entity.index < meta_.size() && meta_[entity.index].generation == entity.generation &&
           meta_[entity.index].state == State::Reserved;
  }
  // The live entity at `index`, if any.
  bool alive_at(std::uint32_t index, Entity& out) const {
    if (index >= meta_.size() || meta_[index].state != State::Alive) return false;
    out = Entity{index, meta_[index].generation};
    return true;
  }

  std::size_t size() const { return alive_; }
  std::uint32_t capacity() const { return static_cast<std::uint32_t>(meta_.size()); }

 private:
  enum class State : std::uint8_t { Free, Reserved, Alive };
  struct Meta {
    std::uint32_t generation = 1;
    State state = State::Free;
  };

  Entity take_index(State state);

  std::vector<Meta> meta_;
  std::vector<std::uint32_t> free_;
  std::vector<Entity> pending_;
  std::size_t alive_ = 0;
};

}  // namespace ecs

// Defined in entity.cpp: formatting code instantiated in every file that prints an entity would
// cost each of them fmt's whole formatting engine.
template <>
struct fmt::formatter<ecs::Entity> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(ecs::Entity entity, fmt::format_context& context) const;
};
