// Saved components: per-agent state (and a few of the app's resources) written to the session's
// logs as it changes, so that a resumed session finds the same values again.
//
// A type is saved when its reflection registration carries `SavedComponent`, whose one function
// adds the type's `log_changed<T>` to the last schedule of a frame, in `SaveSystems`.
// `SessionLogPlugin` calls it for every such registration in its finish step. Each run of
// `log_changed<T>` hands every value of T added or changed since its last run, and every removal
// of T from an agent, to the session log as a state record under T's saved key (its type path,
// unless `SavedKeys` names another key); the session log drops values equal to what it last
// recorded. A value whose JSON form is null is a removal.
//
//   type.component().default_value().data(gantry_ecs::session_log::saved_component<T>());
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "ecs/ecs.h"
#include "ecs/reflect.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/session/session_log.h"

namespace gantry_ecs::restore {

// The saved key of each type path whose values are saved under another key than the path.
struct SavedKeys {
  static constexpr std::string_view type_path = "gantry_ecs::restore::SavedKeys";
  std::map<std::string, std::string, std::less<>> key_of_type;
  // The type path of each saved key that is not a type path itself; read by the restore.
  std::map<std::string, std::string, std::less<>> type_of_key;
  // Saved keys kept for the session log's other users.
  std::set<std::string, std::less<>> key_set;
};

}  // namespace gantry_ecs::restore

namespace gantry_ecs::session_log {

// Reflection datum marking a saved component type: adds the type's logger to the app.
struct SavedComponent {
  std::function<ecs::App&(ecs::App&)> add;
  // Puts a value of the type, read back from the session, into the world as its resource.
  std::function<void(ecs::World&, ecs::AnyValue)> insert_resource;
};

// The log name of state held by no agent (the app's resources).
inline constexpr std::string_view session_log_name = "session";

namespace detail {

// The JSON form of a value through its registration; the serialiser's error text otherwise.
std::expected<json::Value, std::string> saved_json(const ecs::TypeRegistry& registry,
                                                   std::type_index type, const void* value);
std::string saved_key(const restore::SavedKeys& keys, std::string_view type_path);
void not_logging(std::string_view key, std::string_view error);

}  // namespace detail

// Writes the values of T that changed since the last run, and T's removals from agents, to the
// session log. Run by one system per saved type.
template <class T>
void log_changed(
    ecs::Res<SessionLog> log, ecs::Res<ecs::AppTypeRegistry> registry,
    ecs::Res<restore::SavedKeys> keys,
    ecs::Query<ecs::Entity, ecs::Opt<const agent::AgentId&>, const T&, ecs::With<agent::Agent>,
               ecs::Changed<T>>
        changed,
    ecs::Query<const agent::AgentId&> agent_ids,
    ecs::Query<ecs::Entity, ecs::With<agent::Agent>, ecs::Added<agent::Agent>> new_agents,
    ecs::Query<ecs::Entity, ecs::With<T>, ecs::With<agent::Agent>> holders,
    ecs::Opt<ecs::Res<T>> resource, ecs::RemovedComponents<T> removed) {
  // Without a store or before saving is on nothing is kept; while a failure stands the values are
  // held with the log's other lines.
  if (!log->takes_lines()) return;
  auto read = registry->read();
  const ecs::TypeRegistration* registration = read->get<T>();
  const std::string key = detail::saved_key(
      *keys, registration ? std::string_view(registration->path()) : ecs::type_path<T>());

  auto save = [&](std::string_view name, const T& value, bool existing) {
    auto json = detail::saved_json(*read, typeid(T), &value);
    if (!json) {
      detail::not_logging(key, json.error());
      return;
    }
    log->save_state(name, key, std::move(*json), existing);
  };
  for (const auto& [entity, id, value] : changed) {
    if (id) {
      save(id->value, value, !new_agents.contains(entity));
    } else {
      save(session_log_name, value, false);
    }
  }
  if (resource && resource.is_changed()) save(session_log_name, *resource, false);

  for (const ecs::Entity entity : removed.read()) {
    auto id = agent_ids.get(entity);
    if (!id) continue;  // despawned, or no agent: nothing is removed under "session"
    // Put back since: the value above (or an earlier run) stands for it, never a removal.
    if (holders.contains(entity)) continue;
    log->save_state(id->value, key, std::nullopt, !new_agents.contains(entity));
  }
}

// The datum that makes T saved: adds "gantry_ecs::session_log::log_changed<NAME>", NAME being T's
// full C++ name (its type path unless the type reflects under a stable path of its own).
template <class T>
SavedComponent saved_component(std::string full_name = std::string(ecs::type_path<T>())) {
  return SavedComponent{
      [full_name](ecs::App& app) -> ecs::App& {
        app.add_systems(
            ecs::Last{},
            ecs::system(&log_changed<T>,
                        fmt::format("gantry_ecs::session_log::log_changed<{}>", full_name))
                .in_set(SaveSystems{}));
        return app;
      },
      [](ecs::World& world, ecs::AnyValue value) {
        if (T* read = value.get<T>()) world.insert_resource(std::move(*read));
      }};
}

// Adds the logger of every registered type that carries `SavedComponent`; a type registered
// later gets none.
void add_saved_component_systems(ecs::App& app);

}  // namespace gantry_ecs::session_log

namespace gantry_ecs::session_log {

// The session log's own plugin: `write_logs` at the end of every frame (set `WriteLogs`), an
// empty `SavedKeys` unless one exists, and, in its finish step, the logger of every saved type.
class SessionLogPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  void finish(ecs::App& app) override;
  std::string name() const override { return "gantry_ecs::session_log::SessionLogPlugin"; }
};

}  // namespace gantry_ecs::session_log
