// The pass driver and the per-thread pass state it shares with the stage conditions.
#include "gantry/ecs/stage/passes.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

namespace gantry_ecs::stage {

namespace {

constexpr std::string_view log_target = "gantry_ecs::stage";

// The pass state belongs to the thread that runs the pass schedule (every schedule of the agent
// world runs on one thread).
struct PassState {
  // Set by the `entering` systems and used to attribute a failure to its stage. It is `no_stage`
  // outside a run, when failures are forwarded but not kept.
  std::uint8_t current_stage = no_stage;
  std::vector<StageFailure> failures;
  // Where errors go on to while `record_stage_failure` is installed; empty outside a run.
  std::optional<ecs::ErrorHandler> forward;
};

PassState& pass_state() {
  thread_local PassState state;
  return state;
}

// Drops a carriage return only in front of the line break, so "a\r\nb" gives "a"; text without a
// line break comes back whole.
std::string first_line(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::string(text);
  std::string_view line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

// The count is what the pass loop compares; the last change only serves the warning about a loop
// that doesn't rest.
void note_move_in(ecs::Mut<Passes> passes, std::string_view path, ecs::Entity entity) {
  if (!passes) return;
  passes->moved += 1;
  passes->last_change = std::pair{path, entity};
}

// The three clocks, saved before the second pass and written back after the last.
struct SavedClocks {
  std::optional<ecs::Time> time;
  std::optional<ecs::TimeReal> real;
  std::optional<ecs::TimeVirtual> virtual_time;
};

// Saves the clock, then advances it by zero, so that later passes see no elapsed time and the
// frame's time isn't counted again in each. A missing clock leaves `saved` empty, which `thaw`
// skips.
template <class C>
void freeze(ecs::World& world, std::optional<C>& saved) {
  ecs::Mut<C> clock = world.get_resource_mut<C>();
  if (!clock) return;
  saved = clock.read();
  clock->advance_by(ecs::Duration::zero());
}

// Writes the whole clock back, so what runs after the passes sees the frame's own elapsed time. It
// moves the saved value out, so it is good for one call.
template <class C>
void thaw(ecs::World& world, std::optional<C>& saved) {
  if (!saved) return;
  ecs::Mut<C> clock = world.get_resource_mut<C>();
  if (clock) *clock = std::move(*saved);
}

// Without a `Passes` resource this is always 0, so the loop sees no move and ends after its first
// pass.
std::uint64_t moved_now(const ecs::World& world) {
  const Passes* passes = world.get_resource<Passes>();
  return passes ? passes->moved : 0;
}

// The entities are collected first because despawning changes the storage being walked. One
// despawn can take others with it, hence the check before each.
void despawn_settled(ecs::World& world) {
  std::vector<ecs::Entity> settled;
  for (const ecs::Entity entity : world.storage<Settled>().entities())
    settled.push_back(entity);
  for (const ecs::Entity entity : settled) {
    if (world.contains(entity)) world.despawn(entity);
  }
}

}  // namespace

void note_move(ecs::World& world, std::string_view path, ecs::Entity entity) {
  note_move_in(world.get_resource_mut<Passes>(), path, entity);
}

void note_move(ecs::DeferredWorld& world, std::string_view path, ecs::Entity entity) {
  note_move_in(world.get_resource_mut<Passes>(), path, entity);
}

std::uint8_t current_stage() {
  return pass_state().current_stage;
}

void set_current_stage(std::uint8_t stage) {
  pass_state().current_stage = stage;
}

void clear_stage_failures() {
  pass_state().failures.clear();
}

std::optional<StageFailure> first_failure_in(Stage stage) {
  for (const StageFailure& failure : pass_state().failures) {
    if (failure.stage == stage) return failure;
  }
  return std::nullopt;
}

// Keeps errors of systems and run conditions raised inside a stage, which `passed` and `start`
// then look up; other kinds are just forwarded. Whether kept or not, every error reaches the
// earlier handler or the warning.
void record_stage_failure(const ecs::Error& error, const ecs::ErrorContext& context) {
  PassState& state = pass_state();
  const bool recorded_kind =
      context.kind == ecs::ErrorKind::System || context.kind == ecs::ErrorKind::RunCondition;
  if (recorded_kind && state.current_stage != no_stage) {
    state.failures.push_back(StageFailure{context.text(), first_line(error.text()),
                                          static_cast<Stage>(state.current_stage)});
  }
  if (state.forward && *state.forward) {
    (*state.forward)(error, context);
    return;
  }
  ecs::warn(error, context);
}

// Runs the pass schedule until a pass moves nothing or `pass_limit` is reached. If `moved` is 10,
// the first pass brings it to 13 and the second leaves it there, the loop rests after two passes
// and `quiet` becomes 13. Settled effects are despawned first, so one that settles in this run can
// still be read until the next.
void run_passes(ecs::World& world) {
  despawn_settled(world);

  PassState& state = pass_state();
  std::optional<ecs::ErrorHandler> earlier;
  if (const ecs::ErrorHandler* handler = world.fallback_error_handler()) earlier = *handler;
  state.forward = earlier ? *earlier : ecs::ErrorHandler(&ecs::warn);
  world.set_fallback_error_handler(&record_stage_failure);

  SavedClocks clocks;
  bool frozen = false;
  bool at_rest = false;
  // The schedule is taken out of the world while it runs on that same world, and put back after
  // the last pass.
  std::unique_ptr<ecs::Schedule> schedule = world.schedules().take(AgentPass{});
  if (schedule) {
    for (std::uint32_t pass = 0; pass < pass_limit; ++pass) {
      // Done at the second pass, so a run that rests after one pass never touches the clocks.
      if (pass == 1) {
        freeze(world, clocks.time);
        freeze(world, clocks.real);
        freeze(world, clocks.virtual_time);
        frozen = true;
      }
      // Failures count for one pass: a stage that failed in the last pass gets a new try in this
      // one.
      clear_stage_failures();
      const std::uint64_t before = moved_now(world);
      (void)schedule->run(world);
      if (moved_now(world) == before) {
        at_rest = true;
        break;
      }
    }
    world.schedules().put_back(std::move(schedule));
  }

  state.current_stage = no_stage;
  clear_stage_failures();
  state.forward.reset();
  // With no earlier handler ours must still be taken out, or it would stay installed after the
  // run.
  if (earlier) {
    world.set_fallback_error_handler(std::move(*earlier));
  } else {
    world.take_fallback_error_handler();
  }

  if (frozen) {
    thaw(world, clocks.time);
    thaw(world, clocks.real);
    thaw(world, clocks.virtual_time);
  }

  const bool had_schedule = world.schedules().contains(AgentPass{});
  ecs::Mut<Passes> passes = world.get_resource_mut<Passes>();
  if (!had_schedule || !passes) return;
  // A run cut off at the limit leaves `quiet` behind `moved`, so `moved_since_quiet` stays true
  // and the warning below goes out.
  if (at_rest) {
    passes->quiet = passes->moved;
    return;
  }
  const auto& last = passes.read().last_change;
  const std::string text = last ? fmt::format(fmt::runtime(still_moving_text), pass_limit,
                                              last->first, last->second.to_string())
                                : fmt::format(fmt::runtime(still_moving_short_text), pass_limit);
  ecs::log(ecs::LogLevel::Warn, log_target, text);
}

}  // namespace gantry_ecs::stage
