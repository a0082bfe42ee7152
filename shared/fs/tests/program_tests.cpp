// corvella_fs itself over real pipes: its usage, its loop and its exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fs/operations.h"

namespace {

struct HelperRun {
  std::string out;
  std::string err;
  int code = -1;
};

std::string file_text_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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

std::filesystem::path scratch_workspace(std::string_view name) {
  const std::filesystem::path workspace =
      std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(workspace);
  std::filesystem::create_directories(workspace / "sub");
  return workspace;
}

int created_with(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  return fd;
}

// Marks an open file as the helper marks its temporary file while it writes it.
void mark(int fd, const std::string& name) {
  ASSERT_EQ(fsetxattr(fd, std::string(fs::temporary_mark).c_str(), name.data(), name.size(), 0), 0)
      << name;
}

// A helper killed in the middle of a write leaves its temporary file (nobody holds it any more);
// one that is still writing holds its own. The next helper removes the first (by the time it has
// ended) and leaves the second alone.
TEST(HelperProgram, a_new_helper_removes_the_temporary_files_of_helpers_that_ended) {
  const std::filesystem::path workspace = scratch_workspace("corvella-fs-left");
  const std::string left = ".deck.txt.4242-0-00000000deadbeef.tmp";
  const std::string written = ".notes.txt.77-3-00000000cafef00d.tmp";
  close(created_with(workspace / "sub" / "deck.txt", "as it was"));
  // The killed helper's half write, beside its target.
  const pid_t killed = fork();
  if (killed == 0) {
    const int fd =
        open((workspace / "sub" / left).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    flock(fd, LOCK_EX);
    fsetxattr(fd, std::string(fs::temporary_mark).c_str(), left.data(), left.size(), 0);
    (void)!write(fd, "half of the new", 15);
    pause();
    _exit(0);
  }
  // A running helper's write.
  const int running = created_with(workspace / written, "being written");
  ASSERT_EQ(flock(running, LOCK_EX | LOCK_NB), 0);
  mark(running, written);
  while (!std::filesystem::exists(workspace / "sub" / left) ||
         std::filesystem::file_size(workspace / "sub" / left) < 15)
    usleep(1000);
  kill(killed, SIGKILL);
  waitpid(killed, nullptr, 0);

  const HelperRun run =
      run_helper({workspace.string()}, "[\"files\",\"" + workspace.string() + "\",null,\"all\"]\n");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("deck.txt"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(written), std::string::npos) << run.out;
  EXPECT_FALSE(std::filesystem::exists(workspace / "sub" / left));
  EXPECT_TRUE(std::filesystem::exists(workspace / written));
  EXPECT_EQ(file_text_of(workspace / "sub" / "deck.txt"), "as it was");
  close(running);
  std::filesystem::remove_all(workspace);
}

// A real helper killed while it writes a large file leaves its temporary file beside the target;
// the next helper removes it, and the target was never made.
TEST(HelperProgram, a_killed_writers_temporary_file_is_removed_by_the_next_helper) {
  const std::filesystem::path workspace = scratch_workspace("corvella-fs-killed");
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    dup2(in[0], 0);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(CORVELLA_FS_PROGRAM, "corvella_fs", workspace.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  // 36 MiB of bytes: long enough to write and flush that the temporary file is seen first.
  const std::string line = "{\"op\":\"write\",\"path\":\"" +
                           (workspace / "sub" / "big.bin").string() + "\",\"bytes\":\"" +
                           std::string(std::size_t{48} << 20, 'A') + "\"}\n";
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  std::thread feeder([&] {
    (void)!write(in[1], line.data(), line.size());
    close(in[1]);
  });
  // The writer is killed once its temporary file carries the helper's mark: a file made but not
  // yet marked is not known for a helper's and stays, as any unmarked file does.
  std::string seen;
  const auto marked = [&](const std::filesystem::path& path) {
    char held[NAME_MAX + 1];
    return getxattr(path.c_str(), std::string(fs::temporary_mark).c_str(), held, sizeof held) > 0;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (seen.empty() && !std::filesystem::exists(workspace / "sub" / "big.bin") &&
         std::chrono::steady_clock::now() < give_up) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(workspace / "sub", ignored))
      if (entry.path().filename().string().starts_with(".big.bin.") && marked(entry.path()))
        seen = entry.path().filename().string();
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  feeder.join();
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_FALSE(seen.empty()) << "waited for the writer's marked temporary file beside sub/big.bin";
  ASSERT_FALSE(std::filesystem::exists(workspace / "sub" / "big.bin"))
      << "the write ended before the writer was killed";
  ASSERT_TRUE(std::filesystem::exists(workspace / "sub" / seen));

  const HelperRun run = run_helper({workspace.string()}, "");
  EXPECT_EQ(run.code, 0);
  EXPECT_FALSE(std::filesystem::exists(workspace / "sub" / seen)) << seen;
  std::filesystem::remove_all(workspace);
}

// Files of the user's (or the model's, written through the helper) whose names look like a
// write's temporary file, an hour old, survive the start of the next helper; so does a copy of a
// temporary file kept under a name of its own, with its mark.
TEST(HelperProgram, user_files_named_like_temporary_files_survive_a_new_helper) {
  const std::filesystem::path workspace = scratch_workspace("corvella-fs-alike");
  const std::string draft = (workspace / "notes" / ".draft.2024-05.tmp").string();
  const HelperRun first = run_helper({workspace.string()}, "{\"op\":\"write\",\"path\":\"" + draft +
                                                               "\",\"bytes\":\"ZHJhZnQ=\"}\n");
  ASSERT_EQ(first.out, "{\"ok\":null}\n");
  const std::vector<std::string> names = {".backup.2024-01.tmp", "sub/.notes.1-2.tmp", ".x.0-0.tmp",
                                          ".a.txt.1-0-0123456789abcdef.tmp",
                                          "sub/.b.txt.2-7-00000000000000ff.tmp"};
  for (const auto& name : names)
    close(created_with(workspace / name, "kept"));
  {
    // A copy of a temporary file, its mark and all, under a name of its own.
    const int fd = open((workspace / names.back()).c_str(), O_WRONLY | O_CLOEXEC);
    mark(fd, ".b.txt.2-3-00000000000000ff.tmp");
    close(fd);
  }
  const auto hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& name : names)
    std::filesystem::last_write_time(workspace / name, hour_ago);
  std::filesystem::last_write_time(draft, hour_ago);

  const HelperRun run = run_helper({workspace.string()},
                                   "{\"op\":\"read\",\"path\":\"" + draft + "\",\"limit\":100}\n");
  EXPECT_EQ(run.out, "{\"ok\":{\"bytes\":\"ZHJhZnQ=\",\"size\":5}}\n");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(file_text_of(draft), "draft");
  for (const auto& name : names)
    EXPECT_EQ(file_text_of(workspace / name), "kept") << name;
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
