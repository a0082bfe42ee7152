// Checking mcp.json entries and server names.
#include <gtest/gtest.h>

#include "files_support.h"
#include "gantry/mcp_client/files.h"

namespace gantry_mcp_client {
namespace {

using mcp_files_test::ScopedEnv;

json::Value parse(const char* text) {
  return *json::parse(text);
}

// Gives a fixed text for an entry that was not refused, so a wrongly accepted one shows up as a
// plain mismatch. A disabled entry counts as valid here too.
std::string reason_of(const ServerConfig& config) {
  const auto* invalid = config.invalid();
  return invalid ? invalid->reason : std::string("(valid)");
}

TEST(ParseServerEntry, RefusesEntriesWithTheirReason) {
  // A null value takes MODE out of the environment, which the `is not set` rows rely on.
  ScopedEnv unset("MODE", nullptr);
  struct Case {
    const char* entry;
    const char* reason;
  };
  // The shape is checked first, so an unknown field is refused even in a disabled entry. Next
  // comes the kind: without a `type`, a `url` makes the entry http and `command` is the misfit,
  // while "stdio" makes `url` the misfit. Variables are filled in last, and in name order: `env.A`
  // is reported although `B` is written first and fails as well.
  const Case cases[] = {
      {R"("x")", R"(invalid type: string "x", expected struct Written)"},
      {R"({"command": "a", "port": 1})",
       "unknown field `port`, expected one of `type`, `command`, `args`, `env`, `cwd`, `url`, "
       "`headers`, `disabled`"},
      {R"({"disabled": true, "x": 1})",
       "unknown field `x`, expected one of `type`, `command`, `args`, `env`, `cwd`, `url`, "
       "`headers`, `disabled`"},
      {R"({"disabled": null})", "`disabled`: invalid type: null, expected a boolean"},
      {R"({"command": 5})", "`command`: invalid type: integer `5`, expected a string"},
      {R"({"command": "a", "args": ["x", true]})",
       "`args[1]`: invalid type: boolean `true`, expected a string"},
      {R"({"command": "a", "args": "x"})",
       R"(`args`: invalid type: string "x", expected a sequence)"},
      {R"({"command": "a", "env": {"MODE": []}})",
       "`env.MODE`: invalid type: sequence, expected a string"},
      {R"({"url": "u", "headers": 1})", "`headers`: invalid type: integer `1`, expected a map"},
      // The first bad member in text order is reported.
      {R"({"cwd": 1, "command": 2})", "`cwd`: invalid type: integer `1`, expected a string"},
      {R"({"command": "a", "url": "http://x"})",
       "`command` is a stdio server's; an http server has `url` and `headers`"},
      {R"({"type": "stdio", "command": "a", "url": "http://x"})",
       R"(`url` is an http server's; give it "type": "http")"},
      {R"({"type": "stdio", "command": "a", "headers": {}})",
       R"(`headers` is an http server's; give it "type": "http")"},
      {R"({"type": "HTTP", "url": "u"})", R"(`type` "HTTP" is not one of "stdio" and "http")"},
      {R"({"type": "sse", "url": "u"})",
       R"(`type` "sse" is not supported: gantry speaks MCP over stdio and streamable HTTP ("type": "http"))"},
      {R"({"args": ["x"]})", "a server needs `command` or `url`"},
      {R"({"type": "http"})", "an http server needs `url`"},
      {R"({"command": "a", "cwd": "${MODE}"})", "`cwd`: ${MODE} is not set"},
      {R"({"command": "a", "env": {"B": "${MODE}", "A": "${X"}})", "`env.A`: a `${` is not closed"},
      {R"({"url": "u", "headers": {"H": "${MODE}"}})", "`headers.H`: ${MODE} is not set"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reason_of(parse_server_entry(parse(c.entry))), c.reason) << c.entry;
  }
}

// Compares whole configurations, so the chosen kind and all of its filled-in values have to match.
TEST(ParseServerEntry, MakesStdioHttpAndDisabledServers) {
  // Set but empty, unlike in the test above. `${MODE:-default}` must still give `default`, so the
  // fallback covers an empty value as well as a missing one.
  ScopedEnv mode("MODE", "");
  ScopedEnv token("TOKEN", "t0k");
  using Stdio = ServerLaunch::Stdio;
  using Http = ServerLaunch::Http;
  struct Case {
    const char* entry;
    ServerConfig config;
  };
  // A null member counts as absent: `"url": null` does not turn the first entry into an http one.
  // `"type": "sse"` passes in the disabled entry because its kind is not looked at, though it
  // would be refused otherwise. The url `u` shows that the address itself is not checked at this
  // point.
  const Case cases[] = {
      {R"({"command": "npx", "args": ["-y", "srv"], "env": {"B": "2", "A": "${MODE:-default}"},
           "cwd": null, "url": null})",
       {ServerLaunch{Stdio{"npx", {"-y", "srv"}, {{"A", "default"}, {"B", "2"}}, std::nullopt}}}},
      {R"({"type": "stdio", "command": "a", "cwd": "/w"})",
       {ServerLaunch{Stdio{"a", {}, {}, "/w"}}}},
      {R"({"url": "https://h/mcp", "headers": {"Authorization": "Bearer ${TOKEN}"}})",
       {ServerLaunch{Http{"https://h/mcp", {{"Authorization", "Bearer t0k"}}}}}},
      {R"({"type": "streamable-http", "url": "u"})", {ServerLaunch{Http{"u", {}}}}},
      {R"({"type": "streamableHttp", "url": "u"})", {ServerLaunch{Http{"u", {}}}}},
      {R"({"disabled": true, "type": "sse"})", {ServerConfig::Disabled{}}},
      {R"({"disabled": false, "command": "a"})", {ServerLaunch{Stdio{"a", {}, {}, std::nullopt}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_server_entry(parse(c.entry)), c.config) << c.entry;
  }
}

TEST(CheckServerName, FollowsTheNameRule) {
  // `srv-` is allowed because only an underscore is barred from the end, and `_x` because one may
  // stand at the start.
  for (const char* good : {"_x", "a-b_c", "A9", "srv-", "files"}) {
    EXPECT_EQ(check_server_name(good), std::nullopt) << good;
  }
  // Letters are ASCII ones only, so the two bytes of the accented letter are refused. The empty
  // name gets the same message, with nothing between the backquotes.
  for (const char* bad : {"", "srv_", "my__srv", "-x", "9lives", "a b", "caf\xc3\xa9"}) {
    EXPECT_EQ(check_server_name(bad),
              fmt::format("`{}` is no server name: one is letters, digits, `_` and `-`, starts "
                          "with a letter or `_`, and has no `__` and no `_` at its end",
                          bad))
        << bad;
  }
}

// This comparison tells a changed entry from one that was merely written differently.
TEST(SameEntry, IgnoresMemberOrderButNotNumberKinds) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // A fraction or an exponent makes a number a float, so 100 and 1e2 differ while 1.5 and 15e-1
  // are equal. The -1 row guards against comparing raw bits: 18446744073709551615 is 2^64 - 1,
  // which has the same 64 bits as -1. Order is ignored for members but counts in arrays.
  const Case cases[] = {
      {R"({"a": 1, "b": [1, "x"]})", R"({"b": [1, "x"], "a": 1})", true},
      {R"({"a": 1})", R"({"a": 1.0})", false},
      {R"({"a": 100})", R"({"a": 1e2})", false},
      {R"({"a": 1.5})", R"({"a": 15e-1})", true},
      {R"([1, 2])", R"([2, 1])", false},
      {R"({"a": -1})", R"({"a": 18446744073709551615})", false},
      {R"({"a": {}})", R"({"a": []})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_entry(parse(c.a), parse(c.b)), c.same) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace gantry_mcp_client
