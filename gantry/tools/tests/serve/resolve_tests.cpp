// Paths kept in the workspace, the refusals of failed file operations and shell quoting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gantry/tools/serve/serve.h"
#include "gantry/tools/workspace/local.h"
#include "scoped_env.h"
#include "scratch_folder.h"

namespace gantry_tools::serve {
namespace {

using workspace::Local;

namespace fs = std::filesystem;

// Checks how a path given to a file tool becomes a path on disk, how failed file operations become
// tool errors and how a path is quoted for a shell. The path tests mostly build a small tree with
// make_tree, wrap its root in a FileToolConfig through confined_to and compare the answer of
// resolve_tool_path with an exact path or with outside_message. HOME has to be set before a `~`
// path is resolved, since the tilde is expanded from it. The mapping and quoting tests need no
// tree: they pass in fixed errors and strings and compare the full text.
struct Tree {
  fs::path root;     // the workspace, canonical
  fs::path outside;  // a folder beside it
};

// workspace/{sub/, notes.txt, out -> ../outside}, outside/secret.txt
Tree make_tree(std::string_view name) {
  const fs::path base = test_support::scratch_folder(name);
  fs::create_directories(base / "workspace" / "sub");
  fs::create_directories(base / "outside");
  std::ofstream(base / "workspace" / "notes.txt") << "n\n";
  std::ofstream(base / "outside" / "secret.txt") << "s\n";
  fs::create_directory_symlink(base / "outside", base / "workspace" / "out");
  // Both folders are returned in canonical form because resolved paths come back that way; if the
  // scratch folder itself lay behind a link, a comparison with the plain path would fail.
  return {fs::canonical(base / "workspace"), fs::canonical(base / "outside")};
}

// The `true` is the `confined` flag. Tests that need an unconfined tool take this config and clear
// the flag.
FileToolConfig confined_to(const fs::path& folder) {
  return FileToolConfig{folder, true, std::make_shared<Local>(), {}};
}

// Builds the refusal from the path as the caller typed it, so `~/secret.txt` keeps its tilde,
// while the root appears in canonical form.
std::string outside_message(std::string_view path, const fs::path& root) {
  return std::string(path) + " is outside " + root.string() +
         ", the only directory this tool works in";
}

// A dangling link keeps its own name in the canonical form and would pass the bounds check,
// while a write follows it to wherever it points.
TEST(ResolveToolPath, a_confined_path_through_a_dangling_link_is_refused_as_outside) {
  const Tree tree = make_tree("resolve-dangling");
  fs::create_symlink(tree.outside / "new.txt", tree.root / "leak.txt");
  // Here the link stands in the middle of the path: `leak_folder/f.txt` must be refused although
  // its last name is no link.
  fs::create_directory_symlink(tree.outside / "later", tree.root / "leak_folder");
  // A relative target is read from the folder that holds the link, so this one leads to the
  // notes.txt beside it.
  fs::create_symlink("notes.txt", tree.root / "inner_link");
  const FileToolConfig tool = confined_to(tree.root);
  for (const char* path : {"leak.txt", "leak_folder/f.txt", "./leak.txt"}) {
    SCOPED_TRACE(path);
    const auto resolved = resolve_tool_path(tool, path);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().message, outside_message(path, tree.root));
  }
  // A link that leads somewhere inside resolves to where it leads.
  EXPECT_EQ(resolve_tool_path(tool, "inner_link").value(), tree.root / "notes.txt");
  // Unconfined tools take the path as it resolves.
  FileToolConfig free_tool = tool;
  free_tool.confined = false;
  EXPECT_EQ(resolve_tool_path(free_tool, "leak.txt").value(), tree.root / "leak.txt");
}

// A row with a path expects exactly that path. A row with none expects a refusal that is
// permission_denied and not to be retried.
TEST(ResolveToolPath, confined_paths_inside_the_root_resolve_and_the_rest_are_refused) {
  const Tree tree = make_tree("resolve-confined");
  // HOME points into the workspace so that the `~` rows land inside the root. The named local
  // keeps the setting for the whole loop.
  test_support::ScopedEnv env("HOME", (tree.root / "sub").string());
  const FileToolConfig tool = confined_to(tree.root);

  struct Case {
    std::string path;
    std::optional<fs::path> resolved;  // none: refused as outside the root
  };
  // `sub/../../x` folds to the root, then to the folder above it, so x lands beside the workspace.
  // `missing/deeper.txt` shows that a path need not exist to be accepted. `../workspace-sibling`
  // begins with the same text as the root, so a plain prefix comparison of the strings would
  // wrongly let it in.
  const Case cases[] = {
      {"notes.txt", tree.root / "notes.txt"},
      {"missing/deeper.txt", tree.root / "missing" / "deeper.txt"},
      {"sub/../notes.txt", tree.root / "notes.txt"},
      {"~", tree.root / "sub"},  // the home folder lies inside this workspace
      {"~/x.txt", tree.root / "sub" / "x.txt"},
      {(tree.root / "sub").string(), tree.root / "sub"},
      {"sub/../../x", std::nullopt},  // nothing of it exists, still outside
      {"out/secret.txt", std::nullopt},
      {"out", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"../workspace-sibling", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = resolve_tool_path(tool, c.path);
    if (c.resolved) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, *c.resolved);
      continue;
    }
    ASSERT_FALSE(got) << got->string();
    EXPECT_EQ(got.error().message, outside_message(c.path, tree.root));
    EXPECT_EQ(got.error().kind, ToolErrorKind::permission_denied);
    EXPECT_EQ(got.error().retryable, false);
    ASSERT_EQ(got.error().model_output.size(), 1u);
  }
}

