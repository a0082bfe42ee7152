// The MCP client in an app with the agent world: a server the ACP client names connects, its
// tools become "<server>__<tool>" entities, and a model's call of one returns the server's answer,
// directly and through corvella_mcp_relay. The exit ends the server's process before the app ends.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "async/runtime.h"
#include "gantry/ecs/plugin.h"
#include "gantry/harness/services/services.h"
#include "gantry/mcp_client/add.h"
#include "gantry/mcp_client/plugin.h"
#include "gantry/mcp_client/starting.h"
#include "plugin_test_support.h"
#include "services/services_support.h"
#include "token_server.h"

namespace {

using namespace std::chrono_literals;
using namespace gantry_ecs::testing;
using gantry_ecs::agent::Notice;
using gantry_mcp_client::AddMcpServer;
using gantry_mcp_client::McpServer;
using gantry_mcp_client::McpState;
using gantry_mcp_client::McpStatus;
using gantry_mcp_client::ServerLaunch;

// The build supplies both directories as macros. This constant has to stay above the next one,
// which is built from it: globals in one source file are initialised in the order they are
// written.
const std::filesystem::path peers_dir = CORVELLA_PEERS_DIR;
const std::filesystem::path everything_script =
    peers_dir / "node_modules/@modelcontextprotocol/server-everything/dist/index.js";
// This script lies outside the peers' directory, so the tests that start it pass `peers_dir` as
// its first argument.
const std::filesystem::path modes_fixture =
    std::filesystem::path(CORVELLA_MCP_CLIENT_TESTS_DIR) / "fixtures/modes_server.mjs";

// The agent world as the program assembles it, with the MCP client plugin and an async runtime.
struct McpAgentApp {
  // Declared before the app and so destroyed after it: the directory is still there while the app
  // shuts down.
  services_test::TempDir home;
  ecs::App app;
  // Shared with the wake callback, which holds its own reference. A wake that comes late from
  // another thread still finds a live counter.
  std::shared_ptr<std::atomic<std::uint64_t>> wakes =
      std::make_shared<std::atomic<std::uint64_t>>(0);

  McpAgentApp() {
    // App time moves by 16 ms a frame whatever the real time is, so the number of frames, not the
    // speed of the machine, decides how far it gets.
    app.insert_resource(ecs::TimeUpdateStrategy{
        ecs::TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(16)}});
    app.insert_resource(gantry_ecs::tasks::Wake([wakes = wakes] { ++*wakes; }));
    app.insert_resource(gantry_harness::services::GantryHome{home.path()});
    auto runtime = async::Runtime::start({"test-mcp-e2e", 1});
    // A constructor can't use the fatal assertions, which return from the function, so a runtime
    // that fails to start is thrown.
    if (!runtime) throw std::runtime_error(runtime.error());
    app.insert_resource(gantry_harness::services::AsyncRuntime{*runtime});
    app.add_plugins(ecs::TimePlugin{}, gantry_ecs::AgentPlugin{},
                    gantry_mcp_client::McpCorePlugin{});
    // The tests call `update` themselves instead of running the app, so the closing steps of
    // plugin set-up are called by hand before the first frame.
    app.finish();
    app.cleanup();
  }
  ecs::World& world() { return app.world(); }

