// The timing record of system runs and its hand-over between frames.
#include "gantry/harness/timings/timings.h"

namespace gantry_harness::timings {

Duration Duration::from(std::chrono::nanoseconds took) {
  if (took.count() < 0) return {};
  const auto ns = static_cast<std::uint64_t>(took.count());
  return {ns / 1'000'000'000u, static_cast<std::uint32_t>(ns % 1'000'000'000u)};
}

std::chrono::nanoseconds Duration::count() const {
  return std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos);
}

Duration& Duration::operator+=(const Duration& other) {
  secs += other.secs;
  nanos += other.nanos;
  if (nanos >= 1'000'000'000u) {
    nanos -= 1'000'000'000u;
    ++secs;
  }
  return *this;
}

void record_system_run(SharedTimings& timings, std::string_view system, Duration took) {
  std::lock_guard lock(timings.mutex);
  TimingRecord& record = timings.record;
  std::optional<std::string> schedule;
  if (!record.schedules.empty()) schedule = record.schedules.back();
  RunStats& stats = record.stats[StatsKey{std::string(system), schedule}];
  ++stats.runs;
  stats.total += took;
  if (took >= stats.longest) stats.longest = took;
  record.this_frame.push_back(SystemRun{std::string(system), std::move(schedule), took});
}

void push_schedule(SharedTimings& timings, std::string name) {
  std::lock_guard lock(timings.mutex);
  timings.record.schedules.push_back(std::move(name));
}

void pop_schedule(SharedTimings& timings) {
  std::lock_guard lock(timings.mutex);
  if (!timings.record.schedules.empty()) timings.record.schedules.pop_back();
}

void hand_over(SharedTimings& timings) {
  std::vector<SystemRun> dropped;  // freed outside the lock
  std::lock_guard lock(timings.mutex);
  dropped =
      std::exchange(timings.record.previous_frame, std::exchange(timings.record.this_frame, {}));
}

void next_frame(ecs::Res<SystemTimings> timings) {
  hand_over(*timings->shared);
}

}  // namespace gantry_harness::timings
