/*
 * Checks which files are found for a program name, and in what order. Both tests lay out a scratch
 * tree, point PATH at folders in it, and ask again with PATH unset.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/harness/transport/cli/child.h"
#include "child_fixture.h"
#include "scoped_env.h"

namespace corvella::agent::harness::transport::cli {
namespace {

using cli_test::write_program;
using Paths = std::vector<std::filesystem::path>;

TEST(ProgramSearch, path_folders_come_first_in_their_order_then_the_fixed_candidates) {
  const auto root = test_support::scratch_folder("cli-search");
  const auto first = root / "first", second = root / "second", fixed = root / "fixed";
  write_program(second, "agent", "");
  write_program(fixed, "agent", "");
  std::filesystem::create_directories(first / "agent");  // a folder is no program
  test_support::ScopedEnv env("PATH", first.string() + "::" + second.string());

  // The listing includes the folder `first/agent`; it is `find_program_in` that passes over it and
  // settles on `second`. The empty entry between the two colons adds nothing.
  EXPECT_EQ(find_program_on_path("agent"), (Paths{first / "agent", second / "agent"}));
  EXPECT_EQ(find_program_in("agent", {fixed / "agent"}), second / "agent");
  // No PATH folder holds "other", so the fixed candidates are tried in order and the missing one
  // is skipped. A candidate's file name needn't be the name asked for.
  EXPECT_EQ(find_program_in("other", {root / "none", fixed / "agent"}), fixed / "agent");
  EXPECT_EQ(find_program_in("other", {root / "none"}), std::nullopt);

  env.set("PATH", std::nullopt);
  EXPECT_EQ(find_program_on_path("agent"), Paths{});
  EXPECT_EQ(find_program_in("agent", {fixed / "agent"}), fixed / "agent");
}

TEST(ProgramSearch, cmd_files_on_path_are_listed_and_nothing_else) {
  const auto root = test_support::scratch_folder("cli-cmd");
  write_program(root / "a", "claude.cmd", "");
  write_program(root / "b", "claude", "");
  write_program(root / "c", "claude.cmd", "");
  test_support::ScopedEnv env(
      "PATH", (root / "a").string() + ":" + (root / "b").string() + ":" + (root / "c").string());
  // Folder `b` holds only a plain `claude`, so it adds no entry between `a` and `c`.
  EXPECT_EQ(find_cmd_on_path("claude"),
            (Paths{root / "a" / "claude.cmd", root / "c" / "claude.cmd"}));
  env.set("PATH", std::nullopt);
  EXPECT_EQ(find_cmd_on_path("claude"), Paths{});
}

}  // namespace
}  // namespace corvella::agent::harness::transport::cli
