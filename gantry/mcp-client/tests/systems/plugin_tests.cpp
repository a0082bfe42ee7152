// The MCP client plugin: the [mcp] section, what it registers, and when its systems run.
#include <gtest/gtest.h>

#include "gantry/harness/commands/commands.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/services/services.h"
#include "gantry/harness/settings/settings.h"
#include "gantry/mcp_client/files.h"
#include "gantry/mcp_client/mcp_command.h"
#include "gantry/mcp_client/plugin.h"
#include "gantry/processes/processes.h"
#include "services/services_support.h"
#include "systems_fixture.h"

namespace systems_test {
namespace {

using gantry_harness::services::GantryHome;
using gantry_harness::settings::Settings;
using services_test::TempDir;
using services_test::write_file;

// A single bad value refuses the whole section; no valid field beside it is kept. An empty object
// is valid and gives the defaults.
TEST(McpSettingsSection, reads_strictly_and_refuses_the_whole_section) {
  struct Case {
    const char* what;
    std::string json;
    std::optional<McpSettings> expected;  // none: refused
    // A part of the message, searched for with `find`, so the text around it may vary.
    std::string error;
  };
  // The list form fills the fields in the order retry, timeout, trusted names: `[3, 4, ["a",
  // "b"]]` gives 3, 4 and both names. A fourth value is refused, as an unknown key is in the
  // object form.
  const Case cases[] = {
      {"empty", "{}", McpSettings{}, ""},
      {"zeros", R"({"first_retry_secs":0,"connect_timeout_secs":0})", McpSettings{0, 0, {}}, ""},
      {"all three, any order",
       R"({"trust_read_only":["docs"],"connect_timeout_secs":5,"first_retry_secs":2})",
       McpSettings{2, 5, {"docs"}}, ""},
      {"positional", R"([3, 4, ["a", "b"]])", McpSettings{3, 4, {"a", "b"}}, ""},
      {"negative", R"({"first_retry_secs":-1,"connect_timeout_secs":5})", std::nullopt,
       "invalid value: integer `-1`, expected u64"},
      {"fraction", R"({"connect_timeout_secs":2.5})", std::nullopt, "expected u64"},
      {"text", R"({"connect_timeout_secs":"30"})", std::nullopt, "expected u64"},
      {"boolean", R"({"first_retry_secs":true})", std::nullopt, "expected u64"},
      {"one text for the list", R"({"trust_read_only":"docs"})", std::nullopt,
       "expected a sequence"},
      {"a number in the list", R"({"trust_read_only":["a", 1]})", std::nullopt,
       "expected a string"},
      {"unknown key", R"({"first_retry_secs":1,"retries":3})", std::nullopt,
       "unknown field `retries`, expected one of `first_retry_secs`, `connect_timeout_secs`, "
       "`trust_read_only`"},
      {"key twice", R"({"first_retry_secs":1,"first_retry_secs":2})", std::nullopt,
       "duplicate field `first_retry_secs`"},
      {"four values", R"([1, 2, [], 4])", std::nullopt, "invalid length"},
      {"a number", "7", std::nullopt, "expected struct McpSettings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json::Reader reader(c.json);
    auto read = read_mcp_settings(reader);
    if (c.expected) {
      ASSERT_TRUE(read.has_value()) << read.error().text();
      EXPECT_EQ(*read, *c.expected);
      continue;
    }
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().text().find(c.error), std::string::npos) << read.error().text();
  }
}

// An app with the plugin built over a home folder holding `settings`.
struct PluginApp {
  TempDir home;
  ecs::App app;
  std::vector<std::string> ran;

