#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent/harness/transport/cli/child.h"
#include "child_fixture.h"
#include "scoped_env.h"
#include "system/process.h"

namespace corvella::agent::harness::transport::cli {
namespace {

using cli_test::read_text;
using cli_test::write_program;
using Checked = std::expected<AgentProgram, std::string>;

// A fake claude answering from the test's variables; each run adds its arguments, its folder and
// what that folder held to $FAKE_RUNS when that is set.
constexpr const char* fake_claude = R"sh(if [ -n "$FAKE_RUNS" ]; then
  echo "$* | $(pwd) | $(ls -A | wc -l) | $(stat -c %a .)" >> "$FAKE_RUNS"
fi
case "$1" in
  --version) printf '%s' "$FAKE_VERSION" ;;
  auth) printf '%s' "$FAKE_AUTH" ;;
esac
echo "to be ignored" >&2
exit 1)sh";

constexpr const char* not_signed_in =
    "Claude Code isn't signed in. Open a terminal, run claude and sign in there, then send your "
    "message again. Corvella never signs in for you.";

class ClaudeCodeCheck : public ::testing::Test {
 protected:
  ClaudeCodeCheck()
      : root_(test_support::scratch_folder("cli-claude")),
        env_{{"PATH", (root_ / "bin").string() + ":/usr/bin:/bin"},
             {"USERPROFILE", (root_ / "profile").string()},
             {"LOCALAPPDATA", std::nullopt}} {}

  std::filesystem::path root_;
  test_support::ScopedEnv env_;
};

