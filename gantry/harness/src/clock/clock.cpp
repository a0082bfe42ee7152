/*
 * Marks entities whose wall-clock wake time has come, and offers a run condition that paces
 * systems by real time. Inserting a `WakeAt` takes `Due` off the entity, and `mark_due`, run in
 * `First`, puts it back once the time is reached, so the two together form a cycle that a new wake
 * time restarts. The run condition keeps its own gathered time and touches none of these
 * components. The reflection at the end stores spans and clock times as seconds plus nanoseconds;
 * both go through one pair of helpers and so obey the same range checks.
 */
#include "gantry/harness/clock/clock.h"

#include <cstdint>

namespace gantry_harness::clock {

namespace {

// Present once the clock's hook is installed in a world.
struct ClockRegistered {
  static constexpr std::string_view type_path = "gantry_harness::clock::ClockRegistered";
};

}  // namespace

// May be called repeatedly: the marker resource makes later calls return before a second hook is
// installed.
void register_clock_components(ecs::World& world) {
  if (world.contains_resource<ClockRegistered>()) return;
  world.insert_resource(ClockRegistered{});
  world.register_component<KeepAwake>();
  world.register_component<Due>();
  // A new wake time re-arms the entity, also when it replaces one. The removal is queued and
  // silently dropped when the entity is gone by then.
  world.component<WakeAt>().on_insert([](ecs::DeferredWorld& deferred, ecs::HookContext context) {
    deferred.commands().entity(context.entity).try_remove<Due>();
  });
}

// `Without<Due>` leaves out entities already marked, so a wake time that has passed is not marked
// again each frame. `WakeAt` itself stays on the entity.
void mark_due(ecs::Query<ecs::Entity, const WakeAt&, ecs::Without<Due>> armed,
              ecs::Commands commands) {
  // Read once, so that all entities of this pass are compared with the same instant; a time equal
  // to it counts as come.
  const WallTime now = std::chrono::system_clock::now();
  for (auto [entity, wake_at] : armed) {
    if (wake_at.time <= now) commands.entity(entity).try_insert(Due{});
  }
}

// Gathers real frame time and is true once the interval is filled, carrying the remainder over so
// that the pace does not drift. At 200 ms with frames of 90 ms, the third frame reaches 270, fires
// and keeps 70. A single frame of 650 ms fires once and keeps 50; the skipped intervals are not
// made up.
ecs::Condition on_real_timer(ecs::Duration interval) {
  return ecs::Condition(
      [interval](ecs::Opt<ecs::Res<ecs::TimeReal>> time, ecs::Local<ecs::Duration> gathered) {
        // Without a real-time clock resource the condition stays false and gathers nothing.
        if (!time) return false;
        *gathered += time->delta;
        // An interval of zero passes this test in every frame; the line below then resets to zero,
        // because a remainder by zero is undefined.
        if (*gathered < interval) return false;
        *gathered = interval > ecs::Duration::zero() ? *gathered % interval : ecs::Duration::zero();
        return true;
      },
      "gantry_harness::clock::on_real_timer");
}

void ClockPlugin::build(ecs::App& app) {
  register_clock_components(app.world());
  app.register_type<KeepAwake>().register_type<WakeAt>().register_type<Due>();
  app.add_systems(ecs::First{}, ECS_SYSTEM(gantry_harness::clock::mark_due));
}

}  // namespace gantry_harness::clock

