// The workspace writer on real folders, links planted where the agent's code could put them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/tools/workspace_writer.h"

namespace corvella::agent {
namespace {

namespace fs = std::filesystem;

// Gives each test a new folder with two siblings: the workspace, and an outside folder that links
// point to and that must stay as the test left it.
class WorkspaceWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "workspace-writer-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so the string must be writable and holds
    // the folder's path afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(workspace());
    fs::create_directory(outside());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path workspace() const { return root_ / "workspace"; }
  fs::path outside() const { return root_ / "outside"; }

  // Opening follows links, so this returns the target's bytes; whether a path is itself a link
  // needs a separate is_symlink check.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  fs::path root_;
};

TEST_F(WorkspaceWriter, makes_the_missing_folders_and_a_private_file) {
  // Not created here, so the writer has to make the base folder as well as "skills/pptx" below it.
  const fs::path chat = workspace() / "chat-1";
  ASSERT_TRUE(write_if_changed(chat, "skills/pptx/SKILL.md", "# pptx\n"));
  const fs::path file = chat / "skills/pptx/SKILL.md";
  EXPECT_EQ(read(file), "# pptx\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left beside it";
}

TEST_F(WorkspaceWriter, an_unchanged_file_keeps_its_time_and_a_changed_one_is_replaced) {
  const fs::path file = workspace() / "corvella.py";
  ASSERT_TRUE(write_if_changed(workspace(), "corvella.py", "x = 1\n"));
  // A day back, so that a rewrite shows as a new time even where file times are coarse.
  const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(file, earlier);

  ASSERT_TRUE(write_if_changed(workspace(), "corvella.py", "x = 1\n"));
  EXPECT_EQ(fs::last_write_time(file), earlier);

  // The old bytes are a prefix of the new ones, so comparing only up to the old length would miss
  // the change.
  ASSERT_TRUE(write_if_changed(workspace(), "corvella.py", "x = 1\n\n"));
  EXPECT_EQ(read(file), "x = 1\n\n");
  EXPECT_NE(fs::last_write_time(file), earlier);
  // Empty contents are a change like any other and leave an empty file.
  ASSERT_TRUE(write_if_changed(workspace(), "corvella.py", ""));
  EXPECT_EQ(read(file), "");
}

TEST_F(WorkspaceWriter, a_link_at_the_file_is_replaced_and_its_target_left_alone) {
  std::ofstream(outside() / "secret") << "keep";
  fs::create_directories(workspace() / "skills/pptx");
  fs::create_symlink(outside() / "secret", workspace() / "skills/pptx/SKILL.md");
  ASSERT_TRUE(write_if_changed(workspace(), "skills/pptx/SKILL.md", "keep"))
      << "a link is never taken as the file, even when its target holds the bytes";
  EXPECT_FALSE(fs::is_symlink(workspace() / "skills/pptx/SKILL.md"));
  EXPECT_EQ(read(outside() / "secret"), "keep");

  // The same link again, now with other bytes: writing through it would overwrite the target.
  fs::remove(workspace() / "skills/pptx/SKILL.md");
  fs::create_symlink(outside() / "secret", workspace() / "skills/pptx/SKILL.md");
  ASSERT_TRUE(write_if_changed(workspace(), "skills/pptx/SKILL.md", "# pptx"));
  EXPECT_EQ(read(outside() / "secret"), "keep");
  EXPECT_EQ(read(workspace() / "skills/pptx/SKILL.md"), "# pptx");
}

TEST_F(WorkspaceWriter, a_link_for_a_folder_is_removed_never_followed) {
  fs::create_directory_symlink(outside(), workspace() / "skills");
  ASSERT_TRUE(write_if_changed(workspace(), "skills/design/helpers.md", "# helpers"));
  // Had the link been followed, "design" would now stand in the outside folder.
  EXPECT_TRUE(fs::is_empty(outside()));
  EXPECT_FALSE(fs::is_symlink(workspace() / "skills"));
  EXPECT_EQ(read(workspace() / "skills/design/helpers.md"), "# helpers");
}

TEST_F(WorkspaceWriter, a_pipe_at_the_name_does_not_hold_the_writer) {
  // Opening a pipe to read normally waits for a writer, and none comes here, so a writer that
  // simply opened the old file to compare it would hang.
  ASSERT_EQ(::mkfifo((workspace() / "marks.py").c_str(), 0600), 0);
  ASSERT_TRUE(write_if_changed(workspace(), "marks.py", "pass\n"));
  EXPECT_EQ(read(workspace() / "marks.py"), "pass\n");
}

TEST_F(WorkspaceWriter, failures_say_what_was_written_and_why) {
  // A plain file where a folder is needed is an error, whereas a link in that place is removed.
  std::ofstream(workspace() / "design") << "a file";
  struct Case {
    fs::path relative;
    std::string reason;
  };
  const Case cases[] = {
      {"design/box.py", "Not a directory"},
      {"../outside/x", "Invalid argument"},
      {"/etc/passwd", "Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    auto written = write_if_changed(workspace(), c.relative, "x");
    ASSERT_FALSE(written);
    // Joining an absolute path replaces the left side, so the last case reads "writing /etc/passwd
    // in the workspace: Invalid argument". The ".." of the second stays in the message as given.
    EXPECT_EQ(written.error(),
              "writing " + (workspace() / c.relative).string() + " in the workspace: " + c.reason);
  }
  EXPECT_TRUE(fs::is_empty(outside()));
}

TEST(WorkspacePaths, join_each_name_to_the_folder) {
  const auto paths = workspace_paths(
      "/chat", {"skills", "corvella.py", "design", "marks", "components", "attachments"});
  // The results keep the order of the names, so the first and the last of the six are enough to
  // show a shift.
  EXPECT_EQ(paths[0], "/chat/skills");
  EXPECT_EQ(paths[5], "/chat/attachments");
}

}  // namespace
}  // namespace corvella::agent
