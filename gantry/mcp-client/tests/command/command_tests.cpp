// The /mcp command: its list, its refusals, and what add, remove, approve and deny change.
#include <gtest/gtest.h>

#include "command_support.h"
#include "gantry/mcp_client/add.h"

namespace mcp_command_test {
namespace {

using gantry_ecs::agent::NoticeLevel;
using mcp_files_test::read_text;
using mcp_files_test::write_text;

// The result is dereferenced unchecked, so this helper is for literals known to be valid JSON.
json::Value parse(const char* text) {
  return *json::parse(text);
}

// Tests compare whole McpAnswer values, so the level is checked along with the text: the right
// words sent as Error would still fail against this.
McpAnswer info(std::string text) {
  return {std::move(text), NoticeLevel::Info};
}
McpAnswer error(std::string text) {
  return {std::move(text), NoticeLevel::Error};
}

// The last member stays empty in each status made here. The defaults stand for a server with no
// tools and no recorded error, which is how the `retry` row below comes to read `last error:
// none`.
McpStatus status(McpState state, std::uint64_t tools = 0,
                 std::optional<std::string> last_error = std::nullopt) {
  return McpStatus{state, tools, std::move(last_error), std::nullopt};
}

// The list draws on two sources: servers spawned in the world, and file entries that have no
// server of their own because another one holds the name. The servers are spawned with a
// ready-made status, so each state can be shown without connecting to anything.
TEST(McpList, ShowsEveryServerAndTheEntriesKeptOutSortedByLine) {
  McpWorld w(false);
  // The four names here are also in the project file, so each project entry is kept out by the
  // user's, and each for a different reason: `shadow` is unanswered, `dis` disabled, `bad` invalid
  // and `den` denied. `taken` is missing here because it loses to a client's server instead.
  write_text(w.folders.user_file(), R"({"mcpServers": {"shadow": {"command": "mine"},
      "dis": {"command": "d"}, "bad": {"command": "b"}, "den": {"command": "e"}}})");
  write_text(w.folders.project_file(), R"({"mcpServers": {"shadow": {"command": "theirs"},
      "dis": {"disabled": true}, "bad": {"type": "sse"}, "den": {"command": "x"},
      "taken": {"command": "t"}}})");
  // The answer holds the same entry that the project file has for `den`, so the denial is about
  // that entry as it is written there.
  w.world.resource_mut<approval::Approvals>()->answers["den"] = {false,
                                                                 parse(R"({"command": "x"})")};
  // Counts of 1 and 0 pin the wording: `1 tool` but `0 tools`.
  w.spawn("one", ServerScope::User, status(McpState::Connected, 1));
  w.spawn("none", ServerScope::User, status(McpState::Connected, 0));
  w.spawn("retry", ServerScope::User, status(McpState::Retrying));
  w.spawn("lost", ServerScope::User, status(McpState::Retrying, 0, "broken pipe"));
  // A project server waiting for an answer carries its entry, because its row prints it. The value
  // is written out again in compact form, so the space after the colon is gone in the expected
  // line.
  w.spawn("wait", ServerScope::Project, status(McpState::NotApproved),
          parse(R"({"command": "w"})"));
  w.spawn("no", ServerScope::Project, status(McpState::Denied), parse(R"({"command": "n"})"));
  w.spawn("off", ServerScope::User, status(McpState::Disabled));
  w.spawn("odd", ServerScope::User, status(McpState::Invalid, 0, "why"));
  // This shares its name with a project entry, so the list has two `taken` lines, one for the
  // running client server and one for the entry that does not run.
  w.spawn("taken", ServerScope::Client, status(McpState::Connecting), json::Value());

  // Order is that of the finished lines, not of the sources. `no (project)` precedes `none (user)`
  // because a space sorts before `n`, and `taken (client)` precedes `taken (project)` because the
  // names tie and the scope decides.
  const char* lines =
      "bad (project): invalid: `type` \"sse\" is not supported: gantry speaks MCP over stdio and "
      "streamable HTTP (\"type\": \"http\"); yours comes first\n"
      "den (project): denied, yours comes first meanwhile; /mcp approve den starts it in place of "
      "yours, as written: {\"command\":\"x\"}\n"
      "dis (project): disabled in its mcp.json; yours comes first\n"
      "lost (user): retrying; last error: broken pipe\n"
      "no (project): denied; /mcp approve no starts it as written: {\"command\":\"n\"}\n"
      "none (user): connected, 0 tools\n"
      "odd (user): invalid: why\n"
      "off (user): disabled in its mcp.json\n"
      "one (user): connected, 1 tool\n"
      "retry (user): retrying; last error: none\n"
      "shadow (project): not approved, yours comes first meanwhile; /mcp approve shadow starts it "
      "in place of yours, as written: {\"command\":\"theirs\"}\n"
      "taken (client): connecting\n"
      "taken (project): does not run; the client's of that name does\n"
      "wait (project): not approved; /mcp approve wait starts it as written: {\"command\":\"w\"}";
  // Arguments made of blanks alone count as no arguments and give the list.
  EXPECT_EQ(w.run(" \t "), info(lines));
}

