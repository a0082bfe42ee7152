// The router's end of a session connection, for tests of the session systems: responders and
// the session's connection write to an in-memory pipe whose far end the test reads line by line.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async/channel.h"
#include "async/runtime.h"
#include "async/task.h"
#include "json/json.h"
#include "rpc/line_reader.h"
#include "rpc/rpc.h"
#include "rpc/transport.h"

namespace gantry_acp::testing {

class RouterEnd {
 public:
  RouterEnd() {
    auto started = async::Runtime::start({"test-router-end", 1});
    if (!started) throw std::runtime_error(started.error());
    runtime_ = *started;
    auto [ours, theirs] = rpc::memory_pair();
    theirs_ = std::move(theirs);
    connection = rpc::Connection::start(asio::any_io_executor(runtime_->executor()),
                                        std::move(ours), rpc::Handlers{});
    auto [tx, rx] = async::channel<std::string>();
    lines_.emplace(std::move(rx));
    reader_ = async::spawn(runtime_, read_lines(theirs_.get(), std::move(tx)));
  }
  ~RouterEnd() {
    connection->close();
    theirs_->close();
    reader_.wait();
  }

  rpc::Responder responder(int id) { return rpc::Responder(connection, id); }

  // The next line the session wrote, waiting up to 5 s.
  json::Value next() {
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
  // Whether a line comes within a short while.
  bool quiet() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !lines_->try_receive();
  }

 private:
  // Declared first so that it goes last: everything below runs on it.
  async::RuntimeHandle runtime_;

 public:
  std::shared_ptr<rpc::Connection> connection;

 private:
  static asio::awaitable<void> read_lines(rpc::Transport* transport,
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

  std::unique_ptr<rpc::Transport> theirs_;
  std::optional<async::Receiver<std::string>> lines_;
  async::Task<void> reader_;
};

}  // namespace gantry_acp::testing
