// A server's listed tools as tool entities: the name rule, footprints, replacement and notices.
#include <gtest/gtest.h>

#include "systems_fixture.h"

namespace systems_test {
namespace {

namespace serve = gantry_core::serve;
using gantry_ecs::tools::Footprint;
using gantry_ecs::tools::register_tool;

// Names are judged whole, with the server's prefix already joined on. The bound is tight: 64
// characters pass and 65 fail. A space, a dot and a non-ASCII letter fail, and so does the empty
// name. `srv__` passes, so the rule asks for nothing after the prefix.
TEST(ToolNames, follow_what_model_providers_take) {
  const std::string sixty_four(64, 'a');
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"files__read", true},
      {"a-b_c__x-_", true},
      {sixty_four, true},
      {sixty_four + "a", false},
      {"files__read file", false},
      {"files__read.all", false},
      {"files__l\xc3\xa9se", false},
      {"", false},
      {"srv__", true},
  };
  for (const Case& c : cases) {
    // One expectation serves the whole table, so the trace puts the failing name into the report.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool_name_valid(c.name), c.valid);
  }
}

// Five listings leave two entities. `read` and `write` are kept. `read all` holds a space, 58
// letters behind the 7 characters of `files__` make 65, one too many, and the second `read` meets
// a name already taken by the first.
TEST(ToolEntities, a_connected_server_gets_one_entity_per_good_name_and_two_notices) {
  SystemsWorld w;
  const ecs::Entity server = w.spawn_server("files");
  std::vector<json::Value> tools = {listed("read"), listed("write"), listed("read all"),
                                    listed(std::string(58, 'x')), listed("read")};
  apply_server_event_command(w.world(), server, std::make_shared<McpConnection>(), tools, true);

  EXPECT_EQ(w.tool_names(server), (std::vector<std::string>{"files__read", "files__write"}));
  EXPECT_EQ(w.status(server).tools, 2u);
  const auto read = w.tool_named("files__read");
  // Fatal, because the lines below dereference the optional.
  ASSERT_TRUE(read);
  EXPECT_EQ(w.world().get<ecs::Name>(*read)->value, "tool:files__read");
  EXPECT_EQ(w.world().get<McpToolOf>(*read)->server, server);
  // Served through the layer that reports a lost server.
  const auto* serves = w.world().get<gantry_ecs::tools::Serves>(*read);
  // The component may be absent and its handler empty, so both are checked before `describe` is
  // called through them.
  ASSERT_TRUE(serves && serves->effect_handler());
  const auto described = serves->effect_handler()->describe();
  ASSERT_FALSE(described.layers.empty());
  EXPECT_EQ(described.layers.front(), "mcp-disconnected");
  EXPECT_EQ(*described.label, "tool:files__read");
  // The exact count comes first: it guards the indexing below and shows that three refusals share
  // one warning instead of bringing one each.
  ASSERT_EQ(w.notices().size(), 2u);
  // The count covers the tools kept, 2, not the 5 listed.
  EXPECT_EQ(w.notices()[0],
            (Notice{"MCP server `files` connected: 2 tools.", std::nullopt, NoticeLevel::Info}));
  // The refused names stand in listing order, each with its own reason. The long name is given in
  // full although it is over the limit, and the duplicate gets a reason of its own because its
  // name is well formed.
  EXPECT_EQ(w.notices()[1],
            (Notice{"MCP server `files`: left out `files__read all` (model providers take only 1 "
                    "to 64 letters, digits, `_` and `-`), `files__" +
                        std::string(58, 'x') +
                        "` (model providers take only 1 to 64 letters, digits, `_` and `-`), "
                        "`files__read` (another tool has that name).",
                    std::nullopt, NoticeLevel::Warn}));
}

// Only 1 takes the singular. The second case reaches 0 through a tool that was listed but refused,
// so the connected notice is due even when nothing usable came.
TEST(ToolEntities, counts_name_one_tool_and_zero_tools) {
  struct Case {
    std::vector<json::Value> tools;
    std::string notice;
  };
  const Case cases[] = {
      {{listed("only")}, "MCP server `s` connected: 1 tool."},
      {{listed("bad name")}, "MCP server `s` connected: 0 tools."},
  };
  for (const Case& c : cases) {
    SystemsWorld w;
    const ecs::Entity server = w.spawn_server("s");
    apply_server_event_command(w.world(), server, std::make_shared<McpConnection>(), c.tools, true);
    // Not an exact count, since a refused tool brings a warning after the connected notice. Only
    // the first notice is compared.
    ASSERT_FALSE(w.notices().empty());
    EXPECT_EQ(w.notices()[0].text, c.notice);
    // Ties the reported number to the entities that really exist: 1 in the first case, 0 in the
    // second.
    EXPECT_EQ(w.status(server).tools, w.tool_names(server).size());
  }
}

