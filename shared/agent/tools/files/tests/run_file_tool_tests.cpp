// The add-in's file tool calls: the owned-name refusal, the answer's cleaning, and whole calls
// through the real helper in the real sandbox on a workspace that does not exist yet.
#include "agent/tools/files/run_file_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agent/tools/sandbox/workspace.h"
#include "fs/client.h"

namespace corvella::agent {
namespace {

namespace stdfs = std::filesystem;

struct RefusalCase {
  std::string tool;
  json::Value arguments;
  std::string shown;  // empty: not refused
  std::string description;
};

TEST(OwnedNameRefusal, refuses_writes_into_owned_parts_by_first_segment_and_by_landing) {
  const stdfs::path root = "/w/chat/workspace";
  const std::vector<RefusalCase> cases = {
      {"write", {{"path", "Skills\\pptx\\SKILL.md"}}, "Skills/pptx/SKILL.md", "the skills"},
      {"write", {{"path", "./design/colors.py"}}, "./design/colors.py", "the design helpers"},
      {"edit", {{"path", "corvella.py"}}, "corvella.py", "the python tool's helpers"},
      {"delete",
       {{"path", "ATTACHMENTS/deck.pdf"}},
       "ATTACHMENTS/deck.pdf",
       "the user's attached files"},
      {"move",
       {{"from", "mine.py"}, {"to", "components/x.py"}},
       "components/x.py",
       "the components; copy one into a module of your own to change it"},
      // Full Unicode lower case: the Kelvin sign lowers to "k".
      {"write", {{"path", "s\u212Aills/x"}}, "s\u212Aills/x", "the skills"},
      // The normalised forms the first segment alone lets through.
      {"write", {{"path", "notes/../skills/x.md"}}, "notes/../skills/x.md", "the skills"},
      {"write",
       {{"path", "/w/chat/workspace/marks/a.py"}},
       "/w/chat/workspace/marks/a.py",
       "the marks the components are built from"},
      {"write",
       {{"path", "/w/chat/other/../workspace/skills"}},
       "/w/chat/other/../workspace/skills",
       "the skills"},
      // Not refused by this step.
      {"write", {{"path", "mine/design/a.py"}}, "", ""},
      {"write", {{"path", "../skills/x"}}, "", ""},
      {"write", {{"path", "/elsewhere/skills/x"}}, "", ""},
      {"write", {{"path", ""}}, "", ""},
      {"write", {{"path", 5}}, "", ""},
      {"read", {{"path", "skills/x"}}, "", ""},
      {"list", {{"path", "skills"}}, "", ""},
      {"write", json::Value::array({"skills/x"}), "", ""},
  };
  for (const auto& c : cases) {
    auto refused = owned_name_refusal(c.tool, c.arguments, root);
    if (c.shown.empty()) {
      EXPECT_FALSE(refused) << json::write(c.arguments) << ": " << refused.value_or("");
      continue;
    }
    ASSERT_TRUE(refused) << json::write(c.arguments);
    EXPECT_EQ(*refused, c.shown +
                            " is read-only: skills/, components/, attachments/, corvella.py, "
                            "design/ and marks/ are Corvella's (" +
                            c.description +
                            " here). Write your own files anywhere else in the "
                            "workspace.");
  }
}

TEST(AgentAnswerText, replaces_the_shell_hints_and_removes_the_workspace_prefix) {
  const std::string prefix = "/w/ws/";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[line 3 shows 2000 of its 9000 bytes: in `shell`, `sed -n '3p;3q' x` shows more] tail",
       "[line 3 shows 2000 of its 9000 bytes: the python tool reads the rest] tail"},
      {"a: in `shell`, one] b: in `shell`, two] c",
       "a: the python tool reads the rest] b: the "
       "python tool reads the rest] c"},
      {"cut: in `shell`, no closing bracket", "cut: the python tool reads the rest"},
      {"Wrote /w/ws/notes/a.md (and /w/wsx/b, /elsewhere/c)",
       "Wrote notes/a.md (and /w/wsx/b, /elsewhere/c)"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(agent_answer_text(text, prefix), expected);
}

class RunFileTool : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = stdfs::canonical(stdfs::temp_directory_path()) /
            ("corvella-run-file-tool-" + std::to_string(::getpid()));
    stdfs::remove_all(base_);
    stdfs::create_directories(base_);
    chat_.workspace = base_ / "chats" / "7" / "workspace";
    fs_client::record_helper_program_path(stdfs::path(CORVELLA_FS_PROGRAM));
  }
  void TearDown() override {
    chat_.tools.reset();
    stdfs::remove_all(base_);
  }
  std::string text(const ToolReply& reply) {
    if (!reply) return "refused: " + reply.error();
    return join_text_items(*reply);
  }