TEST(McpList, NamesTheFilesWhenThereIsNothing) {
  McpWorld w(false);
  // Neither file exists yet. The answer still gives both paths, since they are where an entry
  // would go.
  EXPECT_EQ(w.run(""),
            info(fmt::format("No MCP servers. Add them to {} or {}, or with /mcp add.",
                             w.folders.user_file().string(), w.folders.project_file().string())));
  // With the plugin off the paths are left out, because entries added there would not be read.
  EXPECT_EQ(
      w.run("", false),
      info("No MCP servers: gantry reads no mcp.json with gantry_mcp_client::McpPlugin off."));
}

// One world serves all the cases, so the checks at the end cover every refusal in the table
// together.
TEST(McpCommand, RefusesMisshapenCommandsAndChangesNothing) {
  McpWorld w;
  // This text answers an unknown first word. A known subcommand with the wrong words gets its own
  // shorter usage instead. Subcommands are matched by case, which is why `ADD x y` ends up here.
  const std::string general =
      "Use /mcp, /mcp add [--user|--project] <name> <command…|url>, /mcp remove "
      "[--user|--project] <name>, /mcp approve <name> or /mcp deny <name>.";
  const std::string add_usage = "Use /mcp add [--user|--project] <name> <command…|url>.";
  const std::string remove_usage = "Use /mcp remove [--user|--project] <name>.";
  struct Case {
    std::string args;
    std::string error;
  };
  // The rows also fix the order of the checks. `add my__x` lacks a command as well, yet it is the
  // name that gets reported, while `add x` has a good name and gets the usage. `remove nope` looks
  // in no particular file, whereas `remove --user nope` and `approve nope` say which file lacks
  // the name. The `args[0]` row needs that variable to be unset where the tests run; index 0 is
  // the first word after `npx`.
  const std::vector<Case> cases = {
      {"ADD x y", general},
      {"list", general},
      {"add", add_usage},
      {"add --project", add_usage},
      {"add x", add_usage},
      {"add my__x",
       "`my__x` is no server name: one is letters, digits, `_` and `-`, starts with a "
       "letter or `_`, and has no `__` and no `_` at its end"},
      {"add my__x npx",
       "`my__x` is no server name: one is letters, digits, `_` and `-`, starts "
       "with a letter or `_`, and has no `__` and no `_` at its end"},
      {"add x https://h/mcp more", "A url takes no arguments. " + add_usage},
      {"add x npx ${MCP_T_SURELY_UNSET}", "`args[0]`: ${MCP_T_SURELY_UNSET} is not set"},
      {"remove", remove_usage},
      {"remove x y", remove_usage},
      {"remove --user", remove_usage},
      {"remove nope", "No MCP server `nope`."},
      {"remove --user nope", w.folders.user_file().string() + " names no server `nope`."},
      {"approve", "Use /mcp approve <name>."},
      {"deny a b", "Use /mcp deny <name>."},
      {"approve nope", w.folders.project_file().string() + " names no server `nope`."},
  };
  // The arguments are added to the message because a failing row could not be told from its
  // neighbours otherwise.
  for (const auto& c : cases)
    EXPECT_EQ(w.run(c.args), error(c.error)) << c.args;
  // This command is well formed and would be saved with the plugin on, so the refusal comes from
  // the plugin check alone.
  EXPECT_EQ(w.run("add x npx", false),
            error("/mcp add changes an mcp.json, which gantry reads only with "
                  "gantry_mcp_client::McpPlugin on: gantry plugin enable "
                  "gantry_mcp_client::McpPlugin"));
  // A refused command must leave neither a file nor a server behind, even where the refusal comes
  // late, as with the unset variable.
  EXPECT_FALSE(std::filesystem::exists(w.folders.user_file()));
  EXPECT_TRUE(w.rows().empty());
}

