/*
 * Checks the making of private folders and files by looking at the modes and contents that end up
 * on disk. What is newly made must be its user's alone whatever the umask, while what already
 * exists keeps its mode. The functions return an error_code, so EXPECT_FALSE on a result means
 * success. Each test works in a temporary folder that the fixture creates and removes.
 */
#include "system/private_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "private-files-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
  }
  void TearDown() override { fs::remove_all(base_); }

  static unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  fs::path base_;
};

TEST_F(PrivateFiles, every_folder_made_is_its_users_alone_under_any_umask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{002}}) {
    // Each mask gets a tree of its own, so every folder is really made anew. The number is printed
    // in decimal: 022 gives "m18".
    const fs::path top = base_ / ("m" + std::to_string(mask));
    const mode_t before = ::umask(mask);
    const std::error_code made = corvella_system::make_private_folders(top / "a" / "b" / "c");
    const std::error_code written = corvella_system::write_private_file(top / "a" / "f", "text");
    ::umask(before);
    ASSERT_FALSE(made) << made.message();
    ASSERT_FALSE(written) << written.message();
    // The call named only the deepest folder, so the three above it are checked too: missing
    // parents must be as private as the last one.
    for (const fs::path& folder : {top, top / "a", top / "a" / "b", top / "a" / "b" / "c"}) {
      EXPECT_EQ(mode_of(folder), 0700u) << folder << " umask " << mask;
    }
    EXPECT_EQ(mode_of(top / "a" / "f"), 0600u);
    std::ifstream in(top / "a" / "f");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "text");
  }
}

TEST_F(PrivateFiles, what_exists_keeps_its_mode_and_what_is_in_the_way_fails) {
  fs::create_directories(base_ / "open");
  fs::permissions(base_ / "open", fs::perms(0755));
  EXPECT_FALSE(corvella_system::make_private_folders(base_ / "open"));
  // The trailing slash gives the path an empty last part, which must not make the call fail.
  EXPECT_FALSE(corvella_system::make_private_folders(base_ / "open" / "inner/"));
  EXPECT_EQ(mode_of(base_ / "open"), 0755u);
  EXPECT_EQ(mode_of(base_ / "open" / "inner"), 0700u);
  // A link to a folder is a folder, as create_directories takes it.
  fs::create_directory_symlink(base_ / "open", base_ / "link");
  EXPECT_FALSE(corvella_system::make_private_folders(base_ / "link" / "deeper"));
  EXPECT_TRUE(fs::is_directory(base_ / "open" / "deeper"));

  std::ofstream(base_ / "file") << "";
  EXPECT_EQ(corvella_system::make_private_folders(base_ / "file"),
            std::make_error_code(std::errc::not_a_directory));
  // The file is in the way here as a parent, above as the last part; both give the same error.
  EXPECT_EQ(corvella_system::make_private_folders(base_ / "file" / "below"),
            std::make_error_code(std::errc::not_a_directory));
  EXPECT_EQ(corvella_system::make_private_folders(""),
            std::make_error_code(std::errc::no_such_file_or_directory));

  // A file written again keeps the mode it has; its content is replaced whole.
  std::ofstream(base_ / "shared") << "old content";
  fs::permissions(base_ / "shared", fs::perms(0644));
  // "old content" has 11 bytes, so a size of 3 afterwards shows that no old tail remains.
  EXPECT_FALSE(corvella_system::write_private_file(base_ / "shared", "new"));
  EXPECT_EQ(mode_of(base_ / "shared"), 0644u);
  EXPECT_EQ(fs::file_size(base_ / "shared"), 3u);
}

}  // namespace
