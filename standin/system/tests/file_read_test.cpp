#include "system/file_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include "scratch_folder.h"

namespace fs = std::filesystem;
using corvella_system::read_file;

// What is no regular file is refused at once, never read and never waited on (a pipe with no
// writer would block an open without O_NONBLOCK); a read that fails is an error value, where an
// input stream's buffer would throw.
TEST(ReadFile, ReadsRegularFilesAndRefusesEverythingElse) {
  const fs::path dir = test_support::scratch_folder("read-file");
  fs::create_directories(dir);
  {
    std::ofstream(dir / "text", std::ios::binary) << std::string("a\0b\n", 4);
    std::ofstream(dir / "empty", std::ios::binary);
  }
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  auto text = read_file(dir / "text");
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, std::string("a\0b\n", 4));
  EXPECT_EQ(read_file(dir / "empty").value_or("x"), "");

  struct Case {
    const char* name;
    std::errc error;
  };
  for (const Case& c :
       {Case{"folder", std::errc::is_a_directory}, Case{"pipe", std::errc::invalid_argument},
        Case{"missing", std::errc::no_such_file_or_directory}}) {
    auto refused = read_file(dir / c.name);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), std::make_error_code(c.error)) << c.name;
  }
  // A file of /proc reads as the regular file it claims to be.
  auto own = read_file("/proc/self/stat");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->rfind(std::to_string(::getpid()) + " (", 0), 0u);
  fs::remove_all(dir);
}