// The set is swapped, not merged. `read` is in both listings and still gets a new entity, so an
// entity id kept from before a relisting names nothing afterwards.
TEST(ToolEntities, a_relisting_replaces_every_entity_and_says_nothing) {
  SystemsWorld w;
  const ecs::Entity server = w.spawn_server("files");
  apply_server_event_command(w.world(), server, std::make_shared<McpConnection>(),
                             {listed("read"), listed("write")}, true);
  // The old id is kept because the name alone can't tell a replaced entity from a reused one.
  const ecs::Entity first_read = *w.tool_named("files__read");
  // The first listing has already given its connected notice, so silence is measured against this
  // count and not against zero.
  const std::size_t notices = w.notices().size();

  apply_server_event_command(w.world(), server, std::make_shared<McpConnection>(), {listed("read")},
                             false);
  EXPECT_EQ(w.tool_names(server), (std::vector<std::string>{"files__read"}));
  EXPECT_FALSE(w.world().contains(first_read));
  EXPECT_FALSE(w.tool_named("files__write"));
  EXPECT_EQ(w.status(server).tools, 1u);
  EXPECT_EQ(w.notices().size(), notices);
}

// Both servers are called `a`, so both would offer `a__x`. Names have to be unique over all
// servers, not just within one listing, and the tool that came first wins.
TEST(ToolEntities, a_tool_that_exists_elsewhere_stays_and_the_new_one_is_left_out) {
  SystemsWorld w;
  const ecs::Entity first = w.spawn_server("a");
  const ecs::Entity second = w.spawn_server("a", ServerScope::User, false);
  apply_server_event_command(w.world(), first, std::make_shared<McpConnection>(), {listed("x")},
                             true);
  const ecs::Entity kept = *w.tool_named("a__x");
  apply_server_event_command(w.world(), second, std::make_shared<McpConnection>(), {listed("x")},
                             true);
  EXPECT_TRUE(w.world().contains(kept));
  // Still owned by the first server: the later listing neither replaced the entity nor moved it
  // over.
  EXPECT_EQ(w.world().get<McpToolOf>(kept)->server, first);
  EXPECT_EQ(w.status(second).tools, 0u);
  // The last notice is the warning; the connected notices of both servers come before it.
  EXPECT_EQ(w.notices().back().text,
            "MCP server `a`: left out `a__x` (another tool has that name).");
}

// A read-only hint gives `reads anything` only when the server has user scope and its name is in
// `trust_read_only` with the same case. Without that trust the same hint gives `independent`:
// `Docs` does not match `docs`, and a project's or client's server is not trusted even when named.
// A false or absent hint means the tool may write anything, and trust does not soften that.
TEST(ToolEntities, footprints_follow_trust_and_the_read_only_hint) {
  const Footprint anything_writes{serve::Touches::writes(serve::Reach::anything())};
  const Footprint anything_reads{serve::Touches::reads(serve::Reach::anything())};
  const Footprint independent{serve::Touches::independent()};
  struct Case {
    const char* what;
    std::string server;
    ServerScope scope;
    std::vector<std::string> trusted;
    std::optional<bool> hint;
    Footprint expected;
  };
  const Case cases[] = {
      {"trusted, read-only", "docs", ServerScope::User, {"docs"}, true, anything_reads},
      {"trusted, not read-only", "docs", ServerScope::User, {"docs"}, false, anything_writes},
      {"trusted, no hint", "docs", ServerScope::User, {"docs"}, std::nullopt, anything_writes},
      {"not named, read-only", "docs", ServerScope::User, {}, true, independent},
      {"not named, no hint", "docs", ServerScope::User, {}, std::nullopt, anything_writes},
      {"named in another case", "docs", ServerScope::User, {"Docs"}, true, independent},
      {"a project's server named", "docs", ServerScope::Project, {"docs"}, true, independent},
      {"a client's server named", "docs", ServerScope::Client, {"docs"}, true, independent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SystemsWorld w;
    McpSettings settings;
    settings.trust_read_only = c.trusted;
    // In the world before the listing is applied, because the footprint is read straight after the
    // command, with no frame between in which it could be worked out again.
    w.world().insert_resource(settings);
    const ecs::Entity server = w.spawn_server(c.server, c.scope);
    apply_server_event_command(w.world(), server, std::make_shared<McpConnection>(),
                               {listed("t", c.hint)}, true);
    const auto tool = w.tool_named(c.server + "__t");
    ASSERT_TRUE(tool);
    EXPECT_EQ(*w.world().get<Footprint>(*tool), c.expected);
  }
}

// A listing can arrive after its server was despawned. The command must then do nothing at all: no
// tool without an owner, and no connected notice, though the last argument is the one that
// otherwise brings it.
TEST(ToolEntities, nothing_happens_for_a_server_that_is_gone) {
  SystemsWorld w;
  const ecs::Entity server = w.spawn_server("gone");
  w.world().despawn(server);
  apply_server_event_command(w.world(), server, std::make_shared<McpConnection>(), {listed("t")},
                             true);
  EXPECT_FALSE(w.tool_named("gone__t"));
  EXPECT_TRUE(w.notices().empty());
}

TEST(ToolEntities, despawning_the_server_despawns_its_tools) {
  SystemsWorld w;
  const ecs::Entity server = w.spawn_server("files");
  apply_server_event_command(w.world(), server, std::make_shared<McpConnection>(),
                             {listed("read"), listed("write")}, true);
  const ecs::Entity read = *w.tool_named("files__read");
  w.world().despawn(server);
  // Flushed before looking, so that work queued by the despawn is done when the tools are checked.
  w.world().flush();
  EXPECT_FALSE(w.world().contains(read));
  EXPECT_FALSE(w.tool_named("files__write"));
}

}  // namespace
}  // namespace systems_test
