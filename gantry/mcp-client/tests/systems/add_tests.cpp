// Adding the client's servers and the configured ones: names, precedence, idle states, notices.
#include <gtest/gtest.h>

#include "gantry/harness/services/services.h"
#include "gantry/mcp_client/add.h"
#include "gantry/processes/processes.h"
#include "services/services_support.h"
#include "systems_fixture.h"

namespace systems_test {
namespace {

using gantry_ecs::tasks::Running;
using gantry_harness::services::AsyncRuntime;
using gantry_harness::services::GantryHome;
using gantry_harness::services::ProjectRoot;
using services_test::TempDir;
using services_test::write_file;

const std::string sse_refusal = "gantry speaks MCP over stdio and streamable HTTP, not SSE";

// A stdio launch whose command path is meant not to exist. The tests that add it never call
// `app.update()`; they look at the entity as it stands right after the spawn, so the outcome of
// the launch plays no part in them.
ServerLaunch nowhere() {
  return ServerLaunch{ServerLaunch::Stdio{"/nonexistent/mcp-server", {}, {}, std::nullopt}};
}

// A world ready for `Connect`: settings, processes, groups, folders, the wake; the async runtime
// only when asked.
struct AddWorld : SystemsWorld {
  TempDir home;
  TempDir project;
  async::RuntimeHandle runtime;

  // Passing false leaves the `AsyncRuntime` resource out and the `runtime` handle empty. Tests use
  // that to reach the path that answers "MCP is off". A runtime that fails to start throws here,
  // so a test cannot go on and mistake that for the missing one.
  explicit AddWorld(bool with_runtime = true) {
    world().insert_resource(McpSettings{});
    world().insert_resource(gantry_harness::processes::new_processes());
    world().insert_resource(Groups{});
    world().insert_resource(ProjectRoot{project.path()});
    world().insert_resource(GantryHome{home.path()});
    world().insert_resource(gantry_ecs::tasks::Wake{});
    world().init_resource<approval::Approvals>();
    if (with_runtime) {
      auto started = async::Runtime::start({"test-mcp-add", 1});
      if (!started) throw std::runtime_error(started.error());
      runtime = *started;
      world().insert_resource(AsyncRuntime{runtime});
    }
    // `SystemsWorld` registers the observers for reports and closing but not this one. Without it
    // the trigger in `add` would reach no handler and no server would appear.
    app.add_observer(ECS_OBSERVER(gantry_mcp_client::add_server));
  }

