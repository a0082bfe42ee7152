// The matcher against git itself: every pattern of a table in a `.gitignore` of its own, asked of
// every path of one tree, must decide as `git check-ignore` does.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "git_support.h"
#include "scoped_env.h"
#include "scratch_folder.h"
#include "walk/pattern.h"

namespace {

namespace fs = std::filesystem;
using walk::Decision;
using walk_test::make_file;
using walk_test::run_in;

const std::vector<std::string> patterns = {
    "*.log",     "foo",        "/foo",         "foo/",       "/foo/",    "a/b",       "a/*/c",
    "a/**/c",    "**/c",       "a/**",         "**",         "*",        "?.txt",     "[ab].txt",
    "[!ab].txt", "[^a-c].txt", "[[:digit:]]*", "\\#hash",    "\\!bang",  "b\\ ",      "trailing   ",
    "*.TXT",     "doc/*.md",   "**/doc",       "d*/e",       "x[]]y",    "x/",        "**/sub/**",
    "*/c",       "a/**/",      "doc/**/*.md",  "[a-c]*.txt", "a**c",     "!keep.log", "sub/*",
    "\\*star",   "Foo",        "[[:upper:]]*", "*.md/",      "x/**/doc", "[x-]*",     "**/a/b",
    "[",         "ab\\",       "a[b",
};

// Files of the tree; every folder on their way is a path to ask about too.
const std::vector<std::string> files = {
    "a.log",  "x/a.log", "keep.log",   "a/b",          "a/x/c",        "a/x/y/c",
    "a/c",    "c",       "x/c",        "1.txt",        "a.txt",        "c.txt",
    "ab.txt", "d.txt",   "#hash",      "!bang",        "b ",           "trailing",
    "Q.TXT",  "q.txt",   "doc/r.md",   "doc/sub/r.md", "x/doc/s.md",   "dd/e",
    "x]y",    "sub/foo", "foo/in.txt", "x/foo/in.txt", "x/sub/deep/f", "-z",
    "*star",  "Foo",     "abc",        "ac",           "z/a/b",        "n.md/f",
};

std::vector<std::pair<std::string, bool>> paths_of_tree() {
  std::set<std::string> folders;
  // Collects the folders on the way to a file: `a/x/y/c` adds `a`, `a/x` and `a/x/y`. The set
  // drops the repeats that files sharing a folder bring.
  for (const std::string& file : files)
    for (std::size_t slash = file.find('/'); slash != std::string::npos;
         slash = file.find('/', slash + 1))
      folders.insert(file.substr(0, slash));
  std::vector<std::pair<std::string, bool>> paths;
  for (const std::string& file : files)
    paths.emplace_back(file, false);
  // The flag has to be right for folders, as a pattern ending in a slash, such as `foo/`, applies
  // to folders alone.
  for (const std::string& folder : folders)
    paths.emplace_back(folder, true);
  return paths;
}

// git's answer per path: ignored, allowed (a negated pattern matched) or none.
std::map<std::string, Decision> git_decisions(
    const fs::path& repo, const std::vector<std::pair<std::string, bool>>& paths) {
  // The paths go in on standard input, one a line, so names like `-z` or `*star` meet neither
  // option parsing nor the shell. A name with a line break in it could not be asked about this
  // way.
  std::string input;
  for (const auto& [path, is_folder] : paths)
    input += path + "\n";
  walk_test::make_file(repo / ".paths", input);
  // `-v` prints source, line number and pattern before a tab and the path; `-n` adds the paths
  // that nothing matched, so that no path asked about goes without an answer. git looks at the
  // working tree to learn whether a path is a folder, which is why the tree has to exist on disk.
  const std::string out =
      run_in(repo, "git check-ignore --no-index -v -n --stdin < .paths 2>/dev/null");
  std::map<std::string, Decision> decisions;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string source = line.substr(0, tab);
    std::string path = line.substr(tab + 1);
    // A path skipped here gets no entry, and the test then stops at its lookup, so names in the
    // tree must be ones git prints without quotes.
    if (path.size() >= 2 && path.front() == '"') continue;  // quoted names are checked elsewhere
    Decision decision = Decision::none;
    // With `-n`, a path without a match has empty source, line and pattern fields, which leaves
    // just the two colons.
    if (source != "::") {
      // The pattern starts after the second colon. In `.gitignore:1:!keep.log` the colons are at
      // 10 and 12, and the character at 13 is `!`, so the answer is allowed. A pattern like
      // `\!bang` starts with its backslash and counts as ignored.
      const std::size_t second = source.find(':', source.find(':') + 1);
      decision = source.compare(second + 1, 1, "!") == 0 ? Decision::allowed : Decision::ignored;
    }
    decisions[path] = decision;
  }
  return decisions;
}

// Comparing these words instead of the enumerators makes a failed expectation print readable text.
const char* name_of(Decision decision) {
  switch (decision) {
    case Decision::ignored:
      return "ignored";
    case Decision::allowed:
      return "allowed";
    case Decision::none:
      return "none";
  }
  return "?";
}

