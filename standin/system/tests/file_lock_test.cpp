#include "system/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>
#include "scratch_folder.h"

namespace fs = std::filesystem;
using corvella_system::lock_file;
using corvella_system::LockMode;
using corvella_system::LockWait;

namespace {

fs::path fresh_folder(const char* name) {
  const fs::path dir = test_support::scratch_folder(std::string("lock-") + name);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

// Two locks of one process conflict, and the descriptor does not leak into children.
TEST(FileLock, ExclusiveLocksConflictInsideOneProcess) {
  fs::path file = fresh_folder("conflict") / "folder.lock";
  auto first = lock_file(file);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_NE(::fcntl(first->descriptor(), F_GETFD) & FD_CLOEXEC, 0);

  auto second = lock_file(file, LockMode::exclusive, LockWait::try_once);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), std::errc::resource_unavailable_try_again);
  auto shared = lock_file(file, LockMode::shared, LockWait::try_once);
  EXPECT_FALSE(shared);

  first->release();
  EXPECT_TRUE(lock_file(file, LockMode::exclusive, LockWait::try_once));
}

// Opening and closing the locked file elsewhere (a probe) must not drop the lock.
TEST(FileLock, ClosingAnotherDescriptorKeepsTheLock) {
  fs::path file = fresh_folder("probe") / "folder.lock";
  auto held = lock_file(file);
  ASSERT_TRUE(held);
  int probe = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  ::close(probe);
  EXPECT_FALSE(lock_file(file, LockMode::exclusive, LockWait::try_once));

  // Shared locks coexist; moving a lock keeps it held.
  held->release();
  auto a = lock_file(file, LockMode::shared);
  auto b = lock_file(file, LockMode::shared, LockWait::try_once);
  ASSERT_TRUE(a && b);
  corvella_system::FileLock moved = std::move(*a);
  EXPECT_TRUE(moved.held());
  EXPECT_FALSE(a->held());
}

TEST(FileLock, MissingFolderIsAnError) {
  auto lock = lock_file(fresh_folder("missing") / "no" / "such.lock");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error(), std::errc::no_such_file_or_directory);
}

// The lock file is never truncated.
TEST(FileLock, KeepsTheFileContent) {
  fs::path file = fresh_folder("content") / "folder.lock";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    std::fputs("abc", f);
    std::fclose(f);
  }
  auto lock = lock_file(file);
  ASSERT_TRUE(lock);
  EXPECT_EQ(fs::file_size(file), 3u);
}
