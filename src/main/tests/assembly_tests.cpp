/*
 * Builds real applications with `assemble` and checks what ends up inside them. One test takes the
 * whole application through loading, repeated loading and a failing system, and the other compares
 * the router's application with the whole one. Both point the process at a home and a current
 * folder made for the test before they call `assemble`, so what is written lands there. Current
 * folder and environment belong to the whole process, which is why each test ends by going back to
 * the folder it started in before it removes its own.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "corvella/main/entry.h"
#include "gantry/ecs/effects.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/session/log.h"
#include "gantry/harness/host/session/paths.h"
#include "gantry/harness/load.h"
#include "gantry/harness/services/services.h"

namespace {

namespace fs = std::filesystem;
using corvella_gantry::entry::assemble;
using corvella_gantry::entry::loaded_plugins;
using gantry_harness::load::PluginSource;

// Reads back the plugins recorded in the world as pairs of name and source. The rows are sorted by
// entity, so the result is the load order as long as a plugin loaded earlier has the smaller
// entity.
std::vector<std::pair<std::string, PluginSource>> loaded_in_order(ecs::World& world) {
  const ecs::QueryState<ecs::Entity, const ecs::Name&, const PluginSource&> query(world);
  std::vector<std::pair<ecs::Entity, std::pair<std::string, PluginSource>>> found;
  for (auto [entity, name, source] : query.query(world)) {
    found.push_back({entity, {name.value, source}});
  }
  // A query promises no order of its own that the test could compare, so the entity decides. No
  // two rows share an entity, so there are no ties.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, PluginSource>> out;
  // The entity has done its work as the sort key and is dropped here; the rows are moved out
  // because `found` ends with this function.
  for (auto& [entity, row] : found)
    out.push_back(std::move(row));
  return out;
}

// One application assembled as the program does, over a home and a chat folder of its own.
TEST(Assembly, loads_the_plugins_in_order_once_and_logs_errors_as_warnings) {
  // The process id keeps test processes that run at the same time out of each other's folders.
  const fs::path root =
      fs::temp_directory_path() / ("corvella_assembly_" + std::to_string(::getpid()));
  // Process ids come round again, so a folder left by an earlier run may have this very name.
  fs::remove_all(root);
  fs::create_directories(root / "chat");
  // Remembered as an absolute path, so that the way back works from inside the chat folder.
  const fs::path before = fs::current_path();
  fs::current_path(root / "chat");
  ::setenv("GANTRY_HOME", (root / "home").c_str(), 1);
  ::unsetenv("CORVELLA_PROVIDER");
  ::unsetenv("CORVELLA_GATEWAY_URL");

  ecs::App app;
  // The launcher parses the process arguments (the test runner's) only when no `Invoked` is given.
  app.world().insert_resource(gantry_harness::host::cli::Invoked{});
  // Environment, current folder and `Invoked` are all in place by now; set after this call they
  // would come too late for whatever is read during assembly.
  assemble(app);
  ecs::World& world = app.world();
  // Vectors compare element by element, so a plugin in another place, a missing one or a changed
  // package or origin string fails the test.
  const std::vector<std::pair<std::string, PluginSource>> expected = {
      {"corvella_gantry::plugin::CorvellaPlugin", {"corvella-gantry", "path crates/gantry"}},
      {"gantry_basics::models::ModelsPlugin", {"gantry-basics", "version 0.46.0"}},
      {"gantry_basics::compaction::CompactionPlugin", {"gantry-basics", "version 0.46.0"}},
      {"gantry_basics::telemetry::usage::UsagePlugin", {"gantry-basics", "version 0.46.0"}},
      {"gantry_basics::activity::ActivityPlugin", {"gantry-basics", "version 0.46.0"}},
      {"gantry_acp::AcpPlugin", {"gantry-acp", "version 0.46.0"}},
  };
  EXPECT_EQ(loaded_in_order(world), expected);

  // A plugin already present by type name is skipped silently.
  for (const auto& plugin : loaded_plugins()) {
    // Package and origin are the same as in the first load, so the type name is already taken for
    // each plugin of the list.
    plugin.load(app, std::string(plugin.package), std::string(plugin.origin));
  }
  EXPECT_EQ(loaded_in_order(world).size(), expected.size());

  // A system's error is one warning line and the next frame runs.
  auto frames = std::make_shared<int>(0);
  app.add_systems(ecs::Update{}, ecs::system(
                                     [frames]() -> ecs::Result {
                                       // Counted before the error is returned, so a frame whose
                                       // system fails still counts.
                                       ++*frames;
                                       return std::unexpected(ecs::Error("broken on purpose"));
                                     },
                                     "test::failing"));
  // The failing system has been added by this point, and the frames begin only after `finish` and
  // `cleanup`.
  app.finish();
  app.cleanup();
  app.update();
  // The second frame is the real check: had the first error stopped the schedule or removed the
  // system, the counter would stay at 1.
  app.update();
  EXPECT_EQ(*frames, 2);
  const auto* log = world.get_resource<gantry_harness::host::session::TextLog>();
  // Assertions rather than expectations, because the lines below dereference the resource and then
  // its optional path.
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(log->path);
  std::ifstream file(*log->path);
  // Reads the whole log at once, so the searches don't depend on which line the warning is on or
  // on what stands before it.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("WARN"), std::string::npos);
  EXPECT_NE(text.find("Encountered an error in system `test::failing`: broken on purpose"),
            std::string::npos)
      << text;

  fs::current_path(before);
  fs::remove_all(root);
}

// Names of the declared fronts in the order `declared_fronts` gives them; the comparisons below
// therefore check the order too.
std::vector<std::string> front_names(ecs::World& world) {
  std::vector<std::string> names;
  for (const auto& [entity, front] : gantry_harness::host::cli::declared_fronts(world)) {
    names.push_back(front.name);
  }
  return names;
}

// The router's application loads the ACP plugin alone and the harness group's router part, yet
// has every front the whole one has (what a refusal or the front choice names does not change)
// and what the router's start-up refuses to run without.
TEST(Assembly, the_router_loads_the_acp_plugin_alone_and_keeps_what_it_starts_on) {
  const fs::path root =
      fs::temp_directory_path() / ("corvella_router_assembly_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "chat");
  const fs::path before = fs::current_path();
  fs::current_path(root / "chat");
  ::setenv("GANTRY_HOME", (root / "home").c_str(), 1);

  // Of the harness group and the base plugins, what the router starts and ends on, and none of
  // the agent world; the whole application has each.
  struct Member {
    std::string_view name;
    // Whether the router's application has the plugin as well; the whole application is expected
    // to have it in either case.
    bool router;
  };
  const Member members[] = {
      {"gantry_harness::services::ServicesPlugin", true},
      {"gantry_harness::host::session::SessionPlugin", true},
      {"gantry_harness::host::launcher::LauncherPlugin", true},
      {"gantry_harness::host::exit::ExitPlugin", true},
      {"gantry_harness::runner::RunnerPlugin", true},
      {"gantry_harness::host::signals::ExitOnSignalPlugin", true},
      {"gantry_ecs::AgentPlugin", false},
      {"gantry_ecs::session_log::SessionLogPlugin", false},
      {"gantry_harness::commands::CommandPlugin", false},
      {"gantry_harness::clock::ClockPlugin", false},
      {"gantry_harness::watch::WatchPlugin", false},
      {"gantry_harness::ask::AskPlugin", false},
      {"gantry_harness::pick::PickPlugin", false},
      {"gantry_harness::progress::ProgressPlugin", false},
  };
  std::vector<std::string> whole_fronts;
  {
    // Lives in a block of its own, so it is destroyed before the router's application is built.
    // The front names are copied into strings that outlast it.
    ecs::App whole;
    assemble(whole);
    whole_fronts = front_names(whole.world());
    for (const Member& member : members) {
      EXPECT_TRUE(whole.is_plugin_added(member.name)) << member.name;
    }
  }
  ecs::App app;
  // The second argument asks for the router's application.
  assemble(app, true);
  ecs::World& world = app.world();
  const std::vector<std::pair<std::string, PluginSource>> expected = {
      {"gantry_acp::AcpPlugin", {"gantry-acp", "version 0.46.0"}},
  };
  EXPECT_EQ(loaded_in_order(world), expected);
  EXPECT_EQ(front_names(world), whole_fronts);
  // Names the fronts outright; the comparison above would also hold if both lists were empty.
  EXPECT_EQ(whole_fronts, (std::vector<std::string>{"acp", "acp-session"}));

  for (const Member& member : members) {
    // Equality checks both directions: a plugin marked false fails the test when it is present,
    // just as one marked true does when it is absent.
    EXPECT_EQ(app.is_plugin_added(member.name), member.router) << member.name;
  }

  app.finish();
  EXPECT_FALSE(world.contains_resource<gantry_ecs::effects::Effects>());
  EXPECT_NE(world.get_resource<gantry_harness::services::GantryHome>(), nullptr);
  EXPECT_NE(world.get_resource<gantry_harness::host::session::StoreOpener>(), nullptr);
  // The resource may exist with nothing in it, so its presence and the runtime it holds are
  // checked separately.
  const auto* runtime = world.get_resource<gantry_harness::services::AsyncRuntime>();
  ASSERT_NE(runtime, nullptr);
  EXPECT_TRUE(runtime->runtime);
  EXPECT_NE(world.get_resource<gantry_ecs::tasks::Wake>(), nullptr);

  fs::current_path(before);
  fs::remove_all(root);
}

}  // namespace