// The answers, the saved file and the running rows are checked after several adds to the same
// file, so each add must also keep the entries that came before it.
TEST(McpCommand, AddWritesTheEntryAsTypedAndStartsIt) {
  McpWorld w;
  const auto file = w.folders.user_file().string();
  // Words after the command are its arguments, even those that look like options: `-y` is saved in
  // `args`. The program need not exist, since the answer is given while the server is still
  // connecting.
  EXPECT_EQ(w.run("add x /nonexistent/srv -y srv"),
            info("Saved MCP server `x` in " + file + "; connecting."));
  // A scope flag counts only before the name. After it, `--user` is taken as the command and `z`
  // as its argument.
  EXPECT_EQ(w.run("add y --user z"), info("Saved MCP server `y` in " + file + "; connecting."));
  EXPECT_EQ(w.run("add u HTTP://h"), info("Saved MCP server `u` in " + file + "; connecting."));
  EXPECT_EQ(w.run("add --user h https://127.0.0.1:1/mcp"),
            info("Saved MCP server `h` in " + file + "; connecting."));
  // A name already in the file is refused, not overwritten. The comparison below still finds the
  // url for `h`.
  EXPECT_EQ(w.run("add h other"), error(file + " names `h` already"));
  // Parsed values are compared, so the layout of the saved text is not fixed by this test.
  EXPECT_EQ(*json::parse(read_text(w.folders.user_file())),
            parse(R"({"mcpServers": {"x": {"command": "/nonexistent/srv", "args": ["-y", "srv"]},
                      "y": {"command": "--user", "args": ["z"]}, "u": {"command": "HTTP://h"},
                      "h": {"type": "http", "url": "https://127.0.0.1:1/mcp"}}})"));
  // Rows are in name order, not in the order of the adds (x, y, u, h).
  EXPECT_EQ(w.rows(), (std::vector<ServerRow>{{"h", ServerScope::User, McpState::Connecting},
                                              {"u", ServerScope::User, McpState::Connecting},
                                              {"x", ServerScope::User, McpState::Connecting},
                                              {"y", ServerScope::User, McpState::Connecting}}));
}

// A client's server keeps its name against the files. The entry is saved for later, but no second
// `c` is spawned, and the answer ends without `connecting`.
TEST(McpCommand, AddBesideAClientServerSavesWithoutStarting) {
  McpWorld w;
  w.spawn("c", ServerScope::Client, status(McpState::Connected, 2), json::Value());
  EXPECT_EQ(w.run("add c npx"),
            info("Saved MCP server `c` in " + w.folders.user_file().string() + "."));
  EXPECT_EQ(w.rows(), (std::vector<ServerRow>{{"c", ServerScope::Client, McpState::Connected}}));
  EXPECT_EQ(
      w.run("").text,
      "c (client): connected, 2 tools\nc (user): does not run; the client's of that name does");
}

// A project server waits for approval before it starts. Adding one by command records the approval
// too, so its row goes straight to Connecting and not to NotApproved.
TEST(McpCommand, AddInTheProjectRecordsTheApprovalOrRefusesAnUnusableProject) {
  McpWorld w;
  EXPECT_EQ(w.run("add --project p /nonexistent/p"),
            info("Saved MCP server `p` in " + w.folders.project_file().string() + "; connecting."));
  // The approval is kept twice, in the world's resource for this run and in the file under the
  // home folder for later ones. Both are checked, as either could be updated without the other.
  EXPECT_TRUE(w.world.resource<approval::Approvals>().answers.at("p").approved);
  EXPECT_EQ(approval::read_approvals(approval::project_key(w.folders.root()), w.folders.home())
                .at("p")
                .server,
            parse(R"({"command": "/nonexistent/p"})"));
  EXPECT_EQ(w.rows(), (std::vector<ServerRow>{{"p", ServerScope::Project, McpState::Connecting}}));

  // A project whose .gantry is GANTRY_HOME itself.
  McpWorld same;
  // Pointing the home at the project's own `.gantry` makes the project file and the user file one
  // and the same. An entry saved there would belong to the user scope, so the add is refused
  // before anything is written.
  std::filesystem::create_directories(same.folders.root() / ".gantry");
  same.world.resource_mut<gantry_harness::services::GantryHome>()->path =
      same.folders.root() / ".gantry";
  EXPECT_EQ(same.run("add --project p npx"),
            error("This project's .gantry is GANTRY_HOME itself: its servers are those of "
                  "GANTRY_HOME/mcp.json."));
  EXPECT_FALSE(std::filesystem::exists(same.folders.project_file()));
}

