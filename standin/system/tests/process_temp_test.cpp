// The process's temporary folder: private, one per process, its files made fresh each time.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "system/process_temp.h"

namespace corvella_system {
namespace {

// The file type bits are kept for S_ISDIR and S_ISREG, so callers mask with 0777 to compare
// permissions. lstat keeps a link from passing as the folder or file it points to.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

TEST(ProcessTemp, the_folder_is_private_and_the_same_for_the_whole_process) {
  auto folder = process_temp_folder();
  ASSERT_TRUE(folder) << folder.error().message();
  EXPECT_TRUE(S_ISDIR(mode_of(*folder)));
  EXPECT_EQ(mode_of(*folder) & 0777, 0700u);
  EXPECT_TRUE(folder->filename().string().starts_with("corvella-"));
  EXPECT_EQ(process_temp_folder().value(), *folder);
}

TEST(ProcessTemp, each_file_is_new_private_and_carries_its_stem_and_suffix) {
  // The same stem and suffix twice must still give two files, so the name has a part that differs
  // per call. The files already exist, empty, when the calls return.
  auto first = make_process_temp_file("slide", ".png");
  auto second = make_process_temp_file("slide", ".png");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->parent_path(), process_temp_folder().value());
  EXPECT_TRUE(first->filename().string().starts_with("slide-"));
  EXPECT_EQ(first->extension(), ".png");
  EXPECT_TRUE(S_ISREG(mode_of(*first)));
  EXPECT_EQ(mode_of(*first) & 0777, 0600u);
  EXPECT_EQ(std::filesystem::file_size(*first), 0u);
  std::filesystem::remove(*first);
  std::filesystem::remove(*second);
}

TEST(ProcessTemp, names_that_would_leave_the_folder_are_refused) {
  for (std::string_view stem : {"../slide", "a/b"}) {
    auto made = make_process_temp_file(stem, ".png");
    ASSERT_FALSE(made) << stem;
    EXPECT_EQ(made.error(), std::errc::invalid_argument);
  }
  // Neither the suffix nor the stem may hold a separator or a NUL. The explicit length 3 matters
  // below: built from the bare literal, the view would end at the NUL and be the valid stem "a".
  EXPECT_FALSE(make_process_temp_file("slide", std::string_view("/x", 2)));
  EXPECT_FALSE(make_process_temp_file(std::string_view("a\0b", 3), ".png"));
}

namespace fs = std::filesystem;

void put_text(const fs::path& path, std::string_view text) {
  std::ofstream(path) << text;
}

// A process id that no process holds now: a child's, once it is reaped.
pid_t gone_process() {
  // The child leaves by _exit so that it runs none of the exit handlers it inherited. Until
  // waitpid reaps it, the child still holds its id as a zombie.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(ProcessTemp, a_start_removes_the_folders_of_processes_that_are_gone_and_no_other) {
  // The sweep runs on a folder of the test's own, so the real temporary folder is left out of it.
  const fs::path temp = fs::path(::testing::TempDir()) / ("sweep-" + std::to_string(::getpid()));
  fs::remove_all(temp);
  fs::create_directories(temp);
  // Permissions are set separately because create_directory is subject to the umask. The file
  // inside means a removal has to be recursive, and lets the checks see that a spared folder kept
  // its content.
  auto folder = [&](const std::string& name, fs::perms perms = fs::perms::owner_all) {
    const fs::path path = temp / name;
    fs::create_directory(path);
    fs::permissions(path, perms);
    put_text(path / "slide.png", "x");
    return path;
  };
  // This process's own stamp, as its folder's name gives it.
  const std::string own_name = process_temp_folder().value().filename().string();
  // Cutting the six random characters leaves the stamp: "corvella-412-9876-Ab3dE9" would give
  // "corvella-412-9876-". Names built on it belong to a process that is still running.
  const std::string own_stamp = own_name.substr(0, own_name.size() - 6);  // "corvella-PID-START-"
  const fs::path dead = folder("corvella-" + std::to_string(gone_process()) + "-1-dead01");
  // This process's id with another start time: the id was taken since.
  const fs::path reused = folder("corvella-" + std::to_string(::getpid()) + "-1-reuse1");
  const fs::path alive = folder(own_stamp + "alive1");
  // Only the other folder is passed to the sweep as its own, so this one must be spared for its
  // living process alone.
  const fs::path alive_other = folder(own_stamp + "other1");
  const fs::path fresh = folder("corvella-fresh1");  // an older program's, still in use
  const fs::path old = folder("corvella-old001");
  // A name without a process id leaves only age to go by. The time is set after the helper has
  // written its file, since adding an entry would make the folder's modification time new again.
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(48));
  // Old enough to go, but writable by everyone, so it must stay.
  const fs::path open_to_all = folder("corvella-share1", fs::perms::all);
  fs::last_write_time(open_to_all, fs::file_time_type::clock::now() - std::chrono::hours(48));
  const fs::path elsewhere = folder("elsewhere");
  fs::create_directory_symlink(elsewhere, temp / "corvella-link01");
  // The link's name fits the pattern and its target is made old, so age cannot be what spares the
  // target.
  fs::last_write_time(elsewhere, fs::file_time_type::clock::now() - std::chrono::hours(48));

  const fs::path scratch = folder("corvella-scratch-1234");  // no process folder at all
  fs::last_write_time(scratch, fs::file_time_type::clock::now() - std::chrono::hours(48));

  remove_stale_process_folders(temp, alive);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(alive_other / "slide.png"));
  EXPECT_TRUE(fs::exists(scratch / "slide.png"));
  EXPECT_FALSE(fs::exists(reused));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(alive / "slide.png"));
  EXPECT_TRUE(fs::exists(fresh / "slide.png"));
  EXPECT_TRUE(fs::exists(open_to_all / "slide.png"));
  EXPECT_TRUE(fs::exists(elsewhere / "slide.png"));
  fs::remove_all(temp);
}

TEST(ProcessTemp, the_folder_goes_with_everything_in_it_when_its_process_exits) {
  const fs::path temp = fs::path(::testing::TempDir()) / ("exit-" + std::to_string(::getpid()));
  fs::remove_all(temp);
  fs::create_directories(temp);
  // The parent's folder is made before the fork, so the child inherits whatever the process
  // remembers of it and must still come up with one of its own.
  const fs::path parents = process_temp_folder().value();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("TMPDIR", temp.c_str(), 1);
    auto own = process_temp_folder();
    // Status 2 tells a failed setup apart from success, and _exit skips the cleanup at exit.
    if (!own || *own == parents) ::_exit(2);
    fs::create_directory(*own / "fs-1-0");
    put_text(*own / "fs-1-0" / "errors.txt", "left");
    // std::exit runs the exit handlers, which _exit would skip, so the folder can be removed on
    // the way out. The nested folder and file above show that the removal is recursive.
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::is_empty(temp));
  // The parent's own folder is not the child's to remove.
  EXPECT_TRUE(fs::is_directory(parents));
  fs::remove_all(temp);
}

}  // namespace
}  // namespace corvella_system
