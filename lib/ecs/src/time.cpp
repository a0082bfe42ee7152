/*
 * Advances the clocks once per update_time call: the real clock from the chosen source, the
 * virtual clock from the real delta, and then the general Time as a copy of the virtual one. The
 * order matters, since each step reads what the one before it wrote.
 */
#include "ecs/time.h"

#include <algorithm>

#include "ecs/world.h"

namespace ecs {

void TimeReal::update_with_instant(Instant now) {
  if (!startup) startup = now;
  if (!first_update) {
    first_update = now;
    last_update = now;
    advance_by(Duration::zero());
    return;
  }
  advance_by(now - *last_update);
  last_update = now;
}

void TimeVirtual::advance_with_real_delta(Duration real_delta) {
  if (paused) {
    advance_by(Duration::zero());
    return;
  }
  const auto scaled = std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::nano>(
      static_cast<double>(real_delta.count()) * relative_speed));
  // The cap applies after scaling: a 400 ms delta at speed 2 becomes 800 ms, and a max_delta of
  // 250 ms cuts that to 250 ms.
  advance_by(std::min(scaled, max_delta));
}

void update_time(World& world) {
  TimeReal* real = world.resource_ptr<TimeReal>();
  if (!real) return;
  const TimeUpdateStrategy* strategy = world.get_resource<TimeUpdateStrategy>();
  const auto& mode = strategy ? strategy->mode : TimeUpdateStrategy{}.mode;
  if (const auto* manual = std::get_if<TimeUpdateStrategy::ManualDuration>(&mode)) {
    const Instant last = real->last_update.value_or(Instant{});
    // The first update lands on the clock's epoch with a zero delta; each later one adds exactly
    // one step.
    real->update_with_instant(real->last_update ? last + manual->step : Instant{});
  } else if (const auto* instant = std::get_if<TimeUpdateStrategy::ManualInstant>(&mode)) {
    real->update_with_instant(instant->instant);
  } else {
    real->update_with_instant(std::chrono::steady_clock::now());
  }
  if (TimeVirtual* virtual_time = world.resource_ptr<TimeVirtual>()) {
    virtual_time->advance_with_real_delta(real->delta);
    if (Time* time = world.resource_ptr<Time>()) static_cast<Clock&>(*time) = *virtual_time;
  }
}

}  // namespace ecs