// Saving comes before starting. The error is about the start only: the entry stays in the file,
// and no row is spawned for it.
TEST(McpCommand, WithoutARuntimeTheEntryIsSavedButNothingStarts) {
  McpWorld w(false);
  EXPECT_EQ(w.run("add x npx"), error(std::string(no_runtime_text)));
  EXPECT_TRUE(read_text(w.folders.user_file()).find("\"x\"") != std::string::npos);
  EXPECT_TRUE(w.rows().empty());
}

// The name `s` passes back and forth between two entries: the user's runs first, approval hands it
// to the project's, denial returns it, and removing the user's entry leaves the denied one. Each
// step depends on the one before.
TEST(McpCommand, ApprovingAndDenyingAShadowedProjectServer) {
  McpWorld w;
  write_text(w.folders.user_file(), R"({"mcpServers": {"s": {"command": "/nonexistent/mine"}}})");
  write_text(w.folders.project_file(),
             R"({"mcpServers": {"s": {"command": "/nonexistent/theirs", "args": ["a"]}}})");
  // This applies the files to the world without going through a command. The user's entry wins
  // because the project's has no answer yet.
  ASSERT_TRUE(w.change("s").has_value());
  EXPECT_EQ(w.rows(), (std::vector<ServerRow>{{"s", ServerScope::User, McpState::Connecting}}));
  EXPECT_TRUE(w.run("").text.find("s (project): not approved, yours comes first meanwhile") !=
              std::string::npos);

  const char* entry = R"({"command":"/nonexistent/theirs","args":["a"]})";
  EXPECT_EQ(w.run("approve s"),
            info(fmt::format("Approved `s` as written: {}; connecting.", entry)));
  // There is still a single row: the approved server replaces the user's and does not run beside
  // it.
  EXPECT_EQ(w.rows(), (std::vector<ServerRow>{{"s", ServerScope::Project, McpState::Connecting}}));
  EXPECT_EQ(w.run("deny s"),
            info("Denied `s`: it does not start until /mcp approve s. Yours takes its place; "
                 "connecting."));
  EXPECT_EQ(w.rows(), (std::vector<ServerRow>{{"s", ServerScope::User, McpState::Connecting}}));

  // Removing the user's entry lets the denied project entry take the name.
  EXPECT_EQ(w.run("remove s"),
            info(fmt::format("Removed MCP server `s` from {}. The one in {} is denied: /mcp "
                             "approve s starts it.",
                             w.folders.user_file().string(), w.folders.project_file().string())));
  // A denied entry still gets a row once nothing else holds its name, so that the list can show
  // it.
  EXPECT_EQ(w.rows(), (std::vector<ServerRow>{{"s", ServerScope::Project, McpState::Denied}}));
}

// The end of the answer follows from what approval leads to. A disabled or invalid entry is
// approved all the same but does not connect, and one whose name a client holds gets no ending at
// all.
TEST(McpCommand, ApprovalAnswersByTheStateOfTheServer) {
  McpWorld w;
  write_text(w.folders.project_file(), R"({"mcpServers": {"off": {"disabled": true},
      "odd": {"type": "HTTP"}, "c": {"command": "x"}}})");
  EXPECT_EQ(
      w.run("approve off"),
      info(R"(Approved `off` as written: {"disabled":true}; it is disabled in its mcp.json.)"));
  EXPECT_EQ(w.run("approve odd"),
            info(R"(Approved `odd` as written: {"type":"HTTP"}; it is invalid, /mcp says why.)"));
  w.spawn("c", ServerScope::Client, status(McpState::Connected), json::Value());
  EXPECT_EQ(w.run("approve c"), info(R"(Approved `c` as written: {"command":"x"}.)"));
  // Denying changes the recorded answer but not the row: `off` is still Disabled below, not
  // Denied, so being disabled comes first.
  EXPECT_EQ(w.run("deny off"), info("Denied `off`: it does not start until /mcp approve off."));
  EXPECT_EQ(w.rows(), (std::vector<ServerRow>{{"c", ServerScope::Client, McpState::Connected},
                                              {"odd", ServerScope::Project, McpState::Invalid},
                                              {"off", ServerScope::Project, McpState::Disabled}}));
}

