#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/harness/transport/cli/child.h"
#include "child_fixture.h"
#include "scoped_env.h"

namespace corvella::agent::harness::transport::cli {
namespace {

using cli_test::read_text;
using cli_test::write_program;
using Checked = std::expected<AgentProgram, std::string>;

// A fake claude answering from the test's variables.
constexpr const char* fake_claude = R"(case "$1" in
  --version) printf '%s' "$FAKE_VERSION" ;;
  auth) printf '%s' "$FAKE_AUTH" ;;
esac
echo "to be ignored" >&2
exit 1)";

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
  const std::vector<Case> cases = {
      {"address and plan", "2.1.3 (Claude Code)\n",
       R"({"loggedIn":true,"email":"ada@example.org","subscriptionType":"max"})",
       found("2.1.3", "Found Claude Code 2.1.3, signed in as ada@example.org (Max).")},
      {"the plan from authMethod when subscriptionType is empty", "2.0",
       R"( {"loggedIn":true,"email":"a@b.c","subscriptionType":"","authMethod":"claude.ai"} )",
       found("2.0", "Found Claude Code 2.0, signed in as a@b.c (Claude.ai).")},
      {"the address alone", "2.0", R"({"loggedIn":true,"email":"a@b.c","subscriptionType":""})",
       found("2.0", "Found Claude Code 2.0, signed in as a@b.c.")},
      {"an empty version", "", R"({"loggedIn":true})", found("", "Found Claude Code , signed in.")},
      {"loggedIn as a string", "2.0", R"({"loggedIn":"true"})", std::unexpected(not_signed_in)},
      {"text after the value", "2.0", R"({"loggedIn":true} more)", std::unexpected(not_signed_in)},
      {"not an object", "2.0", "[true]", std::unexpected(not_signed_in)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.set("FAKE_VERSION", c.version).set("FAKE_AUTH", c.auth);
    EXPECT_EQ(find_claude_code(), c.checked);
  }
}

TEST_F(ClaudeCodeCheck, path_wins_over_the_install_folders_and_a_folder_is_passed_over) {
  env_.set("FAKE_VERSION", "1.0").set("FAKE_AUTH", R"({"loggedIn":true})");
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
