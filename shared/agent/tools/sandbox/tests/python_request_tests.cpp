/*
 * Checks how a python tool call becomes a request: which slide or deck the code is aimed at, and
 * whether its text alone shows that it needs the deck. The first test goes through python_request,
 * where the layout and slide arguments settle the target and the code is consulted when neither is
 * given. The others call scan_python_code directly, first on plain words and then on imports,
 * whose answer can depend on the modules in a workspace folder. The fixture builds that folder on
 * disk, with a link, a folder named like a module and a module just outside it as traps.
 */
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "agent/tools/sandbox/python_request.h"

namespace corvella::sandbox {
namespace {

// Leaves the layout, the place of a new slide and the existing slide unset, so the target can come
// from the code alone.
agent::Python code_only(std::string code) {
  return agent::Python{std::move(code), {}, {}, {}};
}

TEST(PythonRequest, arguments_decide_the_target_before_the_code) {
  using agent::SlideRef;
  // Layout and slide are both given here as well, so the message shows that blank code is reported
  // before that conflict.
  auto blank = python_request({" \n  \n", "Title Only", {}, SlideRef::number(3)}, std::nullopt);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "give the Python code to run");
  auto both = python_request({"x", "Title Only", {}, SlideRef::number(3)}, std::nullopt);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(), "give `layout` for a new slide or `slide` for an existing one, not both");
  // A layout of spaces counts as not given, so the slide number stands without a conflict.
  auto blank_layout = python_request({"prs", "   ", {}, SlideRef::number(3)}, std::nullopt);
  ASSERT_TRUE(blank_layout);
  EXPECT_EQ(blank_layout->target, Target{ExistingSlide{SlideRef::number(3)}});
  // The layout's name is trimmed while the code keeps its spaces, as leading space has meaning in
  // Python.
  auto new_slide = python_request({" x ", " Two Content ", SlideRef::id(257), {}}, std::nullopt);
  ASSERT_TRUE(new_slide);
  EXPECT_EQ(new_slide->code, " x ");
  EXPECT_EQ(new_slide->target, (Target{NewSlide{"Two Content", SlideRef::id(257)}}));
  auto read = python_request(code_only("print(len(prs.slides))"), std::nullopt);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->target, Target{ReadDeck{}});
  // Reading an attachment names nothing of the deck, so the run gets none.
  auto plain = python_request(code_only("print(open('attachments/a.txt').read())"), std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->target, Target{NoDeck{}});
}

TEST(PythonCodeScan, the_first_pass_finds_deck_words_outside_comments_and_attributes) {
  struct Case {
    std::string code;
    bool uses_deck;
  };
  // The words count inside string literals too, but not after a dot, in a comment or as part of a
  // longer identifier. A '#' within quotes starts no comment, and an unclosed quote does not hide
  // the line after it.
  const Case cases[] = {
      {"print(len(prs.slides))", true},
      {"x.slide = 1", false},
      {"x . \n slide", false},
      {"# slide\nprint(1)", false},
      {"print('slide')", true},
      {"print('# not a comment', slide)", true},
      {"s = '''\n# still a string\n''' + color", true},
      {"s = 'it\\'s'  # slide", false},
      {"set_textual = 1; reslide = 2", false},
      {"\xc3\xa9slide = 1", false},  // one identifier, not the word
      {"\xce\xbb = placeholders", true},
      {"'unclosed\nremove", true},
      {"1slide", true},
      {"print(insert_chart)", true},
      {"shapes = 1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan_python_code(c.code, std::nullopt), c.uses_deck) << c.code;
  }
}

class PythonCodeScanImports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test has a folder of its own holding the workspace and the module beside it: tests
    // run side by side, and one's tear-down must not take another's module away.
    own = std::filesystem::path(::testing::TempDir()) /
          ("scan-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left.
    std::filesystem::remove_all(own);
    workspace = own / "workspace";
    std::filesystem::create_directories(workspace / "helpers");
    // A folder, not a file, although its name ends like a module's.
    std::filesystem::create_directories(workspace / "folder.py");
    std::ofstream(workspace / "mine.py") << "x = 1\n";
    std::ofstream(outside()) << "x = 1\n";
    // Points at a real module inside the workspace, so refusing it shows that the link itself is
    // what disqualifies it.
    std::filesystem::create_symlink(workspace / "mine.py", workspace / "linked.py");
  }
  void TearDown() override { std::filesystem::remove_all(own); }
  std::filesystem::path outside() const { return own / "outside_mod.py"; }
  std::filesystem::path own;
  std::filesystem::path workspace;
};

TEST_F(PythonCodeScanImports, imports_of_the_library_and_of_workspace_modules) {
  struct Case {
    std::string code;
    bool with_workspace;
    bool without_workspace;
  };
  // The first flag is the answer with the workspace, the second without one. Library imports give
  // the same answer in both, while "import mine" counts only where mine.py can be found.
  const Case cases[] = {
      {"import design.palette as p", true, true},
      {"from marks import bar", true, true},
      {"import os, components", true, true},
      {"from corvella import to_markdown", false, false},
      {"from corvella import *", true, true},
      {"import corvella", true, true},
      {"import skills, attachments", false, false},
      {"import mine", true, false},
      {"from helpers.sub import thing", true, false},
      {"import linked", false, false},  // a link is not a module file
      {"import folder", false, false},  // a folder named like a file
      {"from . import mine", false, false},
      {"x = '#'; import mine", false, false},  // the line is cut at the '#'
      {"import os\r\nimport mine  # here", true, false},
      {"print(1); import mine", true, false},
      {"import ../outside_mod", false, false},
      {"import os;import json", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan_python_code(c.code, workspace), c.with_workspace) << c.code;
    // With no workspace there is no folder to search, so only the library's own names can count.
    EXPECT_EQ(scan_python_code(c.code, std::nullopt), c.without_workspace) << c.code;
  }
}

TEST_F(PythonCodeScanImports, names_that_are_not_identifiers_are_never_looked_up) {
  // The module sits beside the workspace, where "../outside_mod" would reach it.
  const std::string absolute = (workspace.parent_path() / "outside_mod").string();
  // The module exists at the absolute path, so a lookup that joined the raw name to the workspace
  // would find it.
  for (const std::string& name : {std::string("..\\outside_mod"), absolute}) {
    EXPECT_FALSE(scan_python_code("from " + name + " import x", workspace)) << name;
  }
  // Cut at its first dot or space, "../outside_mod" names nothing; an identifier that names
  // the same module through the workspace is found.
  std::filesystem::copy_file(outside(), workspace / "outside_mod.py");
  // The same module under a plain name is found, so the refusals above come from the names and not
  // from the file.
  EXPECT_TRUE(scan_python_code("import outside_mod", workspace));
  for (std::string_view name : {"mine", "_x", "\xce\xbb", "a1"}) {
    EXPECT_TRUE(is_python_identifier(name)) << name;
  }
  // Covers the empty name, a leading digit, separators, spaces and a byte that is not valid UTF-8.
  for (std::string_view name : {"", "1a", "a-b", "/tmp/x", "..", "a b", "\xff"}) {
    EXPECT_FALSE(is_python_identifier(name)) << name;
  }
}

}  // namespace
}  // namespace corvella::sandbox