  stdfs::path base_;
  ChatFileTools chat_;
};

TEST_F(RunFileTool, the_first_call_makes_the_workspace_and_one_helper_serves_the_next) {
  auto wrote = run_file_tool(chat_, "write", {{"path", "notes/todo.md"}, {"content", "- one\n"}});
  ASSERT_TRUE(wrote) << wrote.error();
  EXPECT_EQ(text(wrote).find(chat_.workspace.string()), std::string::npos) << text(wrote);
  const stdfs::path ws = chat_.workspace;
  for (const char* owned : {"skills", "design", "marks", "components", "attachments"})
    EXPECT_TRUE(stdfs::is_directory(ws / owned)) << owned;
  EXPECT_TRUE(stdfs::is_regular_file(ws / "corvella.py"));
  struct stat entry {};
  ASSERT_EQ(::stat(ws.c_str(), &entry), 0);
  EXPECT_EQ(entry.st_mode & 0777, 0700u);
  std::ifstream in(ws / "notes" / "todo.md");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "- one\n");

  ASSERT_TRUE(chat_.tools && chat_.tools->fs->connection().helper);
  const pid_t helper = chat_.tools->fs->connection().helper->child.group();
  EXPECT_EQ(chat_.tools->workspace_prefix, ws.string() + "/");

  auto edited = run_file_tool(
      chat_, "edit",
      json::parse(R"({"path":"notes/todo.md","edits":[{"old_text":"one","new_text":"two"}]})")
          .value());
  ASSERT_TRUE(edited) << edited.error();
  auto read = run_file_tool(chat_, "read", {{"path", ws.string() + "/notes/todo.md"}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_NE(text(read).find("two"), std::string::npos) << text(read);
  EXPECT_EQ(text(read).find(ws.string()), std::string::npos) << text(read);
  auto listed = run_file_tool(chat_, "list", json::Value::object());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_NE(text(listed).find("notes/todo.md"), std::string::npos) << text(listed);
  EXPECT_EQ(chat_.tools->fs->connection().helper->child.group(), helper);
}

TEST_F(RunFileTool, owned_parts_are_refused_before_anything_runs_and_read_only_below_that) {
  auto refused = run_file_tool(chat_, "write", {{"path", "skills/mine.md"}, {"content", "x"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("skills/mine.md is read-only: ")) << refused.error();
  EXPECT_FALSE(stdfs::exists(chat_.workspace));
  EXPECT_FALSE(chat_.tools);

  ASSERT_TRUE(run_file_tool(chat_, "read", {{"path", "corvella.py"}}));
  // Past the refusal (a link of the agent's own to an owned folder), the read-only bind holds.
  ASSERT_TRUE(run_file_tool(chat_, "write", {{"path", "mine.md"}, {"content", "x"}}));
  stdfs::create_directory_symlink(chat_.workspace / "skills", chat_.workspace / "mine");
  auto through_link = run_file_tool(chat_, "write", {{"path", "mine/x.md"}, {"content", "x"}});
  EXPECT_FALSE(through_link);
  EXPECT_FALSE(stdfs::exists(chat_.workspace / "skills" / "x.md"));
}

TEST_F(RunFileTool, a_workspace_that_cannot_be_made_leaves_the_slot_empty) {
  std::ofstream(base_ / "file") << "x";
  chat_.workspace = base_ / "file" / "workspace";
  auto reply = run_file_tool(chat_, "list", json::Value::object());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "making the workspace: Not a directory");
  EXPECT_FALSE(chat_.tools);
}

TEST(PreparedWorkspace, a_planted_link_in_an_owned_place_is_replaced_not_followed) {
  const stdfs::path base = stdfs::canonical(stdfs::temp_directory_path()) /
                           ("corvella-owned-paths-" + std::to_string(::getpid()));
  stdfs::remove_all(base);
  stdfs::create_directories(base / "ws");
  stdfs::create_directories(base / "outside");
  stdfs::create_directory_symlink(base / "outside", base / "ws" / "skills");
  stdfs::create_symlink(base / "outside" / "planted.py", base / "ws" / "corvella.py");
  auto paths = sandbox::prepare_workspace(base / "ws");
  ASSERT_TRUE(paths) << paths.error();
  ASSERT_EQ(paths->size(), 6u);
  EXPECT_FALSE(stdfs::is_symlink(base / "ws" / "skills"));
  EXPECT_TRUE(stdfs::is_directory(base / "ws" / "skills"));
  EXPECT_FALSE(stdfs::is_symlink(base / "ws" / "corvella.py"));
  EXPECT_FALSE(stdfs::exists(base / "outside" / "planted.py"));
  stdfs::remove_all(base);
}

}  // namespace
}  // namespace corvella::agent
