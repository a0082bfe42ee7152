// Connecting a server: the stdio server's command and environment, the HTTP headers' checks, and
// the stdio process's bookkeeping in `Groups` and the process ledger.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "server_task_support.h"

namespace gantry_mcp_client {
namespace {

using namespace testing;
namespace processes = gantry_harness::processes;

// Finds NAME=value by requiring `=` right after the name, so asking for GANTRY_RUN does not match
// a longer name that starts the same way. The size test keeps that index inside the string. The
// loop goes on after a match to catch a name listed twice. An absent name gives nullopt, while
// `NAME=` gives an empty string.
std::optional<std::string> value_of(const std::vector<std::string>& env, std::string_view name) {
  std::optional<std::string> found;
  for (const std::string& entry : env) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      EXPECT_FALSE(found) << "twice: " << name;
      found = entry.substr(name.size() + 1);
    }
  }
  return found;
}

// Makes the process settings the starts below are built from: one variable to set, two to remove,
// and a separate list of secret names to keep from the server. The wrapper and the folder are what
// the tests vary.
processes::Processes service(std::vector<std::string> wrapper = {},
                             std::optional<std::filesystem::path> work_dir = {}) {
  auto setup = std::make_shared<processes::ProcessSetup>();
  setup->wrapper = std::move(wrapper);
  setup->env_set = {{"SET_BY_SERVICE", "1"}};
  setup->env_remove = {"GANTRY_SESSION", "GANTRY_RUN"};
  setup->work_dir = std::move(work_dir);
  return {setup, std::make_shared<const std::vector<std::string>>(
                     std::vector<std::string>{"GANTRY_SECRET_OPENROUTER_KEY"})};
}

// Holds each name that must be dropped, two plain ones that must survive, and GIT_TERMINAL_PROMPT
// with a value that must be replaced.
const std::vector<std::string> agent_env = {"PATH=/bin",
                                            "GANTRY_SESSION=s",
                                            "GANTRY_RUN=r",
                                            "GANTRY_SECRET_OPENROUTER_KEY=k",
                                            "GIT_TERMINAL_PROMPT=1",
                                            "HOME=/home/u"};

// The entry's own variables are applied after all removals and defaults. GIT_TERMINAL_PROMPT shows
// the layers: 1 from the agent, 0 by default, and 1 again when the entry says so.
TEST(StdioStart, the_environment_drops_the_run_and_secrets_and_the_entry_comes_last) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> entry_env;
    std::optional<std::filesystem::path> ledger;
    // Names just the variables a case cares about; nullopt means the variable must be absent, not
    // empty.
    std::vector<std::pair<const char*, std::optional<std::string>>> expected;
  };
  const Case cases[] = {
      {"defaults",
       {},
       "/run/groups",
       {{"PATH", "/bin"},
        {"HOME", "/home/u"},
        {"GANTRY_SESSION", std::nullopt},
        {"GANTRY_RUN", std::nullopt},
        {"GANTRY_SECRET_OPENROUTER_KEY", std::nullopt},
        {"SET_BY_SERVICE", "1"},
        {"GANTRY_PROCESS_LEDGER", "/run/groups"},
        {"GIT_TERMINAL_PROMPT", "0"}}},
      {"no ledger for the run", {}, std::nullopt, {{"GANTRY_PROCESS_LEDGER", std::nullopt}}},
      {"the entry overrides and brings back",
       {{"GIT_TERMINAL_PROMPT", "1"},
        {"GANTRY_SECRET_OPENROUTER_KEY", "mine"},
        {"GANTRY_SESSION", "again"},
        {"GANTRY_PROCESS_LEDGER", "/elsewhere"},
        {"SET_BY_SERVICE", "2"}},
       "/run/groups",
       {{"GIT_TERMINAL_PROMPT", "1"},
        {"GANTRY_SECRET_OPENROUTER_KEY", "mine"},
        {"GANTRY_SESSION", "again"},
        {"GANTRY_PROCESS_LEDGER", "/elsewhere"},
        {"SET_BY_SERVICE", "2"}}},
  };
  for (const Case& c : cases) {
    const ServerLaunch::Stdio server{"srv", {"a"}, c.entry_env, std::nullopt};
    const StdioStart start = stdio_start(server, "/proj", service(), agent_env, c.ledger);
    for (const auto& [name, value] : c.expected) {
      // The lookup also fails on a name that occurs twice, so an override has to replace the
      // earlier value and not merely follow it.
      EXPECT_EQ(value_of(start.env, name), value) << c.what << ": " << name;
    }
  }
}

