/*
 * Checks how the MCP servers an editor lists become servers of this program.
 * `convert_client_servers` turns the list into servers with a valid name and a setup, plus notes
 * for the user about renames. `add_client_servers` then takes those servers and triggers an
 * `AddMcpServer` event for each in the ECS app. The tests cover the names, the setups and the
 * events in that order.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ecs/ecs.h"
#include "gantry/acp/session/mcp_servers.h"
#include "gantry/mcp_client/add.h"
#include "gantry/mcp_client/files.h"

namespace {

namespace protocol = gantry_acp::protocol;
using gantry_acp::session::convert_client_servers;
using gantry_acp::session::server_name_of;
using gantry_mcp_client::AddMcpServer;
using gantry_mcp_client::ServerLaunch;

TEST(ClientServerNames, obey_the_server_name_rule_and_note_every_rename) {
  struct Case {
    std::string client;
    std::string server;
  };
  // A double underscore separates server and tool in `my-server__<tool>`, so runs of underscores
  // shrink to one and trailing ones go. For "x.y_", the dot becomes a hyphen and the last
  // underscore is dropped, giving "x-y". A two-byte character counts as one and becomes one
  // hyphen, which then needs a leading underscore: "_-". When nothing is left, the name is
  // "server".
  const std::vector<Case> cases = {
      {"a b", "a-b"},
      {"a__b", "a_b"},
      {"a___b", "a_b"},
      {"tools_", "tools"},
      {"tools__", "tools"},
      {"9lives", "_9lives"},
      {"-x", "_-x"},
      {"_x", "_x"},
      {"\xC3\xA9", "_-"},
      {"", "server"},
      {"__", "server"},
      {"my_server-2", "my_server-2"},
      {"a\xF0\x9F\x98\x80_b", "a-_b"},
      {"x.y_", "x-y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    const std::string name = server_name_of(c.client);
    EXPECT_EQ(name, c.server);
    // An empty optional means no objection, so the converted names also pass the check of the MCP
    // client itself.
    EXPECT_EQ(gantry_mcp_client::check_server_name(name), std::nullopt);
    const auto converted = convert_client_servers({protocol::McpServerStdio{.name = c.client}});
    ASSERT_EQ(converted.servers.size(), 1u);
    EXPECT_EQ(converted.servers[0].name, c.server);
    EXPECT_EQ(converted.notes.size(), c.client == c.server ? 0u : 1u);
  }
  EXPECT_EQ(convert_client_servers({protocol::McpServerStdio{.name = "my server"}}).notes,
            std::vector<std::string>{
                "MCP server \"my server\" is `my-server` in corvella_gantry: its tools are "
                "`my-server__<tool>`."});
}

TEST(ClientServerSetups, keep_the_last_spelling_of_names_equal_but_for_ascii_case) {
  // Of names that differ only in ASCII case the last entry survives with its own spelling and
  // value, so "Path"=1 gives way to "PATH"=2. "PATH_EXT" is a different name and stays. The
  // conversion does not judge the URL: "not a url" goes through unchanged.
  const auto converted = convert_client_servers({
      protocol::McpServerStdio{
          .name = "local",
          .command = "/bin/srv",
          .args = {"-v", "x"},
          .env = {{"Path", "1"}, {"PATH", "2"}, {"PATH_EXT", "3"}},
      },
      protocol::McpServerHttp{
          .name = "web",
          .url = "not a url",
          .headers = {{"X-Key", "a"}, {"x-key", "b"}, {"\xC3\x84", "c"}, {"\xC3\xA4", "d"}},
      },
      protocol::McpServerSse{.name = "remote", .url = "http://127.0.0.1:1/sse"},
  });
  ASSERT_EQ(converted.servers.size(), 3u);
  EXPECT_TRUE(converted.notes.empty());
  EXPECT_EQ(converted.servers[0].setup,
            gantry_acp::session::ServerSetup(ServerLaunch{ServerLaunch::Stdio{
                "/bin/srv", {"-v", "x"}, {{"PATH", "2"}, {"PATH_EXT", "3"}}, std::nullopt}}));
  // Non-ASCII case differences are different names.
  EXPECT_EQ(converted.servers[1].setup,
            gantry_acp::session::ServerSetup(ServerLaunch{ServerLaunch::Http{
                "not a url", {{"x-key", "b"}, {"\xC3\x84", "c"}, {"\xC3\xA4", "d"}}}}));
  EXPECT_EQ(converted.servers[2].name, "remote");
  // A setup is either a launch or a text saying why there is none, so an SSE server stays in the
  // list with its reason.
  EXPECT_EQ(converted.servers[2].setup,
            gantry_acp::session::ServerSetup(
                std::string("gantry speaks MCP over stdio and streamable HTTP, not SSE")));
}

TEST(ClientServerSystem, triggers_one_event_per_server_in_order_once) {
  for (const std::size_t count : {0u, 3u}) {
    ecs::App app;
    auto seen = std::make_shared<std::vector<std::string>>();
    app.add_observer([seen](ecs::On<AddMcpServer> event) { seen->push_back(event->name); });
    std::vector<protocol::McpServer> listed;
    for (std::size_t i = 0; i < count; ++i)
      listed.push_back(protocol::McpServerSse{.name = "s " + std::to_string(i)});
    gantry_acp::session::add_client_servers(app, convert_client_servers(listed).servers);
    // The second update would show an event that is triggered again on a later pass.
    app.update();
    app.update();
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < count; ++i)
      expected.push_back("s-" + std::to_string(i));
    EXPECT_EQ(*seen, expected);
  }
}

}  // namespace
