// The server entities' data model: the status's defaults and reflection, the relation between a
// server and its tools, and the exit's closing of `Groups`.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include "ecs/ecs.h"
#include "gantry/mcp_client/server.h"
#include "gantry/processes/processes.h"

namespace gantry_mcp_client {
namespace {

TEST(ServerModel, a_fresh_status_is_connecting_without_tools_error_or_process) {
  const McpStatus status;
  EXPECT_EQ(status.state, McpState::Connecting);
  EXPECT_EQ(status.tools, 0u);
  EXPECT_EQ(status.last_error, std::nullopt);
  EXPECT_EQ(status.pid, std::nullopt);
  EXPECT_EQ(fmt::format("{} {} {}", ServerScope::User, ServerScope::Project, ServerScope::Client),
            "user project client");
  EXPECT_EQ(server_entity_name("fs"), "mcp:fs");
}

// Servers and settings are plain values, so editing a copy leaves the original alone. `Groups`
// holds a pointer to its record, so a pid inserted through one copy is seen through the other,
// even though both are const.
TEST(ServerModel, copies_duplicate_servers_and_settings_but_share_the_groups) {
  const McpServer server{"fs", json::Value{{"command", "x"}}, ServerScope::Project};
  McpServer server_copy = server;
  server_copy.entry["command"] = "y";
  EXPECT_EQ(server.entry["command"], "x");

  const McpSettings settings{2, 3, {"docs"}};
  McpSettings settings_copy = settings;
  settings_copy.trust_read_only.push_back("fs");
  EXPECT_EQ(settings.trust_read_only, (std::vector<std::string>{"docs"}));

  const Groups groups;
  const Groups groups_copy = groups;  // a second reference to the same record
  ASSERT_EQ(groups_copy.record, groups.record);
  groups_copy.record->pids.insert(7);
  EXPECT_TRUE(groups.record->pids.contains(7));
}

// A state is built from its name by exact match. Each name from `state_name` must lead back to its
// value, while another case, an unknown word or an empty string is refused.
TEST(ServerModel, states_reflect_by_their_exact_names_only) {
  ecs::App app;
  add_server_model(app);
  auto registry = app.world().resource<ecs::AppTypeRegistry>().read();
  const auto* state = registry->get_by_path("gantry_mcp_client::McpState");
  ASSERT_NE(state, nullptr);
  // The leading space belongs to the doc text. Rewording the doc of a reflected type or field
  // means changing the expected strings here too.
  EXPECT_EQ(state->info().doc, " Where a server is.");
  const auto& from = state->data<ecs::ReflectFromReflect>()->from;
  for (McpState value :
       {McpState::Connecting, McpState::Connected, McpState::Retrying, McpState::NotApproved,
        McpState::Denied, McpState::Disabled, McpState::Invalid}) {
    auto built = from(json::Value(std::string(state_name(value))));
    ASSERT_TRUE(built.has_value()) << state_name(value);
    EXPECT_EQ(*built->get<McpState>(), value);
    // Ties `is_live` to the order of the enumerators: a state placed after Retrying is expected
    // not to be live.
    EXPECT_EQ(is_live(value), value <= McpState::Retrying);
  }
  for (const char* refused : {"connected", "CONNECTING", "Unknown", ""}) {
    EXPECT_FALSE(from(json::Value(refused)).has_value()) << refused;
  }

  const auto* status = registry->get_by_path("gantry_mcp_client::McpStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->info().doc, " A server's state, for `/mcp` and views.");
  // The count and the indexes follow declaration order, so adding or moving a field of McpStatus
  // changes these checks.
  ASSERT_EQ(status->info().fields.size(), 4u);
  EXPECT_EQ(status->info().fields[0].name, "state");
  EXPECT_EQ(status->info().fields[0].doc, "");
  EXPECT_EQ(status->info().fields[1].doc, " How many tools it offers.");
  EXPECT_EQ(status->info().fields[3].name, "pid");
  EXPECT_TRUE(status->has<ecs::ReflectComponent>());
}

// Spawning an entity with `McpToolOf` is enough to list it in the server's `McpTools`. Despawning
// a tool takes it off that list, and despawning the server despawns its remaining tools but not
// those of another server.
TEST(ServerModel, a_server_lists_its_tools_and_takes_them_along_when_despawned) {
  ecs::App app;
  add_server_model(app);
  ecs::World& world = app.world();
  const ecs::Entity server = world.spawn(McpServer{.name = "fs"}, McpStatus{}).id();
  const ecs::Entity other = world.spawn(McpServer{.name = "other"}, McpStatus{}).id();
  const ecs::Entity read = world.spawn(McpToolOf{server}).id();
  const ecs::Entity write = world.spawn(McpToolOf{server}).id();
  const ecs::Entity foreign = world.spawn(McpToolOf{other}).id();
  // The checks run after a flush, so that work queued by the spawns or despawns is applied first.
  world.flush();
  ASSERT_NE(world.get<McpTools>(server), nullptr);
  // Tools are listed in the order they were spawned, `read` before `write`.
  EXPECT_EQ(world.get<McpTools>(server)->entities, (std::vector<ecs::Entity>{read, write}));

  world.despawn(read);
  world.flush();
  EXPECT_EQ(world.get<McpTools>(server)->entities, (std::vector<ecs::Entity>{write}));

  world.despawn(server);
  world.flush();
  EXPECT_FALSE(world.contains(write));
  EXPECT_TRUE(world.contains(foreign));
  EXPECT_EQ(world.get<McpTools>(other)->entities, (std::vector<ecs::Entity>{foreign}));
}

TEST(ServerModel, closing_groups_marks_it_closed_and_strikes_every_server_from_the_ledger) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("mcp-groups-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  gantry_harness::processes::start_process_ledger(folder);
  GroupsRecord groups;
  {
    // The block ends before `close_groups` gets the same record, so this thread no longer holds
    // its lock by then.
    std::scoped_lock held(groups.lock);
    for (std::uint32_t pid : {4001u, 4002u}) {
      groups.pids.insert(pid);
      // Each pid goes into both the record and the ledger, the state a running server leaves
      // behind. Closing has to clear both.
      gantry_harness::processes::update_process_ledger(pid, true);
    }
  }
  // In the ledger but not in `groups`, so it must survive: closing strikes only the pids of its
  // own record, 4001 and 4002, and leaves 4100.
  gantry_harness::processes::update_process_ledger(4100, true);  // not a server's

  close_groups(groups);
  EXPECT_TRUE(groups.closed);
  EXPECT_TRUE(groups.pids.empty());
  EXPECT_EQ(gantry_harness::processes::process_ledger_ids(), (std::vector<std::uint32_t>{4100}));
  // The ledger calls take no handle, so the entry would outlast this test's objects; it is struck
  // before the folder is removed.
  gantry_harness::processes::update_process_ledger(4100, false);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace gantry_mcp_client
