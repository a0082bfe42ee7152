// The walk over real trees: the three listing modes, the ignore files of each kind, the glob
// pattern, and a repository's listing beside `git status --ignored`.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "git_support.h"
#include "scoped_env.h"
#include "scratch_folder.h"
#include "walk/walk.h"

namespace {

namespace fs = std::filesystem;
using walk::Listing;
using walk_test::make_file;
using walk_test::run_in;

// The listed files below `root`, relative to it, sorted.
std::set<std::string> listed(const fs::path& root, Listing listing,
                             const std::optional<std::string>& pattern = std::nullopt) {
  // An error is recorded as a failure, and the empty set returned after it keeps the caller from
  // reading a result that is not there. The set also means that the order of the walk is not
  // compared.
  const auto files = walk::list_files(root, pattern, listing);
  EXPECT_TRUE(files.has_value());
  std::set<std::string> names;
  if (!files) return names;
  for (const fs::path& file : *files)
    names.insert(file.lexically_relative(root).generic_string());
  return names;
}

// A scratch folder whose git configuration is the test's own.
struct Scratch {
  // `folder` must stay declared before `env`: members are initialised in that order, and the
  // environment is built from the folder's path. The home folder lies beside the trees under test,
  // not inside them, so its files do not turn up in a listing.
  explicit Scratch(std::string_view name)
      : folder(test_support::scratch_folder(name)),
        env{{"HOME", (folder / "home").string()},
            {"XDG_CONFIG_HOME", (folder / "home" / ".config").string()},
            {"GIT_CONFIG_NOSYSTEM", "1"}} {
    fs::create_directories(folder / "home");
  }
  fs::path folder;
  test_support::ScopedEnv env;
};

TEST(Walk, each_mode_leaves_out_its_names_and_never_follows_a_link) {
  Scratch scratch("walk-modes");
  const fs::path root = scratch.folder / "above" / "root";
  // Lies one level above the listed root, so `x.skip` is missing from a listing only if ignore
  // files of parent folders are read too.
  make_file(scratch.folder / "above" / ".ignore", "*.skip\n");
  // `target` and `Target` differ in case alone: the first is left out of the visible listing, the
  // second is an ordinary folder. The file system must keep them apart.
  for (const char* file : {".hidden/a.txt", "target/b.txt", ".dotfile", "src/main.c",
                           "Target/c.txt", ".git/config", "x.skip"})
    make_file(root / file);
  fs::create_symlink("src/main.c", root / "link_to_file");
  fs::create_directory_symlink("src", root / "link_to_folder");
  // A walk that followed this link would set out over the whole file system.
  fs::create_directory_symlink("/", root / "link_to_root");

  struct Case {
    Listing listing;
    std::set<std::string> files;
  };
  const std::vector<Case> cases = {
      {Listing::visible, {"src/main.c", "Target/c.txt"}},
      {Listing::hidden,
       {".hidden/a.txt", "target/b.txt", ".dotfile", "src/main.c", "Target/c.txt"}},
      {Listing::all,
       {".hidden/a.txt", "target/b.txt", ".dotfile", "src/main.c", "Target/c.txt", ".git/config",
        "x.skip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.listing));
    // Whole sets are compared, so a link listed in one of the modes would fail here as an extra
    // name.
    EXPECT_EQ(listed(root, c.listing), c.files);
  }
}

TEST(Walk, gitignore_counts_only_inside_a_repository_and_ignore_files_everywhere) {
  Scratch scratch("walk-kinds");
  // Two equal trees; the `.git` folder added to one of them afterwards is the sole difference
  // between them.
  for (const char* kind : {"repo", "plain"}) {
    const fs::path root = scratch.folder / kind;
    make_file(root / ".gitignore", "*.log\n");
    make_file(root / "sub" / ".ignore", "*.tmp\n!keep.tmp\n");
    for (const char* file : {"a.log", "a.txt", "sub/b.tmp", "sub/keep.tmp", "sub/c.log"})
      make_file(root / file);
  }
  // An empty folder of this name is enough to make the tree count as a repository; git itself is
  // not run.
  fs::create_directories(scratch.folder / "repo" / ".git");
  // `*.log` reaches down to `sub/c.log`, while `sub/.ignore` drops `b.tmp` and takes `keep.tmp`
  // back. In the plain tree the same `.gitignore` has no say, so both logs stay.
  EXPECT_EQ(listed(scratch.folder / "repo", Listing::visible),
            (std::set<std::string>{"a.txt", "sub/keep.tmp"}));
  EXPECT_EQ(listed(scratch.folder / "plain", Listing::visible),
            (std::set<std::string>{"a.log", "a.txt", "sub/keep.tmp", "sub/c.log"}));
  // Five plain files and the two ignore files; the empty `.git` adds none.
  EXPECT_EQ(listed(scratch.folder / "repo", Listing::all).size(), 7u);  // .gitignore, .ignore too
}

TEST(Walk, an_ignore_file_decides_over_a_gitignore_and_the_deepest_file_of_a_kind_wins) {
  Scratch scratch("walk-precedence");
  const fs::path root = scratch.folder / "repo";
  fs::create_directories(root / ".git" / "info");
  // Four sources of differing rank are set up: the repository's exclude file, the user's ignore
  // file, the `.gitignore` files of two levels and an `.ignore` file.
  make_file(root / ".git" / "info" / "exclude", "*.x\n");
  make_file(scratch.folder / "home" / ".config" / "git" / "ignore", "*.user\n");
  make_file(root / ".gitignore", "*.a\n*.b\n");
  make_file(root / ".ignore", "!*.b\n");
  make_file(root / "d" / ".gitignore", "!*.a\n");
  for (const char* file : {"1.a", "1.b", "d/2.a", "3.x", "4.user", "d/5.x"})
    make_file(root / file);
  // `1.b` is ignored by `.gitignore` but taken back by `.ignore`, and `d/2.a` is taken back by the
  // deeper `.gitignore`. `1.a` has nothing to save it, both `.x` files fall to the exclude file
  // and `4.user` to the user's file.
  EXPECT_EQ(listed(root, Listing::visible), (std::set<std::string>{"1.b", "d/2.a"}));

  // core.excludesFile replaces the default location.
  make_file(scratch.folder / "home" / ".gitconfig", "[core]\n\texcludesFile = ~/mine\n");
  make_file(scratch.folder / "home" / "mine", "*.a\n");
  // `4.user` returns because the file that named it is no longer read. `d/2.a` stays although
  // `mine` ignores `*.a`, as the repository's own `.gitignore` ranks above the user's file. The
  // new setting must take effect on the next call in the same process.
  EXPECT_EQ(listed(root, Listing::visible), (std::set<std::string>{"1.b", "d/2.a", "4.user"}));
}

TEST(Walk,
     a_pattern_keeps_what_it_matches_even_past_an_ignore_file_but_not_inside_a_left_out_folder) {
  Scratch scratch("walk-pattern");
  const fs::path root = scratch.folder / "repo";
  fs::create_directories(root / ".git");
  make_file(root / ".gitignore", "ignored.md\nbuild/\n");
  for (const char* file : {"README.md", "docs/guide.md", "docs/deep/x.md", "ignored.md",
                           "build/out.md", "notes.txt", ".hidden/h.md"})
    make_file(root / file);

  struct Case {
    std::string pattern;
    std::set<std::string> files;
  };
  const std::vector<Case> cases = {
      {"*.md", {"README.md", "docs/guide.md", "docs/deep/x.md", "ignored.md"}},
      {"./docs/*.md", {"docs/guide.md"}},
      {"docs/**", {"docs/guide.md", "docs/deep/x.md"}},
      {"*.MD", {}},
      {"!*.md", {"notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(listed(root, Listing::visible, c.pattern), c.files);
  }
  // A malformed pattern fails the call as a whole, with the same text that compile_glob gives for
  // this glob.
  const auto bad = walk::list_files(root, std::string("[a"), Listing::visible);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "error parsing glob '[a': unclosed character class; missing ']'");
}

TEST(Walk, roots_give_paths_of_their_own_form) {
  Scratch scratch("walk-roots");
  make_file(scratch.folder / "r" / "a.txt");
  const fs::path here = fs::current_path();
  // The working folder belongs to the whole process, so it is put back before the results are
  // looked at; `value()` throws on an error and would otherwise leave later tests in the wrong
  // folder.
  fs::current_path(scratch.folder);
  const auto relative = walk::list_files("r", std::nullopt, Listing::visible);
  // A root that is itself a file is listed even though the pattern does not match it.
  const auto file = walk::list_files("r/a.txt", std::string("*.md"), Listing::visible);
  // A root that does not exist gives an empty list, not an error.
  const auto missing = walk::list_files("nothing", std::nullopt, Listing::visible);
  fs::current_path(here);
  EXPECT_EQ(relative.value(), std::vector<fs::path>{"r/a.txt"});
  EXPECT_EQ(file.value(), std::vector<fs::path>{"r/a.txt"});
  EXPECT_TRUE(missing.value().empty());
}

// A repository of nested ignore files, negations, excludes and the user's file, listed in the
// `hidden` mode (which leaves out only ".git") beside what git calls untracked.
TEST(Walk, lists_a_repository_as_git_status_sees_its_untracked_files) {
  Scratch scratch("walk-git");
  const fs::path root = scratch.folder / "repo";
  fs::create_directories(root);
  run_in(root, "git init -q .");
  make_file(root / ".git" / "info" / "exclude", "*.excluded\n");
  make_file(scratch.folder / "home" / ".config" / "git" / "ignore", "*.mine\n");
  // Patterns with a leading slash hold for their own folder alone: `/top.txt` spares
  // `src/top.txt`, and `/local.txt` in `src` spares `src/deep/local.txt`. `build/` applies at any
  // depth, to folders only, so `src/build/y` goes and `build.txt` stays.
  make_file(root / ".gitignore", "*.log\n!important.log\nbuild/\n/top.txt\ndoc/**/gen/\n");
  make_file(root / "src" / ".gitignore", "*.o\n!keep.o\n/local.txt\n");
  // The deepest file wins: `src/deep/z.log` comes back although the top file ignores `*.log`.
  make_file(root / "src" / "deep" / ".gitignore", "!*.log\n");
  const std::vector<std::string> files = {"a.log",
                                          "important.log",
                                          "build/x",
                                          "src/build/y",
                                          "top.txt",
                                          "src/top.txt",
                                          "doc/gen/a",
                                          "doc/x/gen/b",
                                          "doc/gen.txt",
                                          "src/a.o",
                                          "src/keep.o",
                                          "src/local.txt",
                                          "src/deep/local.txt",
                                          "src/deep/z.log",
                                          "n.excluded",
                                          "n.mine",
                                          "plain.txt",
                                          "build.txt",
                                          "src/deep/more/q.o"};
  for (const std::string& file : files)
    make_file(root / file);

  std::set<std::string> untracked;
  // `-uall` names the files one by one where git would otherwise show a new folder as a single
  // entry, and turning quotePath off keeps names outside ASCII as they are.
  std::istringstream lines(
      run_in(root, "git -c core.quotePath=false status --porcelain --ignored -uall"));
  std::string line;
  while (std::getline(lines, line)) {
    // Ignored entries start with `!! ` and are passed over; the path begins after the three
    // characters of the mark.
    if (line.starts_with("?? ")) untracked.insert(line.substr(3));
  }
  // Without output from git there would be nothing to compare with, so the test stops here.
  ASSERT_FALSE(untracked.empty());
  // The ignore files are themselves untracked in git's eyes, so the mode must be one that lists
  // names starting with a dot.
  EXPECT_EQ(listed(root, Listing::hidden), untracked);
}

}  // namespace
