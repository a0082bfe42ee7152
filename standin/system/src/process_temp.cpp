#include "system/process_temp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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

// How old a process folder whose name names no process must be before a start removes it: only
// an older program's folder ("corvella-XXXXXX") has such a name.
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

// The name's stamp of a process: "{pid}-{start time}".
std::string process_stamp(pid_t pid) {
  return std::to_string(pid) + "-" + start_time_of(pid);
}

bool digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool letters_and_digits(std::string_view text) {
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// For a process folder's name "corvella-{pid}-{start time}-XXXXXX": whether that process still
// runs (an id another process has taken since is not it); none for an older program's name
// "corvella-XXXXXX"; true for any other name, which is no process folder and is left alone.
std::optional<bool> owner_alive(std::string_view name) {
  constexpr std::string_view prefix = "corvella-";
  if (!name.starts_with(prefix)) return true;
  std::string_view rest = name.substr(prefix.size());
  if (rest.size() == 6 && letters_and_digits(rest)) return std::nullopt;
  const std::size_t first = rest.find('-');
  const std::size_t second = first == std::string_view::npos ? first : rest.find('-', first + 1);
  if (second == std::string_view::npos || rest.size() != second + 7 ||
      !letters_and_digits(rest.substr(second + 1)))
    return true;
  const std::string_view pid_text = rest.substr(0, first);
  const std::string_view start = rest.substr(first + 1, second - first - 1);
  if (!digits(pid_text) || !digits(start) || pid_text.size() > 9) return true;
  pid_t pid = 0;
  for (char c : pid_text)
    pid = pid * 10 + (c - '0');
  return start_time_of(pid) == start;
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
    const std::optional<bool> alive = owner_alive(name);
    if (alive && *alive) continue;  // a running process's, or no process folder at all
    const std::filesystem::path folder = temp_folder / std::string(name);
    if (own && folder == *own) continue;
    // Only this user's own private folders, never through a link.
    struct stat info {};
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 0077) != 0)
      continue;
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
  // The name says whose folder it is, so that a later start can tell when its process is gone.
  std::string name =
      (system_temp_folder() / ("corvella-" + process_stamp(::getpid()) + "-XXXXXX")).string();
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  // mkdtemp makes the folder with mode 0700 and fails rather than take one that exists.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(temp_errno(errno));
  folder.path = std::filesystem::path(pattern.data());
  folder.maker = ::getpid();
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
  // mkostemps opens with O_CREAT | O_EXCL and mode 0600; close-on-exec, so that a child started
  // on another thread in the moment it is open never holds it.
  const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return std::unexpected(temp_errno(errno));
  ::close(fd);
  return std::filesystem::path(pattern.data());
}

}  // namespace corvella_system
