#include "forwarding.h"

#include <algorithm>
#include <utility>

#include "agent/harness/reporting.h"
#include "async/oneshot.h"

namespace corvella::agent::harness {

asio::awaitable<ToolReply> forward_call(const ToolServer& server, std::string name,
                                        json::Value arguments) {
  if (server.stopped->load()) co_return std::unexpected("Not run: the user stopped the answer.");
  const bool listed = std::ranges::any_of(
      *server.tools, [&](const AgentToolSpec& tool) { return tool.name == name; });
  if (!listed) co_return std::unexpected("There is no tool " + name + ".");
  auto [reply, replied] = async::oneshot<ToolReply>();
  send_event(server.events,
             {HarnessEvent::ToolCall{std::move(name), std::move(arguments), std::move(reply)}});
  auto waiting = replied.receive();
  auto got = co_await std::move(waiting);
  if (!got) co_return std::unexpected("Not run: the answer ended first.");
  co_return std::move(*got);
}

}  // namespace corvella::agent::harness
