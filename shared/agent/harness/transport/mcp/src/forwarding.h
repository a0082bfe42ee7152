// The forwarding of one tool call to the chat's loop, as the tool server needs it: refused when
// the user stopped the answer or no tool has the name, else sent as a `ToolCall` event and
// awaited through its one-shot reply.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "agent/harness/transport/mcp/tool_server.h"

namespace corvella::agent::harness {

asio::awaitable<ToolReply> forward_call(const ToolServer& server, std::string name,
                                        json::Value arguments);

}  // namespace corvella::agent::harness
