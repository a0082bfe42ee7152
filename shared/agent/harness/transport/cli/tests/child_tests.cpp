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

  auto outside = spawn_agent_process("/bin/true", {}, dir, {}, "Agent", {}, "Agent stopped.");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "Agent stopped.\nstarting /bin/true: no async runtime on this thread");
}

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
  const std::vector<Case> cases = {
      {"ends at the end of its input, leaving a helper behind",
       "sleep 100 &\necho '{}'\ncat >/dev/null\necho ended >marker", true},
      {"ignores the end of its input", "sleep 100 &\necho '{}'\nexec sleep 100", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "marker");
    const auto program = write_program(dir, "agent", c.body);
    const pid_t group = run(start_and_drop(program, dir));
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
  EXPECT_TRUE(std::filesystem::exists(dir / "marker"));
}

}  // namespace
}  // namespace corvella::agent::harness::transport::cli
