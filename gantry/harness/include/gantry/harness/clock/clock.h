// The clock: how plugins ask the sleeping frame loop for frames without polling.
//
//   commands.spawn(KeepAwake{200ms});                      // frames at least every 200 ms
//   commands.entity(mine).insert(WakeAt{system_clock::now() + 5s});  // one frame at that time,
//   ... later, in the plugin's own system: Query<Entity, With<Due>, With<Mine>>
//
// `KeepAwake` bounds the loop's sleep while its entity exists. `WakeAt` is a wall-clock time
// (the system clock, the one file times use); `mark_due`, first in every frame, marks an entity
// `Due` once that time has come, and an entity already due no longer bounds the sleep, so a
// plugin that leaves `Due` in place costs nothing. Inserting a new `WakeAt` removes `Due` (the
// insert hook) and re-arms the entity; removing both, or despawning, ends it.
//
// Pacing of systems is a real-time timer run condition (`on_real_timer`) beside a `KeepAwake`
// of the same interval; a one-off wait is a delayed command, whose due time the loop wakes for
// on its own.
#pragma once

#include <chrono>
#include <string_view>

#include "ecs/ecs.h"

// The clock's field types, reflected as opaque values (below): a duration as {"secs", "nanos"},
// a system-clock time as {"secs_since_epoch", "nanos_since_epoch"}.
ECS_TYPE_PATH(std::chrono::nanoseconds);
ECS_TYPE_PATH(std::chrono::system_clock::time_point);

namespace gantry_harness::clock {

using WallTime = std::chrono::system_clock::time_point;

// While its entity exists, the loop runs a frame at least this often.
struct KeepAwake {
  static constexpr std::string_view type_path = "gantry_harness::clock::KeepAwake";
  ecs::Duration interval{};
  bool operator==(const KeepAwake&) const = default;
};

// The loop must wake for this entity at this system-clock time.
struct WakeAt {
  static constexpr std::string_view type_path = "gantry_harness::clock::WakeAt";
  WallTime time{};
  bool operator==(const WakeAt&) const = default;
};

// The entity's `WakeAt` time has come.
struct Due {
  static constexpr std::string_view type_path = "gantry_harness::clock::Due";
  bool operator==(const Due&) const = default;
};

// Registers the three components and the `WakeAt` insert hook (which queues the removal of
// `Due`) in `world`; later calls do nothing.
void register_clock_components(ecs::World& world);

// First schedule of every frame: reads the system clock once and queues `Due` on every armed
// entity whose time is at or before it.
void mark_due(ecs::Query<ecs::Entity, const WakeAt&, ecs::Without<Due>> armed,
              ecs::Commands commands);

// A run condition that holds once per `interval` of real time (`ecs::TimeReal`; never without
// it): the pace of a system that lives beside a `KeepAwake` of the same interval. Time left
// over from one period counts towards the next, and a long frame makes it hold once, not once
// per period missed.
ecs::Condition on_real_timer(ecs::Duration interval);

class ClockPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_harness::clock::ClockPlugin"; }
};

}  // namespace gantry_harness::clock

template <>
struct ecs::Reflect<gantry_harness::clock::KeepAwake> {
  static void describe(TypeBuilder<gantry_harness::clock::KeepAwake>& type);
};
template <>
struct ecs::Reflect<gantry_harness::clock::WakeAt> {
  static void describe(TypeBuilder<gantry_harness::clock::WakeAt>& type);
};
template <>
struct ecs::Reflect<gantry_harness::clock::Due> {
  static void describe(TypeBuilder<gantry_harness::clock::Due>& type);
};
template <>
struct ecs::Reflect<std::chrono::nanoseconds> {
  static void describe(TypeBuilder<std::chrono::nanoseconds>& type);
};
template <>
struct ecs::Reflect<std::chrono::system_clock::time_point> {
  static void describe(TypeBuilder<std::chrono::system_clock::time_point>& type);
};
