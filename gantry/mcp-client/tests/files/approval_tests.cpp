// The approvals file: reading it leniently, saving one answer under the lock.
#include "gantry/mcp_client/approval.h"

#include <gtest/gtest.h>

#include "files_support.h"

namespace gantry_mcp_client::approval {
namespace {

using mcp_files_test::Folders;
using mcp_files_test::read_text;
using mcp_files_test::write_text;

json::Value parse(const char* text) {
  return *json::parse(text);
}

// A record that cannot be used gives no answers, not an error, and one bad answer spoils the whole
// record.
TEST(ReadApprovals, GivesNoAnswersForAnythingButThisProjectsRecord) {
  Folders f;
  const auto file = f.home() / "mcp" / "approvals.json";
  const std::string project = "/p/Proj";
  // Some rows are close to valid: the project differs only in case, a key is repeated, `approved`
  // is 1 and not a boolean, `server` is missing, the array has a third element, or text follows
  // the object.
  const char* unusable[] = {
      "",
      " \n\t",
      "[]",
      "5",
      R"({"project": "/p/proj", "servers": {"s": {"approved": true, "server": {}}}})",
      R"({"project": "/p/Proj"})",
      R"({"project": "/p/Proj", "project": "/p/Proj", "servers": {}})",
      R"({"project": "/p/Proj", "servers": {"s": {"approved": 1, "server": {}}}})",
      R"({"project": "/p/Proj", "servers": {"s": {"approved": true}}})",
      R"(["/p/Proj", {}, 3])",
      R"({"project": "/p/Proj", "servers": {}} x)",
  };
  EXPECT_TRUE(read_approvals(project, f.home()).empty());  // no file
  for (const char* text : unusable) {
    write_text(file, text);
    EXPECT_TRUE(read_approvals(project, f.home()).empty()) << text;
  }

  // `b` has null as its entry. That is a value like any other, unlike a missing `server`, which is
  // refused above.
  const std::map<std::string, Answer> expected = {{"a", {true, parse(R"({"command": "x"})")}},
                                                  {"b", {false, parse("null")}}};
  // Both shapes are read: an object with its members in any order and unknown ones ignored, and an
  // array that gives the same parts by position.
  const char* usable[] = {
      R"({"version": 2, "servers": {"b": {"server": null, "approved": false},
                                      "a": {"approved": true, "server": {"command": "x"}}},
          "project": "/p/Proj"})",
      R"(["/p/Proj", {"a": [true, {"command": "x"}], "b": [false, null]}])",
  };
  for (const char* text : usable) {
    write_text(file, text);
    EXPECT_EQ(read_approvals(project, f.home()), expected) << text;
  }
}

// The file starts out with another project's record. It loads as empty, and the first save
// replaces it, so neither `o` nor `version` is in the final text.
TEST(SaveApprovals, MergesUnderTheLockAndWritesInNameOrder) {
  Folders f;
  const auto file = f.home() / "mcp" / "approvals.json";
  write_text(
      file,
      R"({"project": "other", "version": 1, "servers": {"o": {"approved": true, "server": 1}}})");
  Approvals approvals = load_approvals(f.home(), f.root());
  EXPECT_TRUE(approvals.answers.empty());

  ASSERT_TRUE(save_approvals(approvals, "zeta", {true, parse(R"({"command": "z"})")}).has_value());
  // Another process saves meanwhile for the same project; its answer is kept.
  Approvals other = load_approvals(f.home(), f.root());
  ASSERT_TRUE(save_approvals(other, "beta", {false, parse("{}")}).has_value());
  // `approvals` was loaded before `beta` was saved and does not hold it, so this save has to read
  // the file again under the lock or `beta` would be lost.
  ASSERT_TRUE(
      save_approvals(approvals, "zeta", {false, parse(R"({"command": "z2"})")}).has_value());

  const auto key = project_key(f.root());
  // Doubled braces are single ones after formatting. `beta` comes first although `zeta` was saved
  // first.
  EXPECT_EQ(read_text(file), fmt::format(R"({{
  "project": "{}",
  "servers": {{
    "beta": {{
      "approved": false,
      "server": {{}}
    }},
    "zeta": {{
      "approved": false,
      "server": {{
        "command": "z2"
      }}
    }}
  }}
}})",
                                         key));
  // The save also brings `beta` into memory, which makes two answers.
  EXPECT_EQ(approvals.answers.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(f.home() / "mcp.lock"));
}

TEST(SaveApprovals, ReportsAFailedLockAndAFailedWrite) {
  Folders f;
  Approvals approvals = load_approvals(f.home(), f.root());
  // The lock's parent will be a regular file, so the lock cannot be made. The answer is then
  // dropped from memory as well, unlike after the failed write below.
  approvals.lock = f.base() / "file" / "mcp.lock";
  write_text(f.base() / "file", "not a folder");
  auto locked = save_approvals(approvals, "s", {true, parse("{}")});
  ASSERT_FALSE(locked.has_value());
  EXPECT_TRUE(locked.error().starts_with("could not lock " + approvals.lock.string() + ": "))
      << locked.error();
  EXPECT_TRUE(approvals.answers.empty());

  approvals = load_approvals(f.home(), f.root());
  std::filesystem::create_directories(f.home() / "mcp" / "approvals.json");  // a folder in the way
  auto written = save_approvals(approvals, "s", {true, parse("{}")});
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("could not keep the approval: ")) << written.error();
  EXPECT_EQ(approvals.answers.size(), 1u);  // applies for this run all the same
}

// With no home set there is no file to write, and the save still succeeds.
TEST(SaveApprovals, WithoutAHomeKeepsTheAnswerInMemory) {
  Approvals approvals;
  approvals.project = "p";
  ASSERT_TRUE(save_approvals(approvals, "s", {true, parse("{}")}).has_value());
  EXPECT_TRUE(approvals.answers.at("s").approved);
}

}  // namespace
}  // namespace gantry_mcp_client::approval