TEST_F(ClaudeCodeCheck, reads_the_version_and_sign_in_state_of_the_program_found) {
  const auto program = write_program(root_ / "bin", "claude", fake_claude);
  struct Case {
    const char* name;
    std::string version;
    std::string auth;
    Checked checked;
  };
  auto found = [&](std::string version, std::string status) -> Checked {
    return AgentProgram{program, std::move(version), {}, std::move(status)};
  };
  auto unreadable = [](std::string answer) -> Checked {
    return std::unexpected(
        "Claude Code stopped unexpectedly.\nits sign-in status couldn't be read: " + answer);
  };
  const std::vector<Case> cases = {
      {"address and plan", "2.1.96 (Claude Code)\n",
       R"({"loggedIn":true,"email":"ada@example.org","subscriptionType":"max"})",
       found("2.1.96", "Found Claude Code 2.1.96, signed in as ada@example.org (Max).")},
      {"the plan from authMethod when subscriptionType is empty", "2.2",
       R"( {"loggedIn":true,"email":"a@b.c","subscriptionType":"","authMethod":"claude.ai"} )",
       found("2.2", "Found Claude Code 2.2, signed in as a@b.c (Claude.ai).")},
      {"the address alone", "2.1.94", R"({"loggedIn":true,"email":"a@b.c","subscriptionType":""})",
       found("2.1.94", "Found Claude Code 2.1.94, signed in as a@b.c.")},
      // A version that can't be read is refused: nothing is known of the program.
      {"an empty version", "", R"({"loggedIn":true})",
       std::unexpected(
           "Claude Code stopped unexpectedly.\nits version couldn't be read: (nothing)")},
      {"no version in the answer", "Claude Code\nunknown", R"({"loggedIn":true})",
       std::unexpected(
           "Claude Code stopped unexpectedly.\nits version couldn't be read: Claude Code")},
      {"signed out, as the program says", "2.1.358",
       "{\n  \"loggedIn\": false,\n  \"authMethod\": \"none\"\n}", std::unexpected(not_signed_in)},
      // Only the program's own word reads as signed out.
      {"loggedIn as a string", "2.2", R"({"loggedIn":"true"})",
       unreadable(R"({"loggedIn":"true"})")},
      {"text after the value", "2.2", R"({"loggedIn":false} more)",
       unreadable(R"({"loggedIn":false} more)")},
      {"not an object", "2.2", "[true]", unreadable("[true]")},
      {"no loggedIn", "2.2", R"({"email":"a@b.c"})", unreadable(R"({"email":"a@b.c"})")},
      {"words", "2.2", "error: unknown command 'auth'\nmore",
       unreadable("error: unknown command 'auth'")},
      {"nothing", "2.2", "", unreadable("(nothing)")},
      {"a long line is cut", "2.2", std::string(150, 'a') + "\xC3\xA9" + std::string(100, 'b'),
       unreadable(std::string(150, 'a') + "\xC3\xA9" + std::string(48, 'b') + "\xE2\x80\xA6")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.set("FAKE_VERSION", c.version).set("FAKE_AUTH", c.auth);
    EXPECT_EQ(find_claude_code(), c.checked);
  }
}

TEST_F(ClaudeCodeCheck, a_program_older_than_the_floor_is_refused_before_auth_status_runs) {
  // Claude Code 2.0.0 takes "auth status" for a prompt and runs a whole agent turn.
  write_program(root_ / "bin", "claude", fake_claude);
  const auto runs = root_ / "runs";
  env_.set("FAKE_AUTH", R"({"loggedIn":true})").set("FAKE_RUNS", runs.string());
  const std::vector<std::pair<std::string, std::string>> versions = {
      {"2.0.0 (Claude Code)", "2.0.0"},
      {"2.1.39", "2.1.39"},
      {"2.1.92", "2.1.92"},
      {"1.0.128", "1.0.128"},
      {"v2.1", "2.1"},
      // A line before the version is passed over, not taken for it.
      {"Claude Code is starting up\n2.0.0 (Claude Code)\n", "2.0.0"},
  };
  for (const auto& [version, shown] : versions) {
    SCOPED_TRACE(version);
    std::filesystem::remove(runs);
    env_.set("FAKE_VERSION", version);
    EXPECT_EQ(find_claude_code(),
              Checked(std::unexpected("Claude Code " + shown +
                                      " is too old for Corvella: update it with claude update.")));
    const std::string ran = read_text(runs);
    EXPECT_EQ(ran.find("auth"), std::string::npos) << ran;
    EXPECT_NE(ran.find("--version"), std::string::npos) << ran;
  }
}

TEST_F(ClaudeCodeCheck, every_run_has_an_empty_private_folder_of_its_own) {
  write_program(root_ / "bin", "claude", fake_claude);
  const auto runs = root_ / "runs";
  env_.set("FAKE_VERSION", "2.1.358").set("FAKE_AUTH", R"({"loggedIn":true})");
  env_.set("FAKE_RUNS", runs.string());
  ASSERT_TRUE(find_claude_code());
  ASSERT_TRUE(find_claude_code());
  // "<arguments> | <folder> | <entries> | <mode>", one line a run.
  std::vector<std::string> folders;
  std::istringstream lines(read_text(runs));
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    const auto first = line.find(" | ");
    const auto second = line.find(" | ", first + 3);
    const auto third = line.find(" | ", second + 3);
    const std::filesystem::path folder = line.substr(first + 3, second - first - 3);
    EXPECT_NE(folder, std::filesystem::current_path());
    EXPECT_EQ(line.substr(second + 3, third - second - 3), "0");
    EXPECT_EQ(line.substr(third + 3), "700");
    EXPECT_FALSE(std::filesystem::exists(folder));  // removed after its run
    folders.push_back(folder.string());
  }
  ASSERT_EQ(folders.size(), 4u);
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(std::unique(folders.begin(), folders.end()), folders.end());
}

TEST_F(ClaudeCodeCheck, path_wins_over_the_install_folders_and_a_folder_is_passed_over) {
  env_.set("FAKE_VERSION", "2.1.94").set("FAKE_AUTH", R"({"loggedIn":true})");
  const auto installed = write_program(root_ / "profile" / ".local" / "bin", "claude", fake_claude);
  std::filesystem::create_directories(root_ / "bin" / "claude");
  ASSERT_TRUE(find_claude_code());
  EXPECT_EQ(find_claude_code()->path, installed);

  std::filesystem::remove(root_ / "bin" / "claude");
  const auto on_path = write_program(root_ / "bin", "claude", fake_claude);
  EXPECT_EQ(find_claude_code()->path, on_path);
}

TEST_F(ClaudeCodeCheck, a_missing_program_is_told_from_one_installed_only_through_npm) {
  const auto missing = find_claude_code();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(
      missing.error().starts_with("Claude Code isn't installed on this computer. Install it ("))
      << missing.error();
  EXPECT_TRUE(
      missing.error().ends_with("), sign in once in a terminal, then send your message again."));

  write_program(root_ / "bin", "claude.cmd", fake_claude);
  const auto npm_only = find_claude_code();
  ASSERT_FALSE(npm_only);
  EXPECT_TRUE(npm_only.error().starts_with(
      "Claude Code is installed only as npm's claude.cmd, which Corvella can't run. Install the "
      "native Claude Code ("))
      << npm_only.error();
}

