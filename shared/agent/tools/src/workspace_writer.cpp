#include "agent/tools/workspace_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace corvella::agent {
namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

std::error_code last_error() {
  return {errno, std::generic_category()};
}

// The folders and file name of a path inside the workspace; none when it is absolute or steps
// out with "..".
std::optional<std::vector<std::string>> workspace_parts(const std::filesystem::path& relative) {
  if (relative.empty() || relative.is_absolute()) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::nullopt;
    parts.push_back(name);
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

// The folder `name` under `parent`, made when missing; a link (or anything not a folder that can
// be unlinked as a link) standing there is removed first.
std::expected<Descriptor, std::error_code> open_folder(int parent, const std::string& name) {
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  for (int attempt = 0; attempt < 3; ++attempt) {
    Descriptor folder(::openat(parent, name.c_str(), flags));
    if (folder.valid()) return folder;
    const int error = errno;
    if (error == ENOENT) {
      if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(last_error());
      continue;
    }
    struct stat st;
    if ((error == ELOOP || error == ENOTDIR) &&
        ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      if (::unlinkat(parent, name.c_str(), 0) != 0) return std::unexpected(last_error());
      continue;
    }
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

// Whether the regular file `name` in `folder` holds exactly `bytes`. A link, a pipe or anything
// else that is not a regular file never does, and is never opened for reading beyond its size.
bool holds_exactly(int folder, const std::string& name, std::string_view bytes) {
  Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return false;
  struct stat st;
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != bytes.size()) return false;
  std::string held(bytes.size(), '\0');
  std::size_t filled = 0;
  while (filled < held.size()) {
    const ssize_t got = ::read(file.get(), held.data() + filled, held.size() - filled);
    if (got <= 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  char extra;
  return ::read(file.get(), &extra, 1) == 0 && held == bytes;
}

std::string temporary_name(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  return fmt::format(".{}.{}-{}-{:08x}.tmp", name, ::getpid(), counter++, random());
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// A new file beside the name, filled and renamed over it.
std::expected<void, std::error_code> replace_file(int folder, const std::string& name,
                                                  std::string_view bytes) {
  std::string temporary;
  Descriptor file;
  for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
    temporary = temporary_name(name);
    file = Descriptor(::openat(folder, temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid() && errno != EEXIST) return std::unexpected(last_error());
  }
  if (!file.valid()) return std::unexpected(std::make_error_code(std::errc::file_exists));
  auto written = write_all(file.get(), bytes);
  // A failed close can be the first word of a failed write (a full disk over NFS, say).
  if (written && file.close() != 0) written = std::unexpected(last_error());
  if (!written) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return written;
  }
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    const std::error_code error = last_error();
    ::unlinkat(folder, temporary.c_str(), 0);
    return std::unexpected(error);
  }
  return {};
}

std::expected<void, std::error_code> write_in_workspace(const std::filesystem::path& workspace,
                                                        const std::vector<std::string>& parts,
                                                        std::string_view bytes) {
  // The workspace folder itself is the add-in's choice; only what lies below it is the agent's.
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  Descriptor folder(::open(workspace.c_str(), flags));
  if (!folder.valid() && errno == ENOENT) {
    std::error_code made;
    std::filesystem::create_directories(workspace, made);
    if (made) return std::unexpected(made);
    folder = Descriptor(::open(workspace.c_str(), flags));
  }
  if (!folder.valid()) return std::unexpected(last_error());
  for (std::size_t at = 0; at + 1 < parts.size(); ++at) {
    auto next = open_folder(folder.get(), parts[at]);
    if (!next) return std::unexpected(next.error());
    folder = std::move(*next);
  }
  if (holds_exactly(folder.get(), parts.back(), bytes)) return {};
  return replace_file(folder.get(), parts.back(), bytes);
}

}  // namespace

std::expected<void, std::string> write_if_changed(const std::filesystem::path& workspace,
                                                  const std::filesystem::path& relative,
                                                  std::string_view bytes) {
  const std::string shown = (workspace / relative).string();
  auto parts = workspace_parts(relative);
  if (!parts) {
    return std::unexpected(
        fmt::format("writing {} in the workspace: {}", shown,
                    std::make_error_code(std::errc::invalid_argument).message()));
  }
  auto written = write_in_workspace(workspace, *parts, bytes);
  if (!written)
    return std::unexpected(
        fmt::format("writing {} in the workspace: {}", shown, written.error().message()));
  return {};
}

std::array<std::filesystem::path, 6> workspace_paths(const std::filesystem::path& folder,
                                                     const std::array<std::string_view, 6>& names) {
  std::array<std::filesystem::path, 6> paths;
  for (std::size_t at = 0; at < names.size(); ++at)
    paths[at] = folder / names[at];
  return paths;
}

}  // namespace corvella::agent
