// Rewriting an mcp.json: splicing the change into the text, or printing the document whole.
#include "gantry/mcp_client/rewrite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "system/file_lock.h"

#include "files_support.h"

namespace gantry_mcp_client {
namespace {

using mcp_files_test::Folders;
using mcp_files_test::read_text;
using mcp_files_test::write_text;

// The text must be valid JSON, because the parse result is dereferenced unchecked.
json::Value parse_value(const char* text) {
  return *json::parse(text);
}

McpEdit add(const char* name, const char* entry) {
  return AddServerEntry{name, parse_value(entry)};
}
McpEdit remove(const char* name) {
  return RemoveServerEntry{name};
}

struct Case {
  const char* what;
  std::string before;  // empty: no file
  McpEdit edit;
  std::string after;
};

// Compares whole files byte for byte, so the rows also pin what an edit must not touch. Where the
// change can be spliced in, `1.50` stays `1.50` and a missing final newline stays missing. Where
// the document is printed whole, `1.50` becomes `1.5` and the text ends with a newline.
TEST(RewriteMcpJson, ChangesOnlyWhatTheEditNeeds) {
  // New members copy the file's own layout. In the tab row the closing brace of `mcpServers` sits
  // after two spaces, so the new member gets those two spaces plus one tab, and its `command` two
  // spaces plus two tabs.
  const std::vector<Case> cases = {
      {"add after the last of two, four-space members under a two-space line",
       "{\n  \"other\": [1.50],\n  \"mcpServers\": {\n    \"a\": {\"command\": \"a\"},\n"
       "    \"b\": {\n      \"url\": \"u\"\n    }\n  },\n  \"tail\": true\n}\n",
       add("c", R"({"command": "npx", "args": ["-y", "srv"]})"),
       "{\n  \"other\": [1.50],\n  \"mcpServers\": {\n    \"a\": {\"command\": \"a\"},\n"
       "    \"b\": {\n      \"url\": \"u\"\n    },\n    \"c\": {\n      \"command\": \"npx\",\n"
       "      \"args\": [\n        \"-y\",\n        \"srv\"\n      ]\n    }\n  },\n"
       "  \"tail\": true\n}\n"},
      {"add to an empty mcpServers with tab indentation found later",
       "{\n\t\"x\": 1,\n\t\"mcpServers\":\n  {}\n}", add("s", R"({"command": "a"})"),
       "{\n\t\"x\": 1,\n\t\"mcpServers\":\n  {\n  \t\"s\": {\n  \t\t\"command\": \"a\"\n"
       "  \t}\n  }\n}"},
      {"add to a file without mcpServers", "{\r\n  \"x\": 1\r\n}\r\n", add("s", R"({"url": "u"})"),
       "{\r\n  \"x\": 1,\r\n  \"mcpServers\": {\r\n    \"s\": {\r\n      \"url\": \"u\"\r\n"
       "    }\r\n  }\r\n}\r\n"},
      {"add when the members share one line: printed whole in the file's unit",
       "{\n    \"mcpServers\": {\"a\": {\"command\": \"a\"}}, \"n\": 1.50\n}",
       add("b", R"({"command": "b"})"),
       "{\n    \"mcpServers\": {\n        \"a\": {\n            \"command\": \"a\"\n        },\n"
       "        \"b\": {\n            \"command\": \"b\"\n        }\n    },\n    \"n\": 1.5\n}\n"},
      {"add to a CRLF file printed whole", "{\"mcpServers\": {\"a\": {}}}\r\n", add("b", "{}"),
       "{\r\n  \"mcpServers\": {\r\n    \"a\": {},\r\n    \"b\": {}\r\n  }\r\n}\r\n"},
      {"add to a missing file", "", add("s", R"({"type": "http", "url": "https://h"})"),
       "{\n  \"mcpServers\": {\n    \"s\": {\n      \"type\": \"http\",\n"
       "      \"url\": \"https://h\"\n    }\n  }\n}\n"},
      {"add to a file of white space", " \n", add("s", "{}"),
       "{\n  \"mcpServers\": {\n    \"s\": {}\n  }\n}\n"},
      {"remove the only entry", "{\"mcpServers\": {\n  \"a\": {\"command\": \"a\"}\n}, \"k\": 0}\n",
       remove("a"), "{\"mcpServers\": {}, \"k\": 0}\n"},
      {"remove the first of two",
       "{\"mcpServers\": {\n  \"a\": {\"command\": \"a\"},\n  \"b\": {}\n}}", remove("a"),
       "{\"mcpServers\": {\n  \"b\": {}\n}}"},
      {"remove the second of two",
       "{\"mcpServers\": {\n  \"a\": {\"command\": \"a\"},\n  \"b\": {\"x\": \"}\"}\n}}",
       remove("b"), "{\"mcpServers\": {\n  \"a\": {\"command\": \"a\"}\n}}"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each row, so neither a file nor a lock carries over to the next.
    Folders f;
    // An empty `before` means that no file is created, so an existing file of zero bytes is not
    // covered by this table; the white space row comes closest.
    if (!c.before.empty()) write_text(f.user_file(), c.before);
    auto result = rewrite_mcp_json(f.user_place(), c.edit);
    ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error();
    EXPECT_EQ(*result, Rewritten::Written) << c.what;
    EXPECT_EQ(read_text(f.user_file()), c.after) << c.what;
    // Nothing but the file itself (and the lock) is left behind.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(f.home())) {
      left.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"mcp.json", "mcp.lock"})) << c.what;
  }
}

// Each row fails for another reason: a name already taken, a root that is no object, a wrongly
// typed `mcpServers`, and text that does not parse. The file must be unchanged after each.
TEST(RewriteMcpJson, RefusesAndLeavesTheFileAsItWas) {
  struct Refusal {
    std::string before;
    McpEdit edit;
    std::string error;  // after "{file}"
  };
  const std::vector<Refusal> cases = {
      {"{\"mcpServers\": {\"a\": {}}}", add("a", "{}"), " names `a` already"},
      {"[]", add("a", "{}"), " is not a JSON object"},
      {"{\"mcpServers\": []}", add("a", "{}"), ": `mcpServers` is not an object"},
      {"{,}", add("a", "{}"), " is not JSON: "},
  };
  for (const auto& c : cases) {
    Folders f;
    write_text(f.user_file(), c.before);
    auto result = rewrite_mcp_json(f.user_place(), c.edit);
    ASSERT_FALSE(result.has_value()) << c.before;
    // Only the start is compared, because the JSON error goes on with the parser's own message.
    EXPECT_TRUE(result.error().starts_with(f.user_file().string() + c.error)) << result.error();
    EXPECT_EQ(read_text(f.user_file()), c.before);
  }
}

TEST(RewriteMcpJson, RemovingANameTheFileLacksWritesNothing) {
  Folders f;
  const std::string before = "{\"mcpServers\": {\"a\": {}}}";
  write_text(f.user_file(), before);
  // A missing name is a success with its own result, not an error, so callers can tell it from a
  // removal.
  EXPECT_EQ(rewrite_mcp_json(f.user_place(), remove("b")), Rewritten::NothingToRemove);
  EXPECT_EQ(read_text(f.user_file()), before);
  // The lock file is there although nothing was written: the lock is taken even when the edit
  // turns out to be empty.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.home()), {}), 2);  // + mcp.lock
}

// A linked user file is edited at its target and the link survives. A rewrite that replaced the
// link itself would leave the target with the old text.
TEST(RewriteMcpJson, ReplacesALinkedUserFileAtItsTargetAndRefusesALinkedProjectFile) {
  Folders f;
  write_text(f.base() / "real" / "mcp.json", "{}");
  // The relative target counts from the link's own folder, `home`, so it leads to `real/mcp.json`
  // beside it.
  std::filesystem::create_symlink("../real/mcp.json", f.user_file());
  ASSERT_TRUE(rewrite_mcp_json(f.user_place(), add("s", "{}")).has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(f.user_file()));
  // `{}` was filled in place, so the text still ends without a newline.
  EXPECT_EQ(read_text(f.base() / "real" / "mcp.json"),
            "{\n  \"mcpServers\": {\n    \"s\": {}\n  }\n}");

  std::filesystem::create_directories(f.project_file().parent_path());
  std::filesystem::create_symlink(f.base() / "real" / "mcp.json", f.project_file());
  auto refused = rewrite_mcp_json(f.project_place(), add("t", "{}"));
  EXPECT_EQ(refused.error(), f.project_file().string() + " is a link, so gantry does not read it");
}

// `.gantry` does not exist at first, so the rewrite has to create the folder as well as the file.
TEST(RewriteMcpJson, CreatesTheProjectFolderAndReportsAnUnusableLock) {
  Folders f;
  ASSERT_TRUE(rewrite_mcp_json(f.project_place(), add("s", "{}")).has_value());
  EXPECT_TRUE(std::filesystem::exists(f.project_file()));

  // `plain` is a regular file, so no lock file can be created below it. The error names the lock's
  // path, not that of `mcp.json`.
  write_text(f.base() / "plain", "x");
  auto place = f.user_place();
  place.lock = f.base() / "plain" / "mcp.lock";
  auto refused = rewrite_mcp_json(place, add("t", "{}"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("could not lock " + place.lock.string() + ": "))
      << refused.error();
}

TEST(RewriteMcpJson, WaitsForTheLockAndKeepsTheFilesPermissions) {
  Folders f;
  write_text(f.user_file(), "{}");
  // Owner read and write only, so that a replacement file created with wider default permissions
  // would show up at the end.
  std::filesystem::permissions(
      f.user_file(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Takes the same lock file as `user_place()` names; with another path the writer would not have
  // to wait.
  auto held = corvella_system::lock_file(f.home() / "mcp.lock");
  ASSERT_TRUE(held.has_value());
  std::thread writer([&] { ASSERT_TRUE(rewrite_mcp_json(f.user_place(), add("s", "{}"))); });
  // Gives the writer time to reach the lock. It cannot finish before the release, so the text must
  // still be `{}`.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(read_text(f.user_file()), "{}");  // another holder of the lock keeps it out
  // Must come before the join: the writer waits for this lock, and joining first would hang the
  // test.
  held->release();
  writer.join();
  EXPECT_NE(read_text(f.user_file()), "{}");
  EXPECT_EQ(std::filesystem::status(f.user_file()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(TextStyle, FindsTheUnitAfterTheFirstLine) {
  // The unit comes from the first line after the opening one that has more than white space, here
  // the tab before `"a"`; the line of three spaces is skipped. One `\r\n` is enough to choose that
  // line ending, though three bare `\n` come before it.
  EXPECT_EQ(text_style("  {\n\n   \n\t\"a\": 1\r\n}"), (TextStyle{"\t", "\r\n"}));
  // A single line shows neither an indent nor a line break, so the defaults apply: two spaces and
  // `\n`.
  EXPECT_EQ(text_style("{\"a\": 1}"), (TextStyle{"  ", "\n"}));
}

}  // namespace
}  // namespace gantry_mcp_client