namespace {

constexpr std::int64_t nanos_per_second = 1'000'000'000;

// Example: -1 ns divides to 0 seconds with rest -1, which becomes -1 second and 999,999,999
// nanoseconds.
json::Value seconds_and_nanos(std::int64_t nanos, const char* secs_key, const char* nanos_key) {
  // Floor division, so that the nanoseconds part is never negative.
  std::int64_t secs = nanos / nanos_per_second;
  std::int64_t rest = nanos % nanos_per_second;
  if (rest < 0) {
    --secs;
    rest += nanos_per_second;
  }
  json::Value value = json::Value::object();
  value[secs_key] = secs;
  value[nanos_key] = rest;
  return value;
}

std::expected<std::int64_t, ecs::Error> read_seconds_and_nanos(const json::Value& value,
                                                               const char* secs_key,
                                                               const char* nanos_key) {
  // Exactly these two keys are accepted, both integers; an extra key is refused as well as a
  // missing one.
  if (!value.is_object() || value.size() != 2 || !value.contains(secs_key) ||
      !value.contains(nanos_key) || !value[secs_key].is_number_integer() ||
      !value[nanos_key].is_number_integer()) {
    return std::unexpected(
        ecs::Error{fmt::format("expected an object with `{}` and `{}`", secs_key, nanos_key)});
  }
  const std::int64_t secs = value[secs_key].get<std::int64_t>();
  const std::int64_t nanos = value[nanos_key].get<std::int64_t>();
  // The limit is 9,223,372,035 seconds, one below the whole seconds that fit, so that the
  // multiplication and the added nanoseconds below cannot overflow in either direction.
  constexpr std::int64_t limit = INT64_MAX / nanos_per_second - 1;
  // Nanoseconds must lie in 0 to 999,999,999, the form the writer produces; a negative time
  // carries its sign in the seconds alone.
  if (nanos < 0 || nanos >= nanos_per_second || secs > limit || secs < -limit) {
    return std::unexpected(ecs::Error{"time out of range"});
  }
  return secs * nanos_per_second + nanos;
}

}  // namespace

void ecs::Reflect<std::chrono::nanoseconds>::describe(TypeBuilder<std::chrono::nanoseconds>& type) {
  type.doc("a span of time")
      .opaque()
      .default_value()
      .serialize(
          [](const std::chrono::nanoseconds& span) {
            return seconds_and_nanos(span.count(), "secs", "nanos");
          },
          [](const json::Value& value) -> std::expected<std::chrono::nanoseconds, ecs::Error> {
            auto nanos = read_seconds_and_nanos(value, "secs", "nanos");
            if (!nanos) return std::unexpected(nanos.error());
            return std::chrono::nanoseconds(*nanos);
          });
}

void ecs::Reflect<std::chrono::system_clock::time_point>::describe(
    TypeBuilder<std::chrono::system_clock::time_point>& type) {
  using WallTime = std::chrono::system_clock::time_point;
  type.doc("a time of the system clock")
      .opaque()
      .default_value()
      .serialize(
          [](const WallTime& time) {
            const auto nanos =
                std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
            return seconds_and_nanos(nanos.count(), "secs_since_epoch", "nanos_since_epoch");
          },
          [](const json::Value& value) -> std::expected<WallTime, ecs::Error> {
            // The keys differ from those of a span, so a saved span is refused here instead of
            // being read as a time.
            auto nanos = read_seconds_and_nanos(value, "secs_since_epoch", "nanos_since_epoch");
            if (!nanos) return std::unexpected(nanos.error());
            // Where the system clock ticks more coarsely than a nanosecond, the excess digits are
            // cut off.
            return WallTime(
                std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(*nanos)));
          });
}

void ecs::Reflect<gantry_harness::clock::KeepAwake>::describe(
    TypeBuilder<gantry_harness::clock::KeepAwake>& type) {
  type.doc(
          "While this entity exists, the loop that sleeps between frames runs a frame at least "
          "this often; meant for a spinner, or a panel that polls. Pacing of the systems "
          "themselves stays with the framework's own timers: a system that must run every "
          "200 ms is given a real-time run condition of that interval and lives beside a "
          "`KeepAwake` of the same interval; a one-off wait is a delayed command, whose due "
          "time the loop wakes for by itself.")
      .element(&gantry_harness::clock::KeepAwake::interval)
      .component();
}

void ecs::Reflect<gantry_harness::clock::WakeAt>::describe(
    TypeBuilder<gantry_harness::clock::WakeAt>& type) {
  type.doc(
          "The system-clock time at which the loop must wake for this entity; once it has "
          "come the entity is marked `Due`. Inserting a new one re-arms the entity.")
      .element(&gantry_harness::clock::WakeAt::time)
      .component();
}

void ecs::Reflect<gantry_harness::clock::Due>::describe(
    TypeBuilder<gantry_harness::clock::Due>& type) {
  type.doc("The entity's `WakeAt` time has come.").no_fields().component().default_value();
}
