// Attribution of what a loaded plugin creates. An attribution window is an observer plus a
// snapshot of the systems: the observer marks named entities and new observers with
// `ProvidedBy`, and the snapshot tells which systems appeared while the window was open.
#include <fmt/format.h>

#include <algorithm>

#include "gantry/ecs/stage/schedule.h"
#include "gantry/harness/load.h"

template <>
struct ecs::Reflect<gantry_harness::load::PluginSource> {
  static void describe(ecs::TypeBuilder<gantry_harness::load::PluginSource>& type) {
    using gantry_harness::load::PluginSource;
    type.doc("Where a plugin comes from")
        .field("package", &PluginSource::package, "its package, such as `gantry-harness`")
        .field("source", &PluginSource::source,
               "where the package is built from, as plugins.toml names it")
        .component();
  }
};

template <>
struct ecs::Reflect<gantry_harness::load::ProvidedBy> {
  // The near side of a relationship whose far side is `Provides::entities`; install_attribution()
  // ties the two together.
  static void describe(ecs::TypeBuilder<gantry_harness::load::ProvidedBy>& type) {
    type.doc("The plugin that spawned this entity.")
        .field("plugin", &gantry_harness::load::ProvidedBy::plugin, "the plugin entity")
        .component();
  }
};

template <>
struct ecs::Reflect<gantry_harness::load::Provides> {
  static void describe(ecs::TypeBuilder<gantry_harness::load::Provides>& type) {
    type.doc("What a plugin spawned.")
        .field("entities", &gantry_harness::load::Provides::entities, "the provided entities")
        .component()
        .default_value();
  }
};

template <>
struct ecs::Reflect<gantry_harness::load::Keeps> {
  // Both lists are filled through keep(), which adds a text once however often it is reported.
  static void describe(ecs::TypeBuilder<gantry_harness::load::Keeps>& type) {
    using gantry_harness::load::Keeps;
    type.doc("What a plugin keeps with the session")
        .field("saved", &Keeps::saved, "the saved keys of the values it owns")
        .field("files", &Keeps::files, "its folders in the session's plugin files")
        .component()
        .default_value();
  }
};

