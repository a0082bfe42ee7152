// The router's run folder, its program file and the saved-session listing.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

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
  EXPECT_EQ(second.error(),
            std::make_error_code(std::errc::resource_unavailable_try_again).message());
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

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  uid_t owner = 0;
};

FileId file_id(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {status.st_dev, status.st_ino, status.st_uid};
}

// A program file of another user, linked into the run folder, left there a name this user may
// be refused to remove (a clean-up failed on it with "Operation not permitted") and kept the other
// user's file alive past its removal. Such a program is copied; one of this user's own is still
// linked. Both ways of placing it, each run after the other on one folder.
TEST(RouterProgramFile, another_users_program_is_copied_and_an_own_one_linked) {
  Scratch scratch;
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  const fs::path mine = scratch.path() / "mine";
  fs::copy_file(exe, mine);
  // Another user's program on this file system: one given away where the test runs as root (who
  // may link any file), else the system's own shell, owned by root.
  fs::path theirs = "/bin/sh";
  if (::geteuid() == 0) {
    theirs = scratch.path() / "theirs";
    fs::copy_file(exe, theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  ASSERT_NE(file_id(theirs).owner, ::geteuid());
  const fs::path run = scratch.path() / "run";
  const fs::path copies = scratch.path() / "programs";
  fs::create_directories(run);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto placed = place_program(theirs, run);
    ASSERT_TRUE(placed) << placed.error();
    FileId id = file_id(*placed);
    EXPECT_EQ(id.owner, ::geteuid());
    EXPECT_FALSE(id.device == file_id(theirs).device && id.inode == file_id(theirs).inode);
    EXPECT_EQ(fs::hard_link_count(*placed), 1u);
    EXPECT_EQ(fs::file_size(*placed), fs::file_size(exe));

    auto shared = place_program(theirs, run, copies);
    ASSERT_TRUE(shared) << shared.error();
    id = file_id(shared->path);
    EXPECT_EQ(id.owner, ::geteuid());
    EXPECT_FALSE(id.device == file_id(theirs).device && id.inode == file_id(theirs).inode);
    EXPECT_EQ(fs::file_size(shared->path), fs::file_size(exe));

    // This user's own program: linked, as before.
    auto own = place_program(mine, run, copies);
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(own->path, run / "gantry-agent");
    EXPECT_EQ(file_id(own->path).inode, file_id(mine).inode);
    EXPECT_FALSE(own->hold);
  }
}

// A folder on another file system than the program (tmpfs), as a home elsewhere is.
class OtherFileSystem {
 public:
  OtherFileSystem() {
    std::string pattern = "/dev/shm/acp-router-copies-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~OtherFileSystem() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  bool usable() const {
    struct stat here {};
    struct stat program {};
    return !path_.empty() && ::stat(path_.c_str(), &here) == 0 &&
           ::stat("/proc/self/exe", &program) == 0 && here.st_dev != program.st_dev;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<fs::path> copies_in(const fs::path& copies) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(copies))
    found.push_back(entry.path());
  return found;
}

// With the home on another file system the whole program was copied into each run folder at
// every start. One copy of the build is made, and every later run uses it.
TEST(RouterProgramFile, a_home_elsewhere_gets_one_copy_of_the_build_that_every_run_reuses) {
  OtherFileSystem home;
  if (!home.usable()) GTEST_SKIP() << "no tmpfs at /dev/shm";
  const fs::path own = fs::read_symlink("/proc/self/exe");
  const fs::path copies = home.path() / "programs";
  fs::create_directories(home.path() / "run-1");
  fs::create_directories(home.path() / "run-2");

  auto first = place_program(own, home.path() / "run-1", copies);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->path, home.path() / "run-1" / "gantry-agent");
  ASSERT_TRUE(first->hold);
  const std::vector<fs::path> made = copies_in(copies);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(made[0].filename().string().starts_with("gantry-agent-"));
  EXPECT_TRUE(made[0].filename().string().ends_with("-" + std::to_string(fs::file_size(own))));
  EXPECT_EQ(fs::file_size(made[0]), fs::file_size(own));
  struct stat copy {};
  ASSERT_EQ(::stat(made[0].c_str(), &copy), 0);
  EXPECT_TRUE(copy.st_mode & S_IXUSR);

  auto second = place_program(own, home.path() / "run-2", copies);
  ASSERT_TRUE(second) << second.error();
  struct stat one {};
  struct stat two {};
  ASSERT_EQ(::stat(first->path.c_str(), &one), 0);
  ASSERT_EQ(::stat(second->path.c_str(), &two), 0);
  // The same file, not copied again: the copy and both runs' names for it.
  EXPECT_EQ(one.st_ino, copy.st_ino);
  EXPECT_EQ(two.st_ino, copy.st_ino);
  EXPECT_EQ(two.st_nlink, 3u);
  EXPECT_EQ(copies_in(copies).size(), 1u);
  // Held: no sweep of another router takes it away.
  EXPECT_FALSE(testing::lock_is_free(made[0]));
}

TEST(RouterProgramFile, copies_of_other_builds_go_unless_a_router_holds_them) {
  OtherFileSystem home;
  if (!home.usable()) GTEST_SKIP() << "no tmpfs at /dev/shm";
  const fs::path copies = home.path() / "programs";
  fs::create_directories(copies);
  fs::create_directories(home.path() / "run");
  std::ofstream(copies / "gantry-agent-0123abcd-5") << "older";
  std::ofstream(copies / ".gantry-agent-0123abcd-5.77.part") << "a dead writer's";
  std::ofstream(copies / "gantry-agent-4567ef-6") << "in use";
  std::ofstream(copies / "unrelated") << "kept";
  const int held_fd = ::open((copies / "gantry-agent-4567ef-6").c_str(), O_RDONLY | O_CLOEXEC);
  auto held = corvella_system::lock_descriptor(held_fd, corvella_system::LockMode::shared);
  ASSERT_TRUE(held);

  auto placed = place_program(fs::read_symlink("/proc/self/exe"), home.path() / "run", copies);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_FALSE(fs::exists(copies / "gantry-agent-0123abcd-5"));
  EXPECT_FALSE(fs::exists(copies / ".gantry-agent-0123abcd-5.77.part"));
  EXPECT_TRUE(fs::exists(copies / "gantry-agent-4567ef-6"));
  EXPECT_TRUE(fs::exists(copies / "unrelated"));
}

// A home disk with no room for a copy of the program (it was refused, and before that reported as
// "could not find its own program"): sessions start from the running program, and no part of a
// copy stays behind. Needs a small tmpfs of its own, mounted in a mount namespace of a child
// process; skipped where that is not allowed.
TEST(RouterProgramFile, a_full_disk_starts_sessions_from_the_running_program_and_leaves_no_part) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string said;
    const fs::path small = "/tmp/acp-router-full-" + std::to_string(::getpid());
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        !fs::create_directories(small) ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
      said = "skip";
    } else {
      fs::create_directories(small / "run");
      auto placed =
          place_program(fs::read_symlink("/proc/self/exe"), small / "run", small / "programs");
      said = placed ? placed->path.string() + (placed->hold ? " | held" : "") : placed.error();
      std::error_code ignored;
      if (fs::exists(small / "programs") && !fs::is_empty(small / "programs", ignored)) {
        said += " | left behind";
      }
      ::umount(small.c_str());
    }
    std::error_code ignored;
    fs::remove(small, ignored);
    (void)!::write(report[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, n);
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  if (said == "skip") GTEST_SKIP() << "no mount namespace for a small tmpfs";
  EXPECT_EQ(said, running_program_path);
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
