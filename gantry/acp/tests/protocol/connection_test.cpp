/*
 * Tests the ACP connection over an in-memory transport pair, with no process or socket. Fixture
 * runs the real rpc connection with the protocol's options on one end; on the other a coroutine
 * cuts the raw bytes into lines and passes them through a channel to message(). The tests write
 * raw text or start requests, then compare the lines that come out in order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async/channel.h"
#include "async/task.h"
#include "gantry/acp/protocol/connection.h"
#include "json/json.h"
#include "rpc/rpc.h"
#include "strict_json_support.h"

namespace {

using namespace std::chrono_literals;
namespace protocol = gantry_acp::protocol;
using json::Value;

using acp_test_support::parse;

// Takes the bytes by value so that the coroutine frame owns them; a reference could dangle once
// the coroutine suspends. The transport is only borrowed and must outlive the write.
asio::awaitable<void> write_bytes(rpc::Transport* t, std::string bytes) {
  co_await t->write(bytes);
}

asio::awaitable<void> read_lines(rpc::Transport* transport, async::Sender<std::string> out) {
  // Kept outside the loop so that a line split over two reads can still be put together.
  rpc::LineReader reader;
  std::vector<char> chunk(4096);
  for (;;) {
    const std::size_t n = co_await transport->read_some(chunk);
    // A read of zero bytes marks the end of the stream and ends the task.
    if (n == 0) co_return;
    reader.feed(std::string_view(chunk.data(), n),
                [&](std::string_view line) { out.send(std::string(line)); });
  }
}

// An ACP connection with ids "u-1", "u-2", ... on one end, raw lines on the other.
struct Fixture {
  Fixture() {
    runtime = *async::Runtime::start({"test-acp-connection", 1});
    auto [ours, theirs] = rpc::memory_pair();
    // Shared because the id callback outlives this constructor. It is incremented before use, so
    // the first id is "u-1".
    auto counter = std::make_shared<int>(0);
    rpc::Handlers handlers;
    // Echoes the params back as the result, so any request that gets through has a predictable
    // answer.
    handlers.on_request = [](const std::string&, Value params, rpc::Responder responder) {
      responder.respond(std::move(params));
    };
    connection =
        rpc::Connection::start(asio::any_io_executor(runtime->executor()), std::move(ours),
                               std::move(handlers), protocol::connection_options([counter] {
                                 return Value("u-" + std::to_string(++*counter));
                               }));
    peer = std::move(theirs);
    auto [tx, rx] = async::channel<std::string>();
    lines.emplace(std::move(rx));
    reader = async::spawn(runtime, read_lines(peer.get(), std::move(tx)));
  }
  ~Fixture() { connection->close(); }

  // Waits for the write to finish, so successive writes keep their order.
  void write(std::string bytes) { async::spawn(runtime, write_bytes(peer.get(), bytes)).wait(); }
  // Polls for up to five seconds, then throws, so a missing line fails the test instead of hanging
  // it.
  Value message() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto line = lines->try_receive()) return parse(*line);
      std::this_thread::sleep_for(1ms);
    }
    throw std::runtime_error("no line came");
  }
  async::Task<rpc::Result<Value>> request(std::string method) {
    return async::spawn(runtime, connection->request(std::move(method), Value::object()));
  }

  // Members are destroyed in reverse order: the reader task goes before the channel and the peer
  // it reads from, and the runtime handle goes last.
  async::RuntimeHandle runtime;
  std::shared_ptr<rpc::Connection> connection;
  std::unique_ptr<rpc::Transport> peer;
  std::optional<async::Receiver<std::string>> lines;
  async::Task<void> reader;
};

TEST(Connection, malformed_lines_are_answered_and_the_connection_lives_on) {
  Fixture f;
  // Three lines in one write: text that is not JSON, JSON that is no request, and a valid call.
  // The echo of [2] under id 3 proves that the first two did not end the connection.
  f.write("not json\n[1]\n{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"echo\",\"params\":[2]}\n");
  const Value parse_error = f.message();
  EXPECT_EQ(parse_error["error"]["code"], -32700);
  EXPECT_EQ(parse_error["error"]["message"], "Parse error");
  // The id is null because none could be read from the broken line.
  EXPECT_EQ(parse_error["id"], nullptr);
  const Value invalid = f.message();
  EXPECT_EQ(invalid["error"]["code"], -32600);
  EXPECT_EQ(invalid["error"]["message"], "Invalid request");
  EXPECT_EQ(f.message(), parse(R"({"jsonrpc":"2.0","id":3,"result":[2]})"));
}

TEST(Connection, requests_carry_supplied_ids_are_withdrawn_and_end_as_terminated) {
  Fixture f;
  auto withdrawn = f.request("session/prompt");
  EXPECT_EQ(f.message()["id"], "u-1");
  // Cancelling the waiting task must send a notice that names the withdrawn request's id.
  withdrawn.cancel();
  EXPECT_EQ(f.message(),
            parse(R"({"jsonrpc":"2.0","method":"$/cancel_request","params":{"requestId":"u-1"}})"));

  auto pending = f.request("session/prompt");
  EXPECT_EQ(f.message()["id"], "u-2");
  // An answer to an id never sent is dropped; the request goes on waiting.
  f.write("{\"jsonrpc\":\"2.0\",\"id\":\"u-9\",\"result\":{}}\n");
  f.peer->close();
  auto result = pending.wait();
  ASSERT_TRUE(result);
  // The error carries the method of the request that was waiting and the reason, the closed
  // incoming side.
  EXPECT_EQ(*result, rpc::Result<Value>(std::unexpected(protocol::errors::connection_terminated(
                         "session/prompt", protocol::Termination::incoming_closed))));
  EXPECT_TRUE(f.connection->incoming_closed());
}

}  // namespace
