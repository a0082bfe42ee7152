// The shared connection to an MCP server: it closes once with every waiter seeing the end, a wait
// raced against a timer gives way, and it ends when the server goes away.
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include "async/timer.h"
#include "call_support.h"
#include "gantry/mcp_calls/native.h"

namespace gantry_mcp_calls {
namespace {

using namespace std::chrono_literals;
using call_support::parse;
using call_support::ScriptedServer;
using json::Value;

TEST(McpConnection, closes_once_and_every_waiter_sees_the_end) {
  ScriptedServer server{{}};
  auto connection = server.connect();
  // Started before either close, so this waiter is already pending when the connection ends.
  auto waiting = async::spawn<void>(server.runtime, wait_ended(*connection));
  // Gives the spawned wait time to reach its suspension point; without the pause, the next check
  // could pass merely because the coroutine had not run yet.
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(waiting.ready());
  EXPECT_FALSE(connection->request_channel_closed());

  // Both closes are spawned before either is finished, so they may overlap; the one that finds the
  // handle already taken must still complete.
  auto first = async::spawn<void>(server.runtime, close(*connection));
  auto second = async::spawn<void>(server.runtime, close(*connection));
  call_support::finish(first);
  call_support::finish(second);
  call_support::finish(waiting);
  EXPECT_FALSE(connection->cancel) << "the first close took the handle";
  EXPECT_TRUE(connection->request_channel_closed());
  // The end is lasting state, not a one-time signal: a wait begun after the close must complete
  // too.
  auto late = async::spawn<void>(server.runtime, wait_ended(*connection));
  call_support::finish(late);
}

TEST(McpConnection, a_wait_raced_against_a_timer_gives_way) {
  ScriptedServer server{{}};
  auto connection = server.connect();
  auto race = [](std::shared_ptr<McpConnection> connection) -> asio::awaitable<bool> {
    using namespace asio::experimental::awaitable_operators;
    // The || operator cancels the loser and resumes only once both sides have completed, so a wait
    // that ignored cancellation would hang here. Index 0 means the connection ended, index 1 that
    // the timer fired.
    auto ended = co_await (wait_ended(*connection) || async::sleep_for(20ms));
    co_return ended.index() == 0;
  };
  auto racing = async::spawn(server.runtime, race(connection));
  EXPECT_FALSE(call_support::finish(racing)) << "the timer won; the wait was cancelled";
  EXPECT_FALSE(connection->request_channel_closed());
}

TEST(McpConnection, ends_when_the_server_goes_away) {
  ScriptedServer server{{}};
  auto connection = server.connect();
  auto waiting = async::spawn<void>(server.runtime, wait_ended(*connection));
  // Closes the server's end, so the connection must notice the loss itself; the untouched cancel
  // handle below tells this ending from a local close.
  server.connection->close();
  call_support::finish(waiting);
  EXPECT_TRUE(connection->request_channel_closed());
  EXPECT_TRUE(connection->cancel) << "nobody closed it from this side";
}

}  // namespace
}  // namespace gantry_mcp_calls