// The tilde is expanded before the bounds are checked: the path becomes an existing file beside
// the workspace and is refused for where it lies.
TEST(ResolveToolPath, a_home_folder_outside_the_root_is_refused) {
  const Tree tree = make_tree("resolve-home");
  test_support::ScopedEnv env("HOME", tree.outside.string());
  auto got = resolve_tool_path(confined_to(tree.root), "~/secret.txt");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, outside_message("~/secret.txt", tree.root));
}

TEST(ResolveToolPath, a_confined_tool_without_a_folder_has_no_workspace) {
  // An absent folder and a present but empty one must give the same answer. Neither may fall back
  // to the current directory, as an unconfined tool does.
  for (const auto& folder : {std::optional<fs::path>(), std::optional<fs::path>(fs::path())}) {
    FileToolConfig tool{folder, true, std::make_shared<Local>(), {}};
    auto got = resolve_tool_path(tool, "notes.txt");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "this tool has no workspace");
    EXPECT_EQ(got.error().kind, ToolErrorKind::permission_denied);
  }
}

TEST(ResolveToolPath, an_unconfined_tool_takes_any_path) {
  const Tree tree = make_tree("resolve-free");
  FileToolConfig tool = confined_to(tree.root);
  tool.confined = false;
  // Links are followed without confinement too: `out` leads to the folder beside the workspace,
  // and the answer names the target rather than the link.
  EXPECT_EQ(resolve_tool_path(tool, "out/secret.txt"), tree.outside / "secret.txt");
  // With no folder set, a relative path starts from the current directory.
  tool.folder.reset();
  EXPECT_EQ(resolve_tool_path(tool, "rel.txt"), fs::canonical(fs::current_path()) / "rel.txt");
}

