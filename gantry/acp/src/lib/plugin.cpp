/*
 * Registers two command-line fronts, `acp` and `acp-session`, and starts the code of whichever one
 * the process runs as. `build` declares both fronts regardless of which is in use; the choice
 * falls later, when `finish` installs the session under `acp-session` and `cleanup` starts the
 * router under `acp`. Under another front, neither of these two steps does anything.
 */
#include "gantry/acp/plugin.h"

#include "gantry/acp/router/start.h"
#include "gantry/acp/session/install.h"
#include "gantry/acp/session/plugin_updates.h"
#include "gantry/harness/host/launcher.h"
#include "gantry/mcp_client/plugin.h"

namespace gantry_acp {

namespace cli = gantry_harness::host::cli;

cli::Front router_front() {
  cli::Front front;
  front.command = cli::Subcommand{
      "acp", "", "Serve the Agent Client Protocol (ACP) on stdin and stdout, for an editor"};
  front.name = "acp";
  // The router keeps no session of its own: each lives in an `acp-session` process.
  front.sessionless = true;
  front.router = true;
  return front;
}

cli::Front session_front() {
  cli::Front front;
  front.command =
      cli::Subcommand{"acp-session", "", "Run one ACP session; the command `acp` starts it"};
  front.name = "acp-session";
  return front;
}

void AcpPlugin::build(ecs::App& app) {
  // The plugin is looked up by its full type name as text, so renaming `McpCorePlugin` or its
  // namespace means changing this string too.
  if (!app.is_plugin_added("gantry_mcp_client::McpCorePlugin")) {
    app.add_plugins(gantry_mcp_client::McpCorePlugin{});
  }
  app.add_message<session::PluginUpdate>();
  cli::declare_front(app.world(), router_front());
  cli::declare_front(app.world(), session_front());
}

void AcpPlugin::finish(ecs::App& app) {
  const auto front = cli::cli_of_world(app.world());
  if (front == "acp-session") session::install(app);
}

void AcpPlugin::cleanup(ecs::App& app) {
  // The launcher plugin's cleanup, which checks the options and the front, came first.
  if (app.world().contains_resource<gantry_harness::host::launcher::Refused>()) return;
  if (cli::cli_of_world(app.world()) == "acp") router::start_router(app);
}

}  // namespace gantry_acp
