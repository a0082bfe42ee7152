// The session's marker state in the world and the systems of the last schedule that write the
// markers and discard a session that was never saved.
#pragma once

#include <cstdint>
#include <string_view>

#include "ecs/ecs.h"

namespace gantry_harness::host::session {

// How this run's session started; fixed at the session plugin's build.
struct AppStart {
  static constexpr std::string_view type_path = "gantry_harness::host::session::AppStart";
  enum Value : std::uint8_t { New = 0, Resumed = 1, Reloaded = 2, Restarted = 3 };
  Value value = New;
  bool operator==(const AppStart&) const = default;
};
std::string_view start_text(AppStart::Value value);  // "new", "resumed", "reloaded", "restarted"

// The session folder had no `started` marker when the run began.
struct Unmarked {
  static constexpr std::string_view type_path = "gantry_harness::host::session::Unmarked";
};
// The session has not been saved yet.
struct Unsaved {
  static constexpr std::string_view type_path = "gantry_harness::host::session::Unsaved";
};

// AppStart for a folder: `New` without `started`; otherwise from `GANTRY_START` ("reloaded",
// "restarted"), else `Resumed`.
AppStart::Value start_of_folder(bool started, const char* gantry_start);

// Systems of the last schedule (registered by the session plugin).
void mark_started(ecs::World& world);
void mark_saved(ecs::World& world);
void discard_unsaved(ecs::World& world);

}  // namespace gantry_harness::host::session
