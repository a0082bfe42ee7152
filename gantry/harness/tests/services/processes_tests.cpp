/*
 * Starts real `sh` children through spawn_ledgered_process and checks what they see, what they
 * write, and which groups the ledger file records and ends. A test takes a child from spawn(),
 * polls its output channel through all_output() or a loop of its own, and looks processes up in
 * /proc with alive(). The ledger is state of the whole test process, so tests that need one start
 * it in their own folder, and the environment check reports a problem if one is already there.
 * Waits on output or on a process's end have a time limit, so a stuck child mostly shows up as a
 * failed check.
 */
#include "gantry/processes/processes.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "services_support.h"
#include "system/process.h"

namespace {

using gantry_harness::processes::ProcessOutput;
using gantry_harness::processes::ProcessSetup;
using gantry_harness::processes::RunningProcess;
using gantry_harness::processes::SpawnOptions;
using services_test::ScopedEnv;
using services_test::TempDir;
using services_test::write_file;
using Stream = ProcessOutput::Stream;

// Returns the setup by value, so a test can change env_set, wrapper or work_dir for its own child
// alone.
ProcessSetup default_setup() {
  return *gantry_harness::processes::new_processes().setup;
}

// The whole script is one argument of `sh -c`. The error text is evaluated only when the check
// fails, because gtest runs the streamed part in its failure branch.
RunningProcess spawn(const ProcessSetup& setup, const std::string& script,
                     SpawnOptions options = {}) {
  auto process = gantry_harness::processes::spawn_ledgered_process(setup, "sh", {"-c", script},
                                                                   std::move(options));
  EXPECT_TRUE(process.has_value()) << process.error().message();
  return std::move(*process);
}

// Every piece until the channel ends.
std::vector<ProcessOutput> all_output(RunningProcess& process) {
  std::vector<ProcessOutput> pieces;
  // At the deadline the pieces received so far are returned, so a channel that never closes
  // appears in the caller as output that does not match.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    auto piece = process.output().try_recv();
    if (piece) {
      pieces.push_back(std::move(*piece));
      continue;
    }
    // Closed is the only error that ends the loop. Any other means nothing has arrived yet, hence
    // the short sleep and another try.
    if (piece.error() == ecs::RecvError::Closed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pieces;
}

// Joins the pieces, so a caller need not know where the output was cut. Standard error pieces are
// read and dropped.
std::string stdout_text(RunningProcess& process) {
  std::string text;
  for (const ProcessOutput& piece : all_output(process)) {
    if (piece.stream == Stream::Stdout) text += piece.text;
  }
  return text;
}

// A zombie counts as not alive, though its /proc entry exists until it is reaped. The state letter
// stands two places after the last `)`: in `42 (sleep) S 1` that bracket is at index 9 and `S` at
// 11. The search runs from the end because a program name may itself contain brackets or blanks.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    if (!alive(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more look after the limit catches a process that ended during the last sleep.
  return !alive(pid);
}

// A file that can't be opened gives the same empty text as an empty file.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The environment of a child in a run without a ledger.
std::string child_environment_without_a_ledger() {
  if (gantry_harness::processes::process_ledger_path()) return "a ledger was started earlier";
  // These values are set in the parent so that the child's line can show each being dropped or
  // replaced: the prompt setting must turn from 1 into 0.
  ScopedEnv session("GANTRY_SESSION", "s-1");
  ScopedEnv run("GANTRY_RUN", "r");
  ScopedEnv prompt("GIT_TERMINAL_PROMPT", "1");
  ScopedEnv kept("SERVICES_TEST_KEPT", "yes");
  ProcessSetup setup = default_setup();
  // SERVICES_TEST_KEPT is both inherited and in env_set, which shows that env_set wins.
  setup.env_set = {{"SERVICES_TEST_SET", "a"}, {"SERVICES_TEST_KEPT", "replaced"}};
  // `${NAME-unset}` prints `unset` only for a variable that does not exist. One that was merely
  // emptied would print nothing, so the two can be told apart.
  RunningProcess child =
      spawn(setup,
            "echo \"${GANTRY_SESSION-unset} ${GANTRY_RUN-unset} $GIT_TERMINAL_PROMPT "
            "$SERVICES_TEST_SET $SERVICES_TEST_KEPT ${GANTRY_PROCESS_LEDGER-unset}\"");
  std::string got = stdout_text(child);
  return got == "unset unset 0 a replaced unset\n" ? std::string() : "the child saw: " + got;
}

// The ledger, once started, stays for the process, so this runs in a fresh run of this test alone,
// whatever ran before it.
TEST(ChildEnvironment, drops_the_run_variables_and_sets_the_fixed_ones) {
  // This style executes the test binary again. A plain fork would inherit a ledger started by an
  // earlier test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block has to leave through _Exit, since returning from it fails the check. The empty
  // pattern accepts whatever is on standard error, so the exit code alone decides.
  EXPECT_EXIT(
      {
        std::string problems = child_environment_without_a_ledger();
        std::fputs(problems.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SpawnLedgeredProcess, cuts_output_into_lines_and_long_pieces) {
  // Longer than one piece may be: 70000 bytes arrive as 65536 and then 4464.
  const std::string long_run(70000, 'x');
  // With 65535 bytes in front, a cut at 65536 would split the two-byte character that follows. The
  // first piece must therefore stop one byte early and leave the character whole for the second.
  const std::string before_char(65535, 'y');
  struct Case {
    const char* what;
    std::string script;
    bool merge;
    std::vector<ProcessOutput> expected;
  };
  // A line keeps its line break, and a last piece without one is still delivered when the output
  // ends. The byte 0xFF is not valid UTF-8 and arrives as the three bytes of U+FFFD.
  const Case cases[] = {
      {"a line and a rest",
       "printf 'a\\nb'",
       false,
       {{Stream::Stdout, "a\n"}, {Stream::Stdout, "b"}}},
      {"a long line",
       "head -c 70000 /dev/zero | tr '\\0' x",
       false,
       {{Stream::Stdout, long_run.substr(0, 65536)}, {Stream::Stdout, long_run.substr(65536)}}},
      {"a character across the cut",
       "head -c 65535 /dev/zero | tr '\\0' y; printf '\\303\\251'",
       false,
       {{Stream::Stdout, before_char}, {Stream::Stdout, "\xC3\xA9"}}},
      {"invalid bytes", "printf 'a\\377\\n'", false, {{Stream::Stdout, "a\xEF\xBF\xBD\n"}}},
      {"standard error apart",
       "echo out; echo err >&2",
       false,
       {{Stream::Stdout, "out\n"}, {Stream::Stderr, "err\n"}}},
      {"merged in pipe order",
       "echo one; echo two >&2; echo three",
       true,
       {{Stream::Stdout, "one\n"}, {Stream::Stdout, "two\n"}, {Stream::Stdout, "three\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningProcess child = spawn(default_setup(), c.script, {.merge_output = c.merge});
    auto pieces = all_output(child);
    // The stable partition keeps the order within each stream. Merged pieces are compared exactly
    // as they arrived, because their order is what that case checks.
    if (!c.merge) {
      // The two pipes have no order between them.
      std::stable_partition(pieces.begin(), pieces.end(),
                            [](const ProcessOutput& p) { return p.stream == Stream::Stdout; });
    }
    EXPECT_EQ(pieces, c.expected);
  }
}

TEST(SpawnLedgeredProcess, feeds_input_wraps_and_starts_in_the_folder) {
  TempDir dir;
  ProcessSetup setup = default_setup();
  // The wrapper goes in front of the program, so `env` sets the variable and then runs `sh`, which
  // prints the 1.
  setup.wrapper = {"env", "SERVICES_WRAPPED=1"};
  setup.work_dir = dir.path();
  // `cat` ends only at the end of its input, so the child finishes only if its input is closed
  // after the text.
  RunningProcess child =
      spawn(setup, "pwd; echo $SERVICES_WRAPPED; cat", {.input = std::string("typed\n")});
  // The path is made canonical because the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(stdout_text(child), std::filesystem::canonical(dir.path()).string() + "\n1\ntyped\n");
  EXPECT_TRUE(child.wait().has_value());

  // A program that does not exist is an error of the spawn itself, with no child to wait for.
  auto missing = gantry_harness::processes::spawn_ledgered_process(default_setup(),
                                                                   "/nonexistent/program", {}, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(ProcessLedger, records_children_ascending_until_their_handles_go) {
  TempDir run;
  const auto groups = run.path() / "groups";
  gantry_harness::processes::start_process_ledger(run.path());
  EXPECT_EQ(gantry_harness::processes::process_ledger_path(), groups);
  EXPECT_EQ(read_file(groups), "");

  // `exec` puts the sleep in the shell's own process, under the recorded id. The pointer lets the
  // test release this handle while the other child still runs.
  auto first = std::make_unique<RunningProcess>(spawn(default_setup(), "exec sleep 30"));
  RunningProcess second = spawn(default_setup(), "echo $GANTRY_PROCESS_LEDGER; exec sleep 30");
  std::vector<pid_t> ids{first->id(), second.id()};
  // Ids can wrap round, so the later child may have the smaller one. With 900 and then 120 the
  // file must read 120, 900.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(read_file(groups), std::to_string(ids[0]) + "\n" + std::to_string(ids[1]) + "\n");
  // Takes only the first piece, for about four seconds at most. This child sleeps on with its
  // output open, so all_output() would wait for its full limit.
  auto piece = [&] {
    for (int i = 0; i < 2000; ++i) {
      if (auto got = second.output().try_recv()) return got->text;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::string();
  }();
  EXPECT_EQ(piece, groups.string() + "\n");

  // The id is kept first, because the handle is gone after the reset.
  const pid_t released = first->id();
  first.reset();  // ends the child's group and forgets it
  // Checked without waiting: the child must have ended by the time the reset returns.
  EXPECT_FALSE(alive(released));
  EXPECT_EQ(read_file(groups), std::to_string(second.id()) + "\n");
  EXPECT_FALSE(std::filesystem::exists(run.path() / "groups.tmp"));

  // A child that has ended but left a process running in its group: the release ends that too.
  auto parent = std::make_unique<RunningProcess>(spawn(default_setup(), "sleep 30 & echo $!"));
  pid_t left = 0;
  for (int i = 0; i < 2000 && left == 0; ++i) {
    // `$!` is the id of the background sleep. stoi stops at the line break, and a nonzero id ends
    // the loop.
    if (auto got = parent->output().try_recv()) left = std::stoi(got->text);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GT(left, 0);
  EXPECT_TRUE(ends_within(parent->id(), std::chrono::seconds(5)));  // a zombie until released
  // Shows that the sleep outlived its shell. Without this the check after the release would prove
  // nothing.
  EXPECT_TRUE(alive(left));
  parent.reset();
  // The sleep is not a direct child of the test, which can't wait for it and so polls.
  EXPECT_TRUE(ends_within(left, std::chrono::seconds(5)));
  EXPECT_EQ(read_file(groups), std::to_string(second.id()) + "\n");
}

TEST(KillRecordedGroups, ends_this_runs_groups_and_leaves_other_processes_alone) {
  TempDir run;
  gantry_harness::processes::start_process_ledger(run.path());
  // A child of this run with a grandchild in its group.
  RunningProcess child = spawn(default_setup(), "sleep 30 & echo $!; wait");
  // The shell's final `wait` keeps the group leader running, so both it and its grandchild are
  // there to be killed.
  pid_t grandchild = 0;
  for (int i = 0; i < 2000 && grandchild == 0; ++i) {
    if (auto got = child.output().try_recv()) grandchild = std::stoi(got->text);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GT(grandchild, 0);

  // A live process of another run, its own group leader, whose id got into this file.
  TempDir other_run;
  auto env = corvella_system::environment_entries();
  // The ledger path in a process's environment is what tells the runs apart here: this one names
  // another run's file.
  env.push_back("GANTRY_PROCESS_LEDGER=" + (other_run.path() / "groups").string());
  corvella_system::SpawnRequest request{.program = "sleep", .args = {"30"}, .env = env};
  auto other = corvella_system::spawn_process(request);
  ASSERT_TRUE(other.has_value());
  // And one without any ledger at all.
  request.env = corvella_system::environment_entries();
  auto unrelated = corvella_system::spawn_process(request);
  ASSERT_TRUE(unrelated.has_value());

  // Replaces the ledger's content with all three ids. Only the first belongs to a process started
  // under this run's ledger, so only its group may be killed.
  write_file(run.path() / "groups", std::to_string(child.id()) + "\n" + std::to_string(*other) +
                                        "\n" + std::to_string(*unrelated) + "\n");
  ASSERT_TRUE(gantry_harness::processes::kill_recorded_groups(run.path()).has_value());
  EXPECT_FALSE(std::filesystem::exists(run.path() / "groups"));

  auto status = child.wait();
  ASSERT_TRUE(status.has_value());
  // wait() gives the raw wait status, so the macros can tell death by SIGKILL from a normal exit.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  EXPECT_TRUE(ends_within(grandchild, std::chrono::seconds(5)));
  EXPECT_TRUE(alive(*other));
  EXPECT_TRUE(alive(*unrelated));
  // These two are held as bare ids with no handle to end them, so they are killed and reaped by
  // hand.
  for (pid_t pid : {*other, *unrelated}) {
    corvella_system::kill_process(pid);
    corvella_system::wait_child(pid);
  }
}

TEST(KillRecordedGroups, skips_what_is_not_an_id_and_reports_an_unreadable_file) {
  TempDir run;
  const auto groups = run.path() / "groups";
  // A run folder without a ledger file is a success with nothing to do.
  EXPECT_TRUE(gantry_harness::processes::kill_recorded_groups(run.path()).has_value());

  // No line here may lead to a kill. Passed to kill() as a negated group, 1 would address every
  // process the caller may signal, and 0 the caller's own group. Such lines are skipped without an
  // error, and the file is still removed.
  write_file(groups, "1\n0\n-5\nabc\n\n+1\r\n");
  EXPECT_TRUE(gantry_harness::processes::kill_recorded_groups(run.path()).has_value());
  EXPECT_FALSE(std::filesystem::exists(groups));

  // One byte that is not valid text refuses the whole file, even though digits precede it, and the
  // file stays.
  write_file(groups, "12\xff\n");
  EXPECT_FALSE(gantry_harness::processes::kill_recorded_groups(run.path()).has_value());
  EXPECT_TRUE(std::filesystem::exists(groups));

  // Put there by a child in place of the file: a pipe nobody writes to and an endless device
  // are refused at once, and left where they are.
  std::filesystem::remove(groups);
  ASSERT_EQ(::mkfifo(groups.c_str(), 0600), 0);
  EXPECT_FALSE(gantry_harness::processes::kill_recorded_groups(run.path()).has_value());
  EXPECT_TRUE(std::filesystem::is_fifo(groups));
  std::filesystem::remove(groups);
  std::filesystem::create_symlink("/dev/zero", groups);
  EXPECT_FALSE(gantry_harness::processes::kill_recorded_groups(run.path()).has_value());
  // is_symlink looks at the link itself, where exists() would follow it to the device.
  EXPECT_TRUE(std::filesystem::is_symlink(groups));
}

}  // namespace
