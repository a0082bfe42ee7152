// The real entry ended by a console signal: the run goes through its exit path.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process_test_support.h"

#include "system/file_lock.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using gantry_harness::testing::read_text;
using gantry_harness::testing::wait_until;
using namespace std::chrono_literals;

// SIGINT to a run under a launcher: status 130, and the session that was never saved is gone.
// The same for the ACP router (which runs without the agent world) while its editor's input
// stays open.
TEST(ProgramSignals, sigint_ends_the_run_with_130_through_the_exit_path) {
  struct Case {
    std::string_view name;
    std::vector<std::string> arguments;
  };
  for (const Case& c : {Case{"agent", {}}, Case{"router", {"acp"}}}) {
    SCOPED_TRACE(c.name);
    const fs::path folder = fs::temp_directory_path() /
                            ("gantry-signal-" + std::to_string(::getpid()) + "-" + c.name.data());
    fs::remove_all(folder);
    const fs::path home = folder / "home";
    const fs::path run = home / "run" / "r1";
    fs::create_directories(run);
    // This test plays the launcher: it holds the run's lock for as long as it lives.
    auto lock = corvella_system::lock_file(run / "lock");
    ASSERT_TRUE(lock.has_value());
    // The editor's end of the router's input, held open until the run has ended.
    int input[2] = {-1, -1};
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);

    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      if (!std::string_view(*entry).starts_with("GANTRY_")) variables.emplace_back(*entry);
    }
    variables.push_back("GANTRY_HOME=" + home.string());
    variables.push_back("GANTRY_RUN=" + run.string());
    std::vector<char*> envp;
    for (std::string& variable : variables)
      envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = CORVELLA_GANTRY_PATH;
    std::vector<std::string> arguments = c.arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (c.arguments.empty()) {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    }
    const fs::path err = folder / "stderr";
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);

    const bool ready = wait_until([&] { return fs::exists(run / "ready"); }, 60s);
    int status = 0;
    std::optional<int> exit_status;
    if (ready) {
      ::kill(pid, SIGINT);
      if (wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10s)) {
        // Killed by the signal itself (no handler) reads as a negative number, never as 130.
        exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      }
    }
    if (!exit_status) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(input[1]);
    EXPECT_TRUE(ready) << read_text(err).value_or("");
    EXPECT_EQ(exit_status, 130) << read_text(err).value_or("");
    EXPECT_TRUE(!fs::exists(home / "sessions") || fs::is_empty(home / "sessions"));
    fs::remove_all(folder);
  }
}

}  // namespace
