// Plugin loading and attribution. A plugin added through `load` gets an entity of its own (its
// `Name` and `PluginSource`), and what it creates while it builds, finishes and cleans up is
// attributed to that entity: named entities and observers get `ProvidedBy`, systems it adds are
// recorded in `PluginSystems`. Plugins say what they keep with the session through
// `keeps_saved` / `keeps_files`.
//
//   load(app, CorvellaPlugin{}, "corvella-gantry", "path src/plugin");
//
// `load` brackets the plugin between two `Attribute` markers; the App's finish and cleanup passes
// visit plugins in order, so the first marker opens an attribution scope and the second closes it
// around the plugin's own finish and cleanup steps.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/ecs.h"

namespace gantry_harness::load {

// Where a plugin comes from: its package and, as plugins.toml writes it, "path <folder>" or
// "version <version>".
struct PluginSource {
  static constexpr std::string_view type_path = "gantry_harness::load::PluginSource";
  std::string package;
  std::string source;
  bool operator==(const PluginSource&) const = default;
};

// The plugin that spawned this entity. Changes only by being inserted again.
struct ProvidedBy {
  static constexpr std::string_view type_path = "gantry_harness::load::ProvidedBy";
  static constexpr bool immutable = true;
  ecs::Entity plugin;
  bool operator==(const ProvidedBy&) const = default;
};

// What a plugin spawned: kept in step with `ProvidedBy`.
struct Provides {
  static constexpr std::string_view type_path = "gantry_harness::load::Provides";
  std::vector<ecs::Entity> entities;
  bool operator==(const Provides&) const = default;
};

// What a plugin keeps with the session: saved keys and folders of session plugin files.
struct Keeps {
  static constexpr std::string_view type_path = "gantry_harness::load::Keeps";
  std::vector<std::string> saved;
  std::vector<std::string> files;
  bool operator==(const Keeps&) const = default;
};

// The plugin entity of the loaded plugin type T.
template <class T>
struct PluginEntity {
  ecs::Entity entity;
};

// The plugin entity whose build runs now.
struct Loading {
  static constexpr std::string_view type_path = "gantry_harness::load::Loading";
  ecs::Entity plugin;
};

// Systems as (schedule, key in that schedule): per schedule's text its systems' keys, sorted.
using SystemSnapshot = std::map<std::string, std::vector<std::uint64_t>, std::less<>>;

// An open attribution scope around a loaded plugin's finish or cleanup step.
struct Attributing {
  static constexpr std::string_view type_path = "gantry_harness::load::Attributing";
  ecs::Entity plugin;
  ecs::Entity observer;
  SystemSnapshot before;
};

// (system name, schedule label) -> the one loaded plugin that added such systems, or none when
// several did.
struct PluginSystems {
  static constexpr std::string_view type_path = "gantry_harness::load::PluginSystems";
  std::map<std::pair<std::string, std::string>, std::optional<ecs::Entity>> systems;
};

// The marker bracketing a loaded plugin: with an entity its finish and cleanup open a scope,
// without one they close it.
class Attribute : public ecs::Plugin {
 public:
  Attribute() = default;
  explicit Attribute(ecs::Entity plugin) : plugin_(plugin) {}
  void build(ecs::App&) override {}
  void finish(ecs::App& app) override;
  void cleanup(ecs::App& app) override;
  std::string name() const override { return "gantry_harness::load::Attribute"; }
  bool is_unique() const override { return false; }

 private:
  std::optional<ecs::Entity> plugin_;
};

// Registers the relationship and the reflected types of attribution; later calls do nothing.
void install_attribution(ecs::World& world);

// Spawns the observer that gives `ProvidedBy` = `plugin` to every entity that gets a `Name` or
// becomes an observer while it lives; returns its entity.
ecs::Entity attribute(ecs::World& world, ecs::Entity plugin);

SystemSnapshot snapshot_systems(const ecs::World& world);

// Records in `PluginSystems` the systems not in `before`, for `plugin`.
void record_plugin_systems(ecs::World& world, const SystemSnapshot& before, ecs::Entity plugin);

// Opens (with an entity) or closes (without) the attribution scope of the finish and cleanup
// passes.
void attribution_scope(ecs::World& world, std::optional<ecs::Entity> plugin);

// The current plugin (`Loading`, else `Attributing`) keeps a saved key / a folder of session
// plugin files; outside every window nothing happens.
void keeps_saved(ecs::App& app, std::string key);
void keeps_files(ecs::App& app, std::string folder);

// The texts of the agent loop's schedule check: "the agent loop does not build: <error>" when the
// pass schedule cannot be built; empty when it builds (or the app has no agent loop).
std::vector<std::string> agent_loop_conflicts(ecs::World& world);

namespace detail {
struct LoadWindow {
  ecs::Entity plugin;
  ecs::Entity observer;
  SystemSnapshot before;
  std::optional<Loading> outer;
};
ecs::Entity spawn_plugin_entity(ecs::World& world, std::string name, PluginSource source);
LoadWindow open_load_window(ecs::World& world, ecs::Entity plugin);
void close_load_window(ecs::World& world, LoadWindow window);
}  // namespace detail

// Adds `plugin` as a loaded plugin with its package and source; a plugin of the same name that
// the app holds already is left alone (nothing is spawned).
// After the finish pass the App refuses the plugin itself, before anything is spawned.
template <class T>
void load(ecs::App& app, T plugin, std::string package, std::string source) {
  if (app.is_plugin_added(plugin.name())) return;
  const ecs::PluginsState state = app.plugins_state();
  if (state == ecs::PluginsState::Finished || state == ecs::PluginsState::Cleaned) {
    app.add_plugins(std::move(plugin));
    return;
  }
  const ecs::Entity entity = detail::spawn_plugin_entity(
      app.world(), plugin.name(), PluginSource{std::move(package), std::move(source)});
  app.insert_resource(PluginEntity<T>{entity});
  detail::LoadWindow window = detail::open_load_window(app.world(), entity);
  try {
    app.add_plugins(Attribute(entity), std::move(plugin), Attribute());
  } catch (...) {
    // A build that throws still leaves `Loading` as it found it and no observer behind.
    detail::close_load_window(app.world(), std::move(window));
    throw;
  }
  detail::close_load_window(app.world(), std::move(window));
}

}  // namespace gantry_harness::load
