// The session side of the router connection: what arrives becomes queue items in order, only
// "initialize" is answered here, and the end of the stream ends the queue's traffic.
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "async/channel.h"
#include "async/task.h"
#include "connection_ends.h"
#include "gantry/acp/protocol/initialize.h"
#include "gantry/acp/session/connection.h"
#include "rpc/line_reader.h"
#include "strict_json_support.h"

namespace gantry_acp::session {
namespace {

using namespace std::chrono_literals;

using acp_test_support::parse;

// The router's end, raw: writes lines, reads lines.
class Router {
 public:
  // The reader starts at once and borrows the transport by raw pointer, so the transport must stay
  // in place until the reader has been waited for.
  Router(async::RuntimeHandle runtime, std::unique_ptr<rpc::Transport> transport)
      : runtime_(std::move(runtime)), transport_(std::move(transport)) {
    auto [tx, rx] = async::channel<std::string>();
    lines_.emplace(std::move(rx));
    reader_ = async::spawn(runtime_, read_lines(transport_.get(), std::move(tx)));
  }
  // Blocks until the bytes are written, so messages from successive calls keep their order. The
  // added newline is what ends a message for the reading side.
  void write(std::string line) {
    line += '\n';
    // The lambda captures nothing: its arguments are moved into the coroutine's frame, while
    // captures would die with the temporary lambda before the coroutine runs.
    auto op = [](rpc::Transport* t, std::string bytes) -> asio::awaitable<void> {
      co_await t->write(bytes);
    }(transport_.get(), std::move(line));
    async::spawn(runtime_, std::move(op)).wait();
  }
  // The reader borrows the transport: it ends before the transport goes.
  ~Router() {
    transport_->close();
    (void)reader_.wait();
  }
  // Tests call this to end the stream early, and the destructor then closes the transport a second
  // time.
  void close() { transport_->close(); }
  // try_receive() does not wait, so this polls. The limit turns an answer that never comes into a
  // failed test instead of a hang.
  json::Value message() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto line = lines_->try_receive()) return parse(*line);
      std::this_thread::sleep_for(1ms);
    }
    throw std::runtime_error("no line came");
  }

 private:
  static asio::awaitable<void> read_lines(rpc::Transport* transport,
                                          async::Sender<std::string> out) {
    // A chunk may end in the middle of a line or hold several, so the reader lives outside the
    // loop and keeps the unfinished rest between reads.
    rpc::LineReader reader;
    std::vector<char> chunk(4096);
    for (;;) {
      const std::size_t n = co_await transport->read_some(chunk);
      // Zero bytes mean the end of the stream. Returning also lets the sender go.
      if (n == 0) co_return;
      reader.feed(std::string_view(chunk.data(), n),
                  [&](std::string_view line) { out.send(std::string(line)); });
    }
  }

  async::RuntimeHandle runtime_;
  std::unique_ptr<rpc::Transport> transport_;
  std::optional<async::Receiver<std::string>> lines_;
  async::Task<void> reader_;
};

struct Fixture {
  Fixture() {
    auto started = async::Runtime::start({"test-session", 1});
    if (!started) throw std::runtime_error(started.error());
    runtime = *started;
    auto [ours, theirs] = rpc::memory_pair();
    auto [sender, receiver] = ecs::channel<SessionRequest>();
    queue.emplace(std::move(receiver));
    // The wake captures `this`, so the connection using it has to be closed before the fixture's
    // members go.
    gantry_ecs::tasks::Wake wake([this] { ++wakes; });
    connection = connect_router(runtime, std::move(sender), wake, std::move(ours));
    router.emplace(runtime, std::move(theirs));
  }
  // The router's end goes first; then the session's connection is closed and let go before the
  // runtime it runs on.
  ~Fixture() {
    router.reset();
    test_support::close_connections({&connection});
  }
  // The next queue item, waiting up to 5 s.
  SessionRequest next() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto item = queue->try_recv();
      if (item) return std::move(*item);
      std::this_thread::sleep_for(1ms);
    }
    throw std::runtime_error("no request came");
  }

  async::RuntimeHandle runtime;
  std::optional<RequestReceiver> queue;
  // Atomic because the connection's side counts up while the test thread reads.
  std::atomic<int> wakes{0};
  std::shared_ptr<rpc::Connection> connection;
  std::optional<Router> router;
};

