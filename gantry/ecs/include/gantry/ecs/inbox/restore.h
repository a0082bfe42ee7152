// Marks of a resumed session's work: what a restore spawned for a turn a crash left unfinished,
// the calls it left without a result, and the turns a plugin lets go on. Restoring itself belongs
// to the restore plugin.
#pragma once

#include <string_view>

namespace gantry_ecs::restore {

// On the work a restore spawns (turns, calls, messages).
struct Restored {
  static constexpr std::string_view type_path = "gantry_ecs::restore::Restored";
};

// On a restored call a crash left without a result; the start stage never starts it.
struct Interrupted {
  static constexpr std::string_view type_path = "gantry_ecs::restore::Interrupted";
};

// On a restored turn: the turn is to continue after the restart; at exit it is not stopped.
struct CarryOn {
  static constexpr std::string_view type_path = "gantry_ecs::restore::CarryOn";
};

}  // namespace gantry_ecs::restore