  // Frames until `done` holds, waiting for task deliveries between frames; at most `limit`.
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // Read before the update on purpose. A delivery that lands during the frame makes the
      // counter differ from `seen`, so the wait below ends at once; read after the frame, that
      // wake would be missed until the 50 ms ran out.
      const std::uint64_t seen = wakes->load();
      app.update();
      // Tested after a frame, so a condition that already holds still costs one update.
      if (done()) return true;
      // The wait is bounded, so frames go on every 50 ms or so even when nothing wakes the app,
      // and conditions that no delivery announces are still noticed.
      const auto until = std::chrono::steady_clock::now() + 50ms;
      while (wakes->load() == seen && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(100us);
      }
    }
    // Running out of time is only returned, not recorded as a failure, so the caller has to check
    // the result.
    return false;
  }

  // Gives the first server of that name. Names need not be unique in the world, so a test with two
  // alike can't tell them apart here.
  std::optional<ecs::Entity> server_named(std::string_view name) {
    ecs::QueryState<ecs::Entity, const McpServer&> query(world());
    for (auto [entity, server] : query.query(world())) {
      if (server.name == name) return entity;
    }
    return std::nullopt;
  }
  // Null when there is no such server or it has no status. The pointer leads to the component
  // itself, not to a copy, so fetch it again after running frames and copy out a number that must
  // outlast them.
  const McpStatus* status(std::string_view name) {
    auto entity = server_named(name);
    return entity ? world().get<McpStatus>(*entity) : nullptr;
  }
  // Looks through the tools of all servers, so the name has to be the full one, such as
  // `modes__t1`.
  bool has_tool(std::string_view name) {
    ecs::QueryState<const gantry_ecs::tools::ToolDef&> query(world());
    for (const auto& def : query.query(world())) {
      if (def.name() == name) return true;
    }
    return false;
  }

  // Runs one turn whose model calls `tool` with `arguments` and then answers "done"; gives the
  // texts of the tool's result (a structured block as its JSON text).
  std::vector<std::string> call_through_a_turn(std::string tool, json::Value arguments) {
    // Two replies, because the model is asked again once the tool has answered: the first reply
    // asks for the tool, the second has no call in it and lets the turn end.
    auto model = scripted_model({reply_of({call_part("c1", std::move(tool), std::move(arguments))}),
                                 reply_of({text_part("done")})});
    // A fresh agent for each call, so the texts collected below come from this turn alone, even
    // when a test makes several calls in one app.
    const ecs::Entity agent = world().spawn(gantry_ecs::agent::Agent{}, connection_to(model)).id();
    std::vector<gantry_core::conversation::Entry> entries(1);
    entries[0].message =
        std::make_shared<const msg::Message>(msg::Message::user({msg::Text{"go", {}, {}}}));
    // The user's message is in the conversation before the turn is spawned, so the first model
    // call has something to answer. The spawn above names no `Conversation`, yet it is
    // dereferenced here, so one has to come along with the components it does name.
    gantry_core::conversation::add_stop_note(
        *world().get_mut<gantry_ecs::agent::Conversation>(agent), std::move(entries));
    const ecs::Entity turn =
        world().spawn(gantry_ecs::agent::TurnOf{agent}, gantry_ecs::stage::ForAgent{agent}).id();
    // The first call is spawned by hand and linked to both the turn and the agent; what follows it
    // is left to the app's systems.
    world().spawn(gantry_ecs::turn::TurnCall{}, gantry_ecs::agent::CallOf{turn},
                  gantry_ecs::stage::ForAgent{agent});
    // A finished turn is recognised by its entity being gone. The result is only expected, not
    // asserted, so on a timeout the texts gathered so far still reach the caller.
    const bool ended = frames_until([&] { return !world().contains(turn); });
    EXPECT_TRUE(ended);
    std::vector<std::string> texts;
    for (const auto& message : world().get<gantry_ecs::agent::Conversation>(agent)->messages) {
      // Tool results travel in user messages. The opening `go` is one as well, but holds plain
      // text and no result, so the check on its parts passes over it.
      const auto* user = std::get_if<msg::Message::User>(&message->value);
      if (!user) continue;
      for (const auto& part : user->content) {
        const auto* result = std::get_if<msg::ToolResult>(&part);
        if (!result) continue;
        for (const auto& block : result->content) {
          // Blocks that are neither text nor JSON add nothing, so the size of the returned list
          // counts these two kinds only.
          if (const auto* text = std::get_if<msg::Text>(&block)) texts.push_back(text->text);
          if (const auto* data = std::get_if<msg::Json>(&block))
            texts.push_back(data->value.dump());
        }
      }
    }
    return texts;
  }
};

bool peers_installed() {
  return std::filesystem::exists(everything_script);
}