  // The server is either a launch or a text. The text stands for a server the client asked for but
  // that is refused, and it becomes the reason in the notice. The flush applies the commands
  // queued by the observer, so a test can query the result at once.
  void add(std::string name, std::variant<ServerLaunch, std::string> server) {
    world().trigger(AddMcpServer{std::move(name), std::move(server)});
    world().flush();
  }
  // Returns every match in a vector rather than the first, so a test can tell none, one and
  // duplicates apart, and can compare two calls to see whether the same entity is still there.
  std::vector<ecs::Entity> named(std::string_view name) {
    std::vector<ecs::Entity> out;
    ecs::QueryState<ecs::Entity, const McpServer&> query(world());
    for (auto [entity, server] : query.query(world())) {
      if (server.name == name) out.push_back(entity);
    }
    return out;
  }
  // Puts a configured server in the world by hand, without `Starting` or `Running`, as an entry
  // that waits or is switched off would be. It skips `spawn_configured_server`, so the state is
  // just what the caller passes.
  ecs::Entity idle(std::string name, ServerScope scope, McpState state) {
    McpStatus status;
    status.state = state;
    return world()
        .spawn(ecs::Name{server_entity_name(name)},
               McpServer{name, parse(R"({"command":"x"})"), scope}, status)
        .id();
  }
};

TEST(AddServer, starts_a_client_server_in_one_spawn) {
  AddWorld w;
  w.add("srv", nowhere());
  const auto found = w.named("srv");
  ASSERT_EQ(found.size(), 1u);
  const ecs::Entity server = found[0];
  EXPECT_EQ(w.world().get<ecs::Name>(server)->value, "mcp:srv");
  // The JSON value is null because a client's server has no entry in an mcp.json behind it.
  // Configured servers keep their written entry there.
  EXPECT_EQ(*w.world().get<McpServer>(server),
            (McpServer{"srv", json::Value(), ServerScope::Client}));
  EXPECT_EQ(w.status(server), McpStatus{});
  // Both parts must be there after a single flush: `Starting` marks a first attempt without an
  // outcome, and `Running` is the handle of the server's task.
  EXPECT_TRUE(w.world().has<Starting>(server));
  EXPECT_TRUE(w.world().has<Running>(server));
  // Adding a server says nothing by itself; notices about connecting come later, from the reports
  // that `apply_event` handles.
  EXPECT_TRUE(w.notices().empty());
}

TEST(AddServer, the_client_wins_over_configured_servers_and_its_first_server_stays) {
  AddWorld w;
  // Two configured servers share the name in different scopes, and neither is running. The
  // client's server must displace both, so being idle does not protect an entry.
  w.idle("files", ServerScope::User, McpState::Disabled);
  w.idle("files", ServerScope::Project, McpState::NotApproved);
  w.add("files", nowhere());
  const auto first = w.named("files");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(w.world().get<McpServer>(first[0])->scope, ServerScope::Client);

  // The second server of the name uses another transport, so a wrong replacement could not pass as
  // the same launch added again.
  w.add("files", ServerLaunch{ServerLaunch::Http{"http://127.0.0.1:9/mcp", {}}});
  // This compares entity ids, so it fails if the first server was despawned and made anew, even
  // with equal components.
  EXPECT_EQ(w.named("files"), first);
  // The first `add` writes one notice for each displaced scope. The second writes a single one,
  // since no configured server of the name is left by then.
  EXPECT_EQ(w.notice_texts(),
            (std::vector<std::string>{
                "MCP server `files` of the user mcp.json does not run: the client named one of "
                "that name for this session.",
                "MCP server `files` of the project mcp.json does not run: the client named one of "
                "that name for this session.",
                "MCP server `files`: the client named two; the first stays."}));
  for (const Notice& notice : w.notices())
    EXPECT_EQ(notice.level, NoticeLevel::Warn);
}

TEST(AddServer, refuses_bad_names_refusals_and_a_missing_runtime_without_an_entity) {
  // The shared tail of the five bad-name reasons; each case puts the quoted name in front. Tool
  // names join server and tool with `__`, as in `srv__a`, so a server called `my__srv` would give
  // `my__srv__a`, which also reads as tool `srv__a` of server `my`.
  const std::string rule =
      " is no server name: one is letters, digits, `_` and `-`, starts with a letter or `_`, and "
      "has no `__` and no `_` at its end";
  struct Case {
    std::string name;
    std::variant<ServerLaunch, std::string> server;
    bool runtime;
    std::string reason;
  };
  // The first five cases each break the name rule in one way: an inner `__`, a trailing `_`, a
  // leading digit, a space, nothing at all. The last two have valid names, so only the refusal
  // text or the missing runtime can be the cause.
  const Case cases[] = {
      {"my__srv", nowhere(), true, "`my__srv`" + rule},
      {"srv_", nowhere(), true, "`srv_`" + rule},
      {"9lives", nowhere(), true, "`9lives`" + rule},
      {"a b", nowhere(), true, "`a b`" + rule},
      {"", nowhere(), true, "``" + rule},
      {"sse", sse_refusal, true, sse_refusal},
      {"srv", nowhere(), false, "MCP is off: gantry has no async runtime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddWorld w(c.runtime);
    w.add(c.name, c.server);
    EXPECT_TRUE(w.named(c.name).empty());
    // Comparing the whole list proves there is one notice and no more. The reason carries no full
    // stop; the notice adds it.
    EXPECT_EQ(
        w.notices(),
        (std::vector<Notice>{{"MCP server `" + c.name + "` could not connect: " + c.reason + ".",
                              std::nullopt, NoticeLevel::Warn}}));
  }
  // Names at the edge of the rule. A single inner `_`, a leading `_`, a digit after the first
  // character and a trailing `-` all pass, while `srv_` above does not.
  for (const char* good : {"a-b_c", "_x", "A9", "srv-"}) {
    AddWorld w;
    w.add(good, nowhere());
    EXPECT_EQ(w.named(good).size(), 1u) << good;
  }
}

// The client's claim on the name counts before its launch is looked at. The configured `x` is
// removed first and the refusal told second, so the session ends up with no server `x` at all.
TEST(AddServer, a_refused_client_server_still_displaces_the_configured_one) {
  AddWorld w;
  w.idle("x", ServerScope::Project, McpState::NotApproved);
  w.add("x", sse_refusal);
  EXPECT_TRUE(w.named("x").empty());
  EXPECT_EQ(w.notice_texts(),
            (std::vector<std::string>{
                "MCP server `x` of the project mcp.json does not run: the client named one of that "
                "name for this session.",
                "MCP server `x` could not connect: " + sse_refusal + "."}));
}

TEST(SpawnConfiguredServer, gives_each_loaded_entry_its_first_state) {
  // A template entry: the cases reuse its config and its written JSON and vary the rest.
  const LoadedEntry runs{ServerConfig{nowhere()}, parse(R"({"command":"x"})"), ServerScope::User,
                         Approval::Unanswered};
  struct Case {
    const char* what;
    ServerConfig config;
    ServerScope scope;
    Approval approval;
    McpState state;
    std::optional<std::string> last_error;
  };
  // The config decides before the approval does: a disabled project entry stays `Disabled`
  // although it is approved. Approval matters for the project scope alone, so the unanswered user
  // entry connects while the unanswered project entry waits as `NotApproved`.
  const Case cases[] = {
      {"disabled", ServerConfig{ServerConfig::Disabled{}}, ServerScope::Project, Approval::Approved,
       McpState::Disabled, std::nullopt},
      {"invalid", ServerConfig{ServerConfig::Invalid{"no command"}}, ServerScope::User,
       Approval::Unanswered, McpState::Invalid, "no command"},
      {"user", runs.config, ServerScope::User, Approval::Unanswered, McpState::Connecting,
       std::nullopt},
      {"approved project", runs.config, ServerScope::Project, Approval::Approved,
       McpState::Connecting, std::nullopt},
      {"denied project", runs.config, ServerScope::Project, Approval::Denied, McpState::Denied,
       std::nullopt},
      {"unanswered project", runs.config, ServerScope::Project, Approval::Unanswered,
       McpState::NotApproved, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddWorld w;
    const LoadedEntry entry{c.config, runs.written, c.scope, c.approval};
    // `Connect` is a system parameter, so the call has to run inside a system. The inner
    // `has_value()` must be true for idle entries as well: being disabled, invalid or unapproved
    // still yields an entity.
    ASSERT_TRUE(w.world()
                    .run_system_cached([&](Connect connect, ecs::Commands commands) {
                      return spawn_configured_server(connect, commands, "srv", entry).has_value();
                    })
                    .value());
    const auto found = w.named("srv");
    ASSERT_EQ(found.size(), 1u);
    const McpStatus& status = w.status(found[0]);
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.last_error, c.last_error);
    // The written entry is stored as it came, even when the config made from it is disabled or
    // invalid.
    EXPECT_EQ(*w.world().get<McpServer>(found[0]), (McpServer{"srv", runs.written, c.scope}));
    // `Connecting` is the one state here with a task behind it. Idle entries must carry neither
    // marker, or they would look as if a first attempt were still open.
    const bool live = c.state == McpState::Connecting;
    EXPECT_EQ(w.world().has<Running>(found[0]), live);
    EXPECT_EQ(w.world().has<Starting>(found[0]), live);
  }
}

TEST(ConnectConfigured, makes_the_files_servers_and_tells_what_waits_for_approval) {
  // With no runtime, entries that would start cannot, while idle ones can still be made. One run
  // thus covers both without launching a process.
  AddWorld w(false);
  // One entry for each outcome: `u1` clashes with the client's server, `off` is disabled, `files`
  // is also named by the project, and `bad` has no command and so is invalid.
  write_file(w.home.path() / "mcp.json",
             R"({"mcpServers": {"u1": {"command": "u1"}, "off": {"command": "o", "disabled": true},
                 "files": {"command": "uf"}, "bad": {"args": []}}})");
  std::filesystem::create_directories(w.project.path() / ".gantry");
  write_file(w.project.path() / ".gantry" / "mcp.json",
             R"({"mcpServers": {"p1": {"command": "p1"}, "files": {"command": "pf"}}})");
  // Spawned directly, since adding it through `AddMcpServer` would be refused in a world without a
  // runtime.
  w.world().spawn(McpServer{"u1", json::Value(), ServerScope::Client}, McpStatus{});
  ASSERT_TRUE(w.world().run_system_cached(&connect_configured).has_value());

