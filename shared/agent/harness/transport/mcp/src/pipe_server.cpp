#include "agent/harness/transport/mcp/pipe_server.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async/runtime.h"
#include "async/timer.h"
#include "json/utf8.h"
#include "rpc/transport.h"
#include "system/local_endpoint.h"
#include "system/random.h"

namespace corvella::agent::harness {

namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::string_view pipe_prefix = "corvella-mcp";

// What every connection of one server shares with the accept task.
struct PipeShared {
  ToolServer server;
  std::string token;
  std::chrono::milliseconds token_limit;
  std::function<bool(int)> peer_allowed;
};

// The listening socket as asio waits on it. The listener keeps the descriptor; this only
// borrows it, and makes it non-blocking so that a client gone before its accept leaves the
// accept with nothing to take instead of blocking the loop's thread.
class ListenWait {
 public:
  ListenWait(const asio::any_io_executor& executor, int descriptor) : wait_(executor, descriptor) {
    asio::error_code ignored;
    wait_.non_blocking(true, ignored);
  }
  ~ListenWait() { (void)wait_.release(); }
  ListenWait(const ListenWait&) = delete;
  ListenWait& operator=(const ListenWait&) = delete;

  asio::awaitable<void> readable() {
    auto op = wait_.async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
    co_await std::move(op);
  }

 private:
  asio::posix::stream_descriptor wait_;
};

// A transport that first gives out what was read past the token line.
class PrefixedTransport final : public rpc::Transport {
 public:
  PrefixedTransport(std::string prefix, std::unique_ptr<rpc::Transport> inner)
      : prefix_(std::move(prefix)), inner_(std::move(inner)) {}

  asio::awaitable<std::size_t> read_some(std::span<char> buffer) override {
    if (!prefix_.empty()) {
      const std::size_t n = std::min(buffer.size(), prefix_.size() - taken_);
      std::copy_n(prefix_.data() + taken_, n, buffer.data());
      taken_ += n;
      if (taken_ == prefix_.size()) {
        prefix_.clear();
        taken_ = 0;
      }
      co_return n;
    }
    auto op = inner_->read_some(buffer);
    co_return co_await std::move(op);
  }
  asio::awaitable<void> write(std::string_view bytes) override {
    auto op = inner_->write(bytes);
    co_await std::move(op);
  }
  void close() override { inner_->close(); }

 private:
  std::string prefix_;
  std::size_t taken_ = 0;
  std::unique_ptr<rpc::Transport> inner_;
};

struct FirstLine {
  std::string line;  // up to and including its line feed
  std::string rest;  // what came after it in the same reads
};

// The first line, or none when it passes `max_token_line` bytes without ending.
asio::awaitable<std::optional<FirstLine>> read_first_line(rpc::Transport& transport) {
  std::string head;
  std::array<char, client_read_buffer> buffer{};
  for (;;) {
    auto reading = transport.read_some(buffer);
    const std::size_t n = co_await std::move(reading);
    if (n == 0) co_return FirstLine{std::move(head), {}};
    head.append(buffer.data(), n);
    const auto end = head.find('\n');
    if (end != std::string::npos && end < max_token_line) {
      FirstLine first{head.substr(0, end + 1), head.substr(end + 1)};
      co_return first;
    }
    if (end != std::string::npos || head.size() >= max_token_line) co_return std::nullopt;
  }
}

asio::awaitable<void> serve_tools(ToolServer server, std::unique_ptr<rpc::Transport> transport,
                                  async::StopSignal stop) {
  auto executor = co_await asio::this_coro::executor;
  auto served =
      ::mcp::serve_stream(executor, std::move(transport), tool_server_session(std::move(server)));
  try {
    auto ending = served->wait_closed() || stop.wait();
    co_await std::move(ending);
  } catch (const std::exception&) {
    // How the service ended is of no interest: the connection goes either way.
  }
  served->close();
}

asio::awaitable<void> serve_tools(ToolServer server, async::Receiver<json::Value> input,
                                  async::Sender<json::Value> output, async::StopSignal stop) {
  auto executor = co_await asio::this_coro::executor;
  auto served = ::mcp::serve_messages(executor, std::move(input), std::move(output),
                                      tool_server_session(std::move(server)));
  try {
    auto ending = served->wait_closed() || stop.wait();
    co_await std::move(ending);
  } catch (const std::exception&) {
  }
  served->close();
}

asio::awaitable<void> serve_mcp_client(corvella_system::UniqueFd client,
                                       std::shared_ptr<const PipeShared> shared,
                                       async::StopSignal stop) {
  // Another user's process learns nothing, not even whether it was heard.
  if (!shared->peer_allowed(client.get())) co_return;
  auto executor = co_await asio::this_coro::executor;
  const int fd = client.release();
  std::unique_ptr<rpc::Transport> transport = rpc::fd_transport(executor, fd, fd);

  std::optional<FirstLine> first;
  try {
    auto reading =
        read_first_line(*transport) || async::sleep_for(shared->token_limit) || stop.wait();
    auto outcome = co_await std::move(reading);
    if (outcome.index() == 0) first = std::move(std::get<0>(outcome));
  } catch (const std::exception&) {
    // The read failed; the connection is closed like a wrong token.
  }
  if (!first || stop.stopped() || !token_line_matches(first->line, shared->token)) {
    transport->close();
    co_return;
  }
  auto stream = std::make_unique<PrefixedTransport>(std::move(first->rest), std::move(transport));
  auto serving = serve_tools(shared->server, std::move(stream), std::move(stop));
  co_await std::move(serving);
}

bool would_block(const std::error_code& error) {
  return error == std::errc::resource_unavailable_try_again ||
         error == std::errc::operation_would_block;
}

asio::awaitable<void> accept_mcp_pipe(corvella_system::LocalListener listener,
                                      std::shared_ptr<const PipeShared> shared,
                                      async::StopSignal stop) {
  auto executor = co_await asio::this_coro::executor;
  ListenWait waiting(executor, listener.descriptor());
  for (;;) {
    try {
      auto woke = waiting.readable() || stop.wait();
      auto which = co_await std::move(woke);
      if (which.index() == 1) break;
    } catch (const std::exception&) {
      break;  // waiting for a client failed: accepting ends, served connections go on
    }
    if (stop.stopped()) break;
    auto client = listener.accept();
    if (!client) {
      if (would_block(client.error())) continue;
      break;
    }
    asio::co_spawn(executor, serve_mcp_client(std::move(*client), shared, stop.child()),
                   asio::detached);
  }
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

// The line without the Unicode white space around it; `line` is valid UTF-8.
std::string_view trim_white_space(std::string_view line) {
  std::size_t begin = line.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t start = at;
    const char32_t c = json::utf8::next_code_point(line, at);
    if (json::utf8::is_white_space(c)) continue;
    begin = std::min(begin, start);
    end = at;
  }
  return begin < end ? line.substr(begin, end - begin) : std::string_view();
}

}  // namespace

