// One thread drives both copy directions with poll(2). Standard input and output are used as the
// agent gave them (their descriptors' flags are shared with other processes and never changed),
// so the loop reads a descriptor only after poll says it is readable and writes one only after
// poll says it is writable; a write to a pipe of at most PIPE_BUF bytes then never blocks. The
// socket is our own and non-blocking. Nothing is left running when `run_relay` returns.
#include "mcp_relay/relay.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "json/utf8.h"
#include "system/local_endpoint.h"

namespace corvella::mcp_relay {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view write_zero_text = "write zero byte into writer";

std::error_code last_error() {
  return {errno, std::generic_category()};
}

bool is_socket(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// What one attempt to move bytes did.
enum class Step { moved, would_block, end };

struct StepResult {
  Step step = Step::moved;
  std::error_code error;  // set: the attempt failed
  bool wrote_zero = false;
};

StepResult read_into(int fd, bool socket, char* buffer, std::size_t size, std::size_t& got) {
  const ssize_t n = socket ? ::recv(fd, buffer, size, MSG_DONTWAIT) : ::read(fd, buffer, size);
  if (n > 0) {
    got = static_cast<std::size_t>(n);
    return {};
  }
  if (n == 0) return {Step::end};
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return {Step::would_block};
  // A server that closes with bytes of ours unread resets the connection: for the reader that
  // is the end of the stream, as a broken pipe is.
  if (socket && (errno == ECONNRESET || errno == EPIPE)) return {Step::end};
  return {Step::moved, last_error()};
}

StepResult write_from(int fd, bool socket, const char* bytes, std::size_t size,
                      std::size_t& written) {
  ssize_t n;
  if (socket) {
    n = ::send(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  } else {
    n = ::write(fd, bytes, std::min<std::size_t>(size, PIPE_BUF));
  }
  if (n > 0) {
    written = static_cast<std::size_t>(n);
    return {};
  }
  if (n == 0) return {Step::moved, {}, true};
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return {Step::would_block};
  return {Step::moved, last_error()};
}

std::string step_error_text(const StepResult& result) {
  return result.wrote_zero ? std::string(write_zero_text) : os_error_text(result.error);
}

// One copy direction: reads `from` into its buffer, then writes all of it to `to` before it
// reads again, so data is forwarded right after each read.
class Direction {
 public:
  Direction(int from, int to)
      : from_(from),
        to_(to),
        from_socket_(is_socket(from)),
        to_socket_(is_socket(to)),
        buffer_(std::make_unique<char[]>(copy_buffer_size)) {}

  bool pending() const { return begin_ < end_; }
  bool finished() const { return at_end_ && !pending(); }

  // The descriptor and event the direction waits for next.
  pollfd wanted() const {
    if (pending()) return {to_, POLLOUT, 0};
    return {from_, POLLIN, 0};
  }

  // One step after poll reported `revents` on the wanted descriptor.
  StepResult advance(short revents) {
    if (pending()) {
      std::size_t written = 0;
      auto result = write_from(to_, to_socket_, buffer_.get() + begin_, end_ - begin_, written);
      begin_ += written;
      return result;
    }
    // A descriptor that is not open (standard input closed) reads as the end.
    if (revents & POLLNVAL) {
      at_end_ = true;
      return {Step::end};
    }
    std::size_t got = 0;
    auto result = read_into(from_, from_socket_, buffer_.get(), copy_buffer_size, got);
    if (result.step == Step::end) at_end_ = true;
    begin_ = 0;
    end_ = got;
    return result;
  }

 private:
  int from_;
  int to_;
  bool from_socket_;
  bool to_socket_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

std::error_code write_all(int socket_fd, std::string_view bytes, bool& wrote_zero) {
  while (!bytes.empty()) {
    pollfd wait{socket_fd, POLLOUT, 0};
    if (::poll(&wait, 1, -1) < 0 && errno != EINTR) return last_error();
    std::size_t written = 0;
    auto result = write_from(socket_fd, true, bytes.data(), bytes.size(), written);
    if (result.wrote_zero) {
      wrote_zero = true;
      return std::make_error_code(std::errc::io_error);
    }
    if (result.error) return result.error;
    bytes.remove_prefix(written);
  }
  return {};
}

int poll_timeout(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Copies both ways until the first direction to end settles the outcome.
std::expected<void, std::string> copy_both_ways(const RelaySettings& settings, int socket_fd) {
  Direction to_agent(socket_fd, settings.output);
  Direction to_server(settings.input, socket_fd);
  bool to_server_running = true;
  std::optional<Clock::time_point> grace_ends;
  // A write to the server failed because the server is gone; its last replies and the end of
  // the connection are already waiting to be read, and they decide the outcome when they come.
  std::optional<std::string> server_gone;

  for (;;) {
    // The grace period ends the relay even while the server is still sending.
    if (grace_ends && Clock::now() >= *grace_ends) return {};
    pollfd waits[2];
    nfds_t count = 0;
    waits[count++] = to_agent.wanted();
    if (to_server_running) waits[count++] = to_server.wanted();
    int timeout = poll_timeout(grace_ends);
    if (server_gone && !to_agent.pending()) timeout = 0;

    const int ready = ::poll(waits, count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(last_error()));
    }
    if (ready == 0) {
      if (server_gone) return std::unexpected(*server_gone);
      continue;
    }

    if (waits[0].revents != 0) {
      auto result = to_agent.advance(waits[0].revents);
      if (result.error || result.wrote_zero) return std::unexpected(step_error_text(result));
      if (to_agent.finished()) return {};
    }
    if (count < 2 || waits[1].revents == 0) continue;
    auto result = to_server.advance(waits[1].revents);
    if (result.error == std::errc::broken_pipe || result.error == std::errc::connection_reset) {
      server_gone = step_error_text(result);
      to_server_running = false;
      continue;
    }
    if (result.error || result.wrote_zero) return std::unexpected(step_error_text(result));
    if (to_server.finished()) {
      to_server_running = false;
      grace_ends = Clock::now() + settings.grace;
    }
  }
}

}  // namespace

std::string token_from_environment() {
  const char* value = std::getenv(std::string(token_variable).c_str());
  if (value == nullptr || !json::utf8::is_valid(value)) return {};
  return value;
}

std::string os_error_text(std::error_code code) {
  return fmt::format("{} (os error {})", code.message(), code.value());
}

std::expected<corvella_system::UniqueFd, std::error_code> connect_endpoint(
    const RelaySettings& settings) {
  for (int pass = 0; pass < settings.busy_retries; ++pass) {
    auto connected = corvella_system::connect_local_endpoint(settings.pipe);
    if (connected || connected.error() != std::errc::resource_unavailable_try_again) {
      return connected;
    }
    std::this_thread::sleep_for(settings.retry_delay);
  }
  return corvella_system::connect_local_endpoint(settings.pipe);
}

std::optional<std::string> token_refusal(std::string_view token) {
  if (token.find_first_of("\r\n") == std::string_view::npos) return std::nullopt;
  return std::string(token_line_break_text);
}

std::expected<void, std::string> run_relay(const RelaySettings& settings) {
  // The token goes as the first line: one that holds a line break would be sent as two lines,
  // the second taken for the agent's first message. Nothing is connected or sent.
  if (auto refused = token_refusal(settings.token)) return std::unexpected(std::move(*refused));
  auto connection = connect_endpoint(settings);
  if (!connection) return std::unexpected(os_error_text(connection.error()));

  // Standard input is not touched before the token line is out.
  bool wrote_zero = false;
  if (auto error = write_all(connection->get(), settings.token + "\n", wrote_zero)) {
    return std::unexpected(wrote_zero ? std::string(write_zero_text) : os_error_text(error));
  }
  return copy_both_ways(settings, connection->get());
}

}  // namespace corvella::mcp_relay
