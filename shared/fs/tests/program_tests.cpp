// corvella_fs itself over real pipes: its usage, its loop and its exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct HelperRun {
  std::string out;
  std::string err;
  int code = -1;
};

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

// Runs the helper with `args`, writes `input` and closes its input; with `close_output` the
// reading end of its output is closed before anything is written.
HelperRun run_helper(const std::vector<std::string>& args, const std::string& input,
                     bool close_output = false, bool close_input_first = false) {
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (close_input_first)
      close(0);
    else
      dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> argv;
    std::string program = CORVELLA_FS_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  if (close_input_first) close(in[1]);
  close(out[1]);
  close(err[1]);
  if (close_output) close(out[0]);
  // A helper that ends without reading (its usage) may be gone before the input is written: the
  // write then fails instead of raising SIGPIPE in the test.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  std::size_t put = 0;
  while (put < input.size()) {
    const ssize_t n = write(in[1], input.data() + put, input.size() - put);
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  sigaction(SIGPIPE, &old, nullptr);
  if (!close_input_first) close(in[1]);
  HelperRun run;
  if (!close_output) run.out = drain(out[0]);
  run.err = drain(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A helper killed in the middle of a write leaves its temporary file (nobody holds it any more);
// one that is still writing holds its own. The next helper removes the first at its start, and
// its listing of every file shows the target and the running write's file only.
TEST(HelperProgram, a_new_helper_removes_the_temporary_files_of_helpers_that_ended) {
  const std::filesystem::path workspace =
      std::filesystem::temp_directory_path() / ("corvella-fs-left-" + std::to_string(getpid()));
  std::filesystem::remove_all(workspace);
  std::filesystem::create_directories(workspace / "sub");
  auto put = [](const std::filesystem::path& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return fd;
  };
  close(put(workspace / "sub" / "deck.txt", "as it was"));
  // The killed helper's half write, beside its target.
  const pid_t killed = fork();
  if (killed == 0) {
    const int fd = open((workspace / "sub" / ".deck.txt.4242-0.tmp").c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    flock(fd, LOCK_EX);
    (void)!write(fd, "half of the new", 15);
    pause();
    _exit(0);
  }
  // A running helper's write.
  const int running = put(workspace / ".notes.txt.77-3.tmp", "being written");
  ASSERT_EQ(flock(running, LOCK_EX | LOCK_NB), 0);
  while (!std::filesystem::exists(workspace / "sub" / ".deck.txt.4242-0.tmp") ||
         std::filesystem::file_size(workspace / "sub" / ".deck.txt.4242-0.tmp") < 15)
    usleep(1000);
  kill(killed, SIGKILL);
  waitpid(killed, nullptr, 0);

  const HelperRun run =
      run_helper({workspace.string()}, "[\"files\",\"" + workspace.string() + "\",null,\"all\"]\n");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find("4242-0.tmp"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("deck.txt"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(".notes.txt.77-3.tmp"), std::string::npos) << run.out;
  EXPECT_FALSE(std::filesystem::exists(workspace / "sub" / ".deck.txt.4242-0.tmp"));
  EXPECT_TRUE(std::filesystem::exists(workspace / ".notes.txt.77-3.tmp"));
  close(running);
  std::filesystem::remove_all(workspace);
}

TEST(HelperProgram, without_a_workspace_prints_its_usage_and_exits_2) {
  const HelperRun run = run_helper({}, "{\"op\":\"canonical\",\"path\":\"/\"}\n");
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err, "usage: corvella_fs <workspace>\n");
  EXPECT_EQ(run.out, "");
}

TEST(HelperProgram, answers_each_non_blank_line_in_order) {
  const std::string input = std::string("[\"canonical\",\"/a\"]\n") +
                            "\n  \t\n\r\n\xc2\xa0\xe3\x80\x80\n" + "[\"canonical\",\"/b\"]\r\n" +
                            "\xc2\xa0[\"canonical\",\"/c\"]\n" + "{\"op\":\"nope\"}\n" +
                            "[\"canonical\",\"/d\"]";
  const HelperRun run = run_helper({"/tmp", "ignored"}, input);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "{\"ok\":\"/a\"}\n{\"ok\":\"/b\"}\n"
            "{\"error\":{\"kind\":\"invalid_input\",\"message\":\"not a request: expected value at "
            "line 1 column 1\"}}\n"
            "{\"error\":{\"kind\":\"invalid_input\",\"message\":\"not a request: unknown variant "
            "`nope`, expected one of `stat`, `read`, `write`, `remove`, `rename`, `canonical`, "
            "`files` at line 1 column 12\"}}\n"
            "{\"ok\":\"/d\"}\n");
  EXPECT_EQ(run_helper({"/tmp"}, "").out, "");
  EXPECT_EQ(run_helper({"/tmp"}, "").code, 0);
  // No standard input at all reads as its end.
  EXPECT_EQ(run_helper({"/tmp"}, "", false, true).code, 0);
}

TEST(HelperProgram, bytes_that_are_not_utf8_end_it_with_code_1) {
  const HelperRun run = run_helper(
      {"/tmp"}, "[\"canonical\",\"/a\"]\n[\"canonical\",\"/\xff\"]\n[\"canonical\",\"/b\"]\n");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "{\"ok\":\"/a\"}\n");
  EXPECT_EQ(run.err, "corvella_fs: stream did not contain valid UTF-8\n");
}

TEST(HelperProgram, a_closed_output_ends_it_with_code_1) {
  const HelperRun run = run_helper({"/tmp"}, "[\"canonical\",\"/a\"]\n", true);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "corvella_fs: Broken pipe (os error 32)\n");
}

TEST(HelperProgram, a_line_beyond_64_mib_is_answered_and_skipped) {
  std::string input =
      "[\"canonical\",\"/" + std::string((std::size_t{64} << 20) + 16, 'x') + "\"]\n";
  input += "[\"canonical\",\"/after\"]\n";
  const HelperRun run = run_helper({"/tmp"}, input);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out,
            "{\"error\":{\"kind\":\"invalid_input\",\"message\":\"not a request: the line is "
            "longer than 64 MiB\"}}\n{\"ok\":\"/after\"}\n");
}

}  // namespace
