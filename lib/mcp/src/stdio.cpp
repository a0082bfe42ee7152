// Starting a stdio server as the leader of its own process group, and ending that group.
#include "mcp/stdio.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace mcp {
namespace {

// The server's standard input and output, and the server: closing ends all three.
class StdioTransport final : public rpc::Transport {
 public:
  StdioTransport(std::unique_ptr<rpc::Transport> pipes, pid_t pid)
      : pipes_(std::move(pipes)), pid_(pid) {}
  ~StdioTransport() override { close(); }

  asio::awaitable<std::size_t> read_some(std::span<char> buffer) override {
    return pipes_->read_some(buffer);
  }
  asio::awaitable<void> write(std::string_view bytes) override { return pipes_->write(bytes); }

  void close() override {
    pipes_->close();
    if (pid_ <= 0) return;
    // The group outlives its leader when the server started children of its own; kill it
    // whole, then reap the leader, which SIGKILL ends at once.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
  }

 private:
  std::unique_ptr<rpc::Transport> pipes_;
  pid_t pid_;
};

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Everything posix_spawn needs, released however starting ends.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
};

// A pipe end numbered 0, 1 or 2 (this process runs without standard streams) would be
// overwritten by the child's own redirections before it is copied; move it above them.
bool above_standard_streams(int (&fds)[2]) {
  for (int& fd : fds) {
    if (fd > STDERR_FILENO) continue;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return false;
    ::close(fd);
    fd = moved;
  }
  return true;
}

// A close-on-exec pipe with both ends above the standard streams; 0 or the errno.
int make_pipe(int (&fds)[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  if (above_standard_streams(fds)) return 0;
  const int error = errno;
  ::close(fds[0]);
  ::close(fds[1]);
  return error;
}

std::string failure(const StdioCommand& command, std::string_view step, int error) {
  return fmt::format("cannot start `{}`: {}: {}", command.program, step, std::strerror(error));
}

}  // namespace

std::expected<StdioServer, std::string> start_stdio(const asio::any_io_executor& executor,
                                                    const StdioCommand& command) {
  int to_child[2];
  int from_child[2];
  if (const int error = make_pipe(to_child); error != 0) {
    return std::unexpected(failure(command, "pipe", error));
  }
  Fd child_in(to_child[0]), our_out(to_child[1]);
  if (const int error = make_pipe(from_child); error != 0) {
    return std::unexpected(failure(command, "pipe", error));
  }
  Fd our_in(from_child[0]), child_out(from_child[1]);

  SpawnSetup setup;
  // The server gets exactly these three: whatever else this process holds (a library's socket
  // made without close-on-exec, the model's connection among them) is closed in the child.
  ::posix_spawn_file_actions_adddup2(&setup.actions, child_in.fd, STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&setup.actions, child_out.fd, STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  if (command.working_directory) {
    ::posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_directory->c_str());
  }
  // Its own process group, an empty signal mask and default dispositions (this process ignores
  // SIGPIPE, which a server must not inherit).
  sigset_t none, all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  ::posix_spawnattr_setflags(
      &setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(&setup.attributes, 0);
  ::posix_spawnattr_setsigmask(&setup.attributes, &none);
  ::posix_spawnattr_setsigdefault(&setup.attributes, &all);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& arg : command.args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  char** env = environ;
  if (command.environment) {
    for (const auto& entry : *command.environment)
      envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = 0;
  const bool search = command.program.find('/') == std::string::npos;
  const int error =
      search ? ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), env)
             : ::posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), env);
  if (error != 0) return std::unexpected(failure(command, "spawn", error));

  auto pipes = rpc::fd_transport(executor, our_in.release(), our_out.release());
  StdioServer server;
  server.pid = pid;
  server.transport = std::make_unique<StdioTransport>(std::move(pipes), pid);
  return server;
}

}  // namespace mcp
