#include "gantry/harness/services/services.h"

#include <fmt/format.h>

#include "async/runtime.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/harness/agent_title/agent_title.h"
#include "gantry/harness/settings/settings.h"
#include "gantry/http/runtime.h"
#include "gantry/processes/processes.h"
#include "json/utf8.h"
#include "trace/subscriber.h"

namespace gantry_harness::services {

std::filesystem::path current_dir_or_dot() {
  std::error_code error;
  auto current = std::filesystem::current_path(error);
  if (error) return ".";
  return current;
}

std::filesystem::path gantry_home_of_world(const ecs::World& world) {
  if (const auto* home = world.get_resource<GantryHome>()) return home->path;
  return settings::resolve_gantry_home();
}

void ensure_gantry_home(ecs::World& world) {
  if (world.contains_resource<GantryHome>()) return;
  world.insert_resource(GantryHome{settings::resolve_gantry_home()});
}

void ensure_project_root(ecs::World& world) {
  if (world.contains_resource<ProjectRoot>()) return;
  world.insert_resource(ProjectRoot{current_dir_or_dot()});
}

void ensure_processes(ecs::World& world) {
  if (world.contains_resource<processes::Processes>()) return;
  world.insert_resource(processes::new_processes());
}

void inherit_work_dir(ecs::On<ecs::Add, gantry_ecs::agent::SpawnedBy> trigger,
                      ecs::Query<const gantry_ecs::agent::SpawnedBy&> spawned_by,
                      ecs::Query<const WorkDir&> work_dirs, ecs::Commands commands) {
  const ecs::Entity entity = trigger.entity();
  auto by = spawned_by.get(entity);
  if (!by) return;
  auto inherited = work_dirs.get(by->parent);
  if (!inherited) return;
  // Through the queue, so that a `WorkDir` given in the same spawn is there first and wins.
  commands.queue([entity, path = inherited->path](ecs::World& world) {
    if (!world.contains(entity)) return;
    if (world.get<WorkDir>(entity)) return;
    world.entity(entity).insert(WorkDir{path});
  });
}

void ServicesPlugin::build(ecs::App& app) {
  ecs::World& world = app.world();
  if (!world.contains_resource<AsyncRuntime>()) {
    auto runtime = gantry_http::current_or_fallback_runtime();
    if (runtime) {
      world.insert_resource(AsyncRuntime{*runtime});
    } else {
      trace::event(trace::Level::warn, log_target,
                   fmt::format("plugins have no async runtime: {}", runtime.error().text()));
    }
  }
  ensure_gantry_home(world);
  ensure_project_root(world);
  ensure_processes(world);
  // The agent-level types saved with the session are registered here, before the session log's
  // finish step adds a logger for each.
  app.register_type<WorkDir>();
  agent_title::register_agent_title(app);
  app.add_observer(ECS_OBSERVER(gantry_harness::services::inherit_work_dir));
}

}  // namespace gantry_harness::services

void ecs::Reflect<gantry_harness::services::WorkDir>::describe(
    TypeBuilder<gantry_harness::services::WorkDir>& type) {
  using gantry_harness::services::WorkDir;
  type.doc(
          " On an agent: the directory it works in, such as a worktree of its own,\n in place of "
          "the [`ProjectRoot`]. Its file tools resolve relative paths\n from it and refuse a path "
          "outside it, and its commands start in it\n (`gantry_basics::coding_tools`); what a "
          "command does once started is not confined.\n Saved with the agent. An agent it spawns "
          "works there too, unless given\n one of its own.")
      .opaque()
      .component()
      .default_value()
      .serialize(
          [](const WorkDir& dir) -> std::expected<json::Value, ecs::Error> {
            // A path's bytes need not be text; such a folder cannot be written as a JSON string.
            std::string text = dir.path.string();
            if (!json::utf8::is_valid(text)) {
              return std::unexpected(ecs::Error{"path contains invalid UTF-8 characters"});
            }
            return json::Value(std::move(text));
          },
          [](const json::Value& value) -> std::expected<WorkDir, ecs::Error> {
            if (!value.is_string()) {
              return std::unexpected(
                  ecs::Error{json::errors::invalid_type(value, "a string").message});
            }
            return WorkDir{value.get<std::string>()};
          })
      .data(gantry_ecs::session_log::saved_component<WorkDir>());
}
