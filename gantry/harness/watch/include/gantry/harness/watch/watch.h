// File watching through the world: a plugin puts a `FileWatch` on an entity of its own, and from
// then on that entity receives the watch's values as `Done<Seen>` insertions (first the listing
// of what is there, then every batch of changed paths the backend delivers), each also announced
// to the whole application as one `FileChanges` message.
//
//   commands.entity(mine).insert(FileWatch{"notes", /*recursive=*/true, std::nullopt});
//   ...
//   for (const FileChanges& changes : reader.read())
//     if (changes.entity == mine) reload(changes.paths);
//
// Inserting `FileWatch` starts a watch task for its entity (on the project's `WorkspaceFs`, or
// the local disk when the world holds no `ProjectWorkspace`); replacing it starts a new one,
// removing it or despawning the entity stops it and takes `Running` and `Done<Seen>` away.
//
// A frame loop that falls behind does not make the watch grow without end: at most
// `waiting_limit` values wait for the world at a time; batches that come while that many wait
// are merged into one, each path once and in path order, which goes as soon as the world has
// taken one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/ecs/tasks.h"

namespace gantry_harness::watch {

// Asks for one path to be watched. Immutable: insert a new one to watch something else.
struct FileWatch {
  static constexpr std::string_view type_path = "gantry_harness::watch::FileWatch";
  static constexpr bool immutable = true;
  std::filesystem::path path;  // used as given, not made absolute
  bool recursive = false;      // false: only `path` itself and its direct entries
  std::optional<bool> hidden;  // whether hidden names count; unset leaves the backend's default
  bool operator==(const FileWatch&) const = default;
};

// One value of a watch: the listing when it starts, then each batch as the backend gave it.
struct Seen {
  static constexpr std::string_view type_path = "gantry_harness::watch::Seen";
  std::vector<std::filesystem::path> paths;
  bool operator==(const Seen&) const = default;
};

// Message: one delivered `Seen`, for whoever reads the messages rather than the entity.
struct FileChanges {
  static constexpr std::string_view type_path = "gantry_harness::watch::FileChanges";
  std::vector<std::filesystem::path> paths;
  ecs::Entity entity;
  bool operator==(const FileChanges&) const = default;
};

// How many values of one watch may wait for the world before further batches are merged.
inline constexpr std::size_t waiting_limit = 64;

// The log target of the watch's warnings.
inline constexpr std::string_view log_target = "gantry_harness::watch";

// Registers `FileChanges` and the observer `changed`, and gives `FileWatch` its hooks.
class WatchPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_harness::watch::WatchPlugin"; }
};

// The start and stop hooks of `FileWatch` in `world` (the plugin's build installs them).
void install_file_watch(ecs::World& world);

// Observer: announces every `Done<Seen>` inserted on an entity that carries `FileWatch`.
void changed(ecs::On<ecs::Insert, gantry_ecs::tasks::Done<Seen>> event,
             ecs::Query<const gantry_ecs::tasks::Done<Seen>&, ecs::With<FileWatch>> watched,
             ecs::MessageWriter<FileChanges> writer);

// `paths` merged into `into`: both in path order, each path once.
void merge_paths(std::vector<std::filesystem::path>& into,
                 std::vector<std::filesystem::path> paths);

// Whether two paths name the same place, component by component ('/' and '\' alike, a trailing
// separator making no difference).
bool same_path(const std::filesystem::path& left, const std::filesystem::path& right);

}  // namespace gantry_harness::watch
