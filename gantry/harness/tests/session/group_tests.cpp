// The session plugin inside the whole harness plugin group: a run that says nothing leaves no
// session folder, a saved one stays, and a resumed one is told as such.
#include <gtest/gtest.h>

#include "ecs/ecs.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/session/markers.h"
#include "gantry/harness/host/session/paths.h"
#include "gantry/harness/plugins.h"
#include "session/session_support.h"

namespace gantry_harness::host::session {
namespace {

namespace fs = std::filesystem;
using namespace session_test;

// One start of the program with the real plugin group. The constructor stops after cleanup, before
// any frame, so a test can look at the state between start-up and the first update.
struct GroupRun {
  ecs::App app;
  explicit GroupRun() {
    app.add_plugins(ecs::TaskPoolPlugin{}, ecs::TimePlugin{});
    app.world().insert_resource(cli::Invoked{});
    app.add_plugins(GantryHarnessPlugins{});
    app.cleanup();
  }
};

// The three runs share one home and one session id. GANTRY_START says `resumed` throughout, but
// the first run still counts as New because its folder has no `started` marker yet.
TEST(SessionInTheGroup, UnsavedRunLeavesNothingAndASavedOneStays) {
  TempHome home;
  ScopedEnv env;
  env.set("GANTRY_HOME", home.path().string())
      .set("GANTRY_SESSION", "1700000001-3")
      .set("GANTRY_RUN", std::nullopt)
      .set("GANTRY_DESCRIBE", std::nullopt)
      .set("GANTRY_START", "resumed");
  const fs::path folder = home.path() / "sessions" / "1700000001-3";
  {
    GroupRun run;
    EXPECT_EQ(run.app.world().resource<SessionPaths>().folder, folder);
    EXPECT_EQ(run.app.world().resource<AppStart>().value, AppStart::New);
    run.app.update();
    EXPECT_TRUE(present(folder / "started"));
    // The exit message takes effect in the following update, and that frame removes the unsaved
    // folder.
    run.app.world().write_message(ecs::AppExit{0});
    run.app.update();
    EXPECT_FALSE(present(folder));
  }
  {
    GroupRun first;
    first.app.update();
    // Written by hand in place of a real conversation; this file alone makes the exit below keep
    // the folder.
    write_text(folder / "saved", "");
    first.app.world().write_message(ecs::AppExit{0});
    first.app.update();
  }
  ASSERT_TRUE(present(folder / "saved"));
  GroupRun again;
  EXPECT_EQ(again.app.world().resource<AppStart>().value, AppStart::Resumed);
  EXPECT_FALSE(again.app.world().contains_resource<Unmarked>());
  EXPECT_FALSE(again.app.world().contains_resource<Unsaved>());
}

}  // namespace
}  // namespace gantry_harness::host::session