TEST(McpEndToEnd, a_client_server_connects_offers_its_tools_and_answers_a_models_call) {
  // Without the peers the test is skipped, not failed, so the suite can run where they were not
  // set up.
  if (!peers_installed()) GTEST_SKIP() << "run scripts/setup for the peers";
  McpAgentApp a;
  a.world().trigger(AddMcpServer{
      "everything", ServerLaunch{ServerLaunch::Stdio{
                        "node", {everything_script.string(), "stdio"}, {}, std::nullopt}}});
  // No frame has run yet: the trigger itself spawns the server and marks it as starting. The mark
  // has to be gone once the server is connected, as checked further down.
  ASSERT_TRUE(a.server_named("everything"));
  EXPECT_TRUE(a.world().has<gantry_basics::print::Starting>(*a.server_named("everything")));

  ASSERT_TRUE(a.frames_until([&] { return a.has_tool("everything__echo"); }));
  const McpStatus* status = a.status("everything");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, McpState::Connected);
  // A lower bound instead of an exact number, so the test doesn't depend on how many tools the
  // peer offers.
  EXPECT_GT(status->tools, 5u);
  EXPECT_TRUE(status->pid.has_value());
  EXPECT_FALSE(a.world().has<gantry_basics::print::Starting>(*a.server_named("everything")));
  EXPECT_TRUE(a.has_tool("everything__get-sum"));

  EXPECT_EQ(a.call_through_a_turn("everything__echo", {{"message", "hi"}}),
            (std::vector<std::string>{"Echo: hi"}));
}

TEST(McpEndToEnd, the_exit_ends_the_server_process_before_the_app_is_gone) {
  if (!peers_installed()) GTEST_SKIP() << "run scripts/setup for the peers";
  McpAgentApp a;
  a.world().trigger(AddMcpServer{
      "everything", ServerLaunch{ServerLaunch::Stdio{
                        "node", {everything_script.string(), "stdio"}, {}, std::nullopt}}});
  ASSERT_TRUE(a.frames_until([&] {
    const McpStatus* status = a.status("everything");
    return status && status->state == McpState::Connected;
  }));
  // Copied out while the server is connected, because the process id is needed after the frame
  // that ends the process.
  const pid_t pid = static_cast<pid_t>(*a.status("everything")->pid);
  // Signal 0 delivers nothing and only asks whether the process exists. Without this check the one
  // after the exit could pass for a process that had never run.
  ASSERT_EQ(::kill(pid, 0), 0);

  a.world().write_message(ecs::AppExit::success());
  // Exactly one frame: ending the server has to be complete within it, as no later frame can be
  // counted on after an exit.
  a.app.update();
  // Released and reaped during the exit frame: the id names no process any more.
  EXPECT_EQ(::kill(pid, 0), -1);
  // ESRCH means that no such process is left; a child that ended but was not reaped would still
  // let `kill` return 0. `errno` lasts only until another call changes it, so this stays right
  // behind the check above.
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(a.world().resource<gantry_mcp_client::Groups>().record->closed);
}

// Both calls use one connection, so their order matters: `fail` must leave the server running, and
// `exit`, which loses it, comes last.
TEST(McpEndToEnd,
     a_call_that_loses_its_server_reads_disconnected_and_other_failures_keep_their_text) {
  if (!std::filesystem::exists(peers_dir / "node_modules/@modelcontextprotocol/sdk")) {
    GTEST_SKIP() << "run scripts/setup for the peers";
  }
  McpAgentApp a;
  a.world().trigger(AddMcpServer{
      "modes",
      ServerLaunch{ServerLaunch::Stdio{
          "node", {modes_fixture.string(), peers_dir.string(), "quiet"}, {}, std::nullopt}}});
  ASSERT_TRUE(a.frames_until([&] { return a.has_tool("modes__exit"); }));

  const std::vector<std::string> failed =
      a.call_through_a_turn("modes__fail", json::Value::object());
  // Fatal, since the next line indexes the list.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0], "server `modes` disconnected");
  EXPECT_EQ(a.call_through_a_turn("modes__exit", json::Value::object()),
            (std::vector<std::string>{"server `modes` disconnected"}));
}

TEST(McpEndToEnd, a_changed_tool_list_replaces_the_servers_tool_entities) {
  if (!std::filesystem::exists(peers_dir / "node_modules/@modelcontextprotocol/sdk")) {
    GTEST_SKIP() << "run scripts/setup for the peers";
  }
  McpAgentApp a;
  a.world().trigger(AddMcpServer{
      "modes",
      ServerLaunch{ServerLaunch::Stdio{
          "node", {modes_fixture.string(), peers_dir.string(), "quiet"}, {}, std::nullopt}}});
  ASSERT_TRUE(a.frames_until([&] { return a.has_tool("modes__t1"); }));
  // Copied as a number, because the second listing will change the status it comes from.
  const std::uint64_t tools = a.status("modes")->tools;

  // The server names its listings t1, t2, ...: the second listing's tools replace the first's.
  EXPECT_EQ(a.call_through_a_turn("modes__change", json::Value::object()),
            (std::vector<std::string>{"changed"}));
  ASSERT_TRUE(a.frames_until([&] { return a.has_tool("modes__t2"); }));
  // Asked in the same frame in which `t2` first appears, so old and new tools are never seen side
  // by side at the end of a frame.
  EXPECT_FALSE(a.has_tool("modes__t1"));
  EXPECT_EQ(a.status("modes")->state, McpState::Connected);
  // The same count as before: the second listing took the place of the first and was not added to
  // it.
  EXPECT_EQ(a.status("modes")->tools, tools);
}

