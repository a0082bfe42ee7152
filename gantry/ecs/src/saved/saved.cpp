// The parts of the saved components' loggers that do not depend on the saved type.
#include "gantry/ecs/saved/saved.h"

#include <vector>

#include "gantry/ecs/restore/restore.h"

namespace gantry_ecs::session_log {

namespace detail {

std::expected<json::Value, std::string> saved_json(const ecs::TypeRegistry& registry,
                                                   std::type_index type, const void* value) {
  const ecs::TypeRegistration* registration = registry.get(type);
  if (!registration) return std::unexpected(std::string("the type is not registered"));
  auto json = ecs::to_json(*registration, value);
  if (!json) return std::unexpected(json.error().message);
  return std::move(*json);
}

std::string saved_key(const restore::SavedKeys& keys, std::string_view type_path) {
  if (auto found = keys.key_of_type.find(type_path); found != keys.key_of_type.end()) {
    return found->second;
  }
  return std::string(type_path);
}

void not_logging(std::string_view key, std::string_view error) {
  ecs::log(ecs::LogLevel::Error, log_target, fmt::format("not logging {}: {}", key, error));
}

}  // namespace detail

void add_saved_component_systems(ecs::App& app) {
  // The functions are collected under the registry's read lock and called after it is released:
  // adding a system may register types.
  std::vector<std::function<ecs::App&(ecs::App&)>> adders;
  {
    auto read = app.world().resource<ecs::AppTypeRegistry>().read();
    for (const auto& registration : read->registrations()) {
      if (const auto* saved = registration->data<SavedComponent>()) adders.push_back(saved->add);
    }
  }
  for (const auto& add : adders)
    add(app);
}

}  // namespace gantry_ecs::session_log

namespace gantry_ecs::session_log {

void SessionLogPlugin::build(ecs::App& app) {
  app.add_systems(ecs::Last{}, ECS_SYSTEM(gantry_ecs::session_log::write_logs).in_set(WriteLogs{}));
  app.init_resource<restore::SavedKeys>();
  app.add_observer(ECS_OBSERVER(gantry_ecs::session_log::open_child_log));
  app.add_observer(ECS_OBSERVER(gantry_ecs::session_log::try_again_on_message));
  // At exit the held lines are tried once more before the last save and write.
  app.add_systems(ecs::Last{}, ECS_SYSTEM(gantry_ecs::session_log::try_again_on_exit)
                                   .after(StopTurnsOnExit{})
                                   .before(SaveSystems{})
                                   .run_if(ecs::on_message<ecs::AppExit>()));
  app.add_systems(ecs::PreStartup{}, ECS_SYSTEM(gantry_ecs::restore::restore_session));
  app.add_systems(ecs::Startup{}, ECS_SYSTEM(gantry_ecs::restore::reconcile));
}

void SessionLogPlugin::finish(ecs::App& app) {
  add_saved_component_systems(app);
}

}  // namespace gantry_ecs::session_log
