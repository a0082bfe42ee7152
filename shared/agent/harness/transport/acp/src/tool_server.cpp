// The agent's road to the add-in's tools: the MCP pipe server behind the relay, each call held
// until the agent's own stream has been taken up to it.
#include <sys/ioctl.h>

#include <algorithm>
#include <memory>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "agent/harness/transport/acp/acp_client.h"
#include "agent/harness/transport/mcp/pipe_server.h"

namespace corvella::agent::harness::transport::acp {

namespace {

// Whether bytes of the agent's output wait unread in its pipe.
bool output_unread(const StreamOrder& order) {
  if (order.agent_output < 0) return false;
  int unread = 0;
  return ::ioctl(order.agent_output, FIONREAD, &unread) == 0 && unread > 0;
}

}  // namespace

void note_stream_update(StreamOrder& order, const json::Value& params) {
  ++order.received;
  if (order.announced_prefix.empty() || !params.is_object()) return;
  const auto update = params.find("update");
  if (update == params.end() || !update->is_object()) return;
  const auto kind = update->find("sessionUpdate");
  const auto title = update->find("title");
  if (kind == update->end() || *kind != "tool_call" || title == update->end() ||
      !title->is_string()) {
    return;
  }
  const std::string& named = title->get_ref<const std::string&>();
  if (named.starts_with(order.announced_prefix)) order.announced.push_back(named);
}

asio::awaitable<void> await_stream_taken(StreamOrderPtr order, std::string tool, StopFlag stop) {
  if (!order) co_return;
  // What the agent wrote before the call (its words, the call's own line) is in its output pipe
  // by now, or read and queued for the turn; an agent that announces a call only after making
  // it has its announcement awaited first.
  const std::string wanted = order->announced_prefix + tool;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto until = std::chrono::steady_clock::now() + order->limit;
  for (;;) {
    if (stop && stop->load()) co_return;
    auto named = std::find(order->announced.begin(), order->announced.end(), wanted);
    const bool announced = order->announced_prefix.empty() || named != order->announced.end();
    if (announced && !output_unread(*order) && order->taken >= order->received) {
      if (named != order->announced.end()) order->announced.erase(named);
      co_return;
    }
    if (std::chrono::steady_clock::now() >= until) co_return;
    timer.expires_after(std::chrono::milliseconds(1));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

std::expected<AcpToolServer, std::string> start_pipe_tool_server(
    const async::Sender<HarnessEvent>& events, const std::vector<AgentToolSpec>& tools,
    const StopFlag& stop_flag, const StreamOrderPtr& order) {
  ToolServer server{events, std::make_shared<const std::vector<AgentToolSpec>>(tools), stop_flag,
                    [order, stop_flag](std::string tool) {
                      if (order) order->received_calls.push_back(tool);
                      return await_stream_taken(order, std::move(tool), stop_flag);
                    }};
  std::expected<McpEndpoint, std::string> endpoint = start_mcp_pipe_server(std::move(server));
  if (!endpoint) return std::unexpected(endpoint.error());
  AcpToolServer running;
  running.pipe_path = endpoint->pipe_path;
  running.token = endpoint->token;
  running.endpoint = std::make_shared<McpEndpoint>(std::move(*endpoint));
  return running;
}

}  // namespace corvella::agent::harness::transport::acp
