// Marks of a resumed session's work: what a restore spawned for a turn a crash left unfinished,
// the calls it left without a result, and the turns a plugin lets go on. Restoring itself belongs
// to the restore plugin.
#pragma once

#include <optional>
#include <string_view>

#include "gantry/core/completion/tool_error.h"

namespace gantry_ecs::restore {

// On the work a restore spawns (turns, calls, messages).
struct Restored {
  static constexpr std::string_view type_path = "gantry_ecs::restore::Restored";
};

// On a restored call a crash left without a result; the start stage never starts it. The
// result its settled mark recorded, or none when the mark said only that it started.
struct Interrupted {
  static constexpr std::string_view type_path = "gantry_ecs::restore::Interrupted";
  std::optional<gantry_core::completion::message::ToolDisposition> result;
};

// On a restored turn: the turn is to continue after the restart; at exit it is not stopped.
struct CarryOn {
  static constexpr std::string_view type_path = "gantry_ecs::restore::CarryOn";
};

}  // namespace gantry_ecs::restore
