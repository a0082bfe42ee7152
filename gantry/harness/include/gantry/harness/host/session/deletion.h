// Deleting sessions: the `DeleteSession` event, its observer and the start-up pass that finishes
// deletions cut short. A deletion holds the session's launcher lock from its check through the
// marker and the removal, so no run can open the session in between.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/harness/host/session/paths.h"

namespace gantry_harness::host::session {

// Event: delete the session of this id.
struct DeleteSession {
  static constexpr std::string_view type_path = "gantry_harness::host::session::DeleteSession";
  std::string id;
};
// Message: the session was deleted.
struct SessionDeleted {
  static constexpr std::string_view type_path = "gantry_harness::host::session::SessionDeleted";
  std::string id;
  bool operator==(const SessionDeleted&) const = default;
};
// Message: the session was not deleted, and why.
struct SessionDeleteFailed {
  static constexpr std::string_view type_path =
      "gantry_harness::host::session::SessionDeleteFailed";
  std::string id;
  std::string reason;
  bool operator==(const SessionDeleteFailed&) const = default;
};

inline constexpr std::string_view this_session = "it is this session";
inline constexpr std::string_view no_such_session = "there is no such session";
inline constexpr std::string_view runs_elsewhere = "another corvella_gantry runs it";

// Wipes the folder's store (skipped for a folder of the older layout) and removes the folder;
// the store error's text or the removal's error text on failure.
std::optional<std::string> delete_session_folder(const std::filesystem::path& folder,
                                                 const StoreOpener& opener);

// The deletion of one session on the world: refusals, marker, removal, messages and notice.
void delete_session_now(ecs::World& world, const std::string& id);

// Observer of `DeleteSession` (runs the deletion as its command); start-up system (not while
// describing).
void delete_session(ecs::On<DeleteSession> event, ecs::Commands commands);
void finish_deletes(ecs::World& world);

}  // namespace gantry_harness::host::session