TEST_F(ClaudeCodeCheck, a_program_that_never_answers_is_ended_with_its_group) {
  write_program(root_ / "bin", "claude", "echo $$ > \"$GROUP_FILE\"\nsleep 100 &\nsleep 100");
  env_.set("GROUP_FILE", (root_ / "group").string());
  const auto checked = detail::find_claude_code_within(std::chrono::milliseconds(300));
  EXPECT_EQ(checked,
            Checked(std::unexpected(std::string(
                "Claude Code stopped unexpectedly.\nit didn't answer within 15 seconds"))));
  const pid_t group = std::stoi(read_text(root_ / "group"));
  EXPECT_TRUE(cli_test::group_gone(group));
}

TEST(SpawnCli, gives_the_trimmed_standard_output_whatever_the_exit) {
  const auto dir = test_support::scratch_folder("cli-run");
  test_support::ScopedEnv env("CLAUDECODE", "1");
  struct Case {
    const char* name;
    std::string body;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"unicode white space trimmed", R"(printf '\342\200\203 \t v1.2 \n\302\240')", "v1.2"},
      {"invalid UTF-8 replaced", R"(printf 'a\377b')",
       "a\xEF\xBF\xBD"
       "b"},
      {"a failure's output is used", "echo partial; echo 'bad flag' >&2; exit 2", "partial"},
      {"an empty input", "cat; echo done", "done"},
      {"without CLAUDECODE", "echo \"${CLAUDECODE-unset}\"", "unset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto program = write_program(dir, "tool", c.body);
    EXPECT_EQ(spawn_cli(program, {}, "Tool stopped."), c.output);
  }
  EXPECT_EQ(spawn_cli(dir / "none", {"--version"}, "Tool stopped."),
            std::unexpected("Tool stopped.\nrunning " + (dir / "none").string() +
                            ": No such file or directory"));
}

// Busy processes on one processor with the calling thread, whose children run there too: a
// machine loaded for what the thread starts. Ended when dropped.
class OneBusyProcessor {
 public:
  // `processors`: this one and the next ones this process may run on (from the first again).
  explicit OneBusyProcessor(int busy, int processors = 1) {
    ::sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    const int first = ::sched_getcpu();
    CPU_SET(first, &one);
    for (int k = 1, taken = 1; k < CPU_SETSIZE && taken < processors; ++k) {
      const int cpu = (first + k) % CPU_SETSIZE;
      if (CPU_ISSET(cpu, &before_)) CPU_SET(cpu, &one), ++taken;
    }
    ::sched_setaffinity(0, sizeof one, &one);
    for (int k = 0; k < busy; ++k) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        for (;;)
          asm volatile("" ::: "memory");
      }
      if (pid > 0) busy_.push_back(pid);
    }
  }
  ~OneBusyProcessor() {
    for (const pid_t pid : busy_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::sched_setaffinity(0, sizeof before_, &before_);
  }

 private:
  cpu_set_t before_{};
  std::vector<pid_t> busy_;
};

// The longest time one thread of process group `group` waited for a processor, in nanoseconds,
// as the kernel counts it (the second figure of each thread's /proc schedstat).
std::int64_t longest_thread_wait_in_group(pid_t group) {
  std::int64_t longest = 0;
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = process.path().filename().string();
    if (pid.empty() ||
        !std::all_of(pid.begin(), pid.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      continue;
    std::ifstream stat(process.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid pgrp ...": the name may hold spaces; the fields follow its ")".
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    long parent = 0, pgrp = 0;
    if (!(fields >> state >> parent >> pgrp) || pgrp != group) continue;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(process.path() / "task", error)) {
      std::ifstream schedstat(task.path() / "schedstat");
      std::int64_t on_processor = 0, waited = 0;
      if (schedstat >> on_processor >> waited) longest = std::max(longest, waited);
    }
  }
  return longest;
}

