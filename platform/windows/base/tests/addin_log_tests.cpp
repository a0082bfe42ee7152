/*
 * Checks the add-in log through the file it leaves on disk. The fixture points LOCALAPPDATA at a
 * fresh temporary folder, a test writes records, and the text is read back and compared. Tests
 * that need exact bytes pass a fixed time to `write_addin_log_at`; the others go through
 * `write_addin_log`, which takes the current time.
 */
#include "base/addin_log.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::system_clock;

class AddinLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test runs going on at the same time out of each
    // other's folders.
    root_ = fs::temp_directory_path() /
            ("corvella-log-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Records are appended, so a log left behind under the same name would end up in the compared
    // text.
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("LOCALAPPDATA", root_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("LOCALAPPDATA");
    fs::remove_all(root_);
  }
  fs::path log_file() const { return root_ / "Corvella" / "addin.log"; }
  std::string log_text() const {
    // Binary mode keeps the bytes as written; a missing file reads as an empty string.
    std::ifstream in(log_file(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
};

system_clock::time_point at(long long s) {
  return system_clock::time_point(seconds(s));
}

TEST_F(AddinLogTest, nothing_is_written_when_local_app_data_is_unset) {
  ::unsetenv("LOCALAPPDATA");
  write_addin_log("OnConnection mode=0 app=true");
  EXPECT_FALSE(fs::exists(root_ / "Corvella"));
}

TEST_F(AddinLogTest, a_relative_local_app_data_writes_nothing_beside_the_working_folder) {
  ::setenv("LOCALAPPDATA", "relative-local", 1);
  write_addin_log("microsoft: downloading Plan.pptx (1 bytes)");
  // A relative path would resolve against the working folder, so that is where a stray folder
  // would show up.
  EXPECT_FALSE(fs::exists("relative-local"));
}

TEST_F(AddinLogTest, the_folder_and_the_log_are_the_users_alone) {
  write_addin_log("OnConnection mode=0 app=true");
  // The mask drops bits such as set-group-id, which a folder can inherit from its parent, and
  // leaves the nine access bits.
  EXPECT_EQ(fs::status(root_ / "Corvella").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(log_file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AddinLogTest, first_record_creates_folder_and_file_and_records_append) {
  write_addin_log_at("OnConnection mode=0 app=true", at(1700000000));
  write_addin_log_at("OnBeginShutdown", at(1700000001));
  EXPECT_EQ(log_text(),
            "[1700000000] OnConnection mode=0 app=true\n[1700000001] OnBeginShutdown\n");
}

TEST_F(AddinLogTest, texts_are_written_exactly_as_given) {
  struct Case {
    long long when;
    std::string text;
    std::string line;
  };
  // A time before 1970 is written as 0, so -86400 gives "[0]"; a line break inside a text is kept
  // as it is.
  const Case cases[] = {
      {5, "", "[5] \n"},
      {-86400, "before 1970", "[0] before 1970\n"},
      {0, "two\nlines", "[0] two\nlines\n"},
      {42, "hooks: couldn't take a hook out", "[42] hooks: couldn't take a hook out\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    write_addin_log_at(c.text, at(c.when));
    expected += c.line;
  }
  // The cases share one log, so this also checks their order and that none overwrote another.
  EXPECT_EQ(log_text(), expected);
}

TEST_F(AddinLogTest, records_are_appended_while_another_holder_keeps_the_file_open) {
  write_addin_log_at("first", at(1));
  int holder = ::open(log_file().c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  write_addin_log_at("second", at(2));
  ::close(holder);
  EXPECT_EQ(log_text(), "[1] first\n[2] second\n");
}

TEST_F(AddinLogTest, an_unwritable_folder_is_swallowed_and_the_next_call_tries_again) {
  fs::create_directories(root_);
  { std::ofstream blocker(root_ / "Corvella"); }  // a file where the folder should be
  // The file standing at the folder's path makes creating the folder fail, and the call must still
  // return normally.
  write_addin_log_at("lost", at(1));
  fs::remove(root_ / "Corvella");
  write_addin_log_at("kept", at(2));
  // The failed record is dropped rather than kept for later, so just the second one appears.
  EXPECT_EQ(log_text(), "[2] kept\n");
}

TEST_F(AddinLogTest, current_clock_is_used_by_default) {
  // Cut to whole seconds like the logged stamp; a finer value could exceed a stamp taken within
  // the same second.
  auto before = std::chrono::duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  write_addin_log("now");
  std::string text = log_text();
  ASSERT_EQ(text.front(), '[');
  // `stoll` stops at the closing bracket, so the rest of the line does no harm.
  long long written = std::stoll(text.substr(1));
  EXPECT_GE(written, before);
  EXPECT_EQ(text.substr(text.find(']')), "] now\n");
}

TEST_F(AddinLogTest, a_line_is_cut_at_8_kib_at_a_characters_start) {
  // 8191 bytes, then a two-byte character across the limit, then 2 MB more.
  const std::string text = std::string(8191, 'a') + "\u00e9" + std::string(2'000'000, 'b');
  write_addin_log_at(text, at(7));
  // The two-byte character would straddle byte 8192, so the cut moves back to 8191 and the count
  // is 2 + 2,000,000 = 2,000,002.
  EXPECT_EQ(log_text(), "[7] " + std::string(8191, 'a') + " [cut: 2000002 more bytes]\n");
  fs::remove(log_file());
  // Exactly 8192 bytes still fit, so no cut note is added.
  write_addin_log_at(std::string(8192, 'c'), at(8));
  EXPECT_EQ(log_text(), "[8] " + std::string(8192, 'c') + "\n");
}

}  // namespace
}  // namespace corvella::windows
