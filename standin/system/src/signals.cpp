#include "system/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace corvella_system {

namespace {

constexpr std::array<int, 3> console_signals{SIGINT, SIGTERM, SIGHUP};

// The write end is read by the handler, so it is a plain int set before any handler is
// installed and never changed afterwards.
int signal_pipe_write = -1;

extern "C" void on_signal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  // A full pipe drops the byte: thousands of unread signals say no more than one.
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe_write, &byte, 1);
  errno = saved_errno;
}

std::string system_error_text(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

void read_signals(int read_fd, std::function<void()> callback) {
  ::pthread_setname_np(::pthread_self(), "gantry-signals");
  for (;;) {
    char bytes[64];
    const ssize_t count = ::read(read_fd, bytes, sizeof bytes);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    for (ssize_t i = 0; i < count; ++i) {
      try {
        callback();
      } catch (...) {
        // The thread must outlive any one faulty delivery.
      }
    }
  }
}

std::mutex install_mutex;
bool installed = false;

}  // namespace

std::expected<void, std::string> install_console_signal_handler(std::function<void()> callback) {
  const std::lock_guard lock(install_mutex);
  if (installed) {
    return std::unexpected(
        std::string("a console signal handler is already installed in this "
                    "process"));
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(system_error_text("pipe", errno));
  // Only the handler's end must never block.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);

  try {
    std::thread(read_signals, fds[0], std::move(callback)).detach();
  } catch (const std::system_error& error) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected(std::string("thread: ") + error.what());
  }
  signal_pipe_write = fds[1];

  struct sigaction action {};
  action.sa_handler = &on_signal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  std::array<struct sigaction, console_signals.size()> previous{};
  for (std::size_t i = 0; i < console_signals.size(); ++i) {
    if (::sigaction(console_signals[i], &action, &previous[i]) == 0) continue;
    const int error = errno;
    // Leave the signals as they were; the reader thread stays idle for the process's life.
    for (std::size_t j = 0; j < i; ++j)
      ::sigaction(console_signals[j], &previous[j], nullptr);
    return std::unexpected(system_error_text("sigaction", error));
  }
  // Signals blocked by an inherited mask would never arrive.
  sigset_t unblock;
  ::sigemptyset(&unblock);
  for (const int signal : console_signals)
    ::sigaddset(&unblock, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  installed = true;
  return {};
}

namespace {

// A stream whose lock another thread holds (a write blocked on a full pipe) is left as it is:
// waiting for it would keep alive the very process that must end now.
void flush_unless_busy(FILE* stream) {
  if (::ftrylockfile(stream) != 0) return;
  ::fflush_unlocked(stream);
  ::funlockfile(stream);
}

}  // namespace

void end_process_now(int code) {
  flush_unless_busy(stdout);
  flush_unless_busy(stderr);
  ::_exit(code);
}

}  // namespace corvella_system