// A check's limit bounds a program that hangs, not one a loaded machine keeps waiting for a
// processor: OpenCode's check, 0.5 s of work on an idle machine, ran past its 15 s on a machine
// that gave it a sixteenth of a processor, and the chat failed with "OpenCode stopped
// unexpectedly. it didn't answer within 15 seconds". Each program here shares one processor
// with four busy processes.
TEST(SpawnCli, the_limit_counts_the_time_the_program_could_run) {
  const auto dir = test_support::scratch_folder("cli-loaded");
  struct Case {
    const char* name;
    std::string body;
    std::chrono::milliseconds limit;
    bool answers;
    std::chrono::milliseconds at_most;  // how long the run may last in all
    int busy = 4;                       // the busy processes beside it
    int processors = 1;                 // the processors they all share
    // Judged by the longest wait of one of its processes the run met (the kernel's figure, read
    // as it ran) rather than by `at_most`: other load on its processors lengthens that wait,
    // and with it the limit, by as much as it takes from the program.
    bool by_longest_wait = false;
  };
  using std::chrono::milliseconds;
  const std::vector<Case> cases = {
      // 0.3 s of work, which one processor shared five ways stretches past 1.5 s.
      {"slow only for want of a processor",
       "exec python3 -c 'import time\nwhile time.process_time() < 0.3: pass\nprint(\"done\")'",
       milliseconds(1000), true, milliseconds(8000)},
      {"a hang asleep ends at its limit", "sleep 30", milliseconds(400), false, milliseconds(2000)},
      {"a hang that works ends within its limit's stretch", "exec python3 -c 'while True: pass'",
       milliseconds(400), false, milliseconds(400 * run_limit_stretch + 1000)},
      // Eight processes on four processors, each waiting half the time: the program waited half
      // its time, not four times it (their waits added up, which reached the whole stretch, 8 s),
      // and ends at about twice its limit; other load on the four takes it up to 5 s at load 55,
      // and 7.7 s beside 32 busy processes at load 90, where each of its processes waited most
      // of the time: it ends at its limit and the longest of their waits (their sum, about eight
      // times it, is the fault), or at the whole stretch where one process's wait reaches that.
      {"a hang of eight busy processes ends well before its limit's whole stretch",
       "for k in 1 2 3 4 5 6 7 8; do sh -c 'while :; do :; done' & done; wait", milliseconds(1000),
       false, milliseconds(6000), 0, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto program = write_program(dir, "tool", c.body);
    std::expected<std::string, std::string> run;
    const auto started = std::chrono::steady_clock::now();
    // The longest wait for a processor of one of the run's processes, read while it runs.
    std::atomic<pid_t> group{0};
    std::atomic<bool> ended{false};
    std::atomic<std::int64_t> longest_wait_ns{0};
    std::thread reader;
    if (c.by_longest_wait) {
      reader = std::thread([&] {
        while (!ended.load()) {
          if (const pid_t g = group.load(); g > 0) {
            const std::int64_t waited = longest_thread_wait_in_group(g);
            if (waited > longest_wait_ns.load()) longest_wait_ns.store(waited);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      });
    }
    {
      OneBusyProcessor loaded(c.busy, c.processors);
      run = detail::spawn_cli_within(program, {}, "Tool stopped.", c.limit, std::nullopt,
                                     [&](pid_t pid) { group.store(pid); });
    }
    const auto took = std::chrono::steady_clock::now() - started;
    ended.store(true);
    if (reader.joinable()) reader.join();
    if (c.answers) {
      EXPECT_TRUE(run && *run == "done") << (run ? *run : run.error());
    } else {
      EXPECT_EQ(run,
                std::unexpected(std::string("Tool stopped.\nit didn't answer within 15 seconds")));
    }
    if (c.by_longest_wait) {
      // The limit ends once its own length and the longest wait have passed: judged by that
      // wait as it stood at the end (the waits added up end it at the whole stretch, long after).
      const auto longest = std::chrono::nanoseconds(longest_wait_ns.load());
      const auto bound = std::min<std::chrono::nanoseconds>(
          c.limit + longest + milliseconds(1000), c.limit * run_limit_stretch + milliseconds(1000));
      EXPECT_LT(took, bound) << "the longest wait of one of its processes: "
                             << std::chrono::duration_cast<milliseconds>(longest).count() << " ms";
    } else {
      EXPECT_LT(took, c.at_most);
    }
  }
}

// A deadline follows a group that had waited for a processor long before (an agent that ran
// through a loaded afternoon): only what it waits from then on stretches the limit.
TEST(RunDeadline, what_a_group_waited_before_it_is_followed_stretches_nothing) {
  pid_t group = -1;
  {
    OneBusyProcessor loaded(4);
    group = ::fork();
    if (group == 0) {
      ::setpgid(0, 0);
      for (;;)
        asm volatile("" ::: "memory");
    }
    ASSERT_GT(group, 0);
    ::setpgid(group, group);
    // A second of a processor shared five ways: the group waits most of it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until ||
           corvella_system::group_run_queue_wait(group) < std::chrono::milliseconds(300))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Stopped, it waits no more.
    ::kill(group, SIGSTOP);
  }
  RunDeadline deadline(std::chrono::milliseconds(100));
  deadline.follow(group);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::chrono::milliseconds left = deadline.left();
  ::kill(group, SIGKILL);
  ::waitpid(group, nullptr, 0);
  EXPECT_EQ(left.count(), 0);
}

TEST(VersionFloor, versions_are_compared_number_by_number) {
  struct Case {
    const char* version;
    const char* floor;
    bool below;
  };
  const std::vector<Case> cases = {
      {"2.0.0", "2.1.40", true},
      {"2.1.39", "2.1.40", true},
      {"2.1.40", "2.1.40", false},
      {"2.1.358", "2.1.40", false},
      {"2.10", "2.9.9", false},
      {"0.46.0", "0.96.0", true},
      {"0.177.3", "0.96.0", false},
      {"0.0.382", "0.0.423", true},
      {"1.0.102", "0.0.423", false},
      {"1.0.0", "1.1.53", true},
      {"1.19.5", "1.1.53", false},
      {"v1.1", "1.1.53", true},
      {"2.1.40-beta.1", "2.1.40", false},
      {"2", "2.0.0", false},
      {"1.", "1.0.1", true},
      // Nothing known to be old.
      {"", "2.1.40", false},
      {"unknown", "2.1.40", false},
      {"(Claude)", "2.1.40", false},
      {"99999999999999999999999", "1.0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(version_below(c.version, c.floor), c.below) << c.version << " < " << c.floor;
  }
  EXPECT_EQ(too_old_text("Codex", "0.46.0", "npm install -g @openai/codex@latest"),
            "Codex 0.46.0 is too old for Corvella: update it with npm install -g "
            "@openai/codex@latest.");
}

TEST(VersionToken, is_the_named_lines_version_else_a_lone_one_else_the_first) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      // What the programs print.
      {"2.1.358 (Claude Code)\n", "2.1.358"},
      {"codex-cli 0.177.3", "0.177.3"},
      {"GitHub Copilot CLI 1.0.102.\nRun 'copilot update' to check for updates.", "1.0.102"},
      {"1.19.5\n", "1.19.5"},
      {"opencode v1.4.2\n", "1.4.2"},
      // A banner before the version, a version with a suffix, leading "v"s, trailing stops.
      {"Welcome!\nUpdate available\n2.0.0 (Claude Code)", "2.0.0"},
      {"tool 2.1.40-beta.1+abc, built today", "2.1.40-beta.1+abc"},
      {"  vv2.0 ", "2.0"},
      {"  v0.0.9..  ", "0.0.9"},
      {"1.2.3\r\nmore", "1.2.3"},
      {"a\u3000 1.2\u00a0b", "1.2"},
      // Nothing version-shaped: refused, never taken for new.
      {"", std::nullopt},
      {"   \n", std::nullopt},
      {"unknown", std::nullopt},
      {"Claude Code 2 (Claude)", std::nullopt},
      {"v.1.2", std::nullopt},
      {"1.", std::nullopt},
      {"x1.2", std::nullopt},
  };
  for (const auto& [output, version] : cases)
    EXPECT_EQ(version_token(output), version) << output;
  // A launcher's line before the program's own: the line that names the program, or the version
  // alone on its line, comes first.
  struct Named {
    std::string output;
    std::string_view name;
    std::optional<std::string> version;
  };
  const std::vector<Named> named = {
      {"Now using node v18.17.0 (npm v9.6.7)\n2.0.0 (Claude Code)\n", "Claude Code", "2.0.0"},
      {"Now using node v18.17.0 (npm v9.6.7)\n1.2.27\n", "opencode", "1.2.27"},
      {"Now using node v18.17.0 (npm v9.6.7)\ncodex-cli 0.46.0", "codex", "0.46.0"},
      {"Now using node v18.17.0 (npm v9.6.7)\nGitHub Copilot CLI 1.0.102.", "copilot", "1.0.102"},
      {"Now using node v18.17.0 (npm v9.6.7)", "opencode", "18.17.0"},
      {"CLAUDE CODE 2.1.0 ready\n3.0.0", "claude code", "2.1.0"},
      {"claude code, no version\nnothing", "Claude Code", std::nullopt},
  };
  for (const Named& c : named) {
    const std::string_view names[] = {c.name};
    EXPECT_EQ(version_token(c.output, names), c.version) << c.output;
  }
  EXPECT_EQ(unreadable_version_text("Codex stopped unexpectedly.", "odd\nmore"),
            "Codex stopped unexpectedly.\nits version couldn't be read: odd");
}

TEST(CheckFolder, is_empty_private_and_gone_once_dropped) {
  std::filesystem::path kept;
  {
    auto folder = CheckFolder::make();
    ASSERT_TRUE(folder) << folder.error();
    kept = folder->path();
    EXPECT_TRUE(std::filesystem::is_empty(kept));
    EXPECT_EQ(std::filesystem::status(kept).permissions(), std::filesystem::perms::owner_all);
    cli_test::write_program(kept / "left" / "deep", "file", "");
    CheckFolder moved = std::move(*folder);
    EXPECT_EQ(moved.path(), kept);
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_FALSE(CheckFolder::make("/nonexistent-folder/below"));
}

// A program writes its temporary files (OpenCode a 4 MiB library at each start) in a folder of its
// run's own under the runtime folder, gone once the run ends; a start first removes what the runs
// of a host that is gone left, never a live host's folder nor what a link names.
TEST(ProgramTempFolder, a_run_leaves_nothing_and_a_gone_hosts_folders_are_removed) {
  namespace fs = std::filesystem;
  const auto dir = test_support::scratch_folder("cli-temp");
  const fs::path runtime = dir / "run";
  fs::create_directories(runtime);
  test_support::ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
  // A process id that is gone: a child's, reaped.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const fs::path gone_folder = runtime / fmt::format("corvella-tmp-{}-aaaaaa", gone);
  const fs::path live_folder = runtime / fmt::format("corvella-tmp-{}-bbbbbb", ::getppid());
  const fs::path kept_elsewhere = dir / "elsewhere";
  const fs::path linked = runtime / fmt::format("corvella-tmp-{}-cccccc", gone);
  for (const fs::path& folder : {gone_folder, live_folder, kept_elsewhere})
    cli_test::write_program(folder, ".left-00000000.so", "");
  fs::create_directory_symlink(kept_elsewhere, linked);

  const auto program =
      write_program(dir, "tool", R"(printf x > "$TMPDIR/.lib.so"; echo "$TMPDIR")");
  auto run = spawn_cli(program, {}, "Tool stopped.");
  ASSERT_TRUE(run) << run.error();
  const fs::path used(*run);
  EXPECT_EQ(used.parent_path(), runtime);
  EXPECT_TRUE(used.filename().string().starts_with(fmt::format("corvella-tmp-{}-", ::getpid())))
      << *run;
  EXPECT_FALSE(fs::exists(used)) << "the run's folder is removed with what it wrote";
  EXPECT_FALSE(fs::exists(gone_folder)) << "the gone host's folder is removed";
  EXPECT_TRUE(fs::exists(live_folder / ".left-00000000.so")) << "a live host's folder is kept";
  EXPECT_TRUE(fs::exists(kept_elsewhere / ".left-00000000.so")) << "a link's target is kept";
}

TEST(AgentStatusLine, names_the_address_and_the_capitalised_plan) {
  struct Case {
    std::string email;
    std::string plan;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a@b.c", "pro", "Found Codex 0.5, signed in as a@b.c (Pro)."},
      {"a@b.c", "", "Found Codex 0.5, signed in as a@b.c."},
      {"", "team plan", "Found Codex 0.5, signed in (Team plan)."},
      {"", "", "Found Codex 0.5, signed in."},
      {"",
       "\xC3\x9F"
       "tier",
       "Found Codex 0.5, signed in (SStier)."},
      {"", "\xC3\xA9lite", "Found Codex 0.5, signed in (\xC3\x89lite)."},
      {"", "1st", "Found Codex 0.5, signed in (1st)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(agent_status_line("Codex", "0.5", c.email, c.plan), c.line);
  }
}

}  // namespace
}  // namespace corvella::agent::harness::transport::cli