namespace gantry_harness::load {

namespace {

// A resource with no data: its presence tells install_attribution() that this world is already set
// up.
struct AttributionInstalled {
  static constexpr std::string_view type_path = "gantry_harness::load::AttributionInstalled";
};

// attribute() gives this name to the observer it spawns and attribute_to() compares against it.
// Both have to use the same text, or the observers of the windows would be marked as provided by a
// plugin.
constexpr std::string_view observer_name = "gantry_harness::load::attribute";

// Runs as a queued command, some time after the component was added, so both entities are checked
// again here. An entity that already has a `ProvidedBy` keeps it: when two windows are open and
// both observers saw the entity, the command that runs first decides.
void attribute_to(ecs::World& world, ecs::Entity entity, ecs::Entity plugin) {
  if (!world.contains(entity) || world.has<ProvidedBy>(entity)) return;
  // The window's own observer is bookkeeping, not something the plugin made.
  if (const auto* observer = world.get<ecs::Observer>(entity);
      observer && observer->name() == observer_name) {
    return;
  }
  if (!world.contains(plugin)) return;
  world.insert(entity, ProvidedBy{plugin});
}

}  // namespace

// Can be called before every use, since the marker resource turns later calls into no-ops. For the
// same reason the type registry is looked at in the first call alone, so it has to be in the world
// by then for the four types to be registered here.
void install_attribution(ecs::World& world) {
  if (world.contains_resource<AttributionInstalled>()) return;
  world.insert_resource(AttributionInstalled{});
  ecs::add_relationship<&ProvidedBy::plugin, &Provides::entities>(world, {});
  if (world.contains_resource<ecs::AppTypeRegistry>()) {
    auto registry = world.resource<ecs::AppTypeRegistry>().write();
    registry->register_type<PluginSource>();
    registry->register_type<ProvidedBy>();
    registry->register_type<Provides>();
    registry->register_type<Keeps>();
  }
}

// Returns the observer, which keeps marking until the caller despawns it. Marking is queued
// because the observer holds `Commands` and not the world; whoever closes the window therefore has
// to flush before relying on the marks.
ecs::Entity attribute(ecs::World& world, ecs::Entity plugin) {
  install_attribution(world);
  auto observe = [plugin](ecs::On<ecs::Add, ecs::Name, ecs::Observer> added,
                          ecs::Commands commands) {
    const ecs::Entity entity = added.entity();
    commands.queue([entity, plugin](ecs::World& world) { attribute_to(world, entity, plugin); });
  };
  return world.spawn(ecs::observer(observe, std::string(observer_name))).id();
}

SystemSnapshot snapshot_systems(const ecs::World& world) {
  // Taken around every plugin's steps: the systems are visited in place, names never copied.
  SystemSnapshot snapshot;
  SystemSnapshot::iterator current = snapshot.end();
  // `current` saves a map lookup for each further system of the same schedule. Should a schedule
  // come up again later, try_emplace finds its entry and the keys are added to it.
  world.schedules().visit_systems([&](const std::string& schedule, const ecs::System& system) {
    // A schedule's systems come one after another.
    if (current == snapshot.end() || current->first != schedule)
      current = snapshot.try_emplace(schedule).first;
    current->second.push_back(system.key());
  });
  // record_plugin_systems() searches these lists with a binary search, which needs them sorted.
  for (auto& [schedule, listed] : snapshot)
    std::sort(listed.begin(), listed.end());
  return snapshot;
}

// Compares by system key but records by name and schedule. If `before` lists keys 3 and 7 for a
// schedule that now holds 3, 7 and 9, the system with key 9 is recorded for the plugin.
void record_plugin_systems(ecs::World& world, const SystemSnapshot& before, ecs::Entity plugin) {
  std::vector<std::pair<std::string, std::string>> added;
  // The schedule last looked up, and its keys before (none when it is new).
  std::string current;
  const std::vector<std::uint64_t>* known = nullptr;
  // Tells "nothing looked up yet" apart from a schedule whose name equals the initial value of
  // `current`.
  bool looked_up = false;
  world.schedules().visit_systems([&](const std::string& schedule, const ecs::System& system) {
    if (!looked_up || current != schedule) {
      const auto found = before.find(schedule);
      known = found == before.end() ? nullptr : &found->second;
      current = schedule;
      looked_up = true;
    }
    // With no earlier keys for the schedule, nothing is skipped and its systems all count as
    // added.
    if (known && std::binary_search(known->begin(), known->end(), system.key())) return;
    added.emplace_back(system.name(), schedule);
  });
  world.init_resource<PluginSystems>();
  PluginSystems* systems = world.resource_ptr<PluginSystems>();
  for (auto& key : added) {
    auto [entry, inserted] = systems->systems.try_emplace(std::move(key), plugin);
    // Two plugins that add a system of the same name to the same schedule leave the entry without
    // an owner. It stays that way, because an empty value differs from whichever plugin comes
    // next; the same plugin adding it twice changes nothing.
    if (!inserted && entry->second != plugin) entry->second = std::nullopt;
  }
}

// A plugin opens a window and no plugin closes the open one, so calls come in pairs. Closing when
// no window is open does nothing.
void attribution_scope(ecs::World& world, std::optional<ecs::Entity> plugin) {
  if (plugin) {
    // The observer is spawned before the snapshot, so whatever attribute() sets up on its first
    // call is already there when the systems are listed.
    const ecs::Entity observer = attribute(world, *plugin);
    world.insert_resource(Attributing{*plugin, observer, snapshot_systems(world)});
    return;
  }
  std::optional<Attributing> open = world.remove_resource<Attributing>();
  if (!open) return;
  // Queued commands may still spawn entities or add systems. They have to run while the observer
  // lives and before the systems are compared, or their work would go unattributed.
  world.flush();
  record_plugin_systems(world, open->before, open->plugin);
  world.flush();
  world.despawn(open->observer);
}

// `plugin_` decides whether this opens or closes a window, so what gets attributed depends on
// where the `Attribute` stands among the plugins being finished. cleanup() does the same for the
// later phase.
void Attribute::finish(ecs::App& app) {
  attribution_scope(app.world(), plugin_);
}
void Attribute::cleanup(ecs::App& app) {
  attribution_scope(app.world(), plugin_);
}

namespace {

// A load window takes precedence over an attribution scope when both are open. Outside both there
// is no current plugin.
std::optional<ecs::Entity> current_plugin(ecs::World& world) {
  if (const auto* loading = world.get_resource<Loading>()) return loading->plugin;
  if (const auto* attributing = world.get_resource<Attributing>()) return attributing->plugin;
  return std::nullopt;
}

// `list` selects which of the two lists of `Keeps` receives the text. Without a current plugin, or
// when its entity is gone, the text is dropped silently.
void keep(ecs::App& app, std::vector<std::string> Keeps::*list, std::string text) {
  ecs::World& world = app.world();
  const std::optional<ecs::Entity> plugin = current_plugin(world);
  if (!plugin || !world.contains(*plugin)) return;
  // Inserted just when missing, since a fresh `Keeps` would replace the texts kept so far.
  if (!world.has<Keeps>(*plugin)) world.insert(*plugin, Keeps{});
  ecs::Mut<Keeps> keeps = world.get_mut<Keeps>(*plugin);
  std::vector<std::string>& texts = (*keeps).*list;
  if (std::find(texts.begin(), texts.end(), text) != texts.end()) return;
  texts.push_back(std::move(text));
}

}  // namespace

void keeps_saved(ecs::App& app, std::string key) {
  keep(app, &Keeps::saved, std::move(key));
}
void keeps_files(ecs::App& app, std::string folder) {
  keep(app, &Keeps::files, std::move(folder));
}

// Tries to build the agent schedule and returns one message if that fails. The result is empty
// when the schedule builds and also when the world has none.
std::vector<std::string> agent_loop_conflicts(ecs::World& world) {
  const ecs::Label agent_pass{gantry_ecs::stage::AgentPass{}};
  // The schedule is taken out because build() needs the world it would otherwise sit in. It goes
  // back before the result is examined, so a failed build does not lose it.
  std::unique_ptr<ecs::Schedule> schedule = world.schedules().take(agent_pass);
  if (!schedule) return {};
  const ecs::Result built = schedule->build(world);
  world.schedules().put_back(std::move(schedule));
  if (built) return {};
  return {fmt::format("the agent loop does not build: {}", built.error().text())};
}

namespace detail {

// The name makes the new entity visible to an attribution window, so a plugin entity spawned while
// another plugin's window is open is marked as provided by that plugin.
ecs::Entity spawn_plugin_entity(ecs::World& world, std::string name, PluginSource source) {
  install_attribution(world);
  return world.spawn(ecs::Name(std::move(name)), std::move(source)).id();
}

// Windows nest: if A is loading when B's window opens, A's `Loading` moves into `outer` and B
// becomes the current plugin until close_load_window() puts A back.
LoadWindow open_load_window(ecs::World& world, ecs::Entity plugin) {
  LoadWindow window{plugin, attribute(world, plugin), snapshot_systems(world), std::nullopt};
  window.outer = world.remove_resource<Loading>();
  world.insert_resource(Loading{plugin});
  return window;
}

// Nested windows have to close in the reverse order of opening, since each restores the `Loading`
// it found. The observer is despawned last so that it still sees what the flushes spawn.
void close_load_window(ecs::World& world, LoadWindow window) {
  world.remove_resource<Loading>();
  if (window.outer) world.insert_resource(*window.outer);
  world.flush();
  record_plugin_systems(world, window.before, window.plugin);
  world.flush();
  world.despawn(window.observer);
}

}  // namespace detail

}  // namespace gantry_harness::load
