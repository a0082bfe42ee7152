/*
 * Checks how load::load ties what a plugin makes to one entity per plugin type. The tests build
 * plugins from closures, load them into an App, then read back PluginEntity, ProvidedBy, Provides,
 * PluginSystems and Keeps. Build closures run inside load::load, while finish and cleanup closures
 * run later from app.finish() and app.cleanup(), so assertions about the later steps have to
 * follow those calls. The last test drives install_attribution on a bare World, without any App or
 * plugin.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/plugin_fixture.h"
#include "gantry/harness/load.h"

namespace gantry_harness::load {
namespace {

using testing::OtherPlugin;
using testing::StepsPlugin;

// Marks an entity spawned without an ecs::Name, the case that must stay without ProvidedBy.
struct Probe {
  static constexpr std::string_view type_path = "test::Probe";
};
struct Ping {};

void system_a() {}
void system_b() {}

// The pointer leads into the entity's ProvidedBy component, so use it at once and ask again after
// a change to the world. Null means the entity has no provider.
const ecs::Entity* provider(ecs::World& world, ecs::Entity entity) {
  const auto* provided = world.get<ProvidedBy>(entity);
  return provided ? &provided->plugin : nullptr;
}

// Scans the named entities and returns the first match. ecs::Has<ecs::Internal> yields a flag
// instead of filtering, so an entity matches by name whether or not it carries Internal.
std::optional<ecs::Entity> entity_named(ecs::World& world, std::string_view name) {
  const ecs::QueryState<ecs::Entity, const ecs::Name&, ecs::Has<ecs::Internal>> named(world);
  for (const auto& [entity, entity_name, internal] : named.query(world)) {
    (void)internal;
    if (entity_name.value == name) return entity;
  }
  return std::nullopt;
}

TEST(Load, what_a_plugin_builds_finishes_and_cleans_up_is_attributed_to_its_entity) {
  ecs::App app;
  // The closures capture these handles by reference, and observer is assigned only in the finish
  // step, so they must stay alive until app.finish() has returned.
  ecs::Entity foreign;
  ecs::Entity unnamed;
  ecs::Entity spawned;
  ecs::Entity observer;
  load::load(app,
             StepsPlugin(
                 "p::A",
                 [&](ecs::App& app) {
                   spawned = app.world().spawn(ecs::Name("thing")).id();
                   unnamed = app.world().spawn(Probe{}).id();  // not attributed
                   // ProvidedBy is given at the spawn itself. It names the unnamed entity rather
                   // than the plugin, which lets the check below tell a kept provider from an
                   // overwritten one.
                   foreign = app.world().spawn(ecs::Name("marker"), ProvidedBy{unnamed}).id();
                   app.add_systems(ecs::Update{}, ecs::system(&system_a, "p::system_a"));
                 },
                 [&](ecs::App& app) {
                   observer =
                       app.world().spawn(ecs::observer([](ecs::On<Ping>) {}, "p::on_ping")).id();
                 },
                 [&](ecs::App& app) {
                   // Work done as late as the cleanup step still counts as the plugin's: both this
                   // system and the entity "late" are expected to lead back to it.
                   app.add_systems(ecs::Last{}, ecs::system(&system_b, "p::system_b"));
                   app.world().spawn(ecs::Name("late"));
                 }),
             "pkg-a", "path a");
  ecs::World& world = app.world();
  const ecs::Entity plugin = world.resource<PluginEntity<StepsPlugin>>().entity;
  EXPECT_EQ(world.get<ecs::Name>(plugin)->value, "p::A");
  // PluginSource holds the last two arguments of load::load, in the same order.
  EXPECT_EQ(*world.get<PluginSource>(plugin), (PluginSource{"pkg-a", "path a"}));
  // Loading lasts only for the build step, so it is gone once load::load returns, although finish
  // and cleanup are still to come.
  EXPECT_FALSE(world.contains_resource<Loading>());

  ASSERT_NE(provider(world, spawned), nullptr);
  EXPECT_EQ(*provider(world, spawned), plugin);
  EXPECT_EQ(*provider(world, foreign), unnamed) << "an entity spawned with a provider keeps it";
  EXPECT_EQ(provider(world, unnamed), nullptr);
  const ecs::Entity after = world.spawn(ecs::Name("after the build")).id();
  // Flushing applies queued commands first, so the null provider below can't be explained by an
  // attribution that is still waiting.
  world.flush();
  EXPECT_EQ(provider(world, after), nullptr);

  app.finish();
  app.cleanup();
  EXPECT_FALSE(world.contains_resource<Attributing>());
  // This handle can be checked only now, because the observer was spawned during app.finish().
  ASSERT_NE(provider(world, observer), nullptr);
  EXPECT_EQ(*provider(world, observer), plugin);
  const auto late = entity_named(world, "late");
  ASSERT_TRUE(late);
  ASSERT_NE(provider(world, *late), nullptr);
  EXPECT_EQ(*provider(world, *late), plugin);
  // The windows' own observers are gone and were never attributed.
  EXPECT_FALSE(entity_named(world, "gantry_harness::load::attribute"));

  // The key is the system's name with its schedule's name, and the value is an optional plugin
  // entity.
  const auto& systems = world.resource<PluginSystems>().systems;
  EXPECT_EQ(systems.at({"p::system_a", "Update"}), plugin);
  EXPECT_EQ(systems.at({"p::system_b", "Last"}), plugin);
  ASSERT_TRUE(world.get<Provides>(plugin));
  // Provides is the reverse side of ProvidedBy. The reference points into a component of the
  // plugin entity, so it must not be read after the despawn below.
  const std::vector<ecs::Entity>& provided = world.get<Provides>(plugin)->entities;
  EXPECT_NE(std::find(provided.begin(), provided.end(), spawned), provided.end());

  // Despawning the plugin entity leaves what it provided, without `ProvidedBy`.
  world.despawn(plugin);
  world.flush();
  EXPECT_TRUE(world.contains(spawned));
  EXPECT_EQ(provider(world, spawned), nullptr);
}

// An entry is keyed by name and schedule. The first plugin to add the key owns it, the same plugin
// adding it again changes nothing, and a second plugin turns the owner into nullopt.
TEST(Load, plugin_systems_name_one_plugin_or_none) {
  ecs::App app;
  const auto adds = [](std::vector<std::pair<std::string, ecs::Label>> systems) {
    // The list is captured by value because the returned closure runs after the call to adds has
    // ended. Each system wraps the same function, so only the given name tells them apart.
    return [systems](ecs::App& app) {
      for (const auto& [name, schedule] : systems) {
        app.add_systems(schedule, ecs::system(&system_a, name));
      }
    };
  };
  load::load(app,
             StepsPlugin("p::A", adds({{"shared", ecs::Update{}},
                                       {"own", ecs::Update{}},
                                       {"own", ecs::Update{}},
                                       {"own", ecs::Last{}}})),
             "a", "version 1");
  // p::A already added "shared" to Update, so this load makes that key ambiguous, while both "own"
  // keys remain with p::A.
  load::load(app, OtherPlugin("p::B", adds({{"shared", ecs::Update{}}})), "b", "version 1");
  ecs::World& world = app.world();
  const ecs::Entity a = world.resource<PluginEntity<StepsPlugin>>().entity;
  const auto& systems = world.resource<PluginSystems>().systems;
  EXPECT_EQ(systems.at({"shared", "Update"}), std::nullopt);
  EXPECT_EQ(systems.at({"own", "Update"}), a);
  EXPECT_EQ(systems.at({"own", "Last"}), a);
}

TEST(Load, nested_loads_stack_loading_and_keeps_go_to_the_current_plugin) {
  ecs::App app;
  std::vector<std::optional<ecs::Entity>> seen;
  // Records which plugin Loading names at this moment, or nullopt when the resource is absent.
  const auto loading = [&](ecs::App& app) {
    const auto* current = app.world().get_resource<Loading>();
    seen.push_back(current ? std::optional(current->plugin) : std::nullopt);
  };
  load::load(app,
             StepsPlugin(
                 "p::Outer",
                 [&](ecs::App& app) {
                   loading(app);
                   keeps_saved(app, "outer::Before");
                   load::load(app,
                              OtherPlugin("p::Inner",
                                          [&](ecs::App& app) {
                                            loading(app);
                                            keeps_files(app, "inner");
                                          }),
                              "inner", "version 1");
                   // The inner load has returned by now, so Loading must name the outer plugin
                   // again instead of being removed.
                   loading(app);
                   keeps_saved(app, "outer::After");
                   // A repeated name is kept once: Before, After, After ends as the two entries
                   // Before and After.
                   keeps_saved(app, "outer::After");
                 },
                 [&](ecs::App& app) { keeps_files(app, "outer-files"); }),
             "outer", "version 1");
  keeps_saved(app, "nobody::Owns");  // outside every window: nothing happens
  app.finish();
  ecs::World& world = app.world();
  const ecs::Entity outer = world.resource<PluginEntity<StepsPlugin>>().entity;
  const ecs::Entity inner = world.resource<PluginEntity<OtherPlugin>>().entity;
  EXPECT_EQ(seen, (std::vector<std::optional<ecs::Entity>>{outer, inner, outer}));
  // The first list holds the saved names and the second the files. "outer-files" comes from the
  // finish step, which shows that keeps also reach the right plugin after the build.
  EXPECT_EQ(*world.get<Keeps>(outer), (Keeps{{"outer::Before", "outer::After"}, {"outer-files"}}));
  EXPECT_EQ(*world.get<Keeps>(inner), (Keeps{{}, {"inner"}}));
  EXPECT_FALSE(world.contains_resource<Loading>());
}

TEST(Load, a_plugin_type_already_held_is_not_loaded_again_and_a_stray_close_does_nothing) {
  ecs::App app;
  int builds = 0;
  load::load(app, StepsPlugin("p::Once", [&](ecs::App&) { ++builds; }), "a", "version 1");
  const ecs::Entity first = app.world().resource<PluginEntity<StepsPlugin>>().entity;
  // The second load has the same plugin type, so its build closure never runs and builds stays at
  // 1.
  load::load(app, StepsPlugin("p::Once", [&](ecs::App&) { ++builds; }), "a", "version 1");
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(app.world().resource<PluginEntity<StepsPlugin>>().entity, first);
  // Counting PluginSource counts the plugin entities, so a duplicate left by a repeated or refused
  // load would raise the number above 1.
  const ecs::QueryState<const PluginSource&> sources(app.world());
  EXPECT_EQ(std::ranges::distance(sources.query(app.world())), 1);

  // Passing nullopt closes an attribution window. None is open here, and the call must neither
  // fail nor create Attributing.
  attribution_scope(app.world(), std::nullopt);
  EXPECT_FALSE(app.world().contains_resource<Attributing>());

  // After the finish pass the App refuses a load, and nothing of it is left in the world.
  app.finish();
  EXPECT_THROW(load::load(app, OtherPlugin("p::Late"), "late", "version 1"), ecs::AppError);
  EXPECT_FALSE(app.world().contains_resource<PluginEntity<OtherPlugin>>());
  EXPECT_FALSE(app.world().contains_resource<Loading>());
  EXPECT_EQ(std::ranges::distance(sources.query(app.world())), 1);
}

TEST(Load, replacing_provided_by_moves_the_entity_between_providers) {
  ecs::World world;
  install_attribution(world);
  const ecs::Entity a = world.spawn(ecs::Name("a")).id();
  const ecs::Entity b = world.spawn(ecs::Name("b")).id();
  const ecs::Entity thing = world.spawn(ProvidedBy{a}).id();
  world.flush();
  // Inserting over an existing ProvidedBy replaces it, and both sides must follow: a loses the
  // entity and b gains it.
  world.insert(thing, ProvidedBy{b});
  world.flush();
  // Either form is accepted here, a Provides that was removed or one that is left empty.
  EXPECT_FALSE(world.get<Provides>(a) && !world.get<Provides>(a)->entities.empty());
  ASSERT_TRUE(world.get<Provides>(b));
  EXPECT_EQ(world.get<Provides>(b)->entities, std::vector<ecs::Entity>{thing});

  // Reflection reads the provider but cannot change it in place.
  ecs::World reflected;
  // The type registry is put in place before install_attribution, so that the types can be
  // registered in it. The world above does without this step.
  reflected.init_resource<ecs::AppTypeRegistry>();
  install_attribution(reflected);
  const auto registry = reflected.resource<ecs::AppTypeRegistry>().read();
  const ecs::TypeRegistration* registration = registry->get<ProvidedBy>();
  ASSERT_NE(registration, nullptr);
  const auto* component = registration->data<ecs::ReflectComponent>();
  ASSERT_NE(component, nullptr);
  // An empty apply is what keeps reflection from writing a new provider into the component in
  // place.
  EXPECT_FALSE(component->apply);
  ASSERT_NE(registry->get<PluginSource>(), nullptr);
  EXPECT_NE(registry->get<Keeps>()->data<ecs::ReflectDefault>(), nullptr);
}

}  // namespace
}  // namespace gantry_harness::load
