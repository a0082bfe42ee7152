// A launched run against a real launcher process that holds the run folder's `lock`: `ready`
// after the first frame, and the end with status 130 once the launcher dies.
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "process_test_support.h"

namespace gantry_harness::testing {
namespace {

TEST(LauncherCooperation, a_launched_run_is_ready_and_ends_with_its_launcher) {
  TempFolder run;
  LockHolder launcher_process(run.path() / "lock");
  ASSERT_TRUE(launcher_process.locked());
  ScopedEnv env{{"GANTRY_RUN", run.path().string()}, {"GANTRY_DESCRIBE", std::nullopt}};
  HostApp host(true);
  host.start();
  EXPECT_EQ(host.run(3), std::nullopt);  // the launcher lives: the run goes on
  EXPECT_EQ(read_file(run.path() / "ready"), "");
  EXPECT_EQ(read_file(run.path() / "groups"), "");

  const int wakes_before = host.wakes->load();
  launcher_process.kill();
  const launcher::LauncherGone gone = *host.world().get_resource<launcher::LauncherGone>();
  ASSERT_TRUE(wait_until([&] { return gone.is_gone(); }));
  // The watcher woke the sleeping frame loop, and the next frame ends the run.
  ASSERT_TRUE(wait_until([&] { return host.wakes->load() > wakes_before; }));
  EXPECT_EQ(host.run(1), 130);
  EXPECT_TRUE(host.world().get_resource<exit::ExitReason>()->is_signal());
}

TEST(LauncherCooperation, a_missing_lock_file_means_the_launcher_is_gone) {
  TempFolder run;
  ScopedEnv env{{"GANTRY_RUN", run.path().string()}, {"GANTRY_DESCRIBE", std::nullopt}};
  HostApp host(true);
  const launcher::LauncherGone gone = *host.world().get_resource<launcher::LauncherGone>();
  ASSERT_TRUE(wait_until([&] { return gone.is_gone(); }));
  host.start();
  // Gone before the waker was lent: the first frame acts on it, and writes `ready` all the same.
  EXPECT_EQ(host.run(2), 130);
  EXPECT_EQ(read_file(run.path() / "ready"), "");
  EXPECT_FALSE(std::filesystem::exists(run.path() / "lock"));
}

}  // namespace
}  // namespace gantry_harness::testing