// The same errno can map in two ways. EISDIR on a read becomes `is not a regular file` with
// invalid_args, while in other operations it keeps the system's text and the kind `other`.
TEST(FileErrorMapping, reads_and_other_operations) {
  struct Case {
    IoError error;
    bool read;
    // Matters just in rows with `read` set, since map_io_error takes no such argument.
    bool offers_shell;
    const char* path;
    std::string message;
    ToolErrorKind kind;
    // None is an answer distinct from false; the EIO and EXDEV rows expect it.
    std::optional<bool> retryable;
  };
  const IoError too_large{IoErrorKind::file_too_large, "20 MB; the tools open files up to 16 MB"};
  // The shell hint needs both the flag and a path that shell_quote accepts. `/data/it's.bin` gets
  // it with the flag and not without, and `C:\data\x.bin` goes without it even when the flag is
  // set.
  const Case cases[] = {
      {io_error_from_errno(ENOENT), true, false, "/w/a", "/w/a: no such file",
       ToolErrorKind::not_found, false},
      {io_error_from_errno(EISDIR), true, false, "/w/a", "/w/a is not a regular file",
       ToolErrorKind::invalid_args, false},
      {{IoErrorKind::invalid_input, "not a regular file"},
       true,
       false,
       "/w/a",
       "/w/a is not a regular file",
       ToolErrorKind::invalid_args,
       false},
      {{IoErrorKind::invalid_data, "bad"},
       true,
       false,
       "/data/it's.bin",
       "/data/it's.bin is not a text file (not UTF-8)",
       ToolErrorKind::invalid_args,
       false},
      {{IoErrorKind::invalid_data, "bad"},
       true,
       true,
       "/data/it's.bin",
       "/data/it's.bin is not a text file (not UTF-8); `file '/data/it'\\''s.bin'` in `shell` "
       "shows what it is",
       ToolErrorKind::invalid_args,
       false},
      {{IoErrorKind::invalid_data, "bad"},
       true,
       true,
       "C:\\data\\x.bin",
       "C:\\data\\x.bin is not a text file (not UTF-8)",
       ToolErrorKind::invalid_args,
       false},
      {too_large, true, false, "/w/big", "/w/big is 20 MB; the tools open files up to 16 MB",
       ToolErrorKind::invalid_args, false},
      {io_error_from_errno(EACCES), true, false, "/w/a", "/w/a: Permission denied",
       ToolErrorKind::permission_denied, false},
      {io_error_from_errno(EIO), true, false, "/w/a", "/w/a: Input/output error",
       ToolErrorKind::other, std::nullopt},
      {io_error_from_errno(ENOENT), false, false, "/w/a", "/w/a: No such file or directory",
       ToolErrorKind::not_found, false},
      {io_error_from_errno(EROFS), false, false, "/w/a", "/w/a: Read-only file system",
       ToolErrorKind::permission_denied, false},
      {io_error_from_errno(EISDIR), false, false, "/w/a", "/w/a: Is a directory",
       ToolErrorKind::other, std::nullopt},
      {io_error_from_errno(EXDEV), false, false, "/w/a", "/w/a: Invalid cross-device link",
       ToolErrorKind::other, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ToolExecutionError got =
        c.read ? map_read_error(c.path, c.error, c.offers_shell) : map_io_error(c.path, c.error);
    EXPECT_EQ(got.message, c.message);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.retryable, c.retryable);
    // What the model reads must equal what file_tool_error builds from the same kind, text and
    // retry value, so the mappings cannot drift away from it.
    EXPECT_EQ(got.model_output, file_tool_error(c.kind, c.message, c.retryable).model_output);
    EXPECT_FALSE(got.cause);
  }
}

TEST(ShellQuote, only_absolute_slash_paths_are_quoted) {
  EXPECT_EQ(shell_quote("/data/it's.bin"), "'/data/it'\\''s.bin'");
  EXPECT_EQ(shell_quote("/a b/c"), "'/a b/c'");
  // Each single quote closes the quoted text, adds an escaped quote and opens it again, four
  // characters in all. `/''` therefore becomes an opening quote, the slash, two such groups and a
  // closing quote.
  EXPECT_EQ(shell_quote("/''"), "'/'\\'''\\'''");
  // Paths that do not start with a slash get no answer, which lets map_read_error leave out its
  // hint.
  EXPECT_EQ(shell_quote("C:\\data\\x.bin"), std::nullopt);
  EXPECT_EQ(shell_quote("rel/x"), std::nullopt);
  EXPECT_EQ(shell_quote(""), std::nullopt);
}

}  // namespace
}  // namespace gantry_tools::serve
