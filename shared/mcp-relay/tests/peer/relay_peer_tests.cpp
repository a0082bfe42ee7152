// Our MCP client reaches an SDK server through the relay: the server sits behind a local socket
// that checks the token line, as the add-in's tool server does.
#include <gtest/gtest.h>

#include <stdexcept>

#include "async/task.h"
#include "mcp/client.h"
#include "mcp/stdio.h"
#include "token_server.h"

namespace {

using namespace relay_test;

const std::filesystem::path peers_dir = CORVELLA_PEERS_DIR;

// Named as the add-in names its socket.
std::string socket_name() {
  return "corvella-mcp-" + std::to_string(getpid()) + "-0123456789abcdef.sock";
}

template <class T>
T finish(async::Task<T>& task) {
  auto result = task.wait();
  if (!result) throw std::runtime_error(result.error().what);
  return std::move(*result);
}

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
  TokenServer server("s3cret-token", socket_name());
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
  TokenServer server("s3cret-token", socket_name());
  ASSERT_TRUE(server.ready());
  auto connected = connect_through_relay(server.socket(), "guess");
  ASSERT_FALSE(connected.client);
  EXPECT_NE(connected.client.error().code, rpc::codes::request_timeout)
      << connected.client.error().text();
}

}  // namespace
