// Where the agent loop's systems run: the pass schedule `AgentPass`, its stage sets and phases,
// the sets of `Update`, and the conditions and small systems the pass schedule is built from.
//
// One pass runs, in one chain: Enter(Arrive), Arrive, Enter(Review), Review, Enter(Commit),
// Commit, Enter(Admit), Admit, Enter(Prepare), Prepare, Enter(Gate), GatePhase::FromRecord, Gate,
// GatePhase::After, GatePhase::Fallback, Enter(Start), Start; the stage sets after Arrive (and the
// Gate phases) run only while `moved_since_quiet` holds. `save_in_pass` stands between the stages
// eight times. The agent plugin builds that order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ecs/ecs.h"

namespace gantry_ecs::stage {

// The stages, in pass order; the byte is also the value of the pass's current stage.
enum class Stage : std::uint8_t {
  Arrive = 0,
  Review = 1,
  Commit = 2,
  Admit = 3,
  Prepare = 4,
  Gate = 5,
  Start = 6,
};
inline constexpr std::uint8_t no_stage = 255;
std::string_view stage_name(Stage stage);  // "Arrive", ...
std::string label_name(Stage stage);       // "Arrive", ...

// The entry set of a stage, shown as "Enter(Arrive)".
struct Enter {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Enter";
  Stage stage;
};
std::string label_name(const Enter& enter);

enum class GatePhase : std::uint8_t { FromRecord, After, Fallback };
std::string label_name(GatePhase phase);
enum class PreparePhase : std::uint8_t { Input, Compose, Edit, Adapt, AdaptOutermost, Fit };
std::string label_name(PreparePhase phase);
enum class ReviewPhase : std::uint8_t { Edit, Act };
std::string label_name(ReviewPhase phase);

// The pass driver's set in `Update`.
struct AgentLoop {
  static constexpr std::string_view type_path = "gantry_ecs::stage::AgentLoop";
};
// `gantry_ecs::tasks::poll_tasks`'s set in `Update`, before `AgentLoop`.
struct PollTasks {
  static constexpr std::string_view type_path = "gantry_ecs::stage::PollTasks";
};
// The pass schedule, run only by `run_passes`.
struct AgentPass {
  static constexpr std::string_view type_path = "gantry_ecs::stage::AgentPass";
};

struct Passes;

// True while something moved since the loop last came to rest (`Passes::moved != quiet`).
bool moved_since_quiet(ecs::Res<Passes> passes);
// `moved_since_quiet` as a named condition.
ecs::Condition moved_since_quiet_condition();

// A run condition ("gantry_ecs::stage::passed"): no system of `stage` failed in the current pass.
ecs::Condition passed(Stage stage);

// A system ("gantry_ecs::stage::entering") that marks `stage` as the pass's current stage.
ecs::SystemConfigs entering(Stage stage);

// A save point of the pass: runs the session log's saving schedule once and counts a saved
// conversation as a move ("gantry_ecs::agent::Conversation").
void save_in_pass(ecs::World& world);

}  // namespace gantry_ecs::stage
