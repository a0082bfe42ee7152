// Applying a server task's reports to its entity: state, link, start marker, tools, notices.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "gantry/ecs/tools/calls.h"
#include "systems_fixture.h"

namespace systems_test {
namespace {

// The notice belongs to the first attempt. Once that has failed, retries change the status but
// write nothing, so a server that stays down does not fill the log.
TEST(ApplyEvent, a_first_attempt_that_fails_warns_once_and_later_failures_are_silent) {
  SystemsWorld w;
  const ecs::Entity server = w.spawn_server("srv");
  w.report(server, ServerEvent{ServerEvent::Connecting{}});
  w.report(server, ServerEvent{ServerEvent::Spawned{42}});
  EXPECT_EQ(w.status(server).state, McpState::Connecting);
  EXPECT_EQ(w.status(server).pid, 42u);

  w.report(server, failed("no answer within 30s"));
  // The whole status is compared, with `pid` left at its default: the failure must also clear the
  // 42 reported by `Spawned`.
  McpStatus expected;
  expected.state = McpState::Retrying;
  expected.last_error = "no answer within 30s";
  EXPECT_EQ(w.status(server), expected);
  // The first outcome, good or bad, ends the start. By the second failure below the server has
  // neither this marker nor a link, and no notice is written.
  EXPECT_FALSE(w.world().has<Starting>(server));
  EXPECT_EQ(w.notices(),
            (std::vector<Notice>{{"MCP server `srv` could not connect: no answer within 30s.",
                                  std::nullopt, NoticeLevel::Warn}}));

  w.report(server, ServerEvent{ServerEvent::Connecting{}});
  EXPECT_EQ(w.status(server).state, McpState::Connecting);
  w.report(server, failed("refused"));
  EXPECT_EQ(w.status(server).last_error, "refused");
  EXPECT_EQ(w.status(server).state, McpState::Retrying);
  EXPECT_EQ(w.notices().size(), 1u);
}

TEST(ApplyEvent, a_connection_links_the_server_registers_its_tools_and_keeps_the_last_error) {
  SystemsWorld w;
  const ecs::Entity server = w.spawn_server("srv");
  // Fails first so that there is an error to keep. The later connection must not wipe it, so
  // `last_error` still reads "refused" while the state is `Connected`.
  w.report(server, failed("refused"));
  w.report(server, ServerEvent{ServerEvent::Connecting{}});
  w.report(server, ServerEvent{ServerEvent::Spawned{7}});
  // A connection with no peer is enough here, as the test only checks that the entity holds this
  // same object.
  auto link = std::make_shared<McpConnection>();
  w.report(server, connected({listed("a"), listed("b")}, link));

  const McpStatus& status = w.status(server);
  EXPECT_EQ(status.state, McpState::Connected);
  EXPECT_EQ(status.last_error, "refused");
  EXPECT_EQ(status.pid, 7u);
  EXPECT_EQ(status.tools, 2u);
  ASSERT_TRUE(w.world().has<McpLink>(server));
  EXPECT_EQ(w.world().get<McpLink>(server)->connection, link);
  EXPECT_FALSE(w.world().has<Starting>(server));
  // The tool entities take the server's name as a prefix, so tools of the same name on two servers
  // stay apart.
  EXPECT_EQ(w.tool_names(server), (std::vector<std::string>{"srv__a", "srv__b"}));
  EXPECT_EQ(w.notice_texts().back(), "MCP server `srv` connected: 2 tools.");
}

TEST(ApplyEvent, relisting_replaces_tools_only_while_linked_and_a_failed_one_keeps_them) {
  SystemsWorld w;
  const ecs::Entity server = w.spawn_server("srv");
  w.report(server, connected({listed("a")}));
  // A new list replaces the old one as a whole: [a] becomes [a, c], and the count in the status
  // follows.
  w.report(server, ServerEvent{ServerEvent::Relisted{{listed("a"), listed("c")}}});
  EXPECT_EQ(w.tool_names(server), (std::vector<std::string>{"srv__a", "srv__c"}));
  EXPECT_EQ(w.status(server).tools, 2u);

  w.report(server, ServerEvent{ServerEvent::RelistFailed{"timed out"}});
  EXPECT_EQ(w.tool_names(server), (std::vector<std::string>{"srv__a", "srv__c"}));
  EXPECT_EQ(w.status(server).state, McpState::Connected);
  EXPECT_EQ(w.notices().back(),
            (Notice{"MCP server `srv`: its tools could not be listed again: timed out; the last "
                    "list stays.",
                    std::nullopt, NoticeLevel::Warn}));

  // Takes the link away without a failure report, which leaves the tools in place. A list that
  // arrives now comes from a connection the server no longer has, so `z` must not appear and
  // nothing is told.
  w.world().remove<McpLink>(server);
  const std::size_t notices = w.notices().size();
  w.report(server, ServerEvent{ServerEvent::Relisted{{listed("z")}}});
  EXPECT_EQ(w.tool_names(server), (std::vector<std::string>{"srv__a", "srv__c"}));
  EXPECT_EQ(w.notices().size(), notices);
}

TEST(ApplyEvent, a_lost_connection_unlinks_the_server_and_takes_its_tools_away) {
  SystemsWorld w;
  const ecs::Entity server = w.spawn_server("srv");
  // Still starting when the connection goes: the lost notice wins over could-not-connect.
  w.report(server, ServerEvent{ServerEvent::Spawned{9}});
  w.report(server, connected({listed("a")}));
  // Connecting took the marker off, so it is put back to have link and marker at once. Both
  // notices could then apply, and having had a link decides.
  w.world().insert(server, Starting{});
  w.report(server, failed("server `srv` disconnected"));

  // Leaving the other fields at their defaults means that the pid 9 and the tool count of 1 must
  // both be reset.
  McpStatus expected;
  expected.state = McpState::Retrying;
  expected.last_error = "server `srv` disconnected";
  EXPECT_EQ(w.status(server), expected);
  EXPECT_FALSE(w.world().has<McpLink>(server));
  EXPECT_FALSE(w.world().has<Starting>(server));
  EXPECT_FALSE(w.world().has<McpTools>(server));
  EXPECT_FALSE(w.tool_named("srv__a"));
  EXPECT_EQ(w.notices().back(),
            (Notice{"MCP server `srv` was lost: server `srv` disconnected; reconnecting.",
                    std::nullopt, NoticeLevel::Warn}));
}

TEST(ApplyEvent, a_lost_servers_tools_are_away_until_it_connects_again) {
  SystemsWorld w;
  const ecs::Entity server = w.spawn_server("srv");
  // Yields an empty map when the resource does not exist, so the test does not depend on when it
  // is created. The `std::less<>` matches the type of `by_prefix`.
  auto away = [&]() -> std::map<std::string, std::string, std::less<>> {
    const auto* tools = w.world().get_resource<gantry_ecs::tools::AwayTools>();
    return tools ? tools->by_prefix : std::map<std::string, std::string, std::less<>>{};
  };
  w.report(server, connected({listed("a")}));
  EXPECT_TRUE(away().empty());
  w.report(server, failed("server `srv` disconnected"));
  // The mark is kept by name prefix, not by tool: the one entry `srv__` answers for `srv__a` and
  // any other tool the server had.
  EXPECT_EQ(away(), (std::map<std::string, std::string, std::less<>>{
                        {"srv__", "MCP server `srv` is reconnecting; try again in a moment."}}));
  w.report(server, ServerEvent{ServerEvent::Connecting{}});
  w.report(server, failed("refused"));
  // A failed retry neither adds a second mark nor clears the first; a connection is what clears
  // it.
  EXPECT_EQ(away().size(), 1u);
  w.report(server, connected({listed("a")}));
  EXPECT_TRUE(away().empty());
  EXPECT_TRUE(w.tool_named("srv__a"));

  // A server removed while it reconnects takes its mark with it.
  w.report(server, failed("server `srv` disconnected"));
  EXPECT_EQ(away().size(), 1u);
  // No report follows a despawn, so the mark has to go through the removal itself. Otherwise calls
  // would be told to try again for a server that never returns.
  w.world().despawn(server);
  w.world().flush();
  EXPECT_TRUE(away().empty());
}

TEST(ApplyEvent, reports_on_entities_that_are_no_servers_change_nothing) {
  SystemsWorld w;
  // Has `McpServer` but no `McpStatus`, so a report finds no status to change and must not add
  // one.
  const ecs::Entity bare =
      w.world().spawn(McpServer{"srv", json::Value(), ServerScope::Client}).id();
  w.report(bare, failed("x"));
  EXPECT_FALSE(w.world().has<McpStatus>(bare));
  EXPECT_TRUE(w.notices().empty());
}

}  // namespace
}  // namespace systems_test