  // The settings file is written before `build`, because the plugin reads its section while it is
  // being built.
  explicit PluginApp(std::optional<std::string> settings = std::nullopt) {
    if (settings) write_file(home.path() / "settings.toml", *settings);
    app.insert_resource(GantryHome{home.path()});
    app.insert_resource(gantry_ecs::tasks::Wake{});
  }
  ecs::World& world() { return app.world(); }
  // Kept apart from the constructor so that a test can first insert resources or take the command
  // name.
  void build() { app.add_plugins(McpCorePlugin{}); }
};

TEST(McpCorePlugin, a_refused_section_gives_the_defaults_and_one_problem) {
  // The timeout of 5 is valid but goes down with the section, so the result equals the plain
  // defaults. The plugin still builds, and the problem is recorded in `Settings`.
  PluginApp p("[mcp]\nfirst_retry_secs = -1\nconnect_timeout_secs = 5\n");
  p.build();
  EXPECT_EQ(p.world().resource<McpSettings>(), McpSettings{});
  const Settings& settings = p.world().resource<Settings>();
  ASSERT_EQ(settings.problems.size(), 1u);
  EXPECT_EQ(settings.problems[0], (p.home.path() / "settings.toml").string() +
                                      " [mcp]: invalid value: integer `-1`, expected u64");
}

TEST(McpCorePlugin, reads_the_section_from_settings_already_loaded) {
  PluginApp p("[mcp]\nfirst_retry_secs = 9\n");
  // The file in the home folder says 9, yet the result has 1, the default: `Settings` already in
  // the world are used and the file is not read over them.
  Settings loaded = gantry_harness::settings::settings_from_text(
      "loaded", "[mcp]\ntrust_read_only = [\"docs\"]\n");
  p.app.insert_resource(loaded);
  p.build();
  EXPECT_EQ(p.world().resource<McpSettings>(), (McpSettings{1, 30, {"docs"}}));
}

TEST(McpCorePlugin, makes_the_missing_resources_and_registers_the_command) {
  PluginApp p;
  p.build();
  ecs::World& world = p.world();
  EXPECT_TRUE(world.contains_resource<Groups>());
  EXPECT_TRUE(world.contains_resource<approval::Approvals>());
  EXPECT_TRUE(world.contains_resource<gantry_harness::processes::Processes>());
  EXPECT_TRUE(world.contains_resource<gantry_harness::services::ProjectRoot>());
  // Resources that exist are left alone; the home folder set by the app is still the one in use.
  EXPECT_EQ(world.resource<GantryHome>().path, p.home.path());
  const auto command = gantry_harness::commands::find_slash_command(world, "/mcp");
  ASSERT_TRUE(command);
  EXPECT_EQ(world.get<gantry_harness::commands::SlashCommand>(*command)->help,
            mcp_command_description);
  // The plugin does not make `Files` itself. Whoever builds the app inserts it to have the
  // configured servers connected, as the table in a later test shows.
  EXPECT_FALSE(world.contains_resource<Files>());
}

TEST(McpCorePlugin, a_taken_command_leaves_the_rest_in_place) {
  PluginApp p;
  // Takes the name before the plugin is built, so the plugin's own registration meets a clash. The
  // earlier command stays and the build goes on.
  gantry_harness::commands::add_slash_command(
      p.app, "mcp", "someone else's", [](ecs::In<gantry_harness::commands::CommandArgs>) {});
  p.build();
  const auto command = gantry_harness::commands::find_slash_command(p.world(), "/mcp");
  ASSERT_TRUE(command);
  EXPECT_EQ(p.world().get<gantry_harness::commands::SlashCommand>(*command)->help,
            "someone else's");
  EXPECT_TRUE(p.world().contains_resource<Groups>());
  EXPECT_TRUE(p.world().contains_resource<McpSettings>());
}

TEST(McpCorePlugin, connects_configured_servers_only_with_files_and_a_session_front) {
  namespace cli = gantry_harness::host::cli;
  cli::Front router;
  router.name = "acp";
  router.sessionless = true;
  cli::Front session;
  session.name = "acp-session";
  struct Case {
    const char* what;
    bool files;
    std::optional<cli::Cli> front;
    bool connects;
  };
  // `Files` is needed in each connecting case, but a sessionless front turns connecting off even
  // with it. No chosen front counts like one with a session.
  const Case cases[] = {
      {"no Files", false, std::nullopt, false},
      {"Files, no front chosen", true, std::nullopt, true},
      {"Files, the router", true, cli::Cli{router}, false},
      {"Files, a session", true, cli::Cli{session}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PluginApp p;
    // A disabled server still gets an entity, so counting entities shows whether the connecting
    // system ran without launching a process.
    write_file(p.home.path() / "mcp.json",
               R"({"mcpServers": {"off": {"command": "x", "disabled": true}}})");
    // Both resources go in before `build`, so they are in place whether the plugin looks at them
    // while building or when its systems run.
    if (c.files) p.app.insert_resource(Files{});
    if (c.front) p.app.insert_resource(*c.front);
    p.build();
    p.app.finish();
    p.app.cleanup();
    p.app.update();
    ecs::QueryState<const McpServer&> servers(p.world());
    EXPECT_EQ(servers.query(p.world()).count(), c.connects ? 1u : 0u);
  }
}

TEST(McpCorePlugin, the_exit_closes_groups_and_strikes_the_recorded_servers) {
  PluginApp p;
  p.build();
  p.app.finish();
  p.app.cleanup();
  // An ordinary update comes first, to show that the groups stay open until an exit is asked for.
  p.app.update();
  // A shared handle to the record, so the change made by the exit systems is seen here.
  auto record = p.world().resource<Groups>().record;
  EXPECT_FALSE(record->closed);
  // The exit is a message, so nothing closes until the next update handles it.
  p.world().write_message(ecs::AppExit::success());
  p.app.update();
  EXPECT_TRUE(record->closed);
}

}  // namespace
}  // namespace systems_test
