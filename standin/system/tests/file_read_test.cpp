#include "system/file_read.h"

#include <sys/resource.h>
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

// A read with a limit takes a file of that many bytes and refuses a larger one, or a link to a
// device that never ends, without reading it.
TEST(ReadFile, WithALimitRefusesLargerFilesAndDevices) {
  const fs::path dir = test_support::scratch_folder("read-file-limit");
  fs::create_directories(dir);
  std::ofstream(dir / "four", std::ios::binary) << "abcd";
  std::ofstream(dir / "five", std::ios::binary) << "abcde";
  fs::create_symlink("/dev/zero", dir / "zero");
  EXPECT_EQ(read_file(dir / "four", 4).value_or("x"), "abcd");
  auto larger = read_file(dir / "five", 4);
  ASSERT_FALSE(larger);
  EXPECT_EQ(larger.error(), std::make_error_code(std::errc::file_too_large));
  auto zero = read_file(dir / "zero", 4);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), std::make_error_code(std::errc::invalid_argument));
  // A /proc file claims no size; what it holds beyond the limit is refused all the same.
  auto stat = read_file("/proc/self/stat", 4);
  ASSERT_FALSE(stat);
  EXPECT_EQ(stat.error(), std::make_error_code(std::errc::file_too_large));
  EXPECT_TRUE(read_file("/proc/self/stat", 65536));
  fs::remove_all(dir);
}

// The limit bounds what is read and is never allocated: a four-byte file read with a limit of
// 512 MiB (or the largest there is) leaves the process's peak of resident memory where it was, and
// a /proc file that claims no size still reads whole through the growing buffer.
TEST(ReadFile, WithALimitAllocatesWhatTheFileHolds) {
  const fs::path dir = test_support::scratch_folder("read-file-size");
  fs::create_directories(dir);
  std::ofstream(dir / "four", std::ios::binary) << "abcd";
  const auto peak_kib = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  };
  const long before = peak_kib();
  EXPECT_EQ(read_file(dir / "four", std::size_t{512} << 20).value_or("x"), "abcd");
  EXPECT_LT(peak_kib() - before, 64L << 10) << "peak resident KiB before " << before;
  EXPECT_EQ(read_file(dir / "four", std::string().max_size()).value_or("x"), "abcd");
  auto bounded = read_file("/proc/self/maps", std::size_t{64} << 20);
  ASSERT_TRUE(bounded);
  EXPECT_GT(bounded->size(), 4096u);  // more than the first page it was given
  EXPECT_NE(bounded->find("[stack]"), std::string::npos);
  fs::remove_all(dir);
}
