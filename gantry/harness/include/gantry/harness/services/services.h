// The run's shared resources and the plugin that puts them into the world.
//
// `ServicesPlugin` is the first plugin of the harness group. Its build inserts, each only when the
// world does not hold it yet, the async runtime plugins start background work on (`AsyncRuntime`),
// the framework's home folder (`GantryHome`), the project's root folder (`ProjectRoot`) and the
// child-process environment and ledger (`Processes`), and adds the observer that passes an agent's
// working folder (`WorkDir`) on to the agents it spawns. A plugin that needs one of these before
// the services plugin has built inserts it itself with the same default (`ensure_*` below); none
// of them is ever replaced once it exists. `Settings` and `ProjectWorkspace` are created by the
// plugins that need them, never here.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"

namespace async {
class Runtime;
}

namespace gantry_harness::services {

inline constexpr std::string_view log_target = "gantry_harness::services";

// Resource: the absolute path of the framework's home folder.
struct GantryHome {
  static constexpr std::string_view type_path = "gantry_harness::services::GantryHome";
  std::filesystem::path path;
  bool operator==(const GantryHome&) const = default;
};

// Resource: the project the agent works on.
struct ProjectRoot {
  static constexpr std::string_view type_path = "gantry_harness::services::ProjectRoot";
  std::filesystem::path path;
  bool operator==(const ProjectRoot&) const = default;
};

// Resource: the async runtime plugins start background tasks on; a copy shares the runtime.
struct AsyncRuntime {
  static constexpr std::string_view type_path = "gantry_harness::services::AsyncRuntime";
  std::shared_ptr<async::Runtime> runtime;
};

// Component on an agent: the folder it works in, in place of `ProjectRoot`. Saved with the agent.
struct WorkDir {
  static constexpr std::string_view type_path = "gantry_harness::services::WorkDir";
  std::filesystem::path path;
  bool operator==(const WorkDir&) const = default;
};

// The process's current folder (absolute), or "." when it cannot be read.
std::filesystem::path current_dir_or_dot();

// The home folder of the world: `GantryHome` when present, else `resolve_gantry_home()`.
// Inserts nothing.
std::filesystem::path gantry_home_of_world(const ecs::World& world);

// Build-time access for plugins: insert the resource with its default when the world lacks it.
void ensure_gantry_home(ecs::World& world);
void ensure_project_root(ecs::World& world);
void ensure_processes(ecs::World& world);

// Observer: gives an agent that has just got `SpawnedBy` its spawner's `WorkDir`, unless it has
// one of its own by the time the queued insertion runs.
void inherit_work_dir(ecs::On<ecs::Add, gantry_ecs::agent::SpawnedBy> trigger,
                      ecs::Query<const gantry_ecs::agent::SpawnedBy&> spawned_by,
                      ecs::Query<const WorkDir&> work_dirs, ecs::Commands commands);

class ServicesPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_harness::services::ServicesPlugin"; }
};

}  // namespace gantry_harness::services

template <>
struct ecs::Reflect<gantry_harness::services::WorkDir> {
  static void describe(TypeBuilder<gantry_harness::services::WorkDir>& type);
};