// The first word of the prefix becomes the program, and the rest of it goes before the server's
// own command and arguments.
TEST(StdioStart, a_prefix_runs_first_and_cwd_is_taken_from_the_root) {
  const ServerLaunch::Stdio relative{"npx", {"-y", "server"}, {}, "tools"};
  // The entry's relative `tools` is joined to the root `/proj`. The service's folder `/w` is
  // ignored once the entry has a `cwd` of its own.
  StdioStart start = stdio_start(relative, "/proj", service({"wrap", "--quiet"}, "/w"), {}, {});
  EXPECT_EQ(start.program, "wrap");
  EXPECT_EQ(start.args, (std::vector<std::string>{"--quiet", "npx", "-y", "server"}));
  EXPECT_EQ(start.work_dir, std::filesystem::path("/proj/tools"));

  const ServerLaunch::Stdio absolute{"srv", {}, {}, "/srv"};
  EXPECT_EQ(stdio_start(absolute, "/proj", service(), {}, {}).work_dir,
            std::filesystem::path("/srv"));
  const ServerLaunch::Stdio none{"srv", {}, {}, std::nullopt};
  // With no `cwd` in the entry the service's folder is used. If that is missing too, the start has
  // no folder at all; the root is not put in its place.
  start = stdio_start(none, "/proj", service({}, "/w"), {}, {});
  EXPECT_EQ(start.program, "srv");
  EXPECT_EQ(start.work_dir, std::filesystem::path("/w"));
  EXPECT_EQ(stdio_start(none, "/proj", service(), {}, {}).work_dir, std::nullopt);
}

// "Later" means later in the map's byte order, where capitals come first: `X-Api-Key` is added
// before `x-api-key`, so the value `b` stays.
TEST(RequestHeaders, names_and_values_are_checked_and_later_names_win_case_blind) {
  struct Case {
    std::map<std::string, std::string> headers;
    std::string error;  // empty: accepted
  };
  // Tabs and bytes above 0x7f are accepted in a value, but line breaks and 0x7f are not. A bad
  // name is reported as written, while a bad value is reported under the lower-case name. Checking
  // stops at the first fault in map order, so `A` is reported and `b c` is not reached.
  const Case cases[] = {
      {{}, ""},
      {{{"X-Api-Key", "a"}, {"x-api-key", "b"}}, ""},
      {{{"Authorization", "Bearer \x80\xff\ttoken"}}, ""},
      {{{"", "v"}}, "header ``: invalid HTTP header name"},
      {{{"Bad Name", "v"}}, "header `Bad Name`: invalid HTTP header name"},
      {{{"X-Bad", "one\ntwo"}}, "header `x-bad`: failed to parse header value"},
      {{{"X-Del", "a\x7f"}}, "header `x-del`: failed to parse header value"},
      {{{"A", "\r"}, {"b c", "v"}}, "header `a`: failed to parse header value"},
  };
  for (const Case& c : cases) {
    auto map = request_headers(c.headers);
    if (!c.error.empty()) {
      ASSERT_FALSE(map.has_value()) << c.error;
      EXPECT_EQ(map.error(), c.error);
      continue;
    }
    ASSERT_TRUE(map.has_value()) << map.error();
    // The only accepted case with two headers is the pair that differs in case and folds into one.
    // A case with two distinct names would need another way to state its size.
    EXPECT_EQ(map->size(), c.headers.size() == 2 ? 1u : c.headers.size());
  }
  auto both = request_headers({{"X-Api-Key", "a"}, {"x-api-key", "b"}});
  EXPECT_EQ(both->get("X-API-KEY"), "b");
}

