// The real entry, run as a child process: what a launcher sees of it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system/file_lock.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Ran {
  int status = -1;
  std::string err;
  std::string out;
};

// Runs corvella_gantry with the test's environment minus every GANTRY_ variable, plus `env`;
// standard input is `input` (/dev/null by default), standard output and error are captured.
Ran run_gantry(const fs::path& folder, const std::map<std::string, std::string>& env,
               const std::vector<std::string>& arguments = {},
               const fs::path& input = "/dev/null") {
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
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : args)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  const fs::path err_path = folder / "stderr";
  const fs::path out_path = folder / "stdout";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(err_path), read_file(out_path)};
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("gantry-program-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "home");
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(Program, describe_writes_the_listing_of_the_plugins_the_program_holds) {
  const fs::path listing = folder_ / "listing";
  const Ran ran = run_gantry(folder_, {{"GANTRY_HOME", (folder_ / "home").string()},
                                       {"GANTRY_DESCRIBE", listing.string()}});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(read_file(listing),
            read_file(fs::path(HARNESS_TEST_AREA_DIR) / "describe_listing.golden"));
  // A describing run keeps no session: no session folder is made.
  EXPECT_FALSE(fs::exists(folder_ / "home" / "sessions") &&
               !fs::is_empty(folder_ / "home" / "sessions"));

  const fs::path unwritable = folder_ / "missing" / "listing";
  const Ran failed = run_gantry(folder_, {{"GANTRY_HOME", (folder_ / "home").string()},
                                          {"GANTRY_DESCRIBE", unwritable.string()}});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("corvella_gantry: could not write " + unwritable.string() +
                            ": No such file or directory\n"),
            std::string::npos)
      << failed.err;
}

TEST_F(Program, acp_start_removes_run_folders_whose_lock_is_free_and_keeps_held_ones) {
  const fs::path runs = folder_ / "home" / "run";
  fs::create_directories(runs / "stale");
  std::ofstream(runs / "stale" / "lock") << "";
  std::ofstream(runs / "stale" / "groups") << "";
  fs::create_directories(runs / "live");
  auto held = corvella_system::lock_file(runs / "live" / "lock");
  ASSERT_TRUE(held.has_value());
  // A run folder younger than a few seconds may belong to a front that is starting.
  for (const char* run : {"stale", "live"}) {
    fs::last_write_time(runs / run, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  }
  const std::map<std::string, std::string> env = {
      {"GANTRY_HOME", (folder_ / "home").string()},
      {"GANTRY_DESCRIBE", (folder_ / "listing").string()}};

  // Only the ACP front cleans up.
  const Ran other = run_gantry(folder_, env, {"acp-session"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_TRUE(fs::exists(runs / "stale"));

  const Ran ran = run_gantry(folder_, env, {"acp"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_FALSE(fs::exists(runs / "stale"));
  EXPECT_TRUE(fs::exists(runs / "live" / "lock"));
}

// `--help` and `-h` print the build's fronts, commands, options and secrets and end with 0,
// starting nothing (it was "unknown option `--help`" and status 2 before).
TEST_F(Program, help_prints_the_fronts_commands_and_options_and_starts_nothing) {
  const fs::path home = folder_ / "home" / "fresh";
  for (const char* option : {"--help", "-h"}) {
    const Ran ran = run_gantry(folder_, {{"GANTRY_HOME", home.string()}}, {option});
    EXPECT_EQ(ran.status, 0) << option << ran.err;
    EXPECT_EQ(ran.err, "") << option;
    EXPECT_EQ(ran.out, read_file(fs::path(HARNESS_TEST_AREA_DIR) / "help.golden")) << option;
  }
  // Among the other options, and before a command word, too.
  const Ran among =
      run_gantry(folder_, {{"GANTRY_HOME", home.string()}}, {"-m", "x/y", "-h", "acp"});
  EXPECT_EQ(among.status, 0) << among.err;
  EXPECT_EQ(among.out, read_file(fs::path(HARNESS_TEST_AREA_DIR) / "help.golden"));
  // No home, session folder, log or run folder was made, and no stale run was swept.
  EXPECT_FALSE(fs::exists(home));
}

// With no command, and standard input not a terminal, no front takes the run: it says why and
// ends with 2 (it idled on after its input had ended before).
TEST_F(Program, a_run_no_front_takes_says_why_and_ends_with_2) {
  const std::map<std::string, std::string> env = {{"GANTRY_HOME", (folder_ / "home").string()}};
  const auto started = std::chrono::steady_clock::now();
  const Ran piped = run_gantry(folder_, env);
  EXPECT_EQ(piped.status, 2) << piped.err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_NE(piped.err.find(
                "corvella_gantry: standard input is not a terminal and no command was given, and "
                "no front of this build takes such a run: give one of its commands, "
                "`acp` or `acp-session` (see --help).\n"),
            std::string::npos)
      << piped.err;
  EXPECT_EQ(piped.out, "");

  const Ran printing = run_gantry(folder_, env, {"-p", "hello"});
  EXPECT_EQ(printing.status, 2) << printing.err;
  EXPECT_NE(
      printing.err.find("corvella_gantry: this build has no front that runs -p: give one of its "
                        "commands, `acp` or `acp-session` (see --help).\n"),
      std::string::npos)
      << printing.err;
}

}  // namespace
