/*
 * Tests the decisions made around the start of a run: which arguments lead to a cleanup or to the
 * router's application, how threads are divided, and what `remove_stale_runs` deletes. The cleanup
 * tests build a home folder by hand and use real child processes, some holding file locks and some
 * standing in for the process groups a run leaves behind. The time is passed to the cleanup as an
 * argument, so a folder becomes old by a later `now` and not by waiting. Children must be ready
 * before the cleanup is called, so their constructors wait for a sign from them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Gives an empty folder named after the process and the test, removing what an earlier process
// with the same id may have left. The caller removes it at its end.
fs::path fresh_folder(const std::string& name) {
  const fs::path folder =
      fs::temp_directory_path() / ("corvella_entry_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(Entry, only_the_command_acp_cleans_up_with_its_options_before_or_after_it) {
  // The pairs differ in what stands before the word. "-m" takes the next argument as its value, so
  // in "-m a/b acp" the command is "acp", and "-ma/b" carries its value itself. After "-p", "-x"
  // or "--" an "acp" doesn't count, and the word must match exactly: "ACP" and "acp " with a
  // trailing space are refused.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"acp"}, true},
      {{"acp", "--x"}, true},
      {{"-m", "a/b", "acp"}, true},
      {{"acp", "-m", "a/b"}, true},
      {{"-ma/b", "acp"}, true},
      {{"acp-session"}, false},
      {{"ACP"}, false},
      {{}, false},
      {{"-p", "acp"}, false},
      {{"acp "}, false},
      {{"-x", "acp"}, false},
      {{"--", "-m", "acp"}, false},
  };
  for (const auto& [arguments, cleans] : cases) {
    // The first argument labels a failure; the empty list has none, so it is guarded.
    EXPECT_EQ(wants_cleanup(arguments), cleans) << (arguments.empty() ? "" : arguments[0]);
  }
}

// Only a run that serves as the router assembles the router's application: the help and a
// describing run list what the whole application declares.
TEST(Entry, only_a_router_run_assembles_the_router) {
  struct Case {
    std::vector<std::string> arguments;
    bool help;
    bool describing;
    bool router;
  };
  // The same arguments appear with each flag set in turn: {"acp"} gives the router only while both
  // `help` and `describing` are false.
  const Case cases[] = {
      {{"acp"}, false, false, true},
      {{"acp", "--x"}, false, false, true},
      {{"acp"}, true, false, false},
      {{"acp"}, false, true, false},
      {{"acp-session"}, false, false, false},
      {{"-m", "a/b", "acp"}, false, false, true},
      {{"acp", "--model=a/b"}, false, false, true},
      {{}, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assembles_router(c.arguments, c.help, c.describing), c.router)
        << (c.arguments.empty() ? "" : c.arguments[0]) << " help " << c.help << " describing "
        << c.describing;
  }
}

// With 4 a quarter is 1, and the lower bound lifts it to 2. With 32 a quarter would be 8, yet 4 is
// expected for each of the two, so there is an upper bound as well; compute gets the rest, 32 - 4
// - 4 = 24.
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
  // Returns once the child has reported through the pipe, so the lock is held before the test goes
  // on. Without that, a cleanup could run first and find the lock free.
  explicit LockHolder(const fs::path& lock) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Opened in the child, after the fork: an flock belongs to the open file, and one opened
      // earlier would be shared with the test process.
      const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      const char held = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? '1' : '0';
      (void)!::write(ready[1], &held, 1);
      // The child must never return from here, or it would carry on running the test as a second
      // copy.
      for (;;)
        ::pause();
    }
    char held = '0';
    // Blocks until the child has tried to take the lock; '1' means that it has it.
    EXPECT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, '1');
    ::close(ready[0]);
    ::close(ready[1]);
  }
  // Killing the child closes its descriptor and so frees the lock; the wait reaps it, leaving no
  // zombie.
  ~LockHolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// Lays out a run as the cleanup expects to find it: home/run/<name> with an empty file "lock".
// Without `with_lock` the folder has no such file.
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
  // Same shape as the free run; the held lock is the only thing that keeps it.
  const fs::path held_run = make_run(home, "102");
  const fs::path no_lock = make_run(home, "103", false);
  const fs::path lock_folder = make_run(home, "104", false);
  // Here "lock" exists but is a folder, so there is no lock file to try.
  fs::create_directory(lock_folder / "lock");
  const fs::path target = fresh_folder("stale_target");
  // The target has a free lock, so a cleanup that followed the link would see a removable run.
  // Both the link and what it points to must stay.
  std::ofstream(target / "lock") << "";
  fs::create_directory_symlink(target, home / "run" / "106");

  LockHolder holder(held_run / "lock");
  // Ten seconds ahead, so that the folders just made are old enough to be judged by their locks.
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
  // The lock is free, so the folder's age alone protects it here.
  remove_stale_runs(home, std::chrono::system_clock::now());
  EXPECT_TRUE(fs::exists(run / "lock"));
  // One second past the limit, counted from a moment after the folder was made, so it is surely
  // old enough.
  remove_stale_runs(home, std::chrono::system_clock::now() + young_run + std::chrono::seconds(1));
  EXPECT_FALSE(fs::exists(run));
  fs::remove_all(home);
}

// A process group of its own whose leader was started with GANTRY_PROCESS_LEDGER naming
// `ledger`, as every child of a run is; killed and reaped when the value goes.
class LedgeredChild {
 public:
  // The variable is built before the fork, so the child has nothing left to allocate. Parent and
  // child both call setpgid, so the group exists whichever of them runs first.
  explicit LedgeredChild(const fs::path& ledger) {
    const std::string variable = "GANTRY_PROCESS_LEDGER=" + ledger.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("300"), nullptr};
      // The ledger is the sole entry of the new environment, which replaces the one inherited from
      // the test.
      char* const envp[] = {const_cast<char*>(variable.c_str()), nullptr};
      ::execve("/bin/sleep", argv, envp);
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    // Until the exec has happened the environment is still the test's own.
    for (int i = 0; i < 500; ++i) {
      std::ifstream environ("/proc/" + std::to_string(pid_) + "/environ");
      const std::string text((std::istreambuf_iterator<char>(environ)), {});
      if (text.find(variable) != std::string::npos) break;
      ::usleep(2000);
    }
  }
  ~LedgeredChild() {
    // After `ended` has reaped the child `pid_` is -1, and kill with -1 would signal every process
    // the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  // Whether it ended (by a signal) within a few seconds; it is reaped then.
  bool ended() {
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The id is free for reuse once reaped, so it is forgotten and the destructor leaves it
        // alone.
        pid_ = -1;
        return true;
      }
      ::usleep(10000);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

TEST(Entry, the_groups_of_every_ledger_under_a_stale_run_end_before_it_goes) {
  const fs::path home = fresh_folder("nested");
  const fs::path run = make_run(home, "301");
  fs::create_directories(run / "acp" / "1");
  fs::create_directories(run / "acp" / "2");
  // The router's own ledger, a session's, and one a session left half rewritten.
  LedgeredChild top(run / "groups");
  LedgeredChild session(run / "acp" / "1" / "groups");
  LedgeredChild rewriting(run / "acp" / "2" / "groups");
  // The ledgers are filled only now because the ids are known once the children run; each was
  // started with the path of the ledger it is written into.
  std::ofstream(run / "groups") << top.pid() << "\n";
  std::ofstream(run / "acp" / "1" / "groups") << session.pid() << "\n";
  std::ofstream(run / "acp" / "2" / "groups") << "";
  // The state in the middle of a rewrite: "groups" is empty and the id stands in "groups.tmp"
  // alone, while the child's variable names "groups".
  std::ofstream(run / "acp" / "2" / "groups.tmp") << rewriting.pid() << "\n";
  std::ofstream(run / "acp" / "1" / "lock") << "";
  // An id recorded under the wrong ledger is never signalled.
  LedgeredChild stranger(home / "elsewhere" / "groups");
  // Added behind the session's own id, so the ledger holds one id to end and one to leave. The
  // stranger's variable names another path.
  std::ofstream(run / "acp" / "1" / "groups", std::ios::app) << stranger.pid() << "\n";

  remove_stale_runs(home, std::chrono::system_clock::now() + std::chrono::seconds(10));
  EXPECT_TRUE(top.ended());
  EXPECT_TRUE(session.ended());
  EXPECT_TRUE(rewriting.ended());
  EXPECT_EQ(::kill(stranger.pid(), 0), 0);
  EXPECT_FALSE(fs::exists(run));
  fs::remove_all(home);
}

TEST(Entry, a_run_placed_whole_needs_no_grace_and_others_keep_it) {
  const fs::path home = fresh_folder("placed");
  const fs::path placed = make_run(home, "401");
  // The marker is what sets this run apart from the one named "r1" below; both are equally young
  // and have a free lock.
  std::ofstream(placed / "placed") << "";
  fs::create_directories(placed / "acp" / "1");
  LedgeredChild server(placed / "acp" / "1" / "groups");
  std::ofstream(placed / "acp" / "1" / "groups") << server.pid() << "\n";
  const fs::path launched = make_run(home, "r1");  // a launcher's: made, then locked

  // No time is added, so a run that still has its grace must stay.
  remove_stale_runs(home, std::chrono::system_clock::now());
  EXPECT_TRUE(server.ended());
  EXPECT_FALSE(fs::exists(placed));
  EXPECT_TRUE(fs::exists(launched / "lock"));
  fs::remove_all(home);
}

TEST(Entry, a_run_keeps_its_folder_while_a_ledger_cannot_be_read_or_a_lock_below_is_held) {
  const fs::path home = fresh_folder("kept");
  // A ledger that is no file: its groups cannot be known, so neither it nor the run goes.
  const fs::path unreadable = make_run(home, "501");
  fs::create_directories(unreadable / "acp" / "1");
  // Opening a FIFO for plain reading waits for a writer, and none comes, so a cleanup that did so
  // would hang here.
  ASSERT_EQ(::mkfifo((unreadable / "acp" / "1" / "groups").c_str(), 0600), 0);
  LedgeredChild recorded(unreadable / "groups");
  std::ofstream(unreadable / "groups") << recorded.pid() << "\n";
  // Someone still holds a lock below the run's own.
  const fs::path busy = make_run(home, "502");
  fs::create_directories(busy / "acp" / "1");
  std::ofstream(busy / "acp" / "1" / "lock") << "";
  // The lock of run 502 itself is free, so it is the one further down that has to keep the run.
  LockHolder holder(busy / "acp" / "1" / "lock");

  remove_stale_runs(home, std::chrono::system_clock::now() + std::chrono::seconds(10));
  EXPECT_TRUE(fs::exists(unreadable / "acp" / "1" / "groups"));
  // What could be ended was: the readable ledger's group, and that ledger with it.
  EXPECT_TRUE(recorded.ended());
  // The run stays, but a ledger whose groups have all ended is no longer needed.
  EXPECT_FALSE(fs::exists(unreadable / "groups"));
  EXPECT_TRUE(fs::exists(busy / "acp" / "1" / "lock"));
  fs::remove_all(home);
}

TEST(Entry, the_folders_of_fronts_that_died_while_starting_go_once_old) {
  const fs::path home = fresh_folder("starting");
  // These folders lie directly in the home, beside "run" and not in it, and are known by their
  // names, "run-" in front and ".starting" behind.
  fs::create_directories(home / "run-601.starting" / "acp");
  std::ofstream(home / "run-601.starting" / "lock") << "";
  fs::create_directories(home / "run-602.starting");
  std::ofstream(home / "run-602.starting" / "lock") << "";
  LockHolder holder(home / "run-602.starting" / "lock");
  // Has the ending without the "run-" in front, so it stays however old it gets.
  fs::create_directories(home / "other.starting");

  remove_stale_runs(home, std::chrono::system_clock::now());
  EXPECT_TRUE(fs::exists(home / "run-601.starting"));
  // Past the limit the lock decides: 601 is free and goes, 602 is held and stays.
  remove_stale_runs(home, std::chrono::system_clock::now() + young_run + std::chrono::seconds(1));
  EXPECT_FALSE(fs::exists(home / "run-601.starting"));
  EXPECT_TRUE(fs::exists(home / "run-602.starting"));
  EXPECT_TRUE(fs::exists(home / "other.starting"));
  fs::remove_all(home);
}

TEST(Entry, no_run_folder_is_no_cleanup) {
  const fs::path home = fresh_folder("none");
  // Called without a time, so the default applies. The cleanup must neither fail on the absent
  // "run" folder nor create it.
  remove_stale_runs(home);
  EXPECT_FALSE(fs::exists(home / "run"));
  fs::remove_all(home);
}

}  // namespace
