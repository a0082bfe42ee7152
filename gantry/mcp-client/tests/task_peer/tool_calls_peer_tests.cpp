// Tool calls on a connection the server task made, against the SDK fixture's misbehaving tools:
// a call that never answers, error results with and without content, a JSON-RPC error, and a
// server that exits in mid call (after which the task reports the loss).
#include <condition_variable>

#include "gantry/core/serve/tool_adapter.h"
#include "gantry/mcp_calls/native.h"
#include "server_task_support.h"

namespace gantry_mcp_client {
namespace {

using namespace testing;
namespace serve = gantry_core::serve;
namespace msg = gantry_core::completion::message;

constexpr ServerTaskTimings call_timings{
    .first_delay = 5s, .delay_cap = 60s, .listing_pause = 50ms};

// Polls a call to its end, sleeping between wake-ups (at most 10 s).
serve::ToolAnswer run_call(serve::Future<serve::ToolAnswer>& future) {
  struct Wakes {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
  };
  auto wakes = std::make_shared<Wakes>();
  serve::Waker waker = [wakes] {
    std::lock_guard lock(wakes->mutex);
    wakes->woken = true;
    wakes->cv.notify_all();
  };
  const auto deadline = Clock::now() + 10s;
  for (;;) {
    if (auto done = future.poll(waker)) return std::move(*done);
    std::unique_lock lock(wakes->mutex);
    if (!wakes->cv.wait_until(lock, deadline, [&] { return wakes->woken; })) {
      throw std::runtime_error("the call was not woken");
    }
    wakes->woken = false;
  }
}

std::string text_of(const std::vector<msg::ToolResultContent>& blocks) {
  std::string text;
  for (const auto& block : blocks)
    if (const auto* part = std::get_if<msg::Text>(&block)) text += part->text;
  return text;
}

TEST(ToolCallsPeer, misbehaving_tools_fail_with_their_own_texts_and_an_exit_is_a_loss) {
  TaskRun run;
  auto groups = std::make_shared<GroupsRecord>();
  run.start("modes", modes_server("quiet", groups), call_timings);
  ASSERT_TRUE(run.recorder.wait_until(
      [](const ServerEvent& event) { return event.is<ServerEvent::Connected>(); }));
  const auto connected = run.recorder.first_connected();
  auto call = [&](std::string_view tool, json::Value arguments = json::Value::object(),
                  std::chrono::milliseconds limit = 300ms) {
    for (const ListedTool& listed : connected->tools) {
      if (listed.value("name", "") != tool) continue;
      auto adapter = gantry_mcp_calls::McpToolAdapter::make(listed, connected->link)
                         ->with_name("modes__" + std::string(tool))
                         ->with_time_limit(limit);
      serve::ToolContext context;
      auto future = adapter->call_with_context(context, std::move(arguments));
      return run_call(*future);
    }
    throw std::runtime_error("no such tool");
  };

  auto echo = call("echo", {{"message", "hi"}});
  ASSERT_TRUE(echo.has_value()) << echo.error().message;

  struct Case {
    const char* tool;
    msg::ToolErrorKind kind;
    std::string message;
    std::string shown;  // what the model is shown
  };
  const std::string rpc_error =
      "MCP tool 'rpc-error' request failed: MCP error -32602: bad arguments here (code -32602)";
  const Case cases[] = {
      {"hang", msg::ToolErrorKind::timeout, "MCP tool 'hang' timed out after 300ms",
       "MCP tool 'hang' timed out after 300ms"},
      {"fail", msg::ToolErrorKind::other, "MCP tool 'fail' reported an execution error",
       "it failed"},
      {"fail-empty", msg::ToolErrorKind::other, "MCP tool 'fail-empty' reported an execution error",
       "the MCP tool reported an error"},
      {"rpc-error", msg::ToolErrorKind::provider, rpc_error, rpc_error},
  };
  for (const Case& c : cases) {
    auto answer = call(c.tool);
    ASSERT_FALSE(answer.has_value()) << c.tool;
    EXPECT_EQ(answer.error().kind, c.kind) << c.tool;
    EXPECT_EQ(answer.error().message, c.message) << c.tool;
    EXPECT_EQ(text_of(answer.error().model_output), c.shown) << c.tool;
    // The session stays open after each of them.
    EXPECT_FALSE(connected->link->request_channel_closed()) << c.tool;
  }

  // An answer past the line cap fails only its own call: the server stays, and the next call to
  // it, and one after the same again, are answered.
  for (int round = 0; round < 2; ++round) {
    auto big = call("big", json::Value::object(), 20s);
    ASSERT_FALSE(big.has_value());
    EXPECT_NE(big.error().message.find(
                  "its answer could not be read: a line passed the limit of 33554432 bytes"),
              std::string::npos)
        << big.error().message;
    EXPECT_FALSE(connected->link->request_channel_closed());
    auto again = call("echo", {{"message", "after"}});
    ASSERT_TRUE(again.has_value()) << again.error().message;
  }

  const pid_t pid =
      static_cast<pid_t>(run.recorder.reports()[1].event.get<ServerEvent::Spawned>()->pid);
  auto exited = call("exit");
  ASSERT_FALSE(exited.has_value());
  EXPECT_EQ(exited.error().message.rfind("MCP tool 'exit' request failed: ", 0), 0u)
      << exited.error().message;
  EXPECT_TRUE(connected->link->request_channel_closed());
  ASSERT_TRUE(run.recorder.wait_until(
      [](const ServerEvent& event) { return failure_of(event) == "server `modes` disconnected"; }));
  EXPECT_FALSE(process_alive(pid));
  EXPECT_TRUE(groups->pids.empty());
}

}  // namespace
}  // namespace gantry_mcp_client
