// The pass driver: the agent loop of one frame.
//
// `run_passes` runs the pass schedule `AgentPass` again and again within a frame while the pass
// before moved anything (a noted move: see `note_move`), at most 16 times. Around the passes it
// despawns the effects that settled in the frame before, records the failures of the pass
// schedule's systems per stage (read back with `first_failure_in` and the `passed` condition),
// freezes the clocks from the second pass on, keeps `Passes` and warns when the loop is still
// moving after the last pass allowed.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "ecs/ecs.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/stage/schedule.h"

namespace gantry_ecs::stage {

inline constexpr std::uint32_t pass_limit = 16;
inline constexpr std::string_view still_moving_text =
    "the agent loop still moved after {} passes; the last change: {} on {}";
inline constexpr std::string_view still_moving_short_text =
    "the agent loop still moved after {} passes";

// The loop's bookkeeping; one per world.
struct Passes {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Passes";

  // Keys of the stage failures already reported to the user; never cleared.
  std::set<std::string> reported;
  // Moves noted since the world started; only ever grows.
  std::uint64_t moved = 0;
  // `moved` when the loop last came to rest.
  std::uint64_t quiet = 0;
  // The last move: the type path of what changed and the entity it changed on.
  std::optional<std::pair<std::string_view, ecs::Entity>> last_change;
};

// Counts one move on `Passes` (nothing without it). `path` must outlive the world: a type path.
void note_move(ecs::World& world, std::string_view path, ecs::Entity entity);
void note_move(ecs::DeferredWorld& world, std::string_view path, ecs::Entity entity);

// One failed system or run condition of the current pass.
struct StageFailure {
  std::string context;  // "System `{}` failed", "Run condition `{}` failed for{} system `{}`"
  std::string error;    // the first line of the error's text
  Stage stage = Stage::Arrive;
  bool operator==(const StageFailure&) const = default;
};

// The pass state of this thread: the stage being run (`no_stage` outside the passes) and the
// failures recorded in the current pass.
std::uint8_t current_stage();
void set_current_stage(std::uint8_t stage);
void clear_stage_failures();
std::optional<StageFailure> first_failure_in(Stage stage);
// The error handler installed while the passes run: records failures of systems and run
// conditions against the current stage, then hands every error on to the handler it replaced.
void record_stage_failure(const ecs::Error& error, const ecs::ErrorContext& context);

// The exclusive pass driver, in `AgentLoop` of `Update`.
void run_passes(ecs::World& world);

}  // namespace gantry_ecs::stage
