#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corvella/main/entry.h"
#include "gantry/harness/host/session/log.h"
#include "gantry/harness/load.h"

namespace {

using namespace corvella_gantry::entry;
namespace fs = std::filesystem;

fs::path fresh_folder(const std::string& name) {
  const fs::path folder =
      fs::temp_directory_path() / ("corvella_entry_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(Entry, only_a_first_argument_of_exactly_acp_cleans_up) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"acp"}, true},          {{"acp", "--x"}, true}, {{"acp-session"}, false},
      {{"ACP"}, false},         {{}, false},            {{"-p", "acp"}, false},
      {{"acp "}, false},
  };
  for (const auto& [arguments, cleans] : cases) {
    EXPECT_EQ(wants_cleanup(arguments), cleans) << (arguments.empty() ? "" : arguments[0]);
  }
}

TEST(Entry, task_pools_take_a_quarter_each_for_io_and_async_with_at_least_two) {
  const auto options = task_pool_options();
  const auto small = options.counts(4);
  EXPECT_EQ(small.io, 2u);
  EXPECT_EQ(small.async_compute, 2u);
  const auto large = options.counts(32);
  EXPECT_EQ(large.io, 4u);
  EXPECT_EQ(large.async_compute, 4u);
  EXPECT_EQ(large.compute, 24u);
}

// A child process that holds an exclusive lock on `lock` until it is killed.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& lock) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      const char held = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? '1' : '0';
      (void)!::write(ready[1], &held, 1);
      for (;;) ::pause();
    }
    char held = '0';
    EXPECT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, '1');
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~LockHolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

fs::path make_run(const fs::path& home, const std::string& name, bool with_lock = true) {
  const fs::path run = home / "run" / name;
  fs::create_directories(run);
  if (with_lock) std::ofstream(run / "lock") << "";
  return run;
}

TEST(Entry, stale_runs_go_and_live_ones_stay) {
  const fs::path home = fresh_folder("stale");
  const fs::path free_run = make_run(home, "101");
  // Ids below 2 never name a group of the run: -1 would be every process of the user.
  std::ofstream(free_run / "groups") << "-1\n0\n1\n";
  const fs::path held_run = make_run(home, "102");
  const fs::path no_lock = make_run(home, "103", false);
  const fs::path lock_folder = make_run(home, "104", false);
  fs::create_directory(lock_folder / "lock");
  const fs::path target = fresh_folder("stale_target");
  std::ofstream(target / "lock") << "";
  fs::create_directory_symlink(target, home / "run" / "106");

  LockHolder holder(held_run / "lock");
  remove_stale_runs(home, std::chrono::system_clock::now() + std::chrono::seconds(10));

  EXPECT_FALSE(fs::exists(free_run));
  EXPECT_TRUE(fs::exists(held_run / "lock"));
  EXPECT_TRUE(fs::exists(no_lock));
  EXPECT_TRUE(fs::exists(lock_folder / "lock"));
  EXPECT_TRUE(fs::is_symlink(home / "run" / "106"));
  EXPECT_TRUE(fs::exists(target / "lock"));
  fs::remove_all(home);
  fs::remove_all(target);
}

TEST(Entry, young_run_folders_are_left_alone) {
  const fs::path home = fresh_folder("young");
  const fs::path run = make_run(home, "201");
  remove_stale_runs(home, std::chrono::system_clock::now());
  EXPECT_TRUE(fs::exists(run / "lock"));
  remove_stale_runs(home, std::chrono::system_clock::now() + young_run + std::chrono::seconds(1));
  EXPECT_FALSE(fs::exists(run));
  fs::remove_all(home);
}

TEST(Entry, no_run_folder_is_no_cleanup) {
  const fs::path home = fresh_folder("none");
  remove_stale_runs(home);
  EXPECT_FALSE(fs::exists(home / "run"));
  fs::remove_all(home);
}

}  // namespace
