// The stage labels' texts and the small conditions and systems of the pass schedule.
#include "gantry/ecs/stage/schedule.h"

#include <fmt/format.h>

#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/stage/passes.h"

namespace gantry_ecs::stage {

// The switch has no default branch, so the text after it is reached only by a value outside the
// enum.
std::string_view stage_name(Stage stage) {
  switch (stage) {
    case Stage::Arrive:
      return "Arrive";
    case Stage::Review:
      return "Review";
    case Stage::Commit:
      return "Commit";
    case Stage::Admit:
      return "Admit";
    case Stage::Prepare:
      return "Prepare";
    case Stage::Gate:
      return "Gate";
    case Stage::Start:
      return "Start";
  }
  return "Stage";
}

std::string label_name(Stage stage) {
  return std::string(stage_name(stage));
}

// `Stage::Gate` gives "Enter(Gate)", which keeps the entry label apart from the stage's own
// "Gate".
std::string label_name(const Enter& enter) {
  return fmt::format("Enter({})", stage_name(enter.stage));
}

std::string label_name(GatePhase phase) {
  switch (phase) {
    case GatePhase::FromRecord:
      return "FromRecord";
    case GatePhase::After:
      return "After";
    case GatePhase::Fallback:
      return "Fallback";
  }
  return "GatePhase";
}

std::string label_name(PreparePhase phase) {
  switch (phase) {
    case PreparePhase::Input:
      return "Input";
    case PreparePhase::Compose:
      return "Compose";
    case PreparePhase::Edit:
      return "Edit";
    case PreparePhase::Adapt:
      return "Adapt";
    case PreparePhase::AdaptOutermost:
      return "AdaptOutermost";
    case PreparePhase::Fit:
      return "Fit";
  }
  return "PreparePhase";
}

// "Edit" is also a `PreparePhase` text, so the text alone doesn't tell which phase is meant.
std::string label_name(ReviewPhase phase) {
  switch (phase) {
    case ReviewPhase::Edit:
      return "Edit";
    case ReviewPhase::Act:
      return "Act";
  }
  return "ReviewPhase";
}

// The two are equal after a run that came to rest; any move noted since then makes them differ.
bool moved_since_quiet(ecs::Res<Passes> passes) {
  return passes->moved != passes->quiet;
}

ecs::Condition moved_since_quiet_condition() {
  return ecs::Condition(&moved_since_quiet, "gantry_ecs::stage::moved_since_quiet");
}

// Looks at the failures when the condition is evaluated, not when it is made. A stage that hasn't
// run yet in this pass counts as passed, so the condition must be ordered after that stage.
ecs::Condition passed(Stage stage) {
  return ecs::Condition([stage]() { return !first_failure_in(stage).has_value(); },
                        "gantry_ecs::stage::passed");
}

// Must run before the stage's systems, or their failures are put down to the stage entered before.
ecs::SystemConfigs entering(Stage stage) {
  return ecs::system([stage]() { set_current_stage(static_cast<std::uint8_t>(stage)); },
                     "gantry_ecs::stage::entering");
}

// A save counts as a move and so brings another pass; when nothing was saved none is noted, which
// lets the loop come to rest.
void save_in_pass(ecs::World& world) {
  const std::optional<ecs::Entity> saved = session_log::save_at_once(world);
  if (saved) note_move(world, "gantry_ecs::agent::Conversation", *saved);
}

}  // namespace gantry_ecs::stage
