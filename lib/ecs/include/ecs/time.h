// Clocks. Three plain value types, updated once per frame by the time plugin:
//   TimeReal     wall-clock (monotonic) time between frames;
//   TimeVirtual  game time: real time scaled, paused or capped at `max_delta` per frame;
//   Time         the default clock systems read; it mirrors the virtual clock each frame.
// Being values, a clock's whole state is saved by copying it and restored by assigning it back.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <variant>

namespace ecs {

class World;

using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::steady_clock::time_point;

struct Clock {
  Duration delta{};
  Duration elapsed{};

  // Advances by `step`: delta becomes `step`, elapsed grows by it. A zero step freezes the clock
  // for the frame (delta 0, elapsed unchanged).
  void advance_by(Duration step) {
    delta = step;
    elapsed += step;
  }
  void advance_to(Duration new_elapsed) { advance_by(new_elapsed - elapsed); }
  double delta_secs() const { return std::chrono::duration<double>(delta).count(); }
  double elapsed_secs() const { return std::chrono::duration<double>(elapsed).count(); }
  bool operator==(const Clock&) const = default;
};

struct Time : Clock {
  static constexpr std::string_view type_path = "ecs::Time";
};

struct TimeReal : Clock {
  static constexpr std::string_view type_path = "ecs::TimeReal";
  std::optional<Instant> startup;
  std::optional<Instant> first_update;
  std::optional<Instant> last_update;

  // The first update sees a delta of zero.
  void update_with_instant(Instant now);
  bool operator==(const TimeReal&) const = default;
};

struct TimeVirtual : Clock {
  static constexpr std::string_view type_path = "ecs::TimeVirtual";
  Duration max_delta = std::chrono::milliseconds(250);
  bool paused = false;
  double relative_speed = 1.0;

  void advance_with_real_delta(Duration real_delta);
  bool operator==(const TimeVirtual&) const = default;
};

// How the time plugin advances the clocks: from the monotonic clock (the default), to a given
// instant, or by a fixed duration per frame (tests).
struct TimeUpdateStrategy {
  static constexpr std::string_view type_path = "ecs::TimeUpdateStrategy";
  struct Automatic {};
  struct ManualInstant {
    Instant instant;
  };
  struct ManualDuration {
    Duration step;
  };
  std::variant<Automatic, ManualInstant, ManualDuration> mode;
};

// The time plugin's per-frame step: advances TimeReal, then TimeVirtual, then copies the virtual
// clock into Time. Clocks that are absent are skipped.
void update_time(World& world);

}  // namespace ecs