// As git answers for a path: a folder on its way that is ignored ignores it (git never looks
// inside an ignored folder, and neither does the walk).
Decision decide_with_folders(const walk::IgnoreRules& rules, const std::string& path,
                             bool is_folder) {
  // For `foo/in.txt` this asks about the folder `foo` first. Under the pattern `foo/` it is the
  // folder that matches, and the file is ignored through it. A folder that is allowed or undecided
  // does not settle the matter, and the search goes on downwards.
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    if (rules.decide(path.substr(0, slash), true) == Decision::ignored) return Decision::ignored;
  return rules.decide(path, is_folder);
}

TEST(IgnorePatterns, decide_every_path_of_a_tree_as_git_check_ignore_does) {
  const fs::path repo = test_support::scratch_folder("walk-patterns");
  // Set before git first runs, so that the ignore file and settings of whoever runs the test have
  // no part in git's answers.
  test_support::ScopedEnv env{{"HOME", repo.string()},
                              {"XDG_CONFIG_HOME", (repo / ".config").string()},
                              {"GIT_CONFIG_NOSYSTEM", "1"}};
  // The tree has both `Foo` and the folder `foo`, and both `Q.TXT` and `q.txt`, so it needs a file
  // system that tells letter case apart.
  for (const std::string& file : files)
    make_file(repo / file);
  run_in(repo, "git init -q .");
  const auto paths = paths_of_tree();
  for (const std::string& line : patterns) {
    SCOPED_TRACE("pattern " + line);
    // Replaces the previous pattern's file, just as the rules below start empty, so one pattern is
    // judged at a time on both sides.
    make_file(repo / ".gitignore", line + "\n");
    const auto expected = git_decisions(repo, paths);
    walk::IgnoreRules rules;
    rules.add_file(line + "\n");
    for (const auto& [path, is_folder] : paths) {
      const auto found = expected.find(path);
      // Fatal on purpose: the next statement reads through `found`, which must not be the end of
      // the map.
      ASSERT_NE(found, expected.end()) << path;
      EXPECT_STREQ(name_of(decide_with_folders(rules, path, is_folder)), name_of(found->second))
          << path << (is_folder ? " (folder)" : "");
    }
  }
}

TEST(IgnorePatterns, later_lines_decide_over_earlier_ones_and_comments_add_nothing) {
  walk::IgnoreRules rules;
  // Mixes both line endings with an empty line and one of spaces. A carriage return left on a line
  // would become part of its pattern and `*.log` would miss `a.log`.
  rules.add_file("# *.txt\r\n*.log\r\n!keep.log\n\n  \n");
  EXPECT_EQ(rules.decide("a.log", false), Decision::ignored);
  EXPECT_EQ(rules.decide("d/keep.log", false), Decision::allowed);
  EXPECT_EQ(rules.decide("a.txt", false), Decision::none);
  // Had the comment line been taken as a pattern, it would match a file of this very name.
  EXPECT_EQ(rules.decide("# *.txt", false), Decision::none);
}

TEST(Globs, an_unclosed_class_is_refused_with_the_glob_and_the_reason) {
  struct Case {
    std::string glob;
    std::string error;
  };
  // These are globs as given by a caller, held to stricter rules than ignore lines: `src/a**` is
  // an error here, while `a**c` in the table of ignore patterns just has to decide as git does.
  const std::vector<Case> cases = {
      {"[a", "error parsing glob '[a': unclosed character class; missing ']'"},
      {"src/[!x", "error parsing glob 'src/[!x': unclosed character class; missing ']'"},
      {"a\\", "error parsing glob 'a\\': dangling '\\'"},
      {"[[:word:]]", "error parsing glob '[[:word:]]': invalid character class 'word'"},
      {"src/a**", "error parsing glob 'src/a**': invalid use of **; must be one path component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glob);
    const auto glob = walk::compile_glob(c.glob);
    ASSERT_FALSE(glob.has_value());
    EXPECT_EQ(glob.error(), c.error);
  }
  // A `]` right after the opening bracket is a member of the class, not its end, so this class is
  // closed and holds `]` and `a`.
  EXPECT_TRUE(walk::compile_glob("[]a]").has_value());
}

TEST(Globs, long_runs_of_stars_match_in_time_linear_in_the_path) {
  const auto glob = walk::compile_glob("a/**/*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob.has_value());
  // The path has no `b`, so no way of sharing its letters among the stars can succeed, and a
  // matcher that backtracks would try them in huge numbers. No time is measured; such a matcher
  // would show as a test that does not end.
  std::string path = "a/";
  for (int i = 0; i < 200; ++i)
    path += "aaaaaaaaa/";
  path += std::string(2000, 'a');
  EXPECT_FALSE(glob->matches(path, false));
  // One more letter makes the same path match, so a matcher cannot pass by giving up on long
  // input.
  EXPECT_TRUE(glob->matches(path + "b", false));
}

}  // namespace
