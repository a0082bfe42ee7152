// The router's run folder, its program file and the saved-session listing.
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "gantry/acp/router/start.h"
#include "router_support.h"

namespace gantry_acp::router {
namespace {

namespace fs = std::filesystem;
using testing::lock_is_free;
using testing::Scratch;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "";
}

TEST(RouterRunFolder, launcher_folder_gets_acp_and_no_lock) {
  Scratch scratch;
  const fs::path launcher = scratch.path() / "launch";
  auto run = make_run_folder(scratch.path() / "home", launcher.string(), 4242);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->folder, launcher / "acp");
  EXPECT_TRUE(fs::is_directory(run->folder));
  EXPECT_FALSE(run->lock);
  EXPECT_FALSE(fs::exists(launcher / "lock"));
  EXPECT_FALSE(fs::exists(scratch.path() / "home" / "run"));
}

TEST(RouterRunFolder, own_folder_is_locked_and_leaves_no_temporary_behind) {
  Scratch scratch;
  const fs::path home = scratch.path();
  // A stale folder of the same process id, and a stale temporary one.
  touch(home / "run" / "4242" / "acp" / "old");
  touch(home / "run-4242.starting" / "lock");
  auto run = make_run_folder(home, "", 4242);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->folder, home / "run" / "4242" / "acp");
  EXPECT_TRUE(fs::is_directory(run->folder));
  EXPECT_FALSE(fs::exists(run->folder / "old"));
  ASSERT_TRUE(run->lock);
  EXPECT_FALSE(lock_is_free(home / "run" / "4242" / "lock"));
  EXPECT_FALSE(fs::exists(home / "run-4242.starting"));
  run->lock->release();
  EXPECT_TRUE(lock_is_free(home / "run" / "4242" / "lock"));
}

TEST(RouterRunFolder, folder_locked_by_another_run_is_refused) {
  Scratch scratch;
  const fs::path home = scratch.path();
  auto first = make_run_folder(home, "", 77);
  ASSERT_TRUE(first);
  auto second = make_run_folder(home, "", 77);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), std::make_error_code(std::errc::resource_unavailable_try_again).message());
  // The first run keeps its folder and its lock.
  EXPECT_TRUE(fs::is_directory(home / "run" / "77" / "acp"));
  EXPECT_FALSE(lock_is_free(home / "run" / "77" / "lock"));
}

// A sweep of stale runs treats a folder in run/ whose lock is free as dead and removes it. While
// routers start, such a sweep must never find a router's folder with its lock free.
TEST(RouterRunFolder, a_sweep_during_start_up_never_finds_a_free_lock) {
  Scratch scratch;
  const fs::path home = scratch.path();
  fs::create_directories(home / "run");
  std::atomic<bool> starting{true};
  std::atomic<int> found_free{0};
  std::atomic<int> probes{0};
  std::thread sweep([&] {
    while (starting) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(home / "run", error)) {
        std::error_code ignored;
        if (!fs::exists(entry.path(), ignored)) continue;
        ++probes;
        if (lock_is_free(entry.path() / "lock") && fs::exists(entry.path(), ignored)) ++found_free;
      }
    }
  });
  std::vector<RouterRun> runs;
  for (pid_t pid = 1000; pid < 1300; ++pid) {
    auto run = make_run_folder(home, "", pid);
    ASSERT_TRUE(run) << run.error();
    runs.push_back(std::move(*run));
  }
  starting = false;
  sweep.join();
  EXPECT_GT(probes.load(), 0);
  EXPECT_EQ(found_free.load(), 0);
}

TEST(RouterProgramFile, links_or_copies_and_replaces_a_stale_file) {
  Scratch scratch;
  const fs::path own = fs::read_symlink("/proc/self/exe");
  touch(scratch.path() / "gantry-agent");
  auto placed = place_program(own, scratch.path());
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, scratch.path() / "gantry-agent");
  EXPECT_EQ(fs::file_size(*placed), fs::file_size(own));
  struct stat status {};
  ASSERT_EQ(::stat(placed->c_str(), &status), 0);
  EXPECT_TRUE(status.st_mode & S_IXUSR);

  // A program path that cannot be linked: the running program is copied.
  auto copied = place_program(scratch.path() / "missing", scratch.path());
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(fs::file_size(*copied), fs::file_size(own));
  EXPECT_EQ(fs::hard_link_count(*copied), 1u);
}

TEST(RouterSavedSessions, lists_only_saved_session_folders) {
  Scratch scratch;
  const fs::path sessions = scratch.path() / "sessions";
  EXPECT_TRUE(saved_sessions(scratch.path()).empty());
  touch(sessions / "abc" / "saved");
  fs::create_directories(sessions / "17-3");
  touch(sessions / "17-4" / "saved");
  touch(sessions / "17-4" / "deleting");
  touch(sessions / "17-5" / "saved");
  auto found = saved_sessions(scratch.path());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first, "17-5");
  EXPECT_EQ(found[0].second, sessions / "17-5");
}

}  // namespace
}  // namespace gantry_acp::router
