// The real entry under a launcher: a process that holds the run folder's `lock` while it lives.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process_test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using gantry_harness::testing::LockHolder;
using gantry_harness::testing::read_text;
using gantry_harness::testing::wait_until;

// corvella_gantry started with the test's environment minus every GANTRY_ variable, plus `env`;
// standard input /dev/null (or `input`), standard error into a file (and standard output, when
// `out` names one).
class Agent {
 public:
  Agent(const fs::path& err, const std::map<std::string, std::string>& env,
        std::vector<std::string> arguments = {}, const fs::path& input = "/dev/null",
        const fs::path& out = {}) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      if (std::string_view(*entry).starts_with("GANTRY_")) continue;
      variables.emplace_back(*entry);
    }
    for (const auto& [name, value] : env)
      variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables)
      envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = CORVELLA_GANTRY_PATH;
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    if (!out.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Agent() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The exit status once the process has ended within `limit`; none otherwise.
  std::optional<int> status_within(std::chrono::seconds limit) {
    int status = 0;
    const bool ended =
        wait_until([&] { return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return std::nullopt;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

class LaunchedProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("gantry-launched-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(run());
    fs::create_directories(home());
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path home() const { return folder_ / "home"; }
  fs::path run() const { return folder_ / "home" / "run" / "r1"; }
  std::map<std::string, std::string> env() const {
    return {{"GANTRY_HOME", home().string()}, {"GANTRY_RUN", run().string()}};
  }

  fs::path folder_;
};

TEST_F(LaunchedProgram, writes_ready_and_ends_with_130_when_its_launcher_dies) {
  LockHolder launcher(run() / "lock");
  ASSERT_TRUE(launcher.locked());
  Agent agent(folder_ / "stderr", env());
  ASSERT_TRUE(wait_until([&] { return fs::exists(run() / "ready"); }, std::chrono::seconds(60)))
      << read_text(folder_ / "stderr").value_or("");
  EXPECT_EQ(read_text(run() / "groups"), "");
  EXPECT_EQ(agent.status_within(std::chrono::seconds(0)), std::nullopt);  // it waits on

  launcher.kill();
  EXPECT_EQ(agent.status_within(std::chrono::seconds(60)), 130)
      << read_text(folder_ / "stderr").value_or("");
  // The unsaved session went, and its log stays with the launcher after the failure exit.
  EXPECT_TRUE(!fs::exists(home() / "sessions") || fs::is_empty(home() / "sessions"));
  EXPECT_TRUE(fs::exists(run() / "agent.log"));
}

TEST_F(LaunchedProgram, a_refused_run_tells_its_launcher_why_and_ends_with_2) {
  LockHolder launcher(run() / "lock");
  ASSERT_TRUE(launcher.locked());
  Agent agent(folder_ / "stderr", env(), {"--bogus"});
  EXPECT_EQ(agent.status_within(std::chrono::seconds(60)), 2);
  const std::string text =
      "corvella_gantry: unknown option `--bogus`: no plugin of this build takes options.\n";
  EXPECT_NE(read_text(folder_ / "stderr").value_or("").find(text), std::string::npos)
      << read_text(folder_ / "stderr").value_or("");
  EXPECT_EQ(read_text(run() / "refusal"), text);
  EXPECT_TRUE(fs::exists(run() / "agent.log"));
  EXPECT_TRUE(fs::exists(run() / "ready"));
}

// A refused `acp` run under a launcher: the editor's input ends at once (with or without an
// `initialize` line first), and still nothing is answered and the run ends with the refusal's
// status. The router answered `initialize` and ended with 0 before: it started serving before
// the launcher plugin's checks refused the run.
TEST_F(LaunchedProgram, a_refused_acp_run_answers_nothing_and_ends_with_its_refusals_status) {
  LockHolder launcher(run() / "lock");
  ASSERT_TRUE(launcher.locked());
  const fs::path initialize = folder_ / "initialize";
  {
    std::ofstream line(initialize);
    line << R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1}})"
         << "\n";
  }
  for (const fs::path& input : {fs::path("/dev/null"), initialize}) {
    SCOPED_TRACE(input.string());
    std::error_code ignored;
    fs::remove(run() / "refusal", ignored);
    Agent agent(folder_ / "stderr", env(), {"--bogus", "acp"}, input, folder_ / "stdout");
    EXPECT_EQ(agent.status_within(std::chrono::seconds(60)), 2)
        << read_text(folder_ / "stderr").value_or("");
    EXPECT_EQ(read_text(folder_ / "stdout"), "");
    EXPECT_EQ(
        read_text(run() / "refusal"),
        "corvella_gantry: unknown option `--bogus`: no plugin of this build takes options.\n");
    // The router's own session folder goes with its end.
    EXPECT_TRUE(!fs::exists(home() / "sessions") || fs::is_empty(home() / "sessions"));
  }
}

}  // namespace
