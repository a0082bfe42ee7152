// Closing links, ended tasks and the exit.
#include <gtest/gtest.h>

#include <filesystem>

#include "gantry/harness/services/services.h"
#include "gantry/processes/processes.h"
#include "systems_fixture.h"

namespace systems_test {
namespace {

using gantry_ecs::tasks::Running;
using gantry_harness::services::AsyncRuntime;

TEST(CloseLink, a_removed_link_closes_its_connection_and_a_later_despawn_closes_nothing_more) {
  SystemsWorld w;
  ScriptedServer peer;
  auto link = peer.connect();
  // `close_link` needs this resource to close a connection; the next test leaves it out.
  w.world().insert_resource(AsyncRuntime{peer.runtime});
  const ecs::Entity server = w.spawn_server("srv");
  w.report(server, connected({}, link));
  ASSERT_FALSE(link->request_channel_closed());

  w.report(server, failed("lost"));
  // Closing goes through the async runtime and not within the report, so the test has to poll for
  // it.
  EXPECT_TRUE(eventually([&] { return link->request_channel_closed(); }));
  {
    std::lock_guard lock(link->cancel_mutex);
    // An empty `cancel` shows that the close has taken it. The lock's own scope ends before the
    // despawn, so nothing that runs there can block on this mutex.
    EXPECT_FALSE(link->cancel.has_value());  // taken out by the one close
  }
  w.world().despawn(server);
}

TEST(CloseLink, without_the_async_runtime_the_link_is_only_released) {
  SystemsWorld w;
  ScriptedServer peer;
  auto link = peer.connect();
  const ecs::Entity server = w.spawn_server("srv");
  w.report(server, connected({}, link));
  w.world().despawn(server);
  // That nothing happens cannot be waited for, so a short pause gives a wrongly started close time
  // to show.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(link->request_channel_closed());
  std::lock_guard lock(link->cancel_mutex);
  EXPECT_TRUE(link->cancel.has_value());
}

TEST(EndedTask, takes_the_start_marker_off_servers_only) {
  SystemsWorld w;
  const ecs::Entity server = w.spawn_server("srv");
  // Carries `Starting` without being a server. Other parts of the program may use the marker too,
  // and it must survive the end of a task here.
  const ecs::Entity other = w.world().spawn(Starting{}).id();
  // Makes a `Running` part fed from the test, with no real task behind it. The feeder is held to
  // the end of the test, so the removal below is what ends the link between them.
  auto [running, feeder] =
      gantry_ecs::tasks::feed_from_outside<ServerEvent>(gantry_ecs::tasks::Wake{});
  auto [other_running, other_feeder] =
      gantry_ecs::tasks::feed_from_outside<ServerEvent>(gantry_ecs::tasks::Wake{});
  w.world().insert(server, std::move(running));
  w.world().insert(other, std::move(other_running));
  const McpStatus before = w.status(server);

  w.world().remove<Running>(server);
  w.world().remove<Running>(other);
  w.world().flush();
  EXPECT_FALSE(w.world().has<Starting>(server));
  EXPECT_EQ(w.status(server), before);
  EXPECT_TRUE(w.world().has<Starting>(other));
}

TEST(KillOnExit, closes_groups_and_strikes_every_recorded_server) {
  // The process id in the folder name keeps test processes running side by side out of each
  // other's ledger.
  const auto run =
      std::filesystem::temp_directory_path() / ("m4-exit-" + std::to_string(::getpid()));
  std::filesystem::create_directories(run);
  gantry_harness::processes::start_process_ledger(run);
  gantry_harness::processes::update_process_ledger(4001, true);
  gantry_harness::processes::update_process_ledger(4002, true);
  gantry_harness::processes::update_process_ledger(4003, true);  // not a server's

  ecs::World world;
  Groups groups;
  // The resource is a copy of `groups`, but `record` is shared between the copies, so the test can
  // read the result through its own copy after the system ran.
  groups.record->pids = {4001, 4002};
  world.insert_resource(groups);
  ASSERT_TRUE(world.run_system_cached(&kill_on_exit).has_value());

  EXPECT_TRUE(groups.record->closed);
  EXPECT_TRUE(groups.record->pids.empty());
  // Only the ids in the record are struck; 4003 stays. The ledger is shared by the whole process,
  // so the test strikes 4003 itself afterwards.
  EXPECT_EQ(gantry_harness::processes::process_ledger_ids(), (std::vector<std::uint32_t>{4003}));
  gantry_harness::processes::update_process_ledger(4003, false);
  std::filesystem::remove_all(run);
}

TEST(ReleaseServers, stops_every_server_task_and_waits_for_it_to_let_go) {
  SystemsWorld w;
  const ecs::Entity server = w.spawn_server("srv");
  auto [running, feeder] =
      gantry_ecs::tasks::feed_from_outside<ServerEvent>(gantry_ecs::tasks::Wake{});
  w.world().insert(server, std::move(running));
  // The task's stand-in lets go of its sender a little after it was asked to stop, as a server
  // task does once it has released its server.
  std::atomic<bool> released{false};
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  // Has to be set before the feeder moves into the thread. The flag is shared, so the callback
  // stays valid however long it is kept.
  feeder.on_stop([stopped] { stopped->store(true); });
  std::thread task([&, feeder = std::move(feeder)]() mutable {
    while (!stopped->load())
      std::this_thread::sleep_for(1ms);
    // The delay makes waiting visible: a `release_servers` that only asked for the stop would
    // return within these 50 ms and find `released` still false.
    std::this_thread::sleep_for(50ms);
    // Set before `finish()`, so whoever sees the feeder finished also sees this flag as true.
    released = true;
    feeder.finish();
  });

  // The 5 s limit is far above the 50 ms delay, so the call returns because the task let go and
  // not because time ran out.
  release_servers(w.world(), 5s);
  EXPECT_TRUE(released.load());
  EXPECT_FALSE(w.world().has<Running>(server));
  task.join();
}

}  // namespace
}  // namespace systems_test
