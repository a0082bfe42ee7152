/*
 * Runs `terminate_sandbox_job` on real shell processes and on records that hold grants alone, then
 * checks what is left. A test puts a pid and some grants in a program record, moves the record
 * into the call, and looks at the processes and the paths taken back. Those paths arrive through a
 * callback into the test's own `Recorded`, which shows their order too.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/grants.h"
#include "sandbox/program.h"

namespace corvella::sandbox {
namespace {

using namespace std::chrono_literals;

// The callback holds `this`, so a copy or move would still write to the first object. `taken_back`
// comes first so that it is built before the table and destroyed after it.
struct Recorded {
  std::vector<std::string> taken_back;
  SandboxGrants table{
      [this](const std::filesystem::path& path) { taken_back.push_back(path.string()); }};
};

pid_t start(const std::string& script) {
  corvella_system::SpawnRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", script};
  request.env = {"PATH=/usr/bin:/bin"};
  auto pid = corvella_system::spawn_process(request);
  EXPECT_TRUE(pid) << pid.error().message();
  return pid.value_or(-1);
}

// Reaps the group's processes that ended as this process's children (the program, and those it
// started, which come to this process as their subreaper) until none of the group is left.
bool group_gone(pid_t group, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    while (::waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    if (corvella_system::processes_in_group(group).empty()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(TerminateSandboxJob, a_program_ignoring_sigterm_ends_with_every_process_it_started) {
  // Once the shell ends, its orphaned sleeps become children of this process, which lets
  // `group_gone` reap them with waitpid.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  Recorded recorded;
  // An ignored signal stays ignored through fork and exec, so both sleeps ignore SIGTERM as well.
  const pid_t pid = start("trap '' TERM; sleep 300 & sleep 300 & wait");
  ASSERT_GT(pid, 1);
  const auto started = std::chrono::steady_clock::now();
  // The group is full at three: the shell and its two sleeps. The trap runs before either sleep
  // starts, so by then it is in force.
  while (corvella_system::processes_in_group(pid).size() < 3 &&
         std::chrono::steady_clock::now() - started < 5s) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(corvella_system::processes_in_group(pid).size(), 3u);
  auto program =
      sandboxed_program(pid, {recorded.table.grant("/w/chat"), recorded.table.grant("/w/fonts")});
  ASSERT_TRUE(program) << program.error().message();

  const auto before = std::chrono::steady_clock::now();
  terminate_sandbox_job(std::move(*program));
  EXPECT_LT(std::chrono::steady_clock::now() - before, sandbox_exit_wait);
  EXPECT_TRUE(group_gone(pid, 2s)) << corvella_system::processes_in_group(pid).size();
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "the program itself was reaped";
  EXPECT_EQ(recorded.taken_back, (std::vector<std::string>{"/w/chat", "/w/fonts"}));
}

TEST(TerminateSandboxJob, a_program_that_already_ended_is_freed_at_once) {
  Recorded recorded;
  const pid_t pid = start("exit 0");
  auto program = sandboxed_program(pid, {recorded.table.grant("/w/a")});
  ASSERT_TRUE(program);
  // A pidfd turns readable when its process ends, but polling doesn't reap it, so the ended child
  // is still there for the call below.
  pollfd ended{program->pidfd.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&ended, 1, 5000), 1);

  const auto before = std::chrono::steady_clock::now();
  terminate_sandbox_job(std::move(*program));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
  // Nothing in this test reaps the child, so -1 (no such child) shows that the call did.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(recorded.taken_back, std::vector<std::string>{"/w/a"});
}

TEST(TerminateSandboxJob, a_record_without_a_program_gives_its_grants_back) {
  Recorded recorded;
  SandboxedProgram program;
  program.grants = {recorded.table.grant("/w/b")};
  terminate_sandbox_job(std::move(program));
  EXPECT_EQ(recorded.taken_back, std::vector<std::string>{"/w/b"});
}

// "/w/shared" goes from two holders to one to none and is taken back at none; "/w/one" has a
// single holder and goes with the first record.
TEST(SandboxGrants, a_path_granted_twice_is_taken_back_with_its_last_holder) {
  Recorded recorded;
  SandboxedProgram first;
  first.grants = {recorded.table.grant("/w/shared"), recorded.table.grant("/w/one")};
  SandboxedProgram second;
  second.grants = {recorded.table.grant("/w/shared")};
  EXPECT_EQ(recorded.table.holders("/w/shared"), 2u);

  terminate_sandbox_job(std::move(first));
  EXPECT_EQ(recorded.taken_back, std::vector<std::string>{"/w/one"});
  EXPECT_EQ(recorded.table.holders("/w/shared"), 1u);
  terminate_sandbox_job(std::move(second));
  EXPECT_EQ(recorded.taken_back, (std::vector<std::string>{"/w/one", "/w/shared"}));
  EXPECT_EQ(recorded.table.holders("/w/shared"), 0u);
}

}  // namespace
}  // namespace corvella::sandbox
