#include "system/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "last_error.h"
#include "system/file_read.h"

extern char** environ;

namespace corvella_system {

namespace {

using detail::last_error;

std::optional<pid_t> parse_pid(std::string_view text) {
  pid_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// A process that ends while its file is read makes the read fail: no text.
std::optional<std::string> read_proc_file(pid_t pid, std::string_view name) {
  auto text = read_file("/proc/" + std::to_string(pid) + "/" + std::string(name));
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Field 5 of /proc/<pid>/stat is the process group; the command name before it is in parentheses
// and may hold blanks or parentheses itself, so the fields are counted after the last ')'.
std::optional<pid_t> process_group_of(pid_t pid) {
  auto stat = read_proc_file(pid, "stat");
  if (!stat) return std::nullopt;
  auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  // rest: " S ppid pgrp ..."
  int field = 0;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    while (pos < rest.size() && rest[pos] == ' ')
      ++pos;
    std::size_t end = rest.find(' ', pos);
    if (end == std::string_view::npos) end = rest.size();
    if (++field == 3) return parse_pid(rest.substr(pos, end - pos));
    pos = end;
  }
  return std::nullopt;
}

// posix_spawn_file_actions and attributes, destroyed on every path out.
struct SpawnParts {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actions_made = false;
  bool attributes_made = false;
  ~SpawnParts() {
    if (actions_made) posix_spawn_file_actions_destroy(&actions);
    if (attributes_made) posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

namespace {

// The write ends of the pipes the groups' watchers wait on, by the child whose group each watches.
struct GroupWatches {
  std::mutex lock;
  std::unordered_map<pid_t, UniqueFd> ends;
};

GroupWatches& group_watches() {
  static auto* watches = new GroupWatches;  // never destroyed: children may be reaped at exit
  return *watches;
}

// The parts of a quiet helper shell: its standard streams on /dev/null, `fd` as its descriptor 3
// and nothing else. Nonzero when they can't be made.
int quiet_shell_parts(SpawnParts& parts, int fd) {
  if (posix_spawn_file_actions_init(&parts.actions) != 0) return -1;
  parts.actions_made = true;
  if (posix_spawnattr_init(&parts.attributes) != 0) return -1;
  parts.attributes_made = true;
  int rc = posix_spawn_file_actions_addopen(&parts.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(&parts.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(&parts.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&parts.actions, fd, 3);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&parts.actions, 4);
  return rc;
}

// Starts the watcher of `group`: a shell that starts a subshell in the group and ends at once
// (it is reaped here, the subshell is left to the system), the subshell reading the pipe's other
// end until every writer has gone, then ending its whole group. Nothing happens when it cannot
// be started: the child runs as it would without.
void watch_group(pid_t group) {
  auto pipe = make_pipe();
  if (!pipe) return;
  SpawnParts parts;
  int rc = quiet_shell_parts(parts, pipe->read.get());
  if (rc == 0) {
    rc = posix_spawnattr_setflags(&parts.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  }
  if (rc == 0) rc = posix_spawnattr_setpgroup(&parts.attributes, group);
  sigset_t all;
  sigfillset(&all);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&parts.attributes, &all);
  if (rc != 0) return;
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                  const_cast<char*>("(read line <&3; kill -KILL 0) &"), nullptr};
  char* envp[] = {nullptr};
  pid_t shell = -1;
  if (posix_spawn(&shell, "/bin/sh", &parts.actions, &parts.attributes, argv, envp) != 0) return;
  int status = 0;
  while (::waitpid(shell, &status, 0) < 0 && errno == EINTR) {
  }
  GroupWatches& watches = group_watches();
  const std::lock_guard hold(watches.lock);
  watches.ends[group] = std::move(pipe->write);
}

// The child `pid` is reaped: its watcher ends what is left of its group.
void release_group_watch(pid_t pid) {
  GroupWatches& watches = group_watches();
  const std::lock_guard hold(watches.lock);
  watches.ends.erase(pid);
}

}  // namespace

std::expected<pid_t, std::error_code> spawn_process(const SpawnRequest& request) {
  SpawnParts parts;
  if (int rc = posix_spawn_file_actions_init(&parts.actions); rc != 0) {
    return std::unexpected(std::error_code(rc, std::generic_category()));
  }
  parts.actions_made = true;
  if (int rc = posix_spawnattr_init(&parts.attributes); rc != 0) {
    return std::unexpected(std::error_code(rc, std::generic_category()));
  }
  parts.attributes_made = true;

  // The child gets its three streams and the descriptors named for 3 and 4, nothing else: what
  // this process holds without close-on-exec (a library's socket, one made on another thread a
  // moment ago) is closed in the child after the copies (dup2 clears close-on-exec on a target).
  auto stream = [&](const std::optional<int>& fd, int target, int null_flags) {
    if (fd) return posix_spawn_file_actions_adddup2(&parts.actions, *fd, target);
    return posix_spawn_file_actions_addopen(&parts.actions, target, "/dev/null", null_flags, 0);
  };
  int rc = stream(request.streams.input, STDIN_FILENO, O_RDONLY);
  if (rc == 0) rc = stream(request.streams.output, STDOUT_FILENO, O_WRONLY);
  if (rc == 0) rc = stream(request.streams.error, STDERR_FILENO, O_WRONLY);
  if (rc == 0 && request.streams.fd3) {
    rc = posix_spawn_file_actions_adddup2(&parts.actions, *request.streams.fd3, 3);
  }
  if (rc == 0 && request.streams.fd4) {
    rc = posix_spawn_file_actions_adddup2(&parts.actions, *request.streams.fd4, 4);
  }
  // A descriptor 3 left unnamed below a named 4 is closed too.
  if (rc == 0 && request.streams.fd4 && !request.streams.fd3) {
    rc = posix_spawn_file_actions_addclose(&parts.actions, 3);
  }
  if (rc == 0) {
    const int highest = request.streams.fd4 ? 4 : request.streams.fd3 ? 3 : STDERR_FILENO;
    rc = posix_spawn_file_actions_addclosefrom_np(&parts.actions, highest + 1);
  }
  if (rc == 0 && request.work_dir) {
    rc = posix_spawn_file_actions_addchdir_np(&parts.actions, request.work_dir->c_str());
  }
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (request.own_group) flags |= POSIX_SPAWN_SETPGROUP;
  if (rc == 0) rc = posix_spawnattr_setflags(&parts.attributes, flags);
  if (rc == 0 && request.own_group) rc = posix_spawnattr_setpgroup(&parts.attributes, 0);
  // The child starts with every signal at its default and none blocked, whatever the agent
  // ignores (SIGPIPE) or blocks for its signal thread.
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&parts.attributes, &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&parts.attributes, &none);
  if (rc != 0) return std::unexpected(std::error_code(rc, std::generic_category()));

  std::vector<char*> argv;
  argv.reserve(request.args.size() + 2);
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const std::string& arg : request.args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(request.env.size() + 1);
  for (const std::string& entry : request.env)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  rc = posix_spawnp(&pid, request.program.c_str(), &parts.actions, &parts.attributes, argv.data(),
                    envp.data());
  if (rc != 0) return std::unexpected(std::error_code(rc, std::generic_category()));
  if (request.own_group && request.end_with_host) watch_group(pid);
  return pid;
}

UniqueFd remove_folder_with_host(const std::filesystem::path& folder) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  UniqueFd held(fds[0]);
  UniqueFd given(fds[1]);
  SpawnParts parts;
  int rc = quiet_shell_parts(parts, given.get());
  if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(&parts.actions, "/");
  // A session of its own: neither a stop's end of the chat's group nor a signal to the host's
  // terminal reaches it.
  if (rc == 0)
    rc = posix_spawnattr_setflags(&parts.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  sigset_t all;
  sigfillset(&all);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&parts.attributes, &all);
  if (rc != 0) return {};
  // The shell starts the remover and ends at once (it is reaped here, the remover is left to the
  // system). A line read: the host removed the folder itself; the end of the socket unsaid: the
  // host has gone.
  std::error_code error;
  std::string path = std::filesystem::absolute(folder, error).string();
  if (error) return {};
  char* argv[] = {const_cast<char*>("/bin/sh"),
                  const_cast<char*>("-c"),
                  const_cast<char*>("(if ! read line <&3; then rm -rf -- \"$1\"; sleep 0.2; "
                                    "rm -rf -- \"$1\"; fi) &"),
                  const_cast<char*>("sh"),
                  path.data(),
                  nullptr};
  char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
  pid_t shell = -1;
  if (posix_spawn(&shell, "/bin/sh", &parts.actions, &parts.attributes, argv, envp) != 0) return {};
  int status = 0;
  while (::waitpid(shell, &status, 0) < 0 && errno == EINTR) {
  }
  return held;
}

void keep_folder_removed(UniqueFd removal) {
  if (!removal) return;
  while (::send(removal.get(), "\n", 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

std::expected<ChildState, std::error_code> poll_child(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      release_group_watch(pid);
      return ChildState::exited;
    }
    if (got == 0) return ChildState::running;
    if (errno == EINTR) continue;
    return std::unexpected(last_error());
  }
}

std::expected<ChildState, std::error_code> peek_child(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid == 0 ? ChildState::running : ChildState::exited;
    }
    if (errno == EINTR) continue;
    return std::unexpected(last_error());
  }
}

std::expected<int, std::error_code> wait_child(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) {
      release_group_watch(pid);
      return status;
    }
    if (errno == EINTR) continue;
    return std::unexpected(last_error());
  }
}

