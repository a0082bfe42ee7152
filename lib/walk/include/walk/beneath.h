// Opening paths beneath a workspace folder without following a link anywhere on the way, for the
// confined file tools: a name is resolved from the root's descriptor, so a folder swapped for a
// link to somewhere else while the tool works (`renameat2` with RENAME_EXCHANGE) can never lead
// the operation outside. With `openat2` (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where the kernel
// has it, else a walk from the root descriptor with O_NOFOLLOW at each step; the operation is then
// done on the descriptor it gives.
//
//   walk::Descriptor root = walk::open_root("/home/me/project");
//   auto place = walk::parent_beneath(root.get(), "notes/todo.md", walk::MakeFolders::yes);
//   // place->folder holds "todo.md": openat(place->folder.get(), place->name.c_str(), ...)
//
// A relative path is names joined by "/" (empty names and "." skipped); ".." is refused
// (EXDEV), and so is a path longer than PATH_MAX or a name longer than NAME_MAX (ENAMETOOLONG),
// before anything is opened. Failures are errno values: ELOOP or ENOTDIR where a link stands.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace walk {

// An owned descriptor, closed when dropped.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The names of a relative path, or the refusal: ENAMETOOLONG for a path over PATH_MAX or a name
// over NAME_MAX, EXDEV for "..", EINVAL for a NUL. One pass over the text.
std::expected<std::vector<std::string_view>, int> beneath_names(std::string_view relative);

// The root folder itself (O_PATH, a link at its own name followed as the caller named it).
std::expected<Descriptor, int> open_root(const std::string& root);

// `relative` opened beneath `root` with `flags` (O_CLOEXEC and O_NOFOLLOW added) and `mode`.
std::expected<Descriptor, int> open_beneath(int root, std::string_view relative, int flags,
                                            mode_t mode = 0);

enum class MakeFolders : bool { no, yes };

// The folder holding the last name of `relative`, opened beneath `root` (each missing folder
// made 0700 with `MakeFolders::yes`), and that last name; a path of no names has none (EINVAL).
struct BeneathPlace {
  Descriptor folder;
  std::string name;
};
std::expected<BeneathPlace, int> parent_beneath(int root, std::string_view relative,
                                                MakeFolders make);

// Whether the kernel resolves with openat2 (asked once); the walk stands in otherwise. Tests
// may turn it off to try the walk.
bool beneath_by_openat2();
void set_beneath_by_openat2(bool allowed);

}  // namespace walk