SocketFile& SocketFile::operator=(SocketFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void SocketFile::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  std::filesystem::remove(path_.parent_path(), ignored);
  path_.clear();
}

std::expected<std::string, std::string> random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> random(bytes);
  if (auto drawn = corvella_system::random_bytes(random); !drawn) {
    return std::unexpected(drawn.error().message());
  }
  return hex_of(random);
}

bool token_line_matches(std::string_view line, std::string_view token) {
  if (!json::utf8::is_valid(line)) return false;
  const std::string_view given = trim_white_space(line);
  // The token's length is no secret (always 64 digits); its characters are compared to the end
  // whatever the first difference, so the time taken tells nothing of how much was right.
  if (given.size() != token.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i)
    difference = difference | static_cast<unsigned char>(given[i] ^ token[i]);
  return difference == 0;
}

std::expected<McpEndpoint, std::string> start_mcp_pipe_server(ToolServer server,
                                                              McpPipeOptions options) {
  auto runtime = async::current_runtime();
  if (!runtime) return std::unexpected("the tools' pipe: no async runtime runs this thread");
  auto token = random_hex(token_bytes);
  auto suffix = random_hex(pipe_suffix_bytes);
  if (!token) return std::unexpected("the tools' pipe: " + token.error());
  if (!suffix) return std::unexpected("the tools' pipe: " + suffix.error());

  corvella_system::ListenOptions listen;
  listen.folder_base = options.folder_base;
  listen.prefix = std::string(pipe_prefix);
  listen.suffix = *suffix;
  auto listener = corvella_system::LocalListener::open(listen);
  if (!listener) return std::unexpected("the tools' pipe: " + listener.error().message());

  auto peer_allowed = options.peer_allowed
                          ? std::move(options.peer_allowed)
                          : std::function<bool(int)>(corvella_system::peer_is_own_user);
  auto shared = std::make_shared<const PipeShared>(
      PipeShared{std::move(server), *token, options.token_limit, std::move(peer_allowed)});
  async::StopSignal stop;
  McpEndpoint endpoint{listener->path().string(), std::move(*token), stop.guard(),
                       SocketFile(listener->path())};
  asio::co_spawn(runtime->executor(),
                 accept_mcp_pipe(std::move(*listener), std::move(shared), std::move(stop)),
                 asio::detached);
  return endpoint;
}

std::expected<InProcessMcp, std::string> start_in_process_mcp(ToolServer server) {
  auto runtime = async::current_runtime();
  if (!runtime) return std::unexpected("the in-process tools: no async runtime runs this thread");
  auto [input, client_messages] = async::channel<json::Value>();
  auto [server_messages, output] = async::channel<json::Value>();
  async::StopSignal stop;
  auto guard = stop.guard();
  asio::co_spawn(runtime->executor(),
                 serve_tools(std::move(server), std::move(client_messages),
                             std::move(server_messages), std::move(stop)),
                 asio::detached);
  return InProcessMcp{std::move(input), std::move(output), std::move(guard)};
}

}  // namespace corvella::agent::harness