std::error_code kill_group(pid_t group) {
  if (group < 2) return std::make_error_code(std::errc::invalid_argument);
  if (::kill(-group, SIGKILL) != 0) return last_error();
  return {};
}

std::error_code kill_process(pid_t pid) {
  if (pid < 2) return std::make_error_code(std::errc::invalid_argument);
  if (::kill(pid, SIGKILL) != 0) return last_error();
  return {};
}

std::vector<pid_t> processes_in_group(pid_t group) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = ::readdir(proc)) {
    auto pid = parse_pid(entry->d_name);
    if (!pid) continue;
    if (process_group_of(*pid) == group) found.push_back(*pid);
  }
  ::closedir(proc);
  return found;
}

std::chrono::nanoseconds group_run_queue_wait(pid_t group) {
  std::uint64_t waited = 0;
  for (const pid_t pid : processes_in_group(group)) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (!folder) continue;
    while (dirent* entry = ::readdir(folder)) {
      if (!parse_pid(entry->d_name)) continue;
      auto text = read_file(tasks + "/" + entry->d_name + "/schedstat");
      if (!text) continue;
      // "<time on a processor> <time waiting for one> <time slices>", in nanoseconds.
      std::string_view rest(*text);
      const std::size_t blank = rest.find(' ');
      if (blank == std::string_view::npos) continue;
      rest.remove_prefix(blank + 1);
      std::uint64_t value = 0;
      auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
      if (error == std::errc() && end != rest.data()) waited = std::max(waited, value);
    }
    ::closedir(folder);
  }
  return std::chrono::nanoseconds(static_cast<std::int64_t>(waited));
}

std::optional<uid_t> process_owner(pid_t pid) {
  auto status = read_proc_file(pid, "status");
  if (!status) return std::nullopt;
  std::string_view text(*status);
  auto at = text.find("\nUid:");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t pos = at + 5;
  while (pos < text.size() && (text[pos] == '\t' || text[pos] == ' '))
    ++pos;
  std::size_t end = pos;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9')
    ++end;
  uid_t uid = 0;
  auto [ptr, ec] = std::from_chars(text.data() + pos, text.data() + end, uid);
  if (ec != std::errc() || ptr == text.data() + pos) return std::nullopt;
  return uid;
}

std::optional<std::string> process_environment_value(pid_t pid, std::string_view name) {
  auto environ_text = read_proc_file(pid, "environ");
  if (!environ_text) return std::nullopt;
  std::string_view rest(*environ_text);
  while (!rest.empty()) {
    auto end = rest.find('\0');
    std::string_view entry = rest.substr(0, end);
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
        entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace corvella_system
