/*
 * Deletes session folders, at once on a request or later for those an earlier attempt left marked.
 * A request is queued as a command, so the work runs with the whole world at hand: it checks the
 * id, takes the launcher lock, marks the folder, then clears the store and removes the tree. The
 * mark joins the two paths, since `finish_deletes` picks up a folder that still carries it and
 * runs the same removal. Both paths leave alone the running session's own folder and one whose
 * lock cannot be had, and both tell the result through messages and notices.
 */
#include "gantry/harness/host/session/deletion.h"

#include <fmt/format.h>

#include "gantry/ecs/agent/notice.h"
#include "gantry/harness/services/services.h"

namespace gantry_harness::host::session {

namespace fs = std::filesystem;
using gantry_ecs::agent::Notice;
using gantry_ecs::agent::NoticeLevel;

namespace {

// Component-wise comparison of two folder paths, a trailing separator ignored.
bool same_folder(const fs::path& a, const fs::path& b) {
  auto normal = [](const fs::path& p) {
    fs::path n = p.lexically_normal();
    // "/s/a/" keeps its trailing separator when normalised and has an empty file name, so its
    // parent "/s/a" is taken. The comparison works on the text of the paths alone; links are not
    // resolved.
    if (!n.has_filename() && n.has_parent_path()) n = n.parent_path();
    return n;
  };
  return normal(a) == normal(b);
}

bool is_folder(const fs::path& path) {
  std::error_code error;
  // The link itself is looked at, so a link to a folder is not a folder here. A failed look-up
  // gives another type and so false.
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

}  // namespace

// The store is cleared through its own interface before the files go, and its holder is reset
// before the tree is removed. An empty result means success; on a failure part of the folder may
// already be gone.
std::optional<std::string> delete_session_folder(const fs::path& folder,
                                                 const StoreOpener& opener) {
  auto store = opener.open(folder);
  if (store) {
    if (auto wiped = (*store)->clear(); !wiped) return wiped.error().text();
    // A store that opened but could not be cleared ends the deletion with its folder still in
    // place.
    store->reset();
  } else if (store.error().variant != gantry_memory::StoreError::Variant::version) {
    // A store refused for its version cannot be cleared, but its files can still be removed, so
    // only other errors stop here.
    return store.error().text();
  }
  std::error_code error;
  fs::remove_all(folder, error);
  if (error) return error.message();
  return std::nullopt;
}

void delete_session_now(ecs::World& world, const std::string& id) {
  // The notice formats `reason` before the message moves it away, so the order of these two calls
  // matters.
  auto fail = [&](std::string reason) {
    gantry_ecs::agent::write_notice(
        world, Notice{fmt::format("Could not delete session {}: {}.", id, reason), std::nullopt,
                      NoticeLevel::Error});
    world.write_message(SessionDeleteFailed{id, std::move(reason)});
  };
  const fs::path home = services::gantry_home_of_world(world);
  const bool valid = parse_session_id(id).has_value();
  // An invalid id is never joined to a path: it could name something outside `sessions`.
  if (const SessionPaths* paths = world.get_resource<SessionPaths>();
      valid && paths && same_folder(session_dir(home, id), paths->folder)) {
    return fail(std::string(this_session));
  }
  if (!valid) return fail(std::string(no_such_session));
  const fs::path target = session_dir(home, id);
  if (!is_folder(target)) return fail(std::string(no_such_session));
  // The launcher lock is held from here through the removal, so a run cannot open the session
  // between the check and the marker.
  std::optional<corvella_system::FileLock> lock = hold_launcher_file(target);
  if (!lock) return fail(std::string(runs_elsewhere));
  // Marked before anything is removed, so that a deletion that fails or is cut short after this
  // point can be taken up by `finish_deletes`.
  if (auto marked = mark_deleting(target); !marked) return fail(marked.error().message());
  StoreOpener opener = world.contains_resource<StoreOpener>() ? world.resource<StoreOpener>()
                                                              : default_store_opener_resource();
  if (auto failed = delete_session_folder(target, opener)) return fail(std::move(*failed));
  // The lock is let go only once the folder is gone, and before the deletion is announced.
  lock.reset();
  world.write_message(SessionDeleted{id});
}

void delete_session(ecs::On<DeleteSession> event, ecs::Commands commands) {
  // The id is copied into the command, which may run after the event has ended.
  commands.queue([id = event->id](ecs::World& world) { delete_session_now(world, id); });
}

void finish_deletes(ecs::World& world) {
  const auto* home = world.get_resource<services::GantryHome>();
  if (!home) return;
  std::error_code error;
  fs::directory_iterator entries(home->path / "sessions", error);
  if (error) return;
  // The folders are gathered first and removed afterwards, because whether a directory iterator
  // sees changes made during its walk is unspecified.
  std::vector<fs::path> folders;
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
    if (error) break;
    // Only real folders: a link inside `sessions` must not lead the removal elsewhere.
    std::error_code kind_error;
    if (entries->symlink_status(kind_error).type() == fs::file_type::directory)
      folders.push_back(entries->path());
  }
  const SessionPaths* paths = world.get_resource<SessionPaths>();
  // Copied, because the loop below writes to the world; after this `paths` is only tested for
  // null.
  const fs::path own = paths ? paths->folder : fs::path();
  StoreOpener opener = world.contains_resource<StoreOpener>() ? world.resource<StoreOpener>()
                                                              : default_store_opener_resource();
  for (const fs::path& folder : folders) {
    if (!marked_deleting(folder)) continue;
    if (paths && same_folder(folder, own)) continue;
    std::optional<corvella_system::FileLock> lock = hold_launcher_file(folder);
    // Someone else holds the folder. It keeps its mark, so a later call can try again, and nothing
    // is reported.
    if (!lock) continue;
    // Asked for before the removal, while the folder is still there. A folder that yields no id is
    // still deleted, only without a message.
    std::optional<std::string> id = session_id_of_folder(folder);
    if (auto failed = delete_session_folder(folder, opener)) {
      gantry_ecs::agent::write_notice(
          world, Notice{fmt::format("Could not finish deleting the session in {}: {}.",
                                    folder.string(), *failed),
                        std::nullopt, NoticeLevel::Warn});
      if (id) world.write_message(SessionDeleteFailed{*id, *failed});
      continue;
    }
    if (id) world.write_message(SessionDeleted{*id});
  }
}

}  // namespace gantry_harness::host::session
