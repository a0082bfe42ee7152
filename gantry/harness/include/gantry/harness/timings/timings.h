// Timings of the framework's systems: how long each system run took, per frame and in total per
// system and schedule. The log layer (host/session/log.h) fills the record from the spans named
// "system" and "schedule"; `next_frame`, first in every frame, hands the current frame's runs
// over to the previous frame, so that the last complete frame can always be read.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/ecs.h"

namespace gantry_harness::timings {

// Whole seconds plus the nanoseconds below one second.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  static Duration from(std::chrono::nanoseconds took);
  std::chrono::nanoseconds count() const;
  Duration& operator+=(const Duration& other);
  auto operator<=>(const Duration&) const = default;
  bool operator==(const Duration&) const = default;
};

struct SystemRun {
  std::string system;
  std::optional<std::string> schedule;  // the innermost schedule when the run ended
  Duration took;
  bool operator==(const SystemRun&) const = default;
};

struct RunStats {
  std::uint64_t runs = 0;
  Duration total;
  Duration longest;
  bool operator==(const RunStats&) const = default;
};

// Ordered by system name, then schedule (no schedule before any name), bytewise.
using StatsKey = std::pair<std::string, std::optional<std::string>>;

struct TimingRecord {
  std::vector<SystemRun> this_frame;
  std::vector<SystemRun> previous_frame;
  std::vector<std::string> schedules;  // entered and not yet left, innermost last
  std::map<StatsKey, RunStats> stats;
};

// A record with its one lock; shared by the resource and the log layer.
struct SharedTimings {
  std::mutex mutex;
  TimingRecord record;
};

// Resource: a handle on the shared record; copies are further handles on the same record.
struct SystemTimings {
  static constexpr std::string_view type_path = "gantry_harness::timings::SystemTimings";
  std::shared_ptr<SharedTimings> shared = std::make_shared<SharedTimings>();
};

// Adds one run of `system` under the schedule on top of the stack now, and to this frame's runs.
void record_system_run(SharedTimings& timings, std::string_view system, Duration took);
void push_schedule(SharedTimings& timings, std::string name);
void pop_schedule(SharedTimings& timings);
// The current frame's runs become the previous frame's; the current list starts empty.
void hand_over(SharedTimings& timings);

// First schedule of every frame: closes the last frame's runs.
void next_frame(ecs::Res<SystemTimings> timings);

}  // namespace gantry_harness::timings
