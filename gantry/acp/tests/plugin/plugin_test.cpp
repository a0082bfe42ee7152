// The ACP plugin: what its build adds in every run, and that its finish step stays inert unless
// the command line chose one of its fronts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gantry/acp/plugin.h"
#include "gantry/acp/router/serve.h"
#include "gantry/acp/router/start.h"
#include "gantry/acp/session/plugin_updates.h"
#include "gantry/ecs/plugin.h"
#include "gantry/harness/host/cli.h"
#include "gantry/mcp_client/plugin.h"

namespace {

namespace cli = gantry_harness::host::cli;

// Joins each front's name with the Name of its entity, as in "acp front:acp". A front whose entity
// has no Name gives just its own name, so a lost Name component shows up in the comparison.
std::vector<std::string> front_names(ecs::World& world) {
  std::vector<std::string> names;
  for (const auto& [entity, front] : cli::declared_fronts(world)) {
    const auto* name = world.get<ecs::Name>(entity);
    names.push_back(front.name + (name ? " " + name->value : std::string()));
  }
  return names;
}

TEST(AcpPlugin, BuildAddsTheMcpClientOnceTheMessageTypeAndBothFronts) {
  // Runs with the MCP client already present and with it absent, since the ACP plugin's build has
  // to cope with both.
  for (bool mcp_first : {false, true}) {
    SCOPED_TRACE(mcp_first ? "MCP client added first" : "MCP client added by the plugin");
    ecs::App app;
    app.add_plugins(gantry_ecs::AgentPlugin{});
    if (mcp_first) app.add_plugins(gantry_mcp_client::McpCorePlugin{});
    app.add_plugins(gantry_acp::AcpPlugin{});
    EXPECT_TRUE(app.is_plugin_added("gantry_mcp_client::McpCorePlugin"));
    EXPECT_TRUE(app.is_plugin_added("gantry_acp::AcpPlugin"));
    EXPECT_TRUE(app.world().contains_resource<ecs::Messages<gantry_acp::session::PluginUpdate>>());
    // Compares whole vectors, so the order in which the fronts are listed counts as well as their
    // names.
    EXPECT_EQ(front_names(app.world()),
              (std::vector<std::string>{"acp front:acp", "acp-session front:acp-session"}));
  }
}

TEST(AcpPlugin, FrontsAreChosenOnlyByTheirWords) {
  cli::Front acp;
  acp.command = cli::Subcommand{
      "acp", "", "Serve the Agent Client Protocol (ACP) on stdin and stdout, for an editor"};
  acp.name = "acp";
  acp.sessionless = true;
  acp.router = true;
  // Compares the whole Front, help text included, so rewording a description means changing this
  // test too. Only the router front sets sessionless and router; the session front below keeps the
  // defaults for both.
  EXPECT_EQ(gantry_acp::router_front(), acp);
  cli::Front session;
  session.command =
      cli::Subcommand{"acp-session", "", "Run one ACP session; the command `acp` starts it"};
  session.name = "acp-session";
  EXPECT_EQ(gantry_acp::session_front(), session);

  struct Case {
    cli::Invoked invoked;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {cli::Invoked{.command = "acp"}, "acp"},
      {cli::Invoked{.command = "acp-session"}, "acp-session"},
      {cli::Invoked{.terminal = true}, std::nullopt},
      {cli::Invoked{.prompt = "hi"}, std::nullopt},
      {cli::Invoked{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new world for each case keeps one Invoked resource from carrying over to the next.
    ecs::World world;
    cli::declare_front(world, gantry_acp::router_front());
    cli::declare_front(world, gantry_acp::session_front());
    world.insert_resource(c.invoked);
    // Terminal mode, a plain prompt and an empty command line must all leave the choice empty,
    // although both fronts are declared.
    EXPECT_EQ(cli::cli_of_world(world), c.chosen);
  }
}

TEST(AcpPlugin, FinishDoesNothingUnderNoFrontOfItsOwn) {
  ecs::App app;
  app.add_plugins(gantry_ecs::AgentPlugin{}, gantry_acp::AcpPlugin{});
  app.world().insert_resource(cli::Invoked{.terminal = true});
  // The app is not run here, so finish is called by hand, on a fresh plugin object. The missing
  // Served resource shows that the router was not set up.
  gantry_acp::AcpPlugin{}.finish(app);
  EXPECT_FALSE(app.world().contains_resource<gantry_acp::router::Served>());
  EXPECT_EQ(cli::cli_of_world(app.world()), std::nullopt);
}

}  // namespace
