/*
 * Keeps one slot per wire kind in a function-local static array, built on first use so that
 * registration can run during static initialisation. Registering a kind again replaces its entry,
 * and looking up an unregistered kind gives null.
 */
#include "gantry/core/catalog/wires.h"

#include <array>
#include <utility>

namespace gantry_core::catalog {

namespace {

constexpr std::size_t wire_kinds = 4;

struct Slot {
  bool registered = false;
  WireEntry entry;
};

// Filled before main (see wires.h) and only read afterwards: no lock.
std::array<Slot, wire_kinds>& wire_slots() {
  static std::array<Slot, wire_kinds> slots;
  return slots;
}

}  // namespace

void register_wire(WireKind kind, WireEntry entry) {
  Slot& slot = wire_slots()[static_cast<std::size_t>(kind)];
  slot.entry = std::move(entry);
  slot.registered = true;
}

const WireEntry* find_wire(WireKind kind) {
  const Slot& slot = wire_slots()[static_cast<std::size_t>(kind)];
  return slot.registered ? &slot.entry : nullptr;
}

}  // namespace gantry_core::catalog
