/*
 * Plays the far side of a session connection over an in-memory pair of transports. An rpc
 * connection owns one end, and responders write through it; a coroutine on a one-thread runtime
 * reads the other, cuts the bytes into lines and passes them over a channel. The test thread polls
 * that channel, so lines come out in the order written.
 */
#include "router_end.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "rpc/line_reader.h"

namespace gantry_acp::testing {

RouterEnd::RouterEnd() {
  auto started = async::Runtime::start({"test-router-end", 1});
  if (!started) throw std::runtime_error(started.error());
  runtime_ = *started;
  auto [ours, theirs] = rpc::memory_pair();
  theirs_ = std::move(theirs);
  connection = rpc::Connection::start(asio::any_io_executor(runtime_->executor()), std::move(ours),
                                      rpc::Handlers{});
  auto [tx, rx] = async::channel<std::string>();
  lines_.emplace(std::move(rx));
  reader_ = async::spawn(runtime_, read_lines(theirs_.get(), std::move(tx)));
}

RouterEnd::~RouterEnd() {
  // Closing both ends comes before the wait, because the reader returns only when a read gives
  // zero bytes. It borrows `theirs_`, so it must have ended before the members go.
  connection->close();
  theirs_->close();
  reader_.wait();
}

rpc::Responder RouterEnd::responder(int id) {
  return rpc::Responder(connection, id);
}

json::Value RouterEnd::next() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto line = lines_->try_receive()) {
      auto value = json::parse(*line);
      if (!value) throw std::runtime_error(value.error().text());
      return *value;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  throw std::runtime_error("no line came");
}

bool RouterEnd::quiet() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A line that does come is taken off the channel here, so next() will not see it.
  return !lines_->try_receive();
}

asio::awaitable<void> RouterEnd::read_lines(rpc::Transport* transport,
                                            async::Sender<std::string> out) {
  rpc::LineReader reader;
  std::vector<char> chunk(4096);
  for (;;) {
    const std::size_t n = co_await transport->read_some(chunk);
    if (n == 0) co_return;
    reader.feed(std::string_view(chunk.data(), n),
                [&](std::string_view line) { out.send(std::string(line)); });
  }
}

}  // namespace gantry_acp::testing
