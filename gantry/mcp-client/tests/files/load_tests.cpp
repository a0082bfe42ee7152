// Reading both mcp.json files and combining them with the project's answers.
#include <gtest/gtest.h>

#include "files_support.h"
#include "gantry/mcp_client/files.h"

namespace gantry_mcp_client {
namespace {

using mcp_files_test::Folders;
using mcp_files_test::write_text;

// The map iterates in key order, so the result is sorted by name, not in the order of the file.
std::vector<std::string> names(const std::map<std::string, LoadedEntry>& map) {
  std::vector<std::string> out;
  for (const auto& [name, entry] : map)
    out.push_back(name);
  return out;
}

// A problem never stops the load: each row states the messages and the servers that still come
// out. A broken file or a wrongly typed `mcpServers` gives no servers, while an entry with a bad
// name or type is reported and still listed.
TEST(LoadMcpFiles, ReportsEachFileProblemAndKeepsGoing) {
  struct Case {
    const char* user;  // null: no file
    std::vector<std::string> problems;
    std::vector<std::string> servers;
  };
  Folders f;
  const auto file = f.user_file().string();
  // Null and "" differ: without a file there is nothing to report, but an empty file is a JSON
  // error. `[1]` and an object without `mcpServers` load as no servers, without a problem.
  const std::vector<Case> cases = {
      {nullptr, {}, {}},
      {"", {file + " is not JSON: EOF while parsing a value at line 1 column 0"}, {}},
      {"[1]", {}, {}},
      {R"({"other": 1})", {}, {}},
      {R"({"mcpServers": []})", {file + ": `mcpServers` is not an object"}, {}},
      {R"({"mcpServers": {"b": {"command": "x"}, "a": {"command": "y"}, "b": {"url": "u"}}})",
       {},
       {"a", "b"}},
      {R"({"mcpServers": {"bad__name": {"command": "x"}, "odd": {"type": "HTTP"}}})",
       {file + ": server `bad__name`: `bad__name` is no server name: one is letters, digits, `_` "
               "and `-`, starts with a letter or `_`, and has no `__` and no `_` at its end",
        file + R"(: server `odd`: `type` "HTTP" is not one of "stdio" and "http")"},
       {"bad__name", "odd"}},
  };
  for (const auto& c : cases) {
    // The rows share one folder, so the previous row's file has to go first, or the null row would
    // read it. Removing a file that does not exist is no error.
    std::filesystem::remove(f.user_file());
    if (c.user) write_text(f.user_file(), c.user);
    const auto loaded = load_mcp_files(f.folders(), {});
    EXPECT_EQ(loaded.problems, c.problems) << (c.user ? c.user : "(none)");
    EXPECT_EQ(names(loaded.servers), c.servers) << (c.user ? c.user : "(none)");
    // No project file is written here, so there is no second entry for a name that could be set
    // aside.
    EXPECT_TRUE(loaded.set_aside.empty());
  }
}

// Reads the members directly, since the map of `load_mcp_files` would hide a duplicate. The second
// `b` overwrites the value of the first, leaving one member with only `url`.
TEST(LoadMcpFiles, ANameGivenTwiceKeepsTheLaterValueAtTheFirstPlace) {
  Folders f;
  write_text(f.user_file(), R"({"mcpServers": {"b": {"command": "x"}, "b": {"url": "u"}}})");
  auto members = read_mcp_servers(f.user_place());
  ASSERT_TRUE(members.has_value());
  ASSERT_EQ(members->size(), 1u);
  EXPECT_EQ((*members)[0].second, *json::parse(R"({"url": "u"})"));
}

// Walks one name clash through the possible answers. `s` is in both files: until the project's
// version is approved, the user's entry stays in `servers` and the project's goes to `set_aside`
// with its approval state.
TEST(LoadMcpFiles, AProjectEntryReplacesTheUsersOnlyWhenApprovedAsWritten) {
  Folders f;
  write_text(f.user_file(), R"({"mcpServers": {"s": {"command": "mine"}}})");
  write_text(
      f.project_file(),
      R"({"mcpServers": {"s": {"command": "theirs", "args": ["a"]}, "p": {"command": "p"}}})");
  // Written with `args` before `command`, the reverse of the project file, so that the approval
  // below has to match by value and not by text.
  const auto as_written = *json::parse(R"({"args": ["a"], "command": "theirs"})");

  auto unanswered = load_mcp_files(f.folders(), {});
  EXPECT_EQ(unanswered.servers.at("s").scope, ServerScope::User);
  EXPECT_EQ(unanswered.set_aside.at("s").approval, Approval::Unanswered);
  // `p` exists only in the project file, so nothing competes with it: it is listed in `servers`
  // itself, still marked unanswered.
  EXPECT_EQ(unanswered.servers.at("p").approval, Approval::Unanswered);

  // An answer pairs the decision with the entry it was given for. Denying `s` has the same effect
  // on `servers` as no answer; only the state in `set_aside` differs.
  auto denied = load_mcp_files(f.folders(), {{"s", {false, as_written}}});
  EXPECT_EQ(denied.servers.at("s").scope, ServerScope::User);
  EXPECT_EQ(denied.set_aside.at("s").approval, Approval::Denied);

  // Key order does not matter; the approval is for the value.
  auto approved = load_mcp_files(f.folders(), {{"s", {true, as_written}}});
  EXPECT_EQ(approved.servers.at("s").scope, ServerScope::Project);
  EXPECT_EQ(approved.servers.at("s").approval, Approval::Approved);
  // Once approved, the project's entry wins outright, and the user's entry it replaces is not kept
  // in `set_aside`.
  EXPECT_TRUE(approved.set_aside.empty());

  // An argument more makes it unanswered again.
  auto changed = load_mcp_files(
      f.folders(), {{"s", {true, *json::parse(R"({"command": "theirs", "args": ["a", "b"]})")}}});
  EXPECT_EQ(changed.servers.at("s").scope, ServerScope::User);
  // The stored answer says yes, but to args `a` and `b`, while the file has only `a`. The answer
  // no longer fits, so the entry falls back to unanswered instead of staying approved.
  EXPECT_EQ(changed.set_aside.at("s").approval, Approval::Unanswered);
}

// Both files link to the same target, so only the place of the link decides: the project's is
// refused with one problem, and `x` arrives through the user's.
TEST(LoadMcpFiles, RefusesALinkedProjectFileButFollowsTheUsers) {
  Folders f;
  write_text(f.base() / "elsewhere.json", R"({"mcpServers": {"x": {"command": "x"}}})");
  std::filesystem::create_directories(f.project_file().parent_path());
  std::filesystem::create_symlink(f.base() / "elsewhere.json", f.project_file());
  std::filesystem::create_symlink(f.base() / "elsewhere.json", f.user_file());
  const auto loaded = load_mcp_files(f.folders(), {});
  EXPECT_EQ(loaded.problems, std::vector<std::string>{f.project_file().string() +
                                                      " is a link, so gantry does not read it"});
  EXPECT_EQ(loaded.servers.at("x").scope, ServerScope::User);
}

// Here `mcp.json` is a plain file and its folder is the link, so checking the file alone would not
// notice. The message names the folder.
TEST(LoadMcpFiles, RefusesAProjectFolderThatLeadsOutOfTheProject) {
  Folders f;
  write_text(f.base() / "outside" / "mcp.json", R"({"mcpServers": {"x": {"command": "x"}}})");
  std::filesystem::create_directory_symlink(f.base() / "outside", f.root() / ".gantry");
  const auto loaded = load_mcp_files(f.folders(), {});
  EXPECT_EQ(loaded.problems,
            std::vector<std::string>{(f.root() / ".gantry").string() +
                                     " leads out of the project, so gantry does not read or "
                                     "write it"});
  EXPECT_TRUE(loaded.servers.empty());
}

TEST(ProjectScopeNote, GivesTheFirstReasonThatApplies) {
  Folders f;
  EXPECT_EQ(project_scope_note(f.folders()), std::nullopt);
  EXPECT_EQ(mcp_places(f.folders()).size(), 2u);

  auto remote = f.folders();
  // Two reasons hold at once now, the other host and the 0xFF byte in the path. The host is
  // reported first; clearing the flag below brings out the path's reason.
  remote.on_other_host = true;
  remote.root = std::string("/not/\xff/utf8");
  EXPECT_EQ(project_scope_note(remote),
            "This project is on another host: gantry reads only GANTRY_HOME/mcp.json for it.");
  remote.on_other_host = false;
  EXPECT_EQ(project_scope_note(remote),
            "This project's path is not UTF-8: gantry reads only GANTRY_HOME/mcp.json for it.");

  // With home set to the project's `.gantry`, both scopes would mean the same `mcp.json`. It is
  // listed once, as one place, and asking for the project's place gives the note as its error.
  McpFolders same{f.root() / ".gantry", f.root(), false};
  std::filesystem::create_directories(same.home);
  const char* note =
      "This project's .gantry is GANTRY_HOME itself: its servers are those of "
      "GANTRY_HOME/mcp.json.";
  EXPECT_EQ(project_scope_note(same), note);
  EXPECT_EQ(mcp_places(same).size(), 1u);
  EXPECT_EQ(mcp_place(same, ServerScope::Project).error(), note);
}

}  // namespace
}  // namespace gantry_mcp_client