TEST(McpEndToEnd, a_call_reaches_the_add_ins_tools_through_the_relay) {
  if (!std::filesystem::exists(peers_dir / "node_modules/@modelcontextprotocol/sdk")) {
    GTEST_SKIP() << "run scripts/setup for the peers";
  }
  // Declared before the app and so destroyed after it: the socket outlives the app that starts the
  // relay. The token has to equal the one put in the relay's environment below.
  relay_test::TokenServer add_in("e2e-token", "corvella-mcp-e2e.sock");
  // The server must be ready before the relay is launched against its socket.
  ASSERT_TRUE(add_in.ready());
  McpAgentApp a;
  a.world().trigger(AddMcpServer{
      "corvella", ServerLaunch{ServerLaunch::Stdio{CORVELLA_RELAY_PROGRAM,
                                                   {add_in.socket().string()},
                                                   {{"CORVELLA_MCP_TOKEN", "e2e-token"}},
                                                   std::nullopt}}});
  ASSERT_TRUE(a.frames_until([&] { return a.has_tool("corvella__echo"); }));
  EXPECT_EQ(a.status("corvella")->tools, 1u);
  EXPECT_EQ(a.call_through_a_turn("corvella__echo", {{"message", "slide 3"}}),
            (std::vector<std::string>{"Echo: slide 3"}));
}

// The filesystem server marks its reading tools read-only: a server the client named is not
// trusted, so those run beside any other call while its writing tools write anything; a read
// through a model's turn gives the file's text.
TEST(McpEndToEnd, the_filesystem_servers_hints_give_its_tools_their_footprints) {
  const std::filesystem::path filesystem_script =
      peers_dir / "node_modules/@modelcontextprotocol/server-filesystem/dist/index.js";
  if (!std::filesystem::exists(filesystem_script)) {
    GTEST_SKIP() << "run scripts/setup for the peers";
  }
  McpAgentApp a;
  // The folder lies in the test's temporary home and is filled before the server starts, which
  // gets it as its argument.
  const std::filesystem::path folder = a.home.path() / "files";
  std::filesystem::create_directories(folder);
  // The stream is a temporary and closes at the end of this statement, so the words are in the
  // file before the server can read it.
  std::ofstream(folder / "notes.txt") << "kept words";
  a.world().trigger(AddMcpServer{
      "fs", ServerLaunch{ServerLaunch::Stdio{
                "node", {filesystem_script.string(), folder.string()}, {}, std::nullopt}}});
  // Waits for a reading and a writing tool, since the checks below need both kinds.
  ASSERT_TRUE(a.frames_until(
      [&] { return a.has_tool("fs__read_text_file") && a.has_tool("fs__write_file"); }));

  // An unknown tool gives an empty optional, which equals no footprint, so a missing tool shows up
  // as a failed comparison.
  const auto footprint = [&](std::string_view name) -> std::optional<gantry_core::serve::Touches> {
    ecs::QueryState<const gantry_ecs::tools::ToolDef&, const gantry_ecs::tools::Footprint&> query(
        a.world());
    for (auto [def, print] : query.query(a.world())) {
      if (def.name() == name) return print.touches;
    }
    return std::nullopt;
  };
  using gantry_core::serve::Reach;
  using gantry_core::serve::Touches;
  EXPECT_EQ(footprint("fs__read_text_file"), Touches::independent());
  EXPECT_EQ(footprint("fs__list_directory"), Touches::independent());
  EXPECT_EQ(footprint("fs__write_file"), Touches::writes(Reach::anything()));
  const std::vector<std::string> read =
      a.call_through_a_turn("fs__read_text_file", {{"path", (folder / "notes.txt").string()}});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_NE(read[0].find("kept words"), std::string::npos) << read[0];
}

}  // namespace
