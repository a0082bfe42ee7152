/*
 * Runs the workspace functions against real folders under the test temporary directory and checks
 * the generated reference pages as strings. The fixture gives each of its tests an empty `ws`
 * inside `root`, so a test can also put things beside the workspace and see whether they were
 * touched. Those tests prepare the disk, call `prepare_workspace` or `write_module_package`, then
 * read the result back. The page tests need no disk: one uses small packages written in the test,
 * the other the shipped ones.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "agent/tools/reference_docs.h"
#include "agent/tools/sandbox/workspace.h"

namespace corvella::sandbox {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a missing file shows up as a mismatch
// with the expected text. Binary mode keeps the bytes as they are on disk.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart, and the test name does
    // so for tests within one process.
    root = fs::path(::testing::TempDir()) /
           ("workspace-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before its TearDown may have left a folder of the same name, and the tests
    // count on an empty workspace.
    fs::remove_all(root);
    fs::create_directories(root / "ws");
    ws = root / "ws";
  }
  void TearDown() override { fs::remove_all(root); }
  // Every file below the workspace with its change time, to see that nothing was written.
  std::map<fs::path, std::int64_t> times() const {
    std::map<fs::path, std::int64_t> found;
    // The iterator gives what lies below `ws`, not `ws` itself, so a change to the top folder
    // alone goes unseen.
    for (const auto& entry : fs::recursive_directory_iterator(ws)) {
      struct stat info {};
      ::lstat(entry.path().c_str(), &info);
      // One number in nanoseconds: 2 s and 5 ns become 2,000,000,005. The change time also moves
      // when a file is rewritten with the same bytes, and `lstat` reads a link's own time instead
      // of its target's.
      found[entry.path()] = info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec;
    }
    return found;
  }
  fs::path root;
  fs::path ws;
};

TEST_F(WorkspaceTest, prepares_the_six_paths_and_a_second_time_writes_nothing) {
  auto paths = prepare_workspace(ws);
  ASSERT_TRUE(paths) << paths.error();
  const std::vector<fs::path> expected{ws / "skills", ws / "corvella.py", ws / "design",
                                       ws / "marks",  ws / "components",  ws / "attachments"};
  // The vectors are compared element by element, so the order of the returned paths is checked as
  // well as their names.
  EXPECT_EQ(*paths, expected);
  for (const fs::path& path : expected)
    EXPECT_TRUE(fs::exists(path)) << path;
  for (const agent::ReferenceDoc& skill : agent::reference_docs()) {
    EXPECT_EQ(read_text(ws / "skills" / std::string(skill.name) / "SKILL.md"), skill.text);
  }
  EXPECT_EQ(read_text(ws / "corvella.py"), helpers_module());
  EXPECT_TRUE(fs::exists(ws / "skills" / "design" / "reference" / "helpers.md"));
  // The unnamed stream closes at the end of the statement, so the file has its final change time
  // before the snapshot below.
  std::ofstream(ws / "attachments" / "report.txt") << "the user's";
  // The pause that follows lets a rewrite get a later time even where the file system's clock
  // moves in coarse steps.
  const auto before = times();
  ::usleep(20'000);
  ASSERT_TRUE(prepare_workspace(ws));
  // Equal maps mean the same paths with the same times, so an added, removed or rewritten entry
  // fails here.
  EXPECT_EQ(times(), before);

  // A skill changed on disk gets the shipped text back; the agents' files stay.
  std::ofstream(ws / "skills" / "pptx" / "SKILL.md") << "changed";
  ASSERT_TRUE(prepare_workspace(ws));
  // This relies on the pptx document being the first of `reference_docs()`.
  EXPECT_EQ(read_text(ws / "skills" / "pptx" / "SKILL.md"), agent::reference_docs()[0].text);
  EXPECT_EQ(read_text(ws / "attachments" / "report.txt"), "the user's");
}

TEST_F(WorkspaceTest, planted_links_are_replaced_and_never_followed) {
  fs::create_directories(root / "outside");
  // The target exists and is empty, so writing through a link would succeed and leave its files in
  // `outside`.
  fs::create_directory_symlink(root / "outside", ws / "skills");
  fs::create_directory_symlink(root / "outside", ws / "attachments");
  fs::create_directory_symlink(root / "outside", ws / "design");
  ASSERT_TRUE(prepare_workspace(ws));
  for (std::string_view name : {"skills", "attachments", "design"}) {
    // `is_directory` follows links and would pass with the link still there, so `is_symlink`,
    // which looks at the entry itself, has to be checked too.
    EXPECT_FALSE(fs::is_symlink(ws / name)) << name;
    EXPECT_TRUE(fs::is_directory(ws / name)) << name;
  }
  EXPECT_TRUE(fs::is_empty(root / "outside"));
}

TEST_F(WorkspaceTest, the_first_failure_ends_the_preparation) {
  // A folder where the helpers module goes cannot be replaced by its file.
  fs::create_directories(ws / "corvella.py" / "inside");
  auto paths = prepare_workspace(ws);
  ASSERT_FALSE(paths);
  EXPECT_TRUE(
      paths.error().starts_with("writing " + (ws / "corvella.py").string() + " in the workspace: "))
      << paths.error();
  EXPECT_TRUE(fs::exists(ws / "skills" / "design" / "SKILL.md"));  // written before
  EXPECT_FALSE(fs::exists(ws / "design"));                         // never reached
}

TEST_F(WorkspaceTest, a_package_replaces_stale_modules_beside_its_folders) {
  std::ofstream(ws / "marks.py") << "old";
  fs::create_directories(ws / "components");
  std::ofstream(ws / "components" / "process.py") << "old";
  std::ofstream(ws / "components" / "mine.py") << "the agent's";
  const std::vector<agent::PackageFile> rows{{"__init__.py", "x = 1\n"},
                                             {"process/__init__.py", "y = 2\n"}};
  // An empty list of files still makes the folder and removes the module of the same name.
  ASSERT_TRUE(write_module_package(ws, "marks", {}));
  EXPECT_FALSE(fs::exists(ws / "marks.py"));
  EXPECT_TRUE(fs::is_directory(ws / "marks"));
  ASSERT_TRUE(write_module_package(ws, "components", rows));
  // The row `process/__init__.py` makes `process` a folder, which takes the place of `process.py`.
  // `mine.py` matches no row and stays.
  EXPECT_FALSE(fs::exists(ws / "components" / "process.py"));
  EXPECT_EQ(read_text(ws / "components" / "process" / "__init__.py"), "y = 2\n");
  EXPECT_EQ(read_text(ws / "components" / "mine.py"), "the agent's");
}

TEST(ReferenceDocuments, components_marks_and_the_exported_helpers) {
  const std::vector<agent::PackageFile> components{
      {"__init__.py", "\"\"\"The components.\"\"\"\n"},
      {"agenda.py",
       "\"\"\"An agenda: numbered items.\"\"\"\n\n\ndef agenda(slide, items, box=None):\n    "
       "pass\n"},
      {"__private.py", "x = 1\n"},
      {"process/__init__.py",
       "\"\"\"A process in steps.\"\"\"\n\ndef process(slide, steps, kind=\"chevrons\"):\n    "
       "pass\n"},
      {"process/chevrons.py", "def chevrons():\n    pass\n"},
  };
  // Five rows give two names: `agenda` from a module and `process` from a folder's `__init__.py`.
  // The top `__init__.py`, the underscored module and `process/chevrons.py`, a file inside a
  // component, add none.
  EXPECT_EQ(component_names(components), (std::vector<std::string>{"agenda", "process"}));
  const std::vector<agent::PackageFile> marks{
      {"__init__.py", "\"\"\"Small marks.\"\"\"\n"},
      {"ratings.py",
       "\"\"\"Ratings.\"\"\"\n\ndef stars(slide, n):\n    \"\"\"Draws n stars.\"\"\"\n"},
      {"_common.py", "def helper():\n    pass\n"},
  };
  const std::vector<agent::PackageFile> design{
      {"__init__.py",
       "\"\"\"Design.\"\"\"\n__all__ = (\"Box\", \"color\", \"STYLE\",\n    \"add_box\")\n"},
      {"boxes.py",
       "\"\"\"Boxes.\"\"\"\n\ndef add_box(slide, box):\n    \"\"\"Adds a box.\"\"\"\n\ndef "
       "hidden_box(slide):\n    pass\n"},
  };
  const auto documents = reference_documents(design, marks, components);
  // Two component pages, then marks, then helpers, although the components are the last argument.
  ASSERT_EQ(documents.size(), 4u);
  EXPECT_EQ(documents[0].first, "agenda.md");
  EXPECT_EQ(documents[0].second,
            "# `agenda`\n\n`agenda(slide, items, box=None)`\n\nAn agenda: numbered items.\n\nIts "
            "code: `components/agenda.py`. Copy it into a module of your own to change how it "
            "looks.");
  EXPECT_EQ(documents[1].first, "process.md");
  EXPECT_NE(documents[1].second.find("Its code: `components/process/`, a file per kind "
                                     "(`components/process/{kind}.py`). Copy it"),
            std::string::npos)
      << documents[1].second;
  EXPECT_EQ(documents[2].first, "marks.md");
  EXPECT_TRUE(documents[2].second.starts_with("# Marks\n\nSmall marks.\n\n## Ratings"))
      << documents[2].second;
  EXPECT_NE(documents[2].second.find("### `stars(slide, n)`\n\nDraws n stars.\n"),
            std::string::npos);
  EXPECT_EQ(documents[2].second.find("helper"), std::string::npos);
  const std::string& helpers = documents[3].second;
  EXPECT_EQ(documents[3].first, "helpers.md");
  EXPECT_TRUE(helpers.starts_with("# Design helpers\n\n"));
  // No design row defines `color` or `STYLE`; being listed in `__all__` is enough for them to
  // appear with a description.
  EXPECT_NE(helpers.find("\n\n- `color(target, name)`"), std::string::npos) << helpers;
  EXPECT_NE(helpers.find("- `STYLE`: the look in force"), std::string::npos);
  // `ROLES` and `LINE_HEIGHT` are missing from this `__all__`, so the page must not mention them.
  EXPECT_EQ(helpers.find("`ROLES`"), std::string::npos);
  EXPECT_EQ(helpers.find("LINE_HEIGHT"), std::string::npos);
  // `add_box` stands on the second line of `__all__`, so the list has to be read across line
  // breaks. `hidden_box` has a definition but isn't listed, and stays out.
  EXPECT_NE(helpers.find("### `add_box(slide, box)`\n\nAdds a box.\n"), std::string::npos);
  EXPECT_EQ(helpers.find("hidden_box"), std::string::npos);
}

// The packages the program carries: a page for each of the twenty components, with the call it
// takes, and every mark with its arguments.
TEST(ReferenceDocuments, the_shipped_packages_give_a_page_a_component_and_the_marks) {
  const auto documents =
      reference_documents(design_package(), marks_package(), components_package());
  // Twenty components, marks and helpers make 22, which puts marks at index 20. The assertion also
  // guards the indexing below.
  ASSERT_EQ(documents.size(), 22u);
  EXPECT_EQ(documents[0].first, "agenda.md");
  EXPECT_TRUE(
      documents[0].second.starts_with("# `agenda`\n\n`agenda(items, *, box=None, "
                                      "emphasis=None)`\n\nAgenda: the parts of a meeting"))
      << documents[0].second;
  const auto process = std::find_if(documents.begin(), documents.end(), [](const auto& document) {
    return document.first == "process.md";
  });
  // Stops the test before an end iterator is dereferenced.
  ASSERT_NE(process, documents.end());
  EXPECT_NE(process->second.find("`process(items, *, box=None, emphasis=None, reached=None, "
                                 "kind=\"chevrons\", center=None)`"),
            std::string::npos)
      << process->second;
  EXPECT_EQ(documents[20].first, "marks.md");
  EXPECT_NE(documents[20].second.find(
                "`add_harvey(center, size, quarters, color=\"primary\", name=None)`"),
            std::string::npos)
      << documents[20].second;
  EXPECT_EQ(documents[20].second.find("one_or_group"), std::string::npos);
}

TEST(RunnerFile, writes_the_whole_file_with_its_folders_or_says_why_not) {
  const fs::path folder = fs::path(::testing::TempDir()) / ("runner-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  ASSERT_TRUE(write_runner_file(folder / "job" / "slide_code.py", "print(1)\n"));
  // The second text is shorter on purpose: writing over the start without truncating would leave
  // "xrint(1)".
  ASSERT_TRUE(write_runner_file(folder / "job" / "slide_code.py", "x"));
  EXPECT_EQ(read_text(folder / "job" / "slide_code.py"), "x");
  fs::create_directories(folder / "a_folder");
  // The target is itself a folder, so opening it for writing fails with the system's own message,
  // which the error carries after its prefix.
  auto failed = write_runner_file(folder / "a_folder", "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "writing the runner: Is a directory");
  EXPECT_EQ(workspace_error(std::make_error_code(std::errc::permission_denied)),
            "making the workspace: Permission denied");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace corvella::sandbox
