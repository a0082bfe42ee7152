/*
 * Adds ServicesPlugin to fresh apps and reads back the resources, the agents' work folders, the
 * type registration and the warnings that result; the last test checks secret names and values
 * without an app. What a world holds before the plugin is added takes precedence, so the order of
 * insertions and add_plugins matters throughout. The environment, the current folder and the
 * fallback runtime belong to the whole process: scoped helpers handle the first two, and the
 * failing runtime start is tried in a process of its own.
 */
#include "gantry/harness/services/services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "async/runtime.h"
#include "gantry/ecs/agent/tree.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/harness/secrets/secrets.h"
#include "gantry/harness/settings/settings.h"
#include "gantry/processes/processes.h"
#include "services_support.h"
#include "trace/subscriber.h"

namespace {

using gantry_ecs::agent::SpawnedBy;
using gantry_harness::services::AsyncRuntime;
using gantry_harness::services::GantryHome;
using gantry_harness::services::ProjectRoot;
using gantry_harness::services::ServicesPlugin;
using gantry_harness::services::WorkDir;
using services_test::ScopedCwd;
using services_test::ScopedEnv;
using services_test::TempDir;

// Collects the warnings logged on this thread.
class Warnings : public trace::Layer {
 public:
  // Keeps events of exactly the warn level. A line is the target followed by each field's value
  // after a blank, without the field names, which is the form the prefix check in
  // plugin_without_a_runtime() relies on.
  void on_event(const trace::Event& event) override {
    if (event.level != trace::Level::warn) return;
    std::string text(event.target);
    for (const trace::Field& field : event.fields)
      text += " " + trace::render(field.value);
    lines.push_back(std::move(text));
  }
  std::vector<std::string> lines;
};

TEST(ServicesPlugin, inserts_defaults_and_keeps_what_the_world_holds) {
  TempDir dir;
  // Set before the plugin is added, since the default GantryHome is expected to come from this
  // variable.
  ScopedEnv gantry_home("GANTRY_HOME", dir.path().string());
  {
    ecs::App app;
    app.add_plugins(ServicesPlugin{});
    ecs::World& world = app.world();
    EXPECT_EQ(world.resource<GantryHome>().path, dir.path());
    EXPECT_EQ(world.resource<ProjectRoot>().path, std::filesystem::current_path());
    ASSERT_TRUE(world.contains_resource<gantry_harness::processes::Processes>());
    // Compares the whole list in order, so adding, dropping or moving a variable needs a change
    // here as well.
    EXPECT_EQ(world.resource<gantry_harness::processes::Processes>().setup->env_remove,
              (std::vector<std::string>{"GANTRY_SESSION", "GANTRY_NOTICE", "GANTRY_BUILD_FAILURE",
                                        "GANTRY_RUN", "GANTRY_START"}));
    EXPECT_TRUE(world.contains_resource<AsyncRuntime>());
    // Settings are not among the defaults this plugin inserts.
    EXPECT_FALSE(world.contains_resource<gantry_harness::settings::Settings>());
  }
  {
    // Values another plugin put there first stay, and no runtime is asked for.
    ecs::App app;
    auto processes = gantry_harness::processes::new_processes();
    app.world().insert_resource(GantryHome{"/elsewhere"});
    app.world().insert_resource(ProjectRoot{"/project"});
    app.world().insert_resource(processes);
    // A null runtime still counts as held: the presence of the resource decides, not its content.
    // If the plugin started one after all, the null check below would fail.
    app.world().insert_resource(AsyncRuntime{nullptr});
    app.add_plugins(ServicesPlugin{});
    ecs::World& world = app.world();
    EXPECT_EQ(world.resource<GantryHome>().path, "/elsewhere");
    EXPECT_EQ(gantry_harness::services::gantry_home_of_world(world), "/elsewhere");
    EXPECT_EQ(world.resource<ProjectRoot>().path, "/project");
    // Compares the setup handles rather than their fields, so an equal setup made anew would not
    // pass as the one inserted.
    EXPECT_EQ(world.resource<gantry_harness::processes::Processes>().setup, processes.setup);
    EXPECT_EQ(world.resource<AsyncRuntime>().runtime, nullptr);
  }
}

// The fallback runtime is decided once per process and an earlier test of this program may have
// started it, so the failing start is tried in a fresh run of this test alone.
std::string plugin_without_a_runtime() {
  // Has to be in place before the plugin asks for a runtime, because the outcome of the first
  // start is kept.
  async::detail::set_fallback_starter([]() -> std::expected<async::RuntimeHandle, std::string> {
    return std::unexpected("no threads");
  });
  // Shared with the subscriber, so the lines can still be read here after the plugin has logged.
  auto warnings = std::make_shared<Warnings>();
  trace::ScopedSubscriber scope(std::make_shared<trace::Subscriber>(
      trace::Level::info, std::vector<std::shared_ptr<trace::Layer>>{warnings}));
  ecs::App app;
  app.add_plugins(ServicesPlugin{});
  std::string problems;
  if (app.world().contains_resource<AsyncRuntime>()) problems += "an AsyncRuntime was inserted; ";
  if (!app.world().contains_resource<GantryHome>()) problems += "no GantryHome; ";
  // Exactly one warning is wanted. The text is looked at only in the other branch, where lines[0]
  // is sure to exist.
  if (warnings->lines.size() != 1) {
    problems += "warnings: " + std::to_string(warnings->lines.size()) + "; ";
  } else if (!warnings->lines[0].starts_with(
                 "gantry_harness::services plugins have no async runtime: ")) {
    problems += "warning: " + warnings->lines[0];
  }
  // Empty means all went well; the caller turns that into exit code 0 and prints anything else.
  return problems;
}

TEST(ServicesPlugin, warns_once_and_goes_on_without_a_runtime) {
  // The binary is executed again instead of forked, so the new process has not yet decided on a
  // runtime.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string problems = plugin_without_a_runtime();
        std::fputs(problems.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ServicesPlugin, project_root_is_dot_when_the_current_folder_is_gone) {
  auto gone = std::make_unique<TempDir>();
  // The process must be inside the folder before it is removed. Linux allows the removal, and
  // asking for the current folder fails from then on.
  ScopedCwd cwd(gone->path());
  gone.reset();
  EXPECT_EQ(gantry_harness::services::current_dir_or_dot(), ".");
  // A bare world is enough, as ensure_project_root() is called directly and not through the
  // plugin.
  ecs::World world;
  gantry_harness::services::ensure_project_root(world);
  EXPECT_EQ(world.resource<ProjectRoot>().path, ".");
}

TEST(InheritWorkDir, passes_the_spawners_folder_to_a_new_agent_without_its_own) {
  struct Case {
    const char* what;
    // No value means the parent gets no WorkDir at all, which differs from one with an empty path.
    std::optional<std::string> parent_dir;
    std::optional<std::string> own_dir;
    // Covers a child that disappears between the observer's run and the command it queued.
    bool despawn_at_once;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"inherits", "/work/tree", std::nullopt, false, "/work/tree"},
      {"keeps its own", "/work/tree", "/mine", false, "/mine"},
      {"spawner has none", std::nullopt, std::nullopt, false, std::nullopt},
      {"gone before the command", "/work/tree", std::nullopt, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ecs::App app;
    gantry_ecs::agent::install_agent_tree(app.world());
    if (c.despawn_at_once) {
      // Registered before the services plugin's observer, so its despawn is queued first.
      app.add_observer(
          ecs::observer([](ecs::On<ecs::Add, SpawnedBy> trigger,
                           ecs::Commands commands) { commands.entity(trigger.entity()).despawn(); },
                        "despawn_new_agents"));
    }
    // Added after the despawning observer on purpose: in the other order the folder would be
    // inserted before the child goes, and the case would no longer test a missing entity.
    app.add_plugins(ServicesPlugin{});
    ecs::World& world = app.world();
    ecs::Entity parent = world.spawn(gantry_ecs::agent::Agent{}).id();
    // The parent needs its folder before the child is spawned, because adding SpawnedBy is what
    // triggers the inheritance.
    if (c.parent_dir) world.entity(parent).insert(WorkDir{*c.parent_dir});
    ecs::Entity child =
        c.own_dir
            ? world.spawn(gantry_ecs::agent::Agent{}, SpawnedBy{parent}, WorkDir{*c.own_dir}).id()
            : world.spawn(gantry_ecs::agent::Agent{}, SpawnedBy{parent}).id();
    // Applies the commands the observers queued; the child's folder can't be relied on before
    // this.
    world.flush();
    if (c.despawn_at_once) {
      // Reaching this point also shows that the insert queued for an entity already gone does no
      // harm.
      EXPECT_FALSE(world.contains(child));
      continue;
    }
    const WorkDir* dir = world.get<WorkDir>(child);
    // Presence is compared first, so a missing folder and an unexpected one both stop the test
    // here.
    ASSERT_EQ(dir != nullptr, c.expected.has_value());
    if (dir) {
      EXPECT_EQ(dir->path, *c.expected);
    }
  }
}

TEST(ServicesPlugin, work_dir_is_reflected_and_logged_as_it_changes) {
  ecs::App app;
  app.add_plugins(ServicesPlugin{}, gantry_ecs::session_log::SessionLogPlugin{});
  // Called before the schedules are listed, so that what the plugins add at the end of the build
  // is included.
  app.finish();
  bool logged = false;
  // Looks for the logging system by its full name, which contains the component's type. Renaming
  // WorkDir or moving it to another namespace changes this text and the registered path below.
  for (const auto& entry : app.world().schedules().listing()) {
    logged |=
        entry.system == "gantry_ecs::session_log::log_changed<gantry_harness::services::WorkDir>";
  }
  EXPECT_TRUE(logged);
  auto registry = app.world().resource<ecs::AppTypeRegistry>().read();
  const ecs::TypeRegistration* registration = registry->get<WorkDir>();
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(registration->path(), "gantry_harness::services::WorkDir");
}

TEST(ServicesPlugin, a_work_dir_that_is_not_text_is_refused_when_saved) {
  ecs::App app;
  app.add_plugins(ServicesPlugin{});
  auto registry = app.world().resource<ecs::AppTypeRegistry>().read();
  const ecs::TypeRegistration* registration = registry->get<WorkDir>();
  ASSERT_NE(registration, nullptr);
  const WorkDir good{"/work/tree"};
  auto written = ecs::to_json(*registration, &good);
  ASSERT_TRUE(written.has_value());
  // The folder is saved as a plain JSON string, not as an object with a path field.
  EXPECT_EQ(*written, json::Value("/work/tree"));
  // The bytes 0xFF and 0xFE never occur in valid UTF-8, though a Linux path may contain them.
  // Saving has to fail, since a replaced character would name a different folder.
  const WorkDir bad{std::string("/work/\xff\xfe")};
  auto refused = ecs::to_json(*registration, &bad);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "path contains invalid UTF-8 characters");
}

TEST(Secrets, maps_a_name_to_its_variable_and_value) {
  // ASCII letters become capitals and `-` becomes `_`, while other characters such as `.` and `é`
  // stay as they are. Different names can therefore share a variable: `gateway-key` and
  // `gateway_key` both lead to GANTRY_SECRET_GATEWAY_KEY.
  const std::pair<std::string_view, std::string_view> names[] = {
      {"gateway-key", "GANTRY_SECRET_GATEWAY_KEY"},
      {"openrouter-key", "GANTRY_SECRET_OPENROUTER_KEY"},
      {"Gateway-KEY", "GANTRY_SECRET_GATEWAY_KEY"},
      {"gateway_key", "GANTRY_SECRET_GATEWAY_KEY"},
      {"v2.key", "GANTRY_SECRET_V2.KEY"},
      {"clé", "GANTRY_SECRET_CLé"},
  };
  for (const auto& [name, variable] : names) {
    EXPECT_EQ(gantry_harness::secrets::secret_variable(name), variable) << name;
  }
  ScopedEnv set("GANTRY_SECRET_GATEWAY_KEY", "s3cret");
  ScopedEnv empty("GANTRY_SECRET_EMPTY", "");
  auto secrets = gantry_harness::secrets::secrets_from_environment();
  EXPECT_EQ(gantry_harness::secrets::secret_value(secrets, "gateway-key"), "s3cret");
  // A variable that is set but empty gives an empty value, whereas an absent one gives none.
  EXPECT_EQ(gantry_harness::secrets::secret_value(secrets, "empty"), "");
  EXPECT_EQ(gantry_harness::secrets::secret_value(secrets, "absent-key"), std::nullopt);
  // A key read from a file ends in a line break, which is no part of it; what is inside stays.
  ScopedEnv filed("GANTRY_SECRET_FILED", "k\r\n\n");
  ScopedEnv inside("GANTRY_SECRET_INSIDE", "a\nb\n");
  // Read again to pick up the two variables set since the first reading.
  secrets = gantry_harness::secrets::secrets_from_environment();
  EXPECT_EQ(gantry_harness::secrets::secret_value(secrets, "filed"), "k");
  // Only the break at the end goes: `a\nb\n` becomes `a\nb`.
  EXPECT_EQ(gantry_harness::secrets::secret_value(secrets, "inside"), "a\nb");
  // Every blank at either end goes alike, and an editor's byte order mark.
  const std::pair<const char*, const char*> trimmed[] = {
      {"k\t", "k"}, {" k ", "k"}, {"\tk\r\n", "k"}, {"\xEF\xBB\xBFk\n", "k"}, {" \t\n", ""}};
  for (const auto& [given, kept] : trimmed) {
    // Set anew in each pass and read afterwards. The last value is nothing but blanks and ends up
    // empty, yet still counts as present.
    ScopedEnv key("GANTRY_SECRET_TRIMMED", given);
    secrets = gantry_harness::secrets::secrets_from_environment();
    EXPECT_EQ(gantry_harness::secrets::secret_value(secrets, "trimmed"), kept) << given;
  }
}

}  // namespace
