// The MCP client plugin (see plugin.h).
#include "gantry/mcp_client/plugin.h"

#include <utility>

#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/commands/commands.h"
#include "gantry/harness/services/services.h"
#include "gantry/harness/settings/settings.h"
#include "gantry/mcp_client/add.h"
#include "gantry/mcp_client/apply.h"
#include "gantry/mcp_client/approval.h"
#include "gantry/mcp_client/closing.h"
#include "gantry/mcp_client/files.h"
#include "gantry/mcp_client/mcp_command.h"

namespace gantry_mcp_client {

// Reads the settings section into a McpSettings that starts from its defaults, so a field that is
// not read keeps its default. The lambda gets a field's position in `fields`, which ties the order
// of that array to the branches below.
json::Result<McpSettings> read_mcp_settings(json::Reader& reader) {
  static constexpr std::string_view fields[] = {"first_retry_secs", "connect_timeout_secs",
                                                "trust_read_only"};
  McpSettings out;
  auto read = json::read_record(reader, json::RecordShape{"McpSettings", fields, 0, true},
                                [&](std::size_t index) -> json::Result<void> {
                                  // Positions 0 and 1 are the two whole numbers of seconds and
                                  // position 2 is the list of names. A field put in front of them
                                  // would shift these numbers.
                                  if (index < 2) {
                                    auto secs = reader.read_u64();
                                    if (!secs) return std::unexpected(secs.error());
                                    (index == 0 ? out.first_retry_secs : out.connect_timeout_secs) =
                                        *secs;
                                    return {};
                                  }
                                  // The names are collected apart and assigned after the array has
                                  // ended, so the list replaces the default as a whole and is not
                                  // added to it.
                                  std::vector<std::string> names;
                                  if (auto begun = reader.begin_array(); !begun)
                                    return std::unexpected(begun.error());
                                  for (;;) {
                                    auto more = reader.next_element();
                                    if (!more) return std::unexpected(more.error());
                                    if (!*more) break;
                                    auto name = reader.read_string();
                                    if (!name) return std::unexpected(name.error());
                                    names.push_back(std::move(*name));
                                  }
                                  out.trust_read_only = std::move(names);
                                  return {};
                                });
  if (!read) return std::unexpected(read.error());
  return out;
}

// False only when a front was chosen and it is marked sessionless. With no Cli resource, or with
// no front chosen, sessions are assumed, so servers may connect at startup.
bool front_has_sessions(ecs::Opt<ecs::Res<gantry_harness::host::cli::Cli>> cli) {
  if (!cli) return true;
  const auto* front = cli->chosen();
  return !front || !front->sessionless;
}

void McpCorePlugin::build(ecs::App& app) {
  namespace services = gantry_harness::services;
  ecs::World& world = app.world();

  // Settings first: reading the section loads settings.toml when nothing has yet.
  McpSettings settings = gantry_harness::settings::settings_section<McpSettings>(
      world, settings_section_name,
      gantry_harness::settings::SectionReader<McpSettings>(&read_mcp_settings));
  world.insert_resource(std::move(settings));

  services::ensure_gantry_home(world);
  services::ensure_project_root(world);
  services::ensure_processes(world);
  world.init_resource<approval::Approvals>();
  world.init_resource<Groups>();
  // The /mcp command answers by writing this message, so it is registered here with the resources.
  world.add_message<gantry_ecs::agent::Notice>();

  add_server_model(app);

  // Connecting at startup needs both conditions: the Files resource, which stands for mcp.json
  // files being in use, and a front with sessions. If either fails, the rest of the plugin still
  // works.
  app.add_systems(
      ecs::Startup{},
      ECS_SYSTEM(gantry_mcp_client::connect_configured)
          .run_if(ecs::resource_exists<Files>())
          .run_if(ecs::Condition(&front_has_sessions, "gantry_mcp_client::front_has_sessions")));

  app.add_observer(ECS_OBSERVER(gantry_mcp_client::add_server));
  app.add_observer(ECS_OBSERVER(gantry_mcp_client::apply_event));
  app.add_observer(ECS_OBSERVER(gantry_mcp_client::tools_gone_with_server));
  app.add_observer(ECS_OBSERVER(gantry_mcp_client::close_link));

  // The condition sits on the set, so both exit systems below run only in a pass that has an
  // AppExit message to read.
  app.configure_sets(ecs::Last{},
                     ecs::set(McpExitSystems{}).run_if(ecs::on_message<ecs::AppExit>()));
  // Chained so that the killing comes before the release of the servers; unchained, the two would
  // have no fixed order.
  app.add_systems(ecs::Last{}, ecs::chain(ECS_SYSTEM(gantry_mcp_client::kill_on_exit),
                                          ECS_SYSTEM(gantry_mcp_client::release_servers_on_exit))
                                   .in_set(McpExitSystems{}));

  app.add_observer(ECS_OBSERVER(gantry_mcp_client::server_task_ended));

  // Registered whether or not files are in use; the command takes Files as optional and explains
  // itself when it is absent.
  gantry_harness::commands::add_slash_command(app, mcp_command_name,
                                              std::string(mcp_command_description), &mcp_command);
}

}  // namespace gantry_mcp_client
