#include "system/process_temp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvella_system {
namespace {

std::error_code temp_errno(int error) {
  return {error, std::generic_category()};
}

// The folder, once made; removed with everything left in it (no link followed) at exit.
struct ProcessTempFolder {
  std::mutex lock;
  std::optional<std::filesystem::path> path;
  pid_t maker = 0;  // a child made by fork has a folder of its own, and leaves its parent's

  ~ProcessTempFolder() {
    if (!path || maker != ::getpid()) return;
    std::error_code ignored;
    std::filesystem::remove_all(*path, ignored);
  }
};

// The file in a process folder that names its process: "{pid} {start time}\n".
constexpr const char* owner_file_name = "owner";

// How old a process folder without an owner file must be before a start removes it: a process
// writes that file right after making its folder, so only an older program's folder lacks it.
constexpr std::chrono::hours unowned_folder_age{24};

// A process's start time (clock ticks after boot, /proc/{pid}/stat's 22nd field); empty when
// the process is gone.
std::string start_time_of(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (got <= 0) return {};
  const std::string_view text(buffer, static_cast<std::size_t>(got));
  // The name in parentheses may hold spaces: the fields are counted after its last ")".
  std::size_t at = text.rfind(')');
  if (at == std::string_view::npos) return {};
  at += 1;
  for (int field = 2; field < 22; ++field) {
    at = text.find(' ', at);
    if (at == std::string_view::npos) return {};
    at += 1;
  }
  const std::size_t end = text.find(' ', at);
  return std::string(text.substr(at, end == std::string_view::npos ? end : end - at));
}

std::string owner_text(pid_t pid) {
  return std::to_string(pid) + " " + start_time_of(pid) + "\n";
}

void write_owner_file(const std::filesystem::path& folder) {
  const std::string path = (folder / owner_file_name).string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const std::string text = owner_text(::getpid());
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

// Whether the owner file of the folder (opened as `folder_fd`) names a process that still runs;
// none when the folder has no readable owner file.
std::optional<bool> owner_alive(int folder_fd) {
  const int fd =
      ::openat(folder_fd, owner_file_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char buffer[64];
  const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  const std::string_view text(buffer, static_cast<std::size_t>(got));
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  for (char c : text.substr(0, space)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0) return std::nullopt;
  return owner_text(pid) == text;
}

ProcessTempFolder& process_folder() {
  static ProcessTempFolder folder;
  return folder;
}

std::filesystem::path system_temp_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
  return "/tmp";
}

bool plain_name_segment(std::string_view segment) {
  return segment.find('/') == std::string_view::npos &&
         segment.find('\0') == std::string_view::npos;
}

}  // namespace

void remove_stale_process_folders(const std::filesystem::path& temp_folder,
                                  const std::optional<std::filesystem::path>& own) {
  DIR* listing = ::opendir(temp_folder.c_str());
  if (listing == nullptr) return;
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with("corvella-") || name.size() != std::string_view("corvella-XXXXXX").size())
      continue;
    const std::filesystem::path folder = temp_folder / std::string(name);
    if (own && folder == *own) continue;
    // Only this user's own private folders, never through a link.
    const int fd =
        ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    const bool private_folder =
        ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
    const std::optional<bool> alive = private_folder ? owner_alive(fd) : std::optional<bool>(true);
    ::close(fd);
    if (!private_folder) continue;
    if (alive && *alive) continue;
    if (!alive) {
      const auto changed = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(info.st_mtim.tv_sec)));
      if (now - changed < unowned_folder_age) continue;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  ::closedir(listing);
}

std::expected<std::filesystem::path, std::error_code> process_temp_folder() {
  ProcessTempFolder& folder = process_folder();
  std::lock_guard guard(folder.lock);
  if (folder.path && folder.maker == ::getpid()) return *folder.path;
  std::string name = (system_temp_folder() / "corvella-XXXXXX").string();
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  // mkdtemp makes the folder with mode 0700 and fails rather than take one that exists.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(temp_errno(errno));
  folder.path = std::filesystem::path(pattern.data());
  folder.maker = ::getpid();
  write_owner_file(*folder.path);
  // The folders of this user's processes that are gone go now, once a process.
  remove_stale_process_folders(system_temp_folder(), folder.path);
  return *folder.path;
}

std::expected<std::filesystem::path, std::error_code> make_process_temp_file(
    std::string_view stem, std::string_view suffix) {
  if (!plain_name_segment(stem) || !plain_name_segment(suffix)) {
    return std::unexpected(temp_errno(EINVAL));
  }
  auto folder = process_temp_folder();
  if (!folder) return std::unexpected(folder.error());
  std::string name = (*folder / stem).string();
  name += "-XXXXXX";
  name += suffix;
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  // mkstemps opens with O_CREAT | O_EXCL and mode 0600.
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return std::unexpected(temp_errno(errno));
  ::close(fd);
  return std::filesystem::path(pattern.data());
}

}  // namespace corvella_system