// The file is rewritten step by step, and each outcome tells whether the running server was kept
// or made anew.
TEST(ApplyServerChange, KeepsAnEqualEntryAndRemakesAChangedOne) {
  McpWorld w;
  write_text(w.folders.user_file(),
             R"({"mcpServers": {"s": {"command": "/nonexistent", "n": 1}}})");
  // An unknown key makes it invalid: an idle state that needs no runtime.
  const auto first = w.change("s");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, (ServerChangeOutcome{McpState::Invalid, ServerChange::Spawned}));

  write_text(w.folders.user_file(),
             R"({"mcpServers": {"s": {"n": 1, "command": "/nonexistent"}}})");
  // Only the order of the members differs, which does not count as a change, so the server is not
  // restarted.
  EXPECT_EQ(*w.change("s"), (ServerChangeOutcome{McpState::Invalid, ServerChange::Kept}));

  write_text(w.folders.user_file(),
             R"({"mcpServers": {"s": {"n": 1.0, "command": "/nonexistent"}}})");
  // 1 and 1.0 are different kinds of number, so this does count as a change. The single row
  // afterwards shows that the old server was replaced.
  EXPECT_EQ(*w.change("s"), (ServerChangeOutcome{McpState::Invalid, ServerChange::Spawned}));
  EXPECT_EQ(w.rows().size(), 1u);

  write_text(w.folders.user_file(), R"({"mcpServers": {}})");
  // LeftAlone here means that nothing was spawned or kept for the name. The row of the vanished
  // entry is still taken away.
  EXPECT_EQ(*w.change("s"), (ServerChangeOutcome{std::nullopt, ServerChange::LeftAlone}));
  EXPECT_TRUE(w.rows().empty());
}

TEST(ApplyServerChange, LeavesAClientServersNameAlone) {
  McpWorld w;
  write_text(w.folders.user_file(), R"({"mcpServers": {"c": {"disabled": true}}})");
  w.spawn("c", ServerScope::Client, status(McpState::Connected), json::Value());
  // The entry `{}` differs from the file's `{"disabled": true}`, which would otherwise call for a
  // new server. The client's `c` stops that, and both rows stay as they were.
  w.spawn("c", ServerScope::User, status(McpState::Disabled), parse("{}"));
  EXPECT_EQ(*w.change("c"), (ServerChangeOutcome{std::nullopt, ServerChange::LeftAlone}));
  EXPECT_EQ(w.rows().size(), 2u);
}

// Runs the command as a system, where the answer comes back as a notice and must carry the agent
// it was typed for. The plugin is off here, and that is checked before the subcommand is looked
// up: `ADD` is unknown, yet the refusal is about the plugin and repeats the word as typed.
TEST(McpCommandSystem, AnswersTheAgentItWasTypedFor) {
  McpWorld w(false);
  const auto agent = w.world.spawn().id();
  const auto id = w.world.register_system(mcp_command);
  ASSERT_TRUE(w.world.run_system_with(id, gantry_harness::commands::CommandArgs{agent, "ADD"}));
  const auto& notices = w.world.resource<ecs::Messages<gantry_ecs::agent::Notice>>();
  ASSERT_EQ(notices.size(), 1u);
  // Messages are looked up by sequence number and not by position, so the oldest number is asked
  // for first.
  const auto& notice = *notices.at(notices.oldest_sequence());
  EXPECT_EQ(notice.agent, agent);
  EXPECT_EQ(notice.level, NoticeLevel::Error);
  EXPECT_EQ(notice.text,
            "/mcp ADD changes an mcp.json, which gantry reads only with "
            "gantry_mcp_client::McpPlugin on: gantry plugin enable "
            "gantry_mcp_client::McpPlugin");
}

}  // namespace
}  // namespace mcp_command_test