TEST(SessionConnection, forwards_every_request_in_order_and_answers_only_initialize) {
  Fixture f;
  f.router->write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":7,)"
                  R"("clientCapabilities":{"session":{"notices":{}}}}})");
  const json::Value answer = f.router->message();
  EXPECT_EQ(answer["id"], 1);
  // The answer takes nothing from the request: it equals a response built without arguments,
  // although the request names protocol version 7.
  EXPECT_EQ(answer["result"], protocol::encode(protocol::build_initialize_response()));

  f.router->write(
      R"({"jsonrpc":"2.0","id":2,"method":"session/new","params":{"cwd":"/w","mcpServers":[]}})");
  f.router->write(
      R"({"jsonrpc":"2.0","id":3,"method":"session/prompt","params":{"sessionId":"1-2",)"
      R"("prompt":[{"type":"text","text":"hi"}]}})");
  f.router->write(R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"1-2"}})");
  f.router->write(
      R"({"jsonrpc":"2.0","id":4,"method":"session/set_config_option","params":{"sessionId":"1-2",)"
      R"("configId":"model","value":"a/b"}})");
  f.router->write(
      R"({"jsonrpc":"2.0","id":5,"method":"session/close","params":{"sessionId":"1-2"}})");
  // What was written before the close is still read first, so the end of the stream comes last in
  // the queue.
  f.router->close();

  // "initialize" is answered on the connection and queued as well, so the world learns the
  // client's capabilities and gets the connection to write to.
  auto init = f.next();
  ASSERT_TRUE(std::holds_alternative<request::Initialized>(init));
  EXPECT_TRUE(std::get<request::Initialized>(init).client_capabilities.declares_notices());
  EXPECT_EQ(std::get<request::Initialized>(init).connection, f.connection);
  auto created = f.next();
  ASSERT_TRUE(std::holds_alternative<request::NewSession>(created));
  EXPECT_EQ(std::get<request::NewSession>(created).request.cwd, "/w");
  auto prompt = f.next();
  ASSERT_TRUE(std::holds_alternative<request::Prompt>(prompt));
  EXPECT_EQ(std::get<request::Prompt>(prompt).request.prompt.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<request::Cancel>(f.next()));
  auto set = f.next();
  ASSERT_TRUE(std::holds_alternative<request::SetConfigOption>(set));
  EXPECT_EQ(std::get<request::SetConfigOption>(set).request.config_id, "model");
  EXPECT_TRUE(std::holds_alternative<request::Close>(f.next()));
  EXPECT_TRUE(std::holds_alternative<request::Ended>(f.next()));
  // Seven items were queued, from Initialized to Ended, with a wake for each. The check allows
  // more, since an extra wake does no harm.
  EXPECT_GE(f.wakes.load(), 7);
  // The task lets its sending end go just after `Ended`: nothing more arrives, the queue closes.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  auto after = f.queue->try_recv();
  // Empty means the sending end still exists, so only that is waited out. An unexpected item or a
  // closed queue ends the loop and is judged below.
  while (!after && after.error() == ecs::RecvError::Empty &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    after = f.queue->try_recv();
  }
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), ecs::RecvError::Closed);
}

TEST(SessionConnection, refuses_what_it_cannot_read_and_lives_on) {
  Fixture f;
  // The prompt is a string where a list of blocks is needed, so decoding fails. The id could still
  // be read, which is what lets the refusal be addressed to the request.
  f.router->write(
      R"({"jsonrpc":"2.0","id":1,"method":"session/prompt","params":{"sessionId":"1","prompt":"hi"}})");
  const json::Value refused = f.router->message();
  EXPECT_EQ(refused["error"]["code"], -32602);
  EXPECT_EQ(refused["error"]["data"]["phase"], "deserialization");
  // This one is well formed, but the session does not serve the method, so it gets JSON-RPC's code
  // for a method not found.
  f.router->write(R"({"jsonrpc":"2.0","id":2,"method":"session/list","params":{}})");
  EXPECT_EQ(f.router->message()["error"]["code"], -32601);
  f.router->close();
  // The first item is already the end, so neither refused request reached the queue.
  EXPECT_TRUE(std::holds_alternative<request::Ended>(f.next()));
}

TEST(SessionConnection, drops_requests_once_the_world_let_the_queue_go) {
  Fixture f;
  // Destroying the receiver closes the queue for its sender, as when the world goes before the
  // connection does.
  f.queue.reset();
  const int before = f.wakes.load();
  f.router->write(R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"1"}})");
  f.router->write(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1}})");
  // The connection goes on: "initialize" is still answered, and the frame loop still woken.
  EXPECT_EQ(f.router->message()["id"], 1);
  // One wake for the cancel and one for "initialize", although neither item could be delivered.
  EXPECT_GE(f.wakes.load(), before + 2);
}

}  // namespace
}  // namespace gantry_acp::session
