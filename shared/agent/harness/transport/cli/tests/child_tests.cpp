/*
 * Starts real shell programs with spawn_agent_process and checks what they see, how a failed start
 * is told, and that dropping a child ends its whole process group. Coroutines go through the
 * fixture's run, because starting a child needs an async runtime on the calling thread. The last
 * test starts nothing: it checks the variables environment_with_temp hands to a program, above all
 * the compile cache folder that several starts share.
 */
#include "agent/harness/transport/cli/child.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/harness/transport/cli/json_lines.h"
#include "child_fixture.h"
#include "scoped_env.h"

namespace corvella::agent::harness::transport::cli {
namespace {

using cli_test::write_program;

class AgentChildTest : public cli_test::ChildTest {};

// Starts `program` on the runtime and reads the JSON lines it writes until its output ends.
asio::awaitable<std::vector<json::Value>> lines_of(std::filesystem::path program,
                                                   std::filesystem::path working_folder,
                                                   std::vector<ChildVariable> variables) {
  auto child = spawn_agent_process(program, {}, working_folder, variables, "Agent", {},
                                   "Agent stopped unexpectedly.");
  std::vector<json::Value> lines;
  if (!child) {
    // A failed start comes back as one string value, so a test can compare it like a line of
    // output.
    lines.emplace_back(child.error());
    co_return lines;
  }
  while (auto line = co_await read_child_line(*child))
    lines.push_back(std::move(*line));
  co_return lines;
}

TEST_F(AgentChildTest, a_child_works_in_the_given_folder_with_the_given_variables) {
  const auto dir = folder("environment");
  const auto work = dir / "chat";
  std::filesystem::create_directories(work);
  // The program writes three JSON strings: its folder, three variables joined by "|", and the
  // number of its arguments. "${X-unset}" gives "unset" only for a variable that is absent, so an
  // empty one would show as empty.
  const auto program = write_program(dir, "agent", R"sh(printf '"%s"\n' "$(pwd)"
printf '"%s"\n' "${CLAUDECODE-unset}|${GIVEN-unset}|${INHERITED-unset}"
printf '"%s"\n' "$#")sh");
  struct Case {
    const char* name;
    std::vector<ChildVariable> variables;
    std::string seen;
  };
  const std::vector<Case> cases = {
      {"inherited, without CLAUDECODE", {}, "unset|unset|from-addin"},
      {"given ones added", {{"GIVEN", "1"}}, "unset|1|from-addin"},
      {"a given one replaces an inherited one", {{"INHERITED", "given"}}, "unset|unset|given"},
      {"the later of two given ones wins", {{"GIVEN", "1"}, {"GIVEN", "2"}}, "unset|2|from-addin"},
      {"a given CLAUDECODE is kept", {{"CLAUDECODE", "yes"}}, "yes|unset|from-addin"},
  };
  // Set in the test's own process, from which the child inherits: CLAUDECODE is "1" here, and
  // "unset" in the child shows it was taken out.
  test_support::ScopedEnv env{{"CLAUDECODE", "1"}, {"INHERITED", "from-addin"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = run(lines_of(program, work, c.variables));
    ASSERT_EQ(lines.size(), 3u) << json::write(json::Value(lines));
    EXPECT_EQ(lines[0], std::filesystem::canonical(work).string());
    EXPECT_EQ(lines[1], c.seen);
    EXPECT_EQ(lines[2], "0");
  }
}

TEST_F(AgentChildTest, a_child_that_cannot_start_fails_with_the_starting_text) {
  const auto dir = folder("missing");
  std::filesystem::create_directories(dir);
  auto missing = run(lines_of("/nonexistent/agent", dir, {}));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0],
            "Agent stopped unexpectedly.\nstarting /nonexistent/agent: No such file or directory");

  // Called straight on the test's thread, which has no runtime: the program exists, yet the start
  // fails with an error value.
  auto outside = spawn_agent_process("/bin/true", {}, dir, {}, "Agent", {}, "Agent stopped.");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "Agent stopped.\nstarting /bin/true: no async runtime on this thread");
}

// The drop is the end of this coroutine, where the local `child` is destroyed. Its process id is
// copied out before that, and callers use it as the id of the group.
asio::awaitable<pid_t> start_and_drop(std::filesystem::path program, std::filesystem::path work) {
  auto child = spawn_agent_process(program, {}, work, {}, "Agent", {}, "Agent stopped.");
  if (!child) throw std::runtime_error(child.error());
  // The child has started what it starts once it has said so.
  auto ready = co_await read_child_line(*child);
  if (!ready) throw std::runtime_error("the child said nothing");
  co_return child->child.pid();
}

