/*
 * Two tables pin how `expand_env_vars` replaces `${NAME}` and `${NAME:-default}` in a string. The
 * first holds inputs that expand, the second inputs that come back as an error, which starts with
 * the key passed in, here `K`. The ScopedEnv objects must outlive the loop over the table, since
 * expansion looks up their variables.
 */
#include "gantry/mcp_client/env_vars.h"

#include <gtest/gtest.h>

#include "files_support.h"

namespace gantry_mcp_client {
namespace {

using mcp_files_test::ScopedEnv;

TEST(ExpandEnvVars, ReplacesPlaceholdersAndDefaultsAsWritten) {
  ScopedEnv a("MCP_T_A", "x");
  ScopedEnv b("MCP_T_B", "y");
  ScopedEnv empty("MCP_T_EMPTY", "");
  // A lone 0xFF byte is not UTF-8. The tables expect such a variable to count as unset: its
  // default applies, and without one it is an error.
  ScopedEnv bad("MCP_T_BAD", "\xff");
  ScopedEnv unset("MCP_T_UNSET", nullptr);
  struct Case {
    const char* value;
    const char* expanded;
  };
  // A placeholder ends at the first `}` and defaults are not expanded. In
  // `${MCP_T_UNSET:-${MCP_T_B}x}` the default is `${MCP_T_B`, and the leftover `x}` is copied
  // after it.
  const Case cases[] = {
      {"plain $ { } text", "plain $ { } text"},
      {"pre-${MCP_T_A}-post", "pre-x-post"},
      {"${MCP_T_A}${MCP_T_B}", "xy"},
      {"${MCP_T_UNSET:-d}", "d"},
      {"${MCP_T_EMPTY:-d}", "d"},
      {"${MCP_T_BAD:-d}", "d"},
      {"${MCP_T_A:-d}", "x"},
      {"${MCP_T_EMPTY}", ""},
      {"${MCP_T_UNSET:-}", ""},
      {"${MCP_T_UNSET:-b:-c}", "b:-c"},
      {"${MCP_T_UNSET:-${MCP_T_B}}", "${MCP_T_B}"},
      {"${MCP_T_UNSET:-${MCP_T_B}x}", "${MCP_T_Bx}"},
      {"${:-x}", "x"},
  };
  for (const auto& c : cases) {
    auto expanded = expand_env_vars(c.value, "K");
    ASSERT_TRUE(expanded.has_value()) << c.value << ": " << expanded.error();
    EXPECT_EQ(*expanded, c.expanded) << c.value;
  }
}

TEST(ExpandEnvVars, RefusesTheFirstFailingPlaceholder) {
  ScopedEnv unset("MCP_T_UNSET", nullptr);
  ScopedEnv bad("MCP_T_BAD", "\xff");
  struct Case {
    const char* value;
    const char* error;
  };
  // The leftmost failure wins: in the last row the unset variable is reported, not the unclosed
  // `${` behind it.
  const Case cases[] = {
      {"abc${MCP_T_UNSET", "`K`: a `${` is not closed"},
      {"${MCP_T_UNSET}", "`K`: ${MCP_T_UNSET} is not set"},
      {"${MCP_T_BAD}", "`K`: ${MCP_T_BAD} is not set"},
      {"${}", "`K`: ${} is not set"},
      {"${MCP_T_UNSET}${MCP_T_OTHER_UNSET}", "`K`: ${MCP_T_UNSET} is not set"},
      {"${MCP_T_UNSET} and ${", "`K`: ${MCP_T_UNSET} is not set"},
  };
  for (const auto& c : cases) {
    auto expanded = expand_env_vars(c.value, "K");
    ASSERT_FALSE(expanded.has_value()) << c.value;
    EXPECT_EQ(expanded.error(), c.error) << c.value;
  }
}

}  // namespace
}  // namespace gantry_mcp_client
