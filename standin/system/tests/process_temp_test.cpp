// The process's temporary folder: private, one per process, its files made fresh each time.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "system/process_temp.h"

namespace corvella_system {
namespace {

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
  EXPECT_FALSE(make_process_temp_file("slide", std::string_view("/x", 2)));
  EXPECT_FALSE(make_process_temp_file(std::string_view("a\0b", 3), ".png"));
}

}  // namespace
}  // namespace corvella_system