TEST_F(AgentChildTest, after_a_drop_no_process_of_the_group_remains) {
  const auto dir = folder("drop");
  struct Case {
    const char* name;
    std::string body;
    bool sees_its_input_end;
  };
  // In the first case cat returns once the input ends, so the marker is written, but the sleeping
  // helper has to be ended separately. In the second the shell becomes a sleep that never reads
  // its input, so no marker appears and the group has to be ended from outside.
  const std::vector<Case> cases = {
      {"ends at the end of its input, leaving a helper behind",
       "sleep 100 &\necho '{}'\ncat >/dev/null\necho ended >marker", true},
      {"ignores the end of its input", "sleep 100 &\necho '{}'\nexec sleep 100", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share a folder, and a marker left by the first would look like the second one's.
    std::filesystem::remove(dir / "marker");
    const auto program = write_program(dir, "agent", c.body);
    const pid_t group = run(start_and_drop(program, dir));
    // Waits at most five seconds, far less than the sleeps of 100, so a group that is gone was
    // ended and didn't just run out. It also comes before the marker is looked for, when nothing
    // can write it any more.
    EXPECT_TRUE(cli_test::group_gone(group));
    EXPECT_EQ(std::filesystem::exists(dir / "marker"), c.sees_its_input_end);
  }
}

TEST_F(AgentChildTest, a_runtime_that_ends_right_after_the_drop_still_ends_the_group) {
  // A harness loop stops its runtime as soon as the chat's loop is over, before the child's end
  // has run on it, and drops it.
  const auto dir = folder("teardown");
  const auto program =
      write_program(dir, "agent", "sleep 100 &\necho '{}'\ncat >/dev/null\necho ended >marker");
  const pid_t group = run(start_and_drop(program, dir));
  runtime_->context().stop();
  runtime_.reset();
  EXPECT_TRUE(cli_test::group_gone(group));
  // The marker shows that the program saw its input end and had time to act on it, although the
  // runtime was already stopped.
  EXPECT_TRUE(std::filesystem::exists(dir / "marker"));
}

}  // namespace
}  // namespace corvella::agent::harness::transport::cli

namespace corvella::agent::harness::transport::cli {
namespace {

// Two starts, each with a fresh TMPDIR, share one compile cache folder, one of the host's
// temporary folders (so it goes as they go); a caller's own choice is kept; another runtime
// folder, or the folder gone, makes a new one there and the old one goes.
TEST(AgentChildEnvironment, node_keeps_its_compile_cache_for_the_hosts_run) {
  // mkdtemp writes the folder's final name over the X's, so the pattern has to be a writable
  // array.
  const auto runtime_folder = [] {
    char pattern[] = "/tmp/corvella-node-cache-test-XXXXXX";
    EXPECT_NE(::mkdtemp(pattern), nullptr);
    return std::filesystem::path(pattern);
  };
  // Collects every match, so that a variable given twice shows up as two entries. The 19 is the
  // length of "NODE_COMPILE_CACHE=".
  const auto cache_of = [](const std::vector<std::string>& entries) {
    std::vector<std::string> found;
    for (const std::string& entry : entries)
      if (entry.starts_with("NODE_COMPILE_CACHE=")) found.push_back(entry.substr(19));
    return found;
  };
  const std::filesystem::path first_runtime = runtime_folder();
  std::vector<std::string> caches;
  {
    const test_support::ScopedEnv env("XDG_RUNTIME_DIR", first_runtime.string());
    std::vector<std::string> temps;
    for (int start = 0; start < 2; ++start) {
      auto temp = program_temp_folder();
      ASSERT_TRUE(temp) << temp.error();
      const std::vector<std::string> cache = cache_of(environment_with_temp({"A=1"}, *temp));
      ASSERT_EQ(cache.size(), 1U);
      caches.push_back(cache[0]);
      temps.push_back(temp->path().string());
    }
    EXPECT_NE(temps[0], temps[1]);
    EXPECT_EQ(caches[0], caches[1]);
    const std::filesystem::path cache(caches[0]);
    EXPECT_EQ(cache.parent_path(), first_runtime);
    EXPECT_TRUE(
        cache.filename().native().starts_with("corvella-tmp-" + std::to_string(::getpid()) + "-"));
    // Only the owner may read, write or enter the folder; group and others have no rights at all.
    EXPECT_EQ(std::filesystem::status(cache).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    auto temp = program_temp_folder();
    ASSERT_TRUE(temp);
    // The whole list is compared, so the caller's entry must be kept and no second one added
    // beside it.
    EXPECT_EQ(cache_of(environment_with_temp({"NODE_COMPILE_CACHE=/mine"}, *temp)),
              std::vector<std::string>{"/mine"});
    // The program's own temporary folder, whichever variable its runtime reads it from.
    std::vector<std::string> temporary;
    for (const std::string& entry :
         environment_with_temp({"TMPDIR=/tmp", "A=1", "BUN_TMPDIR=/tmp"}, *temp))
      if (entry.starts_with("TMPDIR=") || entry.starts_with("BUN_TMPDIR="))
        temporary.push_back(entry);
    // Both given values are replaced where they stand, and the comparison would also catch an
    // added duplicate.
    EXPECT_EQ(temporary, (std::vector<std::string>{"TMPDIR=" + temp->path().string(),
                                                   "BUN_TMPDIR=" + temp->path().string()}));
    // The folder removed under it: a new one.
    std::filesystem::remove_all(cache);
    const std::vector<std::string> again = cache_of(environment_with_temp({}, *temp));
    ASSERT_EQ(again.size(), 1U);
    EXPECT_NE(again[0], caches[0]);
    // The folder has been created by now, not just named in the variable.
    EXPECT_TRUE(std::filesystem::is_directory(again[0]));
    caches.push_back(again[0]);
  }
  const std::filesystem::path second_runtime = runtime_folder();
  {
    const test_support::ScopedEnv env("XDG_RUNTIME_DIR", second_runtime.string());
    auto temp = program_temp_folder();
    ASSERT_TRUE(temp);
    const std::vector<std::string> moved = cache_of(environment_with_temp({}, *temp));
    ASSERT_EQ(moved.size(), 1U);
    EXPECT_EQ(std::filesystem::path(moved[0]).parent_path(), second_runtime);
    // The last entry is the folder made after the removal above; the first was already deleted by
    // hand and would prove nothing here.
    EXPECT_FALSE(std::filesystem::exists(caches.back())) << "the old one was left";
  }
  // With an error code remove_all doesn't throw, so a failed cleanup can't fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(first_runtime, ignored);
  std::filesystem::remove_all(second_runtime, ignored);
}

}  // namespace
}  // namespace corvella::agent::harness::transport::cli
