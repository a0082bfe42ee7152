#include "gantry/tools/workspace/workspace_fs.h"

#include "gantry/tools/workspace/local.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "scratch_folder.h"

namespace gantry_tools::workspace {
namespace {

namespace fs = std::filesystem;

TEST(WorkspaceFsResolve, home_folder_rule_and_joining) {
  struct Case {
    const char* folder;
    const char* path;
    std::optional<fs::path> home;
    const char* expected;
  };
  const Case cases[] = {
      {"/ws", "~", fs::path("/home/me"), "/home/me"},
      {"/ws", "~/a/b.txt", fs::path("/home/me"), "/home/me/a/b.txt"},
      {"/ws", "~", std::nullopt, "/ws/~"},  // no home folder known: an ordinary name
      {"/ws", "~me/a", fs::path("/home/me"), "/ws/~me/a"},
      {"/ws", "a/~/b", fs::path("/home/me"), "/ws/a/~/b"},
      {"/ws", "/etc/passwd", fs::path("/home/me"), "/etc/passwd"},
      {"", "rel/x", fs::path("/home/me"), "rel/x"},
      {"/ws", "sub/../../x", fs::path("/home/me"), "/ws/sub/../../x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " + " + c.path);
    EXPECT_EQ(resolve_with_home(c.folder, c.path, c.home), fs::path(c.expected));
  }
}

TEST(WorkspaceFsCanonical, existing_part_through_the_file_system_rest_as_written) {
  const fs::path base = test_support::scratch_folder("workspace-canonical");
  fs::create_directories(base / "real" / "inner");
  fs::create_directory_symlink(base / "real", base / "link");
  const fs::path real = fs::canonical(base / "real");
  const Local local;

  struct Case {
    fs::path given;
    fs::path expected;
  };
  const Case cases[] = {
      {base / "link" / "inner", real / "inner"},
      {base / "link" / "missing" / "x.txt", real / "missing" / "x.txt"},
      {base / "link" / "missing" / ".." / "y", real / "y"},
      {base / "link" / "." / "new" / "." / "z", real / "new" / "z"},
      // The link's ".." is its target's parent, as the file system says.
      {base / "link" / "inner" / ".." / "..", fs::canonical(base)},
      {fs::path("/no-such-top") / "a" / ".." / "b", fs::path("/no-such-top/b")},
      {fs::path("/no-such-top") / ".." / ".." / "c", fs::path("/c")},
      {fs::path(), fs::path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.string());
    EXPECT_EQ(local.canonical(c.given), c.expected);
  }
  EXPECT_EQ(local.canonical("relative/part"), fs::canonical(fs::current_path()) / "relative/part");
}

TEST(WorkspaceFsErrors, error_numbers_map_to_kinds) {
  struct Case {
    int error_number;
    IoErrorKind kind;
  };
  const Case cases[] = {
      {ENOENT, IoErrorKind::not_found},
      {ENOTDIR, IoErrorKind::not_found},
      {EACCES, IoErrorKind::permission_denied},
      {EPERM, IoErrorKind::permission_denied},
      {EROFS, IoErrorKind::permission_denied},
      {EISDIR, IoErrorKind::is_a_directory},
      {EINVAL, IoErrorKind::invalid_input},
      {EILSEQ, IoErrorKind::invalid_data},
      {EFBIG, IoErrorKind::file_too_large},
      {EXDEV, IoErrorKind::crosses_devices},
      {EIO, IoErrorKind::other},
      {ENOSPC, IoErrorKind::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_number);
    const IoError error = io_error_from_errno(c.error_number);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.text, std::generic_category().message(c.error_number));
  }
}

}  // namespace
}  // namespace gantry_tools::workspace
