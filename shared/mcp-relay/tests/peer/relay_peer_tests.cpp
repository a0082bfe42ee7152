// Our MCP client reaches an SDK server through the relay: the server sits behind a local socket
// that checks the token line, as the add-in's tool server does.
#include <gtest/gtest.h>

#include <stdexcept>

#include "async/task.h"
#include "mcp/client.h"
#include "mcp/stdio.h"
#include "relay_run.h"

namespace {

using namespace relay_test;

const std::filesystem::path peers_dir = CORVELLA_PEERS_DIR;
const std::filesystem::path fixture =
    std::filesystem::path(CORVELLA_RELAY_TESTS_DIR) / "fixtures/token_server.mjs";

template <class T>
T finish(async::Task<T>& task) {
  auto result = task.wait();
  if (!result) throw std::runtime_error(result.error().what);
  return std::move(*result);
}

// The token server on a socket in a private folder, running until the test ends.
class TokenServer {
 public:
  explicit TokenServer(const std::string& token) : folder_(make_temp_folder()) {
    socket_ = folder_ / ("corvella-mcp-" + std::to_string(getpid()) + "-0123456789abcdef.sock");
    auto in = corvella_system::make_pipe();
    auto out = corvella_system::make_pipe();
    if (!in || !out) throw std::runtime_error("pipe failed");
    corvella_system::SpawnRequest request;
    request.program = "node";
    request.args = {fixture.string(), peers_dir.string(), socket_.string()};
    request.env = relay_environment(token);
    request.streams = {in->read.get(), out->write.get(), std::nullopt};
    auto pid = corvella_system::spawn_process(request);
    if (!pid) throw std::system_error(pid.error());
    pid_ = *pid;
    input_ = std::move(in->write);
    out->write.reset();
    ready_ = read_exactly(out->read.get(), 10, 10s) == "listening\n";
  }
  ~TokenServer() {
    input_.reset();
    corvella_system::kill_group(pid_);
    (void)corvella_system::wait_child(pid_);
    std::filesystem::remove_all(folder_);
  }
  bool ready() const { return ready_; }
  const std::filesystem::path& socket() const { return socket_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path socket_;
  pid_t pid_ = 0;
  UniqueFd input_;
  bool ready_ = false;
};

struct Connected {
  async::RuntimeHandle runtime;
  mcp::Result<std::shared_ptr<mcp::Client>> client;
};

Connected connect_through_relay(const std::filesystem::path& socket, const std::string& token) {
  Connected connected{*async::Runtime::start({"test-relay-peer", 1}),
                      std::unexpected(mcp::Error{})};
  auto executor = asio::any_io_executor(connected.runtime->executor());
  auto relay = mcp::start_stdio(
      executor, {CORVELLA_RELAY_PROGRAM, {socket.string()}, relay_environment(token), {}});
  if (!relay) throw std::runtime_error(relay.error());
  mcp::ClientOptions options;
  options.request_timeout = 10s;
  auto connecting = async::spawn(
      connected.runtime, mcp::Client::connect(executor, std::move(relay->transport), options));
  connected.client = finish(connecting);
  return connected;
}

TEST(RelayPeer, our_client_lists_and_calls_an_sdk_server_behind_the_token_check) {
  if (!std::filesystem::exists(peers_dir / "node_modules/@modelcontextprotocol/sdk")) {
    GTEST_SKIP() << "run scripts/setup for the peers";
  }
  TokenServer server("s3cret-token");
  ASSERT_TRUE(server.ready());

  auto connected = connect_through_relay(server.socket(), "s3cret-token");
  ASSERT_TRUE(connected.client) << connected.client.error().text();
  auto& client = *connected.client;
  EXPECT_EQ(client->server_info().value("name", ""), "token-fixture");

  auto listing = async::spawn(connected.runtime, client->list_tools());
  auto tools = finish(listing);
  ASSERT_TRUE(tools) << tools.error().text();
  ASSERT_EQ(tools->size(), 1u);
  EXPECT_EQ((*tools)[0].value("name", ""), "echo");

  auto calling =
      async::spawn(connected.runtime, client->call_tool("echo", {{"message", "slide 3"}}, 10s));
  auto echoed = finish(calling);
  ASSERT_TRUE(echoed) << echoed.error().text();
  EXPECT_EQ((*echoed)["content"][0]["text"], "Echo: slide 3");
  client->close();
}

TEST(RelayPeer, a_wrong_token_ends_the_connection_before_initialize_is_answered) {
  if (!std::filesystem::exists(peers_dir / "node_modules/@modelcontextprotocol/sdk")) {
    GTEST_SKIP() << "run scripts/setup for the peers";
  }
  TokenServer server("s3cret-token");
  ASSERT_TRUE(server.ready());
  auto connected = connect_through_relay(server.socket(), "guess");
  ASSERT_FALSE(connected.client);
  EXPECT_NE(connected.client.error().code, rpc::codes::request_timeout)
      << connected.client.error().text();
}

}  // namespace