  // Skips the client's servers, so for `u1` it tells whether a configured entity was made beside
  // the client's. No value means there is none.
  auto state_of = [&](std::string_view name) -> std::optional<McpState> {
    for (const ecs::Entity entity : w.named(name)) {
      if (w.world().get<McpServer>(entity)->scope != ServerScope::Client) {
        return w.status(entity).state;
      }
    }
    return std::nullopt;
  };
  EXPECT_EQ(state_of("off"), McpState::Disabled);
  EXPECT_EQ(state_of("bad"), McpState::Invalid);
  EXPECT_EQ(state_of("p1"), McpState::NotApproved);
  EXPECT_EQ(state_of("files"), std::nullopt);  // could not start: no runtime
  EXPECT_EQ(state_of("u1"), std::nullopt);     // the client's u1 runs instead

  const std::vector<Notice> notices = w.notices();
  // The checks below count back from the end, and `size()` is unsigned, so too short a list has to
  // stop the test here.
  ASSERT_GE(notices.size(), 4u);
  const std::string file = (w.project.path() / ".gantry" / "mcp.json").string();
  const Notice& last = notices.back();
  // Both project entries wait for approval. `files` is listed with a remark, because the user's
  // entry of that name takes precedence until the project's is approved.
  EXPECT_EQ(last,
            (Notice{file + " names MCP servers you have not approved, so they did not start:\n"
                           "  p1: {\"command\":\"p1\"}\n"
                           "  files (yours of that name comes first meanwhile): "
                           "{\"command\":\"pf\"}\n"
                           "/mcp approve <name> starts one and remembers it; /mcp deny "
                           "<name> stops asking.",
                    std::nullopt, NoticeLevel::Warn}));
  // The missing runtime is told once and as an error, without naming the servers it held back.
  EXPECT_EQ(notices[notices.size() - 2],
            (Notice{"MCP is off: gantry has no async runtime.", std::nullopt, NoticeLevel::Error}));
  EXPECT_EQ(notices[notices.size() - 3],
            (Notice{"MCP server `u1` of the user mcp.json does not run: the client named one of "
                    "that name for this session.",
                    std::nullopt, NoticeLevel::Warn}));
  EXPECT_EQ(notices[notices.size() - 4].level, NoticeLevel::Error);  // the invalid entry
  EXPECT_TRUE(w.world().contains_resource<approval::Approvals>());
}

}  // namespace
}  // namespace systems_test
