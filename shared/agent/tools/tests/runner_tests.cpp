// The runner's command line and the texts a failed run is reported with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent/tools/runner.h"

namespace corvella::agent {
namespace {

namespace fs = std::filesystem;

// A temporary folder of its own for one test, removed with all it holds when the test ends,
// whether it passed or returned early at an ASSERT.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a string
    // that can be changed and has to end in them.
    std::string pattern = (fs::temp_directory_path() / "runner-tests-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    // With an error code passed in, a folder that can't be removed doesn't throw out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(RunnerCommand, runs_the_script_on_the_job_file_with_the_site_folders_after) {
  // The site folders go on the command line, the read paths into the command's python_paths; the
  // two lists differ here so that mixing them up shows.
  const SandboxPython python{"/py/bin/python3", {"/py/site", "/py/dist"}, {"/py", "/py/site"}};
  auto arguments = runner_arguments(python.site_paths, "/jobs/7", "job.json");
  // -I starts Python in isolated mode, without the script's folder or the user's site folder on
  // its import path; the site folders follow the job file as plain arguments.
  EXPECT_EQ(arguments, (std::vector<std::string>{"-I", "/jobs/7/slide_code.py", "/jobs/7/job.json",
                                                 "/py/site", "/py/dist"}));
  // With no site folders the job file is the last argument, and its name is the caller's choice.
  EXPECT_EQ(runner_arguments({}, "/jobs/7", "wait.json").back(), "/jobs/7/wait.json");

  const RunnerCommand command = runner_command(python, arguments, "/jobs/7", code_run_time_limit);
  EXPECT_EQ(command.program, "/py/bin/python3");
  EXPECT_EQ(command.arguments, arguments);
  EXPECT_EQ(command.work_dir, "/jobs/7");
  EXPECT_EQ(command.python_paths, python.read_paths);
  EXPECT_TRUE(command.read_paths.empty() && command.write_paths.empty() &&
              command.readonly_paths.empty());
  EXPECT_EQ(command.stdout_file, "/jobs/7/output.txt");
  EXPECT_EQ(command.stderr_file, "/jobs/7/errors.txt");
  EXPECT_EQ(command.time_limit.count(), 60);
}

TEST(RunnerTexts, exit_codes_cuts_and_time_outs_read_as_the_agent_is_told) {
  // The second argument is used only when there is no exit code; a negative code is printed like
  // any other.
  EXPECT_EQ(exit_code_text(1, "it stopped"), "exit code 1");
  EXPECT_EQ(exit_code_text(-11, "it stopped"), "exit code -11");
  EXPECT_EQ(exit_code_text(std::nullopt, "it stopped"), "it stopped");
  EXPECT_EQ(cut_text("abc", 3), "abc");
  // The limit doesn't count the ellipsis: three characters stay and the mark comes on top. A text
  // of exactly the limit is left as it is.
  EXPECT_EQ(cut_text("abcd", 3), "abc…");
  // The limit counts characters, not bytes: each of these letters takes two bytes in UTF-8, so a
  // cut at two bytes would leave only the first.
  EXPECT_EQ(cut_text("äöüß", 2), "äö…");
  EXPECT_EQ(timed_out_text(code_run_time_limit),
            "the code ran for more than 60 seconds and was stopped");
  EXPECT_EQ(result_error_text(std::nullopt), "the slide code runner failed");
  EXPECT_EQ(result_error_text("NameError: x"), "NameError: x");
}

TEST(RunnerTexts, a_failed_run_shows_its_errors_cut_and_replaced) {
  ScratchFolder job;
  // A runner that said nothing is told so.
  EXPECT_EQ(runner_failure_text(std::nullopt, job.path()),
            "the slide code runner failed (it stopped): it ended before it wrote a result, and "
            "left no error output");
  // The byte FF can't occur in UTF-8, so it comes back as the replacement character, the bytes EF
  // BF BD. The stream is a temporary that closes at the end of the statement, so the text is on
  // disk before the next line reads it.
  std::ofstream(job.path() / "errors.txt") << "Traceback\n\xff bad";
  EXPECT_EQ(runner_failure_text(2, job.path()),
            "the slide code runner failed (exit code 2): Traceback\n\xEF\xBF\xBD bad");

  // Opening the file again empties it first, so only the 5000 letters are read, and 2000 of them
  // are kept.
  std::ofstream(job.path() / "errors.txt") << std::string(5000, 'e');
  EXPECT_EQ(runner_errors_text(job.path() / "errors.txt"), std::string(2000, 'e') + "…");
}

TEST(RunnerTexts, a_link_left_at_the_error_file_is_not_followed) {
  ScratchFolder job;
  // This text must not turn up in the message: the link is named instead of its target being read.
  std::ofstream(job.path() / "secret") << "the user's own file";
  fs::create_symlink(job.path() / "secret", job.path() / "errors.txt");
  EXPECT_EQ(runner_failure_text(1, job.path()),
            "the slide code runner failed (exit code 1): errors.txt is a symbolic link");
  // A refused result.json is named in place of the errors.
  EXPECT_EQ(runner_failure_text(0, job.path(), "result.json is a symbolic link"),
            "the slide code runner failed (exit code 0): result.json is a symbolic link");
}

TEST(RunnerTexts, an_enormous_error_file_is_read_only_at_its_start) {
  ScratchFolder job;
  const fs::path errors = job.path() / "errors.txt";
  // 64 GiB of holes: reading it whole would never finish.
  const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Ends the test before the write when the file could not be created.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "Boom", 4), 4);
  // Growing the file leaves a hole that reads as zeros. The shift is done in off_t because 64 <<
  // 30 doesn't fit a 32-bit int.
  const bool grown = ::ftruncate(fd, off_t{64} << 30) == 0;
  ::close(fd);
  if (!grown) GTEST_SKIP() << "the file system keeps no sparse files";
  const std::string text = runner_errors_text(errors);
  // The four letters and 1996 zeros from the hole make up the 2000 characters kept; zeros are
  // passed on as they are.
  EXPECT_EQ(text, "Boom" + std::string(1996, '\0') + "…");
}

// The suggestion is added after ". " when the message names one unknown icon in closed quotes.
// Case and outer spaces are ignored when the name is looked up, so ' RoCkEt ' counts as known. An
// unclosed quote or a message that names two icons is left unchanged, and a name with nothing near
// it points to search_icons.
TEST(IconNotFound, only_a_name_the_index_lacks_gets_the_nearest_icons) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"ValueError: no icon 'rocket'", "ValueError: no icon 'rocket'"},
      {"ValueError: no icon ' RoCkEt '", "ValueError: no icon ' RoCkEt '"},
      {"no icon 'rockett'", "no icon 'rockett'. " + icon_suggestion_text("rockett")},
      {"no icon 'rocket", "no icon 'rocket"},
      {"no icon 'rocket' and no icon 'rockett'", "no icon 'rocket' and no icon 'rockett'"},
      {"something else", "something else"},
      {"no icon '%%%'", "no icon '%%%'. there is no icon \"%%%\"; find one with search_icons"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(icon_not_found_text(c.text), c.expected);
  }
}

TEST(IconNotFound, the_suggestion_names_up_to_five_icons_near_the_name) {
  const std::string text = icon_suggestion_text("rockett");
  ASSERT_TRUE(text.starts_with("there is no icon \"rockett\"; near it: ")) << text;
  EXPECT_NE(text.find("rocket"), std::string::npos);
  // The names are separated by commas and the opening words hold none, so four commas mean five
  // names.
  EXPECT_LE(std::ranges::count(text, ','), 4);
}

}  // namespace
}  // namespace corvella::agent