// Gives each test a folder with its own process ledger and an empty record of process groups, the
// two places where a started server is written down.
class StdioProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs side by side out of each other's folder. It has
    // to exist before the ledger is started in it.
    folder_ = std::filesystem::temp_directory_path() /
              ("mcp-connect-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    processes::start_process_ledger(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The first line the server writes.
  static std::string first_line(corvella_system::UniqueFd& from_server) {
    // Reads byte by byte so that nothing after the line is taken from the pipe. It blocks until
    // the server writes, and returns what it has so far at end of file or on an error.
    std::string line;
    char c = 0;
    while (::read(from_server.get(), &c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }

  std::filesystem::path folder_;
  std::shared_ptr<GroupsRecord> groups_ = std::make_shared<GroupsRecord>();
};

// Covers two ways to fail: a program that does not exist, and a start after the groups were
// closed. Neither may leave an id behind, since such an id would later be taken for a running
// group.
TEST_F(StdioProcess, a_failed_start_records_nothing) {
  auto missing = start_stdio_server({"/nonexistent/server", {}, {}, std::nullopt},
                                    stdio_inputs("/nonexistent/server", {}, groups_));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "could not start `/nonexistent/server`: No such file or directory");

  // Closing the groups refuses later starts, so `sh` fails although it can be run.
  close_groups(*groups_);
  auto exiting = start_stdio_server({"sh", {}, {}, std::nullopt}, stdio_inputs("sh", {}, groups_));
  ASSERT_FALSE(exiting.has_value());
  EXPECT_EQ(exiting.error(), "could not start `sh`: gantry is exiting");
  EXPECT_TRUE(groups_->pids.empty());
  EXPECT_TRUE(processes::process_ledger_ids().empty());
}

TEST_F(StdioProcess, releasing_a_server_ends_what_it_started_and_strikes_it_everywhere) {
  // The shell puts a sleep in the background, prints its id and waits. That gives a leader with
  // one child, so the release has to end more than the process it started directly.
  const ServerLaunch::Stdio server{"sh", {"-c", "sleep 60 & echo $!; wait"}, {}, std::nullopt};
  auto started = start_stdio_server(server, stdio_inputs("sh", {}, groups_));
  ASSERT_TRUE(started.has_value()) << started.error();
  const pid_t leader = started->process.pid();
  // Waiting for this line also makes sure that the child exists before anything is checked.
  const pid_t child = std::stoi(first_line(started->from_server));
  const auto id = static_cast<std::uint32_t>(leader);
  EXPECT_EQ(groups_->pids, std::set<std::uint32_t>{id});
  EXPECT_EQ(processes::process_ledger_ids(), std::vector<std::uint32_t>{id});
  // Read from the running process, so it must come before the release.
  EXPECT_EQ(corvella_system::process_environment_value(leader, "GANTRY_PROCESS_LEDGER"),
            (folder_ / "groups").string());
  EXPECT_EQ(corvella_system::process_environment_value(leader, "GIT_TERMINAL_PROMPT"), "0");

  { StartedServer released = std::move(*started); }
  // The leader is gone by the time the release returns. The child is polled for instead: it is the
  // shell's child, so this process cannot wait for it.
  EXPECT_FALSE(process_alive(leader));
  EXPECT_TRUE(eventually([&] { return !process_alive(child); }));
  EXPECT_TRUE(groups_->pids.empty());
  EXPECT_TRUE(processes::process_ledger_ids().empty());
}

// The forked process plays the agent. SIGKILL gives it no chance to release its server, so the
// ledger on disk is all that is left to find the group by.
TEST_F(StdioProcess, after_the_agent_is_killed_the_launcher_cleanup_leaves_nothing) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t agent = ::fork();
  // This branch must not return into the test runner, or the remaining tests would run in two
  // processes. It leaves by _exit or by being killed.
  if (agent == 0) {
    ::close(report[0]);
    const ServerLaunch::Stdio server{"sh", {"-c", "sleep 60 & echo $!; wait"}, {}, std::nullopt};
    auto started = start_stdio_server(server, stdio_inputs("sh", {}, groups_));
    if (!started) ::_exit(1);
    // Both ids go out in one short write, so the single read on the other side gets the whole
    // line.
    const std::string line =
        std::to_string(started->process.pid()) + " " + first_line(started->from_server) + "\n";
    if (::write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ::_exit(1);
    }
    // Staying here keeps the started server in scope, so it is not released before the kill.
    for (;;)
      ::pause();
  }
  ::close(report[1]);
  char buffer[64] = {};
  // If the start failed, the agent exits and its end of the pipe closes, so the read gives 0 and
  // the test stops here without hanging. One byte of the buffer is left free to keep the text
  // terminated for sscanf.
  ASSERT_GT(::read(report[0], buffer, sizeof buffer - 1), 0);
  ::close(report[0]);
  int leader = 0, child = 0;
  ASSERT_EQ(std::sscanf(buffer, "%d %d", &leader, &child), 2);

  ::kill(agent, SIGKILL);
  ::waitpid(agent, nullptr, 0);
  // Both must outlive the agent, otherwise the cleanup below would have nothing to prove.
  EXPECT_TRUE(process_alive(leader));
  EXPECT_TRUE(process_alive(child));

  // The agent filled its own copy of `groups_` after the fork, so this process knows the group
  // only through the ledger in the folder.
  ASSERT_TRUE(processes::kill_recorded_groups(folder_).has_value());
  EXPECT_TRUE(eventually([&] { return !process_alive(leader) && !process_alive(child); }));
}

}  // namespace
}  // namespace gantry_mcp_client
